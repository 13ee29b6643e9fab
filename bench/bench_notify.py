#!/usr/bin/env python3
"""Notification latency: the page's timestamp right before its bridge navigation -> the Notify call's
timestamp on the session bus (python-dbusmock records it), over sequential requests; beside it, in the
same run and in alternating blocks, the engine's own floor measured with the smallest WebKitGTK
program (engine_floor.cpp, built here): its `decide-policy` handler stamps the time and ignores the
navigation (the engine's limit), and, second variant, shows the notification through libnotify right
in the handler (engine + libnotify + bus + server, with nothing of ours). The floor runs in the
rendering mode that the program chooses on this machine and, for comparison, in the engine's default
mode; and the program and the floor run once more on the page with its animations paused, which shows
how much of the engine's time is its main thread painting the animation. Then a burst in which the
page fires requests back to back: all must arrive and the thread count must return to its baseline.

    /usr/bin/python3 bench/bench_notify.py [--requests 200] [--blocks 4] [--burst 1000]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_deps  # noqa: E402

bench_deps.install()
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import harness  # noqa: E402
import quiet_bus  # noqa: E402

USER_AGENT = ("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/149.0.0.0 Safari/537.36 DovrennaDesktop/1.0")
# name: (program, floor mode, floor rendering, page animations paused); each gets its own title prefix.
RUNS = {
    "dovrenna-desktop": ("ours", None, None, False),
    "engine floor (stamp)": ("floor", "stamp", "auto", False),
    "engine floor + libnotify": ("floor", "notify", "auto", False),
    "engine floor, engine's default mode": ("floor", "stamp", "default", False),
    "dovrenna-desktop, page paused": ("ours", None, None, True),
    "engine floor, page paused": ("floor", "stamp", "auto", True),
}
PREFIX = {name: chr(ord("a") + i) for i, name in enumerate(RUNS)}
PAUSE_SCRIPT = ("document.getAnimations().forEach(function (a) { a.pause(); }); "
                "document.querySelectorAll('svg').forEach(function (s) { s.pauseAnimations(); }); 'paused'")


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def build_floor(out_dir):
    source = os.path.join(HERE, "engine_floor.cpp")
    exe = os.path.join(out_dir, "engine_floor")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1", "libnotify"], check=True,
                           capture_output=True, text=True).stdout.split()
    kelto = os.path.join(HERE, "..", "kelto")
    subprocess.run(["g++", "-std=c++20", "-O2", "-I", os.path.join(kelto, "gtk"), "-I", os.path.join(kelto, "base"),
                    "-I", os.path.join(kelto, "include"), source, os.path.join(kelto, "base", "gl_renderer.cpp"),
                    "-o", exe, *flags], check=True)
    return exe


class Floor:
    """The floor program; collects its stamps by the request's `t` parameter."""

    def __init__(self, xserver, env, exe, mode, rendering):
        self.stamps = {}
        self.program = harness.Program(xserver, exe=exe, extra_env=env,
                                       args=[harness.ORIGIN + "/", USER_AGENT, "__app_notify", mode, rendering])
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.program.process.stdout:
            if line.startswith("STAMP "):
                _, stamp, url = line.split(" ", 2)
                title = urllib.parse.parse_qs(urllib.parse.urlsplit(url.strip()).query).get("t", [""])[0]
                self.stamps[title] = float(stamp)

    def kill(self):
        process = self.program.process
        process.kill()
        process.wait()
        self.reader.join(timeout=10)
        process.stdout.close()
        process.stderr.close()
        shutil.rmtree(self.program.home, ignore_errors=True)


def measure(service, arrival, titles):
    """One request after the other; the page's time -> arrival(title) in ms."""
    latencies = []
    for title in titles:
        after = service.last_seq()
        command = service.command(navigate=f"{harness.ORIGIN}/__app_notify?t={title}&b=latency")
        sent = service.wait_for_event("navigating", lambda e: e["id"] == command, after=after)
        stamp = harness.wait_until(lambda: arrival(title), what=f"request {title}")
        latencies.append(stamp - sent["t"])
    return latencies


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--requests", type=int, default=200, help="per program")
    parser.add_argument("--blocks", type=int, default=4, help="alternations of the three programs")
    parser.add_argument("--burst", type=int, default=1000)
    args = parser.parse_args()
    build_dir = tempfile.mkdtemp(prefix="dovrenna-bench-floor-")
    results = {name: [] for name in RUNS}
    per_block = max(1, args.requests // args.blocks)
    load_before = os.getloadavg()
    stops = [lambda: shutil.rmtree(build_dir, ignore_errors=True)]
    try:
        floor_exe = build_floor(build_dir)
        xserver = harness.Xserver()
        stops.append(xserver.stop)
        bus = quiet_bus.QuietSessionBus()
        stops.append(bus.stop)
        server = harness.NotificationServer(bus)
        stops.append(server.stop)
        service = harness.StandInService()
        stops.append(service.stop)
        env = {"DBUS_SESSION_BUS_ADDRESS": bus.address, "WEBKIT_DISABLE_COMPOSITING_MODE": "0"}
        server.record_arrival_times()
        for block in range(args.blocks):
            for name, (kind, mode, rendering, paused) in RUNS.items():
                after = service.last_seq()
                if kind == "ours":
                    program = harness.Program(xserver, extra_env=env)
                    stop = program.kill
                else:
                    floor = Floor(xserver, env, floor_exe, mode, rendering)
                    stop = floor.kill
                try:
                    service.wait_for_event("load", after=after)
                    if paused:
                        command = service.command(eval=PAUSE_SCRIPT)
                        service.wait_for_event("eval", lambda e: e["id"] == command, after=after)
                    if mode == "stamp":
                        arrival = lambda title: floor.stamps.get(title)  # noqa: E731
                    else:
                        arrival = lambda title: server.arrivals().get(title, 0) * 1000.0 or None  # noqa: E731
                    # Warm-up: the first request sets up the facility's (or libnotify's) connection.
                    measure(service, arrival, [f"{PREFIX[name]}w{block}"])
                    results[name] += measure(service, arrival, [f"{PREFIX[name]}{block * per_block + i}"
                                                                for i in range(per_block)])
                finally:
                    stop()

        print(f"navigation -> handled, {per_block * args.blocks} requests each, {args.blocks} alternating blocks:")
        medians = {}
        for name, latencies in results.items():
            medians[name] = statistics.median(latencies)
            what = "decide-policy" if RUNS[name][1] == "stamp" else "Notify"
            print(f"  {name:36s} page -> {what:13s} median {medians[name]:6.2f} ms, "
                  f"p99 {percentile(latencies, 0.99):6.2f} ms, max {max(latencies):6.2f} ms")
        ours, floor = medians["dovrenna-desktop"], medians["engine floor (stamp)"]
        floor_notify = medians["engine floor + libnotify"]
        print(f"  ours minus the engine's limit:               {ours - floor:6.2f} ms")
        print(f"  ours minus engine + libnotify + bus + server: {ours - floor_notify:6.2f} ms (our own share)")
        print(f"  libnotify + bus + server (floor variants):   {floor_notify - floor:6.2f} ms")
        print(f"  page paused: ours {medians['dovrenna-desktop, page paused']:.2f} ms, engine's limit "
              f"{medians['engine floor, page paused']:.2f} ms, ours minus limit "
              f"{medians['dovrenna-desktop, page paused'] - medians['engine floor, page paused']:.2f} ms")

        # The burst, on our program alone.
        after = service.last_seq()
        program = harness.Program(xserver, extra_env=env)
        try:
            service.wait_for_event("load", after=after)
            pid = program.process.pid
            service.command(navigate=harness.ORIGIN + "/__app_notify?t=warm-up")
            harness.wait_until(lambda: server.arrivals().get("warm-up"), what="the warm-up notification")
            server.mock.ClearCalls()
            time.sleep(1.0)
            baseline = harness.thread_count(pid)
            script = ("(function fire(i) { if (i >= %d) return; location.href = '/__app_notify?t=burst' + i; "
                      "setTimeout(() => fire(i + 1), 0); })(0); 'started'" % args.burst)
            started = time.monotonic()
            service.command(eval=script)
            harness.wait_until(lambda: all(f"burst{i}" in server.arrivals() for i in range(args.burst)),
                               timeout=120, interval=0.5, what=f"{args.burst} notifications")
            elapsed = time.monotonic() - started
            harness.wait_until(lambda: harness.thread_count(pid) <= baseline, timeout=30,
                               what="threads back at baseline")
            print(f"burst of {args.burst}: all delivered in {elapsed:.2f} s; threads {baseline} before, "
                  f"{harness.thread_count(pid)} after")
        finally:
            program.kill()
    finally:
        for stop in reversed(stops):
            stop()
    print(f"load average (1 min) before {load_before[0]:.2f}, after {os.getloadavg()[0]:.2f} on {os.cpu_count()} cores")


if __name__ == "__main__":
    main()
