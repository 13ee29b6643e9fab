"""What the player sees, read off the X server: the first frame of a page on screen and the frame rate of
its animation. Shared by the first-frame tests and the benchmarks.

Sampling is driven by the DAMAGE extension: the watcher wakes when something is drawn anywhere on the
screen (and at least every 20 ms), and then reads a few rows of the window, which costs well under a
millisecond for each row, so that the watcher takes little of the CPU that the programs under test need.

A frame "shows the page" when at least 90 % of the page's content pixels (those of the settled page
whose colour is not the page's background colour) are already there. A window painted in the page's
background colour, or a page with only its background, does not count."""

import os
import select
import time

from PIL import Image, ImageChops
from Xlib import X, display
from Xlib.ext import damage

# The stand-in page's background (#070b12).
PAGE_BACKGROUND = (0x07, 0x0B, 0x12)
TOLERANCE = 24  # per colour channel: anti-aliasing and gradients, not a different picture
CONTENT_SHARE = 0.90
ROWS = 32
FRAME_GAP_MS = 4
FIRST_ROW, LAST_ROW = 0.12, 0.97  # of the window height: below any browser's toolbar


def _max_channel(image):
    r, g, b = image.split()
    return ImageChops.lighter(ImageChops.lighter(r, g), b)


def _mask(image, above):
    """255 where the value is above `above` (or at most `above` with above=-value), else 0."""
    if above >= 0:
        return image.point(lambda v: 255 if v > above else 0)
    return image.point(lambda v: 255 if v <= -above else 0)


def _count(mask):
    return mask.histogram()[255]


class Window:
    def __init__(self, window, x, y, width, height):
        self.window, self.x, self.y, self.width, self.height = window, x, y, width, height
        span = LAST_ROW - FIRST_ROW
        self.rows = [y + int(height * (FIRST_ROW + span * i / (ROWS - 1))) for i in range(ROWS)]


class ScreenWatch:
    """A connection of its own to the X server at `name`, with DAMAGE reports for the whole screen."""

    def __init__(self, name):
        self.display = display.Display(name)
        if not self.display.has_extension("DAMAGE"):
            raise RuntimeError("the X server has no DAMAGE extension")
        self.display.damage_query_version()
        self.root = self.display.screen().root
        self.damage = self.root.damage_create(damage.DamageReportNonEmpty)
        # python-xlib registers a copy of the event class: events are told apart by their code.
        self.damage_event = self.display.extension_event.DamageNotify
        self.display.sync()

    def close(self):
        self.display.close()

    def paint_root(self, pixel=0xFFFFFF):
        """Xvfb's root is black, nearly the page's colour: paint it white."""
        self.root.change_attributes(background_pixel=pixel)
        self.root.clear_area(0, 0, 0, 0)
        self.display.sync()

    def top_window(self, min_width=400, min_height=300):
        """The largest mapped top-level window, or None."""
        best = None
        for window in self.root.query_tree().children:
            try:
                if window.get_attributes().map_state != X.IsViewable:
                    continue
                geometry = window.get_geometry()
            except Exception:  # gone meanwhile
                continue
            if geometry.width >= min_width and geometry.height >= min_height:
                if best is None or geometry.width * geometry.height > best.width * best.height:
                    best = Window(window, geometry.x, geometry.y, geometry.width, geometry.height)
        return best

    def wait_for_drawing(self, timeout):
        """Returns once something was drawn, or after `timeout` seconds; clears the damage."""
        deadline = time.monotonic() + timeout
        drawn = False
        while True:
            while self.display.pending_events():
                event = self.display.next_event()
                drawn = drawn or self.is_damage(event, self.damage)
            if drawn:
                self.display.damage_subtract(self.damage)
                self.display.flush()
                return True
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return False
            select.select([self.display.fileno()], [], [], remaining)

    def is_damage(self, event, report):
        return (event.type & 0x7F) == self.damage_event and event.damage == report

    def rows(self, window):
        data = b"".join(self.root.get_image(window.x, row, window.width, 1, X.ZPixmap, 0xFFFFFFFF).data
                        for row in window.rows)
        return Image.frombytes("RGB", (window.width, len(window.rows)), data, "raw", "BGRX")

    def window_gone(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        while self.top_window() is not None:
            if time.monotonic() > deadline:
                raise AssertionError("a window stayed on screen")
            time.sleep(0.05)


def background_image(size):
    return Image.new("RGB", size, PAGE_BACKGROUND)


def content_mask(settled):
    """The settled page's pixels that are not its background colour."""
    return _mask(_max_channel(ImageChops.difference(settled, background_image(settled.size))), TOLERANCE)


def looks_like_page(image):
    """Mostly the page's dark background, and some content on it: neither a blank window nor a
    placeholder in the page's colour."""
    total = image.size[0] * image.size[1]
    near_background = total - _count(content_mask(image))
    return near_background >= 0.4 * total and (total - near_background) >= 0.02 * total


def content_shown(sample, settled, mask=None):
    """The share of the settled page's content pixels that `sample` already shows."""
    mask = mask or content_mask(settled)
    wanted = _count(mask)
    if wanted == 0:
        return 0.0
    same = _mask(_max_channel(ImageChops.difference(sample, settled)), -TOLERANCE)
    return _count(ImageChops.multiply(same, mask)) / wanted


def first_page_frame(samples, settled):
    """The time of the first sample (time, image) that shows the settled page, or None."""
    mask = content_mask(settled)
    for stamp, image in samples:
        if content_shown(image, settled, mask) >= CONTENT_SHARE:
            return stamp
    return None


def frames_per_second(watch, window, seconds):
    """Frames drawn into `window` per second, over `seconds`: the X server reports every rectangle
    drawn, with its time in milliseconds; the drawing of one frame comes as one burst, and bursts
    more than FRAME_GAP_MS apart are counted as frames. Reading no pixels, the count takes almost
    no CPU from the program that draws."""
    d = watch.display
    raw = watch.root.damage_create(damage.DamageReportRawRectangles)
    d.sync()
    frames, last = 0, None
    started = time.monotonic()
    while True:
        remaining = seconds - (time.monotonic() - started)
        if remaining <= 0:
            break
        if not d.pending_events():
            select.select([d.fileno()], [], [], remaining)
        while d.pending_events():
            event = d.next_event()
            if not watch.is_damage(event, raw):
                continue
            area = event.area
            inside = (area.x < window.x + window.width and window.x < area.x + area.width and
                      area.y < window.y + window.height and window.y < area.y + area.height)
            if inside and (last is None or event.timestamp - last > FRAME_GAP_MS):
                frames += 1
            if inside:
                last = event.timestamp
    d.damage_destroy(raw)
    d.damage_subtract(watch.damage)  # the watch's own report starts afresh
    d.sync()
    return frames / seconds


def save_png(image, path):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    image.save(path)
