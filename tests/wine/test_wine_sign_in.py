"""The sign-in worker's Windows pieces under Wine: Winsock listener and receive, and the browser
launched through `cmd /C start "" URL`, which Wine hands to the browser named in its registry (a stub
here). The token reaches a recording shell as the escaped hand-back script, then the focus request.
Only the browser's own return to the port counts; a connection that sends nothing holds no other
request back. Beside it, the way a link from the game reaches the browser: a very long link with "&"
and "%" arrives byte for byte, through the shell's association and through the browser registered
for the scheme, started without a shell, which the program takes when the shell refuses the link."""

import socket
import subprocess
import tempfile
import time
import unittest

from wine_harness import ORIGIN, PROBE_EXE, StubBrowser, wait_until, wine_env

EMPTY_ANSWER = b"HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"


def exchange(port, request):
    with socket.create_connection(("127.0.0.1", port), timeout=30) as connection:
        connection.sendall(request)
        answer = b""
        while chunk := connection.recv(65536):
            answer += chunk
        return answer


def token_request(port, target, host=None, extra=b""):
    """A request as the browser's return to the port sends it, with its Host header."""
    host = host if host is not None else b"127.0.0.1:%d" % port
    return b"GET " + target + b" HTTP/1.1\r\nHost: " + host + b"\r\n" + extra + b"\r\n"


class SignIn(unittest.TestCase):
    def setUp(self):
        self.browser = StubBrowser(tempfile.mkdtemp(prefix="dovrenna-wine-browser-"))
        self.addCleanup(self.browser.remove)

    def start_probe(self):
        """The sign-in worker against a recording shell; its output, and the port that the browser
        was sent to."""
        output = tempfile.TemporaryFile()
        self.addCleanup(output.close)
        probe = subprocess.Popen(["wine", PROBE_EXE, "sign-in", ORIGIN], stdin=subprocess.DEVNULL, stdout=output,
                                 stderr=subprocess.DEVNULL, env=wine_env())
        self.addCleanup(lambda: probe.poll() is None and probe.kill())
        url = wait_until(self.browser.opened, what="the browser to be started")[0]
        prefix = ORIGIN + "/app-login?port="
        self.assertTrue(url.startswith(prefix), url)
        port = int(url[len(prefix):])
        self.assertEqual(str(port), url[len(prefix):])  # decimal, no leading zeros
        return probe, output, port

    @staticmethod
    def lines(output):
        output.seek(0)
        return output.read().decode("utf-8").replace("\r\n", "\n").splitlines()

    def test_browser_gets_the_sign_in_page_and_the_token_reaches_the_window(self):
        probe, output, port = self.start_probe()

        self.assertEqual(exchange(port, b"GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
                         b"HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n")
        self.assertIsNone(probe.poll(), "a request without a token leaves the worker waiting")
        answer = exchange(port, token_request(port, b"/?state=1&token=a%27b%5Cc%0Ad%E2%80%A8%3C/script%3E&x=y"))
        head, _, body = answer.partition(b"\r\n\r\n")
        self.assertEqual(head.split(b"\r\n")[0], b"HTTP/1.1 200 OK")
        self.assertIn(b"Content-Length: 338", head)
        self.assertEqual(len(body), 338)

        self.assertEqual(probe.wait(timeout=60), 0)
        self.assertEqual(self.lines(output), [
            "script if (window.location.origin === '" + ORIGIN + "' && window.__appGoogleToken) "
            "{ window.__appGoogleToken('a\\'b\\\\c\\nd\\u2028</script>'); } void 0;",
            "focus",
        ])
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", port), timeout=10).close()

    def test_a_token_counts_only_from_the_browsers_return_to_the_port(self):
        probe, output, port = self.start_probe()
        # A page in the player's browser that reaches the port under a name of its own (DNS rebinding),
        # or through an image: the empty answer, and the sign-in keeps waiting.
        for request in (token_request(port, b"/?token=planted", host=b"evil.example:%d" % port),
                        token_request(port, b"/?token=planted",
                                      extra=b"Sec-Fetch-Mode: no-cors\r\nSec-Fetch-Dest: image\r\n")):
            answer = exchange(port, request)
            self.assertEqual(answer, EMPTY_ANSWER, request)
            self.assertEqual(len(answer), 46)
            self.assertIsNone(probe.poll(), "a refused request leaves the worker waiting")
        # The browser's own return still works afterwards.
        answer = exchange(port, token_request(port, b"/?token=real",
                                              extra=b"Sec-Fetch-Mode: navigate\r\nSec-Fetch-Dest: document\r\n"))
        self.assertTrue(answer.startswith(b"HTTP/1.1 200 OK\r\n"), answer)
        self.assertEqual(probe.wait(timeout=60), 0)
        self.assertEqual(self.lines(output), [
            "script if (window.location.origin === '" + ORIGIN + "' && window.__appGoogleToken) "
            "{ window.__appGoogleToken('real'); } void 0;",
            "focus",
        ])

    def test_a_silent_connection_holds_no_other_request_back(self):
        probe, output, port = self.start_probe()
        # A browser's speculative connection that sends nothing, open first.
        silent = socket.create_connection(("127.0.0.1", port), timeout=30)
        self.addCleanup(silent.close)
        time.sleep(0.2)
        answer = exchange(port, token_request(port, b"/?token=first"))
        self.assertTrue(answer.startswith(b"HTTP/1.1 200 OK\r\n"), answer)
        # The token was served while the silent connection still waited: it has had no answer.
        silent.settimeout(10)
        self.assertFalse(silent.recv(65536).startswith(b"HTTP/"))
        self.assertEqual(probe.wait(timeout=60), 0)
        self.assertEqual(len(self.lines(output)), 2)


class LongLinks(unittest.TestCase):
    # About 4,000 characters, with what a shell or a quoting rule could take for syntax.
    LINK = ("https://example.com/raport?" + "&".join(f"trasa{n}=%C5%82%C3%B3d%C5%BA-{n:04d}" for n in range(130))
            + "&koniec=100%25")

    def setUp(self):
        self.assertGreater(len(self.LINK), 4000)
        self.browser = StubBrowser(tempfile.mkdtemp(prefix="dovrenna-wine-browser-"))
        self.addCleanup(self.browser.remove)

    def test_a_long_link_reaches_the_browser_whole_either_way(self):
        for mode in ("open-link", "open-link-registered"):
            with self.subTest(mode=mode):
                before = len(self.browser.opened())
                result = subprocess.run(["wine", PROBE_EXE, "--no-console", mode, self.LINK], stdin=subprocess.DEVNULL,
                                        capture_output=True, env=wine_env(), timeout=120)
                self.assertEqual(result.returncode, 0, result.stderr)
                opened = wait_until(lambda: self.browser.opened()[before:], what="the browser to be started")
                self.assertEqual(opened, [self.LINK])


if __name__ == "__main__":
    unittest.main()
