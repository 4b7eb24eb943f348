// The manual page leafcutter-cli(1), written in roff from the command
// tables, so that it lists what --help lists.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace leafcutter::cli {

// Writes the page: NAME and DESCRIPTION from sections, then SYNOPSIS with
// one line per command, a section per command with its options and PAGE
// SELECTIONS from the tables, then the other sections in the order given
// (EXIT STATUS ends in the help's text). sections is help2man include text: a "[TITLE]" line
// opens a section, the roff lines after it are its text; lines before the
// first title are ignored. windowPage: the window's page leafcutter(1) is
// installed too, and SEE ALSO names it.
void WriteManPage(std::string_view version, std::string_view sections, bool windowPage, std::ostream& out);

// text escaped for a roff text line: backslashes and hyphens, and a
// leading "." or "'" that would make it a request.
std::string RoffText(std::string_view text);

}  // namespace leafcutter::cli
