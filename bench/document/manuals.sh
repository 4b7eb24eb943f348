#!/usr/bin/env bash
# Gathers a corpus of 30 real manuals of varied producers (pdfTeX of several
# ages, dvipdfm(x), xdvipdfmx, Apache FOP, groff through Ghostscript,
# htmldoc, Acrobat Distiller, pod2pdf...) from Debian documentation packages
# into a folder, unpacking the gzipped ones, and runs bench_document on it:
# the size of each output with page 2 removed against qpdf's for the same cut.
#
# Usage: bench/document/manuals.sh [folder] [path/to/bench_document]
#   folder                 where the manuals are gathered (default: a new
#                          temporary folder, removed afterwards)
#   bench_document         default build/bench/document/bench_document
# As root the packages missing are installed with apt-get; otherwise the
# manuals whose packages are not installed are named and left out.
set -euo pipefail

BENCH=${2:-build/bench/document/bench_document}
[ -x "$BENCH" ] || { echo "no bench_document at $BENCH" >&2; exit 2; }
command -v qpdf >/dev/null || { echo "qpdf is needed" >&2; exit 2; }

if [ $# -ge 1 ]; then
  DIR=$1
  mkdir -p "$DIR"
else
  DIR=$(mktemp -d "${TMPDIR:-/tmp}/leafcutter-manuals.$$.XXXXXX")
  trap 'rm -rf "$DIR"' EXIT
fi

# package  path below /usr/share/doc (a .gz is unpacked)
MANUALS="
r-doc-pdf r-doc-pdf/manual/R-intro.pdf
auto-multiple-choice-doc-pdf auto-multiple-choice/auto-multiple-choice.en.pdf
auto-multiple-choice-doc-pdf auto-multiple-choice/auto-multiple-choice.ja.pdf
bash-doc bash/bash.pdf
bzip2-doc bzip2/manual.pdf.gz
camlidl-doc camlidl/camlidl-1.04.doc.pdf
docbook-xsl-doc-pdf docbook-xsl-doc-pdf/doc/reference.pdf.gz
doxygen-doc doxygen/doxygen_manual.pdf
fontconfig fontconfig/fontconfig-user.pdf.gz
glpk-doc glpk-doc/cnfsat.pdf
glpk-doc glpk-doc/glpk.pdf
gnuplot-doc gnuplot/gnuplot.pdf
graphviz-doc graphviz/pdf/cgraph.3.pdf.gz
graphviz-doc graphviz/pdf/dotguide.pdf.gz
graphviz-doc graphviz/pdf/dottyguide.pdf.gz
graphviz-doc graphviz/pdf/neatoguide.pdf.gz
graphviz-doc graphviz/pdf/smyrna.pdf.gz
gri-pdf-doc gri/gri.pdf.gz
mpich-doc mpich/user.pdf.gz
parallel parallel/parallel_tutorial.pdf.gz
parallel parallel/sem.pdf.gz
siscone-doc-pdf siscone-doc-pdf/pdf/refman.pdf.gz
valgrind valgrind/valgrind_manual.pdf.gz
why3-doc-pdf why3-doc-pdf/manual.pdf
xfig-doc xfig/xfig-howto.pdf
xfig-doc xfig/xfig_ref_en.pdf
xorg-docs xorg-docs/Xserver/secint.pdf.gz
xorg-docs xorg-docs/fonts/fonts.pdf.gz
xorg-docs xorg-docs/icccm/icccm.pdf.gz
zlib1g-dev zlib1g-dev/crc-doc.1.0.pdf.gz
"

missing=()
while read -r pkg path; do
  [ -n "$pkg" ] || continue
  [ -e "/usr/share/doc/$path" ] || missing+=("$pkg")
done <<< "$MANUALS"
if [ ${#missing[@]} -gt 0 ] && [ "$(id -u)" = 0 ]; then
  mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" >&2 ||
    echo "some packages could not be installed" >&2
fi

while read -r pkg path; do
  [ -n "$pkg" ] || continue
  src=/usr/share/doc/$path
  # One flat name per manual: the path with slashes as underscores.
  name=$(printf '%s' "${path%.gz}" | tr / _)
  if [ ! -e "$src" ]; then
    echo "left out (package $pkg not installed): $src" >&2
  elif [ "${src%.gz}" != "$src" ]; then
    gzip -dc "$src" > "$DIR/$name"
  else
    cp -L "$src" "$DIR/$name"
  fi
done <<< "$MANUALS"

"$BENCH" 400 "$DIR/scratch" "$DIR"
