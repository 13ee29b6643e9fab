"""Never a dead window, on Windows, against the scripted stand-in for the WebView2 runtime: content that
cannot be reached gives the program's own Polish page (never the runtime's error page) and is tried
again by itself, sooner first; a TLS failure is never bypassed; an error page that the server sent, and
the bridge's cancelled navigations, are left alone; a dead renderer is reloaded, and the third time the
page asks the player instead; the browser process's end brings a new environment and web view; the
browser keys; the environment's options that keep page timers at full rate in the background; no
developer tools in a release build; a gateway or maintenance answer (502, 503, 504) stays shown and is
loaded again on the same back-off until another answer comes, a 404 is shown as it is; Alt+Left goes
back only from another site's page; the window follows the page's own full screen, which Esc and F11
end, while in F11's full screen Esc is the page's; held F5 and F11 act once; the player's zoom comes
back after the bridge's cancelled navigations."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from wine_harness import (EXE, FAKE_WEBVIEW2_DLL, ORIGIN, GuiTestCase, InstallFolder, StubBrowser,  # noqa: E402
                          log_lines, wait_until, windows_path, wine_env)

TITLE = "Dovrenna \u2014 menad\u017cer logistyczny"
BACKGROUND_ARGUMENTS = ("--disable-background-timer-throttling --disable-renderer-backgrounding "
                        "--disable-backgrounding-occluded-windows")
VK_F5, VK_F11, VK_ESCAPE, VK_ADD, VK_OEM_PLUS, VK_OEM_MINUS, VK_NUMPAD0 = 116, 122, 27, 107, 187, 189, 96
VK_LEFT = 37
FOREIGN_PAGE = "https://other.example/strona"


class Recovery(GuiTestCase, unittest.TestCase):
    # The stand-in runtime as an older or a slower one, for some tests.
    RUNTIMES = {
        "test_without_the_http_status_the_pages_content_tells_an_answer": {"DOVRENNA_FAKE_WEBVIEW2_NO_HTTP_STATUS": "1"},
        # A browser process that takes a second to end once its web view has closed, and one that takes
        # longer than the program waits for it.
        "test_the_program_ends_after_its_browser_process": {"DOVRENNA_FAKE_WEBVIEW2_BROWSER_EXIT_MS": "1000"},
        "test_a_restart_while_the_old_browser_process_holds_the_profile": {
            "DOVRENNA_FAKE_WEBVIEW2_BROWSER_EXIT_MS": "9000"},
        "test_a_start_while_the_closed_game_waits_for_its_browser_process": {
            "DOVRENNA_FAKE_WEBVIEW2_BROWSER_EXIT_MS": "6000"},
    }

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="dovrenna-recovery-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.log = os.path.join(self.root, "calls.txt")
        self.commands = os.path.join(self.root, "commands.txt")
        open(self.commands, "w").close()
        self.browser = StubBrowser(self.root)
        self.addCleanup(self.browser.remove)
        self.folder = InstallFolder(EXE)
        self.addCleanup(self.folder.__exit__)
        shutil.copy(FAKE_WEBVIEW2_DLL, self.folder.file("WebView2Loader.dll"))
        self.start()
        self.wait_for_call(f"completed {ORIGIN}/ ok")

    def start(self):
        env = wine_env(DISPLAY=self.x.name, DOVRENNA_FAKE_WEBVIEW2_LOG=windows_path(self.log),
                       DOVRENNA_FAKE_WEBVIEW2_COMMANDS=windows_path(self.commands),
                       **self.RUNTIMES.get(self._testMethodName, {}))
        self.process = subprocess.Popen(["wine", self.folder.executables["dovrenna-desktop.exe"]], env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        process = self.process
        self.addCleanup(lambda: process.poll() is None and process.kill())

    def calls(self):
        return log_lines(self.log)

    def wait_for_call(self, line, after=0):
        return wait_until(lambda: line in self.calls()[after:], what=f"the call {line!r} in {self.calls()[after:][-12:]}")

    def command(self, line):
        fd = os.open(self.commands, os.O_WRONLY | os.O_APPEND)
        try:
            os.write(fd, (line + "\n").encode())
            os.fsync(fd)
        finally:
            os.close(fd)

    def close(self):
        window = wait_until(lambda: self.x.windows_titled(TITLE), what="the main window")[0]
        self.x.close_window(window)
        self.process.wait(timeout=60)
        self.assertEqual(self.process.returncode, 0)
        calls = self.calls()
        self.assertEqual([c for c in calls if c.startswith("unused-slot ")], [])
        # The web view closes while its window is whole: the runtime never closes it for the program
        # when the parent's children go, and no call meets a closed controller.
        self.assertNotIn("parent-destroyed", calls)
        self.assertEqual([c for c in calls if c.endswith(" invalid-state")], [])
        self.assertIn("close", calls)
        # The handlers of every web view that the window had are removed before its controller closes.
        for event in ("navigation-completed", "process-failed", "context-menu-requested",
                      "full-screen-element-changed", "content-loading"):
            added = [c for c in calls if c.startswith(f"add-{event} ")]
            removed = [c for c in calls if c.startswith(f"remove-{event} ")]
            self.assertEqual([c.replace("add-", "remove-", 1) for c in added], removed, calls)
        return calls

    def test_unreachable_content_gives_our_page_and_is_tried_again_until_it_loads(self):
        calls = self.calls()
        # The runtime's error page is off, and the environment keeps background timers at full rate.
        self.assertIn("error-page 0", calls)
        self.assertIn("devtools 0", calls)  # the Windows test build is a release build
        self.assertIn(f"options [{BACKGROUND_ARGUMENTS}] 91.0.864.35", calls)

        self.command("network down")
        self.command(f"{ORIGIN}/mapa")
        offline = f"navigate-to-string network '{ORIGIN}/mapa'"
        self.wait_for_call(offline)
        shown = time.monotonic()
        # Tried again by itself: a navigation to the same address, which fails again, and the page again.
        retry = f"navigate {ORIGIN}/mapa"
        self.wait_for_call(retry)
        first_wait = time.monotonic() - shown
        wait_until(lambda: self.calls().count(offline) == 2, what="the page after the second failure")
        shown = time.monotonic()
        self.command("network up")
        wait_until(lambda: self.calls().count(retry) == 2, what="the second retry")
        second_wait = time.monotonic() - shown
        self.wait_for_call(f"completed {ORIGIN}/mapa ok")
        print(f"retry waits: {first_wait:.2f} s, then {second_wait:.2f} s", file=sys.stderr)
        # The waits grow (2 s, then 4 s); loose bounds, the machine may be slow but not early.
        self.assertGreaterEqual(first_wait, 1.5)
        self.assertGreater(second_wait, first_wait)
        # Once the content is back, nothing is tried again.
        count = self.calls().count(retry)
        time.sleep(5)
        self.assertEqual(self.calls().count(retry), count)

        # A TLS failure: the page says so, the certificate is never accepted; the button (and the next
        # try) go to the address that failed.
        self.command("network down 5")
        self.command(f"{ORIGIN}/raport")
        self.wait_for_call(f"navigate-to-string tls '{ORIGIN}/raport'")
        self.command("network up")
        self.wait_for_call(f"completed {ORIGIN}/raport ok")

        self.failures_without_an_answer_give_our_page()
        self.close()

    def failures_without_an_answer_give_our_page(self):
        # Every failure without an HTTP answer gets the page: UNKNOWN (where many network errors land),
        # a captive portal's broken answer, a connection aborted on the first load, a redirect that went
        # nowhere, an unexpected error.
        for status in (0, 8, 9, 15, 16):
            mark = len(self.calls())
            self.command(f"network down {status}")
            self.command(f"{ORIGIN}/brak-{status}")
            self.wait_for_call(f"navigate-to-string network '{ORIGIN}/brak-{status}'", after=mark)
            self.command("network up")
            self.wait_for_call(f"completed {ORIGIN}/brak-{status} ok", after=mark)
        # An error page that the service sent, and the bridge's cancelled navigations
        # (OPERATION_CANCELED), are no failures of the network.
        before = len([c for c in self.calls() if c.startswith("navigate-to-string ")])
        self.command("http-status 404 1")
        self.command(f"{ORIGIN}/brak")
        self.wait_for_call(f"completed {ORIGIN}/brak 0 http 404")
        self.command(f"{ORIGIN}/?__app_notify&t=Hi&b=There")
        self.wait_for_call(f"completed {ORIGIN}/?__app_notify&t=Hi&b=There 14")
        time.sleep(3)
        self.assertEqual(len([c for c in self.calls() if c.startswith("navigate-to-string ")]), before)

    def test_without_the_http_status_the_pages_content_tells_an_answer(self):
        # A runtime without NavigationCompletedEventArgs2: a navigation whose content began to load
        # (ContentLoading) was answered, one without it was not.
        self.assertIn("add-content-loading", " ".join(self.calls()))
        self.failures_without_an_answer_give_our_page()
        self.close()

    def test_a_dead_renderer_is_reloaded_and_the_third_time_the_player_decides(self):
        # Three renderer ends: the third failure within minutes.
        for kind in (1, 1, 1):
            self.command(f"process-failed {kind}")
        wait_until(lambda: self.calls().count(f"reload {ORIGIN}/") == 2, what="two reloads")
        self.wait_for_call(f"navigate-to-string crash '{ORIGIN}/'")
        # Not tried again by itself.
        time.sleep(5)
        self.assertNotIn(f"navigate {ORIGIN}/", self.calls()[self.calls().index(f"navigate-to-string crash '{ORIGIN}/'"):])
        # A helper process's end (kind 3 and above) needs nothing.
        mark = len(self.calls())
        self.command("process-failed 3")
        self.wait_for_call("process-failed 3", after=mark)
        time.sleep(2)
        self.assertEqual([c for c in self.calls()[mark:] if c.startswith(("reload", "navigate"))], [])
        self.close()

    def test_a_stall_is_one_episode_and_the_player_decides_after_thirty_seconds(self):
        # The renderer stops responding for 40 s: the runtime says so at once and every 5 s after.
        mark = len(self.calls())
        self.command("hang 40")
        self.wait_for_call("process-failed 2", after=mark)
        started = time.monotonic()
        dialog = wait_until(lambda: self.x.windows_titled("Dovrenna"), timeout=60, what="the question")[0]
        asked_after = time.monotonic() - started
        print(f"asked after {asked_after:.1f} s of the stall", file=sys.stderr)
        self.assertGreaterEqual(asked_after, 29)  # never early; the machine may make it late
        reports = self.calls()[mark:].count("process-failed 2")
        self.assertGreaterEqual(reports, 6)
        # Nothing was reloaded while the page was stalled: the player is asked first.
        self.assertEqual([c for c in self.calls()[mark:] if c.startswith(("reload", "navigate"))], [])
        # "Wczytaj ponownie" (the second button; "Czekaj" is the default): the hung page would never
        # reload, so a new web view loads the game, well before the hang's 40 s are over.
        answered = len(self.calls())
        subprocess.run(["xdotool", "key", "--window", str(dialog.id), "Tab", "Return"],
                       env={"DISPLAY": self.x.name}, check=True)
        self.wait_for_call(f"completed {ORIGIN}/ ok", after=answered)
        after = self.calls()[answered:]
        self.assertLess(after.index("close"), after.index("controller for-window"))
        self.assertLess(after.index("controller for-window"), after.index(f"navigate {ORIGIN}/"))
        self.assertEqual([c for c in after if c.startswith("reload")], [])
        wait_until(lambda: not self.x.windows_titled("Dovrenna"), what="the question to go")
        # The stall was one crash, not one for each report: a renderer's end now is the second, and
        # the page is reloaded rather than given up.
        mark = len(self.calls())
        self.command("process-failed 1")
        self.wait_for_call(f"reload {ORIGIN}/", after=mark)
        self.assertNotIn(f"navigate-to-string crash '{ORIGIN}/'", self.calls())
        self.close()

    def test_a_failed_rebuild_says_so_and_is_tried_again_until_it_works(self):
        self.command(f"{ORIGIN}/mapa")
        self.wait_for_call(f"completed {ORIGIN}/mapa ok")
        # The browser process ends, and the next two environments fail (a runtime being updated).
        mark = len(self.calls())
        self.command("fail-creations 2")
        self.command("process-failed 0")
        wait_until(lambda: self.calls()[mark:].count("environment failed") == 2, what="two failed attempts")
        self.wait_for_call(f"completed {ORIGIN}/mapa ok", after=mark)
        after = self.calls()[mark:]
        # The window said what goes on (from the old web view's end until the new one's arrival; the
        # stand-in sees it as the controller is made), which a first start does not.
        self.assertIn("parent-text Trwa ponowne uruchamianie gry\u2026", after)
        self.assertNotIn("parent-text Trwa ponowne uruchamianie gry\u2026", self.calls()[:mark])
        self.assertIn(f"navigate {ORIGIN}/mapa", after)
        # While no web view can be made, the window can still be closed, and the program ends as usual.
        mark = len(self.calls())
        self.command("fail-creations 100")
        self.command("process-failed 0")
        self.wait_for_call("environment failed", after=mark)
        self.close()

    def test_the_program_ends_after_its_browser_process(self):
        # The program waits for its browser process to end (BrowserProcessExited) before it ends: a
        # start right after it finds the profile free.
        calls = self.close()
        self.assertIn("add-browser-process-exited", " ".join(calls))
        self.assertGreater(calls.index("browser-process-exited"), calls.index("close"))
        mark = len(calls)
        self.start()
        self.wait_for_call(f"completed {ORIGIN}/ ok", after=mark)
        self.assertNotIn("environment profile-in-use", self.calls()[mark:])
        self.close()

    def test_a_restart_while_the_old_browser_process_holds_the_profile(self):
        # The browser process outlives the program's five seconds of waiting; a start right away finds
        # the profile held, tries again, and starts the game once the old process has let it go.
        calls = self.close()
        self.assertNotIn("browser-process-exited", calls)
        mark = len(calls)
        self.start()
        self.wait_for_call(f"completed {ORIGIN}/ ok", after=mark)
        self.assertIn("environment profile-in-use", self.calls()[mark:])
        self.assertEqual(self.x.windows_titled("Error"), [])
        self.close()

    def test_a_start_while_the_closed_game_waits_for_its_browser_process(self):
        # The player closes the game and starts it again at once, while the old process still waits
        # (up to 5 s) for its browser process (6 s here): the new start is a game of its own, not a
        # message to a process that has no window left.
        window = wait_until(lambda: self.x.windows_titled(TITLE), what="the main window")[0]
        old = self.process
        self.x.close_window(window)
        wait_until(lambda: not self.x.windows_titled(TITLE), what="the window to close")
        self.assertIsNone(old.poll(), "the closed game waits for its browser process")
        mark = len(self.calls())
        self.start()
        self.wait_for_call(f"completed {ORIGIN}/ ok", after=mark)
        self.assertEqual(len(self.x.windows_titled(TITLE)), 1)
        self.assertEqual(self.x.windows_titled("Error"), [])
        self.assertIsNone(self.process.poll())
        self.assertEqual(old.wait(timeout=60), 0)
        self.close()

    def test_the_browser_process_ending_brings_a_new_web_view(self):
        self.command(f"{ORIGIN}/mapa")
        self.wait_for_call(f"completed {ORIGIN}/mapa ok")
        mark = len(self.calls())
        self.command("process-failed 0")
        self.wait_for_call(f"completed {ORIGIN}/mapa ok", after=mark)
        after = self.calls()[mark:]
        # The old web view's handlers go and its controller closes; a new environment (with the same
        # options) and controller follow, and the new web view loads the page the old one showed.
        self.assertTrue(any(c.startswith("environment loader ") for c in after), after)
        self.assertIn(f"options [{BACKGROUND_ARGUMENTS}] 91.0.864.35", after)
        self.assertLess(after.index("close"), after.index("controller for-window"))
        self.assertIn(f"navigate {ORIGIN}/mapa", after)
        self.assertEqual(len(self.x.windows_titled(TITLE)), 1)
        calls = self.close()
        self.assertEqual(calls.count("close"), 2)

    def test_a_maintenance_answer_stays_and_is_loaded_again_until_another_answer_comes(self):
        # Three 503 answers, then the game.
        self.command("http-status 503 3")
        self.command(f"{ORIGIN}/mapa")
        self.wait_for_call(f"completed {ORIGIN}/mapa 0 http 503")
        answered = [time.monotonic()]
        retry = f"navigate {ORIGIN}/mapa"
        waits = []
        for count in (1, 2, 3):
            wait_until(lambda: self.calls().count(retry) == count, what=f"reload {count}")
            waits.append(time.monotonic() - answered[-1])
            answered.append(time.monotonic())
        self.wait_for_call(f"completed {ORIGIN}/mapa ok")
        print("503 reload waits: " + ", ".join(f"{w:.2f} s" for w in waits), file=sys.stderr)
        # The offline page's back-off (2, 4, 8 s); loose bounds, the machine may be slow but not early.
        self.assertGreaterEqual(waits[0], 1.5)
        self.assertGreater(waits[1], waits[0] + 1)
        self.assertGreater(waits[2], waits[1] + 2)
        # The page that the service sent stays: no offline page in its place.
        self.assertEqual([c for c in self.calls() if c.startswith("navigate-to-string ")], [])
        # The game is back: nothing is loaded again.
        time.sleep(5)
        self.assertEqual(self.calls().count(retry), 3)

        # A 404 is shown as it is, and not tried again.
        mark = len(self.calls())
        self.command("http-status 404 1")
        self.command(f"{ORIGIN}/brak")
        self.wait_for_call(f"completed {ORIGIN}/brak 0 http 404", after=mark)
        time.sleep(5)
        self.assertEqual([c for c in self.calls()[mark:] if c.startswith(("navigate", "reload"))], [])
        self.close()

    def press(self, key, ctrl=False, alt=False):
        """A key pressed in the page: whether the program took it, and the log's length before it."""
        mark = len(self.calls())
        self.command(f"key {key}" + (" ctrl" if ctrl else "") + (" alt" if alt else ""))
        return wait_until(lambda: [c for c in self.calls()[mark:] if c.startswith(f"key {key}")],
                          what=f"key {key}")[0].endswith(" handled"), mark

    def test_alt_left_goes_back_only_from_another_sites_page(self):
        # On the service's page Alt+Left is the page's.
        handled, mark = self.press(VK_LEFT, alt=True)
        self.assertFalse(handled)
        # A same-window link to another site: there Alt+Left goes back to the game (Left alone stays
        # the page's).
        self.command(FOREIGN_PAGE)
        self.wait_for_call(f"completed {FOREIGN_PAGE} ok")
        handled, _ = self.press(VK_LEFT)
        self.assertFalse(handled)
        handled, mark = self.press(VK_LEFT, alt=True)
        self.assertTrue(handled)
        self.wait_for_call(f"go-back {FOREIGN_PAGE} {ORIGIN}/", after=mark)
        self.wait_for_call(f"completed {ORIGIN}/ ok", after=mark)
        # Back on the service's page, the key is the page's again.
        handled, mark = self.press(VK_LEFT, alt=True)
        self.assertFalse(handled)
        time.sleep(1)
        self.assertEqual([c for c in self.calls() if c.startswith("go-back ")], [f"go-back {FOREIGN_PAGE} {ORIGIN}/"])
        self.close()

    def test_the_players_zoom_survives_the_bridges_cancelled_navigations(self):
        # The player zooms in; a notification (a navigation that the bridge cancels) makes the runtime
        # set the zoom back to 100 %, and the program gives the player's factor back.
        for key, call in ((VK_OEM_PLUS, "zoom 1.10"), (VK_ADD, "zoom 1.25")):
            handled, mark = self.press(key, ctrl=True)
            self.assertTrue(handled)
            self.wait_for_call(call, after=mark)
        notify = f"{ORIGIN}/?__app_notify&t=Hi&b=There"
        mark = len(self.calls())
        self.command(notify)
        self.wait_for_call("zoom 1.25", after=mark)
        after = self.calls()[mark:]
        self.assertLess(after.index(f"starting {notify} cancelled"), after.index("zoom-reset"))
        self.assertLess(after.index(f"completed {notify} 14"), after.index("zoom 1.25"))
        self.assertEqual([c for c in after if c.startswith("zoom")], ["zoom-reset", "zoom 1.25"])
        # At 100 % the reset changes nothing, and nothing is set again.
        handled, mark = self.press(VK_NUMPAD0, ctrl=True)
        self.wait_for_call("zoom 1.00", after=mark)
        mark = len(self.calls())
        self.command(notify)
        self.wait_for_call(f"completed {notify} 14", after=mark)
        time.sleep(1)
        self.assertEqual([c for c in self.calls()[mark:] if c.startswith("zoom")], ["zoom-reset"])
        self.close()

    def test_browser_keys(self):
        def press(key, ctrl=False):
            return self.press(key, ctrl)

        # (key, ctrl, handled, the call that follows): zoom in a browser's steps, main keys and numpad.
        for key, ctrl, call in ((VK_F5, False, f"reload {ORIGIN}/"), (ord("R"), True, f"reload {ORIGIN}/"),
                                (VK_OEM_PLUS, True, "zoom 1.10"), (VK_ADD, True, "zoom 1.25"),
                                (VK_OEM_MINUS, True, "zoom 1.10"), (VK_NUMPAD0, True, "zoom 1.00"),
                                (ord("0"), True, "zoom 1.00")):
            handled, mark = press(key, ctrl)
            self.assertTrue(handled, key)
            self.wait_for_call(call, after=mark)
        # Keys that stay the page's: a letter, Ctrl+A, and Esc outside full screen.
        for key, ctrl in ((ord("A"), False), (ord("A"), True), (VK_ESCAPE, False), (ord("R"), False)):
            handled, _ = press(key, ctrl)
            self.assertFalse(handled, key)

        # The context menu keeps the editing and link entries, with separators only between kept ones;
        # no "Inspect" in a release build.
        for menu, kept in (
                ("back:0,forward:0,reload:0,-:3,saveAs:0,print:0,-:3,cut:0,copy:0,paste:0,-:3,selectAll:0,-:3,"
                 "inspectElement:0", "cut,copy,paste,-,selectAll"),
                ("openLinkInNewWindow:0,copyLinkLocation:0,-:3,share:4,-:3,inspectElement:0",
                 "openLinkInNewWindow,copyLinkLocation"),
                ("back:0,reload:0,-:3,print:0", "")):
            mark = len(self.calls())
            self.command(f"context-menu {menu}")
            self.wait_for_call(f"context-menu kept {kept}", after=mark)

        window = self.x.windows_titled(TITLE)[0]
        windowed = window.get_geometry()
        handled, _ = press(VK_F11)
        self.assertTrue(handled)
        self.wait_for_size(window, (1920, 1080), "the window in full screen")
        # In F11's full screen Esc is the page's, as in browsers; F11 leaves it.
        handled, _ = press(VK_ESCAPE)
        self.assertFalse(handled)
        time.sleep(1)
        self.assertEqual(self.size(window), (1920, 1080))
        handled, _ = press(VK_F11)
        self.assertTrue(handled)
        self.wait_for_size(window, (windowed.width, windowed.height), "the window back in its frame")
        self.close()

    @staticmethod
    def size(window):
        geometry = window.get_geometry()
        return (geometry.width, geometry.height)

    def wait_for_size(self, window, size, what):
        wait_until(lambda: self.size(window) == size, what=what)

    def test_the_pages_own_full_screen_fills_the_screen(self):
        window = wait_until(lambda: self.x.windows_titled(TITLE), what="the main window")[0]
        windowed = self.size(window)
        exit_script = "script if (document.fullscreenElement) { document.exitFullscreen(); } void 0;"
        # The game's full-screen button (requestFullscreen): the window goes full screen, and Esc
        # ends the page's full screen (the page is told, as by its own exitFullscreen) and the window
        # comes back.
        self.command("full-screen-element on")
        self.wait_for_size(window, (1920, 1080), "the window in the page's full screen")
        handled, mark = self.press(VK_ESCAPE)
        self.assertTrue(handled)
        self.wait_for_call(exit_script, after=mark)
        self.wait_for_call("full-screen-element 0", after=mark)
        self.wait_for_size(window, windowed, "the window back from the page's full screen")
        # F11 ends the page's full screen too, and the page leaving it by itself brings the window back.
        for leave in ("F11", "page"):
            self.command("full-screen-element on")
            self.wait_for_size(window, (1920, 1080), "the window in the page's full screen")
            if leave == "F11":
                handled, mark = self.press(VK_F11)
                self.assertTrue(handled)
                self.wait_for_call(exit_script, after=mark)
            else:
                self.command("full-screen-element off")
            self.wait_for_size(window, windowed, "the window back from the page's full screen")
        # In F11's full screen the page's own comes and goes; the window stays full screen.
        handled, _ = self.press(VK_F11)
        self.assertTrue(handled)
        self.wait_for_size(window, (1920, 1080), "the window in full screen")
        mark = len(self.calls())
        self.command("full-screen-element on")
        self.command("full-screen-element off")
        self.wait_for_call("full-screen-element 0", after=mark)
        time.sleep(1)
        self.assertEqual(self.size(window), (1920, 1080))
        handled, _ = self.press(VK_F11)
        self.assertTrue(handled)
        self.wait_for_size(window, windowed, "the window back in its frame")
        # A held F5 or F11 acts once: its repeats reload and toggle nothing.
        mark = len(self.calls())
        for key in (VK_F5, VK_F11):
            handled, _ = self.press(f"{key} repeat")
            self.assertFalse(handled, key)
        time.sleep(1)
        self.assertEqual([c for c in self.calls()[mark:] if c.startswith("reload ")], [])
        self.assertEqual(self.size(window), windowed)
        self.close()


if __name__ == "__main__":
    unittest.main()
