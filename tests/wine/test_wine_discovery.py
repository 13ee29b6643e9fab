"""Which WebView2 runtime the program takes when Microsoft's loader DLL is not beside it, as the loader
would: the WEBVIEW2_BROWSER_EXECUTABLE_FOLDER variable, else the BrowserExecutableFolder policy
(HKLM before HKCU, the program's identifier or file name before "*"), else the machine's registration
in the 32-bit registry view, then the user's; a registration whose folder lacks the runtime's DLL, or
whose version is older than the interfaces need, gives way to the next. Each runtime here is a copy of
the stand-in, which reports the file it was loaded from."""

import os
import shutil
import subprocess
import tempfile
import unittest

from wine_harness import (EXE, PREFIX, FAKE_WEBVIEW2_DLL, TOAST_KEY, GuiTestCase, InstallFolder, reg_add,
                          reg_delete_key, wait_until, windows_path, wine_env)

TITLE = "Dovrenna \u2014 menad\u017cer logistyczny"
CLIENT = r"Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
CLIENT_STATE = r"Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
MACHINE_32 = r"HKLM\Software\Wow6432Node"  # what a 64-bit program sees through KEY_WOW64_32KEY
MACHINE_64 = r"HKLM\Software"
USER = r"HKCU\Software"
POLICY = r"Software\Policies\Microsoft\Edge\WebView2\BrowserExecutableFolder"
IDENTIFIER = "pl.kestrelgames.dovrenna"


class RuntimeDiscovery(GuiTestCase, unittest.TestCase):
    def setUp(self):
        keys = [TOAST_KEY, "HKLM\\" + POLICY, "HKCU\\" + POLICY]
        keys += [rf"{place}\{key}" for place in (MACHINE_32, MACHINE_64, USER) for key in (CLIENT, CLIENT_STATE)]
        for key in keys:
            reg_delete_key(key)
            self.addCleanup(reg_delete_key, key)
        self.root = tempfile.mkdtemp(prefix="dovrenna-runtimes-", dir=os.path.join(PREFIX, "drive_c"))
        self.addCleanup(shutil.rmtree, self.root, True)
        self.log = os.path.join(self.root, "calls.txt")
        self.folder = InstallFolder(EXE)
        self.addCleanup(self.folder.__exit__)

    def runtime(self, name, with_dll=True):
        """A runtime folder (a registration's versioned folder, or a fixed-version folder)."""
        folder = os.path.join(self.root, name)
        os.makedirs(os.path.join(folder, "EBWebView", "x64"), exist_ok=True)
        if with_dll:
            shutil.copy(FAKE_WEBVIEW2_DLL, os.path.join(folder, "EBWebView", "x64", "EmbeddedBrowserWebView.dll"))
        return windows_path(folder)

    def register(self, place, version, folder):
        reg_add(rf"{place}\{CLIENT}", "pv", version)
        reg_add(rf"{place}\{CLIENT_STATE}", "EBWebView", folder)

    def start(self, **extra):
        self.stderr = tempfile.TemporaryFile()
        self.addCleanup(self.stderr.close)
        open(self.log, "w").close()
        env = wine_env(DISPLAY=self.x.name, DOVRENNA_FAKE_WEBVIEW2_LOG=windows_path(self.log),
                       DOVRENNA_FAKE_WEBVIEW2_REPORT_MODULE="1", **extra)
        process = subprocess.Popen(["wine", self.folder.executables["dovrenna-desktop.exe"]], env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.stderr)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        return process

    def loaded(self, **extra):
        """Starts the program, returns the runtime folder it loaded, and closes it again."""
        process = self.start(**extra)
        try:
            line = wait_until(lambda: next((c for c in self.calls() if c.startswith("module ")), None),
                              what="a runtime to be loaded")
        except AssertionError as error:
            self.stderr.seek(0)
            raise AssertionError(f"{error}; running: {process.poll() is None}; windows: {self.x.titles()}; "
                                 f"stderr: {self.stderr.read()!r}; calls: {self.calls()}") from None
        window = wait_until(lambda: self.x.windows_titled(TITLE), what="the main window")[0]
        self.x.close_window(window)
        process.wait(timeout=60)
        self.assertEqual(process.returncode, 0)
        suffix = r"\EBWebView\x64\EmbeddedBrowserWebView.dll"
        self.assertTrue(line.endswith(suffix), line)
        return line[len("module "):-len(suffix)]

    def calls(self):
        with open(self.log, encoding="utf-8") as log:
            return log.read().splitlines()

    def route(self):
        """The runtime type that the last start passed to the runtime's entry point, as the stand-in
        names it: "installed" (0, a registration) or "fixed-folder" (1, a folder named explicitly)."""
        return next(c for c in self.calls() if c.startswith("environment ")).split(" ")[1]

    def test_registrations_in_order(self):
        machine, machine_64, user = self.runtime("machine"), self.runtime("machine-64"), self.runtime("user")
        self.register(MACHINE_64, "131.0.2903.146", machine_64)  # where the runtime never registers
        self.register(USER, "131.0.2903.146", user)
        self.register(MACHINE_32, "131.0.2903.146", machine)
        self.assertEqual(self.loaded().lower(), machine.lower())
        self.assertEqual(self.route(), "installed")

        # The machine's folder lacks the DLL (an update half done): the user's registration is taken.
        self.register(MACHINE_32, "131.0.2903.146", self.runtime("no-dll", with_dll=False))
        self.assertEqual(self.loaded().lower(), user.lower())
        self.assertEqual(self.route(), "installed")

        # The machine's runtime is older than the interfaces need: the user's is taken.
        self.register(MACHINE_32, "90.0.818.66", self.runtime("old"))
        self.assertEqual(self.loaded().lower(), user.lower())

    def test_only_a_runtime_too_old_is_refused_with_the_dialog(self):
        self.register(USER, "90.0.818.66", self.runtime("old"))
        process = self.start()
        dialog = wait_until(lambda: self.x.windows_titled("Error"), what="the error dialog")[0]
        subprocess.run(["xdotool", "key", "--window", str(dialog.id), "Return"], env={"DISPLAY": self.x.name},
                       check=True)
        process.wait(timeout=60)
        self.assertEqual(process.returncode, 101)
        self.stderr.seek(0)
        self.assertEqual(self.stderr.read().decode("utf-8").replace("\r\n", "\n"),
                         "kelto: the setup hook failed: The Microsoft Edge WebView2 runtime is too old "
                         "(version 90.0.818.66; 91.0.864.35 or newer is needed)\n")
        self.assertEqual(self.calls(), [])
        self.assertEqual(self.x.windows_titled(TITLE), [])

    def test_overrides_come_before_registrations(self):
        self.register(MACHINE_32, "131.0.2903.146", self.runtime("machine"))
        # The policy, per user: the program's own identifier before "*".
        everyone, this_program = self.runtime("policy-everyone"), self.runtime("policy-identifier")
        reg_add("HKCU\\" + POLICY, "*", everyone)
        reg_add("HKCU\\" + POLICY, IDENTIFIER, this_program)
        self.assertEqual(self.loaded().lower(), this_program.lower())
        # A folder named by an override is an explicit browser folder, as Microsoft's loader tells the
        # runtime.
        self.assertEqual(self.route(), "fixed-folder")
        # The machine's policy comes before the user's; it may name the program by its file name.
        machine_policy = self.runtime("policy-machine")
        reg_add("HKLM\\" + POLICY, "dovrenna-desktop.exe", machine_policy)
        self.assertEqual(self.loaded().lower(), machine_policy.lower())
        # The environment variable comes first of all.
        fixed = self.runtime("fixed")
        self.assertEqual(self.loaded(WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=fixed).lower(), fixed.lower())
        self.assertEqual(self.route(), "fixed-folder")


if __name__ == "__main__":
    unittest.main()
