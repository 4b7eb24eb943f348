#!/usr/bin/python3
"""Makes the font fixtures of the font tests in the folder given.

ReportLab: an embedded TrueType subset and a standard font without
descriptor; Cairo: TrueType and CFF subsets (composite, Identity-H) and a CJK
CFF font; Ghostscript (ps2pdf): a Type 1 font converted to CFF.
"""
import os
import subprocess
import sys

out = sys.argv[1]
TEXT = "Quill Leaf 123"


def reportlab_fixtures():
    from reportlab.pdfbase import pdfmetrics
    from reportlab.pdfbase.ttfonts import TTFont
    from reportlab.pdfgen import canvas
    pdfmetrics.registerFont(TTFont("LibSerif", "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf"))
    for name, font in (("rl_ttf.pdf", "LibSerif"), ("rl_helvetica_bold.pdf", "Helvetica-Bold"),
                       ("rl_times_italic.pdf", "Times-Italic"), ("rl_symbol.pdf", "Symbol")):
        c = canvas.Canvas(os.path.join(out, name), pagesize=(400, 100))
        c.setFont(font, 36)
        c.drawString(20, 35, "abgdq 12" if font == "Symbol" else TEXT)
        c.save()


def cairo_fixtures():
    import cairo
    for name, family, text in (("cairo_ttf.pdf", "Liberation Sans", TEXT),
                               ("cairo_cff.pdf", "Nimbus Sans", TEXT),
                               ("cairo_cjk.pdf", "Noto Sans CJK JP", "日本語のテキスト")):
        surface = cairo.PDFSurface(os.path.join(out, name), 400, 100)
        ctx = cairo.Context(surface)
        ctx.select_font_face(family)
        ctx.set_font_size(36)
        ctx.move_to(20, 65)
        ctx.show_text(text)
        surface.finish()


def ghostscript_fixture():
    ps = os.path.join(out, "gs_type1.ps")
    with open(ps, "w") as f:
        f.write("%!PS\n/Times-Roman findfont 36 scalefont setfont 20 35 moveto (" + TEXT + ") show showpage\n")
    subprocess.run(["ps2pdf", "-dPDFSETTINGS=/prepress", "-dDEVICEWIDTHPOINTS=400", "-dDEVICEHEIGHTPOINTS=100",
                    "-dFIXEDMEDIA", ps, os.path.join(out, "gs_type1.pdf")], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


reportlab_fixtures()
cairo_fixtures()
ghostscript_fixture()
