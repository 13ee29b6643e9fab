"""Shared pieces of the Wine tests: the Wine prefix, running Windows programs under it, the registry
through Wine's reg.exe, and the programs under test copied to a folder whose path holds spaces."""

import os
import shutil
import subprocess
import tempfile
import time

EXE = os.environ.get("DOVRENNA_EXE", "")
PROBE_EXE = os.environ.get("DOVRENNA_PROBE_EXE", "")
SEAM_EXE = os.environ.get("DOVRENNA_SEAM_EXE", "")
ORIGIN = os.environ.get("DOVRENNA_SERVICE_ORIGIN", "http://127.0.0.1:47321")
SOURCE_DIR = os.environ.get("DOVRENNA_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
ARTIFACTS = os.environ.get("DOVRENNA_ARTIFACTS", os.path.join(tempfile.gettempdir(), "dovrenna-test-artifacts"))
PREFIX = os.environ.get("WINEPREFIX", "")

TOAST_KEY = r"HKCU\SOFTWARE\Classes\AppUserModelId\pl.kestrelgames.dovrenna"
WEBVIEW2_CLIENT_KEY = r"HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"


def wine_env(**extra):
    env = dict(os.environ)
    env.setdefault("WINEDEBUG", "-all")
    env.update({k: v for k, v in extra.items() if v is not None})
    return env


def wine(args, timeout=120, env=None, **kwargs):
    return subprocess.run(["wine", *args], capture_output=True, timeout=timeout, env=env or wine_env(), **kwargs)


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


def reg_add(key, value, data):
    result = wine(["reg", "add", key, "/v", value, "/t", "REG_SZ", "/d", data, "/f"])
    assert result.returncode == 0, result.stdout


def reg_delete_key(key):
    wine(["reg", "delete", key, "/f"])


def windows_path(unix_path):
    result = subprocess.run(["winepath", "-w", unix_path], capture_output=True, env=wine_env(), timeout=60)
    return result.stdout.decode("utf-8").strip()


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


class Xserver:
    """Xvfb on a display number that it picks itself."""

    def __init__(self, width=1920, height=1080):
        read_fd, write_fd = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as reader:
            number = reader.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.name = f":{number}"

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def wait_until(predicate, timeout=60.0, interval=0.1, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(interval)
