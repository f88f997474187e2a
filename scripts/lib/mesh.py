#!/usr/bin/python3
"""The mesh, run for real: a LAN namespace with panel-sim and two computers (network namespaces
with a veth each on the LAN's bridge), each with its own Brellow (private bus, keyring, folders)
driving its own brellow-engine. Walks both computers through adding the same Network, reaching
each other over WireGuard, the incoming-connections switch, a disconnect and a sign-out, then
checks that nothing of the tunnel is left and that no secret leaked. Prints each step; exits 0
only when everything held. Run by scripts/mesh (as root)."""

import base64
import ctypes
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

import dbus

from children import BUS_NAME, OBJECT_PATH, STATE, plain
from secret_audit import SecretAudit

build = os.path.abspath(sys.argv[1])
here = os.path.dirname(os.path.abspath(__file__))
tag = f"brm{os.getpid() % 100000}"
LAN = f"{tag}-lan"
COMPUTERS = [("alpha", f"{tag}-a", "10.99.0.2"), ("beta", f"{tag}-b", "10.99.0.3")]
PANEL_ADDRESS = "10.99.0.1"
SERVICE_PORT = 7070
printed = []
processes = []  # (name, Popen), ended last first


class Failed(Exception):
    pass


def say(text=""):
    printed.append(text)
    print(text, flush=True)


def step(text):
    say(f"\n== {text}")


def check(condition, text):
    if not condition:
        raise Failed(text)
    say(f"   ok: {text}")


def run(*argv, check_status=True):
    result = subprocess.run(argv, capture_output=True, text=True)
    if check_status and result.returncode != 0:
        raise Failed(f"{' '.join(argv)} failed: {result.stderr.strip()}")
    return result


def in_ns(ns, *argv, **kwargs):
    return run("ip", "netns", "exec", ns, *argv, **kwargs)


HOME_NS = os.open("/proc/self/ns/net", os.O_RDONLY)


def enter_ns(path):
    """Moves this process into the network namespace at `path` (the LAN's, so that its HTTP
    requests reach panel-sim; the one it came from before the namespaces go)."""
    libc = ctypes.CDLL(None, use_errno=True)
    fd = os.open(path, os.O_RDONLY) if isinstance(path, str) else path
    if libc.setns(fd, 0x40000000) != 0:  # CLONE_NEWNET
        raise Failed(f"cannot enter {path}: {os.strerror(ctypes.get_errno())}")
    if isinstance(path, str):
        os.close(fd)


def start(name, argv, **kwargs):
    process = subprocess.Popen(argv, start_new_session=True, **kwargs)
    processes.append((name, process))
    return process




def panel(base, method, path, body=None):
    headers = {"Accept": "application/json"}
    data = None
    if body is not None:
        headers["Content-Type"] = "application/json"
        data = json.dumps(body).encode()
    request = urllib.request.Request(base + path, data=data, method=method, headers=headers)
    with urllib.request.urlopen(request, timeout=10) as answer:
        return json.loads(answer.read() or b"{}")


class EngineLink:
    """The engine link, as the application speaks it (docs/engine-protocol.md)."""

    def __init__(self, path):
        self.socket = socket.socket(socket.AF_UNIX)
        self.socket.settimeout(10)
        self.socket.connect(path)
        self.lines = self.socket.makefile("rb")
        self.next = 0

    def request(self, op, **members):
        self.next += 1
        members.update(op=op, id=self.next)
        self.socket.sendall(json.dumps(members).encode() + b"\n")
        while True:
            answer = json.loads(self.lines.readline())
            if answer.get("id") == self.next:
                return answer

    def message(self, cmd, **members):
        members["cmd"] = cmd
        return self.request("message", data=base64.b64encode(json.dumps(members).encode()).decode())

    def events_until(self, predicate, timeout):
        """The events that arrive until one satisfies `predicate` (included)."""
        events = []
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.socket.settimeout(max(0.1, deadline - time.monotonic()))
            try:
                line = self.lines.readline()
            except OSError:
                break
            event = json.loads(line)
            if "event" in event:
                events.append(event)
                if predicate(event):
                    break
        self.socket.settimeout(10)
        return events

    def close(self):
        self.socket.close()


class Computer:
    def __init__(self, name, ns, lan_address, scratch):
        self.name, self.ns, self.lan_address = name, ns, lan_address
        self.scratch = os.path.join(scratch, name)
        os.makedirs(self.scratch, mode=0o700)
        self.engine_socket = os.path.join(self.scratch, "runtime", f"{BUS_NAME}.tunnel", "control")
        self.engine_state = os.path.join(self.scratch, "state", "brellow", "engine")
        self.bus = None
        self.engine_pid = None

    def start(self, panel_url):
        start(f"{self.name}'s Brellow", ["ip", "netns", "exec", self.ns, "unshare", "--uts", "bash",
                                          os.path.join(here, "mesh_computer.sh"), self.name, self.scratch, build, panel_url],
              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            try:
                if self.bus is None and os.path.exists(os.path.join(self.scratch, "bus")):
                    self.bus = dbus.bus.BusConnection(f"unix:path={self.scratch}/bus")
                if self.bus is not None and self.bus.name_has_owner(BUS_NAME):
                    proxy = self.bus.get_object(BUS_NAME, OBJECT_PATH)
                    self.app = dbus.Interface(proxy, "org.freedesktop.Application")
                    self.props = dbus.Interface(proxy, "org.freedesktop.DBus.Properties")
                    return
            except dbus.DBusException:
                pass
            time.sleep(0.1)
        raise Failed(f"{self.name}'s Brellow did not appear on its session bus")

    def state(self):
        return plain(self.props.GetAll(STATE))

    def action(self, name, *parameters):
        self.app.ActivateAction(name, dbus.Array(parameters, signature="v"), dbus.Dictionary({}, signature="sv"))

    def wait_for(self, what, predicate, timeout=30):
        deadline = time.monotonic() + timeout
        state = None
        while time.monotonic() < deadline:
            state = self.state()
            if predicate(state):
                return state
            time.sleep(0.2)
        raise Failed(f"{self.name}: timed out waiting for {what}; last state: {json.dumps(state, indent=1)}")

    def device(self, state, address):
        return next((d for d in state["Devices"] if d.get("address") == address), None)

    def engine(self):
        link = EngineLink(self.engine_socket)
        hello = link.request("hello", client=BUS_NAME, client_version="mesh", protocol=1)
        self.engine_pid = hello.get("pid", self.engine_pid)
        return link

    def interface_index(self):
        links = in_ns(self.ns, "ip", "-o", "link", "show").stdout
        return next((line.split(":")[0] + line.split(":")[1] for line in links.splitlines() if "brellow" in line), None)

    def wait_for_health(self, predicate, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            link = self.engine()
            answer = link.message("status")
            link.close()
            if "data" in answer and predicate(json.loads(base64.b64decode(answer["data"])).get("health", [])):
                return True
            time.sleep(0.3)
        return False

    def reach(self, address, what):
        return in_ns(self.ns, sys.executable, os.path.join(here, "mesh_probe.py"), "connect", address,
                     str(SERVICE_PORT), check_status=False).returncode == 0

    def ping(self, address):
        return in_ns(self.ns, "ping", "-c", "3", "-i", "0.2", "-W", "2", address, check_status=False).returncode == 0

    def leftovers(self):
        """What of a tunnel is in this computer's namespace: interfaces, routes, rules, processes."""
        found = []
        links = in_ns(self.ns, "ip", "-o", "link", "show").stdout
        found += [f"interface {line.split(':')[1].strip()}" for line in links.splitlines() if "brellow" in line]
        routes = in_ns(self.ns, "ip", "route", "show").stdout
        found += [f"route {line}" for line in routes.splitlines() if "100.64." in line or "brellow" in line]
        rules = in_ns(self.ns, "nft", "list", "ruleset").stdout.strip()
        if rules:
            found.append(f"nftables rules: {rules.splitlines()[0]}")
        for pid in in_ns(self.ns, "ip", "netns", "pids", self.ns, check_status=False).stdout.split():
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as file:
                    command = file.read().replace(b"\0", b" ").decode(errors="replace")
            except OSError:
                continue
            if "wireguard-go" in command:
                found.append(f"process {pid}: {command.strip()}")
        return found


def children_of(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as file:
            return [int(child) for child in file.read().split()]
    except OSError:
        return []


def wireguard_processes():
    result = []
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as file:
                    argv = file.read().split(b"\0")
            except OSError:
                continue
            if argv and argv[0].endswith(b"wireguard-go") and any(a.startswith(b"brellow") for a in argv[1:]):
                result.append(int(pid))
    return result


def process_texts(pid):
    """The arguments and environment of a process, for the secret audit."""
    texts = b""
    for name in ("cmdline", "environ"):
        try:
            with open(f"/proc/{pid}/{name}", "rb") as file:
                texts += file.read() + b"\n"
        except OSError:
            pass
    return texts


class MeshAudit(SecretAudit):
    """The soak's secret audit, with two engines whose own 0600 state may hold secrets."""

    def __init__(self, engine_states):
        super().__init__(engine_states[0])
        self.engine_states = engine_states

    def engine_own(self, path, info):
        import stat
        return (any(path.startswith(state + os.sep) for state in self.engine_states) and not path.endswith(".log")
                and stat.S_IMODE(info.st_mode) == 0o600)

    def collect_engine_keys(self):
        for state in self.engine_states:
            for folder, _, names in os.walk(state):
                for name in names:
                    if name.endswith(".json"):
                        try:
                            with open(os.path.join(folder, name)) as file:
                                self.add("private key", json.load(file).get("private_key"))
                        except (OSError, ValueError):
                            pass


def set_up_network():
    run("ip", "netns", "add", LAN)
    run("ip", "-n", LAN, "link", "set", "lo", "up")
    run("ip", "-n", LAN, "link", "add", "br0", "type", "bridge")
    run("ip", "-n", LAN, "addr", "add", f"{PANEL_ADDRESS}/24", "dev", "br0")
    run("ip", "-n", LAN, "link", "set", "br0", "up")
    for index, (_, ns, address) in enumerate(COMPUTERS):
        run("ip", "netns", "add", ns)
        run("ip", "-n", ns, "link", "set", "lo", "up")
        run("ip", "link", "add", "eth0", "netns", ns, "type", "veth", "peer", "name", f"lan{index}", "netns", LAN)
        run("ip", "-n", LAN, "link", "set", f"lan{index}", "master", "br0", "up")
        run("ip", "-n", ns, "addr", "add", f"{address}/24", "dev", "eth0")
        run("ip", "-n", ns, "link", "set", "eth0", "up")


def tear_down(computers):
    """Ends everything the walk started, last first: engines (over their links), then the rest."""
    for computer in computers:
        try:
            link = computer.engine()
            link.request("quit")
            link.close()
        except (OSError, ValueError):
            pass
    for _, process in reversed(processes):
        if process.poll() is None:
            try:
                os.killpg(process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
    deadline = time.monotonic() + 10
    for _, process in reversed(processes):
        try:
            process.wait(max(0.1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
    for computer in computers:
        if computer.engine_pid:
            for _ in range(50):
                if not os.path.exists(f"/proc/{computer.engine_pid}"):
                    break
                time.sleep(0.1)


def delete_namespaces():
    enter_ns(HOME_NS)
    for ns in [LAN] + [ns for _, ns, _ in COMPUTERS]:
        if os.path.exists(f"/run/netns/{ns}"):
            for pid in run("ip", "netns", "pids", ns, check_status=False).stdout.split():
                try:
                    os.kill(int(pid), signal.SIGKILL)  # only processes of our own namespaces
                except ProcessLookupError:
                    pass
            run("ip", "netns", "del", ns, check_status=False)


def walk(scratch, computers, audit):
    step("The LAN: a namespace with a bridge, panel-sim on it, and two computers with a veth each")
    set_up_network()
    enter_ns(f"/run/netns/{LAN}")
    panel_process = start("panel-sim", ["ip", "netns", "exec", LAN, f"{build}/tools/panel-sim/panel-sim",
                                        "--listen", PANEL_ADDRESS, "--port", "0"], stdout=subprocess.PIPE, text=True)
    line = panel_process.stdout.readline().strip()
    if "listening on " not in line:
        raise Failed(f"panel-sim did not start: {line!r}")
    panel_url = line.split("listening on ", 1)[1]
    say(f"   {line}")
    for name, ns, address in COMPUTERS:
        say(f"   {name}: namespace {ns}, {address} on the LAN")

    step("Each computer starts its own Brellow (private bus, keyring, folders), which starts its own brellow-engine")
    for computer in computers:
        computer.start(panel_url)
        start(f"{computer.name}'s service", ["ip", "netns", "exec", computer.ns, sys.executable,
                                             os.path.join(here, "mesh_probe.py"), "serve", str(SERVICE_PORT)])
        say(f"   {computer.name}: Brellow on its bus, ExtensionState {computer.state()['ExtensionState']!r}")

    step("Both computers add the same Network; the device codes are approved at panel-sim")
    for computer in computers:
        computer.action("add-network")
        state = computer.wait_for("the code", lambda s: s["SignIn"] == "showingCode")
        panel(panel_url, "POST", f"/sim/sign-ins/{state['UserCode']}/approve", {})
        state = computer.wait_for("the tunnel to connect", lambda s: s["SignIn"] == "idle" and s["Connected"] and s["Address"], 60)
        computer.address = state["Address"]
        say(f"   {computer.name}: connected as {computer.address}")
    for record in panel(panel_url, "GET", "/sim/sign-ins")["sign_ins"]:
        for kind in ("device_code", "auth_key", "device_token"):
            audit.add(kind, record.get(kind))
    audit.collect_engine_keys()
    alpha, beta = computers
    check(alpha.address != beta.address, "the two computers have different Network addresses")

    step("Each Brellow lists the other computer as online and direct, with its address")
    for one, other in ((alpha, beta), (beta, alpha)):
        state = one.wait_for(f"{other.name} online and direct",
                             lambda s: (d := one.device(s, other.address)) is not None and d["online"] and d["connection"] == "direct")
        check(True, f"{one.name} shows {one.device(state, other.address)}")
        audit.note_text("the bus state", json.dumps(state))

    step("Traffic: ping and a TCP connection, each way, through the tunnel")
    for one, other in ((alpha, beta), (beta, alpha)):
        check(one.ping(other.address), f"ping from {one.name} to {other.name} ({other.address})")
        check(one.reach(other.address, "service"), f"TCP from {one.name} to {other.name}'s service")

    step("alpha's wireguard-go dies: its engine reports the tunnel down (4) and brings it up again")
    link = alpha.engine()
    old = children_of(alpha.engine_pid)
    check(len(old) == 1, f"alpha's engine has one wireguard-go child ({old})")
    os.kill(old[0], signal.SIGKILL)
    events = link.events_until(lambda e: e.get("event") == "status" and e.get("status") == 3, 20)
    link.close()
    check([e["status"] for e in events if e.get("event") == "status"] == [4, 3], "the engine said 4, then 3")
    new = children_of(alpha.engine_pid)
    check(len(new) == 1 and new != old, f"a new wireguard-go runs ({new})")
    check(alpha.ping(beta.address) and beta.reach(alpha.address, "service"), "ping and TCP between them work again")

    step("beta turns \"Allow incoming connections\" off (the engine's allow_incoming message)")
    link = beta.engine()
    link.message("allow_incoming", allow=False)
    link.close()
    check(not alpha.reach(beta.address, "service"), "alpha's new TCP connection to beta fails")
    check(beta.reach(alpha.address, "service"), "beta's own connection out to alpha still works")
    step("beta turns it on again")
    link = beta.engine()
    link.message("allow_incoming", allow=True)
    link.close()
    check(alpha.reach(beta.address, "service"), "alpha's TCP connection to beta works again")

    step("The Panel stops answering maps for a while: the engines keep their last peers")
    alpha_interface = alpha.interface_index()
    panel(panel_url, "POST", "/sim/faults", {"endpoint": "map", "status": 503, "count": 4})
    check(alpha.wait_for_health(lambda health: any("cannot be reached" in h for h in health), 10),
          "alpha's status document says the Panel cannot be reached")
    check(alpha.ping(beta.address), "ping from alpha to beta still works")
    check(alpha.wait_for_health(lambda health: not health, 15), "alpha's engine follows the map again once the Panel answers")

    step("beta disconnects: alpha shows it offline within the poll's bound")
    beta.action("disconnect")
    beta.wait_for("the disconnect", lambda s: not s["Connected"] and not s["Connecting"])
    began = time.monotonic()
    alpha.wait_for("beta offline", lambda s: (d := alpha.device(s, beta.address)) is not None and not d["online"], 30)
    check(True, f"alpha shows beta offline after {time.monotonic() - began:.1f} s")
    check(not beta.leftovers(), "no interface, route, rule or wireguard-go of beta's tunnel is left while it is disconnected")
    step("beta reconnects")
    beta.action("connect")
    beta.wait_for("the reconnect", lambda s: s["Connected"], 30)
    alpha.wait_for("beta online and direct again",
                   lambda s: (d := alpha.device(s, beta.address)) is not None and d["online"] and d["connection"] == "direct", 30)
    check(alpha.ping(beta.address), "ping from alpha to beta after the reconnect")

    step("beta signs out: it leaves alpha's Devices, and nothing of its tunnel is left")
    beta.action("sign-out")
    beta.wait_for("the sign-out", lambda s: len(s["Accounts"]) == 0 and not s["Busy"], 30)
    alpha.wait_for("beta gone", lambda s: alpha.device(s, beta.address) is None, 30)
    check(True, "beta is no longer among alpha's Devices")
    check(not beta.leftovers(), "no interface, route, rule or wireguard-go of beta is left")
    check(alpha.interface_index() == alpha_interface,
          "alpha's interface stayed the same while beta left, came back and signed out (peers changed in place)")
    state_files = [n for n in os.listdir(beta.engine_state)] if os.path.isdir(beta.engine_state) else []
    check(not any(n.endswith(".json") for n in state_files) and not os.listdir(os.path.join(beta.engine_state, "profiles")),
          "beta's engine dropped the profile's state, keys included")

    step("alpha disconnects; both Brellows and engines quit")
    alpha.action("disconnect")
    alpha.wait_for("the disconnect", lambda s: not s["Connected"] and not s["Connecting"])
    for computer in computers:
        link = computer.engine()
        for pid in [computer.engine_pid] + wireguard_processes():
            audit.note_text(f"process {pid}'s arguments and environment", process_texts(pid))
        link.close()
    for computer in computers:
        computer.action("quit")


def final_checks(computers, audit, scratch):
    step("Nothing is left: interfaces, routes, rules, processes, listening sockets")
    for computer in computers:
        check(not computer.leftovers(), f"{computer.name}: no interface, route, rule or wireguard-go")
        listening = in_ns(computer.ns, "ss", "-H", "-l", "-t", "-u").stdout.strip()
        check(not listening, f"{computer.name}: no listening socket ({listening or 'none'})")
        check(not os.path.exists(f"/proc/{computer.engine_pid}"), f"{computer.name}: its engine ({computer.engine_pid}) has exited")
    check(not wireguard_processes(), "no wireguard-go process of the mesh runs")
    enter_ns(HOME_NS)
    for ns in [LAN] + [ns for _, ns, _ in COMPUTERS]:
        check(not run("ip", "netns", "pids", ns, check_status=False).stdout.strip(), f"no process left in {ns}")
    sockets = [n for n in os.listdir("/var/run/wireguard")] if os.path.isdir("/var/run/wireguard") else []
    check(not [n for n in sockets if n.startswith("brellow")], "no WireGuard socket left in /var/run/wireguard")

    step("The secret audit over the walk")
    audit.note_text("the walk's output", "\n".join(printed))
    findings, files = audit.search([scratch])
    for finding in findings:
        say(f"   LEAK: {finding}")
    check(not findings, f"{len(audit.secrets)} secrets appear nowhere outside the engines' 0600 state ({files} files searched)")


def main():
    scratch = tempfile.mkdtemp(prefix="brellow-mesh.")
    os.chmod(scratch, 0o700)
    computers = [Computer(name, ns, address, scratch) for name, ns, address in COMPUTERS]
    audit = MeshAudit([c.engine_state for c in computers])
    began = time.monotonic()
    try:
        walk(scratch, computers, audit)
        time.sleep(0.5)
        tear_down(computers)
        final_checks(computers, audit, scratch)
    except Failed as failure:
        say(f"\nmesh: FAILED: {failure}")
        tear_down(computers)
        return 1
    except BaseException:
        tear_down(computers)
        raise
    finally:
        delete_namespaces()
        subprocess.run(["rm", "-rf", scratch])
    left = [ns for ns in [LAN] + [ns for _, ns, _ in COMPUTERS] if os.path.exists(f"/run/netns/{ns}")]
    if left:
        say(f"\nmesh: FAILED: namespaces left: {left}")
        return 1
    say(f"\nmesh: every step held ({time.monotonic() - began:.0f} s); the namespaces are gone")
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(130))
    sys.exit(main())
