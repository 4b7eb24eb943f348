#!/usr/bin/env python3
"""Writes a seed corpus for fuzz_document_road into the folder given.

The seeds are small documents of the kinds the document tests build (plain
pages, a nested page tree with inherited attributes, shared resources, an
outline pointing at pages, information and XMP, a damaged cross-reference
table that needs repair) and, when qpdf is installed, qpdf-made variants of
each: object and cross-reference streams, linearization and every standard
security handler revision with an empty user password. Any *.pdf files under
further folders given (a test run's fixtures, say) are copied in too, when
smaller than the fuzzer's input bound.
"""
import os
import shutil
import subprocess
import sys

MAX_SEED = 256 * 1024


def stream(text):
    data = text.encode("latin-1")
    return b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def build(objects, root=1, info=None, damage=False, version=b"1.4"):
    out = bytearray(b"%PDF-" + version + b"\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number, body in objects:
        if isinstance(body, str):
            body = body.encode("latin-1")
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    size = max(offsets) + 1
    start = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for n in range(1, size):
        off = offsets.get(n)
        if off is None:
            out += b"0000000000 65535 f \n"
        else:
            out += b"%010d 00000 n \n" % (off + (7 if damage else 0))
    out += b"trailer\n<< /Size %d /Root %d 0 R" % (size, root)
    if info:
        out += b" /Info %d 0 R" % info
    out += b" >>\nstartxref\n%d\n%%%%EOF\n" % (start + (3 if damage else 0))
    return bytes(out)


def page(parent, contents, extra=""):
    return "<< /Type /Page /Parent %d 0 R /Contents %d 0 R %s >>" % (parent, contents, extra)


def seeds():
    font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
    plain = [
        (1, "<< /Type /Catalog /Pages 2 0 R >>"),
        (2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 612 792] "
            "/Resources << /Font << /F1 9 0 R >> >> >>"),
        (3, page(2, 6)), (4, page(2, 7, "/MediaBox [0 0 595 842]")), (5, page(2, 8)),
        (6, stream("BT /F1 24 Tf 72 700 Td (Page one) Tj ET")),
        (7, stream("0 0 1 rg 100 100 200 200 re f")),
        (8, stream("BT /F1 12 Tf 10 10 Td <50616765> Tj ET")),
        (9, font),
    ]
    yield "plain", build(plain)
    yield "damaged-xref", build(plain, damage=True)

    # Nested tree: inherited box, rotation and resources; a shared image.
    nested = [
        (1, "<< /Type /Catalog /Pages 2 0 R /Outlines 20 0 R /PageMode /UseOutlines >>"),
        (2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 5 /MediaBox [0 0 300 400] /Rotate 90 >>"),
        (3, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 "
            "/Resources << /XObject << /Im1 13 0 R >> /Font << /F1 14 0 R >> >> >>"),
        (4, "<< /Type /Pages /Parent 2 0 R /Kids [7 0 R 8 0 R 9 0 R] /Count 3 >>"),
        (5, page(3, 10)), (6, page(3, 11)),
        (7, page(4, 12, "/Resources << /XObject << /Im1 13 0 R >> >>")),
        (8, page(4, 12, "/Annots [<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] "
                        "/Dest [5 0 R /Fit] >>]")),
        (9, page(4, 10, "/CropBox [10 10 200 300]")),
        (10, stream("q 100 0 0 100 0 0 cm /Im1 Do Q")),
        (11, stream("BT /F1 10 Tf 20 20 Td (Nested) Tj ET")),
        (12, stream("q 50 0 0 50 10 10 cm /Im1 Do Q")),
        (13, b"<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
             b"/BitsPerComponent 8 /Length 4 >>\nstream\n\x00\xff\xff\x00\nendstream"),
        (14, font),
        (20, "<< /Type /Outlines /First 21 0 R /Last 22 0 R /Count 2 >>"),
        (21, "<< /Title (First) /Parent 20 0 R /Next 22 0 R /Dest [5 0 R /XYZ 0 0 0] >>"),
        (22, "<< /Title (Last) /Parent 20 0 R /Prev 21 0 R "
             "/A << /S /GoTo /D [9 0 R /Fit] >> >>"),
    ]
    yield "nested-outline", build(nested)

    xmp = ("<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
           "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
           "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>"
           "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Title</rdf:li></rdf:Alt></dc:title>"
           "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>")
    info = [
        (1, "<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R "
            "/AcroForm << /Fields [7 0 R] >> >>"),
        (2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"),
        (3, page(2, 5, "/MediaBox [0 0 200 200] /Annots [7 0 R]")),
        (4, page(2, 5, "/MediaBox [0 0 200 200]")),
        (5, stream("0 g 10 10 50 50 re f")),
        (6, "<< /Type /Metadata /Subtype /XML /Length %d >>\nstream\n%s\nendstream" % (len(xmp), xmp)),
        (7, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [0 0 90 20] /P 3 0 R >>"),
        (8, "<< /Title (A \\(title\\)) /Author <FEFF00410042> /CreationDate (D:20200101120000Z) "
            "/ModDate (D:2021) /Producer (seed) >>"),
    ]
    yield "info-xmp-form", build(info, info=8, version=b"1.6")

    # Contents as an array, a page that is its own parent's sibling twice.
    odd = [
        (1, "<< /Type /Catalog /Pages 2 0 R >>"),
        (2, "<< /Type /Pages /Kids [3 0 R 3 0 R 4 0 R] /Count 3 >>"),
        (3, "<< /Type /Page /Parent 2 0 R /Contents [5 0 R 6 0 R] /MediaBox [0 0 100 100] >>"),
        (4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"),
        (5, stream("0 0 1 rg")), (6, stream("0 0 50 50 re f")),
    ]
    yield "shared-kid", build(odd)


VARIANTS = [
    ("objstm", ["--object-streams=generate"]),
    ("linearized", ["--linearize"]),
    ("qdf", ["--qdf", "--object-streams=disable"]),
    ("rc4-40", ["--allow-weak-crypto", "--encrypt", "", "o", "40", "--"]),
    ("rc4-128", ["--allow-weak-crypto", "--encrypt", "", "o", "128", "--use-aes=n", "--"]),
    ("aes-128-objstm", ["--object-streams=generate", "--encrypt", "", "o", "128", "--use-aes=y", "--"]),
    ("aes-256", ["--encrypt", "", "o", "256", "--"]),
]


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: make_seeds.py OUT_FOLDER [PDF_FOLDER...]")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    qpdf = shutil.which("qpdf")
    count = 0
    for name, data in seeds():
        path = os.path.join(out, name + ".pdf")
        with open(path, "wb") as f:
            f.write(data)
        count += 1
        if not qpdf:
            continue
        for suffix, args in VARIANTS:
            target = os.path.join(out, "%s-%s.pdf" % (name, suffix))
            # Status 3 is "written with warnings" (the damaged seed).
            result = subprocess.run([qpdf, "--static-id"] + args + [path, target],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if result.returncode in (0, 3) and os.path.exists(target):
                count += 1
    for folder in sys.argv[2:]:
        for base, _, files in os.walk(folder):
            for name in files:
                path = os.path.join(base, name)
                if name.lower().endswith(".pdf") and os.path.getsize(path) <= MAX_SEED:
                    shutil.copy(path, os.path.join(out, "fixture-%d-%s" % (count, name)))
                    count += 1
    print("%d seeds in %s" % (count, out))


if __name__ == "__main__":
    main()
