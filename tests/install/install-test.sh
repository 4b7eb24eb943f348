#!/usr/bin/env bash
# cmake --install into a private prefix, then: every installed file is where
# the desktop, man and bash-completion look for it, the installed CLI reports
# the project's version and removes pages of a generated file from there.
#   install-test.sh BUILD SOURCE VERSION GUI(0|1) MAN(0|1)
set -euo pipefail
build=$1 source=$2 version=$3 gui=$4 man=$5
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

prefix="$tmp/prefix"
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log" >&2; fail "cmake --install"; }

cli="$prefix/bin/leafcutter-cli"
[ -x "$cli" ] || fail "no $cli"
[ -f "$prefix/share/bash-completion/completions/leafcutter-cli" ] || fail "no bash completion"
if [ -f /usr/share/bash-completion/bash_completion ]; then
  completes() {  # completes WORDS... EXPECTED: the completions of the last word
    local want=${!#}
    local got
    got=$(bash -c 'source /usr/share/bash-completion/bash_completion; source "$0"
      COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
      _leafcutter_cli; echo "${COMPREPLY[*]}"' \
      "$prefix/share/bash-completion/completions/leafcutter-cli" leafcutter-cli "${@:1:$#-1}")
    [ "$got" = "$want" ] || fail "completion of '$*': '$got'"
  }
  completes inf info
  completes info --j --json
  completes remove --backup- "--backup-dir --backup-suffix"
  # Every option each command's --help lists, in its order.
  for command in remove scan info copy-pages render; do
    listed=$("$cli" "$command" --help | sed -nE 's/^  (-h, )?(--[a-z-]+).*/\2/p' | tr '\n' ' ')
    completes "$command" -- "${listed% }"
  done
  completes render --format "" "png bmp"
fi
if [ "$man" = 1 ]; then
  page="$prefix/share/man/man1/leafcutter-cli.1.gz"
  [ -f "$page" ] || fail "no manual page"
  zcat "$page" | grep -q '^\.SH EXAMPLES' || fail "manual page without examples"
  zcat "$page" | grep -q 'output\\-dir' || fail "manual page without the options"
  for section in SYNOPSIS REMOVE SCAN INFO COPY-PAGES RENDER '"EXIT STATUS"' FILES; do
    zcat "$page" | grep -q "^\.SH \"\?${section//\"/}\"\?\$" || fail "manual page without $section"
  done
  if [ "$gui" = 1 ]; then
    [ -f "$prefix/share/man/man1/leafcutter.1" ] || fail "no manual page for the window"
    zcat "$page" | grep -q '^\.BR leafcutter (1)' || fail "the manual page does not name leafcutter(1)"
  else
    ! zcat "$page" | grep -q 'leafcutter (1)' || fail "the manual page names leafcutter(1), not installed"
  fi
fi
if [ "$gui" = 1 ]; then
  [ -x "$prefix/bin/leafcutter" ] || fail "no window program"
  [ -f "$prefix/share/leafcutter/Help.pdf" ] || fail "no Help.pdf"
  desktop="$prefix/share/applications/leafcutter.desktop"
  grep -qx 'MimeType=application/pdf;' "$desktop" || fail "desktop entry without the PDF type"
  grep -qx 'Exec=leafcutter %F' "$desktop" || fail "desktop entry does not pass the files"
  [ -f "$prefix/share/icons/hicolor/scalable/apps/leafcutter.svg" ] || fail "no icon"
  if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop" || fail "desktop entry"; fi
  [ ! -e "$prefix/bin/leafcutter-screenshots" ] || fail "the screenshot tool is installed"
fi

# Run from a folder of its own, so nothing from the build tree is found by chance.
mkdir "$tmp/run" && cd "$tmp/run"
[ "$("$cli" --version)" = "leafcutter-cli $version" ] || fail "--version: $("$cli" --version)"
"$source/scripts/sample-pdf" 6 in.pdf
mkdir out
status=$("$cli" remove --pages "2, 4-5" --output-dir out --report report.csv in.pdf) || fail "remove exited $?"
[ "$status" = "$PWD/in.pdf	3 Page(s) removed!" ] || [ "$status" = "in.pdf	3 Page(s) removed!" ] || fail "remove said: $status"
facts=$("$cli" info out/in-Clean.pdf) || fail "info of the output"
[ "$(cut -f2 <<<"$facts")" = 3 ] || fail "output pages: $facts"
if command -v qpdf >/dev/null; then qpdf --check out/in-Clean.pdf >/dev/null || fail "qpdf --check of the output"; fi
[ "$(wc -l <report.csv)" -eq 2 ] || fail "report: $(cat report.csv)"
cmp -s in.pdf <("$source/scripts/sample-pdf" 6 /dev/stdout) || fail "the input changed"
echo "installed into $prefix and ran from there"
