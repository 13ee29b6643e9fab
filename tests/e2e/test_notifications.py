"""Bridge navigations from the stand-in page become desktop notifications on a real session bus."""

import os
import unittest
import urllib.parse

import harness

APP_ID = "pl.kestrelgames.dovrenna"


def bridge(title=None, body=None, origin=harness.ORIGIN):
    pairs = []
    if title is not None:
        pairs.append("t=" + urllib.parse.quote(title, safe=""))
    if body is not None:
        pairs.append("b=" + urllib.parse.quote(body, safe=""))
    return origin + "/__app_notify" + ("?" + "&".join(pairs) if pairs else "")


class Notifications(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.stops = []
        try:
            desktop = harness.Desktop(cls.stops.append, bus=True)
        except BaseException:
            cls.tearDownClass()
            raise
        cls.server, cls.service = desktop.server, desktop.service

    @classmethod
    def tearDownClass(cls):
        for stop in reversed(cls.stops):
            stop()

    def setUp(self):
        self.server.mock.ClearCalls()

    def navigate(self, url):
        """Makes the page navigate and waits until it has tried to."""
        after = self.service.last_seq()
        command = self.service.command(navigate=url)
        self.service.wait_for_event("navigating", lambda e: e["id"] == command, after=after)

    def show(self, url):
        count = len(self.server.notify_calls())
        self.navigate(url)
        return self.server.wait_for_calls(count + 1)[-1]

    def test_a_notification_carries_the_product_identity(self):
        loads = len(self.service.events("load"))
        _, app, replaces, icon, summary, body, actions, hints, timeout = self.show(
            bridge("Nowe zlecenie", "Kurier czeka w Gdańsku"))
        self.assertEqual((app, summary, body), ("Dovrenna", "Nowe zlecenie", "Kurier czeka w Gdańsku"))
        self.assertEqual(replaces, 0)
        # Only the default action: the click on the notification itself, which servers show as no
        # button; it brings the game forward.
        self.assertEqual(actions, ["default", "Dovrenna"])
        self.assertEqual(icon, os.path.join(os.path.dirname(harness.EXE), "notif-logo.png"))
        self.assertTrue(os.path.isabs(icon) and os.path.exists(icon))
        self.assertEqual(hints.get("desktop-entry"), APP_ID)
        self.assertIs(hints.get("suppress-sound"), True)
        self.assertEqual(hints.get("urgency"), 1)
        self.assertEqual(timeout, -1)  # the server's own time, so that a click in its history still counts
        # The bridge navigation was cancelled: the page did not load anew.
        self.assertEqual(len(self.service.events("load")), loads)

    def test_title_and_body_defaults(self):
        cases = [
            (bridge(body="x"), "Dovrenna", "x"),
            (bridge(), "Dovrenna", ""),
            (bridge(title=""), "", ""),
            (harness.ORIGIN + "/__app_notify?t=A&t=B&b=1&b=2&title=no", "B", "2"),
        ]
        for url, summary, body in cases:
            with self.subTest(url=url):
                call = self.show(url)
                self.assertEqual((call[4], call[5]), (summary, body))

    def test_markup_characters_show_as_typed(self):
        text = "<b>Tir & naczepa</b> \"Gdańsk\" 'port'"
        call = self.show(bridge(text, text))
        self.assertEqual(call[4], text)  # the summary is plain text
        # This server renders body markup, so the body arrives escaped and shows literally.
        self.assertEqual(call[5], "&lt;b&gt;Tir &amp; naczepa&lt;/b&gt; &quot;Gdańsk&quot; &apos;port&apos;")

    def test_two_requests_back_to_back_give_two_notifications(self):
        self.service.command(eval="location.href = %r; setTimeout(() => { location.href = %r; }, 0); 'sent'"
                             % (bridge("pierwsze"), bridge("drugie")))
        calls = self.server.wait_for_calls(2)
        self.assertEqual(sorted(c[4] for c in calls), ["drugie", "pierwsze"])

    def test_a_page_of_another_origin_cannot_raise_notifications(self):
        foreign = harness.ORIGIN.replace("127.0.0.1", "localhost")
        after = self.service.last_seq()
        self.service.command(navigate=foreign + "/")
        self.service.wait_for_event("load", lambda e: e["origin"] == foreign, after=after)
        self.navigate(bridge("obca strona", origin=foreign))
        self.navigate(bridge("obca strona, adres usługi"))
        after = self.service.last_seq()
        self.service.command(navigate=harness.ORIGIN + "/")
        self.service.wait_for_event("load", lambda e: e["origin"] == harness.ORIGIN, after=after)
        call = self.show(bridge("znowu u siebie"))
        self.assertEqual([c[4] for c in self.server.notify_calls()], ["znowu u siebie"])
        self.assertEqual(call[4], "znowu u siebie")


class NotificationServerTrouble(unittest.TestCase):
    """The server refusing, missing or replaced: nothing is reported and the next request is shown."""

    def setUp(self):
        self.desktop = harness.Desktop(self.addCleanup, bus=True)
        self.service = self.desktop.service

    def send(self, title):
        after = self.service.last_seq()
        command = self.service.command(navigate=bridge(title))
        self.service.wait_for_event("navigating", lambda e: e["id"] == command, after=after)

    def test_refused_then_absent_then_a_plain_server(self):
        desktop = self.desktop
        desktop.server.refuse_notifications()
        self.send("odrzucone")
        desktop.server.wait_for_calls(1)  # the attempt reached the server, which refused it

        desktop.server.stop()
        desktop.server = None
        self.send("bez serwera")

        # A server without body markup: the body arrives as typed.
        desktop.server = harness.NotificationServer(desktop.bus, capabilities="body")
        text = "<i>a & b</i>"
        after = self.service.last_seq()
        self.service.command(navigate=bridge(text, text))
        self.service.wait_for_event("navigating", after=after)
        calls = desktop.server.wait_until_titled(text)
        # The request sent while no server was there may or may not reach the new one; nothing else may.
        self.assertEqual([(c[4], c[5]) for c in calls if c[4] != "bez serwera"], [(text, text)])
        self.assertIsNone(desktop.program.process.poll(), "the program must keep running")


if __name__ == "__main__":
    unittest.main()
