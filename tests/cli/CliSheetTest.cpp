// The contact sheet of `scan --sheet`: its marks read back from the PDF with
// pdftotext and from the PNG by its frame pixels, held against what
// `remove --blank` does to the same file; where sheets go and what they may
// not replace.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/BlankPagesJob.h"
#include "app/ScanSheet.h"
#include "tests/app/BlankFixtures.h"
#include "tests/cli/CliTestSupport.h"

using namespace leafcutter;
using namespace leafcutter::testing;
namespace fs = std::filesystem;

namespace {

// Blank, content, blank, not drawn whole, blank (a 9-pixel speck), content.
const std::vector<std::string> kSixPages = {kEmpty, kMark, kEmpty, kBrokenImage, kSpeck, kMark};
// Keys are page numbers counted from 1, so entry k speaks of kSixPages[k - 1]. Page 5 counts as
// removed although it is not empty: 9 dark pixels on a 200 x 200 page are a share of about 0.0002,
// well under the tolerance of 0.005.
const std::map<int, std::string> kSixMarks = {{1, "removed"},         {2, "kept"},    {3, "removed"},
                                              {4, "not drawn whole"}, {5, "removed"}, {6, "kept"}};

// The pages `remove --blank` takes out of file, from its CSV report.
std::set<int> RemovedByRemove(const fs::path& file, const fs::path& dir) {
  // The command refuses an output folder that does not exist, so it is made first.
  fs::create_directories(dir);
  const fs::path report = dir / "report.csv";
  // No crop is passed here, while the PDF test scans with a crop of 2 on each side. The two can be
  // compared only as long as that crop changes no verdict of the six pages.
  const Result r = Cli({"remove", "--blank", "--quiet", "--output-dir", dir.string(), "--report",
                        report.string(), file.string()});
  EXPECT_EQ(r.code, 0) << r.err;
  // Date-Time,File Name,Count,Deleted Pages,File; the pages separated by ";".
  const std::string csv = ReadBytes(report);
  // The match holds iterators into csv, so csv has to be a named string that outlives it.
  std::smatch m;
  std::set<int> pages;
  // The pattern starts at a line break, which skips the header line. A row ending in
  // "six.pdf,3,1;3;5," plus its file path gives the group "1;3;5". Without a match the group is
  // empty, and so is the returned set.
  EXPECT_TRUE(std::regex_search(csv, m, std::regex("\n[^,\n]*,[^,\n]*,[0-9]+,([0-9;]*),"))) << csv;
  const std::string list = m[1];
  const std::regex number("[0-9]+");
  // The iterator also points into its string, which is why the group was copied to list instead of
  // being passed directly.
  for (std::sregex_iterator it(list.begin(), list.end(), number), end; it != end; ++it)
    pages.insert(std::stoi(it->str()));
  return pages;
}

// page -> mark as the PDF sheet's text names it.
std::map<int, std::string> MarksInPdf(const fs::path& sheet, std::string* text = nullptr) {
  std::string out;
  // The final "-" sends the text to standard output, where Run collects it.
  EXPECT_EQ(Run("pdftotext -enc UTF-8 " + Quote(sheet) + " -", &out), 0);
  std::map<int, std::string> marks;
  const std::regex mark("Page ([0-9]+): (removed|kept|not drawn whole)");
  // A page without a readable mark gets no key at all, so comparing whole maps also finds missing
  // pages. Were a page named twice, its later mark would stand.
  for (std::sregex_iterator it(out.begin(), out.end(), mark), end; it != end; ++it)
    marks[std::stoi((*it)[1])] = (*it)[2];
  if (text) *text = out;
  return marks;
}

// Three bytes per pixel, row after row without padding. A Width of 0 means that no picture was
// read.
struct Image {
  int Width = 0, Height = 0;
  std::vector<unsigned char> Rgb;
  // Neither coordinate is checked against the size. With a Width of 10, At(2, 1) starts at byte (1
  // * 10 + 2) * 3 = 36.
  const unsigned char* At(int x, int y) const { return &Rgb[(static_cast<std::size_t>(y) * Width + x) * 3]; }
};

// On failure the result keeps a Width and Height of 0, since both are set only after the pixels
// have been read; callers test them before they trust the content.
Image ReadPng(const fs::path& file) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  Image image;
  if (!png_image_begin_read_from_file(&png, file.c_str())) return image;
  // Set between the two read calls: libpng converts to this format, and PNG_IMAGE_SIZE below
  // computes the buffer from it.
  png.format = PNG_FORMAT_RGB;
  image.Rgb.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.Rgb.data(), 0, nullptr)) return image;
  image.Width = static_cast<int>(png.width);
  image.Height = static_cast<int>(png.height);
  return image;
}

// None stands for white paper where a frame would be. Other covers an unexpected colour as well as
// sides that differ.
enum class Frame { None, Red, Amber, Other };

// The colour of the frame line around box, sampled at the middle of all four
// sides; Other when the sides disagree.
Frame FrameAround(const Image& image, const engine::render::SheetBox& box) {
  const int cx = box.X + box.Width / 2, cy = box.Y + box.Height / 2;
  // All four probes lie on the fourth pixel outside the box. With X = 10 and Width = 120 the box
  // covers 10 to 129, and the probes stand at 6 and 133. The box must therefore lie at least four
  // pixels inside the image.
  const std::vector<std::pair<int, int>> probes = {
      {cx, box.Y - 4}, {cx, box.Y + box.Height + 3}, {box.X - 4, cy}, {box.X + box.Width + 3, cy}};
  std::set<Frame> seen;
  for (const auto& [x, y] : probes) {
    const unsigned char* p = image.At(x, y);
    // Ranges instead of exact colours; a pixel of 230, 160, 20 counts as Amber. Anything between
    // the ranges becomes Other and fails the comparison.
    if (p[0] > 240 && p[1] > 240 && p[2] > 240)
      seen.insert(Frame::None);
    else if (p[0] > 190 && p[1] < 40 && p[2] < 40)
      seen.insert(Frame::Red);
    else if (p[0] > 220 && p[1] > 130 && p[1] < 190 && p[2] < 40)
      seen.insert(Frame::Amber);
    else
      seen.insert(Frame::Other);
  }
  // The set has one element only when all four sides agree, so a frame with a side missing is not
  // taken for a whole one.
  return seen.size() == 1 ? *seen.begin() : Frame::Other;
}

TEST(cliSheet, PdfSheetNamesEveryPageWithTheMarkRemoveBlankActsOn) {
  const fs::path dir = JobTestDir("cli-sheet-pdf");
  const fs::path file = WriteDoc(dir, "six.pdf", kSixPages);
  const fs::path sheet = dir / "six-sheet.pdf";
  // The same scan without a sheet gives the lines that the run with --sheet must repeat.
  const Result plain = Cli({"scan", "--crop", "2,2,2,2", file.string()});
  const Result r = Cli({"scan", "--crop", "2,2,2,2", "--sheet", sheet.string(), file.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, plain.out);  // the usual lines, unchanged
  std::string text;
  EXPECT_EQ(MarksInPdf(sheet, &text), kSixMarks) << text;
  EXPECT_NE(text.find(file.string()), std::string::npos) << text;
  EXPECT_NE(text.find("tolerance 0.005"), std::string::npos) << text;
  EXPECT_NE(text.find("crop 2,2,2,2"), std::string::npos) << text;
  EXPECT_NE(text.find("3 removed, 2 kept, 1 not drawn whole"), std::string::npos) << text;
  EXPECT_NE(text.find("image"), std::string::npos) << "the reason of page 4: " << text;
  EXPECT_TRUE(QpdfCheckPasses(sheet));

  std::set<int> removedOnSheet;
  for (const auto& [page, mark] : MarksInPdf(sheet))
    if (mark == "removed") removedOnSheet.insert(page);
  // Ties the sheet to what the other command really does, not only to the expected table above.
  EXPECT_EQ(removedOnSheet, RemovedByRemove(file, dir / "removed"));
}

TEST(cliSheet, PngSheetFramesExactlyThePagesRemoveBlankRemoves) {
  const fs::path dir = JobTestDir("cli-sheet-png");
  const fs::path file = WriteDoc(dir, "six.pdf", kSixPages);
  const fs::path sheet = dir / "six.png";
  // Run without judging options, so that the default RunSettings below lead to the same verdicts
  // and the same layout.
  const Result r = Cli({"scan", "--sheet", sheet.string(), file.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  const Image image = ReadPng(sheet);
  ASSERT_GT(image.Width, 0);

  // Where the thumbnails lie: the same verdicts and pictures the command drew.
  app::PageSlots slots(2);
  std::vector<app::PageVerdict> verdicts;
  const app::RunSettings settings;
  const app::BlankJudgeSettings judge = app::ParseJudgeSettings(settings, ".");
  ASSERT_TRUE(app::JudgePages(file.string(), 6, judge, slots, {}, {}, verdicts, true));
  const engine::render::ContactSheet layout = app::BuildScanSheet(file.string(), settings, judge, verdicts);

  const std::set<int> removed = RemovedByRemove(file, dir / "removed");
  // Pins the set itself; otherwise an empty report and a sheet without frames would agree with
  // each other.
  EXPECT_EQ(removed, (std::set<int>{1, 3, 5}));
  for (int page = 1; page <= 6; ++page) {
    const engine::render::SheetBox box = engine::render::PngThumbnailBox(layout, page - 1);
    // The box's coordinates count within one image, and only the first and only PNG was read.
    ASSERT_EQ(box.Image, 0);
    ASSERT_EQ(box.Width, 120);  // a 200 x 200 page
    // Removal is asked first; page 4 could not be drawn whole and is kept, yet it has a frame of
    // its own colour.
    const Frame expected = removed.count(page) ? Frame::Red : page == 4 ? Frame::Amber : Frame::None;
    EXPECT_EQ(FrameAround(image, box), expected) << "page " << page;
  }
}

TEST(cliSheet, LongPngSheetIsSplitIntoNumberedImages) {
  const fs::path dir = JobTestDir("cli-sheet-split");
  const std::size_t perImage = engine::render::SheetPagesPerImage();
  // One page more than an image holds forces a second image with a single page. The marked page
  // keeps the document from being all blank.
  std::vector<std::string> pages(perImage + 1, kEmpty);
  pages[1] = kMark;
  const fs::path file = WriteDoc(dir, "long.pdf", pages);
  const Result r = Cli({"scan", "--sheet", (dir / "long.png").string(), file.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(fs::exists(dir / "long.png"));
  const Image first = ReadPng(dir / "long-1.png"), second = ReadPng(dir / "long-2.png");
  // The second image has just one page to show and must be shorter. An unreadable first image
  // would have a height of 0 and fail here.
  EXPECT_GT(first.Height, second.Height);
  EXPECT_LE(first.Height, engine::render::kMaxSheetImageHeight);
  EXPECT_GT(second.Height, 0);
  EXPECT_FALSE(fs::exists(dir / "long-3.png"));
}

TEST(cliSheet, SeveralFilesGetOneSheetEachInTheFolder) {
  const fs::path dir = JobTestDir("cli-sheet-folder");
  const fs::path a = WriteDoc(dir / "in", "a.pdf", {kEmpty, kMark});
  // The upper-case extension is replaced like any other: the sheet is b-sheet.pdf.
  const fs::path b = WriteDoc(dir / "in", "b.PDF", {kEmpty, kEmpty});
  fs::create_directories(dir / "sheets");
  const Result r = Cli({"scan", "--sheet", (dir / "sheets").string(), a.string(), b.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(MarksInPdf(dir / "sheets" / "a-sheet.pdf"),
            (std::map<int, std::string>{{1, "removed"}, {2, "kept"}}));
  // Every page blank: remove --blank writes nothing, so nothing is marked removed.
  std::string text;
  EXPECT_EQ(MarksInPdf(dir / "sheets" / "b-sheet.pdf", &text),
            (std::map<int, std::string>{{1, "kept"}, {2, "kept"}}));
  EXPECT_NE(text.find("nothing is removed"), std::string::npos) << text;
}

TEST(cliSheet, RefusedBeforeAnythingIsWritten) {
  const fs::path dir = JobTestDir("cli-sheet-refused");
  const fs::path a = WriteDoc(dir, "a.pdf", {kEmpty, kMark});
  const fs::path b = WriteDoc(dir, "b.pdf", {kEmpty, kMark});
  const std::string before = Checksum(a);
  // Folder x/a receives the sheets of the last case, and x/a.pdf shares its stem with the first
  // input, so both would become a-sheet.pdf.
  fs::create_directories(dir / "x" / "a");
  WriteDoc(dir / "x", "a.pdf", {kEmpty});
  // Each args has the --sheet value at index 2, which the checks below use to name the case. The
  // second case spells the input's path with an extra "." so that comparing the texts alone would
  // not notice the clash.
  struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"scan", "--sheet", a.string(), a.string()}, "would replace the input"},
      {{"scan", "--sheet", (dir / "." / "a.pdf").string(), a.string()}, "would replace the input"},
      {{"scan", "--sheet", (dir / "s.pdf").string(), a.string(), b.string()}, "existing folder"},
      {{"scan", "--sheet", (dir / "s.jpg").string(), a.string()}, ".pdf or .png"},
      // Two inputs of the same name give the same sheet.
      {{"scan", "--sheet", (dir / "x" / "a").string(), a.string(), (dir / "x" / "a.pdf").string()},
       "would both be"},
  };
  for (const Case& c : cases) {
    const Result r = Cli(c.args);
    EXPECT_EQ(r.code, 2) << c.args[2];
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << c.args[2];
  }
  // The refusal must come before any write: the input is unchanged and the shared sheet was not
  // begun.
  EXPECT_EQ(Checksum(a), before);
  EXPECT_FALSE(fs::exists(dir / "x" / "a" / "a-sheet.pdf"));
}

}  // namespace
