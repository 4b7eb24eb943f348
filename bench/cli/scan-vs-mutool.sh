#!/usr/bin/env bash
# Times `leafcutter-cli scan` (every page rendered at 72 dpi and judged) and
# `remove --blank` against rendering the same pages with mutool and pdftoppm
# at 72 dpi, and prints the time and peak memory (resident set, from
# /usr/bin/time) of each and their ratios to mutool's:
#  1. a 2,000-page text file (ReportLab, standard fonts);
#  2. a file of SCAN_PAGES (default 300) A4 pages scanned at 150 dpi (grey
#     JPEG images through img2pdf), made here at bench time.
# Each program runs RUNS times (default 3), the programs taking turns, and
# the median of each is printed: on a machine shared with other work a lone
# run says little. Then, unless MAIN_ONLY=1, on the scanned pages `scan` with
# the values advised for scans (--fuzz 8 --tolerance 0.001 --crop
# 30,30,30,30) against `scan` with the same tolerance and crop and no fuzz,
# with their ratio; and, on the text file, `scan --sheet` (a PDF and a PNG
# contact sheet) against plain `scan`, with their ratios.
# Usage: [RUNS=N] [SCAN_PAGES=N] [MAIN_ONLY=1] bench/cli/scan-vs-mutool.sh [path/to/leafcutter-cli] [JOBS]
# Use a Release build (cmake -DCMAKE_BUILD_TYPE=Release).
set -euo pipefail
export LC_ALL=C  # decimal points in the shell's clock and in bc's input

CLI=${1:-build-rel/cli/leafcutter-cli}
JOBS=${2:-$(nproc)}
RUNS=${RUNS:-3}
SCAN_PAGES=${SCAN_PAGES:-300}
[ -x "$CLI" ] || { echo "no leafcutter-cli at $CLI" >&2; exit 2; }
for t in mutool pdftoppm /usr/bin/python3 img2pdf /usr/bin/time bc; do
  command -v "$t" >/dev/null || { echo "$t is needed" >&2; exit 2; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/leafcutter-scan-bench.$$.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

/usr/bin/python3 - "$WORK" "$SCAN_PAGES" <<'PY'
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
for p in range(int(sys.argv[2])):
    im = Image.new("L", (1240, 1754), 250)      # A4 at 150 dpi
    d = ImageDraw.Draw(im)
    if p % 5 != 4:                               # every fifth page near-empty
        for line in range(40):
            y = 150 + 35 * line
            d.rectangle([150, y, 150 + rnd.randint(400, 975), y + 12], fill=rnd.randint(0, 60))
    for _ in range(30):                          # specks
        x, y = rnd.randint(0, 1235), rnd.randint(0, 1749)
        d.point((x, y), fill=0)
    b = io.BytesIO()
    im.save(b, "JPEG", quality=80)
    jpegs.append(b.getvalue())
with open(work + "/scans.pdf", "wb") as f:
    f.write(img2pdf.convert(jpegs, layout_fun=img2pdf.get_fixed_dpi_layout_fun((150, 150))))
PY

measure() {  # measure NAME command... -> "seconds peak-kB"
  # The time to the microsecond from the shell (time's own is in hundredths,
  # too coarse for ratios of runs of a third of a second), the peak from time.
  local name=$1 start end; shift
  start=$EPOCHREALTIME
  /usr/bin/time -f "%M" -o "$WORK/peak.$name" "$@" >/dev/null 2>"$WORK/err.$name" || {
    echo "$name failed:" >&2; cat "$WORK/err.$name" >&2; exit 1; }
  end=$EPOCHREALTIME
  echo "$(echo "$end - $start" | bc -l) $(cat "$WORK/peak.$name")" > "$WORK/time.$name"
  cat "$WORK/time.$name"
}

median() {  # median of the numbers on standard input
  sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
ratio() { echo "$1 / $2" | bc -l; }

for doc in text scans; do
  f="$WORK/$doc.pdf"
  pages=$(pdfinfo "$f" | awk '/^Pages:/ {print $2}')
  : > "$WORK/runs.lc"; : > "$WORK/runs.rm"; : > "$WORK/runs.mu"; : > "$WORK/runs.pp"
  for _ in $(seq "$RUNS"); do
    measure lc "$CLI" scan --jobs "$JOBS" "$f" >> "$WORK/runs.lc"
    measure mutool mutool draw -q -r 72 -F pnm -o /dev/null "$f" >> "$WORK/runs.mu"
    rm -rf "$WORK/out"; mkdir -p "$WORK/out"
    measure rm "$CLI" remove --blank --quiet --jobs "$JOBS" --output-dir "$WORK/out" "$f" >> "$WORK/runs.rm"
    mkdir -p "$WORK/ppm"
    measure pdftoppm pdftoppm -r 72 "$f" "$WORK/ppm/p" >> "$WORK/runs.pp"
    rm -rf "$WORK/ppm" "$WORK/out"
    # pdftoppm leaves hundreds of megabytes of pictures to be written out:
    # the disk settles before the next program is timed, lest a program
    # that writes and flushes a file pay for another's writing.
    sync
  done
  for s in lc rm mu pp; do
    declare "t_$s=$(cut -d' ' -f1 "$WORK/runs.$s" | median)"
    declare "m_$s=$(cut -d' ' -f2 "$WORK/runs.$s" | median)"
  done
  blank=$("$CLI" scan --jobs "$JOBS" "$f" | grep -c $'\tblank' || true)
  echo "$doc.pdf: $pages pages, $(($(stat -c %s "$f") / 1024)) kB, $blank judged blank; median of $RUNS runs each"
  row() {  # row LABEL seconds peak-kB
    printf '  %-36s %7.3f s  %6.1f pages/s  peak %6.1f MB\n' "$1" "$2" "$(ratio "$pages" "$2")" \
      "$(ratio "$3" 1024)"
  }
  row "leafcutter-cli scan --jobs $JOBS" "$t_lc" "$m_lc"
  row "leafcutter-cli remove --blank --jobs $JOBS" "$t_rm" "$m_rm"
  row "mutool draw -r 72" "$t_mu" "$m_mu"
  row "pdftoppm -r 72" "$t_pp" "$m_pp"
  printf '  scan to mutool: time %.2f, peak memory %.2f; to pdftoppm: time %.2f, peak memory %.2f\n' \
    "$(ratio "$t_lc" "$t_mu")" "$(ratio "$m_lc" "$m_mu")" "$(ratio "$t_lc" "$t_pp")" "$(ratio "$m_lc" "$m_pp")"
  printf '  remove --blank to scan: time %.2f, peak memory %.2f\n' "$(ratio "$t_rm" "$t_lc")" \
    "$(ratio "$m_rm" "$m_lc")"
done
[ "${MAIN_ONLY:-0}" = 1 ] && exit 0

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
