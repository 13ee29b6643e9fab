"""The Windows installer (built as `make package` builds it) under Wine: a silent per-user install puts
the program and its icon in %LOCALAPPDATA%\\Programs\\Dovrenna, a Start-menu shortcut (with the
program's AppUserModelID set through the shell's property store) and the entry in the user's list of
installed programs; the installed program starts against the stand-in runtime and ends with 0 when
closed; a silent uninstall takes everything away, the toast identity included, and leaves only the web
profile. A desktop shortcut comes on request."""

import getpass
import os
import shutil
import subprocess
import tempfile
import unittest

from wine_harness import (FAKE_WEBVIEW2_DLL, PREFIX, TOAST_KEY, GuiTestCase, reg_delete_key, reg_query,
                          wait_until, windows_path, wine, wine_env)

INSTALLER = os.environ.get("DOVRENNA_INSTALLER", "")
TITLE = "Dovrenna \u2014 menad\u017cer logistyczny"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\pl.kestrelgames.dovrenna"
USER_DIR = os.path.join(PREFIX, "drive_c", "users", getpass.getuser())
LOCAL = os.path.join(USER_DIR, "AppData", "Local")
INSTALL_DIR = os.path.join(LOCAL, "Programs", "Dovrenna")
PROFILE = os.path.join(LOCAL, "pl.kestrelgames.dovrenna")
START_MENU_LINK = os.path.join(USER_DIR, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs",
                               "Dovrenna.lnk")
DESKTOP_LINK = os.path.join(USER_DIR, "Desktop", "Dovrenna.lnk")


class Installer(GuiTestCase, unittest.TestCase):
    def setUp(self):
        self.assertFalse(os.path.exists(INSTALL_DIR), "an earlier install is still there")
        for key in (UNINSTALL_KEY, TOAST_KEY):
            self.addCleanup(reg_delete_key, key)
        self.addCleanup(shutil.rmtree, INSTALL_DIR, True)
        self.addCleanup(lambda: os.path.exists(START_MENU_LINK) and os.remove(START_MENU_LINK))
        self.addCleanup(lambda: os.path.exists(DESKTOP_LINK) and os.remove(DESKTOP_LINK))
        self.root = tempfile.mkdtemp(prefix="dovrenna-installer-", dir=os.path.join(PREFIX, "drive_c"))
        self.addCleanup(shutil.rmtree, self.root, True)

    def install(self, *options):
        """Runs the installer silently; Wine's notes on the shell's property store come back, each
        call of the store that the installer makes leaves one."""
        result = wine([INSTALLER, "/S", *options], env=wine_env(DISPLAY=self.x.name, WINEDEBUG="-all,fixme+shell"))
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stderr.decode("utf-8", "replace")

    def uninstall(self):
        uninstaller = reg_query(UNINSTALL_KEY, "QuietUninstallString")
        self.assertIsNotNone(uninstaller)
        program, option = uninstaller.rsplit(" ", 1)
        self.assertEqual(option, "/S")
        result = wine([program.strip('"'), option], env=wine_env(DISPLAY=self.x.name))
        self.assertEqual(result.returncode, 0, result.stderr)
        # The uninstaller runs from a copy of itself in the temporary folder, which may still be at
        # work when the one started has ended.
        wait_until(lambda: not os.path.exists(INSTALL_DIR) and reg_query(UNINSTALL_KEY, "DisplayName") is None,
                   what="the uninstall to finish")

    def test_install_run_and_uninstall(self):
        notes = self.install()
        self.assertEqual(sorted(os.listdir(INSTALL_DIR)), ["dovrenna-desktop.exe", "notif-logo.png", "uninstall.exe"])
        self.assertTrue(os.path.isfile(START_MENU_LINK))
        self.assertFalse(os.path.exists(DESKTOP_LINK))
        # Wine keeps no property store in its shortcuts (its SetValue and Commit are stubs that leave a
        # note), so only Windows itself can show the identifier in the shortcut; here, that the
        # installer set one value and committed it.
        self.assertEqual(notes.count("propertystore_SetValue"), 1, notes)
        self.assertEqual(notes.count("propertystore_Commit"), 1, notes)

        install_dir = windows_path(INSTALL_DIR)
        self.assertEqual(install_dir.lower(), r"c:\users\%s\appdata\local\programs\dovrenna" % getpass.getuser())
        expected = {
            "DisplayName": "Dovrenna",
            "DisplayIcon": install_dir + r"\dovrenna-desktop.exe,0",
            "DisplayVersion": "1.0.0",
            "Publisher": "Kestrel Games",
            "UninstallString": '"%s\\uninstall.exe"' % install_dir,
            "QuietUninstallString": '"%s\\uninstall.exe" /S' % install_dir,
        }
        for value, data in expected.items():
            self.assertEqual(reg_query(UNINSTALL_KEY, value), data, value)
        size = wine(["reg", "query", UNINSTALL_KEY, "/v", "EstimatedSize"]).stdout.decode()
        kilobytes = int(size.split("REG_DWORD")[1].split()[0], 16)
        on_disk = sum(os.path.getsize(os.path.join(INSTALL_DIR, name)) for name in os.listdir(INSTALL_DIR))
        self.assertLessEqual(abs(kilobytes - on_disk // 1024), 2, (kilobytes, on_disk))

        # The installed program against the stand-in runtime (named by the override variable, so that
        # nothing is added to the install folder): its window, and 0 when the player closes it.
        runtime = os.path.join(self.root, "runtime")
        os.makedirs(os.path.join(runtime, "EBWebView", "x64"))
        shutil.copy(FAKE_WEBVIEW2_DLL, os.path.join(runtime, "EBWebView", "x64", "EmbeddedBrowserWebView.dll"))
        log = os.path.join(self.root, "calls.txt")
        process = subprocess.Popen(
            ["wine", os.path.join(INSTALL_DIR, "dovrenna-desktop.exe")], stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=wine_env(DISPLAY=self.x.name, WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=windows_path(runtime),
                         DOVRENNA_FAKE_WEBVIEW2_LOG=windows_path(log)))
        self.addCleanup(lambda: process.poll() is None and process.kill())
        window = wait_until(lambda: self.x.windows_titled(TITLE), what="the installed program's window")[0]
        def calls():
            try:
                with open(log, encoding="utf-8") as text:
                    return text.read().splitlines()
            except FileNotFoundError:
                return []
        wait_until(lambda: "visible" in calls(), what="the web view")
        # The program wrote its toast identity at start; the uninstaller takes it away.
        wait_until(lambda: reg_query(TOAST_KEY, "DisplayName"), what="the toast identity")
        self.x.close_window(window)
        self.assertEqual(process.wait(timeout=60), 0)
        self.assertTrue(os.path.isdir(PROFILE))

        self.uninstall()
        self.assertFalse(os.path.exists(START_MENU_LINK))
        self.assertIsNone(reg_query(TOAST_KEY, "DisplayName"))
        self.assertTrue(os.path.isdir(PROFILE), "the player's web profile stays")
        self.assertFalse(os.path.exists(os.path.join(LOCAL, "Programs", "Dovrenna")))

    def test_a_desktop_shortcut_on_request(self):
        self.install("/DESKTOP")
        self.assertTrue(os.path.isfile(DESKTOP_LINK))
        self.assertTrue(os.path.isfile(START_MENU_LINK))
        self.uninstall()
        self.assertFalse(os.path.exists(DESKTOP_LINK))
        self.assertFalse(os.path.exists(START_MENU_LINK))


if __name__ == "__main__":
    unittest.main()
