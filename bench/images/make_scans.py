"""Writes a PDF of scanned pages: generated JPEG pages (A4 at 200 dpi, grey
paper with dark text lines and a little noise) joined by img2pdf.
Usage: make_scans.py folder pages"""
import os
import random
import subprocess
import sys

from PIL import Image, ImageDraw

folder, pages = sys.argv[1], int(sys.argv[2])
width, height = 1654, 2339
noise = Image.effect_noise((width, height), 6).point(lambda v: 236 + (v - 128) // 8)
names = []
for page in range(pages):
    rng = random.Random(page)
    im = noise.copy()
    draw = ImageDraw.Draw(im)
    for line in range(rng.randint(20, 60)):
        y = 150 + line * 34
        x = 150
        while x < width - 250 and y < height - 150:
            w = rng.randint(20, 110)
            draw.rectangle([x, y, x + w, y + 18], fill=rng.randint(10, 60))
            x += w + rng.randint(10, 20)
    if page % 3 == 0:
        im = Image.merge("RGB", (im, im, im.point(lambda v: max(0, v - 12))))
    name = os.path.join(folder, "page%03d.jpg" % page)
    im.save(name, quality=75)
    names.append(name)
subprocess.run(["img2pdf", "--pagesize", "A4", "-o", os.path.join(folder, "scans.pdf")] + names, check=True)
for name in names:
    os.remove(name)
