"""The console programs that the Windows edition starts (reg.exe at every start, cmd at every sign-in)
get no console window, seen from the child's side: a stand-in console program takes the place of each
and writes down whether its console has a window, what its standard handles are and its command line.
The probe leaves its own console first, so that it starts them as the program, a GUI program without a
console, does; Wine then gives a console program started without CREATE_NO_WINDOW a console window on
the X display, as Windows does on the player's screen."""

import os
import shutil
import tempfile
import unittest

from wine_harness import (PREFIX, PROBE_EXE, SOURCE_DIR, TOAST_KEY, GuiTestCase, InstallFolder, reg_delete_key,
                          wait_until, wine, wine_env)

CONSOLE_CHILD_EXE = os.environ.get("DOVRENNA_CONSOLE_CHILD_EXE", "")
FAKE_ROOT = os.path.join(PREFIX, "drive_c", "dovrenna-console-root")
SYSTEM_CMD = os.path.join(PREFIX, "drive_c", "windows", "system32", "cmd.exe")


class ConsoleWindows(GuiTestCase, unittest.TestCase):
    def setUp(self):
        reg_delete_key(TOAST_KEY)
        self.addCleanup(reg_delete_key, TOAST_KEY)
        root = tempfile.mkdtemp(prefix="dovrenna-console-")
        self.addCleanup(shutil.rmtree, root, True)
        self.log = os.path.join(root, "children.txt")
        self.folder = InstallFolder(PROBE_EXE)
        self.addCleanup(self.folder.__exit__)

    def env(self, exit_code="0", **extra):
        return wine_env(DISPLAY=self.x.name, DOVRENNA_CHILD_LOG=self.log, DOVRENNA_CHILD_EXIT=exit_code, **extra)

    def children(self):
        try:
            with open(self.log, encoding="utf-8") as log:
                return log.read().splitlines()
        except FileNotFoundError:
            return []

    def test_reg_exe_runs_without_a_console_window_and_its_status_is_ignored(self):
        shutil.copy(os.path.join(SOURCE_DIR, "desktop", "icons", "notif-logo.png"), self.folder.file("notif-logo.png"))
        os.makedirs(os.path.join(FAKE_ROOT, "System32"), exist_ok=True)
        self.addCleanup(shutil.rmtree, FAKE_ROOT, True)
        shutil.copy(CONSOLE_CHILD_EXE, os.path.join(FAKE_ROOT, "System32", "reg.exe"))
        # The stand-in fails each time: the second write is still tried, and the probe ends normally.
        result = wine([self.folder.executables["windows_probe.exe"], "--no-console", "toast-identity",
                       "--system-root", r"C:\dovrenna-console-root"], env=self.env(exit_code="7"))
        self.assertEqual(result.returncode, 0, result.stderr)
        key = r"HKCU\SOFTWARE\Classes\AppUserModelId\pl.kestrelgames.dovrenna"
        logo = "C:\\Program Files\\" + os.path.basename(self.folder.path) + "\\notif-logo.png"
        # Both runs were waited for (their lines are there when the probe has ended), with standard
        # input from NUL and standard output and error into pipes, and their arguments as before.
        handles = "stdin=char stdout=pipe stderr=pipe"
        self.assertEqual(self.children(), [
            rf"reg.exe console=no-window {handles} line=C:\dovrenna-console-root\System32\reg.exe add {key} "
            r"/v DisplayName /t REG_SZ /d Dovrenna /f",
            rf"reg.exe console=no-window {handles} line=C:\dovrenna-console-root\System32\reg.exe add {key} "
            rf'/v IconUri /t REG_SZ /d "{logo}" /f',
        ])

    def test_cmd_runs_without_a_console_window(self):
        # The browser is started through cmd from the system folder; the stand-in takes its place there
        # for this test only (Wine runs its own cmd unless told to take the file that is there).
        saved = SYSTEM_CMD + ".dovrenna-saved"
        shutil.copy2(SYSTEM_CMD, saved)
        self.addCleanup(os.replace, saved, SYSTEM_CMD)
        shutil.copy(CONSOLE_CHILD_EXE, SYSTEM_CMD)
        result = wine([self.folder.executables["windows_probe.exe"], "--no-console", "open-url",
                       "https://example.com/docs"], env=self.env(WINEDLLOVERRIDES="cmd.exe=n"))
        self.assertEqual(result.returncode, 0, result.stderr)
        # Not waited for: the line comes when cmd has run.
        lines = wait_until(self.children, what="cmd to be started")
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith("cmd.exe console=no-window "), lines[0])
        self.assertTrue(lines[0].endswith(' line=cmd /C start "" https://example.com/docs'), lines[0])


if __name__ == "__main__":
    unittest.main()
