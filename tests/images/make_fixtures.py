"""Writes the image fixtures of the image tests into the folder given: small
pictures made with PIL and one-image PDFs made from them by img2pdf, each
page exactly the picture's pixel size (so a 72-dpi render is 1:1)."""
import os
import subprocess
import sys

from PIL import Image, ImageCms, ImageDraw

out = sys.argv[1]


def path(name):
    return os.path.join(out, name)


def gradient(width, height):
    im = Image.new("RGB", (width, height))
    px = im.load()
    for y in range(height):
        for x in range(width):
            px[x, y] = ((x * 4) % 256, (y * 5) % 256, ((x + y) * 2) % 256)
    return im


def to_pdf(name, width, height):
    subprocess.run(["img2pdf", "--imgsize", "%dptx%dpt" % (width, height), "-o", path(name + ".pdf"),
                    path(name)], check=True)


rgb = gradient(64, 48)
rgb.save(path("rgb.jpg"), quality=92)
rgb.convert("L").save(path("gray.jpg"), quality=92)
rgb.save(path("progressive.jpg"), quality=92, progressive=True)
cmyk = rgb.convert("CMYK")
cmyk.save(path("cmyk.jpg"), quality=95)
# The CMYK samples as PIL decodes them (true ink amounts), for the judge.
with open(path("cmyk.raw"), "wb") as f:
    f.write(Image.open(path("cmyk.jpg")).convert("CMYK").tobytes())
rgb.save(path("rgb.jp2"))
# An ICC-tagged JPEG (an sRGB profile made by Little CMS through PIL).
srgb = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
rgb.save(path("icc.jpg"), quality=92, icc_profile=srgb)
rgb.convert("L").save(path("gray.j2k"))
indexed = rgb.quantize(colors=16)
indexed.save(path("indexed.png"))
gray16 = Image.new("I;16", (40, 30))
gray16.putdata([(x * 1600 + y * 37) % 65536 for y in range(30) for x in range(40)])
gray16.save(path("gray16.png"))
for name, (w, h) in [("rgb.jpg", (64, 48)), ("gray.jpg", (64, 48)), ("progressive.jpg", (64, 48)),
                     ("cmyk.jpg", (64, 48)), ("icc.jpg", (64, 48)), ("rgb.jp2", (64, 48)), ("gray.j2k", (64, 48)),
                     ("indexed.png", (64, 48)), ("gray16.png", (40, 30))]:
    to_pdf(name, w, h)

# A scanned page: white paper with dark lines of "text", 1/2 of A4 at 150 dpi.
scan = Image.new("L", (620, 877), 255)
draw = ImageDraw.Draw(scan)
for line in range(30):
    y = 60 + line * 26
    draw.rectangle([60, y, 60 + (line * 97) % 480 + 40, y + 9], fill=20)
scan.save(path("scan.jpg"), quality=80)
to_pdf("scan.jpg", 620, 877)

# An RGBA JPEG 2000 file for /SMaskInData.
rgba = rgb.copy()
rgba.putalpha(Image.linear_gradient("L").resize((64, 48)))
rgba.save(path("rgba.jp2"))
with open(path("rgba.raw"), "wb") as f:
    f.write(Image.open(path("rgba.jp2")).convert("RGBA").tobytes())

# A bilevel fax page: Group 4 in a TIFF, put into a PDF by tiff2pdf.
fax = Image.new("1", (96, 40), 1)
fax_draw = ImageDraw.Draw(fax)
fax_draw.rectangle([10, 5, 60, 20], fill=0)
fax_draw.line([0, 39, 95, 0], fill=0)
fax.save(path("fax.tif"), compression="group4", dpi=(72, 72))
subprocess.run(["tiff2pdf", "-o", path("fax.pdf"), path("fax.tif")], check=True)
