"""The sign-in worker's Windows pieces under Wine: Winsock listener and receive, and the browser
launched through `cmd /C start "" URL`, which Wine hands to the browser named in its registry (a stub
here). The token reaches a recording shell as the escaped hand-back script, then the focus request."""

import socket
import subprocess
import tempfile
import unittest

from wine_harness import ORIGIN, PROBE_EXE, StubBrowser, wait_until, wine_env

def exchange(port, request):
    with socket.create_connection(("127.0.0.1", port), timeout=30) as connection:
        connection.sendall(request)
        answer = b""
        while chunk := connection.recv(65536):
            answer += chunk
        return answer


class SignIn(unittest.TestCase):
    def setUp(self):
        self.browser = StubBrowser(tempfile.mkdtemp(prefix="dovrenna-wine-browser-"))
        self.addCleanup(self.browser.remove)

    def test_browser_gets_the_sign_in_page_and_the_token_reaches_the_window(self):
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

        self.assertEqual(exchange(port, b"GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
                         b"HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n")
        self.assertIsNone(probe.poll(), "a request without a token leaves the worker waiting")
        answer = exchange(port, b"GET /?state=1&token=a%27b%5Cc%0Ad%E2%80%A8%3C/script%3E&x=y HTTP/1.1\r\n\r\n")
        head, _, body = answer.partition(b"\r\n\r\n")
        self.assertEqual(head.split(b"\r\n")[0], b"HTTP/1.1 200 OK")
        self.assertIn(b"Content-Length: 338", head)
        self.assertEqual(len(body), 338)

        self.assertEqual(probe.wait(timeout=60), 0)
        output.seek(0)
        lines = output.read().decode("utf-8").replace("\r\n", "\n").splitlines()
        self.assertEqual(lines, [
            "script if (window.location.origin === '" + ORIGIN + "' && window.__appGoogleToken) "
            "{ window.__appGoogleToken('a\\'b\\\\c\\nd\\u2028</script>'); } void 0;",
            "focus",
        ])
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", port), timeout=10).close()


if __name__ == "__main__":
    unittest.main()
