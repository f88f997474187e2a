#!/usr/bin/python3
"""Runs every benchmark and writes docs/performance.md: start-up, memory and idle wake-ups of the
application against a bare Qt Quick program measured in the same run, the loopback listener under
a flood, the sign-in's latency from approval to the engine, the engine's own figures, and the
decode and row figures of the Google Benchmark programs.

Run by scripts/bench inside a private session bus with its own keyring and throw-away HOME and
XDG folders (offscreen Qt). Every process it starts is ended by its PID before it returns."""

import argparse
import ctypes
import ctypes.util
import datetime
import http.server
import json
import os
import platform
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

import dbus
import dbus.mainloop.glib
from gi.repository import GLib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "lib"))
from children import BUS_NAME, OBJECT_PATH, STATE, plain  # noqa: E402  (shared with the demo)

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)


def log(text):
    print(f"bench: {text}", file=sys.stderr, flush=True)


# ---------------------------------------------------------------------------------------------
# Processes: every one is registered and ended by its PID (terminate, then kill after 5 s).

children = []


def start(argv, **kwargs):
    kwargs.setdefault("stdin", subprocess.DEVNULL)
    process = subprocess.Popen(argv, **kwargs)
    children.append(process)
    return process


def stop(process, timeout=5):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    if process in children:
        children.remove(process)


def stop_pid(pid):
    """An engine-sim the application launched (not our child): SIGTERM, then SIGKILL."""
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return
        time.sleep(0.05)
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def stop_all():
    for process in reversed(list(children)):
        stop(process)


# ---------------------------------------------------------------------------------------------
# Figures

def summary(values):
    values = sorted(values)
    return {"median": statistics.median(values), "min": values[0], "max": values[-1], "n": len(values), "values": values}


def fmt(value, unit="", digits=1):
    if value is None:
        return "–"
    return f"{value:.{digits}f}{unit}"


def spread(s, unit="", digits=1):
    return f"{fmt(s['median'], unit, digits)} ({fmt(s['min'], '', digits)}–{fmt(s['max'], unit, digits)})"


def ratios(ours, reference):
    """The ratio of the medians and of the best runs; the larger (the less flattering) leads."""
    by_median = ours["median"] / reference["median"]
    by_best = ours["min"] / reference["min"]
    return {"median": by_median, "best": by_best, "reported": max(by_median, by_best)}


# ---------------------------------------------------------------------------------------------
# The session bus

class Bus:
    def __init__(self):
        self.bus = dbus.SessionBus()

    def has_owner(self):
        return bool(self.bus.name_has_owner(BUS_NAME))

    def state(self):
        proxy = self.bus.get_object(BUS_NAME, OBJECT_PATH, introspect=False)
        return plain(proxy.GetAll(STATE, dbus_interface="org.freedesktop.DBus.Properties", timeout=10))

    def action(self, name, *parameters):
        proxy = self.bus.get_object(BUS_NAME, OBJECT_PATH, introspect=False)
        proxy.ActivateAction(name, dbus.Array(parameters, signature="v"), dbus.Dictionary({}, signature="sv"),
                             dbus_interface="org.freedesktop.Application", timeout=10)

    def activate(self):
        proxy = self.bus.get_object(BUS_NAME, OBJECT_PATH, introspect=False)
        proxy.Activate(dbus.Dictionary({}, signature="sv"), dbus_interface="org.freedesktop.Application", timeout=10)

    def wait_for(self, what, predicate, timeout=30):
        deadline = time.monotonic() + timeout
        state = None
        while time.monotonic() < deadline:
            try:
                state = self.state()
                if predicate(state):
                    return state
            except dbus.DBusException:
                pass
            time.sleep(0.1)
        raise RuntimeError(f"timed out waiting for {what}; last state: {state}")

    def wait_gone(self, timeout=15):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and self.has_owner():
            time.sleep(0.05)
        return not self.has_owner()




# ---------------------------------------------------------------------------------------------
# The world the application runs in: engine-sim (launched by the application itself), panel-sim,
# a "Panel" serving a big Network to engine-sim, an X server for the window figures.

class World:
    def __init__(self, build, scratch):
        self.build = build
        self.scratch = scratch
        self.engine_state = os.path.join(scratch, "engine-sim")
        self.engine_socket = os.path.join(scratch, "engine-socket", "control")
        self.panel = None
        self.panel_url = None
        self.network_server = None
        self.network_url = None
        self.xvfb = None
        self.display = None

    def brellow(self):
        return os.path.join(self.build, "LarkspanApp", "brellow")

    def reference(self):
        return os.path.join(self.build, "bench", "reference", "bench-reference-window")

    def environment(self, display=False):
        env = dict(os.environ)
        env.update({
            "BRELLOW_ENGINE_PATH": os.path.join(self.build, "tools", "engine-sim", "engine-sim"),
            "BRELLOW_ENGINE_SOCKET": self.engine_socket,
            "BRELLOW_ENGINE_SIM_STATE": self.engine_state,
            "BRELLOW_ENGINE_SIM_WATCH_PID": str(os.getpid()),
            "BRELLOW_UPDATE_FEED_URL": "http://127.0.0.1:9/feed.json",
            "BRELLOW_ANALYTICS_URL": "http://127.0.0.1:9/usage",
        })
        if self.panel_url:
            env["BRELLOW_PANEL_URL"] = self.panel_url
            env["BRELLOW_EXTRA_PANELS"] = ",".join(u for u in (self.panel_url, self.network_url) if u)
        if display:
            env["DISPLAY"] = self.display
            env["QT_QPA_PLATFORM"] = "xcb"
        else:
            env.pop("DISPLAY", None)
            env["QT_QPA_PLATFORM"] = "offscreen"
        return env

    def start_panel(self):
        self.panel = start([os.path.join(self.build, "tools", "panel-sim", "panel-sim"), "--port", "0"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.panel.stdout.readline()
        match = re.match(r"panel-sim listening on (\S+)", line)
        if not match:
            raise RuntimeError(f"panel-sim did not start: {line!r}")
        self.panel_url = match.group(1).rstrip("/")
        self.panel.stdout.readline()  # the pages' origin
        # The rest of its output is not read: it goes nowhere.
        threading.Thread(target=lambda: self.panel.stdout.read(), daemon=True).start()

    def panel_call(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else (b"{}" if method == "POST" else None)
        request = urllib.request.Request(self.panel_url + path, data=data, method=method,
                                         headers={"Content-Type": "application/json", "Accept": "application/json"})
        with urllib.request.urlopen(request, timeout=10) as reply:
            text = reply.read()
        return json.loads(text) if text else {}

    def serve_network(self, devices):
        """A loopback "Panel" whose /sim/network is a busy Network (as bench/BusyNetwork.h builds
        it): engine-sim turns it into the status document for an Account approved with it."""
        document = json.dumps(busy_network(devices)).encode()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(document)))
                self.end_headers()
                self.wfile.write(document)

            def log_message(self, *args):
                pass

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.network_server = server
        self.network_url = f"http://127.0.0.1:{server.server_address[1]}"

    def start_x(self):
        read, write = os.pipe()
        self.xvfb = start(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                          pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        if not number.strip():
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.decode().strip()

    def engine_pids(self):
        try:
            with open(os.path.join(self.engine_state, "pids")) as file:
                return [int(word) for word in file.read().split() if word.isdigit()]
        except OSError:
            return []

    def stop_engines(self):
        for pid in self.engine_pids():
            stop_pid(pid)

    def engine_log(self):
        try:
            with open(os.path.join(self.engine_state, "engine.log")) as file:
                return file.read().splitlines()
        except OSError:
            return []

    def status_messages(self):
        """The "status" messages engine-sim received (it keeps the last 200 messages), and
        whether the record is full (then a difference undercounts)."""
        try:
            with open(os.path.join(self.engine_state, "received.json")) as file:
                messages = json.load(file).get("messages", [])
        except (OSError, ValueError):
            return 0, False
        return sum(1 for m in messages if m.get("cmd") == "status"), len(messages) >= 200

    def close(self):
        self.stop_engines()
        if self.network_server:
            self.network_server.shutdown()
            self.network_server.server_close()
        stop_all()


def busy_network(count):
    """bench/BusyNetwork.h's Network in the shape engine-sim takes from a Panel: every seventh
    Device offline, a third of the online ones relayed, a Service on every Device."""
    oses = ["linux", "windows", "macOS", "iOS", "android"]
    roles = ["build-runner", "laptop", "db-replica", "edge-node", "media-server"]
    apps = ["grafana", "gitea", "postgres", "jellyfin", "wiki"]
    domain = "acme-corp.brellow.net"
    devices, services = [], []
    for i in range(count):
        address = f"100.64.{i // 250}.{i % 250 + 1}"
        name = f"{roles[i % 5]}-{i:05d}"
        device = {"name": name, "dns_name": f"{name}.{domain}", "address": address, "os": oses[i % 5],
                  "online": i % 7 != 0}
        if device["online"]:
            device["connection"] = "relayed" if i % 3 == 0 else "direct"
        devices.append(device)
        app = f"{apps[i % 5]}-{i}"
        service = {"name": app, "dns_name": f"{app}.{domain}", "address": address,
                   "kind": "tcp" if i % 4 == 3 else "web"}
        if service["kind"] == "web":
            service["url"] = f"https://{app}.{domain}/dashboards?orgId=1&refresh=30s"
        services.append(service)
    return {"network_domain": domain, "member": {"name": "Ada Lovelace", "email": "ada.lovelace@acme-corp.example"},
            "devices": devices, "services": services}


# ---------------------------------------------------------------------------------------------
# Process-level measurements

def time_first_line(argv, env):
    """Milliseconds from the spawn to the program's first line of output (the reference's first
    frame); the program then exits by itself."""
    began = time.monotonic()
    process = start(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    line = process.stdout.readline()
    elapsed = (time.monotonic() - began) * 1000
    process.stdout.read()
    process.wait(30)
    children.remove(process)
    if not line.strip():
        raise RuntimeError(f"{argv[0]} printed nothing (status {process.returncode})")
    return elapsed


def time_exit(argv, env):
    """Milliseconds from the spawn to a successful exit (a picture written)."""
    began = time.monotonic()
    process = start(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    status = process.wait(60)
    elapsed = (time.monotonic() - began) * 1000
    children.remove(process)
    if status != 0:
        raise RuntimeError(f"{' '.join(argv)} exited with status {status}")
    return elapsed


def time_bus_answer(bus, argv, env):
    """Milliseconds from the spawn to the first answer of the application's state on the session
    bus: the name is followed (NameOwnerChanged) and GetAll of the state interface is sent the
    moment it has an owner. The application is then asked to quit."""
    loop = GLib.MainLoop()
    result = {}

    def answered(_state):
        result["ms"] = (time.monotonic() - began) * 1000
        loop.quit()

    def failed(error):
        result["error"] = str(error)
        loop.quit()

    def owner_changed(name, old, new):
        if name == BUS_NAME and new and "asked" not in result:
            result["asked"] = True
            proxy = bus.bus.get_object(BUS_NAME, OBJECT_PATH, introspect=False)
            proxy.GetAll(STATE, dbus_interface="org.freedesktop.DBus.Properties", reply_handler=answered,
                         error_handler=failed, timeout=20)

    match = bus.bus.add_signal_receiver(owner_changed, signal_name="NameOwnerChanged", dbus_interface="org.freedesktop.DBus",
                                        path="/org/freedesktop/DBus", arg0=BUS_NAME)
    GLib.timeout_add(30000, lambda: (result.setdefault("error", "no answer within 30 s"), loop.quit()))
    began = time.monotonic()
    process = start(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    loop.run()
    match.remove()
    quit_application(bus, process)
    if "error" in result:
        raise RuntimeError(f"the state was not answered: {result['error']}")
    return result["ms"]


def quit_application(bus, process):
    try:
        bus.action("quit")
    except dbus.DBusException:
        pass
    try:
        process.wait(15)
    except subprocess.TimeoutExpired:
        pass
    stop(process)
    bus.wait_gone()


def alternate(runs, first, second, warmup=1, settle=1.0):
    """`runs` of each, alternating (each a separate process), after `warmup` of each that are
    not counted. Each run starts `settle` seconds after the one before ended, so that what a run
    left working (the application's engine starting, the keyring writing) does not land on the
    other side's clock."""
    a, b = [], []
    for index in range(warmup + runs):
        time.sleep(settle)
        x = first()
        time.sleep(settle)
        y = second()
        if index >= warmup:
            a.append(x)
            b.append(y)
    return summary(a), summary(b)


# ---------------------------------------------------------------------------------------------
# /proc

def memory_of(pid):
    """RSS and PSS in MiB (/proc/<pid>/smaps_rollup)."""
    values = {}
    with open(f"/proc/{pid}/smaps_rollup") as file:
        for line in file:
            parts = line.split()
            if parts and parts[0] in ("Rss:", "Pss:"):
                values[parts[0][:-1].lower()] = int(parts[1]) / 1024
    return values


def memory_samples(pid, count=5, pause=1.0):
    samples = []
    for index in range(count):
        if index:
            time.sleep(pause)
        samples.append(memory_of(pid))
    return {"rss": summary([s["rss"] for s in samples]), "pss": summary([s["pss"] for s in samples])}


def voluntary_switches(pid):
    """Voluntary context switches of every thread of the process."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as file:
                for line in file:
                    if line.startswith("voluntary_ctxt_switches:"):
                        total += int(line.split()[1])
        except OSError:
            pass  # a thread that ended meanwhile
    return total


def idle_switches(pid, seconds=60, windows=6):
    """Voluntary context switches per minute over `seconds`, in `windows` equal windows."""
    length = seconds / windows
    rates = []
    before = voluntary_switches(pid)
    for _ in range(windows):
        time.sleep(length)
        now = voluntary_switches(pid)
        rates.append((now - before) * 60 / length)
        before = now
    result = summary(rates)
    result["total"] = sum(r * length / 60 for r in rates)
    return result


def close_window(display, title):
    """Closes the top-level window titled `title` as a window manager's close button does
    (WM_DELETE_WINDOW); False when there is none."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                               ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)), ctypes.POINTER(ctypes.c_uint)]
    x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]

    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        return False
    try:
        root = x11.XDefaultRootWindow(connection)
        parent, root_return = ctypes.c_ulong(), ctypes.c_ulong()
        windows, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        x11.XQueryTree(connection, root, ctypes.byref(root_return), ctypes.byref(parent), ctypes.byref(windows), ctypes.byref(count))
        found = None
        for i in range(count.value):
            name = ctypes.c_char_p()
            if x11.XFetchName(connection, windows[i], ctypes.byref(name)) and name.value:
                if name.value.decode(errors="replace") == title:
                    found = windows[i]
                x11.XFree(name)
        if windows:
            x11.XFree(windows)
        if found is None:
            return False
        event = Event()
        event.client.type = 33  # ClientMessage
        event.client.window = found
        event.client.message_type = x11.XInternAtom(connection, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = x11.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
        event.client.data[1] = 0  # CurrentTime
        x11.XSendEvent(connection, found, 0, 0, ctypes.byref(event))
        x11.XFlush(connection)
        return True
    finally:
        x11.XCloseDisplay(connection)


# ---------------------------------------------------------------------------------------------
# The sections

def section_startup(world, bus, runs):
    log(f"start-up: {runs} runs each, alternating")
    offscreen = world.environment()
    reference_frame, brellow_bus = alternate(
        runs,
        lambda: time_first_line([world.reference(), "--first-frame"], offscreen),
        lambda: time_bus_answer(bus, [world.brellow()], offscreen))
    shots = os.path.join(world.scratch, "shots")
    os.makedirs(shots, exist_ok=True)
    reference_png, brellow_png = alternate(
        runs,
        lambda: time_exit([world.reference(), "--png", os.path.join(shots, "reference.png")], offscreen),
        lambda: time_exit([world.brellow(), "--snapshot", "connected", os.path.join(shots, "connected.png")], offscreen))
    return {"reference_frame": reference_frame, "brellow_bus": brellow_bus,
            "reference_png": reference_png, "brellow_png": brellow_png,
            "libraries": {"brellow": library_count(world.brellow()), "reference": library_count(world.reference())}}


def library_count(path):
    output = subprocess.run(["ldd", path], capture_output=True, text=True).stdout
    return sum(1 for line in output.splitlines() if "=>" in line or line.strip().startswith("/"))


def sign_in(world, bus, panel_url=None):
    """A sign-in through the bus, approved at panel-sim; the moment of the approval (wall clock,
    taken before the request is sent)."""
    bus.action("add-network")
    state = bus.wait_for("the code", lambda s: s["SignIn"] == "showingCode" and s["UserCode"], 30)
    body = {} if panel_url is None else {"panel_url": panel_url}
    approved_at = time.time()
    world.panel_call("POST", f"/sim/sign-ins/{state['UserCode']}/approve", body)
    return approved_at


def section_window(world, bus, devices, idle_seconds):
    """Memory with the panel open on a busy Network and after it closed, and the wake-ups of the
    idle application with the panel closed and the tunnel up; the bare program beside it. On a
    private X server without a tray: the panel is an ordinary window, closed as a window manager
    closes it."""
    world.start_x()
    env = world.environment(display=True)
    log(f"memory and idle: reference window on {world.display}")
    reference = start([world.reference(), "--stay"], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    reference.stdout.readline()
    time.sleep(2)
    reference_memory = memory_samples(reference.pid)
    log(f"idle: reference, {idle_seconds} s")
    reference_idle = idle_switches(reference.pid, idle_seconds)
    stop(reference)

    log(f"memory: Brellow with a {devices}-Device Network")
    app = start([world.brellow()], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        bus.wait_for("the application", lambda s: True, 30)
        sign_in(world, bus, world.network_url)
        bus.wait_for("the tunnel", lambda s: s["Connected"], 30)
        state = bus.wait_for(f"{devices} Devices", lambda s: len(s["Devices"]) == devices, 30)
        # The panel is shown (the launch opened it, or the desktop's Activate does now).
        bus.activate()
        time.sleep(3)
        open_memory = memory_samples(app.pid)
        closed = close_window(world.display, "Brellow")
        time.sleep(3)
        closed_memory = memory_samples(app.pid)
        # Nobody reads the state from here on: the bus's watch runs out first.
        time.sleep(20)
        log(f"idle: Brellow, {idle_seconds} s")
        asked_before, _ = world.status_messages()
        app_idle = idle_switches(app.pid, idle_seconds)
        asked_after, full = world.status_messages()
        status_requests = f"{asked_after - asked_before}{' or more' if full else ''}"
        connected = bus.state()["Connected"]
        bus.action("sign-out")
        bus.wait_for("the sign-out", lambda s: not s["ActiveID"], 30)
    finally:
        quit_application(bus, app)
    return {"reference_memory": reference_memory, "reference_idle": reference_idle,
            "open_memory": open_memory, "closed_memory": closed_memory, "closed": closed,
            "idle": app_idle, "still_connected": connected, "devices": len(state["Devices"]),
            "status_requests": status_requests}


def section_sign_in(world, bus, runs):
    """From the approval at panel-sim to the tunnel's start reaching engine-sim (its log's time),
    with the real application (offscreen, no tray)."""
    log(f"sign-in latency: {runs} sign-ins")
    app = start([world.brellow()], env=world.environment(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    latencies, intervals = [], []
    try:
        bus.wait_for("the application", lambda s: True, 30)
        for _ in range(runs):
            seen = len(world.engine_log())
            approved_at = sign_in(world, bus)
            deadline = time.monotonic() + 30
            started_at = None
            while started_at is None and time.monotonic() < deadline:
                for line in world.engine_log()[seen:]:
                    match = re.match(r"(\S+) \[\d+\] start profile=\S+ options=(\S*)", line)
                    if match and "sign_out" not in match.group(2):
                        started_at = datetime.datetime.fromisoformat(match.group(1).replace("Z", "+00:00")).timestamp()
                        break
                time.sleep(0.02)
            if started_at is None:
                raise RuntimeError("the engine received no start after the approval")
            latencies.append((started_at - approved_at) * 1000)
            sign_ins = world.panel_call("GET", "/sim/sign-ins")["sign_ins"]
            intervals.append(max(s["interval"] for s in sign_ins))
            bus.wait_for("the tunnel", lambda s: s["Connected"], 30)
            bus.action("sign-out")
            bus.wait_for("the sign-out", lambda s: not s["ActiveID"] and not s["Busy"], 30)
    finally:
        quit_application(bus, app)
    return {"latency": summary(latencies), "interval_s": max(intervals)}


def run_google_benchmark(path, arguments):
    output = subprocess.run([path, "--benchmark_format=json"] + arguments, capture_output=True, text=True, timeout=1800)
    if output.returncode != 0:
        raise RuntimeError(f"{path} failed: {output.stderr[-2000:]}")
    return json.loads(output.stdout)


def section_loopback(build, repetitions):
    log("loopback listener under a flood")
    data = run_google_benchmark(os.path.join(build, "bench", "bench_loopback_proof"),
                                [f"--benchmark_repetitions={repetitions}"])
    cases = {}
    for entry in data["benchmarks"]:
        if entry.get("run_type") != "iteration":
            continue
        cases.setdefault(entry["run_name"], []).append(entry)
    result = {}
    for name, entries in cases.items():
        result[name] = {key: summary([e[key] for e in entries if key in e]) for key in ("p50_us", "p99_us") if key in entries[0]}
    return result


def section_google(build, name, arguments):
    log(f"{name}")
    data = run_google_benchmark(os.path.join(build, "bench", name), arguments)
    result = {}
    for entry in data["benchmarks"]:
        if entry.get("run_type") == "aggregate" and entry.get("aggregate_name") in ("median", "min", "max"):
            result.setdefault(entry["run_name"], {})[entry["aggregate_name"]] = (entry["real_time"], entry["time_unit"])
    # min and max are not aggregates of every Google Benchmark version: from the iterations.
    per_run = {}
    for entry in data["benchmarks"]:
        if entry.get("run_type") == "iteration":
            per_run.setdefault(entry["run_name"], []).append((entry["real_time"], entry["time_unit"]))
    for run_name, values in per_run.items():
        unit = values[0][1]
        s = summary([v for v, _ in values])
        result[run_name] = {"median": (s["median"], unit), "min": (s["min"], unit), "max": (s["max"], unit)}
    return result


def section_mesh(root, build):
    command = f"sudo python3 bench/mesh_bench.py {os.path.relpath(build, root)}"
    if os.geteuid() != 0:
        return {"skipped": "not root (it makes network namespaces and TUN devices)", "command": command}
    if not os.path.exists(os.path.join(build, "engine", "brellow-engine")):
        return {"skipped": "brellow-engine is not built in this tree", "command": command}
    for tool in ("wireguard-go", "iperf3", "ip"):
        if not shutil.which(tool):
            return {"skipped": f"{tool} is not installed", "command": command}
    log("the engine through WireGuard (mesh_bench.py)")
    try:
        output = subprocess.run([sys.executable, os.path.join(root, "bench", "mesh_bench.py"), build],
                                capture_output=True, text=True, timeout=600)
    except subprocess.TimeoutExpired:
        return {"skipped": "did not finish within 10 minutes", "command": command}
    if output.returncode != 0:
        return {"skipped": f"it failed (status {output.returncode}): {output.stderr.strip()[-400:]}", "command": command}
    return {"output": output.stdout, "command": command}


# ---------------------------------------------------------------------------------------------
# The machine

def machine():
    model = "unknown"
    with open("/proc/cpuinfo") as file:
        for line in file:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as file:
        total = int(file.readline().split()[1]) / 1024 / 1024
    return {"cpu": model, "cores": os.cpu_count(), "memory_gib": total, "kernel": platform.release()}


def load_average():
    with open("/proc/loadavg") as file:
        return " ".join(file.read().split()[:3])


# ---------------------------------------------------------------------------------------------
# The report

def verdict(met):
    return "**met**" if met else "**missed**"


def report(results, before, path):
    m = results["machine"]
    lines = []
    add = lines.append
    add("# Performance")
    add("")
    add("Written by `scripts/bench` (which builds the release preset's targets it needs and runs every")
    add("benchmark in a private session bus with its own keyring, offscreen Qt, and a private Xvfb for the")
    add("window figures). Do not edit by hand: run `scripts/bench` again. Ratios compare figures measured")
    add("in the same run, each side on its own; a ratio's headline is the less flattering of the ratio of")
    add("the medians and that of the best runs. Ranges are min–max over the runs.")
    add("")
    add("| | |")
    add("|---|---|")
    add(f"| date | {results['date']} |")
    add(f"| commit | {results['commit']} |")
    add(f"| CPU | {m['cpu']}, {m['cores']} cores, {m['memory_gib']:.1f} GiB, Linux {m['kernel']} |")
    add(f"| load average (1, 5, 15 min) | before {results['load_before']}, after {results['load_after']} |")
    add(f"| Qt | {results['qt']} |")
    add("")
    add("The machine is shared with other builds: a load average above its 2 cores means the figures")
    add("include waiting for a CPU (both sides alike, since the runs alternate).")
    add("")

    add("## Summary")
    add("")
    add("| figure | Brellow | reference | ratio or figure | budget | |")
    add("|---|---|---|---|---|---|")
    summary_rows = []

    s = results.get("startup")
    if s:
        r = ratios(s["brellow_bus"], s["reference_frame"])
        summary_rows.append(("A. start-up to the state on the bus", spread(s["brellow_bus"], " ms", 0),
                             spread(s["reference_frame"], " ms", 0), f"{r['reported']:.2f}×", "≤ 1.5×", r["reported"] <= 1.5))
        r = ratios(s["brellow_png"], s["reference_png"])
        summary_rows.append(("A. screenshot run, one scene to a PNG", spread(s["brellow_png"], " ms", 0),
                             spread(s["reference_png"], " ms", 0), f"{r['reported']:.2f}×", "≤ 1.5×", r["reported"] <= 1.5))
    w = results.get("window")
    if w:
        for key, label in (("rss", "RSS"), ("pss", "PSS")):
            r = ratios(w["open_memory"][key], w["reference_memory"][key])
            summary_rows.append((f"B. {label}, panel open, {w['devices']:,} Devices", spread(w["open_memory"][key], " MiB"),
                                 spread(w["reference_memory"][key], " MiB"), f"{r['reported']:.2f}×", "≤ 1.5×", r["reported"] <= 1.5))
        given = w["open_memory"]["rss"]["median"] - w["closed_memory"]["rss"]["median"]
        summary_rows.append(("B. RSS after the panel closed", spread(w["closed_memory"]["rss"], " MiB"), "",
                             f"{given:.1f} MiB given back" if given >= 0 else f"{-given:.1f} MiB more", "", None))
        summary_rows.append(("C. idle, panel closed, tunnel up: voluntary switches/min", spread(w["idle"], "", 0),
                             spread(w["reference_idle"], "", 0),
                             f"{w['idle']['median']:.0f} vs {w['reference_idle']['median']:.0f}/min",
                             "no more than the bare program", w["idle"]["max"] <= max(w["reference_idle"]["max"], 0)))
    d = results.get("loopback")
    if d:
        flood = [v for k, v in d.items() if "idle:500" in k and "settled:0" in k]
        if flood and "p99_us" in flood[0]:
            p99 = flood[0]["p99_us"]
            in_ms = {"median": p99["median"] / 1000, "min": p99["min"] / 1000, "max": p99["max"] / 1000}
            summary_rows.append(("D. nonce answer p99, behind 500 new connections", spread(in_ms, " ms"), "",
                                 f"{in_ms['max']:.1f} ms (worst run)", "≤ 50 ms", in_ms["max"] <= 50))
    e = results.get("sign_in")
    if e:
        budget = e["interval_s"] * 1000 + 50
        summary_rows.append(("E. approval to the engine's start", spread(e["latency"], " ms", 0), "",
                             f"{e['latency']['max']:.0f} ms (worst)", f"≤ {budget:.0f} ms (poll {e['interval_s']} s + 50 ms)",
                             e["latency"]["max"] <= budget))
    for row in summary_rows:
        add(f"| {row[0]} | {row[1]} | {row[2]} | {row[3]} | {row[4]} | {'' if row[5] is None else verdict(row[5])} |")
    add("")

    if s:
        add("## A. Start-up")
        add("")
        add(f"Alternating runs, each program a separate process, {s['brellow_bus']['n']} of each (after one")
        add("uncounted run of each), each started a second after the one before ended, offscreen, no tray,")
        add("no Account:")
        add("")
        add("- **Brellow**: from the spawn to the answer of `GetAll` on `app.brellow.Brellow.State`, sent")
        add("  the moment the name `app.brellow.Brellow` has an owner (followed through NameOwnerChanged).")
        add("- **Reference**: `bench/reference` (`bench-reference-window --first-frame`), a bare Qt Quick")
        add("  window of 320×600 with ten Text rows, from the spawn to its first `frameSwapped`.")
        add("- **Screenshot**: `brellow --snapshot connected FILE` against `bench-reference-window --png FILE`")
        add("  (its window drawn once by the software renderer and saved), from the spawn to the exit.")
        add("")
        add("| | Brellow | reference | ratio of medians | ratio of best runs |")
        add("|---|---|---|---|---|")
        for label, ours, theirs in (("to the state on the bus / first frame", "brellow_bus", "reference_frame"),
                                    ("screenshot run", "brellow_png", "reference_png")):
            r = ratios(s[ours], s[theirs])
            add(f"| {label} | {spread(s[ours], ' ms', 0)} | {spread(s[theirs], ' ms', 0)} | {r['median']:.2f}× | {r['best']:.2f}× |")
        add("")
        add(f"Shared libraries loaded at start (ldd): Brellow {s['libraries']['brellow']}, reference {s['libraries']['reference']}.")
        add("")
        if before and before.get("startup"):
            b = before["startup"]
            add("Before the change in this run's commit (same script, the build before it):")
            add("")
            add("| | Brellow | reference | ratio of medians |")
            add("|---|---|---|---|")
            for label, ours, theirs in (("to the state on the bus / first frame", "brellow_bus", "reference_frame"),
                                        ("screenshot run", "brellow_png", "reference_png")):
                add(f"| {label} | {spread(b[ours], ' ms', 0)} | {spread(b[theirs], ' ms', 0)} | {b[ours]['median'] / b[theirs]['median']:.2f}× |")
            add("")

    if w:
        add("## B. Memory and C. idle wake-ups")
        add("")
        add("On a private Xvfb without a tray or window manager (the panel is then an ordinary window, which the")
        add(f"launch opens), signed in to a Network of {w['devices']:,} Devices and as many Services (the Network of")
        add("`bench/BusyNetwork.h`, served to engine-sim as a Panel's `/sim/network`), the tunnel up. Memory from")
        add("`/proc/<pid>/smaps_rollup`, five samples a second apart; the panel closed as a window manager's close")
        add("button closes it (WM_DELETE_WINDOW). The reference is the same bare program, left running with its")
        add("window shown. Idle: voluntary context switches of all the process's threads")
        add("(`/proc/<pid>/task/*/status`), six windows of 10 s, per minute; the application's window closed, no")
        add("bus client watching (the last read of its state 20 s before), the tunnel connected.")
        add("")
        add("| | Brellow | reference | ratio of medians | ratio of best runs |")
        add("|---|---|---|---|---|")
        for key, label in (("rss", "RSS, panel open"), ("pss", "PSS, panel open")):
            r = ratios(w["open_memory"][key], w["reference_memory"][key])
            add(f"| {label} | {spread(w['open_memory'][key], ' MiB')} | {spread(w['reference_memory'][key], ' MiB')} | {r['median']:.2f}× | {r['best']:.2f}× |")
        for key, label in (("rss", "RSS, panel closed"), ("pss", "PSS, panel closed")):
            r = ratios(w["closed_memory"][key], w["reference_memory"][key])
            add(f"| {label} | {spread(w['closed_memory'][key], ' MiB')} | | {r['median']:.2f}× | {r['best']:.2f}× |")
        add(f"| voluntary switches per minute, idle | {spread(w['idle'], '', 0)} | {spread(w['reference_idle'], '', 0)} | | |")
        add("")
        add(f"Status requests the engine received while the application idled: {w['status_requests']};")
        add(f"the tunnel still connected at the end: {'yes' if w['still_connected'] else 'no'}; the panel's window found and closed: {'yes' if w['closed'] else 'no'}.")
        add("")
        if before and before.get("window"):
            b = before["window"]
            add("Before the change in this run's commit:")
            add("")
            add("| | Brellow | reference |")
            add("|---|---|---|")
            add(f"| RSS, panel open | {spread(b['open_memory']['rss'], ' MiB')} | {spread(b['reference_memory']['rss'], ' MiB')} |")
            add(f"| PSS, panel open | {spread(b['open_memory']['pss'], ' MiB')} | {spread(b['reference_memory']['pss'], ' MiB')} |")
            add(f"| RSS, panel closed | {spread(b['closed_memory']['rss'], ' MiB')} | |")
            add(f"| voluntary switches per minute, idle | {spread(b['idle'], '', 0)} | {spread(b['reference_idle'], '', 0)} |")
            add("")

    if d:
        add("## D. The loopback listener")
        add("")
        add("`bench_loopback_proof`: the nonce's answer at the sign-in's loopback listener, p50 and p99 of each")
        add("repetition's requests; medians and ranges over the repetitions (µs).")
        add("")
        add("| case | p50 | p99 |")
        add("|---|---|---|")
        for name, values in d.items():
            add(f"| `{name}` | {spread(values['p50_us'], ' µs', 0)} | {spread(values['p99_us'], ' µs', 0)} |")
        add("")

    if e:
        add("## E. Sign-in latency")
        add("")
        add(f"The real application (offscreen, no tray) against panel-sim and engine-sim: {e['latency']['n']} sign-ins,")
        add("each started on the bus (`add-network`) and approved through panel-sim's admin API; from the moment")
        add("before the approval is sent to the time engine-sim logs the tunnel's `start` (both on this")
        add(f"machine's clock). The Panel asks for a poll every {e['interval_s']} s and the approval is sent as soon as")
        add("the code shows, just after the application's first wait began: the worst moment, a whole interval")
        add("before its next poll. What the application adds is the figure less the interval.")
        add("")
        add(f"Latency: {spread(e['latency'], ' ms', 0)}; runs: {', '.join(f'{v:.0f}' for v in e['latency']['values'])} ms.")
        add("")

    f = results.get("mesh")
    if f is not None:
        add("## F. The engine through WireGuard")
        add("")
        if "skipped" in f:
            # A failure's last line says what went wrong; the traceback is for the one who runs it.
            reason = [line for line in f["skipped"].splitlines() if line.strip()][-1].strip()
            if reason != f["skipped"].strip():
                reason = f"it failed: {reason}"
            add(f"Skipped: {reason}. Run it with `{f['command']}` (docs/benchmarks.md).")
        else:
            add(f"`{f['command']}`:")
            add("")
            add("```")
            add(f["output"].rstrip())
            add("```")
        add("")

    for key, title in (("engine_status", "Decoding the engine's status (`bench_engine_status`)"),
                       ("panel_refresh", "The panel's refresh and row moves (`bench_panel_refresh`)")):
        g = results.get(key)
        if not g:
            continue
        add(f"## {title}")
        add("")
        add("Medians of the repetitions, with min–max (docs/benchmarks.md describes the cases).")
        add("")
        add("| case | median | range |")
        add("|---|---|---|")
        for name, values in g.items():
            unit = values["median"][1]
            add(f"| `{name}` | {values['median'][0]:.1f} {unit} | {values['min'][0]:.1f}–{values['max'][0]:.1f} {unit} |")
        add("")
        ratios_note = (decode_ratios if key == "engine_status" else refresh_ratios)(plain_names(g))
        if ratios_note:
            add(ratios_note)
            add("")

    # What the figures say and what was done about them: prose kept beside this script.
    notes = os.path.join(os.path.dirname(os.path.abspath(__file__)), "performance-notes.md")
    if os.path.exists(notes):
        with open(notes) as file:
            add(file.read().rstrip())
    with open(path, "w") as file:
        file.write("\n".join(lines).rstrip() + "\n")


def plain_names(g):
    """Cases by their names without Google Benchmark's "/iterations:N" and "/manual_time"."""
    return {re.sub(r"/(iterations:\d+|manual_time)", "", name): values for name, values in g.items()}


def decode_ratios(g):
    lines = []
    for prefix in ("parse/engine_status", "decode"):
        small, big = g.get(f"{prefix}/10"), g.get(f"{prefix}/10000")
        if small and big:
            lines.append(f"`{prefix}` per Device and Service, 10,000 against 10: "
                         f"{(big['median'][0] / 10000) / (small['median'][0] / 10):.2f}× (medians).")
    raw, decode = g.get("parse/raw_json/10000"), g.get("parse/engine_status/10000")
    if raw and decode:
        lines.append(f"Decoding against Qt's bare JSON parse of the same bytes at 10,000: {decode['median'][0] / raw['median'][0]:.2f}×.")
    return " ".join(lines)


def refresh_ratios(g):
    lines = []
    for case in ("refresh/total", "refresh/model_offline", "refresh/total_offline"):
        small, big = g.get(f"{case}/10"), g.get(f"{case}/10000")
        if small and big:
            lines.append(f"`{case}` 10,000 against 10: {big['median'][0] / small['median'][0]:.2f}× (medians), "
                         f"{big['max'][0] / small['min'][0]:.2f}× (worst against best).")
    return " ".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("build")
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--output", default=None, help="the report (default docs/performance.md)")
    parser.add_argument("--json", default=None, help="also write the raw figures here")
    parser.add_argument("--before", default=None, help="raw figures of an earlier build, shown beside")
    parser.add_argument("--sections", default="startup,window,loopback,sign_in,mesh,engine_status,panel_refresh")
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--idle-seconds", type=int, default=60)
    parser.add_argument("--devices", type=int, default=1000)
    parser.add_argument("--report-only", default=None, metavar="JSON",
                        help="write the report from the raw figures of an earlier run, measuring nothing")
    arguments = parser.parse_args()
    if arguments.report_only:
        with open(arguments.report_only) as file:
            results = json.load(file)
        before = None
        if arguments.before:
            with open(arguments.before) as file:
                before = json.load(file)
        report(results, before, arguments.output or os.path.join(arguments.root, "docs", "performance.md"))
        return
    build = os.path.abspath(arguments.build)
    sections = arguments.sections.split(",")
    output = arguments.output or os.path.join(arguments.root, "docs", "performance.md")

    results = {
        "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
        "commit": subprocess.run(["git", "-C", arguments.root, "describe", "--always", "--dirty"], capture_output=True, text=True).stdout.strip(),
        "machine": machine(),
        "load_before": load_average(),
        "qt": subprocess.run(["qtpaths6", "--qt-version"], capture_output=True, text=True).stdout.strip() or "unknown",
    }
    scratch = tempfile.mkdtemp(prefix="brellow-bench.")
    world = World(build, scratch)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        bus = Bus()
        if bus.has_owner():
            raise RuntimeError("another Brellow owns the bus name in this session")
        world.start_panel()
        world.serve_network(arguments.devices)
        if "startup" in sections:
            results["startup"] = section_startup(world, bus, arguments.runs)
        if "window" in sections:
            results["window"] = section_window(world, bus, arguments.devices, arguments.idle_seconds)
        if "sign_in" in sections:
            results["sign_in"] = section_sign_in(world, bus, 5)
        world.close()
        if "loopback" in sections:
            results["loopback"] = section_loopback(build, 5)
        if "mesh" in sections:
            results["mesh"] = section_mesh(arguments.root, build)
        if "engine_status" in sections:
            results["engine_status"] = section_google(build, "bench_engine_status", ["--benchmark_repetitions=5"])
        if "panel_refresh" in sections:
            results["panel_refresh"] = section_google(build, "bench_panel_refresh", [
                "--benchmark_repetitions=5", "--benchmark_filter=^(decode|decode_after|refresh/total|refresh/model_offline|refresh/total_offline)/"])
    finally:
        world.close()
        shutil.rmtree(scratch, ignore_errors=True)
    results["load_after"] = load_average()
    before = None
    if arguments.before:
        with open(arguments.before) as file:
            before = json.load(file)
    if arguments.json:
        with open(arguments.json, "w") as file:
            json.dump(results, file, indent=1)
    report(results, before, output)
    log(f"wrote {output}")


if __name__ == "__main__":
    main()
