/*
 * Renders the manual page from two sources: the include text, which is already roff, and the
 * command tables, whose wording goes through RoffText in section bodies. WriteManPage first splits
 * the include text into a list, then takes NAME and DESCRIPTION out of it, so the closing loop
 * meets just the sections still left. The order of the output statements is the order of the page.
 */
#include "cli/ManPage.h"

#include <string>
#include <utility>
#include <vector>

#include "cli/CommandTable.h"
#include "cli/RunCli.h"

namespace leafcutter::cli {
namespace {

using Section = std::pair<std::string, std::string>;  // title, roff text

std::vector<Section> ReadSections(std::string_view text) {
  std::vector<Section> sections;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    // A last line without a newline still counts: pos then becomes text.size() + 1 and ends the
    // loop.
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // The brackets must be the first and last characters, so "[FILES] " with a trailing space is
    // body text. The size test keeps "[]" from opening an untitled section.
    if (line.size() > 2 && line.front() == '[' && line.back() == ']')
      sections.emplace_back(std::string(line.substr(1, line.size() - 2)), std::string());
    else if (!sections.empty())
      sections.back().second.append(line).append("\n");
  }
  return sections;
}

// Changes ASCII letters alone, so the result does not depend on the locale.
std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// "--pages SEL" as bold option and italic value; an operand in italics.
std::string OptionHead(const OptionSpec& o) {
  if (!o.IsOption()) return "\\fI" + RoffText(o.Name) + "\\fR";
  std::string head = "\\fB";
  if (o.Name == "--help") head += "\\-h\\fR, \\fB";
  head += RoffText(o.Name) + "\\fR";
  if (o.TakesValue()) head += " \\fI" + RoffText(o.Value) + "\\fR";
  return head;
}

std::string SynopsisLine(const CommandSpec& c) {
  return "\\fB" + RoffText(kProgramName) + " " + RoffText(c.Name) + "\\fR " + RoffText(c.Synopsis);
}

// text must end in a newline, since none is added here and the next section's ".SH" has to start a
// line. Quotes make a title of several words a single argument.
void WriteSection(std::ostream& out, std::string_view title, std::string_view text) {
  if (title.find(' ') == std::string_view::npos)
    out << ".SH " << title << '\n' << text;
  else
    out << ".SH \"" << title << "\"\n" << text;
}

}  // namespace

std::string RoffText(std::string_view text) {
  std::string out;
  // "\&" prints nothing but takes the first column, so roff no longer sees a control character
  // there.
  if (!text.empty() && (text.front() == '.' || text.front() == '\'')) out += "\\&";
  for (const char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  return out;
}

void WriteManPage(std::string_view version, std::string_view sectionText, bool windowPage,
                  std::ostream& out) {
  std::vector<Section> sections = ReadSections(sectionText);
  // Removes the first section with this title and returns its text, or an empty string if there is
  // none. A second section of the same title stays in the list and is printed by the closing loop.
  auto take = [&](std::string_view title) {
    for (auto it = sections.begin(); it != sections.end(); ++it)
      if (it->first == title) {
        std::string text = std::move(it->second);
        sections.erase(it);
        return text;
      }
    return std::string();
  };

  out << ".TH " << Upper(kProgramName) << " 1 \"\" \"" << kProgramName << ' ' << version
      << "\" \"User Commands\"\n";
  out << ".nh\n";  // options and file names are not to be broken
  WriteSection(out, "NAME", take("NAME"));

  std::string synopsis;
  // Without ".br" roff would fill the synopsis lines into one paragraph.
  for (const CommandSpec& c : Commands()) synopsis += SynopsisLine(c) + "\n.br\n";
  synopsis += "\\fB" + RoffText(kProgramName) + "\\fR \\fICOMMAND\\fR \\fB\\-\\-help\\fR\n.br\n";
  synopsis += "\\fB" + RoffText(kProgramName) + " \\-\\-help\\fR | \\fB\\-\\-version\\fR\n";
  WriteSection(out, "SYNOPSIS", synopsis);
  WriteSection(out, "DESCRIPTION", take("DESCRIPTION"));

  for (const CommandSpec& c : Commands()) {
    std::string text = SynopsisLine(c) + "\n.PP\n" + RoffText(c.Summary) + "\n";
    // ".TP" takes the next line as the tag and what follows as its indented text, so the head has
    // to stay on one line.
    for (const OptionSpec& o : c.Options) text += ".TP\n" + OptionHead(o) + "\n" + RoffText(o.Help) + "\n";
    WriteSection(out, Upper(c.Name), text);
  }
  WriteSection(out, "PAGE SELECTIONS", RoffText(kSelectionHelp) + "\n");
  WriteSection(out, "BLANK PAGES OF SCANS",
               RoffText(kScansHelp) + "\n.IP\n\\fB" + RoffText(kScansAdvice) + "\\fR\n.PP\n" +
                   RoffText(kScansCheckHelp) + "\n.IP\n" + RoffText(kScansExample) + "\n");
  // The rest in the order given; the exit status and SEE ALSO end in what
  // only this build knows.
  for (const Section& s : sections) {
    if (s.first == "EXIT STATUS")
      WriteSection(out, s.first, s.second + RoffText(kExitStatusHelp) + "\n");
    else if (s.first != "SEE ALSO")
      WriteSection(out, s.first, s.second);
  }
  if (windowPage)
    WriteSection(out, "SEE ALSO", ".BR leafcutter (1),\nthe desktop window for the same jobs.\n");
}

}  // namespace leafcutter::cli
