"""Sign-in through the default browser: the program's loopback listener, a real (or stub) browser, and
the token handed back to the stand-in page in window `main`."""

import socket
import threading
import time
import unittest
import urllib.parse

from Xlib import X

import harness

LOGIN_PREFIX = harness.ORIGIN + "/app-login?port="


class SignInCase(unittest.TestCase):
    browser_kind = "stub"
    service_args = ()

    def setUp(self):
        desktop = harness.Desktop(self.addCleanup, self.browser_kind, self.service_args)
        self.xserver, self.browser, self.service = desktop.xserver, desktop.browser, desktop.service
        self.program, self.window = desktop.program, desktop.window

    # --- helpers ---------------------------------------------------------------------------------

    def start_sign_in(self):
        """Asks for a sign-in from the page and returns the new loopback port."""
        before = harness.listening_ports(self.program.process.pid)
        after = self.service.last_seq()
        command = self.service.command(navigate=harness.ORIGIN + "/__app_google")
        self.service.wait_for_event("navigating", lambda e: e["id"] == command, after=after)
        new = harness.wait_until(lambda: harness.listening_ports(self.program.process.pid) - before,
                                 what="a new loopback listener")
        self.assertEqual(len(new), 1)
        return new.pop()

    def tokens(self):
        return [e["token"] for e in self.service.events("token")]

    def focus_elsewhere(self):
        """Gives the keyboard focus to another window, so that a later focus request can be seen."""
        d = self.xserver.display
        other = d.screen().root.create_window(0, 0, 50, 50, 0, X.CopyFromParent)
        other.map()
        d.sync()
        harness.wait_until(lambda: self._focus_to(other), what="focus on the other window")

    def _focus_to(self, window):
        d = self.xserver.display
        window.set_input_focus(X.RevertToParent, X.CurrentTime)
        d.sync()
        return d.get_input_focus().focus.id == window.id

    def main_window_has_focus(self):
        focus = self.xserver.display.get_input_focus().focus
        return not isinstance(focus, int) and focus.id == self.window.id


class WithChromium(SignInCase):
    browser_kind = "chromium"
    service_args = ("--auto-login",)

    def test_the_browser_brings_the_token_back_to_the_page(self):
        self.focus_elsewhere()
        port = self.start_sign_in()
        login = self.service.wait_for_event("login-page", timeout=60)
        self.assertEqual(int(login["port"]), port)
        self.assertEqual(self.browser.opened(), [LOGIN_PREFIX + str(port)])
        token = self.service.wait_for_event("token", timeout=60)["token"]
        self.assertEqual(token, login["token"])
        harness.wait_until(self.main_window_has_focus, what="window main to be focused")
        # The browser was answered with the confirmation page.
        dom = harness.wait_until(self.browser.dom, timeout=60, what="the browser's page")
        self.assertIn("Zalogowano \u2713", dom)
        # The sign-in is over: its port is closed.
        harness.wait_until(lambda: port not in harness.listening_ports(self.program.process.pid),
                           what="the listener to close")
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", port), timeout=5)
        self.assertEqual(self.tokens(), [token])


class WithStubBrowser(SignInCase):
    def test_the_browser_is_launched_as_the_desktop_launches_it(self):
        port = self.start_sign_in()
        harness.wait_until(self.browser.environments, what="the browser to be started")
        self.assertEqual(self.browser.opened(), [LOGIN_PREFIX + str(port)])
        [environment] = self.browser.environments()
        # With a startup id from the display's launch context, so that the desktop may raise it...
        self.assertTrue(environment.get("DESKTOP_STARTUP_ID"), environment)
        # ...and without the variables that only the program's engine wants (the tests' programs run
        # with compositing off).
        self.assertNotIn("WEBKIT_DISABLE_COMPOSITING_MODE", environment)
        self.assertNotIn("WEBKIT_DISABLE_DMABUF_RENDERER", environment)

    def test_other_requests_first_then_the_token(self):
        port = self.start_sign_in()
        harness.wait_until(self.browser.opened, what="the browser to be started")
        self.assertEqual(self.browser.opened(), [LOGIN_PREFIX + str(port)])
        answer = harness.http_get(port, "/favicon.ico")
        self.assertEqual(answer, b"HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n")
        self.assertEqual(harness.http_get(port, "/?token="), answer)
        token = "gracz'\\\n\"</script>\u2028\u2713"
        answer = harness.http_get(port, "/?token=" + urllib.parse.quote(token, safe="") + "&state=x")
        self.assertTrue(answer.startswith(b"HTTP/1.1 200 OK\r\n"))
        self.assertIn(b"Content-Length: 338\r\n", answer)
        self.assertEqual(len(answer.split(b"\r\n\r\n", 1)[1]), 338)
        # The page function got exactly the decoded token, through the real engine.
        self.assertEqual(self.service.wait_for_event("token")["token"], token)

    def test_two_sign_ins_wait_on_two_ports(self):
        first = self.start_sign_in()
        second = self.start_sign_in()
        self.assertNotEqual(first, second)
        harness.http_get(second, "/?token=drugi")
        self.service.wait_for_event("token")
        harness.wait_until(lambda: second not in harness.listening_ports(self.program.process.pid),
                           what="the second listener to close")
        self.assertIn(first, harness.listening_ports(self.program.process.pid))
        self.assertEqual(self.tokens(), ["drugi"])
        harness.http_get(first, "/?token=pierwszy")
        self.service.wait_for_event("token", lambda e: e["token"] == "pierwszy")
        self.assertEqual(self.tokens(), ["drugi", "pierwszy"])

    def test_a_page_without_the_function_still_gets_the_focus(self):
        self.service.command(eval="delete window.__appGoogleToken; 'removed'")
        self.service.wait_for_event("eval", lambda e: e["ok"])
        port = self.start_sign_in()
        self.focus_elsewhere()
        harness.http_get(port, "/?token=nikt")
        harness.wait_until(self.main_window_has_focus, what="window main to be focused")
        harness.wait_until(lambda: port not in harness.listening_ports(self.program.process.pid),
                           what="the listener to close")
        self.assertEqual(self.tokens(), [])
        self.assertEqual([e for e in self.service.events("eval") if not e["ok"]], [])

    def test_a_page_of_another_origin_never_receives_the_token(self):
        port = self.start_sign_in()
        foreign = harness.ORIGIN.replace("127.0.0.1", "localhost")
        after = self.service.last_seq()
        self.service.command(navigate=foreign + "/")
        self.service.wait_for_event("load", lambda e: e["origin"] == foreign, after=after)
        self.focus_elsewhere()
        harness.http_get(port, "/?token=tajny")
        harness.wait_until(self.main_window_has_focus, what="window main to be focused")
        self.assertEqual(self.tokens(), [])

    def test_hostile_local_clients_do_not_stop_the_sign_in(self):
        pid = self.program.process.pid
        # One sign-in first: the first browser launch sets up things that stay for the whole run (the
        # desktop's application database and its file monitors), which are not the worker's to free.
        harness.http_get(self.start_sign_in(), "/?token=pierwszy")
        self.service.wait_for_event("token")
        time.sleep(1)
        threads, descriptors = harness.thread_count(pid), harness.descriptor_count(pid)
        port = self.start_sign_in()

        idle = socket.create_connection(("127.0.0.1", port))  # connects and says nothing
        one_word = harness.http_get(port, "")  # "GET  HTTP/1.1": the target is the protocol word
        self.assertIn(b"204", one_word)
        for payload in (b"JUNK\r\n", b"x" * (1 << 20), bytes(range(256)) * 40, b""):
            with socket.create_connection(("127.0.0.1", port)) as conn:
                try:
                    conn.sendall(payload)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # the server answered after its one receive and closed
        for _ in range(1000):
            with socket.create_connection(("127.0.0.1", port)):
                pass  # closes at once
        idle.close()
        harness.http_get(port, "/?token=mimo-wszystko")
        self.service.wait_for_event("token", lambda e: e["token"] == "mimo-wszystko")
        # Nothing is left behind: the worker's thread and all its sockets are gone.
        harness.wait_until(lambda: harness.thread_count(pid) <= threads, what="the worker thread to end")
        harness.wait_until(lambda: harness.descriptor_count(pid) <= descriptors, what="the sockets to close")


class WithoutAnyBrowser(SignInCase):
    browser_kind = "none"

    def raw_exchange(self, port, request):
        with socket.create_connection(("127.0.0.1", port), timeout=10) as conn:
            conn.sendall(request)
            chunks = []
            while chunk := conn.recv(65536):
                chunks.append(chunk)
            return b"".join(chunks)

    def test_only_the_browsers_own_return_delivers_the_token(self):
        port = self.start_sign_in()
        empty = b"HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"
        planted = [
            # a host name that a page rebinds to 127.0.0.1
            f"GET /?token=podrzucony HTTP/1.1\r\nHost: evil.example:{port}\r\n\r\n",
            # an <img> in some page of the player's browser
            f"GET /?token=obrazek HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nSec-Fetch-Mode: no-cors\r\n"
            "Sec-Fetch-Dest: image\r\n\r\n",
            # no Host at all
            "GET /?token=bez-hosta HTTP/1.1\r\n\r\n",
        ]
        for request in planted:
            self.assertEqual(self.raw_exchange(port, request.encode()), empty, request)
        answer = self.raw_exchange(port, f"GET /?token=prawdziwy HTTP/1.1\r\nHost: localhost:{port}\r\n"
                                         "Sec-Fetch-Mode: navigate\r\nSec-Fetch-Dest: document\r\n\r\n".encode())
        self.assertIn(b"Content-Length: 338", answer)
        self.assertEqual(self.service.wait_for_event("token")["token"], "prawdziwy")
        self.assertEqual(self.tokens(), ["prawdziwy"])

    def test_at_most_four_sign_ins_wait_and_a_fifth_closes_the_oldest(self):
        ports = [self.start_sign_in() for _ in range(5)]
        harness.wait_until(lambda: ports[0] not in harness.listening_ports(self.program.process.pid),
                           what="the oldest listener to close")
        self.assertEqual(harness.listening_ports(self.program.process.pid) & set(ports), set(ports[1:]))
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", ports[0]), timeout=5).close()
        harness.http_get(ports[4], "/?token=piaty")
        self.assertEqual(self.service.wait_for_event("token")["token"], "piaty")

    def test_the_port_stays_open_and_a_token_by_hand_completes(self):
        port = self.start_sign_in()
        harness.http_get(port, "/?token=r%C4%99cznie")
        self.assertEqual(self.service.wait_for_event("token")["token"], "r\u0119cznie")

    def test_closing_the_window_ends_waiting_sign_ins_and_the_program(self):
        # Two sign-ins wait, one of them with an idle connection open; closing window main stops both
        # listeners and ends the program normally.
        ports = [self.start_sign_in(), self.start_sign_in()]
        idle = socket.create_connection(("127.0.0.1", ports[0]))
        self.addCleanup(idle.close)
        self.xserver.close_window(self.window)
        code, _, err = self.program.wait(timeout=30)
        self.assertEqual(code, 0, err)
        for port in ports:
            with self.assertRaises(ConnectionRefusedError):
                socket.create_connection(("127.0.0.1", port), timeout=5).close()


if __name__ == "__main__":
    unittest.main()
