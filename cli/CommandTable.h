// The commands of leafcutter-cli and their options, one table per command.
// The parsers take their options from here, and `--help`, `COMMAND --help`
// and the manual page are printed from it, so all of them say the same.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace leafcutter::cli {

// One row of a command's table: an option ("--name", with Value naming its
// argument or empty for a switch) or an operand (a name without "-", such
// as "PATH..."). Help is one paragraph; it is wrapped when printed.
struct OptionSpec {
  std::string_view Name;
  std::string_view Value;
  std::string_view Help;

  bool IsOption() const { return !Name.empty() && Name[0] == '-'; }
  bool TakesValue() const { return !Value.empty(); }
};

struct CommandSpec {
  std::string_view Name;      // "remove"
  std::string_view Synopsis;  // what follows the name in the usage line
  std::string_view Summary;   // one paragraph: what the command does and prints
  std::span<const OptionSpec> Options;
};

// Every command, in the order the help lists them.
std::span<const CommandSpec> Commands();
// The command named name, or nullptr.
const CommandSpec* FindCommand(std::string_view name);

// Texts shared by the help and the manual page.
inline constexpr std::string_view kProgramSummary =
    "removes listed or blank pages from PDF files; input files are never changed";
inline constexpr std::string_view kSelectionHelp =
    "A selection (--pages SEL, and RANGES of copy-pages) is page numbers and ranges a-b separated by "
    "commas, with blanks allowed around commas and hyphens; \"N-\" runs to the last page and \"z\" or "
    "\"last\" names the last page. Anything else, and for remove a range that runs backwards such as "
    "\"12-1\", is refused naming the token.";
inline constexpr std::string_view kScansHelp =
    "On scanner output no two pixels of blank paper have quite the same colour, so the exact test finds "
    "no blank scanned page. Use:";
inline constexpr std::string_view kScansAdvice = "--fuzz 8 --tolerance 0.001 --crop 30,30,30,30";
inline constexpr std::string_view kScansCheckHelp =
    "The fuzz absorbs the paper's tone and noise; the low tolerance keeps a page with a few marks; the "
    "crop removes shadows along the edges. Check a file before removing anything:";
inline constexpr std::string_view kScansExample =
    "leafcutter-cli scan --fuzz 8 --tolerance 0.001 --crop 30,30,30,30 scans.pdf";
inline constexpr std::string_view kExitStatusHelp =
    "0 when every file was done in full; 1 when some file failed or was refused, its selection named "
    "no page or its backup was not written; 2 for a usage error or a run refused before anything was "
    "written; 130 when interrupted.";

// The help of one command (`leafcutter-cli COMMAND --help`).
void PrintCommandHelp(const CommandSpec& command, std::ostream& out);
// The program's help: every command with its options.
void PrintHelp(std::string_view version, std::ostream& out);

// text wrapped to width columns, every line indented by indent spaces
// except the first, which starts at column firstColumn (the caller has
// already written that much of it). Ends with a newline.
std::string Wrap(std::string_view text, std::size_t indent, std::size_t firstColumn, std::size_t width);

}  // namespace leafcutter::cli
