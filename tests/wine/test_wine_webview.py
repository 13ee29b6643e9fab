"""The web view inside the Windows window, against a scripted stand-in for the WebView2 runtime (a DLL
of the tests that implements the interfaces that the shell declares and logs every call): creation
through the loader beside the executable and through an installed runtime, the user agent, external
drops refused and the browser's own keys off before the first navigation, the navigation hook cancelling bridge URLs (and refusing them when a redirect reached
them), requests for new windows (handled, never a pop-up; the player's links from the service's pages
in the default browser, every character kept), the taskbar identity taken before the first window, the sign-in token handed to the page by ExecuteScript with the focus request,
and, when the window closes, every event handler removed with its token before the controller closes
and exit code 0."""

import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

from wine_harness import (EXE, FAKE_WEBVIEW2_DLL, ORIGIN, PREFIX, SOURCE_DIR, TOAST_KEY,  # noqa: E402
                          WEBVIEW2_CLIENT_KEY, WEBVIEW2_CLIENT_STATE_KEY, GuiTestCase, InstallFolder,
                          StubBrowser, log_lines, reg_add, reg_delete_key, reg_query, wait_until,
                          windows_path, wine_env)

TITLE = "Dovrenna \u2014 menad\u017cer logistyczny"
POP_UP_TITLE = "WebView2 pop-up"  # the window the stand-in opens for a request that nobody handled
TOAST_MANAGER = "Windows.UI.Notifications.ToastNotificationManager"
USER_AGENT = ("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/149.0.0.0 Safari/537.36 DovrennaDesktop/1.0")


class WebView(GuiTestCase, unittest.TestCase):
    def setUp(self):
        for key in (TOAST_KEY, WEBVIEW2_CLIENT_KEY, WEBVIEW2_CLIENT_STATE_KEY):
            reg_delete_key(key)
            self.addCleanup(reg_delete_key, key)
        self.root = tempfile.mkdtemp(prefix="dovrenna-webview-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.log = os.path.join(self.root, "calls.txt")
        self.commands = os.path.join(self.root, "commands.txt")
        open(self.commands, "w").close()
        self.browser = StubBrowser(self.root)
        self.addCleanup(self.browser.remove)
        self.folder = InstallFolder(EXE)
        self.addCleanup(self.folder.__exit__)

    def start(self, stderr=subprocess.DEVNULL, **extra):
        env = wine_env(DISPLAY=self.x.name, DOVRENNA_FAKE_WEBVIEW2_LOG=windows_path(self.log),
                       DOVRENNA_FAKE_WEBVIEW2_COMMANDS=windows_path(self.commands), **extra)
        process = subprocess.Popen(["wine", self.folder.executables["dovrenna-desktop.exe"]], env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stderr)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        return process

    def start_tracing_windows_runtime(self):
        """The program with Wine's notes on its Windows Runtime calls on stderr: every toast that the
        notification facility tries to show begins by asking for the toast manager's factory, which
        Wine notes as a "fixme" line each time (the toast itself cannot appear under Wine, which has no
        such class)."""
        trace_path = os.path.join(self.root, "trace.txt")
        trace = open(trace_path, "wb")
        self.addCleanup(trace.close)
        process = self.start(stderr=trace, WINEDEBUG="-all,fixme+combase")

        def toasts_tried():
            with open(trace_path, encoding="utf-8", errors="replace") as text:
                return sum(1 for line in text if "RoGetActivationFactory" in line and TOAST_MANAGER in line)
        return process, toasts_tried

    def calls(self):
        return log_lines(self.log)

    def wait_for_call(self, line):
        return wait_until(lambda: line in self.calls(), what=f"the call {line!r}")

    def navigate(self, url):
        with open(self.commands, "a") as out:
            out.write(url + "\n")

    def close(self, process):
        window = wait_until(lambda: self.x.windows_titled(TITLE), what="the main window")[0]
        self.x.close_window(window)
        process.wait(timeout=60)
        self.assertEqual(process.returncode, 0)
        calls = self.calls()
        self.assertEqual(calls.count("close"), 1, calls)
        # The controller's close is the web view's last call; then the program waits for its browser
        # process to end, and removes the handler it added for that.
        [watch] = [c for c in calls if c.startswith("add-browser-process-exited ")]
        self.assertEqual(calls[calls.index("close"):],
                         ["close", "browser-process-exited", watch.replace("add-", "remove-", 1)], calls)
        # No slot that the shell declares as unused was called (FrameNavigationStarting, 17, among them).
        self.assertEqual([c for c in calls if c.startswith("unused-slot ")], [])
        # Every event handler that the shell added is removed, with the token that adding it gave,
        # before the controller closes.
        for event in ("navigation-starting", "new-window-requested", "web-resource-requested",
                      "web-message-received", "navigation-completed", "process-failed"):
            added = [c for c in calls if c.startswith(f"add-{event} ")]
            self.assertEqual(len(added), 1, (event, calls))
            token = added[0].split(" ")[1]
            removed = [c for c in calls if c.startswith(f"remove-{event} ")]
            self.assertEqual(removed, [f"remove-{event} {token}"], calls)
            self.assertLess(calls.index(added[0]), calls.index(removed[0]))
            self.assertLess(calls.index(removed[0]), calls.index("close"))

    def test_loader_route_user_agent_navigation_hook_and_sign_in(self):
        shutil.copy(FAKE_WEBVIEW2_DLL, self.folder.file("WebView2Loader.dll"))
        process = self.start()
        self.wait_for_call(f"starting {ORIGIN}/ proceeds")
        calls = self.calls()
        environment = calls[0]
        self.assertTrue(environment.startswith("environment loader "), environment)
        self.assertTrue(environment.endswith("\\AppData\\Local\\pl.kestrelgames.dovrenna"), environment)
        # The environment's options keep the page's timers at full rate in the background.
        self.assertTrue(calls[1].startswith("options [--disable-background-timer-throttling "), calls[1])
        # The runtime reads the game's background colour from the variable the program set for it.
        self.assertEqual(calls[2:4], ["background-variable FF070B12", "controller for-window"])
        # The user agent is set before the one and only navigation the shell starts: the service origin.
        self.assertLess(calls.index(f"user-agent {USER_AGENT}"), calls.index(f"navigate {ORIGIN}/"))
        self.assertEqual([c for c in calls if c.startswith("navigate ")], [f"navigate {ORIGIN}/"])
        # Before it too: nothing dragged in from outside is dropped into the page (a dropped file would
        # replace the game), and the browser's own keys are off (the program's come through
        # AcceleratorKeyPressed).
        self.assertLess(calls.index("external-drop 0"), calls.index(f"navigate {ORIGIN}/"))
        self.assertLess(calls.index("browser-accelerator-keys 0"), calls.index(f"navigate {ORIGIN}/"))
        self.assertIn("bounds 1366x860", calls)
        self.assertIn("visible", calls)
        # The toast identity follows the window.
        self.assertEqual(wait_until(lambda: reg_query(TOAST_KEY, "DisplayName"), what="the identity"), "Dovrenna")

        # Bridge URLs are cancelled; other navigations proceed.
        for url, outcome in ((f"{ORIGIN}/?__app_notify&t=Hi&b=There", "cancelled"),
                             ("https://example.com/__APP_NOTIFY", "proceeds"),
                             (f"{ORIGIN}/mapa", "proceeds")):
            self.navigate(url)
            self.wait_for_call(f"starting {url} {outcome}")
        self.navigate(f"{ORIGIN}/?__app_google")  # from the service's page: starts a sign-in
        self.wait_for_call(f"starting {ORIGIN}/?__app_google cancelled")
        url = wait_until(self.browser.opened, what="the browser")

        prefix = ORIGIN + "/app-login?port="
        self.assertTrue(url[0].startswith(prefix), url)
        port = int(url[0][len(prefix):])
        with socket.create_connection(("127.0.0.1", port), timeout=30) as connection:
            connection.sendall(b"GET /?token=t%27ok%0A HTTP/1.1\r\nHost: 127.0.0.1:" + str(port).encode() +
                               b"\r\n\r\n")
            self.assertTrue(connection.recv(65536).startswith(b"HTTP/1.1 200 OK"))
        script = ("script if (window.location.origin === '" + ORIGIN + "' && window.__appGoogleToken) "
                  "{ window.__appGoogleToken('t\\'ok\\n'); } void 0;")
        self.wait_for_call(script)
        # The focus request follows the hand-back (the window's own activation may have focused the
        # page before, at start-up).
        wait_until(lambda: "focus 0" in self.calls()[self.calls().index(script) + 1:],
                   what="the focus request after the token")
        self.close(process)

    def test_bridge_urls_reached_by_a_redirect_do_nothing(self):
        shutil.copy(FAKE_WEBVIEW2_DLL, self.folder.file("WebView2Loader.dll"))
        process, toasts_tried = self.start_tracing_windows_runtime()
        self.wait_for_call(f"starting {ORIGIN}/ proceeds")
        notify = f"{ORIGIN}/?__app_notify&t=Hi&b=There"
        sign_in = f"{ORIGIN}/?__app_google"
        # A link on the service's page that redirects to a bridge URL: cancelled, and nothing else.
        for url in (notify, sign_in):
            self.navigate(f"redirect {url}")
            self.wait_for_call(f"starting {url} cancelled")
        # The same navigations, not redirected, from the same page: a toast is tried and a sign-in starts.
        self.navigate(notify)
        wait_until(lambda: toasts_tried() == 1, what="the toast to be tried")
        self.navigate(sign_in)
        opened = wait_until(self.browser.opened, what="the browser")
        self.assertTrue(opened[0].startswith(ORIGIN + "/app-login?port="), opened)
        time.sleep(3)  # time for a stray browser start or toast to show up
        self.assertEqual(len(self.browser.opened()), 1, self.browser.opened())
        self.assertEqual(toasts_tried(), 1)
        self.assertEqual([c for c in self.calls() if c.startswith("starting ")],
                         [f"starting {ORIGIN}/ proceeds"] + [f"starting {url} cancelled" for url in (notify, sign_in)] * 2)
        self.close(process)

    def test_new_windows_are_never_opened_and_only_the_players_links_reach_the_browser(self):
        shutil.copy(FAKE_WEBVIEW2_DLL, self.folder.file("WebView2Loader.dll"))
        process = self.start()
        self.wait_for_call(f"starting {ORIGIN}/ proceeds")
        # (command, whether the default browser gets the URL), in order; the page changes in between.
        requests = (
            ("new-window script https://example.com/ad", False),       # no user gesture
            ("new-window user file:///C:/windows/win.ini", False),     # not http or https
            ("new-window user https://example.com/docs", True),        # the player's link
            ("https://example.com/", None),                            # now another site's page
            ("new-window user https://example.com/other", False),      # not from the service
            (f"{ORIGIN}/mapa", None),                                  # back on the service
            ("new-window user http://example.com/plain", True),
            # Characters that cmd reads as syntax, and a Polish letter percent-encoded: each link
            # reaches the browser as it is, byte for byte.
            ("new-window user https://example.com/szukaj?q=%C5%82%C3%B3d%C5%BA&strona=2&s=100%25", True),
            ("new-window user https://pl.wikipedia.org/wiki/Dovrenna_(gra)", True),
            ("new-window user https://example.com/player's/page!?a=(1)&b='2'", True),
        )
        for command, _ in requests:
            self.navigate(command)
            if command.startswith("new-window "):
                # Every request is marked handled, so the runtime opens no window of its own.
                self.wait_for_call(f"new-window {command.split(' ', 2)[2]} handled")
            else:
                self.wait_for_call(f"starting {command} proceeds")
        expected = sorted(command.split(" ", 2)[2] for command, opens in requests if opens)
        wait_until(lambda: len(self.browser.opened()) >= len(expected), what="the links in the browser")
        time.sleep(3)  # time for a stray browser start to show up
        self.assertEqual(sorted(self.browser.opened()), expected)
        self.assertEqual([c for c in self.calls() if c.startswith("new-window ") and not c.endswith(" handled")], [])
        self.assertEqual(self.x.windows_titled(POP_UP_TITLE), [])
        self.assertEqual(len(self.x.windows_titled(TITLE)), 1)
        self.close(process)

    def test_the_process_takes_its_taskbar_identity_before_its_first_window(self):
        shutil.copy(FAKE_WEBVIEW2_DLL, self.folder.file("WebView2Loader.dll"))
        trace_path = os.path.join(self.root, "trace.txt")
        trace = open(trace_path, "wb")
        self.addCleanup(trace.close)
        # Wine notes the identifier that the process sets (its call is a stub that keeps nothing) and
        # each window created.
        process = self.start(stderr=trace, WINEDEBUG="-all,fixme+shcore,trace+win")
        self.wait_for_call(f"starting {ORIGIN}/ proceeds")
        self.close(process)
        with open(trace_path, encoding="utf-8", errors="replace") as text:
            lines = text.read().splitlines()
        identity = [i for i, line in enumerate(lines) if "SetCurrentProcessExplicitAppUserModelID" in line]
        self.assertEqual(len(identity), 1, identity)
        self.assertIn('L"pl.kestrelgames.dovrenna"', lines[identity[0]])
        thread = lines[identity[0]].split(":", 1)[0]
        # Windows of the program's UI thread that are not message-only (COM's and the shell's own
        # message windows have the parent HWND_MESSAGE): the first comes after the identity.
        shown = [i for i, line in enumerate(lines)
                 if line.startswith(thread + ":trace:win:WIN_CreateWindowEx ")
                 and "parent=FFFFFFFFFFFFFFFD" not in line]
        self.assertTrue(shown, "no window was created")
        self.assertLess(identity[0], shown[0], lines[shown[0]])

    def test_built_in_files_are_served_under_the_internal_origin(self):
        shutil.copy(FAKE_WEBVIEW2_DLL, self.folder.file("WebView2Loader.dll"))
        process = self.start()
        self.wait_for_call(f"starting {ORIGIN}/ proceeds")
        self.assertIn("filter http://kelto.localhost/* 0", self.calls())
        for path, file, content_type in (("/", "index.html", "text/html"),
                                         ("/styles.css?v=2#top", "styles.css", "text/css"),
                                         ("/main.js", "main.js", "text/javascript"),
                                         ("/assets/javascript.svg/", "assets/javascript.svg", "image/svg+xml"),
                                         ("/%61ssets/kelto.svg", "assets/kelto.svg", "image/svg+xml"),
                                         ("/no/such/page", "index.html", "text/html")):
            url = "http://kelto.localhost" + path
            self.navigate("resource " + url)
            with open(os.path.join(SOURCE_DIR, "src", file), "rb") as served:
                body = served.read()
            digest = 0xcbf29ce484222325
            for byte in body:
                digest = ((digest ^ byte) * 0x100000001b3) % (1 << 64)
            # The file as it is in the source folder, its type, and no other header.
            self.wait_for_call(f"resource {url} 200 OK [Content-Type: {content_type}] {len(body)} {digest:016x}")
        self.close(process)

    def test_page_call_channel_answers_local_pages_only(self):
        shutil.copy(FAKE_WEBVIEW2_DLL, self.folder.file("WebView2Loader.dll"))
        process = self.start()
        self.wait_for_call(f"starting {ORIGIN}/ proceeds")
        calls = self.calls()
        scripts = [c for c in calls if c.startswith("document-script ")]
        # Before the first load: the channel script, which installs itself on local pages only, and the
        # opener's link handling, for the top frame of every page (the service's pages included).
        self.assertEqual(len(scripts), 2, scripts)
        self.assertTrue(scripts[0].endswith(" (() => {"), scripts[0])
        self.assertTrue(scripts[1].endswith(" if (window === window.top) {"), scripts[1])
        self.assertLess(calls.index(scripts[1]), calls.index(f"navigate {ORIGIN}/"))

        local = "http://kelto.localhost/index.html"
        exchanges = (
            (local, '{"id":1,"cmd":"plugin:app|name","args":{}}', '{"id":1,"ok":true,"value":"Dovrenna"}'),
            (local, '{"id":2,"cmd":"plugin:opener|open_url","args":{"url":"file:///etc/passwd"}}',
             '{"id":2,"ok":false,"error":"Not allowed to open url file:///etc/passwd"}'),
            (local, '{"id":3,"cmd":"plugin:window|set_title","args":{"title":"x"}}',
             '{"id":3,"ok":false,"error":"Command plugin:window|set_title not allowed by ACL"}'),
            (local, '{"id":4,"cmd":"plugin:opener|open_url","args":{"url":"https://example.com/docs"}}',
             '{"id":4,"ok":true,"value":null}'),
        )
        for source, message, reply in exchanges:
            self.navigate(f"message {source} {message}")
            self.wait_for_call(f"reply {reply}")
        # The opened link went to the default browser (Wine's, here the stub).
        wait_until(lambda: "https://example.com/docs" in self.browser.opened(), what="the link in the browser")
        # Pages of any other origin get no answer; a later local call still does.
        self.navigate(f'message {ORIGIN}/ {{"id":5,"cmd":"plugin:app|name","args":{{}}}}')
        self.navigate('message http://kelto.localhost.example.com/ {"id":6,"cmd":"plugin:app|name","args":{}}')
        self.navigate(f'message {local} {{"id":7,"cmd":"plugin:app|name","args":{{}}}}')
        self.wait_for_call('reply {"id":7,"ok":true,"value":"Dovrenna"}')
        self.assertIn(f"message from {ORIGIN}/", self.calls())
        self.assertEqual([c for c in self.calls() if c.startswith('reply {"id":5') or c.startswith('reply {"id":6')], [])
        self.close(process)

    def test_installed_runtime_route(self):
        versioned = os.path.join(PREFIX, "drive_c", "dovrenna-fake-webview2", "131.0.2903.146")
        os.makedirs(os.path.join(versioned, "EBWebView", "x64"), exist_ok=True)
        self.addCleanup(shutil.rmtree, os.path.dirname(versioned), True)
        shutil.copy(FAKE_WEBVIEW2_DLL, os.path.join(versioned, "EBWebView", "x64", "EmbeddedBrowserWebView.dll"))
        reg_add(WEBVIEW2_CLIENT_KEY, "pv", "131.0.2903.146")
        reg_add(WEBVIEW2_CLIENT_STATE_KEY, "EBWebView", windows_path(versioned))
        process = self.start()
        self.wait_for_call(f"starting {ORIGIN}/ proceeds")
        self.assertTrue(self.calls()[0].startswith("environment installed "), self.calls()[0])
        self.close(process)

    def test_a_runtime_that_refuses_the_environment_ends_start_up(self):
        shutil.copy(FAKE_WEBVIEW2_DLL, self.folder.file("WebView2Loader.dll"))
        process = self.start(DOVRENNA_FAKE_WEBVIEW2_REFUSE="1")
        dialog = wait_until(lambda: self.x.windows_titled("Error"), what="the error dialog")[0]
        subprocess.run(["xdotool", "key", "--window", str(dialog.id), "Return"], env={"DISPLAY": self.x.name},
                       check=True)
        process.wait(timeout=60)
        self.assertEqual(process.returncode, 101)
        self.assertIsNone(reg_query(TOAST_KEY, "DisplayName"))


if __name__ == "__main__":
    unittest.main()
