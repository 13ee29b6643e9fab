#!/usr/bin/env python3
"""Start-up benchmark: exec -> service page onload, and the peak PSS of the whole process tree, for
Dovrenna Desktop with its web sandbox (where this machine allows it), without it, and, side by side in
the same run, WebKitGTK's own MiniBrowser loading the same page. Also the cost of the sandbox probe
that the program runs off the UI thread (the bubblewrap command alone).

    /usr/bin/python3 bench/bench_startup.py [--runs 7] [--exe build/test/desktop/dovrenna-desktop]

The service origin must be the one the executable was built with (the test preset: 127.0.0.1:47321).
"""

import argparse
import glob
import os
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_deps  # noqa: E402

bench_deps.install()
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402


def tree(pid):
    """pid and all its descendants."""
    children = {}
    for stat in glob.glob("/proc/[0-9]*/stat"):
        try:
            with open(stat) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(stat.split("/")[2]))
        except (OSError, IndexError, ValueError):
            pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def pss_kib(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
                        break
        except OSError:
            pass
    return total


PROBE = ["/usr/bin/bwrap", "--ro-bind", "/", "/", "--proc", "/proc", "--dev", "/dev", "--unshare-all",
         "--die-with-parent", "true"]


def probe_ms(runs=21):
    """The median time of the sandbox probe's bubblewrap command, or None where it fails here."""
    times = []
    for _ in range(runs):
        started = time.perf_counter()
        if subprocess.run(PROBE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
            return None
        times.append((time.perf_counter() - started) * 1000.0)
    return statistics.median(times)


def one_run(xserver, service, command, extra_env):
    # The display's session runtime folder, where the accessibility bus that the display announces
    # keeps its socket: the sandbox mounts it, and cannot start when it has gone with a home folder.
    env = {**os.environ, "DISPLAY": xserver.name, "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
           "XDG_RUNTIME_DIR": xserver.runtime_dir, **extra_env}
    home = harness.tempfile.mkdtemp(prefix="dovrenna-bench-")
    env["HOME"] = home
    after = service.last_seq()
    peak = [0]
    done = threading.Event()
    started = time.time() * 1000.0
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def sample():
        while not done.is_set():
            peak[0] = max(peak[0], pss_kib(tree(process.pid)))
            time.sleep(0.02)

    sampler = threading.Thread(target=sample)
    sampler.start()
    load = service.wait_for_event("load", after=after, timeout=60)
    time.sleep(1.0)  # keep sampling while the page settles
    done.set()
    sampler.join()
    process.kill()
    process.wait()
    harness.shutil.rmtree(home, ignore_errors=True)
    return load["t"] - started, peak[0] / 1024.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--exe", default=os.path.join("build", "test", "desktop", "dovrenna-desktop"))
    args = parser.parse_args()
    minibrowser = glob.glob("/usr/lib/*/webkit2gtk-4.1/MiniBrowser")[0]
    url = harness.ORIGIN + "/"
    programs = {
        "dovrenna-desktop": ([os.path.abspath(args.exe)], {}),
        "  without sandbox": ([os.path.abspath(args.exe)], {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1"}),
        "MiniBrowser": ([minibrowser, "--user-agent=" + "Mozilla/5.0 DovrennaDesktop/1.0", url], {}),
    }
    xserver = harness.Xserver()
    service = harness.StandInService()
    results = {name: [] for name in programs}
    try:
        for _ in range(args.runs):  # interleaved, so that machine noise hits both alike
            for name, (command, extra_env) in programs.items():
                results[name].append(one_run(xserver, service, command, extra_env))
    finally:
        service.stop()
        xserver.stop()
    medians = {}
    for name, runs in results.items():
        times = [r[0] for r in runs]
        pss = [r[1] for r in runs]
        medians[name] = (statistics.median(times), statistics.median(pss))
        print(f"{name:18s} exec->onload median {medians[name][0]:7.1f} ms  (runs: {', '.join(f'{t:.0f}' for t in times)})")
        print(f"{'':18s} peak PSS     median {medians[name][1]:7.1f} MiB (runs: {', '.join(f'{p:.0f}' for p in pss)})")
    ours, theirs = medians["dovrenna-desktop"], medians["MiniBrowser"]
    bare = medians["  without sandbox"]
    print(f"sandbox: {ours[0] - bare[0]:+.1f} ms, {ours[1] - bare[1]:+.1f} MiB (medians, with minus without)")
    probe = probe_ms()
    print("sandbox probe (bwrap --unshare-all true, off the UI thread): " +
          (f"median {probe:.1f} ms" if probe is not None else "fails here: the program runs without the sandbox"))
    print(f"ratio time {ours[0] / theirs[0]:.2f}x, PSS {ours[1] / theirs[1]:.2f}x (dovrenna-desktop / MiniBrowser)")


if __name__ == "__main__":
    main()
