#!/usr/bin/python3
"""Figures of brellow-engine carrying traffic (a benchmark, not a test): two computers in network
namespaces on one LAN (the mesh of scripts/mesh, with the engines driven straight over their
links instead of through Brellow), measured through the tunnel and over the same veth path
without it, in one run:
  - round-trip time (ping, 500 probes 10 ms apart): p50 and p99, and their ratios;
  - TCP throughput (iperf3, 5 s, each direction): the ratio;
  - time from "start" to the first packet through (ping every 10 ms), over 5 connects;
  - the engine's (and its wireguard-go child's) resident memory and CPU, idle with 2 peers for
    5 s and while carrying the throughput test.
Run as root: bench/mesh_bench.py <build dir> (a build with brellow-engine and panel-sim)."""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "lib"))
import mesh  # noqa: E402  (the namespaces, panel-sim and the engine link)

build = mesh.build
HZ = os.sysconf("SC_CLK_TCK")


def ns_of(index):
    return mesh.COMPUTERS[index][1]


def rtts(ns, address, count=500):
    out = mesh.in_ns(ns, "ping", "-c", str(count), "-i", "0.01", "-W", "1", address).stdout
    values = sorted(float(line.split("time=")[1].split()[0]) for line in out.splitlines() if "time=" in line)
    return values[len(values) // 2], values[min(len(values) - 1, int(len(values) * 0.99))]


def throughput(client_ns, server_ns, address, reverse):
    server = subprocess.Popen(["ip", "netns", "exec", server_ns, "iperf3", "-s", "-1", "-B", address],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.3)
    argv = ["iperf3", "-c", address, "-t", "5", "-J"] + (["-R"] if reverse else [])
    result = json.loads(mesh.in_ns(client_ns, *argv).stdout)
    server.wait(10)
    return result["end"]["sum_received"]["bits_per_second"] / 1e6


def usage(pid):
    with open(f"/proc/{pid}/stat") as file:
        fields = file.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])
    with open(f"/proc/{pid}/status") as file:
        rss = next(int(line.split()[1]) for line in file if line.startswith("VmRSS:"))
    return ticks, rss


def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as file:
            return [int(p) for p in file.read().split()]
    except OSError:
        return []


def measure(pids, seconds_or_action):
    before = {pid: usage(pid) for pid in pids}
    began = time.monotonic()
    if callable(seconds_or_action):
        seconds_or_action()
    else:
        time.sleep(seconds_or_action)
    elapsed = time.monotonic() - began
    after = {pid: usage(pid) for pid in pids}
    return {pid: ((after[pid][0] - before[pid][0]) / HZ / elapsed * 100, after[pid][1]) for pid in pids}


def first_packet(link, options, ns, address):
    began = time.monotonic()
    link.request("start", options=options)
    while time.monotonic() - began < 20:
        if mesh.in_ns(ns, "ping", "-c", "1", "-W", "0.01", address, check_status=False).returncode == 0:
            return time.monotonic() - began
        time.sleep(0.01)
    raise mesh.Failed("no packet through within 20 s")


def main():
    scratch = tempfile.mkdtemp(prefix="brellow-bench.")
    engines = []
    links = []
    try:
        mesh.set_up_network()
        mesh.enter_ns(f"/run/netns/{mesh.LAN}")
        panel_process = mesh.start("panel-sim", ["ip", "netns", "exec", mesh.LAN, f"{build}/tools/panel-sim/panel-sim",
                                                 "--listen", mesh.PANEL_ADDRESS, "--port", "0"], stdout=subprocess.PIPE, text=True)
        panel_url = panel_process.stdout.readline().strip().split("listening on ", 1)[1]
        mesh.panel(panel_url, "POST", "/sim/settings", {"pacing": False})
        options, addresses = [], []
        for index, (name, ns, _) in enumerate(mesh.COMPUTERS):
            folder = os.path.join(scratch, name)
            os.makedirs(folder, mode=0o700)
            mesh.start(f"{name}'s engine", ["ip", "netns", "exec", ns, f"{build}/engine/brellow-engine",
                                            "--socket", f"{folder}/run/control", "--state", f"{folder}/state"])
            for _ in range(100):
                if os.path.exists(f"{folder}/run/control"):
                    break
                time.sleep(0.05)
            start = mesh.panel(panel_url, "POST", "/api/v1/device-sign-ins", {"name": name, "os": "linux", "app_version": "1"})
            mesh.panel(panel_url, "POST", f"/sim/sign-ins/{start['user_code']}/approve", {})
            credentials = mesh.panel(panel_url, "POST", "/api/v1/device-sign-ins/token", {"device_code": start["device_code"]})
            option = {key: credentials[key] for key in ("panel_url", "device_id", "device_token", "coordinator_url", "auth_key")}
            option.update(profiles="", hostname=name)
            link = mesh.EngineLink(f"{folder}/run/control")
            engines.append(link.request("hello", client="bench", client_version="1", protocol=1)["pid"])
            links.append(link)
            options.append(option)
        for link, option in zip(links, options):
            link.request("start", options=option)
        for index in range(2):
            status = None
            for _ in range(100):
                status = json.loads(__import__("base64").b64decode(links[index].message("status")["data"]))
                if status.get("self") and status["devices"] and status["devices"][0].get("connection") == "direct":
                    break
                time.sleep(0.1)
            addresses.append(status["self"]["address"])
        a, b = ns_of(0), ns_of(1)
        lan_b = mesh.COMPUTERS[1][2]
        pids = [engines[0]] + children(engines[0])

        figures = {}
        figures["idle"] = measure(pids, 5)
        figures["rtt_veth"] = rtts(a, lan_b)
        figures["rtt_tunnel"] = rtts(a, addresses[1])
        figures["tcp_veth"] = (throughput(a, b, lan_b, False), throughput(a, b, lan_b, True))
        tunnel = {}
        figures["busy"] = measure(pids, lambda: tunnel.update(up=throughput(a, b, addresses[1], False)))
        tunnel["down"] = throughput(a, b, addresses[1], True)
        figures["tcp_tunnel"] = (tunnel["up"], tunnel["down"])
        connects = []
        for _ in range(5):
            links[0].request("stop")
            time.sleep(0.5)
            option = dict(options[0])
            option.pop("auth_key", None)
            option.pop("coordinator_url", None)
            connects.append(first_packet(links[0], option, a, addresses[1]))
        figures["connect"] = connects

        print(f"\nbrellow-engine figures, {time.strftime('%Y-%m-%d')} on {os.uname().nodename} ({os.cpu_count()} CPUs, {os.uname().release})")
        veth, tun = figures["rtt_veth"], figures["rtt_tunnel"]
        print(f"ping RTT p50: veth {veth[0]:.3f} ms, tunnel {tun[0]:.3f} ms, ratio {tun[0] / veth[0]:.2f}")
        print(f"ping RTT p99: veth {veth[1]:.3f} ms, tunnel {tun[1]:.3f} ms, ratio {tun[1] / veth[1]:.2f}")
        for label, i in (("alpha -> beta", 0), ("beta -> alpha", 1)):
            v, t = figures["tcp_veth"][i], figures["tcp_tunnel"][i]
            print(f"TCP {label}: veth {v:.0f} Mbit/s, tunnel {t:.0f} Mbit/s, ratio {t / v:.3f}")
        print(f"start to first packet: median {statistics.median(connects) * 1000:.0f} ms, "
              f"max {max(connects) * 1000:.0f} ms over {len(connects)} connects")
        for label in ("idle", "busy"):
            for pid, (cpu, rss) in figures[label].items():
                name = "brellow-engine" if pid == engines[0] else "wireguard-go"
                print(f"{label}: {name} CPU {cpu:.1f} %, RSS {rss / 1024:.1f} MiB")
    finally:
        for link in links:
            try:
                link.request("quit")
            except OSError:
                pass
        mesh.tear_down([])
        mesh.delete_namespaces()
        subprocess.run(["rm", "-rf", scratch])


if __name__ == "__main__":
    main()
