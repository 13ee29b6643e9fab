"""The first second, and every load after it: the window comes in the game's colour from its first frame
and never shows white, neither at the start nor when a load replaces the page (F5, the offline page,
the way back from it, the page after a crash); its frame is the theme's dark variant.

Frames are read off the X server as they are drawn (DAMAGE), the screen behind the windows painted a
neutral grey, so that a window that has not drawn yet is told from one that draws white or dark."""

import os
import signal
import time
import unittest

from Xlib import X

import frames
import harness
import screen_watch


class Frames:
    """Every picture of the largest window drawn from now on: (seconds since start, rows across it)."""

    def __init__(self, watch):
        self.watch, self.started, self.samples = watch, time.monotonic(), []

    def take(self, seconds=None, until=None, what="the window"):
        deadline = time.monotonic() + (seconds if seconds is not None else 60.0)
        while time.monotonic() < deadline:
            self.watch.wait_for_drawing(0.02)
            window = self.watch.top_window()
            if window is not None:
                try:
                    self.samples.append((time.monotonic() - self.started, self.watch.rows(window)))
                except Exception:  # unmapped meanwhile
                    pass
            if until is not None and until():
                return
        if until is not None:
            raise AssertionError(f"timed out waiting for {what}")

    def shown(self):
        """The samples from the first one in which the window has drawn anything."""
        drawn = [i for i, (_, image) in enumerate(self.samples) if frames.shows_window(image)]
        return self.samples[drawn[0]:] if drawn else []

    def white(self):
        return [(round(stamp, 2), frames.describe(image)) for stamp, image in self.samples
                if frames.is_white_flash(image)]


class FirstFrame(unittest.TestCase):
    def setUp(self):
        self.xserver = harness.Xserver()
        self.addCleanup(self.xserver.stop)
        self.watch = screen_watch.ScreenWatch(self.xserver.name)
        self.addCleanup(self.watch.close)
        self.watch.paint_root(0x808080)
        browser = harness.DefaultBrowser("none")
        self.addCleanup(browser.cleanup)
        self.env = browser.env()
        self.service = None

    def start_service(self):
        self.service = harness.StandInService()
        self.addCleanup(lambda service=self.service: service.stop())

    def start_program(self):
        frames_seen = Frames(self.watch)
        self.program = harness.Program(self.xserver, extra_env=self.env)
        self.addCleanup(self.program.kill)
        return frames_seen

    def loads(self):
        return self.service.loads()

    def settle(self, seen, seconds=1.5):
        """Samples until the page has stayed as it is for `seconds`."""
        seen.take(until=lambda: len(seen.samples) > 1 and screen_watch.looks_like_page(seen.samples[-1][1]),
                  what="a drawn page")
        seen.take(seconds)

    def key(self, window, key):
        window.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.xserver.display.sync()
        harness.xdotool({"DISPLAY": self.xserver.name}, "key", "--clearmodifiers", key)

    def test_the_window_starts_in_the_game_colour_under_a_dark_frame(self):
        self.start_service()
        seen = self.start_program()
        self.service.wait_for_event("load", timeout=60)
        self.settle(seen)
        shown = seen.shown()
        self.assertTrue(shown, "the window never drew")
        first = shown[0][1]
        self.assertTrue(frames.is_game_colour(first), "the first frame: " + frames.describe(first))
        self.assertEqual(seen.white(), [])
        [window] = self.xserver.windows_titled(harness.TITLE)
        variant = window.get_full_property(self.xserver.display.intern_atom("_GTK_THEME_VARIANT"),
                                           X.AnyPropertyType)
        self.assertIsNotNone(variant, "no _GTK_THEME_VARIANT on the window")
        self.assertEqual(bytes(variant.value), b"dark")

    def test_the_offline_page_before_the_service_is_there_comes_in_the_game_colour(self):
        seen = self.start_program()  # the service is not running: the first page is the offline one
        seen.take(until=lambda: seen.shown() and len(seen.shown()) > 1, what="the window")
        seen.take(3.0)
        self.assertTrue(frames.is_game_colour(seen.shown()[0][1]), frames.describe(seen.shown()[0][1]))
        self.assertEqual(seen.white(), [])
        # The way home: the offline page brings the game back by itself once the service answers.
        self.start_service()
        self.service.wait_for_event("load", timeout=90)
        self.settle(seen)
        self.assertEqual(seen.white(), [])

    def test_reloads_the_offline_page_and_the_crash_page_never_flash_white(self):
        self.start_service()
        seen = self.start_program()
        self.service.wait_for_event("load", timeout=60)
        self.settle(seen)
        [window] = self.xserver.windows_titled(harness.TITLE)
        seen.samples.clear()  # each load below is judged on its own frames

        loads = self.loads()
        self.key(window, "F5")
        seen.take(until=lambda: self.loads() > loads, what="the reload")
        self.settle(seen)
        self.assertEqual(seen.white(), [], "F5")

        seen.samples.clear()
        self.service.stop()
        self.key(window, "F5")
        seen.take(4.0)  # the offline page
        self.assertTrue(frames.is_game_colour(seen.samples[-1][1]) or
                        screen_watch.looks_like_page(seen.samples[-1][1]), frames.describe(seen.samples[-1][1]))
        self.assertEqual(seen.white(), [], "the offline page")
        self.start_service()
        self.service.wait_for_event("load", timeout=90)
        self.settle(seen)
        self.assertEqual(seen.white(), [], "the way back from the offline page")

        # Three crashes of the web process in a row: the page that asks the player.
        seen.samples.clear()
        for round in (1, 2, 3):
            loads = self.loads()
            [pid] = harness.wait_until(lambda: harness.web_processes(self.program.process.pid),
                                       what="the web process")
            os.kill(pid, signal.SIGKILL)
            if round < 3:
                seen.take(until=lambda: self.loads() > loads, what=f"the game again ({round})")
        seen.take(4.0)
        self.assertEqual(self.loads(), loads)  # the crash page, not the game
        last = seen.samples[-1][1]
        self.assertTrue(frames.is_game_colour(last) or screen_watch.looks_like_page(last), frames.describe(last))
        self.assertEqual(seen.white(), [], "the crash page")


class FrameRules(unittest.TestCase):
    """The rules the tests above judge frames by, on pictures made for them."""

    def test_white_game_colour_and_the_screen_behind(self):
        game, white, grey = frames.solid(frames.GAME), frames.solid((255, 255, 255)), frames.solid(frames.ROOT_GREY)
        self.assertTrue(frames.is_game_colour(game) and not frames.is_white_flash(game))
        self.assertTrue(frames.is_white_flash(white) and not frames.is_game_colour(white))
        self.assertFalse(frames.shows_window(grey))
        self.assertTrue(frames.shows_window(game) and frames.shows_window(white))
        # A white band over a tenth of a dark window is a white flash; white text on it is not.
        banded = frames.solid(frames.GAME, (100, 100))
        banded.paste((255, 255, 255), (0, 0, 100, 10))
        self.assertTrue(frames.is_white_flash(banded))
        dotted = frames.solid(frames.GAME, (100, 100))
        for x in range(0, 100, 25):
            dotted.putpixel((x, 50), (255, 255, 255))
        self.assertFalse(frames.is_white_flash(dotted))


if __name__ == "__main__":
    unittest.main()
