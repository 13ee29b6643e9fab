"""The built-in front-end under the internal origin, the page-side call channel and its permission
check, and the opener's link handling, in real windows."""

import json
import unittest

import harness

LOCAL = "kelto://localhost/"


def call_js(command, args=None, tag=None):
    """Calls a command through the internal call function and reports the outcome."""
    tag = tag or command
    invoke = f"window.__KELTO_INTERNALS__.invoke({json.dumps(command)}, {json.dumps(args or {})})"
    ok = harness.report_js(f"{{kind: 'call', tag: {json.dumps(tag)}, ok: true, value: v}}")
    failed = harness.report_js(f"{{kind: 'call', tag: {json.dumps(tag)}, ok: false, error: String(e)}}")
    return f"{invoke}.then(v => {ok}, e => {failed});"


BLANK_LINK_JS = (
    "const a = document.createElement('a'); a.href = 'https://example.org/nowa-karta'; a.target = '_blank';"
    "a.textContent = 'link'; a.style.cssText = 'position:fixed;left:0;top:0;width:200px;height:100px;"
    "display:block;z-index:99999;background:#f0f';"
    "document.body.appendChild(a);"
    "window.addEventListener('click', (e) => { " + harness.report_js(
        "{kind: 'clicked', prevented: e.defaultPrevented}") + "; });"
    + harness.report_js("{kind: 'link-ready'}") + ";")


class LocalFrontEnd(unittest.TestCase):
    def setUp(self):
        desktop = harness.Desktop(self.addCleanup, program=False)
        self.xserver, self.browser, self.service = desktop.xserver, desktop.browser, desktop.service

    def start(self, label="main"):
        driver = harness.Driver(self.xserver, LOCAL, label=label, extra_env=self.browser.env())
        self.addCleanup(harness.stop_driver, driver)
        [window] = harness.wait_until(lambda: self.xserver.windows_titled("page driver"), what="the window")
        self.wait_ready(driver)
        return driver, window

    def wait_ready(self, driver):
        """Waits until the page has loaded and runs scripts (a script sent earlier would be lost)."""
        after = self.service.last_seq()

        def ready():
            driver.run_script("if (document.readyState === 'complete' && location.href.startsWith('kelto:')) "
                              + harness.report_js("{kind: 'ready'}"))
            return self.service.events("ready", after)

        harness.wait_until(ready, interval=0.3, what="the page to be ready")

    def calls(self, driver, *scripts):
        after = self.service.last_seq()
        for script in scripts:
            driver.run_script(script)
        harness.wait_until(lambda: len(self.service.events("call", after)) == len(scripts), what="the calls")
        return {e["tag"]: e for e in self.service.events("call", after)}

    def test_the_starter_page_and_its_calls(self):
        driver, window = self.start()
        self.xserver.screenshot(window, "built-in-front-end.png")
        self.assertEqual(driver.navigations, [LOCAL])
        results = self.calls(
            driver,
            call_js("plugin:window|title"),
            call_js("plugin:window|set_title", {"title": "x"}),
            call_js("plugin:window|close"),
            call_js("plugin:app|name"),
            call_js("plugin:app|version"),
            call_js("plugin:path|join", {"paths": ["/a", "b"]}),
            call_js("plugin:notification|notify", {"title": "x"}),
            call_js("plugin:opener|open_url", {"url": "file:///etc/passwd"}),
            call_js("plugin:opener|open_path", {"path": "/etc"}),
            call_js("plugin:event|listen", {"event": "x"}),
            call_js("greet", {"name": "Ala"}),
        )
        self.assertEqual(results["plugin:window|title"]["value"], "page driver")
        self.assertEqual(results["plugin:app|name"]["value"], "Dovrenna")
        self.assertEqual(results["plugin:app|version"]["value"], "1.0.0")
        self.assertEqual(results["plugin:path|join"]["value"], "/a/b")
        for refused in ("plugin:window|set_title", "plugin:window|close", "plugin:notification|notify",
                        "plugin:opener|open_path", "greet"):
            self.assertEqual(results[refused]["error"], f"Command {refused} not allowed by ACL")
        self.assertEqual(results["plugin:opener|open_url"]["error"], "Not allowed to open url file:///etc/passwd")
        self.assertIn("not supported", results["plugin:event|listen"]["error"])
        # The global page-side API is off: the starter script stops at its first statement.
        after = self.service.last_seq()
        driver.run_script(harness.report_js("{kind: 'globals', api: typeof window.__KELTO__}"))
        self.assertEqual(self.service.wait_for_event("globals", after=after)["api"], "undefined")

    def test_files_are_served_with_their_types_and_no_policy(self):
        driver, _ = self.start()
        probe = ("['/styles.css?x=1', '/main.js', '/assets/javascript.svg/', '/nie-ma-takiej-strony', '/%73tyles.css']"
                 ".forEach(p => fetch(p).then(r => r.text().then(t => " + harness.report_js(
                     "{kind: 'fetched', path: p, status: r.status, type: r.headers.get('content-type'), "
                     "csp: r.headers.get('content-security-policy'), start: t.slice(0, 15)}") + ")));")
        after = self.service.last_seq()
        driver.run_script(probe)
        fetched = harness.wait_until(lambda: (lambda e: e if len(e) == 5 else None)(self.service.events("fetched", after)),
                                     what="five fetches")
        by_path = {e["path"]: e for e in fetched}
        self.assertEqual(by_path["/styles.css?x=1"]["type"], "text/css")
        self.assertEqual(by_path["/main.js"]["type"], "text/javascript")
        self.assertEqual(by_path["/assets/javascript.svg/"]["type"], "image/svg+xml")
        self.assertEqual(by_path["/nie-ma-takiej-strony"]["type"], "text/html")
        self.assertTrue(by_path["/nie-ma-takiej-strony"]["start"].lower().startswith("<!doctype html"))
        self.assertEqual(by_path["/%73tyles.css"]["start"], by_path["/styles.css?x=1"]["start"])
        for entry in fetched:
            self.assertEqual(entry["status"], 200)
            self.assertIsNone(entry["csp"])

    def test_a_new_tab_link_goes_to_the_default_browser(self):
        driver, window = self.start()
        after = self.service.last_seq()
        driver.run_script(BLANK_LINK_JS)
        self.service.wait_for_event("link-ready", after=after)
        harness.click(self.xserver, window, 50, 50)
        self.assertTrue(self.service.wait_for_event("clicked", after=after)["prevented"])
        harness.wait_until(self.browser.opened, what="the default browser")
        self.assertEqual(self.browser.opened(), ["https://example.org/nowa-karta"])
        self.assertEqual(driver.navigations, [LOCAL])  # the page itself stayed

    def test_submitting_the_greet_form_reloads_the_page_and_nothing_else(self):
        driver, _ = self.start()
        driver.run_script("document.getElementById('greet-input').value = 'Ala';"
                          "document.getElementById('greet-form').requestSubmit();")
        harness.wait_until(lambda: len(driver.navigations) == 2, what="the reload")
        self.assertEqual(driver.navigations[1], LOCAL + "?")
        self.wait_ready(driver)
        after = self.service.last_seq()
        driver.run_script(harness.report_js("{kind: 'after-reload', msg: document.getElementById('greet-msg').textContent}"))
        self.assertEqual(self.service.wait_for_event("after-reload", after=after)["msg"], "")
        self.assertEqual(self.browser.opened(), [])

    def test_a_window_with_another_label_holds_no_grant(self):
        driver, _ = self.start(label="pomocnicze")
        results = self.calls(driver, call_js("plugin:window|title"))
        self.assertEqual(results["plugin:window|title"]["error"], "Command plugin:window|title not allowed by ACL")


class ServicePage(unittest.TestCase):
    """The program itself on the stand-in service: no channel, and new-tab links go to the default
    browser through the engine's new-window request, not through the opener."""

    def setUp(self):
        desktop = harness.Desktop(self.addCleanup)
        self.xserver, self.browser, self.service, self.window = (desktop.xserver, desktop.browser, desktop.service,
                                                                 desktop.window)

    def test_the_service_page_has_no_channel_and_its_new_tab_links_open_in_the_default_browser(self):
        after = self.service.last_seq()
        self.service.command(eval="[typeof window.__KELTO_INTERNALS__, typeof window.__KELTO__, "
                                  "typeof (window.webkit && window.webkit.messageHandlers && "
                                  "window.webkit.messageHandlers.kelto)].join(' ')")
        self.assertEqual(self.service.wait_for_event("eval", after=after)["result"], "undefined undefined undefined")

        loads = len(self.service.events("load"))
        after = self.service.last_seq()
        self.service.command(eval=BLANK_LINK_JS + " 'ready'")
        self.service.wait_for_event("link-ready", after=after)
        harness.click(self.xserver, self.window, 50, 50)
        # The link handling leaves the click to the engine on a page without the channel.
        self.assertFalse(self.service.wait_for_event("clicked", after=after)["prevented"])
        harness.wait_until(self.browser.opened, what="the default browser")
        self.assertEqual(self.browser.opened(), ["https://example.org/nowa-karta"])
        marker = self.service.last_seq()
        self.service.command(eval="'still here'")
        self.service.wait_for_event("eval", after=marker)
        self.assertEqual(len(self.service.events("load")), loads)


if __name__ == "__main__":
    unittest.main()
