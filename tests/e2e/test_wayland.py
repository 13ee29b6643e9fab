"""The Linux edition on a Wayland desktop: a headless Weston (pixman renderer, no seat, no keyboard),
the program on GTK's Wayland backend. The game loads and is painted, notifications, a second start,
the offline page, and nothing in the program's error output but GTK's own start-up line (and the
sandboxed web process's word that the test's bus has no settings portal).

Weston's headless backend has no seat, so no test can send keys or pointer input here (its test
plugin, which could, is not part of Debian's package): key handling is covered on X11 only."""

import os
import re
import unittest
import urllib.parse

import harness

# GTK's start-up reads the keyboard of a seat that a compositor without input devices never
# announces; the line comes from gtk_init's key bindings (in the program and in the engine's web
# process), not from anything of ours.
GTK_STARTUP_LINE = re.compile(r"^\(\S+:\d+\): Gdk-CRITICAL \*\*: [0-9:.]+: "
                              r"gdk_seat_get_keyboard: assertion 'GDK_IS_SEAT \(seat\)' failed$")
# In the engine's sandbox GTK takes itself for a Flatpak program and reads the desktop's settings
# through the settings portal, which a desktop session has and this test's private bus does not.
PORTAL_SETTINGS_LINE = re.compile(r"^\(WebKitWebProcess:\d+\): Gdk-WARNING \*\*: [0-9:.]+: "
                                  r"Failed to read portal settings: GDBus\.Error:org\.freedesktop\.DBus\.Error\."
                                  r"ServiceUnknown: The name org\.freedesktop\.portal\.Desktop was not provided "
                                  r"by any \.service files$")
DIAGNOSTIC = re.compile(r"\b(CRITICAL|WARNING|Warning|ERROR)\b")

GAME_BACKGROUND = (13, 20, 32)
OFFLINE_BACKGROUND = (7, 11, 18)
BUTTON_GREEN = (127, 220, 160)


def unexpected_diagnostics(err):
    return [line for line in err.splitlines() if DIAGNOSTIC.search(line) and not GTK_STARTUP_LINE.match(line)
            and not PORTAL_SETTINGS_LINE.match(line)]


class OnWayland(unittest.TestCase):
    def setUp(self):
        self.weston = harness.Weston()
        self.addCleanup(self.weston.stop)
        self.browser = harness.DefaultBrowser("stub")
        self.addCleanup(self.browser.cleanup)
        self.bus = harness.SessionBus()
        self.addCleanup(self.bus.stop)
        self.server = harness.NotificationServer(self.bus)
        self.addCleanup(self.server.stop)
        self.env = {**self.browser.env(), **self.weston.env(), "DBUS_SESSION_BUS_ADDRESS": self.bus.address}

    def start(self):
        program = harness.Program(None, extra_env=self.env)
        self.addCleanup(program.kill)
        return program

    def stop(self, program):
        """Ends the program (nothing can click its close button here) and returns its error output."""
        program.process.terminate()
        _, _, err = program.wait(timeout=30)
        return err

    def assert_painted(self, name, background, what):
        def painted():
            shot = self.weston.screenshot(name)
            return (harness.colour_share(shot, background) > 0.2
                    and harness.colour_share(shot, BUTTON_GREEN) > 0.0005)
        harness.wait_until(painted, timeout=30, interval=0.5, what=what)

    def test_the_game_notifications_and_a_second_start(self):
        service = harness.StandInService()
        self.addCleanup(service.stop)
        program = self.start()
        load = service.wait_for_event("load", timeout=60)
        self.assertTrue(load["ua"].endswith(harness.USER_AGENT_SUFFIX))
        self.assert_painted("wayland-game.png", GAME_BACKGROUND, "the game painted on the Wayland output")

        service.command(navigate=harness.ORIGIN + "/__app_notify?t=" + urllib.parse.quote("Zlecenie") + "&b=Gdańsk")
        self.server.wait_until_titled("Zlecenie")
        [call] = self.server.notify_calls()
        self.assertEqual(call[5], "Gdańsk")

        loads = len(service.events("load"))
        second = harness.Program(None, extra_env=dict(self.env, XDG_ACTIVATION_TOKEN="dovrenna-test-wayland"))
        self.addCleanup(second.kill)
        self.assertEqual(second.wait(timeout=30), (0, "", ""))
        self.assertIsNone(program.process.poll())  # the first one keeps running
        self.assertEqual(len(service.events("load")), loads)

        self.assertEqual(unexpected_diagnostics(self.stop(program)), [])

    def test_the_offline_page_then_the_game_when_the_service_is_back(self):
        program = self.start()  # the service is not running yet
        self.assert_painted("wayland-offline-page.png", OFFLINE_BACKGROUND, "the offline page")
        service = harness.StandInService()
        self.addCleanup(service.stop)
        service.wait_for_event("load", timeout=90)  # the retry comes by itself
        self.assert_painted("wayland-game-after-offline.png", GAME_BACKGROUND, "the game after the retry")
        self.assertEqual(unexpected_diagnostics(self.stop(program)), [])


if __name__ == "__main__":
    unittest.main()
