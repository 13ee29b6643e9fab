"""Shared pieces of the Wine tests: the Wine prefix, running Windows programs under it, the registry
through Wine's reg.exe, and the programs under test copied to a folder whose path holds spaces."""

import os
import shutil
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from harness import Xserver  # noqa: E402  (shared with the Linux end-to-end tests)
from harness import wait_until as wait_briefly  # noqa: E402


def wait_until(predicate, timeout=60.0, what="condition"):
    """As the Linux tests wait, with room for Wine's slower starts."""
    return wait_briefly(predicate, timeout=timeout, interval=0.1, what=what)

EXE = os.environ.get("DOVRENNA_EXE", "")
PROBE_EXE = os.environ.get("DOVRENNA_PROBE_EXE", "")
SEAM_EXE = os.environ.get("DOVRENNA_SEAM_EXE", "")
FAKE_WEBVIEW2_DLL = os.environ.get("DOVRENNA_FAKE_WEBVIEW2_DLL", "")
# Microsoft's x64 WebView2Loader.dll from the restored SDK package; empty where it could not be had.
MICROSOFT_LOADER = os.environ.get("DOVRENNA_WEBVIEW2_LOADER", "")
ORIGIN = os.environ.get("DOVRENNA_SERVICE_ORIGIN", "http://127.0.0.1:47321")
SOURCE_DIR = os.environ.get("DOVRENNA_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
ARTIFACTS = os.environ.get("DOVRENNA_ARTIFACTS", os.path.join(tempfile.gettempdir(), "dovrenna-test-artifacts"))
PREFIX = os.environ.get("WINEPREFIX", "")

TOAST_KEY = r"HKCU\SOFTWARE\Classes\AppUserModelId\pl.kestrelgames.dovrenna"
# The handler of the URI scheme that a click on a notification opens (protocol activation).
SCHEME_KEY = r"HKCU\Software\Classes\pl.kestrelgames.dovrenna"
WEBVIEW2_CLIENT_KEY = r"HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
WEBVIEW2_CLIENT_STATE_KEY = r"HKCU\Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"


def wine_env(**extra):
    env = dict(os.environ)
    env.setdefault("WINEDEBUG", "-all")
    env.update({k: v for k, v in extra.items() if v is not None})
    return env


def start_wineserver(display=None):
    """A persistent Wine server for the prefix. Without one, each Wine program starts its own, which
    lingers for seconds holding the program's output pipes open. It starts detached from our pipes."""
    subprocess.run(["wineserver", "-p"], env=wine_env(DISPLAY=display), timeout=60, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def restart_wineserver(display=None):
    """Wine takes its display from the first program that its server runs (which starts the desktop
    process), so GUI tests run with a server of their own, and every Wine program of theirs, GUI or
    not, sees the same display."""
    if display:
        os.environ["DISPLAY"] = display
    else:
        os.environ.pop("DISPLAY", None)
    subprocess.run(["wineserver", "-k"], env=wine_env(), timeout=60, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], env=wine_env(), timeout=60, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    start_wineserver(display)


def wine(args, timeout=120, env=None):
    """Runs a Windows program to its end. Its output goes through files, not pipes: Wine's helper
    processes, started on demand, inherit the handles and would hold pipes open long after."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.run(["wine", *args], stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                 timeout=timeout, env=env or wine_env())
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(process.args, process.returncode, out.read(), err.read())


def reg_query(key, value):
    """The data of a REG_SZ value, or None when the value (or its key) is missing."""
    result = wine(["reg", "query", key, "/v", value])
    if result.returncode != 0:
        return None
    for line in result.stdout.decode("utf-8", "replace").splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) >= 2 and parts[0] == value and parts[1] == "REG_SZ":
            return parts[2] if len(parts) == 3 else ""
    return None


def reg_values(key):
    """The REG_SZ values of `key` itself (not of its subkeys) by name, the default value under "";
    None when the key is missing."""
    result = wine(["reg", "query", key])
    if result.returncode != 0:
        return None
    values = {}
    for line in result.stdout.decode("utf-8", "replace").splitlines():
        if not line.startswith("    "):
            continue  # the key's own name, a subkey's, or a blank line
        name, kind, *data = line.strip("\r\n ").split("    ", 2)
        if kind.strip() == "REG_SZ":
            values["" if name == "(Default)" else name] = data[0].strip() if data else ""
    return values


def reg_add(key, value, data):
    result = wine(["reg", "add", key, "/v", value, "/t", "REG_SZ", "/d", data, "/f"])
    assert result.returncode == 0, result.stdout


def reg_delete_key(key):
    wine(["reg", "delete", key, "/f"])


def windows_path(unix_path):
    result = subprocess.run(["winepath", "-w", unix_path], capture_output=True, env=wine_env(), timeout=60)
    return result.stdout.decode("utf-8").strip()


start_wineserver()


class InstallFolder:
    """A fresh folder under C:\\Program Files whose name holds spaces, with copies of the given
    executables; removed afterwards."""

    def __init__(self, *executables, name="Dovrenna Test"):
        drive_c = os.path.join(PREFIX, "drive_c")
        self.path = tempfile.mkdtemp(prefix=name + " ", dir=os.path.join(drive_c, "Program Files"))
        self.executables = {}
        for exe in executables:
            target = os.path.join(self.path, os.path.basename(exe))
            shutil.copy2(exe, target)
            self.executables[os.path.basename(exe)] = target

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)

    def file(self, name):
        return os.path.join(self.path, name)


WINE_BROWSER_KEY = r"HKCU\Software\Wine\WineBrowser"


class StubBrowser:
    """A shell script that Wine's browser launcher runs in place of a browser (registry value
    Browsers of its WineBrowser key); it records each URL it is given."""

    def __init__(self, root):
        self.log = os.path.join(root, "opened.txt")
        script = os.path.join(root, "browser.sh")
        with open(script, "w") as out:
            out.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.log}"\n')
        os.chmod(script, stat.S_IRWXU)
        reg_add(WINE_BROWSER_KEY, "Browsers", script)

    def opened(self):
        try:
            with open(self.log) as log:
                return log.read().split()
        except FileNotFoundError:
            return []

    def remove(self):
        reg_delete_key(WINE_BROWSER_KEY)


def log_lines(path):
    """The stand-in runtime's log, a call a line; nothing before the program has written it."""
    try:
        with open(path, encoding="utf-8") as log:
            return log.read().splitlines()
    except FileNotFoundError:
        return []


class GuiTestCase:
    """Mixin for test classes whose Windows programs open windows: one Xvfb and one Wine server that
    knows it, for the whole class."""

    @classmethod
    def setUpClass(cls):
        cls.x = Xserver()
        cls.prepare_display(cls.x)
        restart_wineserver(cls.x.name)

    @classmethod
    def prepare_display(cls, xserver):
        pass

    @classmethod
    def tearDownClass(cls):
        restart_wineserver()
        cls.x.stop()


class WindowManagerTestCase(GuiTestCase):
    """GuiTestCase whose display has a window manager (openbox, as the Linux end-to-end tests run it)."""

    @classmethod
    def prepare_display(cls, xserver):
        from harness import WindowManager  # noqa: E402  (the Linux end-to-end tests' own)
        cls.wm = WindowManager(xserver)

    @classmethod
    def tearDownClass(cls):
        cls.wm.stop()
        super().tearDownClass()
