"""The window's first frames in the game's colours, against the stand-in WebView2 runtime: the window
is shown in the configured background colour while the runtime is still making its environment, the
runtime is given that colour (WEBVIEW2_DEFAULT_BACKGROUND_COLOR before the environment, the controller's
DefaultBackgroundColor before the first navigation; a player's own variable is left alone), the dark
title bar is asked for before the window is first shown (through a stand-in dwmapi.dll that records
the attribute calls, with the older Windows 10 switch when the current one is refused), and the window
that says the game is restarting stays in the game's colour."""

import os
import shutil
import subprocess
import tempfile
import unittest

from PIL import Image
from Xlib import X

from wine_harness import (ARTIFACTS, EXE, FAKE_WEBVIEW2_DLL, ORIGIN, TOAST_KEY, GuiTestCase,  # noqa: E402
                          InstallFolder, log_lines, reg_delete_key, wait_until, windows_path, wine_env)

TITLE = "Dovrenna \u2014 menad\u017cer logistyczny"
GAME = (0x07, 0x0B, 0x12)  # app.backgroundColor of desktop/kelto.conf.json
GAME_VARIABLE = "FF070B12"
FAKE_DWMAPI_DLL = os.environ.get("DOVRENNA_FAKE_DWMAPI_DLL", "")


def shares(path, colour):
    """(share of pixels within a few levels of `colour`, share of light pixels: every channel 200 or
    more, as white, light grey and light text are)."""
    with Image.open(path) as picture:
        pixels = list(picture.convert("RGB").getdata())
    near = sum(1 for p in pixels if all(abs(a - b) <= 6 for a, b in zip(p, colour)))
    light = sum(1 for p in pixels if min(p) >= 200)
    return near / len(pixels), light / len(pixels)


class FirstFrame(GuiTestCase, unittest.TestCase):
    def setUp(self):
        reg_delete_key(TOAST_KEY)
        self.addCleanup(reg_delete_key, TOAST_KEY)
        self.root = tempfile.mkdtemp(prefix="dovrenna-first-frame-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.log = os.path.join(self.root, "calls.txt")
        self.dwm_log = os.path.join(self.root, "dwm.txt")
        self.commands = os.path.join(self.root, "commands.txt")
        open(self.commands, "w").close()
        self.folder = InstallFolder(EXE)
        self.addCleanup(self.folder.__exit__)
        shutil.copy(FAKE_WEBVIEW2_DLL, self.folder.file("WebView2Loader.dll"))
        # Loaded in place of Wine's own dwmapi (which keeps no attribute to read back).
        shutil.copy(FAKE_DWMAPI_DLL, self.folder.file("dwmapi.dll"))

    def start(self, **extra):
        env = wine_env(DISPLAY=self.x.name, DOVRENNA_FAKE_WEBVIEW2_LOG=windows_path(self.log),
                       DOVRENNA_FAKE_WEBVIEW2_COMMANDS=windows_path(self.commands),
                       DOVRENNA_FAKE_DWMAPI_LOG=windows_path(self.dwm_log), WINEDLLOVERRIDES="dwmapi=n,b",
                       **extra)
        if "WEBVIEW2_DEFAULT_BACKGROUND_COLOR" not in extra:
            env.pop("WEBVIEW2_DEFAULT_BACKGROUND_COLOR", None)  # only the player's, when a case sets one
        process = subprocess.Popen(["wine", self.folder.executables["dovrenna-desktop.exe"]], env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        return process

    def calls(self):
        return log_lines(self.log)

    def wait_for_call(self, line):
        return wait_until(lambda: line in self.calls(), what=f"the call {line!r} in {self.calls()[-12:]}")

    def command(self, line):
        with open(self.commands, "a") as out:
            out.write(line + "\n")

    def main_window(self):
        return wait_until(lambda: [w for w in self.x.windows_titled(TITLE)
                                   if w.get_attributes().map_state == X.IsViewable],
                          what="the shown main window")[0]

    def capture(self, window, name):
        """A picture of the window's client area (Wine's X window), saved as test artifact `name`."""
        os.makedirs(ARTIFACTS, exist_ok=True)
        path = os.path.join(ARTIFACTS, name)
        wait_until(lambda: subprocess.run(["/usr/bin/import", "-display", self.x.name, "-window", hex(window.id), path],
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0,
                   what=f"a picture of the window ({name})")
        return path

    def close(self, process, window):
        self.x.close_window(window)
        process.wait(timeout=60)
        self.assertEqual(process.returncode, 0)

    @staticmethod
    def end(process):
        """Ends a case's program whatever happened in it, so that the next case starts a new game
        instead of handing over to this one."""
        if process.poll() is None:
            process.kill()
            process.wait(timeout=60)

    def test_the_window_is_the_games_colour_before_and_after_the_web_view_exists(self):
        # The runtime takes seconds to make its environment, as on a busy machine.
        process = self.start(DOVRENNA_FAKE_WEBVIEW2_SLOW_MS="6000")
        window = self.main_window()
        wait_until(lambda: any(c.startswith("environment loader ") for c in self.calls()),
                   what="the runtime to be asked for an environment")
        path = self.capture(window, "first-frame-before-web-view.png")
        self.assertFalse(any(c.startswith("controller ") for c in self.calls()), "the web view came too soon")
        game, light = shares(path, GAME)
        self.assertGreater(game, 0.99, path)
        self.assertEqual(light, 0.0, path)
        # Once the web view is there, the runtime's window over the whole client area paints the colour
        # that the runtime was given, until a page paints.
        self.wait_for_call(f"navigate {ORIGIN}/")
        path = self.capture(window, "first-frame-web-view.png")
        game, light = shares(path, GAME)
        self.assertGreater(game, 0.99, path)
        self.assertEqual(light, 0.0, path)
        self.close(process, window)

    def test_the_runtime_is_given_the_games_colour_unless_the_player_chose_one(self):
        # (the player's variable or none, what the environment reads, the controller's property, the
        # colour painted under the page)
        cases = (
            (None, GAME_VARIABLE, [f"default-background-color {GAME_VARIABLE}"], GAME),
            ("0x00336699", "0x00336699", [], None),  # transparent: the window's own colour shows
            ("FF204060", "FF204060", [], (0x20, 0x40, 0x60)),
        )
        for players, variable, property_calls, painted in cases:
            with self.subTest(players=players):
                open(self.log, "w").close()
                extra = {"WEBVIEW2_DEFAULT_BACKGROUND_COLOR": players} if players else {}
                process = self.start(**extra)
                try:
                    window = self.main_window()
                    self.wait_for_call(f"navigate {ORIGIN}/")
                    calls = self.calls()
                    self.assertEqual([c for c in calls if c.startswith("background-variable ")],
                                     [f"background-variable {variable}"], calls)
                    property_set = [c for c in calls if c.startswith("default-background-color ")]
                    self.assertEqual(property_set, property_calls, calls)
                    # The variable comes with the environment, the property before the first navigation.
                    self.assertLess(calls.index(f"background-variable {variable}"),
                                    calls.index("controller for-window"))
                    for call in property_set:
                        self.assertLess(calls.index(call), calls.index(f"navigate {ORIGIN}/"))
                    # The runtime's window paints once the loop gets to it.
                    name = f"first-frame-variable-{players or 'none'}.png"
                    wait_until(lambda: shares(self.capture(window, name), painted or GAME)[0] > 0.99,
                               timeout=20, what=f"the window in {painted or GAME} ({name})")
                    self.close(process, window)
                finally:
                    self.end(process)

    def test_the_title_bar_is_dark_before_the_window_is_first_shown(self):
        # DwmSetWindowAttribute's dark-mode switch: 20 where Windows knows it, 19 after a refusal (the
        # Windows 10 builds before 20H1).
        cases = (
            ({}, ["20 1 4 hidden"]),
            ({"DOVRENNA_FAKE_DWMAPI_REFUSE": "20"}, ["20 1 4 hidden refused", "19 1 4 hidden"]),
        )
        for extra, expected in cases:
            with self.subTest(refused=extra.get("DOVRENNA_FAKE_DWMAPI_REFUSE")):
                if os.path.exists(self.dwm_log):
                    os.remove(self.dwm_log)
                process = self.start(**extra)
                try:
                    window = self.main_window()
                    self.wait_for_call(f"navigate {ORIGIN}/")
                    self.assertEqual(log_lines(self.dwm_log), expected)
                    self.close(process, window)
                finally:
                    self.end(process)

    def test_the_restarting_window_stays_in_the_games_colour(self):
        process = self.start()
        window = self.main_window()
        self.wait_for_call(f"completed {ORIGIN}/ ok")
        # The browser process ends and no new environment can be made for a while: the window says
        # that the game is restarting.
        self.command("fail-creations 100")
        self.command("process-failed 0")
        self.wait_for_call("environment failed")
        path = self.capture(window, "first-frame-restarting.png")
        game, light = shares(path, GAME)
        # The game's colour, with the message's light text in the middle: no white or grey area.
        self.assertGreater(game, 0.97, path)
        self.assertGreater(light, 0.0, path)
        self.assertLess(light, 0.01, path)
        self.close(process, window)


if __name__ == "__main__":
    unittest.main()
