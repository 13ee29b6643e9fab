"""The Linux edition on GNOME Shell 43 (Debian 12), headless, as a player has it: the shell's own
compositor (Wayland, with Xwayland) and its own notification service, on a private session bus and a
private system bus (python-dbusmock's logind), as an ordinary user in namespaces of its own.

Input comes through the shell's remote desktop service (org.gnome.Mutter.RemoteDesktop), pictures
through its screenshot service (org.gnome.Shell.Screenshot, which answers a caller that owns
org.gnome.Screenshot). The game is checked where the player sees it: painted on the screen, in front
of another program's window after a click on its notification and after a second start from a
launcher, and on Wayland its keys."""

import os
import re
import subprocess
import time
import unittest
import urllib.parse

import desktop_session

desktop_session.enter_namespaces()

import harness  # noqa: E402 (after the namespaces: harness reads the environment they set)
from gi.repository import Gio, GLib  # noqa: E402

WIDTH, HEIGHT = 1366, 768
IDENTIFIER = "pl.kestrelgames.dovrenna"
WAYLAND_DISPLAY = "wayland-dovrenna"
GAME_BACKGROUND = (13, 20, 32)
BUTTON_GREEN = (127, 220, 160)
# The middle of the place where GNOME Shell 43 shows a banner on a 1366 x 768 screen (x, y, w, h).
BANNER = (533, 45, 300, 60)

# evdev codes and keysyms the remote desktop service takes.
BTN_LEFT = 0x110
KEYSYMS = {"Shift_L": 0xFFE1, "Control_L": 0xFFE3, "Escape": 0xFF1B, "F5": 0xFFC2, "F11": 0xFFC8,
           "plus": 0x2B, "minus": 0x2D, "0": 0x30}

wait_until = desktop_session.wait_until

unexpected_diagnostics = desktop_session.unexpected_diagnostics


class RemoteDesktop:
    """Keys and pointer through the shell's remote desktop service; the session lasts as long as
    this object's bus connection does, and its first key is lost."""

    SERVICE = "org.gnome.Mutter.RemoteDesktop"
    SESSION = "org.gnome.Mutter.RemoteDesktop.Session"

    def __init__(self, bus):
        self.bus = bus
        [self.path] = bus.call(self.SERVICE, "/org/gnome/Mutter/RemoteDesktop", self.SERVICE, "CreateSession",
                               None, "(o)")
        self._call("Start")
        self.key("Shift_L")  # the first key after the start goes nowhere

    def _call(self, method, signature=None, *args):
        self.bus.call(self.SERVICE, self.path, self.SESSION, method,
                      GLib.Variant(signature, args) if signature else None, "()")

    def _send(self, method, signature, *args):
        # Without waiting for an answer: a chord's presses and releases reach the shell together.
        # Waiting for each could hold a release back past the repeat delay of a busy machine, and
        # GTK repeats keys itself on Wayland.
        message = Gio.DBusMessage.new_method_call(self.SERVICE, self.path, self.SESSION, method)
        message.set_body(GLib.Variant(signature, args))
        message.set_flags(Gio.DBusMessageFlags.NO_REPLY_EXPECTED)
        self.bus.connection.send_message(message, Gio.DBusSendMessageFlags.NONE)

    def key(self, *names):
        """Presses the keys in order and releases them in reverse, as a chord."""
        for name in names:
            self._send("NotifyKeyboardKeysym", "(ub)", KEYSYMS[name], True)
        for name in reversed(names):
            self._send("NotifyKeyboardKeysym", "(ub)", KEYSYMS[name], False)
        self.bus.connection.flush_sync(None)
        time.sleep(0.2)

    def move_to(self, x, y):
        # Relative motion needs no screen-cast stream: first into the bottom-right corner (the
        # top-left one opens the Overview), then back by the difference.
        self._call("NotifyPointerMotionRelative", "(dd)", 4.0 * WIDTH, 4.0 * HEIGHT)
        self._call("NotifyPointerMotionRelative", "(dd)", float(x - WIDTH + 1), float(y - HEIGHT + 1))
        time.sleep(0.2)

    def click(self, x, y):
        self.move_to(x, y)
        self._call("NotifyPointerButton", "(ib)", BTN_LEFT, True)
        self._call("NotifyPointerButton", "(ib)", BTN_LEFT, False)

    def ctrl_wheel_up(self):
        self._send("NotifyKeyboardKeysym", "(ub)", KEYSYMS["Control_L"], True)
        self._send("NotifyPointerAxisDiscrete", "(ui)", 0, -1)  # vertical, one step up
        self._send("NotifyKeyboardKeysym", "(ub)", KEYSYMS["Control_L"], False)
        self.bus.connection.flush_sync(None)


class GnomeShell:
    """The shell for a whole test class, with its buses, input and screenshots."""

    def __init__(self, cleanup):
        self.session = desktop_session.Session(cleanup)
        # The program's desktop file where the shell looks for applications: it names the game's
        # window (StartupWMClass, the Wayland app id) and the notifications' desktop-entry hint.
        applications = os.path.join(self.session.home, "share")
        self.session.write_desktop_file(applications, IDENTIFIER, harness.EXE)
        self.session.add_data_dir(applications)
        # Once per user, at its start, the shell says by a banner of its own that it cannot lock the
        # screen without GNOME's display manager, and notes that it did in this file. A user who has
        # seen it once has the file; without it the shell's banner can stand where the test looks for
        # the game's, and a click on it brings nothing forward.
        shell_data = os.path.join(self.session.env["XDG_DATA_HOME"], "gnome-shell")
        os.makedirs(shell_data, exist_ok=True)
        open(os.path.join(shell_data, "lock-warning-shown"), "w").close()
        self.session.system_bus(templates=("logind",))
        self.bus = self.session.session_bus()
        self.process = self.session.start(["gnome-shell", "--headless", "--virtual-monitor", f"{WIDTH}x{HEIGHT}",
                                           "--wayland", "--wayland-display", WAYLAND_DISPLAY], "gnome-shell")
        self.bus.wait_for_name("org.gnome.Shell")
        # The shell's notification service is its own helper, which the shell starts.
        self.bus.wait_for_name("org.freedesktop.Notifications")
        info = self.bus.call("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                             "org.freedesktop.Notifications", "GetServerInformation", None, "(ssss)")
        assert info[:2] == ("gnome-shell", "GNOME"), info  # the shell's, not another server's
        self.bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                      GLib.Variant("(su)", ("org.gnome.Screenshot", 4)), "(u)")
        self.input = RemoteDesktop(self.bus)
        # The shell starts in the Overview; Esc leaves it.
        desktop_session.wait_until(self._overview_active, timeout=60, what="the Overview at the start")
        self.input.key("Escape")
        desktop_session.wait_until(lambda: not self._overview_active(), what="the Overview to close")
        # Mutter's public Xwayland display, the lowest-numbered of its two in this namespace's own
        # socket folder (it skips numbers whose lock files other tests hold in the shared /tmp), and
        # the authority file that it gives its clients.
        sockets = desktop_session.wait_until(lambda: sorted(int(n[1:]) for n in os.listdir("/tmp/.X11-unix")
                                                            if re.fullmatch(r"X\d+", n)), what="Xwayland's sockets")
        self.x_display = f":{sockets[0]}"
        [authority] = desktop_session.wait_until(
            lambda: [n for n in os.listdir(self.session.runtime_dir) if n.startswith(".mutter-Xwaylandauth.")],
            what="Xwayland's authority file")
        self.x_authority = os.path.join(self.session.runtime_dir, authority)

    def _overview_active(self):
        return self.bus.call("org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Get",
                             GLib.Variant("(ss)", ("org.gnome.Shell", "OverviewActive")), "(v)")[0]

    def screenshot(self, name):
        path = os.path.join(harness.ARTIFACTS, name)
        os.makedirs(harness.ARTIFACTS, exist_ok=True)
        ok, used = self.bus.call("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                                 "org.gnome.Shell.Screenshot", "Screenshot", GLib.Variant("(bbs)", (False, False, path)),
                                 "(bs)")
        assert ok, used
        return used


class OnGnomeShell:
    """The checks, for the program on one of GNOME's two display protocols (`backend`)."""

    backend = None

    @classmethod
    def setUpClass(cls):
        cls.shell = GnomeShell(cls.addClassCleanup)
        # The session's environment, less its home: each start of the program has a home of its own.
        cls.env = {**{k: v for k, v in cls.shell.session.env.items() if k != "HOME"},
                   "WAYLAND_DISPLAY": WAYLAND_DISPLAY, "DISPLAY": cls.shell.x_display,
                   "XAUTHORITY": cls.shell.x_authority, "GDK_BACKEND": cls.backend}

    def setUp(self):
        self.service = harness.StandInService()
        self.addCleanup(self.service.stop)
        self.monitor = self.shell.bus.monitor(self.addCleanup)
        self.program = harness.Program(None, extra_env=self.env)
        self.addCleanup(self.program.kill)
        self.service.wait_for_event("load", timeout=120)

    def eval(self, source):
        return self.service.eval(source)

    def loads(self):
        return self.service.loads()

    def shares(self, name, colour):
        shot = self.shell.screenshot(name)
        return desktop_session.share_of(shot, GAME_BACKGROUND), desktop_session.share_of(shot, colour)

    def wait_for_game_in_front(self, name, front, what):
        wait_until(lambda: (lambda game, other: game > 0.2 and other < 0.01)(*self.shares(name, front.colour)),
                           timeout=60, interval=0.5, what=what)
        self.assertFalse(front.has_focus())
        # The keyboard is the game's: F5 reloads it.
        loads = self.loads()
        self.shell.input.key("F5")
        wait_until(lambda: self.loads() > loads, what=f"a reload by F5 ({what})")

    def banner_shown(self, front_colour):
        """Whether the shell's banner covers its place over the other window."""
        shot = self.shell.screenshot(f"gnome-{self.backend}-banner.png")
        x, y, width, height = BANNER
        crop = shot + ".crop.png"
        subprocess.run(["/usr/bin/convert", shot, "-crop", f"{width}x{height}+{x}+{y}", "+repage", crop], check=True)
        return desktop_session.share_of(crop, front_colour) < 0.05

    def front_window(self, name):
        front = desktop_session.FrontWindow(self.shell.session, self.env)
        wait_until(lambda: (lambda game, other: game < 0.01 and other > 0.5)(*self.shares(name, front.colour)),
                           timeout=60, interval=0.5, what="the other window in front of the game")
        return front

    def stop_program(self):
        """Ends the program and returns its error output (kept beside the screenshots)."""
        self.program.process.terminate()
        err = self.program.wait(timeout=30)[2]
        with open(os.path.join(harness.ARTIFACTS, f"gnome-{self.backend}-{self._testMethodName}.stderr"), "w") as out:
            out.write(err)
        return err

    def test_the_game_is_painted_and_a_click_on_its_notification_and_a_second_start_bring_it_forward(self):
        def painted():
            shot = self.shell.screenshot(f"gnome-{self.backend}-game.png")
            return (desktop_session.share_of(shot, GAME_BACKGROUND) > 0.2
                    and desktop_session.share_of(shot, BUTTON_GREEN) > 0.0005)
        wait_until(painted, timeout=60, interval=0.5, what="the game painted on the screen")

        front = self.front_window(f"gnome-{self.backend}-other-window.png")
        self.service.command(navigate=harness.ORIGIN + "/__app_notify?t=" + urllib.parse.quote("Zlecenie")
                             + "&b=" + urllib.parse.quote("Gdańsk"))
        # The shell's notification service has it (through its helper, which names the sender's process).
        self.monitor.wait_for(r'member=Notify\n.*string "Zlecenie"\n\s*string "Gdańsk"')
        # The banner, at the top in the middle, until it is clicked.
        wait_until(lambda: self.banner_shown(front.colour), timeout=60, interval=0.3, what="the banner")
        self.shell.input.click(WIDTH // 2, BANNER[1] + BANNER[3] // 2)
        self.wait_for_game_in_front(f"gnome-{self.backend}-after-click.png", front,
                                    "the game in front after a click on its notification")
        front.stop()

        # A launcher's window in front; it starts the program again with the token the shell gives it.
        launcher = self.front_window(f"gnome-{self.backend}-launcher.png")
        # The player's click in the launcher, whose input the desktop's token is made for.
        self.shell.input.click(WIDTH // 2, HEIGHT // 2)
        loads = self.loads()
        token = launcher.launch([harness.EXE], {"HOME": self.program.home, "WEBKIT_DISABLE_COMPOSITING_MODE": "1"})
        self.assertNotEqual(token, "")
        self.wait_for_game_in_front(f"gnome-{self.backend}-after-second-start.png", launcher,
                                    "the game in front after a second start")
        self.assertEqual(self.loads(), loads + 1)  # the running game came forward: only F5's load
        self.assertIsNone(self.program.process.poll())
        launcher.stop()

        self.assertEqual(unexpected_diagnostics(self.stop_program()), [])


class OnWayland(OnGnomeShell, unittest.TestCase):
    backend = "wayland"

    def focus_game(self):
        if self.eval("String(document.hasFocus())") != "true":
            self.shell.input.click(WIDTH // 2, HEIGHT // 2)
        wait_until(lambda: self.eval("String(document.hasFocus())") == "true", what="the game's focus")

    def is_fullscreen(self):
        return self.eval("innerWidth + 'x' + innerHeight") == f"{WIDTH}x{HEIGHT}"

    def test_keys_as_on_x11(self):
        keys = self.shell.input
        self.focus_game()
        loads = self.loads()
        keys.key("F5")
        wait_until(lambda: self.loads() > loads, what="a reload by F5")
        self.focus_game()

        width = float(self.eval("innerWidth"))
        keys.key("Control_L", "plus")
        wait_until(lambda: float(self.eval("innerWidth")) < width, what="zoom in")
        keys.key("Control_L", "plus")
        zoomed = float(self.eval("innerWidth"))
        self.assertAlmostEqual(width / zoomed, 1.25, delta=0.02)  # two of a browser's steps: 110 %, 125 %
        keys.key("Control_L", "minus")
        wait_until(lambda: float(self.eval("innerWidth")) > zoomed, what="zoom out")
        keys.key("Control_L", "0")
        wait_until(lambda: float(self.eval("innerWidth")) == width, what="zoom reset")

        keys.key("F11")
        wait_until(self.is_fullscreen, what="full screen")
        # In F11's full screen Esc is the page's, as in browsers; F11 leaves it.
        self.eval("window.__keys = []; addEventListener('keydown', e => __keys.push(e.key)); 'listening'")
        keys.key("Escape")
        # (Only Esc: a key that GTK repeated on a busy machine comes again as the same key.)
        wait_until(lambda: self.eval("String(__keys.length > 0 && __keys.every(k => k === 'Escape'))") == "true",
                   what="the page to get Esc")
        self.assertTrue(self.is_fullscreen())
        keys.key("F11")
        wait_until(lambda: not self.is_fullscreen(), what="full screen to end")

        # Ctrl+wheel over the page zooms it, as on X11.
        width = float(self.eval("innerWidth"))
        keys.move_to(WIDTH // 2, HEIGHT // 2)
        keys.ctrl_wheel_up()
        wait_until(lambda: float(self.eval("innerWidth")) < width, what="zoom by Ctrl+wheel")

        self.assertEqual(unexpected_diagnostics(self.stop_program()), [])


class OnXwayland(OnGnomeShell, unittest.TestCase):
    backend = "x11"


if __name__ == "__main__":
    unittest.main()
