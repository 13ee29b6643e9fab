"""The Windows installer's side pictures as make-icons.py draws them for every build: only the two files,
uncompressed 24-bit 164x314 BMPs, the same bytes on every run, drawn with Python, Pillow and the DejaVu
font alone (no icon tools on the path), on the icons' navy with the emblem's colours; the uninstaller's
is the same scene faded into the background."""

import hashlib
import importlib.util
import io
import os
import struct
import subprocess
import tempfile
import unittest

from PIL import Image

SOURCE_DIR = os.environ.get("DOVRENNA_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
ICONS_DIR = os.path.join(SOURCE_DIR, "desktop", "icons")
MAKE_ICONS = os.path.join(ICONS_DIR, "make-icons.py")
NAMES = ["unwelcome.bmp", "welcome.bmp"]
WIDTH, HEIGHT = 164, 314


def load_generator():
    spec = importlib.util.spec_from_file_location("make_icons", MAKE_ICONS)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def digests(folder):
    result = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            result[name] = hashlib.sha256(f.read()).hexdigest()
    return result


def distance(a, b):
    return max(abs(x - y) for x, y in zip(a, b))


class InstallerBitmaps(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.icons = load_generator()
        cls.icons_before = digests(ICONS_DIR)
        cls.runs = []
        for _ in range(2):
            with tempfile.TemporaryDirectory() as out:
                # No PATH: the icon tools (icotool, png2icns) cannot be found, and are not needed.
                subprocess.run(["/usr/bin/python3", MAKE_ICONS, "--installer-bitmaps", out], check=True,
                               env={"PATH": "/nonexistent"})
                run = {}
                for name in os.listdir(out):
                    with open(os.path.join(out, name), "rb") as f:
                        run[name] = f.read()
                cls.runs.append(run)
        cls.icons_after = digests(ICONS_DIR)

    def picture(self, name):
        with Image.open(io.BytesIO(self.runs[0][name])) as img:
            return img.convert("RGB")

    def background(self, y):
        return self.icons.lerp(self.icons.BG_TOP, self.icons.BG_BOTTOM, y / (HEIGHT - 1))

    def test_only_the_two_pictures_the_same_bytes_on_every_run(self):
        for run in self.runs:
            self.assertEqual(sorted(run), NAMES)
        self.assertEqual(self.runs[0], self.runs[1])
        self.assertNotEqual(self.runs[0]["welcome.bmp"], self.runs[0]["unwelcome.bmp"])
        self.assertEqual(self.icons_after, self.icons_before, "the icons beside the generator stay as they are")

    def test_uncompressed_24_bit_164_by_314(self):
        for name in NAMES:
            data = self.runs[0][name]
            magic, size, offset = struct.unpack_from("<2sI4xI", data, 0)
            header, width, height, planes, bits, compression = struct.unpack_from("<IiiHHI", data, 14)
            self.assertEqual((magic, size), (b"BM", len(data)), name)
            self.assertGreaterEqual(header, 40, name)
            self.assertEqual((width, abs(height), planes, bits, compression), (WIDTH, HEIGHT, 1, 24, 0), name)
            stride = (WIDTH * 3 + 3) // 4 * 4
            self.assertEqual(len(data) - offset, stride * HEIGHT, name)

    def test_the_game_on_the_icons_navy(self):
        icons = self.icons
        welcome, unwelcome = self.picture("welcome.bmp"), self.picture("unwelcome.bmp")
        area = WIDTH * HEIGHT

        def count(img, predicate):
            px = img.load()
            return {(x, y) for y in range(HEIGHT) for x in range(WIDTH) if predicate(px[x, y], y)}

        for img in (welcome, unwelcome):
            navy = count(img, lambda p, y: distance(p, self.background(y)) <= 4)
            self.assertGreater(len(navy) / area, 0.7, "mostly the icons' navy gradient")

        teal = count(welcome, lambda p, y: distance(p, icons.TEAL) <= 12)
        light = count(welcome, lambda p, y: distance(p, icons.TEXT) <= 12)
        self.assertGreater(len(teal) / area, 0.03, "the route emblem in the icons' teal")
        self.assertGreater(len(light) / area, 0.01, "the container and the wordmark")

        # The uninstaller's: the same drawing in the same places, faded.
        self.assertEqual(count(unwelcome, lambda p, y: distance(p, icons.TEAL) <= 40
                                                      or distance(p, icons.TEXT) <= 40), set())
        drawn = [count(img, lambda p, y: distance(p, self.background(y)) > 20) for img in (welcome, unwelcome)]
        self.assertGreater(len(drawn[1]) / area, 0.05)
        self.assertGreater(len(drawn[0] & drawn[1]) / len(drawn[0] | drawn[1]), 0.9)


if __name__ == "__main__":
    unittest.main()
