"""The Linux edition on sway 1.7 with mako as the notification server, both as Debian 12 ships them,
headless (wlroots' headless backend, pixman renderer, no input devices but the test's own virtual
pointer and keyboard), as an ordinary user in namespaces of its own.

What sway does with a request to bring a window forward (sway's `focus_on_window_activation`, whose
default is `urgent`, and Debian's /etc/sway/config does not change it): an xdg-activation request
with a token that wlroots granted marks the window urgent, or focuses it under `focus` (and under
`smart` when its workspace is shown). wlroots 0.15 grants a token asked for with a seat's serial only
for the surface that has the keyboard focus, and one asked for without a serial always; a request
with a token it did not grant does nothing at all.

mako asks for a token on a pointer click with its own surface and the click's serial, and wlroots
refuses it ("surface doesn't have keyboard focus"): mako's layer surface never has the keyboard. It
sends the refused token all the same (ActivationToken, then ActionInvoked). `makoctl invoke` sends
ActionInvoked alone. Either way the best that sway allows a program is a token of its own, asked
for without a serial, which sway then handles as its configuration says: urgent by default."""

import json
import os
import subprocess
import time
import unittest
import urllib.parse

import desktop_session

desktop_session.enter_namespaces()

import harness  # noqa: E402  (after the namespaces: it reads the artifacts folder they set)
import wayland_client  # noqa: E402

WIDTH, HEIGHT = 1366, 768
GAME_BACKGROUND = (13, 20, 32)
BUTTON_GREEN = (127, 220, 160)
APP_ID = "pl.kestrelgames.dovrenna"
# mako's notifications as its configuration here places them: the top right corner, 300 pixels wide,
# 10 from the edges (mako's own defaults, written out so that a click knows where one is).
MAKO_CONFIG = "anchor=top-right\nwidth=300\nheight=100\nmargin=10\n"
NOTIFICATION_SPOT = (WIDTH - 10 - 150, 10 + 30)
MAKO_BACKGROUND = (0x28, 0x55, 0x77)

unexpected_diagnostics = desktop_session.unexpected_diagnostics


class Sway:
    """sway on the headless backend with a configuration of the test's, one output of WIDTH×HEIGHT."""

    def __init__(self, session, activation=None):
        self.session = session
        config = os.path.join(session.home, "sway.conf")
        with open(config, "w") as out:
            out.write(f"output HEADLESS-1 mode {WIDTH}x{HEIGHT}\nxwayland disable\n")
            if activation is not None:
                out.write(f"focus_on_window_activation {activation}\n")
        self.process = session.start(["sway", "-c", config], "sway", env={
            "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"})
        runtime = session.runtime_dir
        socket = harness.wait_until(lambda: next((n for n in sorted(os.listdir(runtime))
                                                  if n.startswith("wayland-") and not n.endswith(".lock")), None),
                                    timeout=30, what="sway's Wayland socket")
        ipc = harness.wait_until(lambda: next((n for n in os.listdir(runtime) if n.startswith("sway-ipc.")), None),
                                 timeout=30, what="sway's IPC socket")
        self.env = {"WAYLAND_DISPLAY": socket, "SWAYSOCK": os.path.join(runtime, ipc)}
        session.env.update(self.env)
        # The player's pointer, for the whole test: mako takes a pointer when the seat announces one.
        self.connection = wayland_client.Connection(socket, runtime)
        session._cleanup(self.connection.close)
        self.pointer = wayland_client.VirtualPointer(self.connection, WIDTH, HEIGHT)
        self.keyboard = wayland_client.VirtualKeyboard(self.connection)

    def message(self, *command):
        return subprocess.run(["swaymsg", *command], env={**self.session.env}, check=True, capture_output=True,
                              text=True, timeout=30).stdout

    def views(self):
        """{title: node} of every window in sway's tree."""
        found = {}

        def walk(node):
            if node.get("type") in ("con", "floating_con") and node.get("name") is not None and not node["nodes"]:
                found[node["name"]] = node
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(json.loads(self.message("-t", "get_tree")))
        return found

    def view(self, title):
        return self.views().get(title)

    def focus(self, title):
        self.message(f'[title="^{title}$"] focus')
        harness.wait_until(lambda: (self.view(title) or {}).get("focused"), what=f"{title!r} focused")

    def screenshot(self, name):
        os.makedirs(harness.ARTIFACTS, exist_ok=True)
        path = os.path.join(harness.ARTIFACTS, name)
        subprocess.run(["grim", path], env={**self.session.env}, check=True, timeout=30)
        return path


class OnSway(unittest.TestCase):
    activation = None  # sway's default: urgent

    def setUp(self):
        self.session = desktop_session.Session(self.addCleanup)
        self.bus = self.session.session_bus()
        self.monitor = self.bus.monitor(self.addCleanup)
        self.sway = Sway(self.session, self.activation)
        config_folder = os.path.join(self.session.env["XDG_CONFIG_HOME"], "mako")
        os.makedirs(config_folder)
        with open(os.path.join(config_folder, "config"), "w") as out:
            out.write(MAKO_CONFIG)
        self.session.start(["mako"], "mako")
        self.bus.wait_for_name(desktop_session.NOTIFICATION_SERVER)
        self.service = harness.StandInService()
        self.addCleanup(self.service.stop)
        self.env = {**self.session.env, "GDK_BACKEND": "wayland"}
        self.program = self.start_program()
        self.service.wait_for_event("load", timeout=90)
        harness.wait_until(lambda: self.game(), what="the game's window")

    def start_program(self, **extra):
        program = harness.Program(None, extra_env={**self.env, **extra})
        self.addCleanup(program.kill)
        return program

    def game(self):
        return self.sway.view(harness.TITLE)

    def notify(self, title, body):
        after = self.service.last_seq()
        command = self.service.command(navigate=harness.ORIGIN + "/__app_notify?t=" + urllib.parse.quote(title)
                                       + "&b=" + urllib.parse.quote(body))
        self.service.wait_for_event("navigating", lambda e: e["id"] == command, after=after)

        def shown():
            listed = json.loads(subprocess.run(["makoctl", "list"], env={**self.session.env}, check=True,
                                               capture_output=True, text=True).stdout)["data"][0]
            return next((n for n in listed if n["summary"]["data"] == title), None)
        return harness.wait_until(shown, what=f"mako showing {title!r}")

    def notification_drawn(self):
        """mako's notification is on the output where a click is aimed (its background, #285577)."""
        x, y = NOTIFICATION_SPOT
        path = os.path.join(self.session.runtime_dir, "spot.png")
        subprocess.run(["grim", "-g", f"{x - 5},{y - 5} 10x10", path], env={**self.session.env}, check=True,
                       timeout=30)
        return desktop_session.share_of(path, MAKO_BACKGROUND) > 0.5

    def eval(self, source):
        return self.service.eval(source)

    def loads(self):
        return self.service.loads()

    def stop_program(self):
        self.program.process.terminate()
        _, _, err = self.program.wait(timeout=30)
        return err

    def brought_forward(self):
        """What sway did with the game's request: urgent under its default, the focus under `focus`."""
        game = self.game()
        return game["focused"] if self.activation == "focus" else game["urgent"]

    def behind(self, front):
        """The other window has the focus and the game is neither focused nor urgent (sway clears
        the urgency of a window that has had the focus for a while, urgent_timeout)."""
        self.sway.focus(harness.TITLE)
        harness.wait_until(lambda: not self.game()["urgent"], what="the game's urgency to end")
        self.sway.focus(front)
        harness.wait_until(lambda: not self.game()["urgent"] and not self.game()["focused"],
                           what="the game behind the other window, not urgent")

    def run_clicks_and_second_start(self):
        front = desktop_session.FrontWindow(self.session, {"GDK_BACKEND": "wayland"})
        harness.wait_until(lambda: self.sway.view("Inne okno"), what="the other window")

        for way in ("pointer", "makoctl"):
            with self.subTest(click=way):
                self.behind("Inne okno")
                shown = self.notify(f"Zlecenie ({way})", "Kurier czeka w Gdańsku")
                self.assertEqual(shown["app-name"]["data"], "Dovrenna")
                self.assertEqual(shown["body"]["data"], "Kurier czeka w Gdańsku")
                self.assertEqual(shown["actions"]["data"], {"default": "Dovrenna"})
                identifier = shown["id"]["data"]
                if way == "pointer":
                    harness.wait_until(self.notification_drawn, what="mako to draw the notification")
                    self.sway.pointer.click(*NOTIFICATION_SPOT)
                else:
                    subprocess.run(["makoctl", "invoke", "-n", str(identifier)], env={**self.session.env},
                                   check=True, timeout=30)
                self.monitor.wait_for(rf"member=ActionInvoked\s+uint32 {identifier}\s+string \"default\"")
                harness.wait_until(self.brought_forward, timeout=20, what="sway to bring the game forward")

        with self.subTest(start="second, from a launcher"):
            self.behind("Inne okno")
            loads = self.loads()
            # A launcher asks sway for a token and starts the program with it.
            token = wayland_client.activation_token(self.sway.connection, APP_ID)
            second = self.start_program(XDG_ACTIVATION_TOKEN=token)
            self.assertEqual(second.wait(timeout=30), (0, "", ""))
            harness.wait_until(self.brought_forward, timeout=30, what="sway to bring the game forward")
            time.sleep(1)
            self.assertEqual([t for t in self.sway.views() if t == harness.TITLE], [harness.TITLE])
            self.assertEqual(self.loads(), loads)
            self.assertIsNone(self.program.process.poll())

        with self.subTest(start="second, with a token that sway refused"):
            # A token that wlroots never granted: nothing may come of it but what the program is
            # allowed by itself.
            self.behind("Inne okno")
            second = self.start_program(XDG_ACTIVATION_TOKEN="not-a-token-of-sways")
            self.assertEqual(second.wait(timeout=30), (0, "", ""))
            harness.wait_until(self.brought_forward, timeout=20, what="sway to bring the game forward")

        front.stop()


class WithSwaysDefault(OnSway):
    def test_shown_painted_notifies_and_comes_forward_as_urgent(self):
        def painted():
            shot = self.sway.screenshot("sway-game.png")
            return (desktop_session.share_of(shot, GAME_BACKGROUND) > 0.2
                    and desktop_session.share_of(shot, BUTTON_GREEN) > 0.0005)
        harness.wait_until(painted, timeout=30, interval=0.5, what="the game painted on sway's output")
        self.run_clicks_and_second_start()
        self.assertEqual(unexpected_diagnostics(self.stop_program()), [])


class WithFocusOnActivation(OnSway):
    activation = "focus"

    def test_notifications_and_a_second_start_bring_the_game_forward(self):
        self.run_clicks_and_second_start()
        self.assertEqual(unexpected_diagnostics(self.stop_program()), [])


class Keys(OnSway):
    def setUp(self):
        super().setUp()
        self.sway.focus(harness.TITLE)

    def width(self):
        return float(self.eval("innerWidth"))

    def test_reload_zoom_full_screen_and_escape(self):
        loads = self.loads()
        self.sway.keyboard.press("F5")
        harness.wait_until(lambda: self.loads() > loads, what="a reload by F5")

        width = self.width()
        self.sway.keyboard.press("Control_L", "Shift_L", "equal")  # Ctrl+plus
        harness.wait_until(lambda: self.width() < width, what="zoom in")
        self.assertAlmostEqual(width / self.width(), 1.1, delta=0.02)
        zoomed = self.width()
        self.sway.keyboard.press("Control_L", "minus")
        harness.wait_until(lambda: self.width() > zoomed, what="zoom out")
        self.sway.keyboard.press("Control_L", "minus")
        harness.wait_until(lambda: self.width() > width, what="zoom out below 100 %")
        self.sway.keyboard.press("Control_L", "0")
        harness.wait_until(lambda: self.width() == width, what="zoom reset")

        self.sway.keyboard.press("F11")
        harness.wait_until(lambda: self.game()["fullscreen_mode"] == 1, what="full screen")
        harness.wait_until(lambda: self.width() == float(WIDTH), what="the page to fill the output")
        # In F11's full screen Esc is the page's; F11 leaves it.
        self.eval("window.__keys = []; addEventListener('keydown', e => __keys.push(e.key)); 'listening'")
        self.sway.keyboard.press("Escape")
        harness.wait_until(lambda: self.eval("__keys.join()") == "Escape", what="the page to get Esc")
        self.assertEqual(self.game()["fullscreen_mode"], 1)
        self.sway.keyboard.press("F11")
        harness.wait_until(lambda: self.game()["fullscreen_mode"] == 0, what="full screen to end")

    def test_ctrl_wheel_goes_to_the_page_first(self):
        game = self.game()["rect"]
        spot = (game["x"] + game["width"] // 2, game["y"] + game["height"] // 2)
        width = self.width()

        def ctrl_wheel():
            self.sway.keyboard.hold("Control_L", True)
            self.sway.pointer.wheel(*spot, -1)
            self.sway.keyboard.hold("Control_L", False)

        self.eval("window.__wheels = 0; addEventListener('wheel', e => { if (e.ctrlKey) { e.preventDefault();"
                  " __wheels++; } }, {passive: false}); 'listening'")
        ctrl_wheel()
        harness.wait_until(lambda: int(self.eval("__wheels")) >= 1, what="the page's wheel handler")
        time.sleep(0.5)
        self.assertEqual(self.width(), width)
        after = self.service.last_seq()
        self.service.command(navigate=harness.ORIGIN + "/")
        self.service.wait_for_event("load", after=after)
        ctrl_wheel()
        harness.wait_until(lambda: self.width() < width, what="zoom by Ctrl+wheel")
        time.sleep(0.5)
        self.assertAlmostEqual(width / self.width(), 1.1, delta=0.02)  # one notch, one step


if __name__ == "__main__":
    unittest.main()
