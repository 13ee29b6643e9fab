"""The Windows program's start-up under Wine and Xvfb: without a WebView2 runtime the shell's error
dialog and exit code 101 with nothing written to the registry; with a runtime registered, the Win32
window (title, size, centring, minimum size), the toast identity written after it, and exit code 0
when it is closed. Fatal failures before the shell exists end with their line and 101."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from Xlib import X

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from test_window import icon_entries  # noqa: E402  (the Linux end-to-end tests' icon reader)

from wine_harness import (ARTIFACTS, EXE, FAKE_WEBVIEW2_DLL, SEAM_EXE, SOURCE_DIR, TOAST_KEY, WEBVIEW2_CLIENT_KEY,  # noqa: E402
                          GuiTestCase, InstallFolder, reg_add, reg_delete_key, reg_query, wait_until, wine,
                          wine_env)

TITLE = "Dovrenna \u2014 menad\u017cer logistyczny"
# Off the screen's own centre, so that centring on it shows; tall enough for the whole frame (content
# 860 high and the caption), which a smaller work area would shrink.
WORK_AREA = (0, 100, 1920, 960)


class WindowsStartup(GuiTestCase, unittest.TestCase):
    @classmethod
    def prepare_display(cls, xserver):
        xserver.claim_work_area(*WORK_AREA)

    def setUp(self):
        reg_delete_key(TOAST_KEY)
        reg_delete_key(WEBVIEW2_CLIENT_KEY)
        self.addCleanup(reg_delete_key, TOAST_KEY)
        self.addCleanup(reg_delete_key, WEBVIEW2_CLIENT_KEY)
        self.folder = InstallFolder(EXE)
        self.addCleanup(self.folder.__exit__)
        shutil.copy(os.path.join(SOURCE_DIR, "desktop", "icons", "notif-logo.png"), self.folder.file("notif-logo.png"))

    def start(self):
        self.stderr = tempfile.TemporaryFile()
        self.addCleanup(self.stderr.close)
        process = subprocess.Popen(["wine", self.folder.executables["dovrenna-desktop.exe"]],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.stderr,
                                   env=wine_env(DISPLAY=self.x.name))
        self.addCleanup(lambda: process.poll() is None and process.kill())
        return process

    def stderr_text(self):
        self.stderr.seek(0)
        return self.stderr.read().decode("utf-8").replace("\r\n", "\n")

    def window(self, title):
        """The window once it is shown: Wine names a window before it maps it, and an unmapped window
        cannot be captured."""
        return wait_until(lambda: [w for w in self.x.windows_titled(title)
                                   if w.get_attributes().map_state == X.IsViewable],
                          what=f"a shown window titled {title!r}")[0]

    def test_a_runtime_that_is_registered_but_cannot_be_loaded_fails_the_same_way(self):
        reg_add(WEBVIEW2_CLIENT_KEY, "pv", "131.0.2903.146")  # no client state, no runtime DLL
        process = self.start()
        dialog = self.window("Error")
        subprocess.run(["xdotool", "key", "--window", str(dialog.id), "Return"], env={"DISPLAY": self.x.name},
                       check=True)
        process.wait(timeout=60)
        self.assertEqual(process.returncode, 101)
        self.assertTrue(self.stderr_text().startswith("kelto: the setup hook failed: "), self.stderr_text())
        self.assertEqual(self.x.windows_titled(TITLE), [])
        self.assertIsNone(reg_query(TOAST_KEY, "DisplayName"))

    def test_without_a_runtime_the_error_dialog_shows_and_nothing_is_registered(self):
        process = self.start()
        dialog = self.window("Error")
        os.makedirs(ARTIFACTS, exist_ok=True)
        picture = os.path.join(ARTIFACTS, "windows-runtime-missing.png")
        subprocess.run(["/usr/bin/import", "-display", self.x.name, "-window", hex(dialog.id), picture], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertIsNone(process.poll(), "the program waits for the dialog to be dismissed")
        subprocess.run(["xdotool", "key", "--window", str(dialog.id), "Return"], env={"DISPLAY": self.x.name},
                       check=True)
        process.wait(timeout=60)
        self.assertEqual(process.returncode, 101)
        self.assertEqual(self.stderr_text(),
                         "kelto: the setup hook failed: The Microsoft Edge WebView2 runtime is not installed\n")
        self.assertEqual(self.x.windows_titled(TITLE), [])
        self.assertIsNone(reg_query(TOAST_KEY, "DisplayName"))
        self.assertIsNone(reg_query(TOAST_KEY, "IconUri"))

    def test_with_a_runtime_the_window_opens_centred_and_the_identity_follows(self):
        shutil.copy(FAKE_WEBVIEW2_DLL, self.folder.file("WebView2Loader.dll"))
        process = self.start()
        window = self.window(TITLE)
        wait_until(lambda: reg_query(TOAST_KEY, "IconUri"), what="the toast identity")
        self.assertEqual(reg_query(TOAST_KEY, "DisplayName"), "Dovrenna")
        self.assertEqual(reg_query(TOAST_KEY, "IconUri"),
                         "C:\\Program Files\\" + os.path.basename(self.folder.path) + "\\notif-logo.png")

        # With a window manager announced, Wine leaves the frame to it: the X window is the content
        # area, and the frame that Windows placed around it is centred on the work area.
        geometry = window.get_geometry()
        self.assertEqual((geometry.width, geometry.height), (1366, 860))
        origin = self.x.display.screen().root.translate_coords(window, 0, 0)
        x, y, width, height = WORK_AREA
        self.assertEqual(origin.x + 1366 // 2, x + width // 2)  # left and right borders are equal
        # Vertically the caption shifts the content down by half its height.
        self.assertLessEqual(abs(origin.y + 860 // 2 - (y + height // 2)), 20)
        # The window icon: Wine hands the icon that the shell built from the record's pixels to X.
        icon = window.get_full_property(self.x.display.intern_atom("_NET_WM_ICON"), 0)
        self.assertIsNotNone(icon)
        raw = subprocess.run(["/usr/bin/convert", os.path.join(SOURCE_DIR, "desktop", "icons", "32x32.png"), "-depth",
                              "8", "rgba:-"], check=True, capture_output=True).stdout
        expected = [(raw[i + 3] << 24) | (raw[i] << 16) | (raw[i + 1] << 8) | raw[i + 2] for i in range(0, len(raw), 4)]
        self.assertEqual(icon_entries(list(icon.value)).get((32, 32)), expected)

        self.x.close_window(window)
        process.wait(timeout=60)
        self.assertEqual(process.returncode, 0)


class FatalStartFailures(unittest.TestCase):
    def test_each_failure_writes_its_line_and_ends_with_101(self):
        for mode, line in (("thread", "unable to create thread with 8MiB stack: "),
                           ("config", "failed to create the built-in configuration")):
            with self.subTest(mode=mode):
                result = wine([SEAM_EXE, mode])
                self.assertEqual(result.returncode, 101)
                text = result.stderr.decode("utf-8").replace("\r\n", "\n")
                self.assertTrue(text.startswith(line), text)
                self.assertEqual(text.count("\n"), 1, text)


if __name__ == "__main__":
    unittest.main()
