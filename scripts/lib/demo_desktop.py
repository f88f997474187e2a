#!/usr/bin/python3
"""Brellow on your display, for you to use: the local Panel (panel-sim), the local engine
(engine-sim) and Brellow with its tray icon, in the private session that scripts/demo set up.
When a sign-in shows a code, this prints how to approve it at panel-sim. Ends when Brellow quits
(its "Quit Brellow" or Ctrl+Q) or on Ctrl-C. Run by scripts/demo --desktop."""

import ctypes
import ctypes.util
import os
import signal
import subprocess
import sys
import time

import dbus

from children import BUS_NAME, OBJECT_PATH, STATE, start, stop_all

build = sys.argv[1]
def fail(text):
    print(f"demo: {text}", file=sys.stderr, flush=True)
    raise SystemExit(1)


def system_tray_owned():
    """Whether an X11 system tray (XEmbed) runs on the display. The demo's private session bus
    has no StatusNotifierItem watcher, so this is the tray Brellow can show its icon in."""
    library = ctypes.util.find_library("X11")
    if not library:
        return False
    x11 = ctypes.CDLL(library)
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XGetSelectionOwner.restype = ctypes.c_ulong
    x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        fail(f"cannot open the display {os.environ.get('DISPLAY')!r}")
    owner = x11.XGetSelectionOwner(display, x11.XInternAtom(display, b"_NET_SYSTEM_TRAY_S0", 0))
    x11.XCloseDisplay(display)
    return owner != 0


def main():
    runtime = os.environ["XDG_RUNTIME_DIR"]
    if not system_tray_owned():
        print("demo: no system tray on this display; starting trayer at the top left", flush=True)
        start(["trayer", "--edge", "top", "--align", "left", "--widthtype", "request", "--height", "24",
               "--SetDockType", "true"])
        for _ in range(100):
            if system_tray_owned():
                break
            time.sleep(0.1)

    panel = start([f"{build}/tools/panel-sim/panel-sim", "--port", "0"], stdout=subprocess.PIPE, text=True)
    line = panel.stdout.readline().strip()
    if "listening on " not in line:
        fail(f"panel-sim did not start: {line!r}")
    panel_url = line.split("listening on ", 1)[1]
    pages = panel.stdout.readline().strip()
    print(f"demo: panel-sim: {line}; {pages}", flush=True)

    socket_path = f"{runtime}/{BUS_NAME}.tunnel/control"
    engine_state = os.path.join(os.environ["XDG_STATE_HOME"], "engine-sim")
    start([f"{build}/tools/engine-sim/engine-sim", "--socket", socket_path, "--state", engine_state])
    for _ in range(100):
        if os.path.exists(socket_path):
            break
        time.sleep(0.1)
    else:
        fail("engine-sim did not open its socket")

    env = dict(os.environ, BRELLOW_PANEL_URL=panel_url, BRELLOW_EXTRA_PANELS=panel_url,
               BRELLOW_ENGINE_PATH=f"{build}/tools/engine-sim/engine-sim", BRELLOW_ENGINE_SOCKET=socket_path)
    app = start([f"{build}/LarkspanApp/brellow"], env=env)
    bus = dbus.SessionBus()
    for _ in range(150):
        if bus.name_has_owner(BUS_NAME):
            break
        time.sleep(0.1)
    else:
        fail("Brellow did not appear on the session bus")
    props = dbus.Interface(bus.get_object(BUS_NAME, OBJECT_PATH), "org.freedesktop.DBus.Properties")

    print("\ndemo: Brellow runs with its icon in the tray. Click the icon for the panel, then \"Sign In…\".")
    print("demo: each code Brellow shows is printed here with the ways to approve it at panel-sim.")
    print("demo: quit Brellow (\"Quit Brellow\" or Ctrl+Q in the panel) or press Ctrl-C to end.\n", flush=True)
    announced = ""
    while app.poll() is None:
        try:
            code = str(props.Get(STATE, "UserCode"))
        except dbus.DBusException:
            code = ""
        if code and code != announced:
            announced = code
            print(f"demo: code {code}: approve it in a browser at {pages.split(' on ', 1)[-1]}/device?user_code={code}",
                  flush=True)
            print(f"demo:   or here: curl -X POST {panel_url}/sim/sign-ins/{code}/approve", flush=True)
        time.sleep(0.5)
    print(f"demo: Brellow ended with status {app.returncode}")


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(130))
    try:
        main()
    except KeyboardInterrupt:
        print("\ndemo: interrupted", file=sys.stderr)
        sys.exit(130)
    finally:
        stop_all()
