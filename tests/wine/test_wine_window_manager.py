"""The program's window under a window manager (openbox), against the stand-in WebView2 runtime:
activation moves the keyboard focus into the web view and a move of the window is passed on to it; a
second start brings the running window back from the taskbar and ends with 0 (also while the first is
still making its web view: the request waits for the window, and a window made while minimised stays
so without it); closing the window while the web view is still being
made ends the program with 0 and no error dialog; a creation step that fails once is tried again. And
without a window manager, on a 1366 x 768 laptop screen, where Wine puts the window where the program
asks: the whole frame on screen, its title bar in reach."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from Xlib import X

from wine_harness import (EXE, FAKE_WEBVIEW2_DLL, ORIGIN, TOAST_KEY, GuiTestCase, InstallFolder,  # noqa: E402
                          WindowManagerTestCase, Xserver, log_lines, reg_delete_key,
                          restart_wineserver, wait_until, windows_path, wine_env)

TITLE = "Dovrenna \u2014 menad\u017cer logistyczny"


class WindowManagerTests(WindowManagerTestCase, unittest.TestCase):
    def setUp(self):
        reg_delete_key(TOAST_KEY)
        self.addCleanup(reg_delete_key, TOAST_KEY)
        root = tempfile.mkdtemp(prefix="dovrenna-wm-")
        self.addCleanup(shutil.rmtree, root, True)
        self.log = os.path.join(root, "calls.txt")
        self.folder = InstallFolder(EXE)
        self.addCleanup(self.folder.__exit__)
        shutil.copy(FAKE_WEBVIEW2_DLL, self.folder.file("WebView2Loader.dll"))

    def start(self, **extra):
        self.stderr = tempfile.TemporaryFile()
        self.addCleanup(self.stderr.close)
        env = wine_env(DISPLAY=self.x.name, DOVRENNA_FAKE_WEBVIEW2_LOG=windows_path(self.log), **extra)
        process = subprocess.Popen(["wine", self.folder.executables["dovrenna-desktop.exe"]], env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.stderr)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        return process

    def stderr_text(self):
        self.stderr.seek(0)
        return self.stderr.read().decode("utf-8", "replace")

    def calls(self):
        return log_lines(self.log)

    def main_window(self):
        return wait_until(lambda: self.x.windows_titled(TITLE), what="the main window")[0]

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env={"DISPLAY": self.x.name}, check=True, timeout=30)

    def active_window(self):
        d = self.x.display
        prop = d.screen().root.get_full_property(d.intern_atom("_NET_ACTIVE_WINDOW"), X.AnyPropertyType)
        return prop.value[0] if prop is not None and len(prop.value) else 0

    def activate_another_window(self, window=None):
        """A plain X window of the test's own takes the activation from the program's window. Under X
        the window manager decides what gets the focus (a new window may not): the program's `window`,
        when given, is activated first, so that Wine sees it lose the focus."""
        if window is not None:
            self.xdotool("windowactivate", "--sync", str(window.id))
        d = self.x.display
        other = d.screen().root.create_window(10, 10, 200, 100, 0, X.CopyFromParent)
        other.set_wm_name("other")
        other.map()
        d.sync()
        self.addCleanup(lambda: (other.destroy(), d.sync()))
        wait_until(lambda: other.get_attributes().map_state == X.IsViewable, what="the other window")
        self.xdotool("windowactivate", "--sync", str(other.id))
        wait_until(lambda: self.active_window() == other.id, what="the other window to be active")
        return other

    def close(self, process, window):
        self.x.close_window(window)
        process.wait(timeout=60)
        self.assertEqual(process.returncode, 0, self.stderr_text())

    def test_activation_focuses_the_page_and_moves_reach_the_web_view(self):
        process = self.start()
        window = self.main_window()
        wait_until(lambda: f"navigate {ORIGIN}/" in self.calls(), what="the first navigation")
        self.activate_another_window(window)
        focused = self.calls().count("focus 0")
        # Back to the game's window (a click on the taskbar, Alt+Tab): the page gets the keyboard.
        self.xdotool("windowactivate", "--sync", str(window.id))
        wait_until(lambda: self.calls().count("focus 0") > focused, what="the focus to move into the page")
        moved = self.calls().count("parent-moved")
        self.xdotool("windowmove", "--sync", str(window.id), "120", "90")
        wait_until(lambda: self.calls().count("parent-moved") > moved, what="the move to reach the web view")
        self.close(process, window)

    def minimise(self, window):
        self.xdotool("windowminimize", "--sync", str(window.id))
        wait_until(lambda: not self.viewable(window), what="the window to be minimised")

    @staticmethod
    def viewable(window):
        return window.get_attributes().map_state == X.IsViewable

    def test_a_window_made_while_minimised_stays_so(self):
        process = self.start(DOVRENNA_FAKE_WEBVIEW2_SLOW_MS="3000")
        window = self.main_window()
        # The player puts the game aside while it starts.
        self.minimise(window)
        wait_until(lambda: f"starting {ORIGIN}/ proceeds" in self.calls(), what="the first navigation")
        time.sleep(2)  # time for a stray restore or focus to show up
        self.assertFalse(self.viewable(window))
        self.assertNotIn("focus 0", self.calls())
        self.close(process, window)

    def test_a_second_start_brings_the_window_forward_once_it_is_ready(self):
        # The first start is still making its web view (slowly) when the second comes; its window is
        # minimised.
        first = self.start(DOVRENNA_FAKE_WEBVIEW2_SLOW_MS="5000")
        window = self.main_window()
        self.minimise(window)
        self.assertNotIn(f"navigate {ORIGIN}/", self.calls())
        second = self.start()
        self.assertEqual(second.wait(timeout=60), 0)
        self.assertIsNone(first.poll())
        # Once the web view is there, the request from the second start is served: the window comes
        # back, the page focused.
        wait_until(lambda: f"navigate {ORIGIN}/" in self.calls(), what="the web view")
        wait_until(lambda: self.viewable(window), what="the window to come back")
        calls = wait_until(lambda: (lambda c: c if "focus 0" in c[c.index(f"navigate {ORIGIN}/"):] else None)(
            self.calls()), what="the page to be focused")
        # No second window, no second runtime.
        self.assertEqual(len(self.x.windows_titled(TITLE)), 1)
        self.assertEqual(len([c for c in calls if c.startswith("environment ")]), 1, calls)
        # A start while the window is ready does the same.
        self.minimise(window)
        focused = self.calls().count("focus 0")
        third = self.start()
        self.assertEqual(third.wait(timeout=60), 0)
        wait_until(lambda: self.viewable(window), what="the window to come back again")
        wait_until(lambda: self.calls().count("focus 0") > focused, what="the page to be focused again")
        self.assertEqual(len(self.x.windows_titled(TITLE)), 1)
        self.close(first, window)

    def test_closing_the_window_before_the_web_view_is_ready_ends_with_0(self):
        process = self.start(DOVRENNA_FAKE_WEBVIEW2_SLOW_MS="4000")
        window = self.main_window()
        wait_until(lambda: any(c.startswith("environment loader ") for c in self.calls()),
                   what="the runtime to be asked for an environment")
        self.close(process, window)
        self.assertEqual(self.stderr_text(), "")
        self.assertEqual(self.x.windows_titled("Error"), [])
        self.assertNotIn(f"navigate {ORIGIN}/", self.calls())

    def test_a_step_that_fails_once_is_tried_again(self):
        for step in ("environment", "controller"):
            with self.subTest(step=step):
                open(self.log, "w").close()
                process = self.start(DOVRENNA_FAKE_WEBVIEW2_FAIL_ONCE=step)
                wait_until(lambda: f"starting {ORIGIN}/ proceeds" in self.calls(), what="the first navigation")
                calls = self.calls()
                self.assertIn(f"{step} failed", calls)
                self.assertEqual(len([c for c in calls if c.startswith("environment loader ")]), 2, calls)
                self.assertEqual(self.x.windows_titled("Error"), [])
                self.close(process, self.main_window())


class SmallScreen(GuiTestCase, unittest.TestCase):
    """A 1366 x 768 screen and no window manager: nothing moves the window but the program and Wine."""

    @classmethod
    def setUpClass(cls):
        cls.x = Xserver(1366, 768)
        restart_wineserver(cls.x.name)

    def test_the_window_fits_a_1366_by_768_screen(self):
        # The program writes its toast identity; the first Wine program of the class (reg.exe, its
        # output through files) also starts Wine's helpers, which would hold winepath's pipes open.
        reg_delete_key(TOAST_KEY)
        self.addCleanup(reg_delete_key, TOAST_KEY)
        root = tempfile.mkdtemp(prefix="dovrenna-small-")
        self.addCleanup(shutil.rmtree, root, True)
        log = os.path.join(root, "calls.txt")
        folder = InstallFolder(EXE)
        self.addCleanup(folder.__exit__)
        shutil.copy(FAKE_WEBVIEW2_DLL, folder.file("WebView2Loader.dll"))
        env = wine_env(DISPLAY=self.x.name, DOVRENNA_FAKE_WEBVIEW2_LOG=windows_path(log))
        process = subprocess.Popen(["wine", folder.executables["dovrenna-desktop.exe"]], env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: process.poll() is None and process.kill())

        def logged(name):
            with open(log, encoding="utf-8") as text:
                lines = [line for line in text.read().splitlines() if line.startswith(name + " ")]
            return [int(n) for n in lines[0].split()[1:]] if lines else None
        # The window's outer rectangle (frame and title bar included) as Windows gives it, when the web
        # view is made for it, and the work area.
        frame = wait_until(lambda: os.path.exists(log) and logged("window-rect"), what="the window's rectangle")
        work = logged("work-area")
        print(f"frame {frame}, work area {work}", file=sys.stderr)
        self.assertEqual(work, [0, 0, 1366, 768])
        # Larger than the screen in both directions: shrunk to the work area (the minimum size fits).
        self.assertEqual(frame, work)
        # And on the X screen: the window that Wine made for it lies inside it.
        window = wait_until(lambda: self.x.windows_titled(TITLE), what="the main window")[0]
        geometry = window.get_geometry()
        position = window.translate_coords(self.x.display.screen().root, 0, 0)
        x, y = -position.x, -position.y
        print(f"X window at {x},{y} size {geometry.width}x{geometry.height}", file=sys.stderr)
        self.assertGreaterEqual(x, 0)
        # Wine's X window is the client area; the title bar is above it, on the screen too.
        self.assertGreater(y, frame[1])
        self.assertLessEqual(x + geometry.width, 1366)
        self.assertLessEqual(y + geometry.height, 768)
        self.x.close_window(window)
        process.wait(timeout=60)
        self.assertEqual(process.returncode, 0)


if __name__ == "__main__":
    unittest.main()
