"""A second start of the Windows program under Wine, handing over to the running game: the time from
exec of the second start to the running game's minimised window being shown again, for one or more
builds of the program, interleaved, median of several runs each. The running game is always the first
build's; each build named takes its turn as the second start.

    /usr/bin/python3 bench/bench_wine_handover.py [--runs N] <exe> [<exe> ...]

Needs the Windows build (build/windows: the stand-in runtime) and Wine, Xvfb and openbox (scripts/
install-deps.sh linux test windows). Uses a Wine prefix of its own under build/bench-wineprefix."""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
os.environ.setdefault("WINEPREFIX", os.path.join(ROOT, "build", "bench-wineprefix"))
os.environ.setdefault("DOVRENNA_FAKE_WEBVIEW2_DLL", os.path.join(ROOT, "build", "windows", "tests", "fake_webview2.dll"))
sys.path.insert(0, os.path.join(ROOT, "tests", "wine"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

if not os.path.exists(os.path.join(os.environ["WINEPREFIX"], "system.reg")):
    subprocess.run(["wine", "wineboot", "--init"], env={**os.environ, "WINEDEBUG": "-all"}, check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], check=False)

from Xlib import X  # noqa: E402
from harness import WindowManager, Xserver  # noqa: E402
from wine_harness import FAKE_WEBVIEW2_DLL, InstallFolder, restart_wineserver, wait_until, wine_env  # noqa: E402

TITLE = "Dovrenna \u2014 menad\u017cer logistyczny"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("exes", nargs="+")
    options = parser.parse_args()

    x = Xserver()
    wm = WindowManager(x)
    restart_wineserver(x.name)
    folders = [InstallFolder(exe, name=f"Dovrenna Bench {n}") for n, exe in enumerate(options.exes)]
    for folder in folders:
        shutil.copy(FAKE_WEBVIEW2_DLL, folder.file("WebView2Loader.dll"))
    log = tempfile.NamedTemporaryFile(delete=False)
    env = wine_env(DISPLAY=x.name, DOVRENNA_FAKE_WEBVIEW2_LOG="Z:" + log.name.replace("/", "\\"))
    first = subprocess.Popen(["wine", folders[0].executables[os.path.basename(options.exes[0])]], env=env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    times = {exe: [] for exe in options.exes}
    try:
        window = wait_until(lambda: x.windows_titled(TITLE), what="the game's window")[0]
        time.sleep(3)
        for _ in range(options.runs):
            for exe, folder in zip(options.exes, folders):
                subprocess.run(["xdotool", "windowminimize", str(window.id)], env={"DISPLAY": x.name}, check=True)
                wait_until(lambda: window.get_attributes().map_state != X.IsViewable, what="minimised")
                time.sleep(0.5)
                started = time.monotonic()
                second = subprocess.Popen(["wine", folder.executables[os.path.basename(exe)]], env=env,
                                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL)
                while window.get_attributes().map_state != X.IsViewable:
                    time.sleep(0.005)
                times[exe].append(time.monotonic() - started)
                second.wait(timeout=60)
                time.sleep(0.5)
    finally:
        first.kill()
        first.wait()
        for folder in folders:
            folder.__exit__()
        restart_wineserver()
        wm.stop()
        x.stop()
        os.unlink(log.name)
    base = statistics.median(times[options.exes[0]])
    for exe in options.exes:
        median = statistics.median(times[exe])
        print(f"{exe}: median {median * 1000:.0f} ms over {len(times[exe])} runs "
              f"(min {min(times[exe]) * 1000:.0f}, max {max(times[exe]) * 1000:.0f}); "
              f"ratio to the first {median / base:.2f}")


if __name__ == "__main__":
    main()
