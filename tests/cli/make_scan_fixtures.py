"""Writes PDFs of scanned letter pages for the blank-page tests of scans into
the folder given: blank sheets and pages with little content on white,
off-white and yellowish paper with sensor noise, saved as colour or grey JPEG
and joined by img2pdf. Each file's pages follow CASES in order; the kind of
each page is printed as one line "file page kind name".
Usage: make_scan_fixtures.py folder"""
import io
import os
import random
import sys

import img2pdf
from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

folder = sys.argv[1]
SEED = 2611

PAPERS = {
    "white": (246, 246, 244),
    "off-white": (238, 235, 226),
    "yellowish": (240, 232, 196),
}

WORDS = ("the of scanned invoice page order remittance amount account payment due terms "
         "delivery note customer reference quantity total received signed date office").split()

FONT_PATHS = ["/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
              "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf"]


def font(size):
    for p in FONT_PATHS:
        if os.path.exists(p):
            return ImageFont.truetype(p, size)
    return None


def text_line(draw, x, y, words, size, fill, rng):
    """A line of words; without a font file, dark word boxes of text height."""
    f = font(size)
    line = " ".join(rng.choice(WORDS) for _ in range(words))
    if f is not None:
        draw.text((x, y), line, font=f, fill=fill)
        return
    for w in line.split():
        width = len(w) * size // 2
        draw.rectangle([x, y + size // 4, x + width, y + size], fill=fill)
        x += width + size // 2


# Noise tiles of odd sizes, from the seeded generator: pasted at a random
# offset for each channel of each page, they repeat too seldom to matter.
TILE = (263, 241)


def noise_tile(sigma, rng):
    im = Image.new("L", TILE)
    im.putdata([max(0, min(255, round(128 + rng.gauss(0, sigma)))) for _ in range(TILE[0] * TILE[1])])
    return im


def paper(size, tone, tile, rng):
    """Paper of one tone with Gaussian noise in each channel."""
    w, h = size
    bands = []
    for c in range(3):
        band = Image.new("L", size)
        ox, oy = rng.randrange(TILE[0]), rng.randrange(TILE[1])
        for y in range(-oy, h, TILE[1]):
            for x in range(-ox, w, TILE[0]):
                band.paste(tile, (x, y))
        offset = tone[c] - 128
        bands.append(band.point(lambda v, o=offset: max(0, min(255, v + o))))
    return Image.merge("RGB", bands)


def subtract(band, mask):
    return ImageChops.subtract(band, mask)


def shade(im, levels_of):
    """Darkens the page by levels_of(x, y), smoothly."""
    w, h = im.size
    small = Image.new("L", (64, 64))
    small.putdata([levels_of(x * w // 64, y * h // 64) for y in range(64) for x in range(64)])
    mask = small.resize((w, h), Image.BILINEAR)
    return Image.merge("RGB", [subtract(b, mask) for b in im.split()])


def blank_plain(im, d, rng, dpi):
    pass


def blank_dust(im, d, rng, dpi):
    w, h = im.size
    for _ in range(14):
        x, y = rng.randint(80, w - 80), rng.randint(80, h - 80)
        r = rng.choice([1, 1, 2])
        v = rng.randint(40, 110)
        d.ellipse([x - r, y - r, x + r, y + r], fill=(v, v, v))


def blank_bleed(im, d, rng, dpi):
    """The back page's print showing through: mirrored text, faint and soft."""
    w, h = im.size
    back = Image.new("L", im.size, 0)
    bd = ImageDraw.Draw(back)
    size = dpi * 11 // 72
    for line in range(36):
        text_line(bd, dpi, dpi + line * size * 3 // 2, 11, size, 255, rng)
    back = back.transpose(Image.FLIP_LEFT_RIGHT).filter(ImageFilter.GaussianBlur(dpi / 100))
    mask = back.point(lambda v: v * 11 // 255)  # at most 11 levels darker
    return Image.merge("RGB", [subtract(b, mask) for b in im.split()])


def blank_uneven(im, d, rng, dpi):
    """Light falling off across the page: up to 12 levels darker at one side."""
    w, h = im.size
    return shade(im, lambda x, y: 12 * x // w)


def blank_edge(im, d, rng, dpi):
    """A dark shadow along the left edge, 0.25 inch wide (18 points)."""
    w, h = im.size
    edge = dpi // 4
    for x in range(edge):
        v = 30 + 150 * x // edge
        d.line([(x, 0), (x, h)], fill=(v, v, v))


def content_full(im, d, rng, dpi):
    size = dpi * 10 // 72
    for line in range(46):
        text_line(d, dpi, dpi + line * size * 3 // 2, 12, size, (30, 30, 35), rng)


def content_paragraph(im, d, rng, dpi):
    size = dpi * 10 // 72
    for line in range(3):
        text_line(d, dpi, 2 * dpi + line * size * 3 // 2, 9 if line < 2 else 5, size, (35, 35, 40), rng)


def content_table(im, d, rng, dpi):
    x0, y0 = dpi, 2 * dpi
    cols, rows = 4, 6
    cw, rh = dpi * 3 // 2, dpi * 3 // 10
    width = max(1, dpi // 100)
    for r in range(rows + 1):
        d.line([(x0, y0 + r * rh), (x0 + cols * cw, y0 + r * rh)], fill=(60, 60, 60), width=width)
    for c in range(cols + 1):
        d.line([(x0 + c * cw, y0), (x0 + c * cw, y0 + rows * rh)], fill=(60, 60, 60), width=width)


def content_pencil(im, d, rng, dpi):
    """A faint pencil note: two short lines of thin light-grey strokes."""
    unit = dpi / 100
    for line in range(2):
        x = 2.2 * dpi
        y = 3 * dpi + line * 0.45 * dpi
        for _ in range(5):  # words
            for _ in range(rng.randint(3, 7)):  # letters: a small loop of strokes
                pts = [(x + rng.uniform(0, 9) * unit, y + rng.uniform(-8, 8) * unit) for _ in range(4)]
                d.line(pts, fill=(165, 165, 160), width=max(1, round(1.5 * unit)))
                x += 10 * unit
            x += 14 * unit


def content_stamp(im, d, rng, dpi):
    """One faded red stamp: a ring with a word and a date inside, ink patchy."""
    w, h = im.size
    stamp = Image.new("L", im.size, 0)
    sd = ImageDraw.Draw(stamp)
    cx, cy, r = int(w * 0.68), int(h * 0.72), int(0.75 * dpi)
    ring = max(2, dpi // 40)
    sd.ellipse([cx - r, cy - r, cx + r, cy + r], outline=255, width=ring)
    sd.ellipse([cx - r + 3 * ring, cy - r + 3 * ring, cx + r - 3 * ring, cy + r - 3 * ring], outline=255,
               width=max(1, ring // 2))
    size = dpi * 9 // 72
    f = font(size)
    if f is not None:
        sd.text((cx - int(0.45 * dpi), cy - size), "RECEIVED", font=f, fill=255)
        sd.text((cx - int(0.32 * dpi), cy + size // 4), "12 MAR", font=f, fill=255)
    # Patchy ink: a coarse random pattern takes away a part of it.
    pw, ph = max(1, w // 12), max(1, h // 12)
    patches = Image.new("L", (pw, ph))
    patches.putdata([255 if rng.random() < 0.7 else 0 for _ in range(pw * ph)])
    patches = patches.resize(im.size, Image.BILINEAR).point(lambda v: 255 if v > 100 else 0)
    stamp = Image.composite(stamp, Image.new("L", im.size, 0), patches)
    ink = Image.new("RGB", im.size, (200, 95, 105))
    faded = Image.blend(im, ink, 0.55)
    return Image.composite(faded, im, stamp)


# (kind, name, draw): kind is "blank" or "content".
CASES = [
    ("blank", "plain noisy paper", blank_plain),
    ("blank", "dust specks", blank_dust),
    ("blank", "bleed-through", blank_bleed),
    ("blank", "uneven light", blank_uneven),
    ("blank", "dark edge shadow", blank_edge),
    ("content", "full text page", content_full),
    ("content", "short paragraph", content_paragraph),
    ("content", "ruled table", content_table),
    ("content", "faint pencil note", content_pencil),
    ("content", "faded coloured stamp", content_stamp),
]

# Each file scans every case: (file, colour mode, dpi, JPEG quality, papers in turn, noise sigma).
FILES = [
    ("colour", "RGB", 100, 70, ["white", "off-white", "yellowish"], 3.0),
    ("grey", "L", 150, 50, ["off-white", "white", "yellowish"], 3.5),
    ("colour-hq", "RGB", 120, 85, ["yellowish", "white", "off-white"], 2.5),
]

rng = random.Random(SEED)
for file, mode, dpi, quality, papers, sigma in FILES:
    tile = noise_tile(sigma, rng)
    jpegs = []
    for i, (kind, name, draw) in enumerate(CASES):
        size = (int(8.5 * dpi), int(11 * dpi))
        im = paper(size, PAPERS[papers[i % len(papers)]], tile, rng)
        d = ImageDraw.Draw(im)
        out = draw(im, d, rng, dpi)
        if out is not None:
            im = out
        b = io.BytesIO()
        im.convert(mode).save(b, "JPEG", quality=quality)
        jpegs.append(b.getvalue())
        print(file, i + 1, kind, name.replace(" ", "_"))
    with open(os.path.join(folder, file + ".pdf"), "wb") as f:
        f.write(img2pdf.convert(jpegs, layout_fun=img2pdf.get_fixed_dpi_layout_fun((dpi, dpi))))
