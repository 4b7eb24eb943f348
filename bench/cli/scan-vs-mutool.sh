#!/usr/bin/env bash
# Times `leafcutter-cli scan` (every page rendered at 72 dpi and judged)
# against rendering the same pages with mutool and pdftoppm at 72 dpi, and
# prints the ratios and the peak memory of each:
#  1. a 2,000-page text file (ReportLab, standard fonts);
#  2. a 300-page file of scanned pages (JPEG images through img2pdf);
# and, on the scanned pages, `scan` with the values advised for scans
# (--fuzz 8 --tolerance 0.001 --crop 30,30,30,30) against `scan` with the
# same tolerance and crop and no fuzz, with their ratio; and, on the text
# file, `scan --sheet` (a PDF and a PNG contact sheet) against plain `scan`,
# with their ratios.
# Usage: bench/cli/scan-vs-mutool.sh [path/to/leafcutter-cli] [JOBS]
# Use a Release build (cmake -DCMAKE_BUILD_TYPE=Release).
set -euo pipefail

CLI=${1:-build-rel/cli/leafcutter-cli}
JOBS=${2:-$(nproc)}
[ -x "$CLI" ] || { echo "no leafcutter-cli at $CLI" >&2; exit 2; }
for t in mutool pdftoppm /usr/bin/python3 img2pdf /usr/bin/time bc; do
  command -v "$t" >/dev/null || { echo "$t is needed" >&2; exit 2; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/leafcutter-scan-bench.$$.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

/usr/bin/python3 - "$WORK" <<'PY'
import io, random, sys
from reportlab.lib.pagesizes import letter
from reportlab.pdfgen import canvas
from PIL import Image, ImageDraw
import img2pdf

work = sys.argv[1]
rnd = random.Random(7)
words = "page removal blank scan report output backup engine render font image colour".split()
c = canvas.Canvas(work + "/text.pdf", pagesize=letter)
for p in range(2000):
    if p % 10 == 9:          # every tenth page empty
        c.showPage()
        continue
    c.setFont("Helvetica", 10)
    for line in range(50):
        c.drawString(72, 720 - 12 * line, " ".join(rnd.choice(words) for _ in range(12)))
    c.setFont("Times-Bold", 14)
    c.drawString(300, 40, str(p + 1))
    c.showPage()
c.save()

jpegs = []
for p in range(300):
    im = Image.new("L", (1275, 1650), 250)      # letter at 150 dpi
    d = ImageDraw.Draw(im)
    if p % 5 != 4:                               # every fifth page near-empty
        for line in range(40):
            y = 150 + 35 * line
            d.rectangle([150, y, 150 + rnd.randint(400, 975), y + 12], fill=rnd.randint(0, 60))
    for _ in range(30):                          # specks
        x, y = rnd.randint(0, 1270), rnd.randint(0, 1645)
        d.point((x, y), fill=0)
    b = io.BytesIO()
    im.save(b, "JPEG", quality=80)
    jpegs.append(b.getvalue())
with open(work + "/scans.pdf", "wb") as f:
    f.write(img2pdf.convert(jpegs, layout_fun=img2pdf.get_fixed_dpi_layout_fun((150, 150))))
PY

measure() {  # measure NAME command... -> "seconds peak-kB"
  local name=$1; shift
  /usr/bin/time -f "%e %M" -o "$WORK/time.$name" "$@" >/dev/null 2>"$WORK/err.$name" || {
    echo "$name failed:" >&2; cat "$WORK/err.$name" >&2; exit 1; }
  cat "$WORK/time.$name"
}

for doc in text scans; do
  f="$WORK/$doc.pdf"
  pages=$(pdfinfo "$f" | awk '/^Pages:/ {print $2}')
  read -r t_lc m_lc < <(measure lc "$CLI" scan --jobs "$JOBS" "$f")
  read -r t_mu m_mu < <(measure mutool mutool draw -q -r 72 -F pnm -o /dev/null "$f")
  mkdir -p "$WORK/ppm"
  read -r t_pp m_pp < <(measure pdftoppm pdftoppm -r 72 "$f" "$WORK/ppm/p")
  rm -rf "$WORK/ppm"
  blank=$("$CLI" scan --jobs "$JOBS" "$f" | grep -c $'\tblank' || true)
  echo "$doc.pdf: $pages pages, $blank judged blank"
  printf '  leafcutter-cli scan --jobs %s  %7.2f s  %6.1f pages/s  peak %6.1f MB\n' "$JOBS" "$t_lc" \
    "$(echo "$pages / $t_lc" | bc -l)" "$(echo "$m_lc / 1024" | bc -l)"
  printf '  mutool draw -r 72           %7.2f s  %6.1f pages/s  peak %6.1f MB\n' "$t_mu" \
    "$(echo "$pages / $t_mu" | bc -l)" "$(echo "$m_mu / 1024" | bc -l)"
  printf '  pdftoppm -r 72              %7.2f s  %6.1f pages/s  peak %6.1f MB\n' "$t_pp" \
    "$(echo "$pages / $t_pp" | bc -l)" "$(echo "$m_pp / 1024" | bc -l)"
  printf '  ratio to mutool %.2f, to pdftoppm %.2f\n' "$(echo "$t_lc / $t_mu" | bc -l)" "$(echo "$t_lc / $t_pp" | bc -l)"
done

# The near-colour rule on the scanned pages: the same run with and without
# the fuzz, best of three each.
f="$WORK/scans.pdf"
pages=$(pdfinfo "$f" | awk '/^Pages:/ {print $2}')
best() {  # best NAME command... -> seconds, best of three
  local name=$1 b= t; shift
  for _ in 1 2 3; do
    read -r t _ < <(measure "$name" "$@")
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc -l)" = 1 ]; then b=$t; fi
  done
  echo "$b"
}
t_exact=$(best exact "$CLI" scan --jobs "$JOBS" --tolerance 0.001 --crop 30,30,30,30 "$f")
t_fuzz=$(best fuzz "$CLI" scan --jobs "$JOBS" --fuzz 8 --tolerance 0.001 --crop 30,30,30,30 "$f")
blank=$("$CLI" scan --jobs "$JOBS" --fuzz 8 --tolerance 0.001 --crop 30,30,30,30 "$f" | grep -c $'\tblank' || true)
echo "scans.pdf with the advice for scans: $pages pages, $blank judged blank under --fuzz 8"
printf '  scan --tolerance 0.001 --crop 30,30,30,30           %7.2f s\n' "$t_exact"
printf '  scan --fuzz 8 --tolerance 0.001 --crop 30,30,30,30  %7.2f s\n' "$t_fuzz"
printf '  ratio fuzz to exact %.2f\n' "$(echo "$t_fuzz / $t_exact" | bc -l)"

# The contact sheet on the text file: the thumbnails come from the pictures
# judged, so the sheet adds their shrinking and the drawing of the sheet.
f="$WORK/text.pdf"
pages=$(pdfinfo "$f" | awk '/^Pages:/ {print $2}')
t_plain=$(best plain "$CLI" scan --jobs "$JOBS" "$f")
t_pdf=$(best sheetpdf "$CLI" scan --jobs "$JOBS" --sheet "$WORK/sheet.pdf" "$f")
read -r _ m_pdf < "$WORK/time.sheetpdf"
t_png=$(best sheetpng "$CLI" scan --jobs "$JOBS" --sheet "$WORK/sheet.png" "$f")
read -r _ m_png < "$WORK/time.sheetpng"
echo "text.pdf with a contact sheet: $pages pages, sheet $(pdfinfo "$WORK/sheet.pdf" | awk '/^Pages:/ {print $2}') A4 pages"
printf '  scan                   %7.2f s\n' "$t_plain"
printf '  scan --sheet sheet.pdf %7.2f s  peak %6.1f MB\n' "$t_pdf" "$(echo "$m_pdf / 1024" | bc -l)"
printf '  scan --sheet sheet.png %7.2f s  peak %6.1f MB\n' "$t_png" "$(echo "$m_png / 1024" | bc -l)"
printf '  ratio sheet to plain scan: PDF %.2f, PNG %.2f\n' "$(echo "$t_pdf / $t_plain" | bc -l)" \
  "$(echo "$t_png / $t_plain" | bc -l)"
