"""Window `main` on the real engine under Xvfb, loading the stand-in service."""

import subprocess
import unittest

import harness


def icon_entries(cardinals):
    """Splits a _NET_WM_ICON value into {(width, height): [ARGB, ...]}."""
    entries, i = {}, 0
    while i + 2 <= len(cardinals):
        width, height = cardinals[i], cardinals[i + 1]
        entries[(width, height)] = list(cardinals[i + 2:i + 2 + width * height])
        i += 2 + width * height
    return entries


class MainWindow(unittest.TestCase):
    def setUp(self):
        self.xserver = harness.Xserver(1920, 1080)
        self.xserver.claim_work_area(0, 0, 1920, 1040)  # a 40-pixel panel at the bottom
        self.service = harness.StandInService()
        self.program = harness.Program(self.xserver)

    def tearDown(self):
        self.program.kill()
        self.service.stop()
        self.xserver.stop()

    def test_window_loads_the_service_and_closing_it_exits_with_zero(self):
        load = self.service.wait_for_event("load")
        self.assertTrue(load["ua"].endswith(harness.USER_AGENT_SUFFIX), load["ua"])
        self.assertEqual(load["origin"], harness.ORIGIN)
        # The very first request the service saw already carried the product's user agent.
        first = [e for e in self.service.events("request") if not e["ua"].startswith("Python-urllib")][0]
        self.assertEqual((first["kind"], first["path"]), ("request", "/"))
        self.assertTrue(first["ua"].endswith(harness.USER_AGENT_SUFFIX), first["ua"])

        [window] = harness.wait_until(lambda: self.xserver.windows_titled(harness.TITLE), what="the window")
        d = self.xserver.display
        geometry = window.get_geometry()
        self.assertEqual((geometry.width, geometry.height), (1366, 860))
        position = window.translate_coords(d.screen().root, 0, 0)
        self.assertEqual((-position.x, -position.y), ((1920 - 1366) // 2, (1040 - 860) // 2))

        hints = window.get_wm_normal_hints()
        self.assertEqual((hints.min_width, hints.min_height), (1024, 640))
        self.assertEqual((hints.max_width, hints.max_height), (0, 0))  # no maximum: resizable

        icon = window.get_full_property(d.intern_atom("_NET_WM_ICON"), 0)
        self.assertIsNotNone(icon)
        raw = subprocess.run(["/usr/bin/convert", f"{harness.SOURCE_DIR}/desktop/icons/32x32.png", "-depth", "8",
                              "rgba:-"], check=True, capture_output=True).stdout
        expected = [(raw[i + 3] << 24) | (raw[i] << 16) | (raw[i + 1] << 8) | raw[i + 2] for i in range(0, len(raw), 4)]
        self.assertEqual(icon_entries(list(icon.value)).get((32, 32)), expected)

        self.xserver.screenshot(window, "main-window.png")
        self.xserver.close_window(window)
        code, _, err = self.program.wait(timeout=30)
        self.assertEqual(code, 0, err)


class SmallScreens(unittest.TestCase):
    """Laptop screens smaller than the window: the whole window stays on screen, title bar included.
    Without a window manager the program's own placement is what the player gets, as on Windows."""

    def test_the_window_fits_the_work_area(self):
        service = harness.StandInService()
        self.addCleanup(service.stop)
        for (width, height), work, expected in (
                ((1366, 768), (0, 0, 1366, 728), (0, 0, 1366, 728)),  # a 40-pixel panel at the bottom
                ((1280, 720), (0, 0, 1280, 720), (0, 0, 1280, 720)),
                ((1920, 1080), (0, 0, 1920, 1040), ((1920 - 1366) // 2, (1040 - 860) // 2, 1366, 860))):
            with self.subTest(screen=f"{width}x{height}"):
                xserver = harness.Xserver(width, height)
                self.addCleanup(xserver.stop)
                xserver.claim_work_area(*work)
                program = harness.Program(xserver)
                self.addCleanup(program.kill)
                [window] = harness.wait_until(lambda x=xserver: x.windows_titled(harness.TITLE), what="the window")
                geometry = harness.wait_until(lambda w=window: (lambda g: g if g.height > 1 else None)(
                    w.get_geometry()), what="the window's size")
                position = window.translate_coords(xserver.display.screen().root, 0, 0)
                self.assertEqual((-position.x, -position.y, geometry.width, geometry.height), expected)
                program.kill()


if __name__ == "__main__":
    unittest.main()
