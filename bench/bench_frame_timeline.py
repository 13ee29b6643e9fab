#!/usr/bin/env python3
"""The first second as a player sees it: from exec, the screen is sampled about every 20 ms (the
screen behind the windows painted a neutral grey), for Dovrenna Desktop, WebKitGTK's MiniBrowser and
Chromium --app on the same page, interleaved; for each, the medians of

  - the first window pixel (the window has drawn anything at all),
  - the first frame in the game's colours (the window in the game's background, or the page),
  - the page drawn (as bench_first_frame.py counts it),
  - white frames (samples in which at least 5 % of the window is white) until the page is drawn,

with the ratios of Dovrenna Desktop's times to the peers'. Then Dovrenna Desktop alone through the loads
that replace the page: F5, the offline page (the service gone, then F5), and the way home (the service
back: the offline page brings the game back by itself). White frames must be 0 everywhere.

    /usr/bin/python3 bench/bench_frame_timeline.py [--runs 7] [--exe build/test/desktop/dovrenna-desktop]
        [--only NAME ...] [--keep-pictures DIR]

The service origin must be the one the executable was built with (the test preset: 127.0.0.1:47321).
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import bench_deps  # noqa: E402

bench_deps.install()
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import frames  # noqa: E402
import harness  # noqa: E402
import screen_watch  # noqa: E402
from bench_first_frame import programs_from, screen_session, stop  # noqa: E402
from Xlib import X  # noqa: E402

GREY_PIXEL = 0x808080


class Timeline:
    """Samples of the largest window from a start: (ms since exec, rows across the window)."""

    def __init__(self, watch, started):
        self.watch, self.started = watch, started
        self.samples = []
        self.window = None

    def sample(self, wait=0.02):
        self.watch.wait_for_drawing(wait)
        stamp = (time.monotonic() - self.started) * 1000.0
        window = self.watch.top_window()
        if window is None:
            return None
        try:
            image = self.watch.rows(window)
        except Exception:  # unmapped meanwhile
            return None
        self.window = window
        self.samples.append((stamp, image))
        return stamp, image

    def white_frames(self, until=None):
        return sum(1 for stamp, image in self.samples
                   if (until is None or stamp <= until) and frames.is_white_flash(image))

    def first(self, predicate):
        return next((stamp for stamp, image in self.samples if predicate(image)), None)


def in_game_colours(image):
    return frames.is_game_colour(image) or screen_watch.looks_like_page(image)


def settle(timeline, seconds, timeout, what):
    """Samples until the window has shown the page (the page animates) for `seconds` on end; returns
    the last picture."""
    settled_since = None
    deadline = time.monotonic() + timeout
    while True:
        taken = timeline.sample()
        if time.monotonic() > deadline:
            raise AssertionError(f"{what}: never settled")
        if taken is None:
            continue
        stamp, image = taken
        if not screen_watch.looks_like_page(image):
            settled_since = None
        elif settled_since is None:
            settled_since = stamp
        elif stamp - settled_since >= seconds * 1000.0:
            return image


def keep(args, name, timeline, until):
    if not args.keep_pictures:
        return
    base = os.path.join(args.keep_pictures, name.replace(" ", "_"))
    for stamp, image in timeline.samples:
        if stamp <= until:
            screen_watch.save_png(image, f"{base}-{stamp:06.0f}.png")


def start_run(xserver, bus, watch, service, program, args):
    """(first window pixel, first game colours, page drawn, white frames until the page) in ms."""
    home = tempfile.mkdtemp(prefix="dovrenna-timeline-")
    started = time.monotonic()
    process = program.start(xserver, bus, home)
    try:
        timeline = Timeline(watch, started)
        settled = settle(timeline, args.settle, args.timeout, program.name)
        page = screen_watch.first_page_frame(timeline.samples, settled)
        window = timeline.first(frames.shows_window)
        colours = timeline.first(in_game_colours)
        white = timeline.white_frames(until=page)
        keep(args, program.name, timeline, page or 0)
        return window, colours, page, white
    finally:
        stop(process)
        watch.window_gone()
        shutil.rmtree(home, ignore_errors=True)


def press(xserver, window, key):
    window.set_input_focus(X.RevertToParent, X.CurrentTime)
    xserver.display.sync()
    harness.xdotool({"DISPLAY": xserver.name}, "key", "--clearmodifiers", key)


def transitions_run(xserver, bus, watch, program, args):
    """White frames through F5, the offline page and the way home; the service is this run's own."""
    home = tempfile.mkdtemp(prefix="dovrenna-timeline-")
    service = harness.StandInService()
    process = program.start(xserver, bus, home)
    counts = {}
    try:
        timeline = Timeline(watch, time.monotonic())
        settle(timeline, args.settle, args.timeout, "the game")
        [window] = harness.wait_until(lambda: xserver.windows_titled(harness.TITLE), what="the window")

        def through(name, action, done):
            timeline.samples.clear()
            after = service.last_seq() if service else 0
            action()
            deadline = time.monotonic() + args.timeout
            while not done(after):
                timeline.sample()
                if time.monotonic() > deadline:
                    raise AssertionError(f"{name}: never done")
            settle(timeline, args.settle, args.timeout, name)
            counts[name] = (timeline.white_frames(), len(timeline.samples))

        through("F5", lambda: press(xserver, window, "F5"),
                lambda after: service.events("load", after=after))
        service.stop()
        service = None
        offline_since = []
        through("offline page", lambda: (offline_since.append(time.monotonic()), press(xserver, window, "F5")),
                lambda after: time.monotonic() - offline_since[0] > 2.0)
        service = harness.StandInService()
        through("way home", lambda: None, lambda after: service.events("load", after=after))
        return counts
    finally:
        stop(process)
        watch.window_gone()
        if service:
            service.stop()
        shutil.rmtree(home, ignore_errors=True)


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else float("nan")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--exe", default=os.path.join(HERE, "..", "build", "test", "desktop", "dovrenna-desktop"))
    parser.add_argument("--only", action="append", default=[], metavar="NAME")
    parser.add_argument("--settle", type=float, default=1.5, help="seconds the page must stay before it counts as settled")
    parser.add_argument("--timeout", type=float, default=90.0)
    parser.add_argument("--keep-pictures", metavar="DIR", help="save the sampled rows up to the page")
    args = parser.parse_args()
    args.also, args.variant = [], []
    programs = programs_from(args)

    results = {name: [] for name in programs}
    transitions = []
    load_before = os.getloadavg()
    stops = []
    try:
        xserver, watch, bus, service = screen_session(stops, GREY_PIXEL)
        names = list(programs)
        for name in names:  # warm-up: the disk cache, and the session's accessibility bus
            start_run(xserver, bus, watch, service, programs[name], args)
        for run in range(args.runs):
            # Interleaved, each round starting with another program.
            for name in names[run % len(names):] + names[:run % len(names)]:
                results[name].append(start_run(xserver, bus, watch, service, programs[name], args))
                time.sleep(0.5)
        if "dovrenna-desktop" in programs:
            service.stop()
            stops.remove(service.stop)
            for _ in range(max(1, args.runs // 3)):
                transitions.append(transitions_run(xserver, bus, watch, programs["dovrenna-desktop"], args))
    finally:
        for stop_piece in reversed(stops):
            stop_piece()

    labels = ("first window pixel", "first game colours", "page drawn", "white frames")
    medians = {}
    for name, runs in results.items():
        columns = [[r[i] for r in runs] for i in range(4)]
        medians[name] = [median(column) for column in columns]
        for label, column, value in zip(labels, columns, medians[name]):
            unit = "" if label == "white frames" else " ms"
            shown = ", ".join("-" if v is None else f"{v:.0f}" for v in column)
            print(f"{name if label == labels[0] else '':16s} {label:20s} median {value:7.0f}{unit}  (runs: {shown})")
    ours = medians.get("dovrenna-desktop")
    for other in ("MiniBrowser", "Chromium --app"):
        if ours and other in medians:
            theirs = medians[other]
            print(f"ratio dovrenna-desktop / {other}: first window {ours[0] / theirs[0]:.2f}x, "
                  f"first game colours {ours[1] / theirs[1]:.2f}x, page drawn {ours[2] / theirs[2]:.2f}x; "
                  f"our first game-coloured window / their first window {ours[1] / theirs[0]:.2f}x")
    for counts in transitions:
        print("dovrenna-desktop transitions, white frames (of samples): " +
              ", ".join(f"{name} {white} ({total})" for name, (white, total) in counts.items()))
    print(f"load average (1 min) before {load_before[0]:.2f}, after {os.getloadavg()[0]:.2f} on "
          f"{os.cpu_count()} cores")


if __name__ == "__main__":
    main()
