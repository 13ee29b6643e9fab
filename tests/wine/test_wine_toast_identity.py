"""The toast identity against Wine's registry: the real registration code (run by the probe as the
program's start-up runs it) writes through the real reg.exe, and the values are read back."""

import os
import shutil
import unittest

from wine_harness import (PREFIX, PROBE_EXE, SOURCE_DIR, TOAST_KEY, InstallFolder, reg_add, reg_delete_key,
                          reg_query, wine)

LOGO = os.path.join(SOURCE_DIR, "desktop", "icons", "notif-logo.png")


class ToastIdentity(unittest.TestCase):
    def setUp(self):
        reg_delete_key(TOAST_KEY)
        self.addCleanup(reg_delete_key, TOAST_KEY)
        self.folder = InstallFolder(PROBE_EXE)
        self.addCleanup(self.folder.__exit__)

    def register(self, *options):
        result = wine([self.folder.executables["windows_probe.exe"], "toast-identity", *options])
        self.assertEqual(result.returncode, 0, result.stderr)

    def logo_path(self):
        return "C:\\Program Files\\" + os.path.basename(self.folder.path) + "\\notif-logo.png"

    def test_display_name_and_icon_path_with_spaces(self):
        shutil.copy(LOGO, self.folder.file("notif-logo.png"))
        self.register()
        self.assertEqual(reg_query(TOAST_KEY, "DisplayName"), "Dovrenna")
        self.assertEqual(reg_query(TOAST_KEY, "IconUri"), self.logo_path())

    def test_a_directory_named_like_the_logo_counts(self):
        os.mkdir(self.folder.file("notif-logo.png"))
        self.register()
        self.assertEqual(reg_query(TOAST_KEY, "IconUri"), self.logo_path())

    def test_without_the_logo_only_the_name_is_written_and_an_older_icon_stays(self):
        self.register()
        self.assertEqual(reg_query(TOAST_KEY, "DisplayName"), "Dovrenna")
        self.assertIsNone(reg_query(TOAST_KEY, "IconUri"))
        reg_add(TOAST_KEY, "IconUri", r"C:\Older\notif-logo.png")
        self.register()
        self.assertEqual(reg_query(TOAST_KEY, "IconUri"), r"C:\Older\notif-logo.png")

    def test_reg_exe_is_taken_from_system_root(self):
        shutil.copy(LOGO, self.folder.file("notif-logo.png"))
        # SystemRoot names another folder: its System32\reg.exe (a copy of Wine's) is the one run.
        fake_root = os.path.join(PREFIX, "drive_c", "dovrenna-fake-root")
        os.makedirs(os.path.join(fake_root, "System32"), exist_ok=True)
        self.addCleanup(shutil.rmtree, fake_root, True)
        shutil.copy(os.path.join(PREFIX, "drive_c", "windows", "system32", "reg.exe"),
                    os.path.join(fake_root, "System32", "reg.exe"))
        self.register("--system-root", r"C:\dovrenna-fake-root")
        self.assertEqual(reg_query(TOAST_KEY, "DisplayName"), "Dovrenna")
        # SystemRoot unset: C:\Windows stands in (Wine's file system ignores case).
        reg_delete_key(TOAST_KEY)
        self.register("--no-system-root")
        self.assertEqual(reg_query(TOAST_KEY, "DisplayName"), "Dovrenna")
        self.assertEqual(reg_query(TOAST_KEY, "IconUri"), self.logo_path())

    def test_missing_reg_exe_writes_nothing_and_goes_on(self):
        shutil.copy(LOGO, self.folder.file("notif-logo.png"))
        self.register("--system-root", r"C:\no-such-windows")  # exit code 0 checked in register()
        self.assertIsNone(reg_query(TOAST_KEY, "DisplayName"))
        self.assertIsNone(reg_query(TOAST_KEY, "IconUri"))


if __name__ == "__main__":
    unittest.main()
