/*
 * Holds the command tables as compile-time data and prints the help texts from them. Lookup hands
 * out pointers and spans into these tables, which live as long as the program, so callers have
 * nothing to free. Both help printers write a usage line or heading, send the paragraphs through
 * the word wrapper and share one routine for the option rows. The wrapper never indents its first
 * line, so its caller writes that indent first and passes the column reached.
 */
#include "cli/CommandTable.h"

#include <array>

#include "cli/RunCli.h"

namespace leafcutter::cli {
namespace {

// Help is printed for an 80-column terminal: options from column 2, their
// descriptions from column 24.
constexpr std::size_t kHelpWidth = 79;
constexpr std::size_t kOptionIndent = 2;
// Descriptions get 79 - 24 = 55 characters a line. Name and value may take 22 columns, indent
// included, before the description moves to the next line.
constexpr std::size_t kHelpColumn = 24;

// Every command's last row; "-h" is the same.
constexpr OptionSpec kHelpRow = {"--help", "", "print this help and exit"};

// The array length is deduced from the rows, which works only while all elements have one type, so
// OptionSpec is spelled out on each. The second field decides TakesValue: filling it turns a
// switch into an option with an argument. Adjacent string pieces are joined as they stand, so a
// piece that is continued needs its own trailing space.
constexpr std::array kRemoveOptions = {
    OptionSpec{"PATH...", "", "PDF files, or folders (their *.pdf files)"},
    OptionSpec{"--pages", "SEL", "remove a page selection such as \"2,5, 9-10\""},
    OptionSpec{"--blank", "", "remove every blank page (rendered at 72 dpi and judged)"},
    OptionSpec{"--tolerance", "T", "with --blank: blankness tolerance, 0.0 to 1.0 (default 0.005)"},
    OptionSpec{"--crop", "L,T,R,B",
               "with --blank: margins in pixels of the 72-dpi page cut away before the test"},
    OptionSpec{"--fuzz", "F",
               "with --blank: colour fuzz in percent, 0 to 100 (default 0: exact colours); colours this near the "
               "paper's count as paper (see \"Blank pages of scans\")"},
    OptionSpec{"--output-dir", "DIR", "write outputs into DIR (default: beside each input)"},
    OptionSpec{"--suffix", "S", "output name suffix (default \"-Clean\")"},
    OptionSpec{"--backup-dir", "DIR", "also write the removed pages into DIR"},
    OptionSpec{"--backup-suffix", "S", "backup name suffix (default \"_Deleted\")"},
    OptionSpec{"--report", "FILE", "write the report; .csv gives CSV, anything else the text table"},
    OptionSpec{"--jobs", "N", "files (and pages) processed in parallel (default: number of cores)"},
    OptionSpec{"--quiet", "", "no progress on stderr"},
    OptionSpec{"--progress", "", "progress on stderr even when it is not a terminal"},
    OptionSpec{"--recursive", "", "also the PDF files of subfolders"},
    OptionSpec{"--keep-structure", "",
               "with --output-dir: files found below a folder PATH go into the same subfolders below the "
               "output and backup folders"},
    OptionSpec{"--password", "PW",
               "open encrypted files with PW; outputs keep the input's encryption; --password \"\" "
               "accepts files whose user password is empty"},
    kHelpRow,
};

// The blankness rows repeat those of remove without "with --blank:", since scan judges every page.
// Their defaults are plain text in both tables and have to be changed together.
constexpr std::array kScanOptions = {
    OptionSpec{"PATH...", "", "PDF files, or folders (their *.pdf files)"},
    OptionSpec{"--tolerance", "T", "blankness tolerance, 0.0 to 1.0 (default 0.005)"},
    OptionSpec{"--crop", "L,T,R,B", "margins in pixels of the 72-dpi page cut away before the test"},
    OptionSpec{"--fuzz", "F",
               "colour fuzz in percent, 0 to 100 (default 0: exact colours); colours this near the "
               "paper's count as paper (see \"Blank pages of scans\")"},
    OptionSpec{"--recursive", "", "also the PDF files of subfolders"},
    OptionSpec{"--jobs", "N", "pages judged at once (default: number of cores)"},
    OptionSpec{"--sheet", "OUT",
               "also write a contact sheet, OUT.pdf (A4 pages) or OUT.png (OUT-1.png, OUT-2.png, ... when "
               "long): every page as a thumbnail, framed red if removed, amber if not drawn whole; with "
               "several files OUT is an existing folder that gets NAME-sheet.pdf for each"},
    OptionSpec{"--password", "PW", "open encrypted files with PW"},
    kHelpRow,
};

// RunInfo gathers diagnostics only for --verbose, and a path refused during expansion gets none,
// so its --json object then has no "diagnostics" list.
constexpr std::array kInfoOptions = {
    OptionSpec{"PATH...", "", "PDF files, or folders (their *.pdf files)"},
    OptionSpec{"--recursive", "", "also the PDF files of subfolders"},
    OptionSpec{"--json", "",
               "one JSON object per line: file, pages, size, version, encryption; or file and error"},
    OptionSpec{"--verbose", "",
               "also what was repaired, skipped or cut short to read each file: one more line each (file, "
               "then what), or in --json a \"diagnostics\" list"},
    OptionSpec{"--password", "PW", "open encrypted files with PW"},
    kHelpRow,
};

// The operands stand in the order of the synopsis. A backward range is a valid request here,
// unlike in remove: "5-3" asks for pages 5, 4, 3.
constexpr std::array kCopyPagesOptions = {
    OptionSpec{"IN", "", "the PDF file to copy from"},
    OptionSpec{"RANGES", "", "the pages to copy, as a selection; a-b with b < a counts down"},
    OptionSpec{"OUT", "", "the new file; it keeps the input's encryption"},
    OptionSpec{"--password", "PW", "open an encrypted IN with PW"},
    kHelpRow,
};

// The synopsis shows --page and --output without brackets, as required. For "-" RunRender sends
// the picture's bytes to the output stream, so its messages go to the error stream only.
constexpr std::array kRenderOptions = {
    OptionSpec{"IN", "", "the PDF file"},
    OptionSpec{"--page", "N", "the page: a number, or \"z\" or \"last\" for the last page"},
    OptionSpec{"--dpi", "D", "resolution in dots per inch (default 150)"},
    OptionSpec{"--output", "OUT",
               "the picture: OUT.png a PNG, OUT.bmp a 24-bit BMP, \"-\" a BMP on standard output"},
    OptionSpec{"--format", "png|bmp", "the picture's format whatever the name of OUT (also for \"-\")"},
    OptionSpec{"--password", "PW", "open an encrypted IN with PW"},
    kHelpRow,
};

// Each spec keeps a span over one of the option arrays above, not a copy, so those arrays must be
// declared first and outlive this table.
constexpr std::array kCommands = {
    CommandSpec{"remove", "(--pages SEL | --blank) [OPTION]... PATH...",
                "Writes a cleaned copy of each PDF without the selected pages, optionally a backup of the "
                "removed pages and a report. Prints one tab-separated line per file: the file and its "
                "status, such as \"4 Page(s) removed!\" or \"Failed!\" (the reason on stderr). With "
                "--blank the status is \"K Page(s) Found.\" and an output is written only when some but not "
                "all pages are blank. Every file a run would write is checked against the inputs and the "
                "others before anything is written.",
                kRemoveOptions},
    CommandSpec{"scan", "[OPTION]... PATH...",
                "The dry run of remove --blank: judges every page and writes nothing. One tab-separated "
                "line per page: file, page, the share of pixels differing from the dominant colour (five "
                "decimals), \"blank\" or \"kept\", and for a page not drawn whole what was missing. What "
                "had to be repaired or skipped to read a file is said on stderr.",
                kScanOptions},
    CommandSpec{"info", "[OPTION]... PATH...",
                "Describes files without changing them, one tab-separated line per file: file, pages, size "
                "in bytes, PDF version and encryption (none, RC4-40, RC4-128, AES-128, AES-256), or the "
                "file and \"error: \" with the reason.",
                kInfoOptions},
    CommandSpec{"copy-pages", "[OPTION]... IN RANGES OUT",
                "Writes the pages of IN named by RANGES, in the order given, into the new file OUT.",
                kCopyPagesOptions},
    CommandSpec{"render", "[OPTION]... IN --page N --output OUT",
                "Renders one page as a picture and says on stderr what could not be drawn.", kRenderOptions},
};

void PrintOptionRows(const CommandSpec& command, std::ostream& out) {
  for (const OptionSpec& o : command.Options) {
    std::string head(kOptionIndent, ' ');
    // The table holds only the long name; the short form is added here, in print, and counts
    // towards the width of the head.
    if (o.Name == kHelpRow.Name) head += "-h, ";
    head += o.Name;
    if (o.TakesValue()) head.append(" ").append(o.Value);
    out << head;
    // At least two blanks must separate head and description. "  --backup-suffix S" has 19
    // characters: 19 + 2 = 21 fits, and 5 blanks follow. A head of 23 would give 25 and push the
    // description to the next line.
    if (head.size() + 2 > kHelpColumn) {
      out << '\n' << std::string(kHelpColumn, ' ');
    } else {
      out << std::string(kHelpColumn - head.size(), ' ');
    }
    // Both branches end at kHelpColumn, so the first line starts in the same column as the wrapped
    // ones.
    out << Wrap(o.Help, kHelpColumn, kHelpColumn, kHelpWidth);
  }
}

// The advice for scanned paper, with its example lines kept whole.
void PrintScansHelp(std::size_t indent, std::ostream& out) {
  const std::string pad(indent, ' ');
  // The heading is printed only for indent 0; PrintHelp passes 2 and writes its own. The advice
  // and example bypass Wrap because a command line must not be broken: at indent 2 the example
  // ends at 2 + 4 + 75 = 81, past the limit of 79.
  out << (indent == 0 ? "\nBlank pages of scans:\n" : "") << pad
      << Wrap(kScansHelp, indent, indent, kHelpWidth) << pad << "    " << kScansAdvice << '\n'
      << pad << Wrap(kScansCheckHelp, indent, indent, kHelpWidth) << pad << "    " << kScansExample
      << '\n';
}

}  // namespace

std::span<const CommandSpec> Commands() { return kCommands; }

const CommandSpec* FindCommand(std::string_view name) {
  // Iterates by reference because the address is returned; the address of a loop copy would
  // dangle. The match is exact, so neither a prefix nor a different case finds a command.
  for (const CommandSpec& c : kCommands)
    if (c.Name == name) return &c;
  return nullptr;
}

// Fills lines greedily, word by word. Only the space separates words, and a run of spaces shrinks
// to one. Columns are counted in bytes, which equals screen columns for ASCII text. Empty text
// still gives one newline.
std::string Wrap(std::string_view text, std::size_t indent, std::size_t firstColumn, std::size_t width) {
  std::string out;
  std::size_t column = firstColumn;
  bool lineEmpty = true;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == ' ') {
      ++pos;
      continue;
    }
    std::size_t end = text.find(' ', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(pos, end - pos);
    // The 1 is the blank before the word. With width 79, at column 70 a word of 8 gives 79 and
    // stays, while one of 9 gives 80 and wraps. A word too long for an empty line is left there
    // and runs past the width; without the lineEmpty test it would leave a blank line before it.
    if (!lineEmpty && column + 1 + word.size() > width) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
      lineEmpty = true;
    }
    if (!lineEmpty) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    lineEmpty = false;
    pos = end;
  }
  out += '\n';
  return out;
}

void PrintCommandHelp(const CommandSpec& command, std::ostream& out) {
  out << "Usage: " << kProgramName << ' ' << command.Name << ' ' << command.Synopsis << '\n';
  // Wrap already ends the paragraph, so the extra newline makes the blank line before the options.
  out << Wrap(command.Summary, 0, 0, kHelpWidth) << '\n';
  PrintOptionRows(command, out);
  // The added sections are chosen by command name, so renaming a command in the table means
  // changing these tests too.
  if (command.Name == "remove" || command.Name == "copy-pages")
    out << '\n' << Wrap(kSelectionHelp, 0, 0, kHelpWidth);
  if (command.Name == "remove" || command.Name == "scan") PrintScansHelp(0, out);
}

void PrintHelp(std::string_view version, std::ostream& out) {
  // The title's length is passed as firstColumn, so the first line of the summary breaks where it
  // should: a version of 5 characters gives 19 + 5 + 2 = 26. Later lines start at column 0.
  const std::string title = "Quillon Leafcutter " + std::string(version) + ": ";
  out << title << Wrap(std::string(kProgramSummary) + ".", 0, title.size(), kHelpWidth) << "\nUsage:\n";
  for (const CommandSpec& c : kCommands)
    out << "  " << kProgramName << ' ' << c.Name << ' ' << c.Synopsis << '\n';
  out << "  " << kProgramName << " COMMAND --help\n";
  out << "  " << kProgramName << " --help | --version\n";
  // A second pass over the same table, so the details follow the order of the usage lines above.
  for (const CommandSpec& c : kCommands) {
    out << '\n' << c.Name << ' ' << c.Synopsis << '\n';
    out << std::string(kOptionIndent, ' ') << Wrap(c.Summary, kOptionIndent, kOptionIndent, kHelpWidth)
        << '\n';
    PrintOptionRows(c, out);
  }
  // The shared notes are printed once for all commands, after the last option table.
  out << "\nSelections:\n"
      << std::string(kOptionIndent, ' ') << Wrap(kSelectionHelp, kOptionIndent, kOptionIndent, kHelpWidth);
  out << "\nBlank pages of scans:\n";
  PrintScansHelp(kOptionIndent, out);
  out << "\nExit status:\n"
      << std::string(kOptionIndent, ' ') << Wrap(kExitStatusHelp, kOptionIndent, kOptionIndent, kHelpWidth);
}

}  // namespace leafcutter::cli
