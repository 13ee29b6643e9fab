"""Never a dead window: the program's own page when the service cannot be reached, a new web process
after a crash, the keys players press, and a click on a notification bringing the game forward."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from Xlib import X

import harness


class Offline(unittest.TestCase):
    def test_the_polish_page_then_the_game_by_itself_when_the_service_is_back(self):
        xserver = harness.Xserver()
        self.addCleanup(xserver.stop)
        browser = harness.DefaultBrowser("none")
        self.addCleanup(browser.cleanup)
        program = harness.Program(xserver, extra_env=browser.env())  # the service is not running yet
        self.addCleanup(program.kill)
        [window] = harness.wait_until(lambda: xserver.windows_titled(harness.TITLE), what="the window")
        shot = xserver.screenshot(window, "offline-page.png", min_colours=200)
        self.assertLess(harness.mean_brightness(shot), 0.25)  # ours is dark; the engine's is white
        started = time.monotonic()
        service = harness.StandInService()
        self.addCleanup(service.stop)
        service.wait_for_event("load", timeout=90)  # the retry comes by itself
        print(f"the game loaded {time.monotonic() - started:.1f} s after the service started", file=sys.stderr)
        xserver.close_window(window)
        code, _, err = program.wait(timeout=30)
        self.assertEqual(code, 0, err)


class MaintenanceAnswers(unittest.TestCase):
    def setUp(self):
        desktop = harness.Desktop(self.addCleanup)
        self.service = desktop.service

    def page_requests(self, path, after):
        return [e for e in self.service.events("request", after=after) if e["path"] == path
                and not e["ua"].startswith("Python-urllib")]

    def test_a_maintenance_answer_is_asked_for_again_until_the_game_is_back(self):
        self.service.outage(503, 3)
        after = self.service.last_seq()
        self.service.command(navigate=harness.ORIGIN + "/")
        self.service.wait_for_event("load", after=after, timeout=60)  # the fourth answer is the game's
        requests = self.page_requests("/", after)
        self.assertEqual(len(requests), 4)
        gaps = [round((b["server_t"] - a["server_t"]) / 1000.0, 1) for a, b in zip(requests, requests[1:])]
        print(f"\nretries of the maintenance answer after {gaps} s", file=sys.stderr)
        for gap, wanted in zip(gaps, (2, 4, 8)):
            self.assertGreaterEqual(gap, wanted - 0.5)
            self.assertLess(gap, wanted + 3)
        time.sleep(3)
        self.assertEqual(len(self.page_requests("/", after)), 4)  # and no more once the game is back

    def test_a_page_that_is_not_there_is_shown_as_it_is(self):
        after = self.service.last_seq()
        self.service.command(navigate=harness.ORIGIN + "/nie-ma")
        harness.wait_until(lambda: self.page_requests("/nie-ma", after), what="the request")
        time.sleep(4)  # a retry would have come after 2 s
        self.assertEqual(len(self.page_requests("/nie-ma", after)), 1)


class WithTheGame(unittest.TestCase):
    window_manager = False
    bus = False

    def setUp(self):
        desktop = harness.Desktop(self.addCleanup, bus=self.bus, window_manager=self.window_manager)
        self.xserver, self.service, self.program = desktop.xserver, desktop.service, desktop.program
        self.window, self.server = desktop.window, desktop.server

    def loads(self):
        return self.service.loads()

    def focus_main(self):
        self.window.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.xserver.display.sync()

    def key(self, *keys):
        self.focus_main()
        harness.xdotool({"DISPLAY": self.xserver.name}, "key", "--clearmodifiers", *keys)

    def eval(self, source):
        return self.service.eval(source)


class Crashes(WithTheGame):
    def kill_web_process(self):
        [pid] = harness.wait_until(lambda: harness.web_processes(self.program.process.pid),
                                   what="the web process")
        os.kill(pid, signal.SIGKILL)
        harness.wait_until(lambda: pid not in harness.web_processes(self.program.process.pid),
                           what="the web process to go")

    def test_a_killed_web_process_is_replaced_and_the_third_time_the_page_asks_the_player(self):
        for round in (1, 2):
            loads = self.loads()
            self.kill_web_process()
            harness.wait_until(lambda: self.loads() > loads, what=f"the game to load again ({round})")
        loads = self.loads()
        self.kill_web_process()
        shot = self.xserver.screenshot(self.window, "crash-page.png", min_colours=200)
        self.assertLess(harness.mean_brightness(shot), 0.25)
        self.assertEqual(self.loads(), loads)  # not reloaded by itself
        # The page's button has the focus: Enter is the player's "Spróbuj ponownie".
        self.key("Return")
        harness.wait_until(lambda: self.loads() > loads, what="the game after the player's retry")


class Stalls(WithTheGame):
    window_manager = True  # the player's keys reach the page through the window's focus

    def question(self):
        """The program's question, a shown window titled with the product's name (GTK's hidden leader
        window carries that name too)."""
        shown = []
        for window in self.xserver.windows_titled("Dovrenna"):
            try:
                if window.get_attributes().map_state == X.IsViewable:
                    shown.append(window)
            except Exception:  # a window that went meanwhile (the answered question among them)
                continue
        return shown

    def test_a_long_script_is_one_stall_and_the_player_chooses_to_wait(self):
        loads = self.loads()
        # The page's own state, which a reload would lose, then a script that keeps it busy for 45 s.
        self.assertEqual(self.eval("window.__progress = 42; const end = Date.now() + 45000; "
                                   "setTimeout(() => { while (Date.now() < end) {} }, 200); 'busy'"), "busy")
        started = time.monotonic()
        # The engine notices a web process that does not answer when it has something to tell it, as
        # the player's keys and pointer: a few, as a player waiting for the game would give.
        for step in range(5):
            time.sleep(2)
            self.key("shift")
            harness.xdotool({"DISPLAY": self.xserver.name}, "mousemove", "--window", str(self.window.id),
                            str(100 + 40 * step), "300")
        [question] = harness.wait_until(self.question, timeout=60, what="the question")
        asked_after = time.monotonic() - started
        print(f"\nasked after {asked_after:.1f} s of the stall", file=sys.stderr)
        self.assertGreaterEqual(asked_after, 30)
        self.assertEqual(self.loads(), loads)  # nothing reloaded while the page was busy
        # Esc (as the dialog's close button and "Czekaj"): the page goes on where it was.
        harness.xdotool({"DISPLAY": self.xserver.name}, "key", "--window", str(question.id), "Escape")
        harness.wait_until(lambda: not self.question(), what="the question to go")
        self.assertEqual(self.eval("String(window.__progress)"), "42")
        self.assertEqual(self.loads(), loads)
        self.assertEqual(self.question(), [])


class Keys(WithTheGame):
    window_manager = True

    def test_reload_zoom_and_full_screen(self):
        loads = self.loads()
        self.key("F5")
        harness.wait_until(lambda: self.loads() > loads, what="a reload by F5")
        loads = self.loads()
        self.key("ctrl+r")
        harness.wait_until(lambda: self.loads() > loads, what="a reload by Ctrl+R")

        width = float(self.eval("innerWidth"))
        self.key("ctrl+plus")
        harness.wait_until(lambda: float(self.eval("innerWidth")) < width, what="zoom in")
        self.key("ctrl+KP_Add")
        zoomed = float(self.eval("innerWidth"))
        self.assertAlmostEqual(width / zoomed, 1.25, delta=0.02)  # two of a browser's steps: 110 %, 125 %
        self.key("ctrl+minus")
        harness.wait_until(lambda: float(self.eval("innerWidth")) > zoomed, what="zoom out")
        self.key("ctrl+0")
        harness.wait_until(lambda: float(self.eval("innerWidth")) == width, what="zoom reset")

        d = self.xserver.display
        state = d.intern_atom("_NET_WM_STATE")
        fullscreen = d.intern_atom("_NET_WM_STATE_FULLSCREEN")
        frame_of = lambda: self.window  # the property lives on the client window itself

        def is_fullscreen():
            prop = frame_of().get_full_property(state, X.AnyPropertyType)
            return prop is not None and fullscreen in prop.value

        self.key("F11")
        harness.wait_until(is_fullscreen, what="full screen")
        harness.wait_until(lambda: float(self.eval("innerWidth")) == 1920.0, what="the page to fill the screen")
        # In F11's full screen Esc is the page's, as in browsers; F11 leaves it.
        self.eval("window.__keys = []; addEventListener('keydown', e => __keys.push(e.key)); 'listening'")
        self.key("Escape")
        harness.wait_until(lambda: self.eval("__keys.join()") == "Escape", what="the page to get Esc")
        self.assertTrue(is_fullscreen())
        self.key("F11")
        harness.wait_until(lambda: not is_fullscreen(), what="full screen to end")

    def is_fullscreen(self):
        d = self.xserver.display
        prop = self.window.get_full_property(d.intern_atom("_NET_WM_STATE"), X.AnyPropertyType)
        return prop is not None and d.intern_atom("_NET_WM_STATE_FULLSCREEN") in prop.value

    def test_the_pages_own_full_screen_ends_with_esc_and_the_page_learns_it(self):
        self.eval("const b = document.createElement('button'); b.textContent = 'pełny ekran';"
                  "b.style.cssText = 'position:fixed;left:0;top:0;width:200px;height:100px;z-index:99999';"
                  "b.onclick = () => document.documentElement.requestFullscreen(); document.body.appendChild(b);"
                  "window.__changes = 0; document.addEventListener('fullscreenchange', () => __changes++); 'ready'")
        harness.click(self.xserver, self.window, 50, 50)
        harness.wait_until(lambda: self.eval("document.fullscreenElement !== null"), what="the page's full screen")
        harness.wait_until(self.is_fullscreen, what="the window in full screen")
        self.key("Escape")
        harness.wait_until(lambda: self.eval("document.fullscreenElement === null"), what="the page to leave it")
        harness.wait_until(lambda: not self.is_fullscreen(), what="the window to leave full screen")
        harness.wait_until(lambda: self.eval("__changes") == "2", what="the page to hear both changes")

    def test_a_held_key_acts_once(self):
        # A held key: presses without a release between them, as the keyboard repeats it, slow enough
        # that each would have been acted on.
        env = {"DISPLAY": self.xserver.name}
        loads = self.loads()
        self.focus_main()
        harness.xdotool(env, "keydown", "F5", "sleep", "1", "keydown", "F5", "sleep", "1", "keydown", "F5", "keyup", "F5")
        harness.wait_until(lambda: self.loads() > loads, what="a reload by F5")
        time.sleep(2)  # a second reload, had there been one, would have loaded by now
        self.assertEqual(self.loads(), loads + 1)
        self.focus_main()
        harness.xdotool(env, "keydown", "F11", "sleep", "1", "keydown", "F11", "sleep", "1", "keyup", "F11")
        harness.wait_until(self.is_fullscreen, what="full screen")
        time.sleep(1)  # a second toggle would have ended it
        self.assertTrue(self.is_fullscreen())

    def test_ctrl_wheel_goes_to_the_page_first(self):
        width = float(self.eval("innerWidth"))
        wheel = lambda: harness.xdotool({"DISPLAY": self.xserver.name}, "mousemove", "--window", str(self.window.id),
                                        "300", "300", "keydown", "ctrl", "click", "4", "keyup", "ctrl")
        # A map that zooms on Ctrl+wheel keeps it: the view does not zoom.
        self.eval("window.__wheels = 0; addEventListener('wheel', e => { if (e.ctrlKey) { e.preventDefault();"
                  " __wheels++; } }, {passive: false}); 'listening'")
        wheel()
        harness.wait_until(lambda: int(self.eval("__wheels")) >= 1, what="the page's wheel handler")
        time.sleep(0.5)
        self.assertEqual(float(self.eval("innerWidth")), width)
        # A page that leaves it: the view zooms.
        after = self.service.last_seq()
        self.service.command(navigate=harness.ORIGIN + "/")
        self.service.wait_for_event("load", after=after)
        self.assertEqual(self.eval("typeof __wheels"), "undefined")
        wheel()
        harness.wait_until(lambda: float(self.eval("innerWidth")) < width, what="zoom by Ctrl+wheel")

    def test_shortcuts_with_a_layout_without_latin_letters_first(self):
        subprocess.run(["setxkbmap", "-display", self.xserver.name, "-layout", "ua,pl"], check=True)
        loads = self.loads()
        # The key that reads "к" in the Ukrainian layout is R in the Polish one.
        self.key("ctrl+Cyrillic_ka")
        harness.wait_until(lambda: self.loads() > loads, what="a reload by Ctrl+R read in the Polish layout")


class AWayHome(WithTheGame):
    FOREIGN = harness.ORIGIN.replace("127.0.0.1", "localhost")

    def away(self):
        """A same-window link to another site replaces the game."""
        after = self.service.last_seq()
        self.service.command(navigate=self.FOREIGN + "/set-cookies")
        harness.wait_until(lambda: [e for e in self.service.events("request", after=after)
                                    if e["path"] == "/set-cookies"], what="the other site")
        time.sleep(0.5)
        return after

    def back_in_the_game(self):
        # The game answers again (the engine may bring it back from its page cache, without a new load).
        self.assertEqual(self.eval("location.href"), harness.ORIGIN + "/")

    def test_alt_left_and_the_back_button_lead_home_from_another_site_only(self):
        # On the game's own pages Alt+Left is the page's: it hears it, and nothing navigates.
        self.eval("window.__keys = []; addEventListener('keydown', e => { if (e.key === 'ArrowLeft')"
                  " __keys.push(e.altKey + e.key); }); 'ok'")
        after = self.service.last_seq()
        self.key("alt+Left")
        harness.wait_until(lambda: self.eval("__keys.join()") == "trueArrowLeft", what="the page to get Alt+Left")
        harness.xdotool({"DISPLAY": self.xserver.name}, "mousemove", "--window", str(self.window.id), "300", "300",
                        "click", "8")
        time.sleep(1)
        self.assertEqual(self.service.events("load", after=after), [])
        # From another site's page, both lead back to the game.
        self.away()
        self.key("alt+Left")
        self.back_in_the_game()
        self.away()
        harness.xdotool({"DISPLAY": self.xserver.name}, "mousemove", "--window", str(self.window.id), "300", "300",
                        "click", "8")
        self.back_in_the_game()

    def test_a_dropped_file_does_not_replace_the_game(self):
        folder = tempfile.mkdtemp(prefix="dovrenna-drop-")
        self.addCleanup(shutil.rmtree, folder, True)
        dropped = os.path.join(folder, "plik.txt")
        with open(dropped, "w", encoding="utf-8") as out:
            out.write("nie gra")
        source = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(__file__), "drag_source.py"), dropped],
                                  env={**os.environ, "DISPLAY": self.xserver.name, "GDK_BACKEND": "x11"},
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(source.kill)
        self.assertEqual(source.stdout.readline().strip(), "ready")
        # The page sees the drag come in (and leaves the drop to the engine, as a page without a drop
        # zone does).
        self.eval("window.__drags = 0; addEventListener('dragenter', () => __drags++); 'ok'")
        after = self.service.last_seq()
        env = {"DISPLAY": self.xserver.name}
        geometry = self.window.get_geometry()
        position = self.window.translate_coords(self.xserver.display.screen().root, 0, 0)
        target_x, target_y = -position.x + geometry.width // 2, -position.y + geometry.height // 2
        harness.xdotool(env, "mousemove", "60", "60", "mousedown", "1")
        for step in range(1, 11):
            harness.xdotool(env, "mousemove", str(60 + (target_x - 60) * step // 10),
                            str(60 + (target_y - 60) * step // 10))
            time.sleep(0.1)
        time.sleep(0.5)
        harness.xdotool(env, "mouseup", "1")
        harness.wait_until(lambda: int(self.eval("__drags")) >= 1, what="the drag over the page")
        time.sleep(1)
        self.assertEqual(self.eval("location.href"), harness.ORIGIN + "/")
        self.assertEqual(self.service.events("load", after=after), [])


class NotificationClicks(WithTheGame):
    bus = True

    def test_a_click_on_a_notification_brings_the_game_forward(self):
        self.service.command(navigate=harness.ORIGIN + "/__app_notify?t=kliknij")
        self.server.wait_until_titled("kliknij")
        d = self.xserver.display
        other = d.screen().root.create_window(0, 0, 50, 50, 0, X.CopyFromParent)
        other.map()
        d.sync()
        other.set_input_focus(X.RevertToParent, X.CurrentTime)
        d.sync()
        self.assertNotEqual(d.get_input_focus().focus, self.window)
        self.server.click(1)
        harness.wait_until(lambda: d.get_input_focus().focus == self.window, what="the game window to get the focus")


class BackgroundTimers(WithTheGame):
    window_manager = True
    bus = True

    def test_a_minimised_game_keeps_its_timers_on_time(self):
        # A page timer asks for a notification every 30 s; the window stays minimised for two minutes.
        self.server.record_arrival_times()
        self.eval("window.__tick = 0; setInterval(() => { window.__tick++;"
                  " location.href = '/__app_notify?t=tik' + window.__tick; }, 30000); 'started'")
        d = self.xserver.display
        state = d.intern_atom("_NET_WM_STATE")
        hidden = d.intern_atom("_NET_WM_STATE_HIDDEN")

        def minimised():
            prop = self.window.get_full_property(state, X.AnyPropertyType)
            if prop is not None and hidden in prop.value:
                return True
            # Asked again until the window manager has it minimised: a request that comes before the
            # manager has taken the window in is lost, and the hidden state follows the unmapping.
            harness.xdotool({"DISPLAY": self.xserver.name}, "windowminimize", str(self.window.id))
            return False

        harness.wait_until(minimised, interval=0.5, what="the window minimised")
        arrivals = harness.wait_until(lambda: (lambda a: a if len(a) >= 4 else None)(self.server.arrivals()),
                                      timeout=150, interval=1.0, what="four timer notifications")
        times = [arrivals[f"tik{i}"] for i in range(1, 5)]
        gaps = [later - earlier for earlier, later in zip(times, times[1:])]
        print("timer notifications while minimised, gaps: " + ", ".join(f"{g:.2f} s" for g in gaps), file=sys.stderr)
        for gap in gaps:
            self.assertAlmostEqual(gap, 30.0, delta=0.75, msg=f"gaps {gaps}")


if __name__ == "__main__":
    unittest.main()
