"""The processes a script starts (panel-sim, engine-sim, Brellow, a tray host) and ends again,
last started first, when the script finishes."""
import subprocess
import time

import dbus

BUS_NAME = "app.brellow.Brellow"
OBJECT_PATH = "/app/brellow/Brellow"
STATE = "app.brellow.Brellow.State"

children = []


def plain(value):
    """dbus values as plain Python values, for printing and comparing."""
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    if isinstance(value, (dbus.Int32, dbus.UInt32, dbus.Int64, dbus.UInt64, dbus.Byte)):
        return int(value)
    if isinstance(value, (dbus.Array, list)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    return value


def start(argv, env=None, **kwargs):
    process = subprocess.Popen(argv, env=env, **kwargs)
    children.append(process)
    return process


def stop_all():
    for process in reversed(children):
        if process.poll() is None:
            process.terminate()
    deadline = time.monotonic() + 10
    for process in reversed(children):
        try:
            process.wait(max(0.1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
