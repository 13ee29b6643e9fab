"""Tests for the stand-in Dovrenna service, over real HTTP against a subprocess.

Run from the repository root:  /usr/bin/python3 -m unittest service/test_service.py
The browser test runs the page's JavaScript in headless Chromium when `chromium`
is on PATH (set DOVRENNA_NO_BROWSER=1 to skip it).
"""

import http.client
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from urllib.parse import parse_qs, quote, urlsplit

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "dovrenna_service.py")
DESKTOP_UA = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 DovrennaDesktop/1.0"


class Service:
    """The service in a subprocess on a port the OS picks (--port 0)."""

    def __init__(self, *args):
        self.proc = subprocess.Popen(
            [sys.executable, SCRIPT, "--port", "0", *args],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self._readline(10)
        m = re.fullmatch(r"listening on http://127\.0\.0\.1:(\d+)\n", line or "")
        if not m:
            self.stop()
            raise AssertionError("unexpected first line: %r" % (line,))
        self.port = int(m.group(1))

    def _readline(self, timeout):
        box = []
        t = threading.Thread(target=lambda: box.append(self.proc.stdout.readline()), daemon=True)
        t.start()
        t.join(timeout)
        return box[0] if box else None

    def request(self, method, target, body=None, headers=None, timeout=10):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            hdrs = {"User-Agent": "service-test"}
            hdrs.update(headers or {})
            if isinstance(body, (dict, list)):
                body = json.dumps(body)
            conn.request(method, target, body=body, headers=hdrs)
            resp = conn.getresponse()
            data = resp.read()
            return resp.status, dict(resp.getheaders()), data
        finally:
            conn.close()

    def json(self, method, target, body=None):
        status, _, data = self.request(method, target, body)
        return status, (json.loads(data) if data else None)

    def events(self, kind=None):
        status, obj = self.json("GET", "/api/events" + ("?kind=" + kind if kind else ""))
        assert status == 200, status
        return obj["events"]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()


class ServiceTest(unittest.TestCase):
    def start(self, *args):
        svc = Service(*args)
        self.addCleanup(svc.stop)
        return svc

    def test_first_request_recorded_and_page_content(self):
        svc = self.start()
        host = "localhost:%d" % svc.port
        status, headers, body = svc.request("GET", "/", headers={"User-Agent": DESKTOP_UA, "Host": host})
        self.assertEqual(status, 200)
        self.assertEqual(headers["Content-Type"], "text/html; charset=utf-8")
        page = body.decode("utf-8")
        for needle in ("window.__appGoogleToken = function", "window.__cmdBase = 0;",
                       "Dovrenna — menadżer logistyczny", "Aplikacja desktopowa", "Przeglądarka",
                       "DovrennaDesktop/1.0", '"/__app_notify?t=" + encodeURIComponent(t)',
                       '"&b=" + encodeURIComponent(b)', '"/__app_google"', ">Powiadom<",
                       "Zaloguj przez Google", "Nowe zlecenie", "Kurier czeka w Gdańsku",
                       "performance.timeOrigin + performance.now()", "keepalive: true",
                       "/api/command?after=", "(0, eval)(cmd.eval)", "#070b12", "#7fdca0"):
            self.assertIn(needle, page)
        # self-contained, relative URLs only: nothing loaded from any absolute origin
        self.assertIsNone(re.search(r"""(src|href|action)\s*=\s*["']?(https?:)?//""", page))
        self.assertNotIn("innerHTML", page)

        events = svc.events()
        first = events[0]
        self.assertEqual(first["seq"], 1)
        self.assertEqual({k: first[k] for k in ("kind", "method", "path", "ua", "host")},
                         {"kind": "request", "method": "GET", "path": "/", "ua": DESKTOP_UA, "host": host})
        self.assertTrue(first["ua"].endswith("DovrennaDesktop/1.0"))
        self.assertAlmostEqual(first["server_t"] / 1000.0, time.time(), delta=30)
        # the events query itself was recorded before it was answered
        self.assertEqual(len(events), 2)
        self.assertEqual((events[1]["method"], events[1]["path"], events[1]["ua"]),
                         ("GET", "/api/events", "service-test"))

    def test_auto_login_redirect_encodes_fixed_token_and_rejects_bad_ports(self):
        token = "gracz o'Brien/+&="
        svc = self.start("--auto-login", "--token", token)
        status, headers, body = svc.request("GET", "/app-login?port=4567")
        self.assertEqual(status, 302)
        self.assertEqual(headers["Location"],
                         "http://127.0.0.1:4567/?token=gracz%20o%27Brien%2F%2B%26%3D")
        loc = urlsplit(headers["Location"])
        self.assertEqual((loc.scheme, loc.hostname, loc.port, loc.path), ("http", "127.0.0.1", 4567, "/"))
        self.assertEqual(parse_qs(loc.query), {"token": [token]})

        for bad in ("0", "65536", "abc", "12x", "-5", "%2080", "8.0", "", "99999999"):
            status, _, _ = svc.request("GET", "/app-login?port=" + bad)
            self.assertEqual(status, 400, "port=%r" % bad)
        self.assertEqual(svc.request("GET", "/app-login")[0], 400)
        self.assertEqual(svc.request("GET", "/app-login?port=65535")[0], 302)

        logins = svc.events("login-page")
        self.assertEqual([(e["port"], e["token"]) for e in logins], [(4567, token), (65535, token)])

    def test_login_page_waits_for_click_and_random_tokens_differ(self):
        svc = self.start("--token", "a b'c")
        status, _, body = svc.request("GET", "/app-login?port=9000")
        self.assertEqual(status, 200)
        page = body.decode("utf-8")
        self.assertIn("Logowanie Google — Dovrenna", page)
        self.assertIn("Kontynuuj jako gracz", page)
        self.assertIn('data-target="http://127.0.0.1:9000/?token=a%20b%27c"', page)

        rnd = self.start("--auto-login")
        tokens = []
        for _ in range(2):
            status, headers, _ = rnd.request("GET", "/app-login?port=1234")
            self.assertEqual(status, 302)
            m = re.fullmatch(r"http://127\.0\.0\.1:1234/\?token=([A-Za-z0-9_-]{16,})", headers["Location"])
            self.assertIsNotNone(m, headers["Location"])
            tokens.append(m.group(1))
        self.assertNotEqual(tokens[0], tokens[1])
        self.assertEqual([e["token"] for e in rnd.events("login-page")], tokens)

    def test_command_queue_long_poll_and_timeout(self):
        svc = self.start("--poll-seconds", "1.5")
        self.assertEqual(svc.json("POST", "/api/command", {"navigate": "/__app_notify?t=A&b=B"}), (200, {"id": 1}))
        self.assertEqual(svc.json("POST", "/api/command", {"eval": "1+1"}), (200, {"id": 2}))
        # queued commands come back in order, one past `after`
        self.assertEqual(svc.json("GET", "/api/command?after=0"),
                         (200, {"id": 1, "navigate": "/__app_notify?t=A&b=B"}))
        self.assertEqual(svc.json("GET", "/api/command?after=1"), (200, {"id": 2, "eval": "1+1"}))
        # a page served now starts after the last command
        self.assertIn(b"window.__cmdBase = 2;", svc.request("GET", "/")[2])

        # nothing pending: the server holds the request, then answers 204
        t0 = time.monotonic()
        status, headers, body = svc.request("GET", "/api/command?after=2")
        elapsed = time.monotonic() - t0
        self.assertEqual((status, body), (204, b""))
        self.assertGreater(elapsed, 1.2)
        self.assertLess(elapsed, 5)

        # a held poll is woken as soon as a command arrives
        box = {}

        def poll():
            t = time.monotonic()
            box["resp"] = svc.json("GET", "/api/command?after=2")
            box["elapsed"] = time.monotonic() - t
        th = threading.Thread(target=poll)
        th.start()
        time.sleep(0.3)
        self.assertEqual(svc.json("POST", "/api/command", {"eval": "document.title"}), (200, {"id": 3}))
        th.join(5)
        self.assertEqual(box["resp"], (200, {"id": 3, "eval": "document.title"}))
        self.assertLess(box["elapsed"], 1.2)

        # reset clears events but command ids keep counting
        self.assertEqual(svc.json("POST", "/api/reset")[0], 200)
        self.assertEqual(svc.json("POST", "/api/command", {"navigate": "/"}), (200, {"id": 4}))

        for bad in ({}, {"navigate": "/", "eval": "1"}, {"navigate": 5}, {"open": "/"}, [1], "x"):
            self.assertEqual(svc.request("POST", "/api/command", body=json.dumps(bad))[0], 400, bad)
        self.assertEqual(svc.request("POST", "/api/command", body="{not json")[0], 400)
        self.assertEqual(svc.request("GET", "/api/command?after=x")[0], 400)
        self.assertEqual(svc.json("GET", "/api/command?after=3"), (200, {"id": 4, "navigate": "/"}))

    def test_record_events_reset_and_misc_paths(self):
        svc = self.start()
        status, obj = svc.json("POST", "/api/record", {"kind": "load", "ua": "X", "t": 1.5, "seq": -7})
        self.assertEqual(status, 200)
        seq = obj["seq"]
        recorded = [e for e in svc.events() if e.get("kind") == "load"]
        self.assertEqual(len(recorded), 1)
        e = recorded[0]
        self.assertEqual((e["ua"], e["t"], e["seq"]), ("X", 1.5, seq))  # client seq overridden
        self.assertAlmostEqual(e["server_t"] / 1000.0, time.time(), delta=30)
        self.assertEqual([x["seq"] for x in svc.events("load")], [seq])

        for bad in ("[1, 2]", "\"text\"", "{broken", ""):
            self.assertEqual(svc.request("POST", "/api/record", body=bad)[0], 400, bad)
        self.assertEqual(svc.request("GET", "/api/record")[0], 405)

        self.assertEqual(svc.json("POST", "/api/reset"), (200, {"ok": True}))
        after = svc.events()
        # only the events query itself, recorded after the reset; seq keeps rising
        self.assertEqual([(x["kind"], x["path"]) for x in after], [("request", "/api/events")])
        self.assertGreater(after[0]["seq"], seq)

        for target in ("/__app_notify?t=Nowe%20zlecenie&b=Kurier", "/__app_google", "/x/__app_google?a=1",
                       "/favicon.ico"):
            status, _, body = svc.request("GET", target)
            self.assertEqual((status, body), (204, b""), target)
        status, _, body = svc.request("GET", "/nie-ma")
        self.assertEqual(status, 404)
        self.assertIn("404".encode(), body)
        paths = [x["path"] for x in svc.events("request")]
        self.assertIn("/__app_notify?t=Nowe%20zlecenie&b=Kurier", paths)
        self.assertIn("/nie-ma", paths)

    def test_referrer_policies_downloads_and_outages(self):
        svc = self.start()
        for target, policy in (("/?referrer_policy=origin", "origin"), ("/foreign?to=/x&referrer_policy=no-referrer",
                                                                          "no-referrer"), ("/", None)):
            status, headers, _ = svc.request("GET", target)
            self.assertEqual((status, headers.get("Referrer-Policy")), (200, policy), target)
        self.assertEqual(svc.request("GET", "/?referrer_policy=bogus")[0], 400)

        status, headers, body = svc.request("GET", "/download?name=" + quote("../raport dnia.csv") + "&size=1000")
        self.assertEqual((status, len(body)), (200, 1000))
        self.assertEqual(headers["Content-Disposition"], "attachment; filename*=UTF-8''..%2Fraport%20dnia.csv")
        self.assertEqual(svc.request("GET", "/download?size=x")[0], 400)
        conn = http.client.HTTPConnection("127.0.0.1", svc.port, timeout=10)
        conn.request("GET", "/download?name=a.bin&size=100000&cut=1")
        answer = conn.getresponse()
        self.assertEqual(answer.getheader("Content-Length"), "100000")
        with self.assertRaises(http.client.IncompleteRead) as cut:
            answer.read()
        self.assertEqual(len(cut.exception.partial), 50000)
        conn.close()

        self.assertEqual(svc.json("POST", "/api/outage", {"status": 503, "count": 2}), (200, {"ok": True}))
        answers = [svc.request("GET", "/")[0] for _ in range(3)]
        self.assertEqual(answers, [503, 503, 200])
        self.assertEqual([e["status"] for e in svc.events("outage")], [503, 503])
        for bad in ({"status": 404, "count": 1}, {"status": 503}, {"status": "503", "count": 1}):
            self.assertEqual(svc.json("POST", "/api/outage", bad)[0], 400, bad)

    def test_sigterm_exits_cleanly_and_quietly(self):
        svc = Service()
        try:
            svc.request("GET", "/")
            svc.request("GET", "/nie-ma")
            svc.proc.send_signal(signal.SIGTERM)
            self.assertEqual(svc.proc.wait(10), 0)
            self.assertEqual(svc.proc.stderr.read(), "")
            self.assertEqual(svc.proc.stdout.read(), "")
        finally:
            svc.stop()

    def test_clients_gone_mid_request_leave_no_traceback(self):
        # Ctrl+C in the demo ends the program together with the service: its open connections are
        # reset, one of them while the service waits for its next request.
        svc = Service()
        try:
            waiting = socket.create_connection(("127.0.0.1", svc.port))
            waiting.sendall(b"GET /api/events HTTP/1.1\r\nHost: x\r\n\r\n")
            self.assertIn(b"200 OK", waiting.recv(65536))
            polling = socket.create_connection(("127.0.0.1", svc.port))
            polling.sendall(b"GET /api/command?after=0 HTTP/1.1\r\nHost: x\r\n\r\n")
            time.sleep(0.3)
            for conn in (waiting, polling):
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                conn.close()  # reset, not a clean close
            self.assertEqual(svc.request("GET", "/api/events")[0], 200)  # still serving
            svc.proc.send_signal(signal.SIGINT)
            self.assertEqual(svc.proc.wait(10), 0)
            self.assertEqual(svc.proc.stderr.read(), "")
        finally:
            svc.stop()

@unittest.skipIf(os.environ.get("DOVRENNA_NO_BROWSER") or not shutil.which("chromium"),
                 "needs chromium on PATH")
class PageInBrowserTest(unittest.TestCase):
    """Runs the page's own JavaScript: load record, control channel, token hook."""

    def wait_for(self, svc, pred, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            hits = [e for e in svc.events() if e.get("kind") != "request" and pred(e)]
            if hits:
                return hits[0]
            time.sleep(0.2)
        self.fail("event not seen in %ss" % timeout)

    def test_page_scripts(self):
        svc = Service()
        self.addCleanup(svc.stop)
        profile = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, profile, True)
        browser = subprocess.Popen(
            ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--remote-debugging-port=0", "--user-data-dir=" + profile, "--user-agent=" + DESKTOP_UA,
             "http://localhost:%d/" % svc.port],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)

        def stop_browser():
            try:
                os.killpg(browser.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                browser.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(browser.pid, signal.SIGKILL)
                browser.wait()
        self.addCleanup(stop_browser)

        load = self.wait_for(svc, lambda e: e["kind"] == "load")
        self.assertEqual(load["ua"], DESKTOP_UA)
        self.assertEqual((load["href"], load["origin"]),
                         ("http://localhost:%d/" % svc.port, "http://localhost:%d" % svc.port))
        self.assertAlmostEqual(load["t"] / 1000.0, time.time(), delta=60)

        def run(src):
            cid = svc.json("POST", "/api/command", {"eval": src})[1]["id"]
            return self.wait_for(svc, lambda e: e["kind"] == "eval" and e["id"] == cid)

        ev = run("document.getElementById('env-badge').textContent")
        self.assertEqual((ev["ok"], ev["result"]), (True, "Aplikacja desktopowa"))
        ev = run("missingThing.x")
        self.assertFalse(ev["ok"])
        self.assertIn("missingThing", ev["result"])

        # a bridge navigation: recorded first, the page stays (204) and keeps polling
        nid = svc.json("POST", "/api/command", {"navigate": "/__app_notify?t=A%20B&b=C"})[1]["id"]
        nav = self.wait_for(svc, lambda e: e["kind"] == "navigating")
        self.assertEqual((nav["id"], nav["url"]), (nid, "/__app_notify?t=A%20B&b=C"))
        ev = run("window.__appGoogleToken(\"tok o'x <b>\"); document.getElementById('login-status').textContent")
        self.assertEqual(ev["result"], "Zalogowano: tok o'x <b>")
        tok = self.wait_for(svc, lambda e: e["kind"] == "token")
        self.assertEqual(tok["token"], "tok o'x <b>")
        self.assertEqual(len(svc.events("load")), 1)

        # a real navigation loads a fresh page that does not replay old commands
        svc.json("POST", "/api/command", {"navigate": "/?zmiana=1"})
        second = self.wait_for(svc, lambda e: e["kind"] == "load" and "zmiana" in e["href"])
        ev = run("location.search")
        self.assertEqual(ev["result"], "?zmiana=1")
        evals = [e["id"] for e in svc.events("eval")]
        self.assertEqual(len(evals), len(set(evals)))
        self.assertEqual(second["cmdBase"], nid + 2)


if __name__ == "__main__":
    unittest.main()
