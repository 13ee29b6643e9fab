"""What a frame of a window shows, in the terms players complain about: the game's colour, a white
flash, or nothing of the window yet (the screen behind it). Rules on pictures (PIL images of the
window, or of rows across it, or picture files), shared by the tests and the frame-timeline benchmark;
they read no environment, so the desktop suites may use them before their namespaces."""

import subprocess

from PIL import Image

GAME = (0x07, 0x0B, 0x12)     # the game's background, and the shell's
ROOT_GREY = (0x80, 0x80, 0x80)  # the screen behind the windows, painted so in the tests
TOLERANCE = 12                # per channel: dithering and gradients, not another colour
WHITE_FLOOR = 0xE6            # a pixel is white when every channel is at least this
WHITE_REGION = 0.05           # a frame flashes white when this share of it is white
GAME_SHARE = 0.90             # a frame is in the game's colour when this share of it is


def _sample(image, step=4):
    """Every `step`-th pixel of every `step`-th row: enough for shares of a few per cent."""
    width, height = image.size
    pixels = image.convert("RGB").load()
    return [pixels[x, y] for y in range(0, height, step if height > step * 8 else 1) for x in range(0, width, step)]


def share_near(image, rgb, tolerance=TOLERANCE):
    pixels = _sample(image)
    near = sum(1 for p in pixels if all(abs(a - b) <= tolerance for a, b in zip(p, rgb)))
    return near / max(1, len(pixels))


def white_share(image):
    pixels = _sample(image)
    return sum(1 for p in pixels if min(p) >= WHITE_FLOOR) / max(1, len(pixels))


def is_white_flash(image):
    return white_share(image) >= WHITE_REGION


def is_game_colour(image):
    return share_near(image, GAME) >= GAME_SHARE


def shows_window(image, behind=ROOT_GREY):
    """Whether the window has drawn anything yet: most of its area is no longer the screen behind it."""
    return share_near(image, behind, tolerance=2) < 0.5


def describe(image):
    return (f"game colour {share_near(image, GAME):.0%}, white {white_share(image):.0%}, "
            f"screen behind {share_near(image, ROOT_GREY, tolerance=2):.0%}")


def solid(rgb, size=(64, 32)):
    return Image.new("RGB", size, rgb)


def colour_share(path, rgb, fuzz=2):
    """The share of the picture file's pixels within `fuzz` per cent of colour `rgb`, 0 to 1."""
    colour = "srgb(%d,%d,%d)" % rgb
    return float(subprocess.run(["/usr/bin/convert", path, "-alpha", "off", "-fuzz", f"{fuzz}%", "-fill", "black",
                                 "+opaque", colour, "-fill", "white", "-opaque", colour, "-colorspace", "Gray",
                                 "-format", "%[fx:mean]", "info:"],
                                check=True, capture_output=True, text=True).stdout)
