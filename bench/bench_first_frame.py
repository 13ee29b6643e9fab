#!/usr/bin/env python3
"""First frame: exec -> the first frame on screen that shows the stand-in's game page, for Dovrenna
Desktop, WebKitGTK's MiniBrowser and Chromium --app on the same page, interleaved, with medians and
ratios; then the frame rate of the page's animation over a few seconds in each program (distinct
pictures of the animated map on screen, and the page's own requestAnimationFrame rate).

    /usr/bin/python3 bench/bench_first_frame.py [--runs 7] [--fps-seconds 5]
        [--exe build/test/desktop/dovrenna-desktop] [--also NAME=EXECUTABLE ...]
        [--variant NAME=VAR=VALUE ...] [--only NAME ...] [--keep-pictures DIR]

The screen is read under a private Xvfb (see screen_watch.py for what counts as "shows the page"),
with a private session bus shared by every start, as a desktop session has one (without a bus, each
WebKit start would first launch one); each program is started once before the measured rounds.
`--also` adds another build of the program (say, an older one), `--variant` the program with one
environment variable set (e.g. `--variant no-compositing=WEBKIT_DISABLE_COMPOSITING_MODE=1`).
Every start gets a new home folder (a new browser profile), for every program alike. The service
origin must be the one the executable was built with (the test preset: 127.0.0.1:47321).
"""

import argparse
import glob
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_deps  # noqa: E402

bench_deps.install()
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)
import harness  # noqa: E402
import quiet_bus  # noqa: E402
import screen_watch  # noqa: E402

USER_AGENT = ("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/149.0.0.0 Safari/537.36 DovrennaDesktop/1.0")
WIDTH, HEIGHT = 1366, 860  # the program's window; Chromium is given the same, MiniBrowser keeps its own

# Runs in the page for `seconds`, then reports requestAnimationFrame callbacks per second.
RAF_SCRIPT = ("new Promise(function (done) { var n = 0, start = performance.now(); "
              "function step() { n++; var spent = performance.now() - start; "
              "if (spent < %d) requestAnimationFrame(step); else done((n * 1000 / spent).toFixed(1)); } "
              "requestAnimationFrame(step); })")


class Program:
    def __init__(self, name, command, env=None, profile_flag=None):
        self.name, self.command, self.env, self.profile_flag = name, command, env or {}, profile_flag

    def start(self, xserver, bus, home):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("DBUS_", "XDG_", "WEBKIT_"))}
        # The display's session runtime folder: the accessibility bus that the display announces keeps
        # its socket there, and the engine's sandbox cannot start when that socket went with a home.
        env.update(DISPLAY=xserver.name, HOME=home, XDG_RUNTIME_DIR=xserver.runtime_dir,
                   DBUS_SESSION_BUS_ADDRESS=bus.address, **self.env)
        command = list(self.command)
        if self.profile_flag:
            command.insert(1, self.profile_flag + os.path.join(home, "profile"))
        # A session of its own, so that the whole process tree goes at the end.
        return subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)


def programs_from(args):
    url = harness.ORIGIN + "/"
    found = {"dovrenna-desktop": Program("dovrenna-desktop", [os.path.abspath(args.exe)])}
    for item in args.also:
        name, path = item.split("=", 1)
        found[name] = Program(name, [os.path.abspath(path)])
    for item in args.variant:
        name, setting = item.split("=", 1)
        variable, value = setting.split("=", 1)
        found[name] = Program(name, [os.path.abspath(args.exe)], {variable: value})
    minibrowser = glob.glob("/usr/lib/*/webkit2gtk-4.1/MiniBrowser")
    if minibrowser:
        found["MiniBrowser"] = Program("MiniBrowser", [minibrowser[0], "--user-agent=" + USER_AGENT, url])
    if os.path.exists("/usr/bin/chromium"):
        # As root Chromium needs --no-sandbox; --test-type keeps the bar that warns about it away.
        found["Chromium --app"] = Program(
            "Chromium --app",
            ["/usr/bin/chromium", "--no-sandbox", "--test-type", "--no-first-run", "--disable-sync",
             "--disable-background-networking", "--disable-component-update", "--password-store=basic",
             f"--window-size={WIDTH},{HEIGHT}", "--user-agent=" + USER_AGENT, "--app=" + url],
            profile_flag="--user-data-dir=")
    if args.only:
        found = {name: program for name, program in found.items() if name in args.only}
    return found


def tree_cpu_seconds(pid):
    """User and system CPU time of `pid` and all its descendants, in seconds."""
    children, times = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
        times[int(entry)] = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    total, todo = 0.0, [pid]
    while todo:
        current = todo.pop()
        total += times.get(current, 0.0)
        todo.extend(children.get(current, []))
    return total


def stop(process):
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()


def one_run(xserver, bus, watch, service, program, args, measure_fps=True):
    """(exec -> first page frame ms, exec -> onload ms, screen frames/s, page rAF/s, CPU % while
    animating: the whole process tree, 100 % = one core)"""
    home = tempfile.mkdtemp(prefix="dovrenna-first-frame-")
    after = service.last_seq()
    started_wall = time.time() * 1000.0
    started = time.monotonic()
    process = program.start(xserver, bus, home)
    try:
        window = None
        while window is None:
            watch.wait_for_drawing(0.01)
            window = watch.top_window()
            if time.monotonic() - started > args.timeout:
                raise AssertionError(f"{program.name}: no window")
        samples, settled_since = [], None
        previous = None
        while True:
            watch.wait_for_drawing(0.02)
            stamp = (time.monotonic() - started) * 1000.0
            now_window = watch.top_window()
            if now_window is None:
                raise AssertionError(f"{program.name}: the window went")
            if (now_window.x, now_window.y, now_window.width, now_window.height) != \
                    (window.x, window.y, window.width, window.height):
                window, samples, previous, settled_since = now_window, [], None, None  # moved or resized
                continue
            image = watch.rows(window)
            if previous is None or screen_watch.ImageChops.difference(image, previous).getbbox() is not None:
                samples.append((stamp, image))
                previous = image
            if settled_since is None and screen_watch.looks_like_page(image):
                settled_since = stamp
            if settled_since is not None and stamp - settled_since >= args.settle * 1000.0:
                break
            if stamp > args.timeout * 1000.0:
                raise AssertionError(f"{program.name}: the page never showed")
        settled = previous
        first = screen_watch.first_page_frame(samples, settled)
        if args.keep_pictures:
            base = os.path.join(args.keep_pictures, program.name.replace(" ", "_"))
            screen_watch.save_png(settled, base + "-settled.png")
            for stamp, image in samples:
                if stamp <= first:
                    screen_watch.save_png(image, f"{base}-{stamp:06.0f}.png")
        load = service.wait_for_event("load", after=after, timeout=args.timeout)
        fps = raf = cpu = float("nan")
        if measure_fps and args.fps_seconds > 0:
            command = service.command(eval=RAF_SCRIPT % int(args.fps_seconds * 1000))
            cpu_before = tree_cpu_seconds(process.pid)
            fps = screen_watch.frames_per_second(watch, window, args.fps_seconds)
            cpu = 100.0 * (tree_cpu_seconds(process.pid) - cpu_before) / args.fps_seconds
            result = service.wait_for_event("eval", lambda e: e["id"] == command, after=after,
                                            timeout=args.fps_seconds + 30)
            raf = float(result["result"]) if result["ok"] else float("nan")
        return first, load["t"] - started_wall, fps, raf, cpu
    finally:
        stop(process)
        watch.window_gone()
        shutil.rmtree(home, ignore_errors=True)


def screen_session(stops, root_pixel=0xFFFFFF):
    """A private Xvfb with its screen painted `root_pixel`, a watch on it, a quiet session bus and the
    stand-in service; each one's stop goes to `stops` as soon as it runs."""
    xserver = harness.Xserver()
    stops.append(xserver.stop)
    watch = screen_watch.ScreenWatch(xserver.name)
    stops.append(watch.close)
    watch.paint_root(root_pixel)
    bus = quiet_bus.QuietSessionBus()
    stops.append(bus.stop)
    service = harness.StandInService()
    stops.append(service.stop)
    return xserver, watch, bus, service


def median(values):
    values = [v for v in values if v == v]
    return statistics.median(values) if values else float("nan")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--fps-seconds", type=float, default=5.0)
    parser.add_argument("--exe", default=os.path.join(HERE, "..", "build", "test", "desktop", "dovrenna-desktop"))
    parser.add_argument("--also", action="append", default=[], metavar="NAME=EXECUTABLE")
    parser.add_argument("--variant", action="append", default=[], metavar="NAME=VARIABLE=VALUE")
    parser.add_argument("--only", action="append", default=[], metavar="NAME")
    parser.add_argument("--settle", type=float, default=1.5, help="seconds the page must stay before it counts as settled")
    parser.add_argument("--timeout", type=float, default=60.0)
    parser.add_argument("--keep-pictures", metavar="DIR", help="save the sampled rows up to the first page frame")
    args = parser.parse_args()
    programs = programs_from(args)

    results = {name: [] for name in programs}
    load_before = os.getloadavg()
    stops = []
    try:
        xserver, watch, bus, service = screen_session(stops)
        names = list(programs)
        for name in names:  # warm-up: the disk cache, and the session's accessibility bus
            one_run(xserver, bus, watch, service, programs[name], args, measure_fps=False)
        for run in range(args.runs):
            # Interleaved, and each round starts with another program, so that machine noise and the
            # position in a round hit every program alike.
            for name in names[run % len(names):] + names[:run % len(names)]:
                results[name].append(one_run(xserver, bus, watch, service, programs[name], args))
                time.sleep(0.5)
    finally:
        for stop in reversed(stops):
            stop()

    medians = {}
    for name, runs in results.items():
        first, load, fps, raf, cpu = ([r[i] for r in runs] for i in range(5))
        medians[name] = (median(first), median(load), median(fps), median(raf), median(cpu))
        print(f"{name:24s} exec->first page frame median {medians[name][0]:7.0f} ms  (runs: "
              f"{', '.join(f'{t:.0f}' for t in first)})")
        print(f"{'':24s} exec->onload           median {medians[name][1]:7.0f} ms  (runs: "
              f"{', '.join(f'{t:.0f}' for t in load)})")
        if args.fps_seconds > 0:
            print(f"{'':24s} animation on screen    median {medians[name][2]:7.1f} frames/s (runs: "
                  f"{', '.join(f'{f:.1f}' for f in fps)})")
            print(f"{'':24s} requestAnimationFrame  median {medians[name][3]:7.1f} /s (runs: "
                  f"{', '.join(f'{f:.1f}' for f in raf)})")
            print(f"{'':24s} CPU while animating    median {medians[name][4]:7.0f} % of a core (runs: "
                  f"{', '.join(f'{c:.0f}' for c in cpu)})")
    ours = medians.get("dovrenna-desktop")
    for other in ("MiniBrowser", "Chromium --app"):
        if ours and other in medians:
            print(f"ratio first frame dovrenna-desktop / {other}: {ours[0] / medians[other][0]:.2f}x "
                  f"(onload {ours[1] / medians[other][1]:.2f}x)")
    for name in medians:
        if name not in ("dovrenna-desktop", "MiniBrowser", "Chromium --app") and ours:
            print(f"ratio first frame dovrenna-desktop / {name}: {ours[0] / medians[name][0]:.2f}x")
    print(f"load average (1 min) before {load_before[0]:.2f}, after {os.getloadavg()[0]:.2f} on "
          f"{os.cpu_count()} cores")


if __name__ == "__main__":
    main()
