#!/usr/bin/python3
"""Draws the Dovrenna Desktop icon set and writes every icon file we ship.

Debian packages needed:
    python3-pil        (Pillow, drawing and PNG encoding)
    fonts-dejavu-core  (DejaVu Sans Bold, used for the wordmark)
    icoutils           (icotool, builds icon.ico)
    icnsutils          (png2icns, builds icon.icns)

    apt-get install -y --no-install-recommends python3-pil fonts-dejavu-core icoutils icnsutils

Regenerate (from the repository root):
    /usr/bin/python3 desktop/icons/make-icons.py

The Windows installer's pictures are drawn at build time instead (make-installer.sh), and need only
python3-pil and fonts-dejavu-core:
    /usr/bin/python3 desktop/icons/make-icons.py --installer-bitmaps OUT_DIR
writes OUT_DIR/welcome.bmp (the installer's welcome and finish pages) and OUT_DIR/unwelcome.bmp (the
uninstaller's), 164x314 24-bit BMPs, and nothing else.

Output, next to this script:
    32x32.png, 128x128.png, 128x128@2x.png  window / bundle icons
    48x48.png, 64x64.png                    the Linux package's other hicolor sizes (with 32, 128
                                            and 128@2 as 256)
    icon.ico    32, 16, 24, 48, 64, 256 px, each stored as PNG; the 32 px
                entry is byte-for-byte 32x32.png and the 256 px entry is
                byte-for-byte 128x128@2x.png
    icon.icns   16, 32, 48, 128, 256, 512 px
    notif-logo.png  256 px emblem for desktop notifications

The artwork: a bold "D" traced as a delivery route. It leaves a depot
(ring at the bottom left), runs up the stem, round the bowl and comes back
with an arrowhead, a round trip. A shipping container sits inside the bowl.
Everything is drawn on a fully opaque navy square; no transparency anywhere,
so the icon looks the same on any desktop background.

Each size is drawn on its own at 8x and box-filtered down, with stroke
weights chosen per size, so the small icons stay crisp instead of being a
blurred copy of the big one. Sizes below 96 px drop the wordmark and let the
emblem fill the tile. The output is deterministic: same bytes on every run.
"""

import argparse
import io
import math
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
SS = 8  # supersampling factor

BG_TOP = (0x0E, 0x17, 0x26)
BG_BOTTOM = (0x07, 0x0B, 0x12)
TEAL = (0x7F, 0xDC, 0xA0)
TEAL_DARK = (0x3E, 0x9E, 0x6C)
TEXT = (0xDC, 0xE6, 0xF2)
EDGE = (0x1C, 0x2A, 0x40)

FONT_PATHS = (
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans-Bold.ttf",
)


def lerp(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def background(n, height=None):
    """Opaque vertical navy gradient with a faint inner frame: an n x n tile, or n wide and height
    tall."""
    h = n if height is None else height
    col = Image.new("RGB", (1, h))
    for y in range(h):
        col.putpixel((0, y), lerp(BG_TOP, BG_BOTTOM, y / max(1, h - 1)))
    img = col.resize((n, h), Image.NEAREST)
    d = ImageDraw.Draw(img)
    w = max(1, min(n, h) // 128)
    d.rectangle([w, w, n - 1 - w, h - 1 - w], outline=EDGE, width=w)
    return img


def thick_path(d, pts, width, fill):
    """Polyline with round joints and round caps."""
    d.line(pts, fill=fill, width=int(round(width)), joint="curve")
    r = width / 2
    for x, y in (pts[0], pts[-1]):
        d.ellipse([x - r, y - r, x + r, y + r], fill=fill)


def emblem(d, ox, oy, s, small, tiny=False):
    """Draw the route-D emblem into the box (ox, oy, s x s)."""
    stroke = s * (0.135 if small else 0.105)
    left, top, bottom = 0.20, 0.17, 0.83
    ro = stroke * (1.0 if small else 1.05)  # depot ring radius

    # Centre the visible ink (stroke top edge to depot ring bottom) in the box.
    oy += s * (0.5 - ((top - stroke / s / 2) + (bottom + ro / s)) / 2)

    def P(u, v):
        return (ox + u * s, oy + v * s)

    cx, cy = 0.52, 0.50
    r = (bottom - top) / 2
    depot_v = bottom  # depot ring sits at the bottom of the stem

    # Route: depot -> up the stem -> along the top -> round the bowl ->
    # along the bottom back towards the depot.
    pts = [P(left, depot_v - 0.13), P(left, top), P(cx, top)]
    for i in range(1, 64):
        a = -math.pi / 2 + math.pi * i / 64
        pts.append(P(cx + r * math.cos(a), cy + r * math.sin(a)))
    tip_u = left + 0.25 if not small else left + 0.30
    pts.append(P(cx, bottom))
    pts.append(P(tip_u + 0.09, bottom))
    thick_path(d, pts, stroke, TEAL)

    # Arrowhead pointing back at the depot.
    ah = stroke * 1.05
    tx, ty = P(tip_u, bottom)
    d.polygon([(tx - ah * 0.95, ty), (tx + ah * 0.55, ty - ah * 1.05),
               (tx + ah * 0.55, ty + ah * 1.05)], fill=TEAL)

    # Depot: ring in the bottom left corner of the D (a solid dot when
    # small, where a ring's hole would only be a grey smudge).
    dx, dy = P(left, depot_v)
    d.ellipse([dx - ro, dy - ro, dx + ro, dy + ro], fill=TEAL)
    if not small:
        ri = ro - stroke * 0.55
        d.ellipse([dx - ri, dy - ri, dx + ri, dy + ri], fill=BG_BOTTOM)

    # Container inside the bowl.
    cw, ch = (0.30, 0.22) if small else (0.27, 0.19)
    bx0, by0 = P(cx - cw / 2 + 0.01, cy - ch / 2)
    bx1, by1 = P(cx + cw / 2 + 0.01, cy + ch / 2)
    rad = s * 0.02
    d.rounded_rectangle([bx0, by0, bx1, by1], radius=rad, fill=TEXT)
    if not small:
        # corrugation ribs
        ribs = 4
        rw = s * 0.014
        for i in range(1, ribs + 1):
            x = bx0 + (bx1 - bx0) * i / (ribs + 1)
            d.rectangle([x - rw / 2, by0 + s * 0.03, x + rw / 2, by1 - s * 0.03],
                        fill=BG_TOP)
    elif not tiny:
        # a single door seam still reads at 24-48 px; at 16 px it is mud
        x = bx0 + (bx1 - bx0) * 0.5
        rw = s * 0.04
        d.rectangle([x - rw / 2, by0 + s * 0.045, x + rw / 2, by1 - s * 0.045],
                    fill=BG_TOP)


def load_font(px):
    for p in FONT_PATHS:
        if os.path.exists(p):
            return ImageFont.truetype(p, px)
    sys.exit("DejaVu Sans Bold not found; install fonts-dejavu-core")


def wordmark(d, n, y_centre, max_w):
    """Letter-spaced 'Dovrenna', centred, fitting max_w."""
    word = "Dovrenna"
    px = int(n * 0.14)
    while True:
        font = load_font(px)
        track = px * 0.04
        widths = [font.getlength(c) for c in word]
        total = sum(widths) + track * (len(word) - 1)
        if total <= max_w or px < 8:
            break
        px -= 1
    x = (n - total) / 2
    for c, w in zip(word, widths):
        d.text((x, y_centre), c, font=font, fill=TEXT, anchor="ls")
        x += w + track
    return px


def render(size, with_text):
    n = size * SS
    img = background(n)
    d = ImageDraw.Draw(img)
    small = size <= 48
    if with_text:
        s = n * 0.64
        emblem(d, (n - s) / 2 + n * 0.01, n * 0.07, s, small)
        wordmark(d, n, n * 0.875, n * 0.78)
        # thin accent rule under the wordmark
        rw, rh = n * 0.16, max(SS, n * 0.012)
        d.rectangle([(n - rw) / 2, n * 0.915, (n + rw) / 2, n * 0.915 + rh],
                    fill=TEAL_DARK)
    else:
        pad = {16: 0.02, 24: 0.04, 32: 0.05, 48: 0.07}.get(size, 0.09)
        s = n * (1 - 2 * pad)
        emblem(d, (n - s) / 2 + n * 0.01, (n - s) / 2, s, small, size <= 16)
    out = img.resize((size, size), Image.BOX)
    return out.convert("RGBA")


# Modern UI's welcome and finish pages show a 164 x 314 picture down their left side.
WIZARD_SIZE = (164, 314)
TAGLINE = "menadżer logistyczny"


def centred_text(d, text, width, baseline, px, fill):
    font = load_font(px)
    d.text(((width - font.getlength(text)) / 2, baseline), text, font=font, fill=fill, anchor="ls")


def render_wizard(uninstaller):
    """The installer's side picture: the emblem, the wordmark and the tagline on the icon's navy.
    The uninstaller's shows the same scene faded into the background."""
    w, h = WIZARD_SIZE[0] * SS, WIZARD_SIZE[1] * SS
    plain = background(w, h)
    img = plain.copy()
    d = ImageDraw.Draw(img)
    s = w * 0.76
    top = h * 0.17
    emblem(d, (w - s) / 2 + w * 0.01, top, s, small=False)
    word_px = wordmark(d, w, top + s + h * 0.085, w * 0.80)
    rule_y = top + s + h * 0.11
    rw, rh = w * 0.16, max(SS, h * 0.006)
    d.rectangle([(w - rw) / 2, rule_y, (w + rw) / 2, rule_y + rh], fill=TEAL_DARK)
    centred_text(d, TAGLINE, w, rule_y + rh + word_px * 0.85, int(word_px * 0.5),
                 lerp(TEXT, BG_TOP, 0.3))
    if uninstaller:
        img = Image.blend(plain, img, 0.45)
    return img.resize(WIZARD_SIZE, Image.BOX)


def bmp_bytes(img):
    assert img.mode == "RGB" and img.size == WIZARD_SIZE
    buf = io.BytesIO()
    img.save(buf, "BMP")  # uncompressed, 24 bits a pixel
    return buf.getvalue()


def write_installer_bitmaps(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    write(os.path.join(out_dir, "welcome.bmp"), bmp_bytes(render_wizard(uninstaller=False)))
    write(os.path.join(out_dir, "unwelcome.bmp"), bmp_bytes(render_wizard(uninstaller=True)))


def png_bytes(img):
    assert img.mode == "RGBA"
    assert img.getextrema()[3] == (255, 255), "icon must be fully opaque"
    buf = io.BytesIO()
    img.save(buf, "PNG", optimize=True)
    return buf.getvalue()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main():
    parser = argparse.ArgumentParser(description="Draws the Dovrenna Desktop icons.")
    parser.add_argument("--installer-bitmaps", metavar="OUT_DIR",
                        help="write only the installer's welcome.bmp and unwelcome.bmp into OUT_DIR")
    args = parser.parse_args()
    if args.installer_bitmaps is not None:
        write_installer_bitmaps(args.installer_bitmaps)
        return

    for tool in ("icotool", "png2icns"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} not found; install icoutils and icnsutils")

    # Which sizes carry the wordmark: only where it is actually readable.
    def art(size):
        return png_bytes(render(size, with_text=size >= 96))

    cache = {}

    def get(size):
        if size not in cache:
            cache[size] = art(size)
        return cache[size]

    write(os.path.join(HERE, "32x32.png"), get(32))
    write(os.path.join(HERE, "128x128.png"), get(128))
    write(os.path.join(HERE, "128x128@2x.png"), get(256))
    write(os.path.join(HERE, "48x48.png"), get(48))
    write(os.path.join(HERE, "64x64.png"), get(64))
    write(os.path.join(HERE, "notif-logo.png"),
          png_bytes(render(256, with_text=False)))

    with tempfile.TemporaryDirectory() as tmp:
        def tmp_png(size):
            p = os.path.join(tmp, f"{size}.png")
            if not os.path.exists(p):
                write(p, get(size))
            return p

        ico_sizes = (32, 16, 24, 48, 64, 256)  # order matters to the build
        cmd = ["icotool", "-c", "-o", os.path.join(HERE, "icon.ico")]
        for s in ico_sizes:
            cmd += ["-r", tmp_png(s)]
        subprocess.run(cmd, check=True)

        icns_sizes = (16, 32, 48, 128, 256, 512)
        cmd = ["png2icns", os.path.join(HERE, "icon.icns")]
        cmd += [tmp_png(s) for s in icns_sizes]
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)


if __name__ == "__main__":
    main()
