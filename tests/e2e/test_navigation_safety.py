"""Navigation safety with the real engine: only the service's own top page drives the bridge, new
windows go to the player's browser or nowhere, and no second web view ever appears."""

import unittest
import urllib.parse

from Xlib import X

import harness

# Another site: the same stand-in under another host name is another origin.
FOREIGN = harness.ORIGIN.replace("127.0.0.1", "localhost")


def parameter(url):
    """`url` as a query parameter value, its bridge marker escaped, so that only the page or the
    redirect it is handed to writes the marker out."""
    return urllib.parse.quote(url, safe="").replace("__app_", "%5F%5Fapp_")


class NavigationSafety(unittest.TestCase):
    def setUp(self):
        desktop = harness.Desktop(self.addCleanup, bus=True)
        self.xserver, self.browser, self.service = desktop.xserver, desktop.browser, desktop.service
        self.program, self.window, self.server = desktop.program, desktop.window, desktop.server
        self.pid = self.program.process.pid
        self.ports = harness.listening_ports(self.pid)

    # --- helpers ---------------------------------------------------------------------------------

    def eval(self, source):
        after = self.service.last_seq()
        command = self.service.command(eval=source)
        return self.service.wait_for_event("eval", lambda e: e["id"] == command, after=after)

    def notify_from_the_top_page(self, title):
        """A bridge request that must work: proves that everything asked before it was dealt with."""
        self.service.command(navigate=harness.ORIGIN + "/__app_notify?t=" + urllib.parse.quote(title))
        self.server.wait_until_titled(title)

    def top_level_windows(self):
        root = self.xserver.display.screen().root
        return [w for w in root.query_tree().children
                if w.get_attributes().map_state == X.IsViewable and w.get_geometry().width > 100]

    def assert_nothing_started(self):
        self.assertEqual([call[4] for call in self.server.notify_calls()], ["po"])
        self.assertEqual(harness.listening_ports(self.pid), self.ports)
        self.assertEqual(self.browser.opened(), [])

    # --- tests -----------------------------------------------------------------------------------

    def test_a_foreign_frame_cannot_use_the_bridge(self):
        loads = len(self.service.events("load"))
        for marker in ("/x?__app_notify&t=z-ramki", "/__app_google"):
            after = self.service.last_seq()
            frame_url = FOREIGN + "/foreign?to=" + parameter(harness.ORIGIN + marker)
            self.eval(f"const f = document.createElement('iframe'); f.src = {frame_url!r}; "
                      "document.body.appendChild(f); 'frame'")
            seen = self.service.wait_for_event("foreign", after=after)
            self.assertFalse(seen["top"])
            self.assertIn("__app_", seen["to"])
        # The frames' navigations have been decided before this one, which the top page makes.
        self.notify_from_the_top_page("po")
        self.assert_nothing_started()
        self.assertEqual(len(self.service.events("load")), loads)

    def test_a_redirect_to_a_bridge_url_does_nothing_and_the_page_stays(self):
        after = self.service.last_seq()
        target = FOREIGN + "/redirect?to=" + parameter(harness.ORIGIN + "/x?__app_notify&t=przekierowanie")
        self.service.command(navigate=target)
        self.assertIn("__app_notify", self.service.wait_for_event("redirect", after=after)["to"])
        self.notify_from_the_top_page("po")
        self.assert_nothing_started()
        # Still the same page: it answers, and never loaded again.
        self.assertEqual(self.eval("location.href")["result"], harness.ORIGIN + "/")
        self.assertEqual(len(self.service.events("load", after=after)), 0)

    def test_a_new_tab_link_clicked_by_the_player_opens_in_the_default_browser(self):
        after = self.service.last_seq()
        self.eval("const a = document.createElement('a'); a.href = 'https://example.org/forum?a=1&b=2';"
                  "a.target = '_blank'; a.textContent = 'forum';"
                  "a.style.cssText = 'position:fixed;left:0;top:0;width:200px;height:100px;display:block;"
                  "z-index:99999;background:#f0f'; document.body.appendChild(a); 'link'")
        harness.click(self.xserver, self.window, 50, 50)
        harness.wait_until(self.browser.opened, what="the default browser")
        self.assertEqual(self.browser.opened(), ["https://example.org/forum?a=1&b=2"])
        self.assertEqual(len(self.top_level_windows()), 1)
        self.assertEqual(self.eval("location.href")["result"], harness.ORIGIN + "/")
        self.assertEqual(len(self.service.events("load", after=after)), 0)

    def test_a_middle_or_ctrl_click_on_a_plain_link_opens_in_the_default_browser(self):
        after = self.service.last_seq()
        self.eval("const a = document.createElement('a'); a.href = 'https://example.org/zasady';"
                  "a.textContent = 'zasady';"
                  "a.style.cssText = 'position:fixed;left:0;top:0;width:200px;height:100px;display:block;"
                  "z-index:99999;background:#f0f'; document.body.appendChild(a); 'link'")
        env = {"DISPLAY": self.xserver.name}
        harness.xdotool(env, "mousemove", "--window", str(self.window.id), "50", "50", "click", "2")
        harness.wait_until(lambda: len(self.browser.opened()) == 1, what="the default browser")
        harness.xdotool(env, "mousemove", "--window", str(self.window.id), "50", "50", "keydown", "ctrl",
                        "click", "1", "keyup", "ctrl")
        harness.wait_until(lambda: len(self.browser.opened()) == 2, what="the default browser again")
        self.assertEqual(self.browser.opened(), ["https://example.org/zasady"] * 2)
        self.assertEqual(len(self.top_level_windows()), 1)
        self.assertEqual(self.eval("location.href")["result"], harness.ORIGIN + "/")
        self.assertEqual(len(self.service.events("load", after=after)), 0)

    def test_the_bridge_works_under_every_referrer_policy_the_service_may_send_but_none(self):
        delivered = {}
        for policy in ("unsafe-url", "no-referrer-when-downgrade", "same-origin", "origin", "strict-origin",
                       "origin-when-cross-origin", "strict-origin-when-cross-origin", "no-referrer"):
            # Not the service's root, so that an origin-only Referer differs from the page's URL.
            after = self.service.last_seq()
            self.service.command(navigate=harness.ORIGIN + "/?referrer_policy=" + policy)
            self.service.wait_for_event("load", lambda e, p=policy: e["href"].endswith("=" + p), after=after)
            self.service.command(navigate=harness.ORIGIN + "/__app_notify?t=" + policy)
            try:
                self.server.wait_until_titled(policy, timeout=5.0)
                delivered[policy] = True
            except AssertionError:
                delivered[policy] = False
        print("\nnotification delivered per referrer policy:", delivered)
        self.assertEqual(delivered, {policy: policy != "no-referrer" for policy in delivered})
        # Refused, not lost: the bridge answers the service's root page again afterwards.
        after = self.service.last_seq()
        self.service.command(navigate=harness.ORIGIN + "/")
        self.service.wait_for_event("load", lambda e: e["href"] == harness.ORIGIN + "/", after=after)
        self.notify_from_the_top_page("po")
        self.assertNotIn("no-referrer", [call[4] for call in self.server.notify_calls()])

    def test_a_foreign_frame_sending_its_full_url_as_referrer_cannot_use_the_bridge(self):
        after = self.service.last_seq()
        frame_url = (FOREIGN + "/foreign?referrer_policy=unsafe-url&to="
                     + parameter(harness.ORIGIN + "/x?__app_notify&t=z-ramki"))
        self.eval(f"const f = document.createElement('iframe'); f.src = {frame_url!r}; "
                  "document.body.appendChild(f); 'frame'")
        self.assertFalse(self.service.wait_for_event("foreign", after=after)["top"])
        self.notify_from_the_top_page("po")
        self.assert_nothing_started()

    def test_window_open_without_a_click_opens_nothing(self):
        self.eval("window.open('https://example.org/okno'); window.open('/inna-strona', '_blank'); 'opened'")
        self.notify_from_the_top_page("po")
        self.assert_nothing_started()
        self.assertEqual(len(self.top_level_windows()), 1)


if __name__ == "__main__":
    unittest.main()
