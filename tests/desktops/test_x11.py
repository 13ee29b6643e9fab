"""The Linux edition on an X11 desktop with a real notification server: Xvfb, Openbox and GNOME's
notification-daemon (its bubbles are windows of its own, and a click on one invokes the
notification's default action), on a private session bus, as an ordinary user in namespaces of its
own. The game is checked where the player sees it: painted on the screen, in front of another
program's window after a click on its notification's bubble and after a second start from a
launcher."""

import subprocess
import unittest
import urllib.parse

import desktop_session

desktop_session.enter_namespaces()

import harness  # noqa: E402 (after the namespaces: harness reads the environment they set)
from Xlib import X  # noqa: E402

WIDTH, HEIGHT = 1366, 768
GAME_BACKGROUND = (13, 20, 32)
BUTTON_GREEN = (127, 220, 160)
NOTIFICATION_DAEMON = "/usr/lib/notification-daemon/notification-daemon"

wait_until = desktop_session.wait_until

unexpected_diagnostics = desktop_session.unexpected_diagnostics


class OnX11(unittest.TestCase):
    def setUp(self):
        self.session = desktop_session.Session(self.addCleanup)
        self.bus = self.session.session_bus()
        self.xserver = harness.Xserver(WIDTH, HEIGHT)
        self.addCleanup(self.xserver.stop)
        manager = harness.WindowManager(self.xserver)
        self.addCleanup(manager.stop)
        self.env = {**{k: v for k, v in self.session.env.items() if k != "HOME"}, "DISPLAY": self.xserver.name,
                    "GDK_BACKEND": "x11"}
        self.session.start([NOTIFICATION_DAEMON], "notification-daemon", env=self.env)
        self.bus.wait_for_name("org.freedesktop.Notifications")
        self.monitor = self.bus.monitor(self.addCleanup)
        self.service = harness.StandInService()
        self.addCleanup(self.service.stop)
        self.program = harness.Program(self.xserver, extra_env=self.env)
        self.addCleanup(self.program.kill)
        self.service.wait_for_event("load", timeout=120)
        [self.window] = wait_until(lambda: self.xserver.windows_titled(harness.TITLE), what="the window")

    def xdotool(self, *args):
        harness.xdotool({"DISPLAY": self.xserver.name}, *args)

    def loads(self):
        return self.service.loads()

    def screenshot(self, name):
        path = f"{harness.ARTIFACTS}/{name}"
        subprocess.run(["/usr/bin/import", "-display", self.xserver.name, "-window", "root", path], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return path

    def shares(self, name, colour):
        shot = self.screenshot(name)
        return desktop_session.share_of(shot, GAME_BACKGROUND), desktop_session.share_of(shot, colour)

    def active_window(self):
        d = self.xserver.display
        active = d.screen().root.get_full_property(d.intern_atom("_NET_ACTIVE_WINDOW"), X.AnyPropertyType)
        return active.value[0] if active is not None and len(active.value) else 0

    def front_window(self, name):
        front = desktop_session.FrontWindow(self.session, self.env)
        wait_until(lambda: (lambda game, other: game < 0.01 and other > 0.5)(*self.shares(name, front.colour)),
                           timeout=60, interval=0.5, what="the other window in front of the game")
        return front

    def wait_for_game_in_front(self, name, front, what):
        wait_until(lambda: (lambda game, other: game > 0.2 and other < 0.01)(*self.shares(name, front.colour)),
                           timeout=60, interval=0.5, what=what)
        wait_until(lambda: self.active_window() == self.window.id, what=f"the game active ({what})")
        self.assertFalse(front.has_focus())
        # The keyboard is the game's: F5 (sent to whichever window has the focus) reloads it.
        loads = self.loads()
        self.xdotool("key", "F5")
        wait_until(lambda: self.loads() > loads, what=f"a reload by F5 ({what})")

    def bubble(self):
        """notification-daemon's bubble: a shown window of its own, of the notification type."""
        d = self.xserver.display
        kind = d.intern_atom("_NET_WM_WINDOW_TYPE")
        notification = d.intern_atom("_NET_WM_WINDOW_TYPE_NOTIFICATION")
        pending = list(d.screen().root.query_tree().children)
        while pending:
            window = pending.pop(0)
            try:
                types = window.get_full_property(kind, X.AnyPropertyType)
                if (types is not None and notification in types.value
                        and window.get_attributes().map_state == X.IsViewable):
                    return window
                pending.extend(window.query_tree().children)
            except Exception:  # a window that went meanwhile
                continue
        return None

    def test_the_game_is_painted_and_a_click_on_its_notification_and_a_second_start_bring_it_forward(self):
        def painted():
            shot = self.screenshot("x11-game.png")
            return (desktop_session.share_of(shot, GAME_BACKGROUND) > 0.2
                    and desktop_session.share_of(shot, BUTTON_GREEN) > 0.0005)
        wait_until(painted, timeout=60, interval=0.5, what="the game painted on the screen")

        front = self.front_window("x11-other-window.png")
        self.service.command(navigate=harness.ORIGIN + "/__app_notify?t=" + urllib.parse.quote("Zlecenie")
                             + "&b=" + urllib.parse.quote("Gdańsk"))
        self.monitor.wait_for(r'member=Notify\n.*string "Zlecenie"\n\s*string "Gdańsk"')
        bubble = wait_until(self.bubble, what="the notification's bubble")
        geometry = bubble.get_geometry()
        harness.click(self.xserver, bubble, geometry.width // 2, geometry.height // 2)
        # The server reported the click, and the game came forward for it.
        self.monitor.wait_for(r"member=ActionInvoked\n\s*uint32 \d+\n\s*string \"default\"")
        self.wait_for_game_in_front("x11-after-click.png", front, "the game in front after a click on its bubble")
        front.stop()

        # A launcher's window in front; the player's click in it, then a second start with the
        # startup id that the launcher's display gives it.
        launcher = self.front_window("x11-launcher.png")
        self.xdotool("mousemove", str(WIDTH // 2), str(HEIGHT // 2), "click", "1")
        loads = self.loads()
        token = launcher.launch([harness.EXE], {"HOME": self.program.home, "WEBKIT_DISABLE_COMPOSITING_MODE": "1"})
        self.assertRegex(token, r"_TIME\d+$")
        self.wait_for_game_in_front("x11-after-second-start.png", launcher, "the game in front after a second start")
        self.assertEqual(self.loads(), loads + 1)  # the running game came forward: only F5's load
        self.assertIsNone(self.program.process.poll())
        launcher.stop()

        self.program.process.terminate()
        err = self.program.wait(timeout=30)[2]
        with open(f"{harness.ARTIFACTS}/x11.stderr", "w") as out:  # kept beside the screenshots
            out.write(err)
        self.assertEqual(unexpected_diagnostics(err), [])


if __name__ == "__main__":
    unittest.main()
