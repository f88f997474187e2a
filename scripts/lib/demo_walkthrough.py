#!/usr/bin/python3
"""Walks through Brellow with the local Panel and engine: add a Network, approve it, see it
connected with its Devices, add a second one, switch back, sign out of both. Prints each step and
the state Brellow reports on the session bus. Run by scripts/demo inside a private session."""

import json
import os
import signal
import subprocess
import sys
import time
import urllib.request

import dbus

from children import BUS_NAME, OBJECT_PATH, STATE, plain, start, stop_all

build = sys.argv[1]
def step(text):
    print(f"\n== {text}", flush=True)


def fail(text):
    print(f"demo: {text}", file=sys.stderr, flush=True)
    raise SystemExit(1)




class Brellow:
    def __init__(self, bus):
        proxy = bus.get_object(BUS_NAME, OBJECT_PATH)
        self.app = dbus.Interface(proxy, "org.freedesktop.Application")
        self.props = dbus.Interface(proxy, "org.freedesktop.DBus.Properties")

    def state(self):
        return plain(self.props.GetAll(STATE))

    def action(self, name, *parameters):
        self.app.ActivateAction(name, dbus.Array(parameters, signature="v"), dbus.Dictionary({}, signature="sv"))

    def wait_for(self, what, predicate, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            state = self.state()
            if predicate(state):
                return state
            time.sleep(0.2)
        fail(f"timed out waiting for {what}; last state: {json.dumps(self.state(), indent=1)}")


def show(state, keys):
    for key in keys:
        value = state[key]
        if isinstance(value, list):
            print(f"   {key}:")
            for item in value:
                print(f"     - {item}")
        else:
            print(f"   {key}: {value!r}")


def panel_post(base, path, body=None):
    request = urllib.request.Request(base + path, data=json.dumps(body or {}).encode(), method="POST",
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=10) as answer:
        return answer.status


def main():
    runtime = os.environ["XDG_RUNTIME_DIR"]
    step("Starting the local Panel (panel-sim)")
    panel = start([f"{build}/tools/panel-sim/panel-sim", "--port", "0"], stdout=subprocess.PIPE, text=True)
    line = panel.stdout.readline().strip()
    if "listening on " not in line:
        fail(f"panel-sim did not start: {line!r}")
    panel_url = line.split("listening on ", 1)[1]
    print(f"   {line}")

    step("Starting the local engine (engine-sim)")
    socket_path = f"{runtime}/{BUS_NAME}.tunnel/control"
    engine_state = os.path.join(os.environ["XDG_STATE_HOME"], "engine-sim")
    start([f"{build}/tools/engine-sim/engine-sim", "--socket", socket_path, "--state", engine_state])
    for _ in range(100):
        if os.path.exists(socket_path):
            break
        time.sleep(0.1)
    else:
        fail("engine-sim did not open its socket")
    print(f"   engine-sim listening on {socket_path}")

    step("Starting Brellow against them")
    env = dict(os.environ, BRELLOW_PANEL_URL=panel_url, BRELLOW_EXTRA_PANELS=panel_url,
               BRELLOW_ENGINE_PATH=f"{build}/tools/engine-sim/engine-sim", BRELLOW_ENGINE_SOCKET=socket_path)
    start([f"{build}/LarkspanApp/brellow"], env=env)
    bus = dbus.SessionBus()
    for _ in range(150):
        if bus.name_has_owner(BUS_NAME):
            break
        time.sleep(0.1)
    else:
        fail("Brellow did not appear on the session bus")
    brellow = Brellow(bus)
    show(brellow.wait_for("start-up", lambda s: True), ["SignIn", "Accounts", "Connected", "ExtensionState"])

    ids = []
    for number in (1, 2):
        step(f"Adding Network {number}: \"add-network\"")
        brellow.action("add-network")
        state = brellow.wait_for("the code", lambda s: s["SignIn"] == "showingCode")
        show(state, ["SignIn", "UserCode", "SignInHost"])

        step(f"Approving code {state['UserCode']} at the Panel")
        panel_post(panel_url, f"/sim/sign-ins/{state['UserCode']}/approve")
        state = brellow.wait_for("the Network to connect",
                                 lambda s: s["SignIn"] == "idle" and len(s["Accounts"]) == number and s["Connected"])
        ids.append(state["ActiveID"])
        state = brellow.wait_for("the engine's Devices", lambda s: len(s["Devices"]) > 0 and s["Address"])
        show(state, ["Accounts", "ActiveID", "Connected", "IconState", "Address", "Devices", "Error"])

    step("Switching back to Network 1: \"switch\" 1")
    brellow.action("switch", dbus.Int32(1))
    state = brellow.wait_for("the switch", lambda s: s["ActiveID"] == ids[0] and s["Connected"] and not s["Switching"])
    show(state, ["Accounts", "ActiveID", "Connected", "Switching", "Error"])

    step("Signing out of Network 2 (inactive, through the Panel): \"sign-out\" 2")
    brellow.action("sign-out", dbus.Int32(2))
    state = brellow.wait_for("the sign-out", lambda s: len(s["Accounts"]) == 1 and not s["Busy"])
    show(state, ["Accounts", "ActiveID", "Connected", "Error"])

    step("Signing out of Network 1 (active, through the engine): \"sign-out\"")
    brellow.action("sign-out")
    state = brellow.wait_for("the last sign-out", lambda s: len(s["Accounts"]) == 0 and not s["Busy"])
    show(state, ["Accounts", "ActiveID", "Connected", "Error"])
    if state["Error"]:
        fail(f"a sign-out was not confirmed: {state['Error']}")

    step("Quitting Brellow: \"quit\"")
    brellow.action("quit")
    print("\ndemo: the walk-through finished")


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(130))
    try:
        main()
    except KeyboardInterrupt:
        print("\ndemo: interrupted", file=sys.stderr)
        sys.exit(130)
    finally:
        stop_all()
