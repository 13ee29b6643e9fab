"""Shared pieces of the suites on the real desktops: a private desktop session that a test builds
around a real compositor and notification server, as an ordinary user, in namespaces of its own.

The interface (kept stable for every suite in this folder):

  enter_namespaces(user=PLAYER)
      Call first, at the top of a test module, before anything starts. Runs the whole test process
      again in new mount, network, PID, IPC and UTS namespaces, as `user` (no supplementary groups):
      the loopback interface is up, /tmp/.X11-unix and /tmp/.ICE-unix are private (a compositor's
      Xwayland and an Xvfb pick display numbers that no other test can hold), and every process
      started by the test ends with it (the namespace's first process is the test). Test artifacts
      go to DOVRENNA_ARTIFACTS/desktops, which the user may write. Returns in the new process only.

  Session(cleanup)
      A desktop session's folders and environment: `runtime_dir` (XDG_RUNTIME_DIR, 0700), `home`,
      `env` (the environment every process of the session starts with: HOME, XDG_*, LANG, PATH).
      `cleanup` (a test's addCleanup) receives the stop of every piece.
      .add_data_dir(path)              put a folder first in XDG_DATA_DIRS (desktop files, icons).
      .session_bus(keep=())            a private session bus activating the system's service files,
                                       but no notification server except the service files named in
                                       `keep` (file names in /usr/share/dbus-1/services). -> Bus
      .system_bus(templates=())        a private system bus with python-dbusmock templates on it
                                       (e.g. "logind"); DBUS_SYSTEM_BUS_ADDRESS goes into env. -> Bus
      .start(argv, name, env=None)     a process of the session (its output in runtime_dir/name.log,
                                       read with .log(name)); stopped at cleanup. -> Popen
      .log(name)                       what that process has written so far.
      .write_desktop_file(folder, identifier, exec_line)
                                       the program's desktop file from desktop/linux/dovrenna.desktop.in
                                       with Exec replaced, at folder/applications/<identifier>.desktop.

  Bus(address)
      .call(name, path, interface, method, args=None, reply="()", timeout=90) a method call (GLib
                                       GVariant arguments; returns the unpacked reply tuple).
      .wait_for_name(name, timeout)    until `name` has an owner; .owner_pid(name).
      .monitor(cleanup) -> Monitor     dbus-monitor on the notification interface.

  Monitor
      .text()                          everything seen: Notify calls, ActionInvoked, ActivationToken,
                                       NotificationClosed (dbus-monitor's own format).
      .wait_for(pattern, timeout)      until `pattern` (a regular expression) is in the text.

  FrontWindow(session, env, colour)
      Another program's window, a plain GTK 3 window of one colour that covers the screen and takes
      the focus: what the game must come in front of. It is also a launcher, as a desktop's is:
      .launch(argv, env) starts argv through GIO with this window's display launch context, which
      asks the desktop for a startup id or activation token and hands it to the new process
      (DESKTOP_STARTUP_ID, and XDG_ACTIVATION_TOKEN where GLib sets it). Returns the token (empty
      when the desktop gave none). .present() asks for the focus again (without a token: GNOME
      Shell refuses it; start a new FrontWindow instead). .has_focus(). .stop().

  share_of(path, rgb)    the share of a picture's pixels within 2 % of colour rgb (0..1).
  wait_until(predicate, timeout, interval, what)   the predicate's first true value, or AssertionError.
  unexpected_diagnostics(err)   a program's diagnostic lines but the settings portal's, which every
                         sandboxed web process prints without a portal on the bus.
  PLAYER                 the ordinary user's id (nobody); NOTIFICATION_SERVER, the server's bus name.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import frames  # noqa: E402 (these two read no environment, unlike the harness)
import waiting  # noqa: E402

PLAYER = 65534  # nobody: a player's user, no rights beyond its own files
_INSIDE = "DOVRENNA_DESKTOP_NAMESPACES"
PYTHON = "/usr/bin/python3"


def wait_until(predicate, timeout=60.0, interval=0.1, what="condition"):
    """A wait generous enough for a desktop, a browser engine and a build sharing two cores."""
    return waiting.wait_until(predicate, timeout=timeout, interval=interval, what=what)


# In the engine's sandbox GTK takes itself for a Flatpak program and reads the desktop's settings
# through the settings portal, which a desktop session has (xdg-desktop-portal and its backend) and
# these tests' private buses do not.
PORTAL_SETTINGS_LINE = re.compile(r"^\(WebKitWebProcess:\d+\): Gdk-WARNING \*\*: [0-9:.]+: "
                                  r"Failed to read portal settings: GDBus\.Error:org\.freedesktop\.DBus\.Error\."
                                  r"ServiceUnknown: The name org\.freedesktop\.portal\.Desktop was not provided "
                                  r"by any \.service files$")
DIAGNOSTIC = re.compile(r"\b(CRITICAL|WARNING|Warning|ERROR|Error)\b")


def unexpected_diagnostics(err):
    """The lines of a program's error output that are diagnostics, but the settings portal's."""
    return [line for line in err.splitlines() if DIAGNOSTIC.search(line) and not PORTAL_SETTINGS_LINE.match(line)]


def enter_namespaces(user=PLAYER):
    if os.environ.get(_INSIDE) == "1":
        return
    artifacts = os.path.join(os.environ.get("DOVRENNA_ARTIFACTS", os.path.join(tempfile.gettempdir(),
                                                                                 "dovrenna-test-artifacts")),
                             "desktops")
    os.makedirs(artifacts, exist_ok=True)
    os.chown(artifacts, user, user)
    env = dict(os.environ, **{_INSIDE: "1", "DOVRENNA_ARTIFACTS": artifacts})
    # The namespaces' own setup runs as root; the test then runs as the user, with no capabilities.
    setup = ("ip link set lo up && mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix && "
             "mount -t tmpfs -o mode=1777 tmpfs /tmp/.ICE-unix && "
             f'exec setpriv --reuid={user} --regid={user} --clear-groups --inh-caps=-all -- "$@"')
    for folder in ("/tmp/.X11-unix", "/tmp/.ICE-unix"):
        os.makedirs(folder, mode=0o1777, exist_ok=True)
    argv = ["unshare", "--mount", "--net", "--pid", "--ipc", "--uts", "--fork", "--kill-child", "--mount-proc",
            "--", "/bin/sh", "-c", setup, "sh", PYTHON, *sys.orig_argv[1:]]
    sys.stdout.flush()
    sys.stderr.flush()
    completed = subprocess.run(argv, env=env)
    os._exit(completed.returncode)


share_of = frames.colour_share


class Bus:
    def __init__(self, address):
        from gi.repository import Gio

        self.address = address
        self._gio = Gio
        self.connection = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)

    def call(self, name, path, interface, method, args=None, reply="()", timeout=90):
        from gi.repository import GLib

        answer = self.connection.call_sync(name, path, interface, method, args, GLib.VariantType(reply),
                                           self._gio.DBusCallFlags.NONE, int(timeout * 1000), None)
        return answer.unpack()

    def has_owner(self, name):
        from gi.repository import GLib

        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                         GLib.Variant("(s)", (name,)), "(b)")[0]

    def wait_for_name(self, name, timeout=120):
        wait_until(lambda: self.has_owner(name), timeout=timeout, interval=0.2, what=f"{name} on the bus")

    def owner_pid(self, name):
        from gi.repository import GLib

        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), "(u)")[0]

    def monitor(self, cleanup):
        return Monitor(self, cleanup)

    def close(self):
        self.connection.close_sync(None)


class Monitor:
    def __init__(self, bus, cleanup):
        self._file = tempfile.NamedTemporaryFile("w+", prefix="dbus-monitor-", suffix=".log")
        self._process = subprocess.Popen(
            ["dbus-monitor", "--address", bus.address, "interface='org.freedesktop.Notifications'"],
            stdout=self._file, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        cleanup(self.stop)
        # dbus-monitor announces itself with a NameAcquired signal once it listens.
        wait_until(lambda: "NameAcquired" in self.text(), what="dbus-monitor to listen")

    def text(self):
        with open(self._file.name, encoding="utf-8", errors="replace") as reader:
            return reader.read()

    def wait_for(self, pattern, timeout=60):
        return wait_until(lambda: re.search(pattern, self.text(), re.S), timeout=timeout, interval=0.2,
                          what=f"{pattern!r} on the bus")

    def stop(self):
        if self._process.poll() is None:
            self._process.terminate()
            self._process.wait(timeout=10)
        self._file.close()


_SESSION_POLICY = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>{kind}</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  {servicedir}
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

NOTIFICATION_SERVER = "org.freedesktop.Notifications"


def _service_names(path):
    with open(path, encoding="utf-8", errors="replace") as reader:
        return re.findall(r"^Name=(\S+)", reader.read(), re.M)


class Session:
    def __init__(self, cleanup):
        self._cleanup = cleanup
        self.runtime_dir = tempfile.mkdtemp(prefix="dovrenna-desktop-runtime-")
        os.chmod(self.runtime_dir, 0o700)
        self.home = tempfile.mkdtemp(prefix="dovrenna-desktop-home-")
        cleanup(lambda: shutil.rmtree(self.runtime_dir, ignore_errors=True))
        cleanup(lambda: shutil.rmtree(self.home, ignore_errors=True))
        self._data_dirs = ["/usr/local/share", "/usr/share"]
        self.env = {
            "HOME": self.home, "XDG_RUNTIME_DIR": self.runtime_dir, "LANG": "C.UTF-8",
            "PATH": "/usr/local/bin:/usr/bin:/bin:/usr/games",
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_DATA_DIRS": ":".join(self._data_dirs),
        }
        if "DOVRENNA_ARTIFACTS" in os.environ:
            self.env["DOVRENNA_ARTIFACTS"] = os.environ["DOVRENNA_ARTIFACTS"]
        self._logs = {}

    def add_data_dir(self, path):
        self._data_dirs.insert(0, path)
        self.env["XDG_DATA_DIRS"] = ":".join(self._data_dirs)

    def _bus_daemon(self, kind, socket, servicedir):
        config = os.path.join(self.runtime_dir, f"{kind}-bus.conf")
        with open(config, "w") as writer:
            writer.write(_SESSION_POLICY.format(kind=kind, socket=socket,
                                                servicedir=f"<servicedir>{servicedir}</servicedir>" if servicedir else ""))
        process = self.start(["dbus-daemon", "--nofork", f"--config-file={config}", "--print-address=1"],
                             f"{kind}-bus", stdout=subprocess.PIPE)
        address = process.stdout.readline().strip()
        if not address:
            raise RuntimeError(f"the {kind} bus did not start: {self.log(kind + '-bus')}")
        return address

    def session_bus(self, keep=()):
        """A bus started with the system's service files, as a desktop session's is, less every
        notification server not named in `keep`: a private bus activates whichever one it finds."""
        services = os.path.join(self.runtime_dir, "services")
        os.makedirs(services, exist_ok=True)
        for name in sorted(os.listdir("/usr/share/dbus-1/services")):
            path = os.path.join("/usr/share/dbus-1/services", name)
            if NOTIFICATION_SERVER in _service_names(path) and name not in keep:
                continue
            os.symlink(path, os.path.join(services, name))
        address = self._bus_daemon("session", os.path.join(self.runtime_dir, "bus"), services)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        bus = Bus(address)
        self._cleanup(bus.close)
        return bus

    def system_bus(self, templates=()):
        address = self._bus_daemon("system", os.path.join(self.runtime_dir, "system_bus_socket"), None)
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = address
        bus = Bus(address)
        self._cleanup(bus.close)
        for template in templates:
            self.start([PYTHON, "-m", "dbusmock", "--system", "--template", template], f"dbusmock-{template}")
        return bus

    def start(self, argv, name, env=None, stdout=None):
        log = open(os.path.join(self.runtime_dir, name + ".log"), "w")
        self._logs[name] = log.name
        process = subprocess.Popen(argv, env={**self.env, **(env or {})}, stdin=subprocess.DEVNULL,
                                   stdout=stdout or log, stderr=log, text=True, start_new_session=True)

        def stop():
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
            if process.stdout:
                process.stdout.close()
            log.close()
            # Kept beside the screenshots, one per session, for a failure to be read afterwards.
            if "DOVRENNA_ARTIFACTS" in self.env:
                session = os.path.basename(self.runtime_dir).rsplit("-", 1)[-1]
                shutil.copy(log.name, os.path.join(self.env["DOVRENNA_ARTIFACTS"], f"{name}-{session}.log"))
        self._cleanup(stop)
        return process

    def log(self, name):
        with open(self._logs[name], encoding="utf-8", errors="replace") as reader:
            return reader.read()

    def write_desktop_file(self, folder, identifier, exec_line):
        with open(os.path.join(HERE, "..", "..", "desktop", "linux", "dovrenna.desktop.in"), encoding="utf-8") as r:
            text = r.read().replace("@DOVRENNA_IDENTIFIER@", identifier)
        text = re.sub(r"^Exec=dovrenna-desktop$", f"Exec={exec_line}", text, flags=re.M)
        os.makedirs(os.path.join(folder, "applications"), exist_ok=True)
        path = os.path.join(folder, "applications", identifier + ".desktop")
        with open(path, "w", encoding="utf-8") as writer:
            writer.write(text)
        return path


class FrontWindow:
    def __init__(self, session, env, colour=(200, 30, 160)):
        self.colour = colour
        self.process = subprocess.Popen(
            [PYTHON, os.path.abspath(__file__), "front-window", json.dumps(list(colour))],
            env={**session.env, **env}, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            text=True, start_new_session=True)
        session._cleanup(self.stop)
        line = self.process.stdout.readline()
        if line.strip() != "shown":
            raise RuntimeError("the front window did not start: " + line + self.process.stderr.read())

    def _ask(self, *words):
        self.process.stdin.write(json.dumps(words) + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline()
        if not answer:
            raise RuntimeError("the front window has gone: " + self.process.stderr.read())
        return json.loads(answer)

    def present(self):
        return self._ask("present")

    def launch(self, argv, env):
        return self._ask("launch", argv, env)

    def has_focus(self):
        return self._ask("focus")

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)
        for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
            stream.close()


def _run_front_window(colour):
    """The front window's own process: a GTK 3 window that covers the screen, commands on stdin."""
    import threading

    import gi

    gi.require_version("Gtk", "3.0")
    gi.require_version("Gdk", "3.0")
    from gi.repository import Gdk, Gio, GLib, Gtk

    window = Gtk.Window(title="Inne okno")
    css = Gtk.CssProvider()
    css.load_from_data(("window { background-color: rgb(%d,%d,%d); }" % tuple(colour)).encode())
    Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), css, Gtk.STYLE_PROVIDER_PRIORITY_USER)
    window.set_decorated(False)
    window.connect("destroy", Gtk.main_quit)
    geometry = Gdk.Display.get_default().get_monitor(0).get_geometry()
    window.set_default_size(geometry.width, geometry.height)
    window.move(0, 0)
    focused = threading.Event()
    window.connect("focus-in-event", lambda *_: focused.set())
    window.show_all()
    window.present()

    def reply(value):
        sys.stdout.write(json.dumps(value) + "\n")
        sys.stdout.flush()

    def launch(argv, env):
        context = Gdk.Display.get_default().get_app_launch_context()
        context.set_timestamp(Gtk.get_current_event_time())
        for name, value in env.items():
            context.setenv(name, value)
        tokens = []
        context.connect("launched", lambda _c, _info, data: tokens.append(
            data.lookup_value("startup-notification-id", None)))
        info = Gio.AppInfo.create_from_commandline(" ".join(GLib.shell_quote(a) for a in argv), "dovrenna-test",
                                                   Gio.AppInfoCreateFlags.SUPPORTS_STARTUP_NOTIFICATION)
        info.launch([], context)
        reply(tokens[0].unpack() if tokens and tokens[0] is not None else "")

    def command(line):
        words = json.loads(line)
        if words[0] == "present":
            window.present_with_time(Gtk.get_current_event_time())
            reply(True)
        elif words[0] == "launch":
            launch(words[1], words[2])
        elif words[0] == "focus":
            reply(window.is_active())
        return False

    def read_commands():
        for line in sys.stdin:
            GLib.idle_add(command, line)
        GLib.idle_add(Gtk.main_quit)

    announced = []

    def announce():
        if announced:
            return False  # mapped again
        announced.append(True)
        sys.stdout.write("shown\n")
        sys.stdout.flush()
        # Commands are read on a thread of this helper's own, for the helper's whole life; each is
        # handed to GTK's main loop.
        threading.Thread(target=read_commands, name="commands", daemon=True).start()
        return False

    window.connect("map-event", lambda *_: GLib.timeout_add(300, announce) and False)
    Gtk.main()


if __name__ == "__main__" and len(sys.argv) > 1 and sys.argv[1] == "front-window":
    _run_front_window(json.loads(sys.argv[2]))
