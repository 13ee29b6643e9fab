"""Microsoft's own WebView2Loader.dll (from the WebView2 SDK package that scripts/install-deps.sh
restores) beside the program, against the stand-in runtime installed where and as the real runtime is:
the Evergreen runtime in its versioned folder under Program Files (x86) with its EdgeUpdate
registration, or a fixed-version runtime's folder named by the WEBVIEW2_BROWSER_EXECUTABLE_FOLDER
variable or by the BrowserExecutableFolder policy. Microsoft's loader finds the runtime on its own and
the game reaches its page; the program's own route to the runtime (no loader beside it) calls the
runtime's entry point with the very arguments that Microsoft's loader passed; and without any runtime,
Microsoft's loader's failure ends in the same "no runtime" dialog as our own search.

Without the SDK package (no .NET SDK, or the package could not be had) the suite reports itself
skipped, with the reason that the restore script gave."""

import os
import shutil
import subprocess
import tempfile
import unittest

from wine_harness import (EXE, PREFIX, FAKE_WEBVIEW2_DLL, ORIGIN, SOURCE_DIR, TOAST_KEY, GuiTestCase,
                          InstallFolder, log_lines, reg_add, reg_delete_key, wait_until, windows_path, wine_env)

LOADER = os.environ.get("DOVRENNA_WEBVIEW2_LOADER", "")
TITLE = "Dovrenna \u2014 menad\u017cer logistyczny"
RUNTIME_CLIENT = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
MACHINE_UPDATE = r"HKLM\Software\Wow6432Node\Microsoft\EdgeUpdate"  # the updater is a 32-bit program
USER_UPDATE = r"HKCU\Software\Microsoft\EdgeUpdate"
POLICY = r"HKCU\Software\Policies\Microsoft\Edge\WebView2\BrowserExecutableFolder"
VERSION = "131.0.2903.146"
NO_RUNTIME = "kelto: the setup hook failed: The Microsoft Edge WebView2 runtime is not installed\n"


def sdk_unavailable_reason():
    try:
        with open(os.path.join(SOURCE_DIR, "build", "webview2-sdk", "unavailable.txt"), encoding="utf-8") as reason:
            return reason.read().strip()
    except FileNotFoundError:
        return "the package was not restored (scripts/install-deps.sh webview2)"


class MicrosoftLoader(GuiTestCase, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not LOADER:
            raise unittest.SkipTest(f"Microsoft's WebView2 SDK is not here: {sdk_unavailable_reason()}")
        super().setUpClass()

    def setUp(self):
        keys = [TOAST_KEY, POLICY] + [rf"{place}\{kind}\{RUNTIME_CLIENT}" for place in (MACHINE_UPDATE, USER_UPDATE)
                                      for kind in ("Clients", "ClientState")]
        for key in keys:
            reg_delete_key(key)
            self.addCleanup(reg_delete_key, key)
        self.scratch = tempfile.mkdtemp(prefix="dovrenna-loader-", dir=os.path.join(PREFIX, "drive_c"))
        self.addCleanup(shutil.rmtree, self.scratch, True)
        self.log = os.path.join(self.scratch, "calls.txt")
        self.entries = os.path.join(self.scratch, "entries.txt")
        self.folder = InstallFolder(EXE)
        self.addCleanup(self.folder.__exit__)

    # The runtime, installed as Microsoft's installers lay it out.

    def install_evergreen(self):
        """The Evergreen runtime for the machine: its versioned folder under Program Files (x86)\\
        Microsoft\\EdgeWebView\\Application, and the updater's registration of it (the client's
        version, name and location, and the client state that names the versioned folder)."""
        application = os.path.join(PREFIX, "drive_c", "Program Files (x86)", "Microsoft", "EdgeWebView", "Application")
        self.addCleanup(shutil.rmtree, os.path.dirname(application), True)
        self.runtime_files(os.path.join(application, VERSION))
        location = windows_path(application)
        reg_add(rf"{MACHINE_UPDATE}\Clients\{RUNTIME_CLIENT}", "pv", VERSION)
        reg_add(rf"{MACHINE_UPDATE}\Clients\{RUNTIME_CLIENT}", "name", "Microsoft Edge WebView2 Runtime")
        reg_add(rf"{MACHINE_UPDATE}\Clients\{RUNTIME_CLIENT}", "location", location)
        reg_add(rf"{MACHINE_UPDATE}\ClientState\{RUNTIME_CLIENT}", "EBWebView", location + "\\" + VERSION)
        return location + "\\" + VERSION

    def install_fixed_version(self):
        """A fixed-version runtime as its cabinet unpacks: one folder named after the version."""
        folder = os.path.join(self.scratch, f"Microsoft.WebView2.FixedVersionRuntime.{VERSION}.x64")
        self.runtime_files(folder)
        return windows_path(folder)

    @staticmethod
    def runtime_files(folder):
        os.makedirs(os.path.join(folder, "EBWebView", "x64"), exist_ok=True)
        shutil.copy(FAKE_WEBVIEW2_DLL, os.path.join(folder, "EBWebView", "x64", "EmbeddedBrowserWebView.dll"))

    # The program.

    def start(self, loader, **extra):
        """Starts the program with `loader` beside it as WebView2Loader.dll, or with none."""
        beside = self.folder.file("WebView2Loader.dll")
        if loader:
            shutil.copy(loader, beside)
        elif os.path.exists(beside):
            os.remove(beside)
        self.stderr = tempfile.TemporaryFile()
        self.addCleanup(self.stderr.close)
        for path in (self.log, self.entries):
            open(path, "w").close()
        env = wine_env(DISPLAY=self.x.name, DOVRENNA_FAKE_WEBVIEW2_LOG=windows_path(self.log),
                       DOVRENNA_FAKE_WEBVIEW2_ENTRY_LOG=windows_path(self.entries),
                       DOVRENNA_FAKE_WEBVIEW2_REPORT_MODULE="1", **extra)
        process = subprocess.Popen(["wine", self.folder.executables["dovrenna-desktop.exe"]], env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.stderr)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        return process

    def stderr_text(self):
        self.stderr.seek(0)
        return self.stderr.read().decode("utf-8", "replace").replace("\r\n", "\n")

    def run_to_the_page(self, loader, **extra):
        """Starts the program, waits until the game's page has loaded in the stand-in runtime, closes
        the window, and returns the runtime that was loaded and the entry-point call it got."""
        process = self.start(loader, **extra)
        try:
            wait_until(lambda: f"completed {ORIGIN}/ ok" in log_lines(self.log), what="the game's page")
        except AssertionError as error:
            raise AssertionError(f"{error}; running: {process.poll() is None}; windows: {self.x.titles()}; "
                                 f"stderr: {self.stderr_text()!r}; calls: {log_lines(self.log)}") from None
        window = wait_until(lambda: self.x.windows_titled(TITLE), what="the main window")[0]
        self.x.close_window(window)
        process.wait(timeout=60)
        self.assertEqual(process.returncode, 0, self.stderr_text())
        module = next(line for line in log_lines(self.log) if line.startswith("module "))[len("module "):]
        entries = log_lines(self.entries)
        self.assertEqual(len(entries), 1, entries)
        return module, entries[0]

    def assert_same_call_both_ways(self, runtime_folder, **extra):
        module, microsofts = self.run_to_the_page(LOADER, **extra)
        self.assertEqual(module.lower(), (runtime_folder + r"\EBWebView\x64\EmbeddedBrowserWebView.dll").lower())
        # Microsoft's loader calls the runtime's own entry point (it is not the stand-in's loader export).
        self.assertTrue(microsofts.startswith("CreateWebViewEnvironmentWithOptionsInternal "), microsofts)
        module, ours = self.run_to_the_page(None, **extra)
        self.assertEqual(module.lower(), (runtime_folder + r"\EBWebView\x64\EmbeddedBrowserWebView.dll").lower())
        # Value for value: whether to join a running browser process, the runtime type, the profile
        # folder, every option as the runtime reads it, and a completion handler.
        self.assertEqual(dict(field.split("=", 1) for field in ours.split(" ")[1:] if "=" in field),
                         dict(field.split("=", 1) for field in microsofts.split(" ")[1:] if "=" in field))
        self.assertEqual(ours, microsofts)
        return microsofts

    def test_registered_evergreen_runtime(self):
        call = self.assert_same_call_both_ways(self.install_evergreen())
        self.assertIn(" runtime-type=0 ", call)

    def test_folder_named_by_the_environment_variable(self):
        folder = self.install_fixed_version()
        self.install_evergreen()  # registered too: the variable comes first
        call = self.assert_same_call_both_ways(folder, WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=folder)
        self.assertIn(" runtime-type=1 ", call)

    def test_folder_named_by_the_policy(self):
        folder = self.install_fixed_version()
        # Named by the executable's file name: Microsoft's loader asks for the process's AppUserModelID
        # first, which Wine does not answer (its GetCurrentProcessExplicitAppUserModelID is a stub).
        reg_add(POLICY, "dovrenna-desktop.exe", folder)
        call = self.assert_same_call_both_ways(folder)
        self.assertIn(" runtime-type=1 ", call)

    def test_a_loader_that_cannot_load_leaves_the_search_to_the_program(self):
        # The 32-bit loader of the same package: a file of the right name that a 64-bit process cannot
        # load.
        x86_loader = os.path.join(os.path.dirname(os.path.dirname(LOADER)), "x86", "WebView2Loader.dll")
        runtime = self.install_evergreen()
        # The game still reaches its page, through the program's own route to the runtime.
        module, call = self.run_to_the_page(x86_loader)
        self.assertEqual(module.lower(), (runtime + r"\EBWebView\x64\EmbeddedBrowserWebView.dll").lower())
        self.assertTrue(call.startswith("CreateWebViewEnvironmentWithOptionsInternal "), call)

    def test_no_runtime_is_the_polish_dialog_either_way(self):
        for loader in (LOADER, None):
            with self.subTest(microsofts_loader=bool(loader)):
                process = self.start(loader)
                dialog = wait_until(lambda: self.x.windows_titled("Error"), what="the error dialog")[0]
                self.assertIsNone(process.poll(), "the program waits for the dialog to be dismissed")
                subprocess.run(["xdotool", "key", "--window", str(dialog.id), "Return"],
                               env={"DISPLAY": self.x.name}, check=True)
                process.wait(timeout=60)
                self.assertEqual(process.returncode, 101)
                self.assertEqual(self.stderr_text(), NO_RUNTIME)
                self.assertEqual(self.x.windows_titled(TITLE), [])
                self.assertEqual(log_lines(self.entries), [])


if __name__ == "__main__":
    unittest.main()
