#!/usr/bin/python3
"""Makes the annotation fixtures of the renderer tests in the folder given.

ReportLab writes interactive form fields with appearance streams of its own
(check boxes, radio buttons, text, choice and list fields) on a page made
only of widgets, and link annotations without appearances (one with a
2-point red border, one without a border) on another.
"""
import os
import sys

from reportlab.lib.colors import blue, lightgrey, red
from reportlab.pdfgen import canvas

out = sys.argv[1]


def form():
    c = canvas.Canvas(os.path.join(out, "rl_form.pdf"), pagesize=(300, 200))
    f = c.acroForm
    f.checkbox(name="agree", x=20, y=150, size=20, checked=True, buttonStyle="check",
               borderColor=blue, fillColor=lightgrey)
    f.checkbox(name="off", x=60, y=150, size=20, checked=False, buttonStyle="cross")
    f.radio(name="choice", value="a", selected=True, x=100, y=150, size=20, buttonStyle="circle")
    f.radio(name="choice", value="b", selected=False, x=130, y=150, size=20, buttonStyle="circle")
    f.textfield(name="name", value="Leafcutter", x=20, y=100, width=200, height=24, borderColor=red,
                fontName="Helvetica", fontSize=12)
    f.choice(name="pick", value="two", options=["one", "two"], x=20, y=50, width=120, height=22)
    f.listbox(name="list", value="b", options=["a", "b", "c"], x=160, y=20, width=100, height=60)
    c.showPage()
    c.save()


def notes():
    c = canvas.Canvas(os.path.join(out, "rl_links.pdf"), pagesize=(300, 200))
    c.linkURL("https://example.org/", (20, 20, 140, 60), relative=0, thickness=2, color=red)
    c.linkURL("https://example.org/2", (160, 20, 280, 60), relative=0, thickness=0)
    c.showPage()
    c.save()


form()
notes()
