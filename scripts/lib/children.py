"""The processes a script starts (panel-sim, engine-sim, Brellow, a tray host) and ends again,
last started first, when the script finishes."""
import subprocess
import time

BUS_NAME = "app.brellow.Brellow"
OBJECT_PATH = "/app/brellow/Brellow"
STATE = "app.brellow.Brellow.State"

children = []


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
