"""The Linux edition as the desktop meets it: a browser profile of its own that keeps the player signed
in, one identity (window class, notifications, desktop file), and one running instance."""

import configparser
import os
import shlex
import shutil
import tempfile
import unittest

from Xlib import X

import harness

IDENTIFIER = "pl.kestrelgames.dovrenna"
# The desktop file as the build makes it for the package.
DESKTOP_FILE = os.path.join(os.path.dirname(os.path.abspath(harness.EXE)), "linux", IDENTIFIER + ".desktop")


def desktop_entry(key):
    with open(DESKTOP_FILE, encoding="utf-8") as entry:
        for line in entry:
            if line.startswith(key + "="):
                return line.strip().split("=", 1)[1]
    return None


class Profile(unittest.TestCase):
    def setUp(self):
        desktop = harness.Desktop(self.addCleanup, browser_kind="none", program=False)
        self.xserver, self.service = desktop.xserver, desktop.service
        self.xdg = tempfile.mkdtemp(prefix="dovrenna-xdg-profile-")
        self.addCleanup(shutil.rmtree, self.xdg, True)
        self.env = {**desktop.env, "XDG_DATA_HOME": os.path.join(self.xdg, "data"),
                    "XDG_CACHE_HOME": os.path.join(self.xdg, "cache")}

    def run_program(self, during):
        after = self.service.last_seq()
        program = harness.Program(self.xserver, extra_env=self.env)
        self.addCleanup(program.kill)
        load = self.service.wait_for_event("load", after=after)
        during(load)
        [window] = harness.wait_until(lambda: self.xserver.windows_titled(harness.TITLE), what="the window")
        self.xserver.close_window(window)
        code, _, err = program.wait(timeout=30)
        self.assertEqual(code, 0, err)
        return [e for e in self.service.events("request", after=after) if e["path"] == "/"]

    def test_cookies_with_an_expiry_survive_a_restart_and_session_cookies_do_not(self):
        def set_cookies(_):
            after = self.service.last_seq()
            self.service.command(eval="fetch('/set-cookies').then(r => r.text())")
            self.assertTrue(self.service.wait_for_event("eval", after=after)["ok"])

        first = self.run_program(set_cookies)
        self.assertEqual(first[0]["cookie"], "")
        second = self.run_program(lambda _: None)
        self.assertEqual(second[0]["cookie"], "trwale=tak")

        # Everything the web view keeps lies under the identifier, in the data and cache folders.
        data = os.path.join(self.xdg, "data")
        self.assertTrue(os.path.isfile(os.path.join(data, IDENTIFIER, "cookies.sqlite")))
        self.assertEqual(sorted(os.listdir(data)), [IDENTIFIER])
        # The system's GL driver keeps a shader cache of its own there, whatever program draws.
        cache = os.path.join(self.xdg, "cache")
        self.assertEqual(sorted(set(os.listdir(cache)) - {"mesa_shader_cache"}), [IDENTIFIER])


class Identity(unittest.TestCase):
    def setUp(self):
        desktop = harness.Desktop(self.addCleanup, bus=True)
        self.xserver, self.service, self.server = desktop.xserver, desktop.service, desktop.server
        self.program, self.window, self.env = desktop.program, desktop.window, desktop.env

    def test_window_class_notifications_and_desktop_file_share_the_identifier(self):
        self.assertEqual(os.path.basename(DESKTOP_FILE), IDENTIFIER + ".desktop")
        self.assertEqual(desktop_entry("StartupWMClass"), IDENTIFIER)
        self.assertEqual(self.window.get_wm_class(), (IDENTIFIER, IDENTIFIER))
        self.service.command(navigate=harness.ORIGIN + "/__app_notify?t=tożsamość")
        self.server.wait_until_titled("tożsamość")
        hints = self.server.notify_calls()[0][7]
        self.assertEqual(hints["desktop-entry"], IDENTIFIER)

    def test_a_second_start_brings_the_first_window_forward_and_ends(self):
        d = self.xserver.display
        other = d.screen().root.create_window(0, 0, 50, 50, 0, X.CopyFromParent)
        other.map()
        d.sync()
        other.set_input_focus(X.RevertToParent, X.CurrentTime)
        d.sync()
        loads = len(self.service.events("load"))
        second = harness.Program(self.xserver, extra_env=self.env)
        self.addCleanup(second.kill)
        code, out, err = second.wait(timeout=30)
        self.assertEqual((code, out, err), (0, "", ""))
        harness.wait_until(lambda: d.get_input_focus().focus == self.window, what="the first window to get the focus")
        self.assertIsNone(self.program.process.poll())  # the first one keeps running
        self.assertEqual(len(self.xserver.windows_titled(harness.TITLE)), 1)
        self.assertEqual(len(self.service.events("load")), loads)

    # The desktop's permission to bring the window forward (an X11 startup id here; a Wayland
    # compositor's xdg-activation token takes the same road) reaches window main.
    def startup_id(self):
        d = self.xserver.display
        prop = self.window.get_full_property(d.intern_atom("_NET_STARTUP_ID"), 0)
        return bytes(prop.value).decode() if prop is not None else None

    def test_a_notification_click_hands_its_activation_token_to_the_window(self):
        self.service.command(navigate=harness.ORIGIN + "/__app_notify?t=token")
        self.server.wait_until_titled("token")
        self.assertIsNone(self.startup_id())
        self.server.click(1, activation_token="dovrenna-test-click_TIME4242")
        harness.wait_until(lambda: self.startup_id() == "dovrenna-test-click_TIME4242",
                           what="the click's token on the window")

    def test_a_second_start_hands_its_startup_id_to_the_first_window(self):
        for variable, token in (("DESKTOP_STARTUP_ID", "dovrenna-test-start_TIME77"),
                                ("XDG_ACTIVATION_TOKEN", "dovrenna-test-activation")):
            second = harness.Program(self.xserver, extra_env=dict(self.env, **{variable: token}))
            self.addCleanup(second.kill)
            self.assertEqual(second.wait(timeout=30), (0, "", ""))
            harness.wait_until(lambda t=token: self.startup_id() == t, what=f"{variable} on the window")


class GraphicsCompatibility(unittest.TestCase):
    def test_the_desktop_action_starts_the_game_without_compositing(self):
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(DESKTOP_FILE, encoding="utf-8")
        self.assertEqual(entry["Desktop Entry"]["Actions"], "compatible-graphics;")
        action = entry["Desktop Action compatible-graphics"]
        self.assertEqual(action["Name"], "Tryb zgodności grafiki")
        command = shlex.split(action["Exec"])
        self.assertEqual(command[-1], "dovrenna-desktop")
        # As the desktop runs it, with the program found where the package puts it on PATH.
        desktop = harness.Desktop(self.addCleanup, browser_kind="none", program=False)
        program = harness.Program(desktop.xserver, exe=shutil.which(command[0]),
                                  args=[*command[1:-1], harness.EXE], extra_env=desktop.env)
        self.addCleanup(program.kill)
        desktop.service.wait_for_event("load")
        harness.wait_until(lambda: desktop.xserver.windows_titled(harness.TITLE), what="the window")
        with open(f"/proc/{program.process.pid}/environ", "rb") as environ:
            variables = dict(item.split(b"=", 1) for item in environ.read().split(b"\0") if b"=" in item)
        self.assertEqual(variables.get(b"WEBKIT_DISABLE_COMPOSITING_MODE"), b"1")
        self.assertEqual(variables.get(b"WEBKIT_DISABLE_DMABUF_RENDERER"), b"1")
        self.assertEqual(os.readlink(f"/proc/{program.process.pid}/exe"), os.path.realpath(harness.EXE))


if __name__ == "__main__":
    unittest.main()
