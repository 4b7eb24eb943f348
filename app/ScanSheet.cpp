/*
 * Turns the page verdicts of one file into a contact sheet and puts it on disk. SheetFormatOf
 * settles the format from the path, BuildScanSheet copies the verdicts into marked pages under a
 * header, and WriteScanSheet has the engine draw them and saves the bytes. SheetFileNames decides
 * how many files that takes, and the writer checks its answer against the number of images drawn.
 */
#include "app/ScanSheet.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "platform/FileSystem.h"

namespace leafcutter::app {
namespace {


bool EndsWithNoCase(const std::string& text, const std::string& tail) {
  // A shorter text would put the start of the comparison before text.begin().
  if (text.size() < tail.size()) return false;
  return std::equal(
      tail.begin(), tail.end(), text.end() - static_cast<std::ptrdiff_t>(tail.size()), [](char a, char b) {
        // tolower takes only unsigned char values or EOF, so a negative char, such as a UTF-8
        // byte, is cast first.
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
      });
}

std::string SettingsLine(const RunSettings& settings, const BlankJudgeSettings& judge) {
  std::string line = "tolerance " + settings.Tolerance + " \xc2\xb7 fuzz " +
                     (settings.Fuzz.empty() ? std::string("0") : settings.Fuzz) + " \xc2\xb7 crop ";
  if (judge.Crop && judge.CropValid)
    line += std::to_string(judge.Left) + "," + std::to_string(judge.Top) + "," + std::to_string(judge.Right) +
            "," + std::to_string(judge.Bottom);
  else
    line += "none";
  return line;
}

}  // namespace

bool SheetFormatOf(const std::string& path, SheetFormat& format) {
  if (EndsWithNoCase(path, ".pdf")) {
    format = SheetFormat::Pdf;
    return true;
  }
  if (EndsWithNoCase(path, ".png")) {
    format = SheetFormat::Png;
    return true;
  }
  // format is left untouched here, so the caller must look at the result first.
  return false;
}

std::vector<std::string> SheetFileNames(const std::string& path, SheetFormat format, std::size_t pageCount) {
  const std::size_t perImage = engine::SheetPagesPerImage();
  if (format == SheetFormat::Pdf || pageCount <= perImage) return {path};
  // Both cuts rely on a four-character extension, as in any path SheetFormatOf accepts; "a.PNG"
  // gives "a" and ".PNG".
  const std::string stem = path.substr(0, path.size() - 4);
  const std::string extension = path.substr(path.size() - 4);
  std::vector<std::string> names;
  // The division rounds up: if an image held 10 pages, 25 pages would give (25 + 9) / 10 = 3
  // names.
  for (std::size_t i = 1; i <= (pageCount + perImage - 1) / perImage; ++i)
    names.push_back(stem + "-" + std::to_string(i) + extension);
  return names;
}

engine::ContactSheet BuildScanSheet(const std::string& file, const RunSettings& settings,
                                    const BlankJudgeSettings& judge,
                                    const std::vector<PageVerdict>& verdicts) {
  engine::ContactSheet sheet;
  sheet.Crop = judge.Crop && judge.CropValid;
  sheet.Left = judge.Left;
  sheet.Top = judge.Top;
  sheet.Right = judge.Right;
  sheet.Bottom = judge.Bottom;
  const std::size_t blank = static_cast<std::size_t>(
      std::count_if(verdicts.begin(), verdicts.end(), [](const PageVerdict& v) { return v.Blank; }));
  // The run writes nothing for a file whose every page is blank: nothing
  // of it is removed.
  const bool removes = blank > 0 && blank < verdicts.size();
  std::size_t removed = 0, notWhole = 0;
  for (const PageVerdict& v : verdicts) {
    engine::SheetPage page;
    page.Page = v.Page;
    page.Share = v.Share;
    page.Thumbnail = v.Thumbnail;
    // Blank is tested before Missing, so a blank page is never counted as not whole.
    if (v.Blank && removes) {
      page.Mark = engine::SheetMark::Removed;
      ++removed;
    } else if (v.Blank) {
      page.Note = "blank, kept: every page is";
    } else if (!v.Missing.empty()) {
      page.Mark = engine::SheetMark::NotWhole;
      page.Note = v.Missing;
      ++notWhole;
    }
    sheet.Pages.push_back(std::move(page));
  }
  const std::size_t total = verdicts.size();
  // Kept is the remainder: 10 verdicts with 3 blank and 1 other with Missing set give 3 removed, 6
  // kept, 1 not drawn whole.
  std::string counts = std::to_string(total) + " page(s): " + std::to_string(removed) + " removed, " +
                       std::to_string(total - removed - notWhole) + " kept, " + std::to_string(notWhole) +
                       " not drawn whole";
  if (blank > 0 && !removes) counts += " (every page is blank: nothing is removed)";
  sheet.Header = {file, SettingsLine(settings, judge) + " \xc2\xb7 " + counts};
  return sheet;
}

void WriteScanSheet(const engine::ContactSheet& sheet, const std::string& path, SheetFormat format) {
  std::vector<std::string> images;
  try {
    // All images are drawn before the first write, so a drawing error leaves the disk untouched.
    if (format == SheetFormat::Pdf)
      images.push_back(engine::ContactSheetPdf(sheet));
    else
      images = engine::ContactSheetPngs(sheet);
  } catch (const std::exception& e) {
    throw std::runtime_error("cannot write " + path + ": " + e.what());
  }
  const std::vector<std::string> names = SheetFileNames(path, format, sheet.Pages.size());
  if (names.size() != images.size())
    throw std::runtime_error("cannot write " + path +
                             ": the sheet came out in an unexpected number of images");
  // Each file is replaced atomically on its own; a failure midway leaves the earlier ones written.
  for (std::size_t i = 0; i < names.size(); ++i) platform::WriteFileAtomically(names[i], images[i]);
}

}  // namespace leafcutter::app
