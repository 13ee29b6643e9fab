"""Shared pieces of the end-to-end tests: a private X server, the stand-in service, an optional
session bus, the program under test, and X11 inspection through python-xlib."""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import urllib.parse
import urllib.request

from Xlib import X, Xatom, display, protocol

from frames import colour_share  # noqa: F401 (the tests take these from here)
from waiting import wait_until  # noqa: F401

EXE = os.environ.get("DOVRENNA_EXE", os.path.join(os.path.dirname(__file__), "..", "..", "build", "test", "desktop", "dovrenna-desktop"))
SEAM_EXE = os.environ.get("DOVRENNA_SEAM_EXE", "")
ORIGIN = os.environ.get("DOVRENNA_SERVICE_ORIGIN", "http://127.0.0.1:47321")
SOURCE_DIR = os.environ.get("DOVRENNA_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
ARTIFACTS = os.environ.get("DOVRENNA_ARTIFACTS", os.path.join(tempfile.gettempdir(), "dovrenna-test-artifacts"))
PORT = urllib.parse.urlsplit(ORIGIN).port
TITLE = "Dovrenna \u2014 menad\u017cer logistyczny"
USER_AGENT_SUFFIX = "DovrennaDesktop/1.0"


class Xserver:
    """Xvfb on a display number that it picks itself, with the session's runtime folder: it lives as
    long as the display, as a desktop session's does. Services that announce themselves on the
    display (the accessibility bus, started by the first program that draws) keep their sockets
    there, and the engine's sandbox mounts what the display announces."""

    def __init__(self, width=1920, height=1080):
        self.runtime_dir = tempfile.mkdtemp(prefix="dovrenna-session-")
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
        self.display = display.Display(self.name)

    def claim_work_area(self, x, y, width, height):
        """Announce an EWMH work area, as a window manager with a panel would, so that the program
        centres on it."""
        d, root = self.display, self.display.screen().root
        check = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
        supporting = d.intern_atom("_NET_SUPPORTING_WM_CHECK")
        check.change_property(supporting, Xatom.WINDOW, 32, [check.id])
        check.change_property(d.intern_atom("_NET_WM_NAME"), d.intern_atom("UTF8_STRING"), 8, b"test-wm")
        root.change_property(supporting, Xatom.WINDOW, 32, [check.id])
        root.change_property(d.intern_atom("_NET_SUPPORTED"), Xatom.ATOM, 32,
                             [d.intern_atom("_NET_WORKAREA"), d.intern_atom("_NET_SUPPORTING_WM_CHECK")])
        root.change_property(d.intern_atom("_NET_WORKAREA"), Xatom.CARDINAL, 32, [x, y, width, height])
        d.sync()

    def _named_windows(self):
        """Every window with a _NET_WM_NAME and that name; under a window manager the program's
        window sits inside the manager's frame."""
        d = self.display
        net_wm_name = d.intern_atom("_NET_WM_NAME")
        found = []
        pending = list(d.screen().root.query_tree().children)
        while pending:
            window = pending.pop(0)
            try:
                prop = window.get_full_property(net_wm_name, 0)
                if prop is not None:
                    found.append((window, bytes(prop.value)))
                pending.extend(window.query_tree().children)
            except Exception:  # a window that went meanwhile
                continue
        return found

    def windows_titled(self, title):
        return [window for window, name in self._named_windows() if name == title.encode("utf-8")]

    def titles(self):
        """Every window title on the display, for a failing test's message."""
        return [name.decode("utf-8", "replace") for _, name in self._named_windows()]

    def close_window(self, window):
        d = self.display
        message = protocol.event.ClientMessage(
            window=window, client_type=d.intern_atom("WM_PROTOCOLS"),
            data=(32, [d.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        window.send_event(message)
        d.flush()

    def screenshot(self, window, name, min_colours=50, timeout=15.0):
        """Saves a picture of `window` once the page has been painted (more than a flat colour)."""
        os.makedirs(ARTIFACTS, exist_ok=True)
        path = os.path.join(ARTIFACTS, name)

        def painted():
            taken = subprocess.run(["/usr/bin/import", "-display", self.name, "-window", hex(window.id), path],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if taken.returncode != 0:
                return False  # not viewable yet
            colours = subprocess.run(["/usr/bin/identify", "-format", "%k", path], check=True,
                                     capture_output=True, text=True).stdout
            return int(colours) >= min_colours

        wait_until(painted, timeout=timeout, interval=0.3, what=f"a painted {name}")
        return path

    def stop(self):
        self.display.close()
        self.process.terminate()
        self.process.wait(timeout=10)
        shutil.rmtree(self.runtime_dir, ignore_errors=True)


class Weston:
    """A headless Weston (pixman renderer, no seat) on a private runtime folder: a Wayland desktop
    without a display. `--debug` lets weston-screenshooter take pictures."""

    def __init__(self, width=1920, height=1080):
        self.runtime_dir = tempfile.mkdtemp(prefix="dovrenna-wayland-")
        os.chmod(self.runtime_dir, 0o700)
        self.socket = "wayland-test"
        self.log = open(os.path.join(self.runtime_dir, "weston.log"), "w")
        self.process = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--use-pixman", "--debug", "--idle-time=0",
             f"--socket={self.socket}", f"--width={width}", f"--height={height}"],
            env={**os.environ, "XDG_RUNTIME_DIR": self.runtime_dir}, stdin=subprocess.DEVNULL,
            stdout=self.log, stderr=subprocess.STDOUT)
        wait_until(lambda: os.path.exists(os.path.join(self.runtime_dir, self.socket)), what="Weston's socket")

    def env(self):
        """What a client of this compositor runs with (and no X display)."""
        return {"WAYLAND_DISPLAY": self.socket, "XDG_RUNTIME_DIR": self.runtime_dir, "GDK_BACKEND": "wayland"}

    def screenshot(self, name):
        """A picture of the whole output, saved as test artifact `name`."""
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run(["weston-screenshooter"], cwd=folder, env={**os.environ, **self.env()}, check=True,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
            [taken] = os.listdir(folder)
            os.makedirs(ARTIFACTS, exist_ok=True)
            path = os.path.join(ARTIFACTS, name)
            shutil.move(os.path.join(folder, taken), path)
        return path

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.log.close()
        shutil.rmtree(self.runtime_dir, ignore_errors=True)


class StandInService:
    """The bundled stand-in service on the port the test build's origin names."""

    def __init__(self, *extra):
        self.base = f"http://127.0.0.1:{PORT}"
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(SOURCE_DIR, "service", "dovrenna_service.py"), "--port", str(PORT), *extra],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if "listening" not in line:
            raise RuntimeError("stand-in service did not start: " + line + self.process.stderr.read())

    def _call(self, path, payload=None):
        data = None if payload is None else json.dumps(payload).encode()
        request = urllib.request.Request(self.base + path, data=data,
                                         headers={"Content-Type": "application/json"} if data else {})
        with urllib.request.urlopen(request, timeout=10) as answer:
            body = answer.read()
            return json.loads(body) if body else None

    def events(self, kind=None, after=0):
        query = {"after": str(after)}
        if kind:
            query["kind"] = kind
        return self._call("/api/events?" + urllib.parse.urlencode(query))["events"]

    def wait_for_event(self, kind, predicate=lambda e: True, timeout=30.0, after=0):
        return wait_until(lambda: next((e for e in self.events(kind, after) if predicate(e)), None),
                          timeout=timeout, what=f"a '{kind}' event")

    def command(self, **command):
        return self._call("/api/command", command)["id"]

    def eval(self, source):
        """What `source` gives when the page runs it (the stand-in's page takes it as a command)."""
        after = self.last_seq()
        command = self.command(eval=source)
        return self.wait_for_event("eval", lambda e: e["id"] == command, after=after)["result"]

    def loads(self):
        """How many times the game page has loaded so far."""
        return len(self.events("load"))

    def outage(self, status, count):
        """The next `count` requests for the game page get a maintenance answer with `status`."""
        self._call("/api/outage", {"status": status, "count": count})

    def last_seq(self):
        # A marker record: everything recorded after it has a larger sequence number.
        return self._call("/api/record", {"kind": "mark"})["seq"]

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.process.stdout.close()
        self.process.stderr.close()


class SessionBus:
    """A private D-Bus session bus."""

    def __init__(self):
        self.process = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                        stderr=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, text=True)
        self.address = self.process.stdout.readline().strip()

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.process.stdout.close()


NOBODY = 65534  # a player's user: no rights beyond its own files


def chown_tree(path, uid):
    """Hands `path` and everything below it to user `uid`."""
    for folder, names, files in os.walk(path):
        for name in [folder, *(os.path.join(folder, n) for n in names + files)]:
            os.lchown(name, uid, uid)


class Program:
    """The program under test with a private home folder (the web view keeps its profile there), or
    with `home`, a folder that the caller owns and keeps. With `user`, it runs as that user (who is
    given the home folder), as a player does, rather than as root."""

    def __init__(self, xserver, exe=None, args=(), extra_env=None, stdin=False, home=None, user=None):
        self.own_home = home is None
        self.home = tempfile.mkdtemp(prefix="dovrenna-home-") if home is None else home
        if user is not None and self.own_home:
            chown_tree(self.home, user)
        env = {k: v for k, v in os.environ.items() if not k.startswith(("DBUS_", "XDG_"))}
        env.update(DISPLAY=xserver.name if xserver else "", HOME=self.home,
                   XDG_RUNTIME_DIR=xserver.runtime_dir if xserver else self.home,
                   WEBKIT_DISABLE_COMPOSITING_MODE="1")
        if xserver is None:
            env.pop("DISPLAY")
        env.update(extra_env or {})
        as_user = {} if user is None else {"user": user, "group": user, "extra_groups": []}
        self.process = subprocess.Popen([exe or EXE, *args], env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, stdin=subprocess.PIPE if stdin else subprocess.DEVNULL,
                                        text=True, **as_user)

    def wait(self, timeout=30):
        try:
            out, err = self.process.communicate(timeout=timeout)
        finally:
            if self.own_home:
                shutil.rmtree(self.home, ignore_errors=True)
        return self.process.returncode, out, err

    def kill(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
        self.wait()


class NotificationServer:
    """python-dbusmock's notification daemon on a session bus; records every Notify call."""

    NAME = "org.freedesktop.Notifications"
    PATH = "/org/freedesktop/Notifications"

    def __init__(self, bus, capabilities=None):
        import dbus  # python3-dbus comes with python3-dbusmock

        self.dbus = dbus
        self.connection = dbus.bus.BusConnection(bus.address)
        args = ["/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon"]
        if capabilities is not None:
            args += ["--parameters", json.dumps({"capabilities": capabilities})]
        self.process = subprocess.Popen(args, env={**os.environ, "DBUS_SESSION_BUS_ADDRESS": bus.address},
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: self.connection.name_has_owner(self.NAME), what="the notification server")
        self.mock = dbus.Interface(self.connection.get_object(self.NAME, self.PATH), "org.freedesktop.DBus.Mock")

    def notify_calls(self):
        """[(timestamp, app_name, replaces_id, icon, summary, body, actions, hints, timeout), ...]"""
        calls = []
        for stamp, method, args in self.mock.GetCalls():
            if method == "Notify":
                calls.append((float(stamp), *[self._plain(a) for a in args]))
        return calls

    def wait_for_calls(self, count, timeout=20.0):
        return wait_until(lambda: (lambda calls: calls if len(calls) >= count else None)(self.notify_calls()),
                          timeout=timeout, what=f"{count} Notify calls")

    def wait_until_titled(self, summary, timeout=20.0):
        return wait_until(lambda: (lambda calls: calls if any(c[4] == summary for c in calls) else None)(
            self.notify_calls()), timeout=timeout, what=f"a notification titled {summary!r}")

    def record_arrival_times(self):
        """From now on the server notes, per Notify call, the summary and the wall-clock time (dbusmock's
        own call log only keeps whole seconds)."""
        self.mock.AddMethod(self.NAME, "Notify", "susssasa{sv}i", "u",
                            "import time\n"
                            "self.__dict__.setdefault('arrivals', []).append((args[3], time.time()))\n"
                            "ret = len(self.arrivals)")
        self.mock.AddMethod(self.NAME, "GetArrivals", "", "a(sd)", "ret = self.__dict__.get('arrivals', [])")

    def arrivals(self):
        """{summary: epoch seconds} of the calls since record_arrival_times()."""
        return {str(summary): float(stamp) for summary, stamp in
                self.connection.get_object(self.NAME, self.PATH).GetArrivals(dbus_interface=self.NAME)}

    def click(self, notification_id, activation_token=None):
        """The player clicks notification `notification_id` (its default action). A server of the
        Desktop Notifications spec 1.2 sends the activation token for the click first."""
        if activation_token is not None:
            self.mock.EmitSignal(self.NAME, "ActivationToken", "us",
                                 [self.dbus.UInt32(notification_id), activation_token])
        self.mock.EmitSignal(self.NAME, "ActionInvoked", "us", [self.dbus.UInt32(notification_id), "default"])

    def refuse_notifications(self):
        self.mock.AddMethod(self.NAME, "Notify", "susssasa{sv}i", "u",
                            'raise dbus.exceptions.DBusException("refused", name="org.freedesktop.DBus.Error.AccessDenied")')

    def _plain(self, value):
        dbus = self.dbus
        if isinstance(value, dbus.Dictionary):
            return {str(k): self._plain(v) for k, v in value.items()}
        if isinstance(value, (dbus.Array, list)):
            return [self._plain(v) for v in value]
        if isinstance(value, dbus.Boolean):
            return bool(value)
        if isinstance(value, (dbus.String, str)):
            return str(value)
        if isinstance(value, (dbus.Byte, dbus.Int32, dbus.UInt32, dbus.Int64, dbus.UInt64, dbus.Int16, dbus.UInt16)):
            return int(value)
        return value

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        wait_until(lambda: not self.connection.name_has_owner(self.NAME), what="the server to leave the bus")
        self.connection.close()


class DefaultBrowser:
    """A temporary XDG configuration whose default handler for http and https URLs is `command`
    (a script written here): headless Chromium, a recording stub, or nothing at all."""

    CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                      "--disable-background-networking", "--disable-component-update", "--disable-sync"]

    def __init__(self, kind):
        self.root = tempfile.mkdtemp(prefix="dovrenna-xdg-")
        self.log = os.path.join(self.root, "opened.txt")
        self.config_home = os.path.join(self.root, "config")
        self.data_home = os.path.join(self.root, "data")
        applications = os.path.join(self.data_home, "applications")
        os.makedirs(applications)
        os.makedirs(self.config_home)
        # Every handler that the machine itself has for web URLs is taken out of the picture, so that
        # only the handler chosen here (or none) opens them.
        removed = sorted(self._installed_web_handlers())
        with open(os.path.join(self.config_home, "mimeapps.list"), "w") as out:
            if removed:
                out.write("[Removed Associations]\n")
                for scheme in ("http", "https"):
                    out.write(f"x-scheme-handler/{scheme}={';'.join(removed)};\n")
            if kind != "none":
                out.write("[Default Applications]\nx-scheme-handler/http=test-browser.desktop\n"
                          "x-scheme-handler/https=test-browser.desktop\n")
        if kind == "none":
            return
        script = os.path.join(self.root, "browser.sh")
        if kind == "chromium":
            profile = os.path.join(self.root, "profile")
            body = (f'echo "$1" >> "{self.log}"\n'
                    f'exec /usr/bin/chromium {" ".join(self.CHROMIUM_FLAGS)} --user-data-dir="{profile}" '
                    f'--dump-dom "$1" > "{self.root}/dom.html" 2>/dev/null\n')
        else:
            # Also what the desktop gave it: its startup notification and its environment.
            body = f'echo "$1" >> "{self.log}"\nenv >> "{self.root}/environments.txt"\necho >> "{self.root}/environments.txt"\n'
        with open(script, "w") as out:
            out.write("#!/bin/sh\n" + body)
        os.chmod(script, 0o755)
        with open(os.path.join(applications, "test-browser.desktop"), "w") as out:
            out.write("[Desktop Entry]\nType=Application\nName=Test browser\nStartupNotify=true\n"
                      f"Exec={script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")

    @staticmethod
    def _installed_web_handlers():
        for base in ("/usr/share", "/usr/local/share"):
            folder = os.path.join(base, "applications")
            if not os.path.isdir(folder):
                continue
            for name in os.listdir(folder):
                if name.endswith(".desktop"):
                    try:
                        with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as entry:
                            if "x-scheme-handler/http" in entry.read():
                                yield name
                    except OSError:
                        pass

    def env(self):
        empty = os.path.join(self.root, "empty")
        os.makedirs(empty, exist_ok=True)
        return {"XDG_CONFIG_HOME": self.config_home, "XDG_DATA_HOME": self.data_home, "XDG_CONFIG_DIRS": empty}

    def opened(self):
        try:
            with open(self.log) as log:
                return log.read().split()
        except FileNotFoundError:
            return []

    def environments(self):
        """The stub's environment at each start, as dictionaries."""
        try:
            with open(os.path.join(self.root, "environments.txt"), encoding="utf-8", errors="replace") as text:
                blocks = text.read().split("\n\n")
        except FileNotFoundError:
            return []
        return [dict(line.split("=", 1) for line in block.splitlines() if "=" in line)
                for block in blocks if block.strip()]

    def dom(self):
        try:
            with open(os.path.join(self.root, "dom.html"), encoding="utf-8") as dom:
                return dom.read()
        except FileNotFoundError:
            return ""

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


def process_tree(pid):
    """{pid: (parent pid, command name)} of every process in the system."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{entry}/comm") as comm:
                name = comm.read().strip()
        except OSError:
            continue
        table[int(entry)] = (int(fields[1]), name)
    return table


def web_processes(pid):
    """The engine's web processes under the program `pid`: its children, or with the sandbox on the
    children of the bubblewrap that it started."""
    table = process_tree(pid)

    def descends_from_program(entry):
        seen = set()
        while entry in table and entry not in seen:
            seen.add(entry)
            entry = table[entry][0]
            if entry == pid:
                return True
        return False

    return [entry for entry, (_, name) in table.items()
            if name.startswith("WebKitWebProces") and descends_from_program(entry)]


def mean_brightness(path):
    """The picture's mean brightness, 0 (black) to 1 (white)."""
    return float(subprocess.run(["/usr/bin/convert", path, "-colorspace", "Gray", "-format", "%[fx:mean]", "info:"],
                                check=True, capture_output=True, text=True).stdout)


class WindowManager:
    """Openbox on the test's display, for what needs a window manager: minimising, full screen."""

    def __init__(self, xserver):
        self.process = subprocess.Popen(["openbox", "--sm-disable"], env={**os.environ, "DISPLAY": xserver.name},
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        d = xserver.display
        check = d.intern_atom("_NET_SUPPORTING_WM_CHECK")
        wait_until(lambda: d.screen().root.get_full_property(check, 0) is not None, what="the window manager")

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def listening_ports(pid):
    """The loopback TCP ports that process `pid` listens on, from /proc."""
    inodes = set()
    fd_dir = f"/proc/{pid}/fd"
    for fd in os.listdir(fd_dir):
        try:
            target = os.readlink(os.path.join(fd_dir, fd))
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[8:-1])
    ports = set()
    with open(f"/proc/{pid}/net/tcp") as table:
        next(table)
        for line in table:
            fields = line.split()
            local, state, inode = fields[1], fields[3], fields[9]
            address, port = local.split(":")
            if state == "0A" and inode in inodes and address == "0100007F":
                ports.add(int(port, 16))
    return ports


def thread_count(pid):
    return len(os.listdir(f"/proc/{pid}/task"))


def descriptor_count(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def http_get(port, target, timeout=10.0):
    """Sends one raw request line to the loopback port and returns the whole answer."""
    import socket

    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as conn:
        conn.sendall(f"GET {target} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
        chunks = []
        while True:
            chunk = conn.recv(65536)
            if not chunk:
                return b"".join(chunks)
            chunks.append(chunk)


DRIVER_EXE = os.environ.get("DOVRENNA_DRIVER_EXE", os.path.join(os.path.dirname(__file__), "..", "..", "build", "test",
                                                                "tests", "page_driver"))


class Driver(Program):
    """The shell with the program's configuration and facilities, on any URL, driven by scripts."""

    def __init__(self, xserver, url, label="main", extra_env=None):
        import threading

        super().__init__(xserver, exe=DRIVER_EXE, args=[url, label], extra_env=extra_env, stdin=True)
        self.navigations = []
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.process.stdout:
            if line.startswith("NAV "):
                self.navigations.append(line[4:].rstrip("\n"))

    def run_script(self, source):
        self.process.stdin.write(source.replace("\n", " ") + "\n")
        self.process.stdin.flush()


def report_js(expression):
    """A script fragment that sends the value of `expression` (an object) to the stand-in service."""
    return f"navigator.sendBeacon('{ORIGIN}/api/record', JSON.stringify({expression}))"


def xdotool(env, *args):
    subprocess.run(["xdotool", *args], env={**os.environ, **env}, check=True)


def click(xserver, window, x, y):
    """A real click of the primary button at (x, y) inside `window`."""
    subprocess.run(["xdotool", "mousemove", "--window", str(window.id), str(x), str(y), "click", "1"],
                   env={**os.environ, "DISPLAY": xserver.name}, check=True)


def stop_driver(driver):
    if driver.process.poll() is None:
        driver.process.kill()
    driver.process.wait(timeout=30)
    for stream in (driver.process.stdin, driver.process.stderr):
        stream.close()
    shutil.rmtree(driver.home, ignore_errors=True)


class Desktop:
    """Everything an end-to-end test stands on: Xvfb, a default browser of `browser_kind`, optionally
    a session bus with a notification server, the stand-in service, and optionally the program with its
    page loaded. `cleanup` (a test's addCleanup, or a list's append for class-wide set-ups) receives the
    stop of each piece, so nothing outlives the test even when set-up fails half-way."""

    def __init__(self, cleanup, browser_kind="stub", service_args=(), bus=False, program=True,
                 window_manager=False):
        self.xserver = Xserver()
        cleanup(self.xserver.stop)
        if window_manager:
            manager = WindowManager(self.xserver)
            cleanup(manager.stop)
        self.browser = DefaultBrowser(browser_kind)
        cleanup(self.browser.cleanup)
        env = self.browser.env()
        self.bus = self.server = None
        if bus:
            self.bus = SessionBus()
            cleanup(self.bus.stop)
            self.server = NotificationServer(self.bus)
            cleanup(lambda: self.server and self.server.stop())
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        self.env = env
        self.service = StandInService(*service_args)
        cleanup(self.service.stop)
        self.program = self.window = None
        if program:
            self.program = Program(self.xserver, extra_env=env)
            cleanup(self.program.kill)
            self.service.wait_for_event("load")
            [self.window] = wait_until(lambda: self.xserver.windows_titled(TITLE), what="the window")
