"""A click on a notification, as Windows delivers it to an unpackaged program: the toast opens the
program's activation URI ("pl.kestrelgames.dovrenna:focus"), and Windows starts the handler of that
scheme, which the program registers for the current user at every start, with the URI as its argument.
Under openbox, against the stand-in WebView2 runtime: the start with the URI brings the running game's
window forward and ends with 0 at once, and does nothing else (no second window, no navigation, no
second runtime), whatever the URI holds after its scheme; with no game running, it starts the game."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from Xlib import X

from wine_harness import (EXE, FAKE_WEBVIEW2_DLL, ORIGIN, SCHEME_KEY, TOAST_KEY, InstallFolder,  # noqa: E402
                          WindowManagerTestCase, log_lines, reg_delete_key, reg_values, wait_until,
                          windows_path, wine_env)

TITLE = "Dovrenna \u2014 menad\u017cer logistyczny"
URI = "pl.kestrelgames.dovrenna:focus"
# What a web page could open instead: the same scheme, with a path that climbs and a query that names
# another site. The program reads none of it.
HOSTILE_URI = "pl.kestrelgames.dovrenna:focus/../../x?url=https://evil"


class ProtocolActivation(WindowManagerTestCase, unittest.TestCase):
    def setUp(self):
        for key in (TOAST_KEY, SCHEME_KEY):
            reg_delete_key(key)
            self.addCleanup(reg_delete_key, key)
        root = tempfile.mkdtemp(prefix="dovrenna-activation-")
        self.addCleanup(shutil.rmtree, root, True)
        self.root = root
        self.log = os.path.join(root, "calls.txt")
        self.folder = InstallFolder(EXE)
        self.addCleanup(self.folder.__exit__)
        shutil.copy(FAKE_WEBVIEW2_DLL, self.folder.file("WebView2Loader.dll"))

    def start(self, *arguments):
        """The installed program, as a shortcut (no argument) or the scheme's handler starts it; its
        standard error is kept."""
        stderr = tempfile.NamedTemporaryFile(dir=self.root, delete=False)
        self.addCleanup(stderr.close)
        env = wine_env(DISPLAY=self.x.name, DOVRENNA_FAKE_WEBVIEW2_LOG=windows_path(self.log))
        process = subprocess.Popen(["wine", self.folder.executables["dovrenna-desktop.exe"], *arguments], env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stderr)
        process.stderr_path = stderr.name
        self.addCleanup(lambda: process.poll() is None and process.kill())
        return process

    @staticmethod
    def stderr_text(process):
        with open(process.stderr_path, encoding="utf-8", errors="replace") as text:
            return text.read()

    def calls(self):
        return log_lines(self.log)

    def main_window(self):
        return wait_until(lambda: self.x.windows_titled(TITLE), what="the main window")[0]

    def minimise(self, window):
        subprocess.run(["xdotool", "windowminimize", "--sync", str(window.id)], env={"DISPLAY": self.x.name},
                       check=True, timeout=30)
        wait_until(lambda: not self.viewable(window), what="the window to be minimised")

    @staticmethod
    def viewable(window):
        return window.get_attributes().map_state == X.IsViewable

    def close(self, process, window):
        self.x.close_window(window)
        process.wait(timeout=60)
        self.assertEqual(process.returncode, 0, self.stderr_text(process))

    def test_every_start_registers_this_executable_as_the_schemes_handler(self):
        process = self.start()
        window = self.main_window()
        exe = windows_path(self.folder.executables["dovrenna-desktop.exe"])
        self.assertIn(" ", exe)  # C:\Program Files\...: the quoting matters
        expected = {
            SCHEME_KEY: {"": "URL:Dovrenna", "URL Protocol": ""},
            SCHEME_KEY + r"\DefaultIcon": {"": f'"{exe}",0'},
            SCHEME_KEY + r"\shell\open\command": {"": f'"{exe}" "%1"'},
        }
        wait_until(lambda: reg_values(SCHEME_KEY + r"\shell\open\command"), what="the scheme's handler")
        for key, values in expected.items():
            self.assertEqual(reg_values(key), values, key)
        self.close(process, window)

    def assert_brought_forward_and_nothing_more(self, uri):
        first = self.start()
        window = self.main_window()
        wait_until(lambda: f"starting {ORIGIN}/ proceeds" in self.calls(), what="the first navigation")
        self.minimise(window)
        before = self.calls()
        # As Windows runs the handler's command for a click on the notification.
        started = time.monotonic()
        second = self.start(uri)
        self.assertEqual(second.wait(timeout=60), 0)
        took = time.monotonic() - started
        print(f"the start with {uri!r} ended after {took:.1f} s", file=sys.stderr)
        self.assertLess(took, 20)
        self.assertEqual(self.stderr_text(second), "")
        self.assertIsNone(first.poll())
        # The running game comes forward with its page focused ...
        wait_until(lambda: self.viewable(window), what="the window to come back")
        wait_until(lambda: self.calls()[len(before):].count("focus 0") >= 1, what="the page to be focused")
        time.sleep(2)  # time for a stray navigation, window or runtime to show up
        # ... and that is all: one window, the same page, one runtime, the same user data.
        self.assertEqual(len(self.x.windows_titled(TITLE)), 1)
        after = self.calls()[len(before):]
        self.assertEqual([c for c in after if c.startswith(("navigate", "starting", "environment", "controller",
                                                             "reload", "script", "new-window", "go-back"))], [], after)
        self.assertEqual(len([c for c in self.calls() if c.startswith("environment ")]), 1)
        self.close(first, window)

    def test_the_activation_uri_brings_the_running_game_forward(self):
        self.assert_brought_forward_and_nothing_more(URI)

    def test_whatever_follows_the_scheme_does_nothing_more(self):
        self.assert_brought_forward_and_nothing_more(HOSTILE_URI)

    def test_with_no_game_running_the_activation_uri_starts_it(self):
        process = self.start(URI.upper())
        window = self.main_window()
        wait_until(lambda: f"starting {ORIGIN}/ proceeds" in self.calls(), what="the first navigation")
        self.assertEqual([c for c in self.calls() if c.startswith("navigate ")], [f"navigate {ORIGIN}/"])
        self.close(process, window)
        self.assertEqual(self.stderr_text(process), "")


if __name__ == "__main__":
    unittest.main()
