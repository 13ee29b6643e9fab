"""The Linux edition on KDE Plasma 5.27 as Debian 12 ships it: kwin_wayland on its virtual backend
and plasmashell, whose notification server is Plasma's own, as an ordinary user in namespaces of its
own. Input comes through KWin's org_kde_kwin_fake_input, screenshots through KWin's ScreenShot2, and
what KWin knows of its windows through a KWin script.

Plasma sends ActivationToken before ActionInvoked for a click on a notification, a token that KWin
made for plasmashell (which may hand out tokens: it manages windows), and KWin brings the window
forward with it. A launcher window that has the focus gets a token from KWin for the program it
starts; a token that KWin never made gets the window KWin's "demands attention" mark instead.

Heavy: about 250 MB to download and 700 MB installed, so `make test` leaves it out and `make test-kde`
runs it (DOVRENNA_KDE_SUITE=1)."""

import json
import os
import shutil
import subprocess
import sys
import time
import unittest
import urllib.parse

if os.environ.get("DOVRENNA_KDE_SUITE") != "1":
    print("KDE Plasma suite not asked for (make test-kde runs it)")
    sys.exit(0)

import desktop_session  # noqa: E402

desktop_session.enter_namespaces()

HERE = os.path.dirname(os.path.abspath(__file__))

import harness  # noqa: E402  (after the namespaces: it reads the artifacts folder they set)
import wayland_client  # noqa: E402

WIDTH, HEIGHT = 1366, 768
GAME_BACKGROUND = (13, 20, 32)
BUTTON_GREEN = (127, 220, 160)
APP_ID = "pl.kestrelgames.dovrenna"
FRONT_TITLE = "Inne okno"
KEY_CODES = {"Escape": 1, "minus": 12, "equal": 13, "0": 11, "Control_L": 29, "Shift_L": 42, "F5": 63, "F11": 87}


# Every window KWin manages, with what the suite asks of it, printed by a KWin script.
WINDOWS_SCRIPT = """
var found = [];
var clients = workspace.clientList();
for (var i = 0; i < clients.length; ++i) {
    var c = clients[i];
    var g = c.frameGeometry;
    found.push({caption: c.caption, resourceClass: String(c.resourceClass), active: c.active,
                demandsAttention: c.demandsAttention, notification: c.notification, fullScreen: c.fullScreen,
                x: g.x, y: g.y, width: g.width, height: g.height});
}
report(JSON.stringify(found));
"""

unexpected_diagnostics = desktop_session.unexpected_diagnostics


class PlayersHands:
    """KWin's fake input, through a helper process (wayland_client.py serve-fake-input) run by a copy
    of the Python interpreter that only the test's desktop file names: KWin grants its restricted
    protocols to a program by the desktop file whose Exec is the program's executable, and takes
    the first it finds (Debian's python3.11.desktop names the interpreter itself). KWin looks among
    the applications a menu may show: a NoDisplay file grants nothing. (Turning KWin's checks off,
    KWIN_WAYLAND_NO_PERMISSION_CHECKS, would also take plasmashell's right to hand out activation
    tokens, and with it the click's.)"""

    def __init__(self, session):
        self.session = session
        self.executable = os.path.join(session.home, "bin", "dovrenna-test-player")
        os.makedirs(os.path.dirname(self.executable), exist_ok=True)
        shutil.copy(os.path.realpath(sys.executable), self.executable)
        applications = os.path.join(session.env["XDG_DATA_HOME"], "applications")
        os.makedirs(applications, exist_ok=True)
        with open(os.path.join(applications, "dovrenna-test-player.desktop"), "w") as out:
            out.write("[Desktop Entry]\nType=Application\nName=Dovrenna test player\n"
                      f"Exec={self.executable}\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n")
        # KWin finds desktop files through KDE's service cache: made first, as a session's start does.
        subprocess.run(["kbuildsycoca5", "--noincremental"], env={**session.env}, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True, timeout=120)

    def start(self):
        self.process = subprocess.Popen(
            [self.executable, os.path.join(HERE, "wayland_client.py"), "serve-fake-input"],
            env={**self.session.env, "PYTHONHOME": "/usr"}, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, text=True)
        self.session._cleanup(self.stop)

    def _send(self, *words):
        self.process.stdin.write(" ".join(str(w) for w in words) + "\n")
        self.process.stdin.flush()
        if self.process.stdout.readline().strip() != "ok":
            raise RuntimeError("the fake input helper failed: " + self.process.stderr.read())

    def click(self, x, y):
        self._send("click", x, y)

    def wheel(self, x, y, steps):
        self._send("wheel", x, y, steps)

    def key(self, code, pressed):
        self._send("key", code, 1 if pressed else 0)

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            self.process.wait(timeout=10)
        self.process.stdout.close()
        self.process.stderr.close()


class Plasma:
    """kwin_wayland (virtual backend, one output of WIDTH×HEIGHT) and plasmashell with Plasma's
    notification server, on the session's bus."""

    def __init__(self, session, bus, hands):
        self.session, self.bus = session, bus
        # Debian's kwin_wayland carries a file capability (CAP_SYS_RESOURCE) that a user namespace
        # cannot honour, and exec fails; a copy without it runs (its name must still end in kwin_wayland).
        kwin = os.path.join(session.home, "bin", "kwin_wayland")
        os.makedirs(os.path.dirname(kwin), exist_ok=True)
        shutil.copy("/usr/bin/kwin_wayland", kwin)
        self.marker = "DOVRENNA-WINDOWS-%d" % os.getpid()
        session.start([kwin, "--virtual", "--width", str(WIDTH), "--height", str(HEIGHT), "--no-lockscreen",
                       "--socket", "wayland-kde"], "kwin",
                      env={"KWIN_SCREENSHOT_NO_PERMISSION_CHECKS": "1",
                           "QT_LOGGING_RULES": "kwin_scripting=true"})
        harness.wait_until(lambda: os.path.exists(os.path.join(session.runtime_dir, "wayland-kde")), timeout=60,
                           what="KWin's socket")
        bus.wait_for_name("org.kde.KWin", timeout=60)
        session.env.update(WAYLAND_DISPLAY="wayland-kde", QT_QPA_PLATFORM="wayland", XDG_SESSION_TYPE="wayland",
                           XDG_CURRENT_DESKTOP="KDE", KDE_FULL_SESSION="true", KDE_SESSION_VERSION="5")
        session.start(["/usr/lib/x86_64-linux-gnu/libexec/kactivitymanagerd"], "kactivitymanagerd")
        bus.wait_for_name("org.kde.ActivityManager", timeout=60)
        session.start(["plasmashell", "--no-respawn"], "plasmashell")
        bus.wait_for_name(desktop_session.NOTIFICATION_SERVER, timeout=120)
        self.connection = wayland_client.Connection("wayland-kde", session.runtime_dir)
        session._cleanup(self.connection.close)
        hands.start()
        self.input = hands
        self.script_count = 0

    def run_script(self, body):
        """Runs a KWin script whose `report(text)` comes back as this call's answer (KWin writes a
        script's print to its log)."""
        from gi.repository import GLib

        self.script_count += 1
        mark = f"{self.marker}-{self.script_count}"
        path = os.path.join(self.session.runtime_dir, f"script-{self.script_count}.js")
        with open(path, "w") as out:
            out.write(f"function report(text) {{ print({json.dumps(mark + ' ')} + text); }}\n" + body)
        self.bus.call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "loadScript",
                      GLib.Variant("(ss)", (path, mark)), "(i)")
        self.bus.call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "start")  # runs what is loaded
        line = harness.wait_until(lambda: next((l for l in self.session.log("kwin").splitlines() if mark + " " in l),
                                               None), what="KWin's script to answer")
        self.bus.call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
                      GLib.Variant("(s)", (mark,)), "(b)")
        return line.split(mark + " ", 1)[1]

    def windows(self):
        """[{caption, resourceClass, active, demandsAttention, notification, fullScreen, x, y, width,
        height}] of every window KWin manages."""
        return json.loads(self.run_script(WINDOWS_SCRIPT))

    def activate(self, caption):
        """Gives `caption` the focus as the player's click on it in the task manager would."""
        self.run_script("var clients = workspace.clientList();\n"
                        "for (var i = 0; i < clients.length; ++i) {\n"
                        f"    if (clients[i].caption == {json.dumps(caption)}) {{ workspace.activeClient = clients[i]; }}\n"
                        "}\nreport('done');\n")
        harness.wait_until(lambda: (self.window(caption) or {}).get("active"), what=f"{caption!r} active")

    def window(self, caption):
        return next((w for w in self.windows() if w["caption"] == caption), None)

    def screenshot(self, name):
        """The whole output through org.kde.KWin.ScreenShot2, saved as test artifact `name`."""
        from gi.repository import Gio, GLib

        read_end, write_end = os.pipe()
        fds = Gio.UnixFDList.new()
        index = fds.append(write_end)
        os.close(write_end)
        reply, _ = self.bus.connection.call_with_unix_fd_list_sync(
            "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureActiveScreen",
            GLib.Variant("(a{sv}h)", ({}, index)), GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE, 30000, fds,
            None)
        fds = None
        [results] = reply.unpack()
        with os.fdopen(read_end, "rb") as reader:
            raw = reader.read()
        width, height, stride = results["width"], results["height"], results["stride"]
        rows = b"".join(raw[row * stride:row * stride + width * 4] for row in range(height))
        os.makedirs(harness.ARTIFACTS, exist_ok=True)
        path = os.path.join(harness.ARTIFACTS, name)
        # QImage's 32-bit formats lie in memory as B, G, R, A on this little-endian machine.
        subprocess.run(["/usr/bin/convert", "-size", f"{width}x{height}", "-depth", "8", "bgra:-", "-alpha", "off",
                        path], input=rows, check=True, timeout=60)
        return path

    def key(self, *names):
        for name in names:
            self.input.key(KEY_CODES[name], True)
        for name in reversed(names):
            self.input.key(KEY_CODES[name], False)


class OnPlasma(unittest.TestCase):
    def setUp(self):
        self.session = desktop_session.Session(self.addCleanup)
        self.hands = PlayersHands(self.session)
        self.bus = self.session.session_bus(keep=("org.kde.plasma.Notifications.service",))
        self.monitor = self.bus.monitor(self.addCleanup)
        started = time.monotonic()
        self.plasma = Plasma(self.session, self.bus, self.hands)
        print(f"\nKWin and plasmashell up in {time.monotonic() - started:.1f} s", file=sys.stderr)
        self.service = harness.StandInService()
        self.addCleanup(self.service.stop)
        self.env = {**self.session.env, "GDK_BACKEND": "wayland"}
        self.program = self.start_program()
        self.service.wait_for_event("load", timeout=90)
        harness.wait_until(lambda: self.plasma.window(harness.TITLE), timeout=30, what="the game's window")

    def start_program(self, **extra):
        program = harness.Program(None, extra_env={**self.env, **extra})
        self.addCleanup(program.kill)
        return program

    def game(self):
        return self.plasma.window(harness.TITLE)

    def loads(self):
        return self.service.loads()

    def eval(self, source):
        return self.service.eval(source)

    def stop_program(self):
        self.program.process.terminate()
        _, _, err = self.program.wait(timeout=30)
        return err

    def settled_popup(self):
        """Plasma's notification popup once it has stopped sliding in (the same place twice)."""
        def popup():
            return next((w for w in self.plasma.windows() if w["notification"]), None)
        first = popup()
        time.sleep(0.5)
        second = popup()
        return second if first and second and (first["x"], first["y"]) == (second["x"], second["y"]) else None

    def test_shown_painted_notifies_comes_forward_and_keys(self):
        def painted():
            shot = self.plasma.screenshot("kde-game.png")
            return (desktop_session.share_of(shot, GAME_BACKGROUND) > 0.2
                    and desktop_session.share_of(shot, BUTTON_GREEN) > 0.0005)
        harness.wait_until(painted, timeout=30, interval=0.5, what="the game painted on KWin's output")

        front = desktop_session.FrontWindow(self.session, {"GDK_BACKEND": "wayland"})
        harness.wait_until(lambda: self.plasma.window(FRONT_TITLE), what="the other window")

        with self.subTest(click="on Plasma's notification"):
            self.plasma.activate(FRONT_TITLE)
            self.assertFalse(self.game()["active"])
            after = self.service.last_seq()
            command = self.service.command(navigate=harness.ORIGIN + "/__app_notify?t=" + urllib.parse.quote(
                "Zlecenie") + "&b=" + urllib.parse.quote("Kurier czeka w Gdańsku"))
            self.service.wait_for_event("navigating", lambda e: e["id"] == command, after=after)
            self.monitor.wait_for(r"member=Notify.*string \"Zlecenie\"\s+string \"Kurier czeka w Gdańsku\"")
            popup = harness.wait_until(self.settled_popup, what="Plasma's notification popup, settled")
            # Left of the middle: the close button sits at the top right.
            self.plasma.input.click(popup["x"] + popup["width"] // 3, popup["y"] + popup["height"] // 2)
            self.monitor.wait_for(r"member=ActivationToken.*member=ActionInvoked\s+uint32 \d+\s+string \"default\"")
            harness.wait_until(lambda: self.game()["active"], timeout=20, what="the game in front")

        with self.subTest(start="second, from a launcher window"):
            # The other window, active, starts the program as a launcher does: through GIO with its
            # display's launch context, which asks KWin for a token for it.
            self.plasma.activate(FRONT_TITLE)
            loads = self.loads()
            outcome = os.path.join(self.session.runtime_dir, "second-start")
            token = front.launch(["/bin/sh", "-c", '"$0" > "$1.out" 2> "$1.err"; echo $? > "$1.code"', harness.EXE,
                                  outcome], {"GDK_BACKEND": "wayland", "WEBKIT_DISABLE_COMPOSITING_MODE": "1"})
            self.assertNotEqual(token, "")
            def read(suffix):
                with open(outcome + suffix, encoding="utf-8") as reader:
                    return reader.read()
            code = harness.wait_until(lambda: os.path.exists(outcome + ".code") and read(".code"),
                                      timeout=30, what="the second start to end")
            self.assertEqual([code.strip(), read(".out"), read(".err")], ["0", "", ""])
            harness.wait_until(lambda: self.game()["active"], timeout=20, what="the game in front")
            self.assertEqual([w["caption"] for w in self.plasma.windows()].count(harness.TITLE), 1)
            self.assertEqual(self.loads(), loads)
        with self.subTest(start="second, with a token KWin never made"):
            # KWin refuses it, and the game's own request after it (which names no surface of the
            # window in front): the game asks for attention and stays behind. This also shows that
            # the test's KWin keeps its focus rules for the game (see Plasma).
            self.plasma.activate(FRONT_TITLE)
            second = self.start_program(XDG_ACTIVATION_TOKEN="not-a-token-of-kwins")
            self.assertEqual(second.wait(timeout=30), (0, "", ""))
            harness.wait_until(lambda: self.game()["demandsAttention"], timeout=20, what="the game asking for attention")
            self.assertTrue(self.plasma.window(FRONT_TITLE)["active"])
        front.stop()
        self.plasma.activate(harness.TITLE)

        with self.subTest(keys="F5, zoom, F11 and Esc"):
            harness.wait_until(lambda: self.game()["active"], what="the game active")
            width = float(self.eval("innerWidth"))
            loads = self.loads()
            self.plasma.key("F5")
            harness.wait_until(lambda: self.loads() > loads, what="a reload by F5")
            self.plasma.key("Control_L", "Shift_L", "equal")
            harness.wait_until(lambda: float(self.eval("innerWidth")) < width, what="zoom in")
            zoomed = float(self.eval("innerWidth"))
            self.plasma.key("Control_L", "minus")
            harness.wait_until(lambda: float(self.eval("innerWidth")) > zoomed, what="zoom out")
            self.plasma.key("Control_L", "Shift_L", "equal")
            self.plasma.key("Control_L", "0")
            harness.wait_until(lambda: float(self.eval("innerWidth")) == width, what="zoom reset")
            self.plasma.key("F11")
            harness.wait_until(lambda: self.game()["fullScreen"], what="full screen")
            self.eval("window.__keys = []; addEventListener('keydown', e => __keys.push(e.key)); 'listening'")
            self.plasma.key("Escape")
            harness.wait_until(lambda: self.eval("__keys.join()") == "Escape", what="the page to get Esc")
            self.assertTrue(self.game()["fullScreen"])
            self.plasma.key("F11")
            harness.wait_until(lambda: not self.game()["fullScreen"], what="full screen to end")

        with self.subTest(keys="Ctrl+wheel"):
            game = self.game()
            spot = (game["x"] + game["width"] // 2, game["y"] + game["height"] // 2)
            width = float(self.eval("innerWidth"))
            self.eval("window.__wheels = 0; addEventListener('wheel', e => { if (e.ctrlKey) { e.preventDefault();"
                      " __wheels++; } }, {passive: false}); 'listening'")

            def ctrl_wheel():
                self.plasma.input.key(KEY_CODES["Control_L"], True)
                self.plasma.input.wheel(*spot, -1)
                self.plasma.input.key(KEY_CODES["Control_L"], False)
            ctrl_wheel()
            harness.wait_until(lambda: int(self.eval("__wheels")) >= 1, what="the page's wheel handler")
            time.sleep(0.5)
            self.assertEqual(float(self.eval("innerWidth")), width)
            after = self.service.last_seq()
            self.service.command(navigate=harness.ORIGIN + "/")
            self.service.wait_for_event("load", after=after)
            ctrl_wheel()
            harness.wait_until(lambda: float(self.eval("innerWidth")) < width, what="zoom by Ctrl+wheel")
            time.sleep(0.5)
            self.assertAlmostEqual(width / float(self.eval("innerWidth")), 1.1, delta=0.02)

        self.assertEqual(unexpected_diagnostics(self.stop_program()), [])


if __name__ == "__main__":
    unittest.main()
