"""The soak: many connect, disconnect, switch and status cycles against engine-sim, then many
sign-in and sign-out cycles against panel-sim, all through Brellow's session-bus interface.
Samples Brellow's resident memory, open file descriptors and sockets, and the engine processes
as it goes, and prints the figures: start and end, and the slope of a least-squares line.

usage: soak.py BUILD_DIR CYCLES SIGN_INS     (inside a private bus with a keyring: scripts/soak)
"""
import json
import os
import signal
import subprocess
import sys
import time
import urllib.request

import dbus

from children import BUS_NAME, OBJECT_PATH, STATE, start, stop_all
from secret_audit import SecretAudit

build, cycles, sign_ins = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def engines_serving(socket_path):
    """The engines Brellow launched for this run: they outlive Brellow by design and are found by
    the run's own socket path, which no other process uses."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as file:
                argv = file.read().split(b"\0")
        except OSError:
            continue
        if socket_path.encode() in argv:
            pids.append(int(entry))
    return pids


def stop_engines(socket_path):
    for pid in engines_serving(socket_path):
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + 10
    while engines_serving(socket_path) and time.monotonic() < deadline:
        time.sleep(0.1)
    for pid in engines_serving(socket_path):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def fail(text):
    print(f"soak: {text}", file=sys.stderr, flush=True)
    raise SystemExit(1)


class Brellow:
    def __init__(self, bus):
        proxy = bus.get_object(BUS_NAME, OBJECT_PATH)
        self.app = dbus.Interface(proxy, "org.freedesktop.Application")
        self.props = dbus.Interface(proxy, "org.freedesktop.DBus.Properties")

    def get(self, name):
        return self.props.Get(STATE, name)

    def state(self):
        return self.props.GetAll(STATE)

    def action(self, name, *parameters):
        self.app.ActivateAction(name, dbus.Array(parameters, signature="v"), dbus.Dictionary({}, signature="sv"))

    def wait_for(self, what, predicate, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            state = self.state()
            if predicate(state):
                return state
            time.sleep(0.02)
        fail(f"timed out waiting for {what}; last state: {json.dumps({str(k): str(v) for k, v in self.state().items()}, indent=1)}")


def panel_post(base, path, body=None):
    request = urllib.request.Request(base + path, data=json.dumps(body or {}).encode(), method="POST",
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=10) as answer:
        return answer.status


def sample(pid):
    """Resident memory (KiB), open descriptors and sockets of `pid`."""
    with open(f"/proc/{pid}/status") as status:
        rss = next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))
    fds = os.listdir(f"/proc/{pid}/fd")
    sockets = 0
    for fd in fds:
        try:
            sockets += os.readlink(f"/proc/{pid}/fd/{fd}").startswith("socket:")
        except OSError:
            pass
    return rss, len(fds), sockets


def brellow_pid(root):
    """The brellow process among the descendants of `root`."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.path.basename(os.readlink(f"/proc/{entry}/exe")) != "brellow":
                continue
            parent = int(entry)
            while parent > 1 and parent != root:
                with open(f"/proc/{parent}/stat") as stat:
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            if parent == root:
                return int(entry)
        except OSError:
            continue
    fail("Brellow's process was not found under the wrapper")


def slope(points):
    """Least-squares slope of (x, y) points."""
    n = len(points)
    if n < 2:
        return 0.0
    mx = sum(x for x, _ in points) / n
    my = sum(y for _, y in points) / n
    den = sum((x - mx) ** 2 for x, _ in points)
    return sum((x - mx) * (y - my) for x, y in points) / den if den else 0.0


def report(name, samples, unit):
    rss = [(i, s[0]) for i, s in samples]
    fds = [s[1] for _, s in samples]
    socks = [s[2] for _, s in samples]
    # The first tenth warms up (caches, first allocations); the slope is taken over the rest.
    settled = rss[len(rss) // 10:]
    print(f"soak: {name}: resident {rss[0][1]} KiB at the start, {rss[-1][1]} KiB at the end, "
          f"slope {slope(settled):+.2f} KiB per {unit} after warm-up; descriptors {fds[0]} -> {fds[-1]} "
          f"(min {min(fds)}, max {max(fds)}); sockets {socks[0]} -> {socks[-1]}", flush=True)


def bus_text(state):
    return json.dumps({str(k): str(v) for k, v in state.items()})


def sign_in(brellow, panel, number, audit):
    panel_url, page_origin = panel
    brellow.action("add-network")
    state = brellow.wait_for("the code", lambda s: s["SignIn"] == "showingCode")
    audit.collect_sign_in(panel_url, page_origin, str(state["UserCode"]))
    audit.note_text("the bus state", bus_text(brellow.state()))
    panel_post(panel_url, f"/sim/sign-ins/{state['UserCode']}/approve")
    state = brellow.wait_for("the Network to connect",
                             lambda s: s["SignIn"] == "idle" and len(s["Accounts"]) == number and s["Connected"])
    audit.collect_engine_credentials()
    audit.note_text("the bus state", bus_text(state))
    return state["ActiveID"]


def started_panel(output_path):
    """panel-sim with its output in a file (a pipe nobody reads would fill and stop it): the
    addresses of its API and of its verification pages."""
    with open(output_path, "wb") as output:
        start([f"{build}/tools/panel-sim/panel-sim", "--port", "0"], stdout=output, stderr=subprocess.STDOUT)
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        with open(output_path) as output:
            lines = output.read().splitlines()
        api = [line.split("listening on ", 1)[1] for line in lines if "listening on " in line]
        pages = [line.split("pages on ", 1)[1] for line in lines if "pages on " in line]
        if api and pages:
            return api[0], pages[0].rstrip("/")
        time.sleep(0.05)
    fail(f"panel-sim did not start: {lines!r}")


def audit_run(audit, roots, captured):
    for where, path in captured.items():
        with open(path, "rb") as file:
            audit.note_text(where, file.read())
    kinds = {what.rsplit(" ", 1)[0] for what in audit.secrets.values()}
    missing = {"device code", "nonce", "device_token", "auth_key"} - kinds
    if missing:
        fail(f"the audit collected no {', '.join(sorted(missing))}")
    # The engine does keep credentials in its private state: the search must see them there.
    def engine_file_holds_one(path):
        with open(path, "rb") as file:
            return bool(audit.found_in(file.read()))
    if not any(engine_file_holds_one(os.path.join(folder, name))
               for folder, _, names in os.walk(audit.engine_state) for name in names):
        fail("the audit found no credential even in the engine's own state")
    findings, files = audit.search(roots)
    print(f"soak: audit of {len(audit.secrets)} secrets ({', '.join(sorted(kinds))}) in {files} files "
          f"under {len(roots)} folders, Brellow's and panel-sim's output and the bus state: "
          f"{'clean' if not findings else str(len(findings)) + ' found'}", flush=True)
    if findings:
        fail("secrets outside the keyring and the engine's own state:\n" + "\n".join(findings[:50]))


def main():
    runtime = os.environ["XDG_RUNTIME_DIR"]
    # What the processes print is kept beside the run's folders, for the audit.
    captured_dir = os.path.join(os.path.dirname(os.environ["HOME"]), "captured")
    os.makedirs(captured_dir, exist_ok=True)
    captured = {"panel-sim's output": os.path.join(captured_dir, "panel-sim.out"),
                "Brellow's output": os.path.join(captured_dir, "brellow.out")}
    panel = started_panel(captured["panel-sim's output"])
    panel_url = panel[0]
    panel_post(panel_url, "/sim/settings", {"interval": 1, "pacing": False})
    engine_state = os.path.join(os.environ["XDG_STATE_HOME"], "engine-sim")
    audit = SecretAudit(engine_state)

    socket_path = f"{runtime}/{BUS_NAME}.tunnel/control"
    env = dict(os.environ, BRELLOW_PANEL_URL=panel_url, BRELLOW_EXTRA_PANELS=panel_url,
               BRELLOW_ENGINE_PATH=f"{build}/tools/engine-sim/engine-sim", BRELLOW_ENGINE_SOCKET=socket_path,
               BRELLOW_ENGINE_SIM_STATE=engine_state,
               BRELLOW_UPDATE_FEED_URL="http://127.0.0.1:9/feed.json")
    # SOAK_WRAP runs Brellow under a profiler (e.g. "heaptrack -o FILE"); the figures are then
    # sampled from Brellow itself, the wrapper's child.
    wrapper = os.environ.get("SOAK_WRAP", "").split()
    with open(captured["Brellow's output"], "wb") as output:
        app = start(wrapper + [f"{build}/LarkspanApp/brellow"], env=env, stdout=output, stderr=subprocess.STDOUT)
    bus = dbus.SessionBus()
    for _ in range(150):
        if bus.name_has_owner(BUS_NAME):
            break
        time.sleep(0.1)
    else:
        fail("Brellow did not appear on the session bus")
    brellow = Brellow(bus)
    time.sleep(1)
    pid = brellow_pid(app.pid) if wrapper else app.pid

    ids = [sign_in(brellow, panel, 1, audit), sign_in(brellow, panel, 2, audit)]
    began = time.monotonic()
    samples = [(0, sample(pid))]
    for cycle in range(1, cycles + 1):
        brellow.action("disconnect")
        brellow.wait_for("disconnected", lambda s: not s["Connected"] and s["IconState"] == "disconnected")
        brellow.action("connect")
        brellow.wait_for("connected", lambda s: s["Connected"])
        target = ids[cycle % 2]
        brellow.action("switch", dbus.Int32(ids.index(target) + 1))
        brellow.wait_for("the switch", lambda s: s["ActiveID"] == target and s["Connected"] and not s["Switching"])
        brellow.wait_for("the status", lambda s: len(s["Devices"]) > 0)
        if cycle % max(1, cycles // 50) == 0:
            samples.append((cycle, sample(pid)))
            audit.collect_engine_credentials()
    print(f"soak: {cycles} connect, disconnect, switch and status cycles in {time.monotonic() - began:.0f} s", flush=True)
    report("tunnel cycles", samples, "cycle")

    for remaining in (1, 0):
        brellow.action("sign-out")
        brellow.wait_for("the sign-out", lambda s: len(s["Accounts"]) == remaining and not s["Busy"], 60)

    began = time.monotonic()
    samples = [(0, sample(pid))]
    for round_ in range(1, sign_ins + 1):
        sign_in(brellow, panel, 1, audit)
        brellow.action("sign-out")
        brellow.wait_for("the sign-out", lambda s: len(s["Accounts"]) == 0 and not s["Busy"], 60)
        error = brellow.get("Error")
        if error:
            fail(f"sign-out {round_} said: {error}")
        if round_ % max(1, sign_ins // 20) == 0:
            samples.append((round_, sample(pid)))
    print(f"soak: {sign_ins} sign-in and sign-out cycles in {time.monotonic() - began:.0f} s", flush=True)
    report("sign-in cycles", samples, "sign-in")

    # Nothing left running: the sign-in task and its loopback listener are gone.
    state = brellow.state()
    if state["SignIn"] != "idle" or state["Busy"]:
        fail(f"something still runs: SignIn {state['SignIn']}, Busy {state['Busy']}")
    listeners = subprocess.run(["ss", "-Hltnp"], capture_output=True, text=True).stdout
    own = [line for line in listeners.splitlines() if f"pid={pid}," in line]
    print(f"soak: listening sockets of Brellow at the end: {len(own)}", flush=True)
    if own:
        fail("a listener was left open:\n" + "\n".join(own))
    audit.note_text("the bus state", bus_text(brellow.state()))
    brellow.action("quit")
    app.wait(15)
    stop_engines(socket_path)
    # The places: the run's home, XDG and runtime folders (the keyring keeps its files there, the
    # engine its socket and state), with what was printed and shown on the bus.
    roots = [os.environ[name] for name in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                                           "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR")]
    audit_run(audit, roots, captured)
    print("soak: done", flush=True)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(130))
    try:
        main()
    finally:
        stop_all()
        stop_engines(f"{os.environ['XDG_RUNTIME_DIR']}/{BUS_NAME}.tunnel/control")
