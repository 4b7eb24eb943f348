#!/usr/bin/env bash
# Times leafcutter-cli against qpdf on the same work and prints the ratios:
#  1. removing pages 2-1000 from a 2,000-page file
#     (qpdf: keep pages 1 and 1001-z);
#  2. the intake of a folder of 200 files (leafcutter-cli info folder/)
#     against qpdf --show-npages on each file.
# Usage: bench/cli/remove-vs-qpdf.sh [path/to/leafcutter-cli]
# Use a Release build (cmake -DCMAKE_BUILD_TYPE=Release).
set -euo pipefail

CLI=${1:-build-rel/cli/leafcutter-cli}
[ -x "$CLI" ] || { echo "no leafcutter-cli at $CLI" >&2; exit 2; }
command -v qpdf >/dev/null || { echo "qpdf is needed" >&2; exit 2; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/leafcutter-bench.$$.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# A small 10-page source file written by hand: each page draws its number's
# rectangle, so pages differ.
small="$WORK/small.pdf"
{
  objs=()
  out="%PDF-1.4"$'\n'
  add() { objs+=("${#out}"); out+="$1"$'\n'; }
  add "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj"
  kids=""
  for k in $(seq 1 10); do kids+="$((2 + k)) 0 R "; done
  add "2 0 obj << /Type /Pages /Kids [$kids] /Count 10 /MediaBox [0 0 200 200] >> endobj"
  for k in $(seq 1 10); do
    add "$((2 + k)) 0 obj << /Type /Page /Parent 2 0 R /Contents $((12 + k)) 0 R >> endobj"
  done
  for k in $(seq 1 10); do
    content="0 0 1 rg $((10 * k)) $((10 * k)) 50 50 re f"
    add "$((12 + k)) 0 obj << /Length ${#content} >> stream"$'\n'"$content"$'\n'"endstream endobj"
  done
  xref=${#out}
  out+="xref"$'\n'"0 23"$'\n'"0000000000 65535 f "$'\n'
  for o in "${objs[@]}"; do out+=$(printf '%010d 00000 n ' "$o")$'\n'; done
  out+="trailer << /Size 23 /Root 1 0 R >>"$'\n'"startxref"$'\n'"$xref"$'\n'"%%EOF"$'\n'
  printf '%s' "$out"
} > "$small"
qpdf --check "$small" >/dev/null

# 2,000 pages: the small file 200 times.
args=()
for i in $(seq 1 200); do args+=("$small"); done
qpdf --empty --pages "${args[@]}" -- "$WORK/big.pdf"
pages=$(qpdf --show-npages "$WORK/big.pdf")
[ "$pages" = 2000 ] || { echo "big.pdf has $pages pages" >&2; exit 1; }

# 200 files of 10 to 60 pages for the intake.
mkdir -p "$WORK/folder"
for i in $(seq 1 200); do
  n=$(( (i % 6) + 1 ))
  a=()
  for j in $(seq 1 $n); do a+=("$small"); done
  qpdf --empty --pages "${a[@]}" -- "$WORK/folder/f$i.pdf"
done

now() { date +%s.%N; }
best_of() {  # best_of RUNS command... -> prints the fastest wall time in seconds
  local runs=$1; shift
  local best=""
  for _ in $(seq 1 "$runs"); do
    local t0 t1 dt
    t0=$(now); "$@" >/dev/null 2>&1; t1=$(now)
    dt=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$dt < $best" | bc -l)" = 1 ]; then best=$dt; fi
  done
  printf '%.3f' "$best"
}

mkdir -p "$WORK/out"
remove_lc() { "$CLI" remove --quiet --pages 2-1000 --output-dir "$WORK/out" "$WORK/big.pdf"; }
remove_qpdf() { qpdf "$WORK/big.pdf" --pages "$WORK/big.pdf" 1,1001-z -- "$WORK/out/q.pdf"; }
info_lc() { "$CLI" info "$WORK/folder/"; }
info_qpdf() { for f in "$WORK"/folder/*.pdf; do qpdf --show-npages "$f"; done; }

# Sanity: both agree on the results.
remove_lc >/dev/null
remove_qpdf
[ "$(qpdf --show-npages "$WORK/out/big-Clean.pdf")" = 1001 ] || { echo "leafcutter output has the wrong page count" >&2; exit 1; }
[ "$(info_lc | awk -F'\t' '{s += $2} END {print s}')" = "$(info_qpdf | awk '{s += $1} END {print s}')" ] ||
  { echo "info and qpdf disagree on page counts" >&2; exit 1; }

t_lc=$(best_of 3 remove_lc)
t_q=$(best_of 3 remove_qpdf)
i_lc=$(best_of 3 info_lc)
i_q=$(best_of 3 info_qpdf)
printf 'remove 2-1000 of 2000 pages: leafcutter-cli %ss, qpdf %ss, ratio %.2f\n' "$t_lc" "$t_q" "$(echo "$t_lc / $t_q" | bc -l)"
printf 'intake of 200 files:        leafcutter-cli %ss, qpdf %ss, ratio %.2f\n' "$i_lc" "$i_q" "$(echo "$i_lc / $i_q" | bc -l)"
