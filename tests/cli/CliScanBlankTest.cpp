// Blank pages of scans through leafcutter-cli: scanned letter pages (JPEG on
// noisy white, off-white and yellowish paper, made by make_scan_fixtures.py
// with PIL and img2pdf) judged with the values advised for scans, and the
// colour fuzz next to the exact test.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/RunCli.h"
#include "tests/app/BlankFixtures.h"
#include "tests/cli/CliTestSupport.h"

using namespace leafcutter;
using namespace leafcutter::cli;
using namespace leafcutter::testing;
namespace fs = std::filesystem;

namespace {

// The advice for scans: --fuzz 8 --tolerance 0.001 --crop 30,30,30,30.
const std::vector<std::string> kAdvised = {"--fuzz", "8", "--tolerance", "0.001", "--crop", "30,30,30,30"};
constexpr double kAdvisedTolerance = 0.001;

struct ScanPage {
  int Page = 0;
  bool Blank = false;
  std::string Name;
};

struct ScanFixtures {
  fs::path Dir;
  std::string Log;
  // File stem ("colour", "grey", ...) -> its pages in order.
  std::map<std::string, std::vector<ScanPage>> Files;
};

// Made once per test process.
const ScanFixtures& Scans() {
  static const ScanFixtures fixtures = [] {
    ScanFixtures f;
    f.Dir = JobTestDir("cli-scans");
    fs::create_directories(f.Dir);
    std::string out;
    const int status = Run(std::string("/usr/bin/python3 '") + LEAFCUTTER_SOURCE_DIR +
                               "/tests/cli/make_scan_fixtures.py' " + Quote(f.Dir),
                           &out);
    if (status != 0) {
      f.Log = out;
      return f;
    }
    std::istringstream lines(out);
    std::string file, kind, name;
    int page = 0;
    while (lines >> file >> page >> kind >> name) f.Files[file].push_back({page, kind == "blank", name});
    return f;
  }();
  return fixtures;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The shares and verdicts `scan` prints for the file, by page.
struct ScanLine {
  double Share = -1;
  bool Blank = false;
};
std::vector<ScanLine> ScanShares(const fs::path& file, const std::vector<std::string>& options) {
  std::vector<std::string> args = {"scan", "--jobs", "2"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(file.string());
  const Result r = Cli(args);
  EXPECT_EQ(r.code, kExitOk) << r.err;
  std::vector<ScanLine> shares;
  for (const std::string& line : Lines(r.out)) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
    if (fields.size() < 4) {
      ADD_FAILURE() << line;
      continue;
    }
    shares.push_back({std::stod(fields[2]), fields[3] == "blank"});
  }
  return shares;
}

TEST(cliScanBlank, AdvisedValuesRemoveEveryBlankSheetAndNoPageWithContent) {
  const ScanFixtures& scans = Scans();
  ASSERT_FALSE(scans.Files.empty()) << "the scan fixtures were not made (python3 with PIL and img2pdf):\n"
                                    << scans.Log;
  for (const auto& [stem, pages] : scans.Files) {
    SCOPED_TRACE(stem);
    const fs::path file = scans.Dir / (stem + ".pdf");
    const fs::path out = scans.Dir / ("out-" + stem), bak = scans.Dir / ("bak-" + stem);
    fs::create_directories(out);
    fs::create_directories(bak);
    std::string blankList;
    int blanks = 0;
    for (const ScanPage& p : pages)
      if (p.Blank) {
        blankList += (blankList.empty() ? "" : ";") + std::to_string(p.Page);
        ++blanks;
      }

    std::vector<std::string> args = {"remove", "--blank"};
    args.insert(args.end(), kAdvised.begin(), kAdvised.end());
    for (const std::string& a : {std::string("--jobs"), std::string("2"), std::string("--output-dir"),
                                 out.string(), std::string("--backup-dir"), bak.string(),
                                 std::string("--report"), (out / "report.csv").string(), file.string()})
      args.push_back(a);
    const Result r = Cli(args);
    EXPECT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(r.out, file.string() + "\t" + std::to_string(blanks) + " Page(s) Found.\n");
    const std::string report = ReadBytes(out / "report.csv");
    EXPECT_NE(report.find("," + std::to_string(blanks) + "," + blankList + ","), std::string::npos) << report;
    EXPECT_EQ(PdfInfoPages(out / (stem + "-Clean.pdf")), static_cast<int>(pages.size()) - blanks);
    EXPECT_EQ(PdfInfoPages(bak / (stem + "_Deleted.pdf")), blanks);

    // The shares behind the verdicts, with margin on both sides of the
    // tolerance: a blank sheet stays below half of it, a page with content
    // above one and a half times it.
    const std::vector<ScanLine> shares = ScanShares(file, kAdvised);
    ASSERT_EQ(shares.size(), pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
      SCOPED_TRACE(pages[i].Name);
      EXPECT_EQ(shares[i].Blank, pages[i].Blank) << shares[i].Share;
      if (pages[i].Blank)
        EXPECT_LT(shares[i].Share, kAdvisedTolerance / 2);
      else
        EXPECT_GT(shares[i].Share, kAdvisedTolerance * 1.5);
    }
  }
}

TEST(cliScanBlank, ExactColoursFindNoBlankScanAndTheCropAloneDecidesTheEdgeShadow) {
  const ScanFixtures& scans = Scans();
  ASSERT_FALSE(scans.Files.empty()) << scans.Log;
  const fs::path file = scans.Dir / "colour.pdf";
  const std::vector<ScanPage>& pages = scans.Files.at("colour");
  // Without a fuzz, noise makes every pixel its own colour: nothing is blank
  // even at a tolerance far above the advice.
  for (const ScanLine& l : ScanShares(file, {"--tolerance", "0.2", "--crop", "30,30,30,30"})) {
    EXPECT_FALSE(l.Blank);
    EXPECT_GT(l.Share, 0.2);
  }
  // Without the crop the dark edge keeps its sheet; the other blank sheets
  // are still found.
  const std::vector<ScanLine> uncropped = ScanShares(file, {"--fuzz", "8", "--tolerance", "0.001"});
  ASSERT_EQ(uncropped.size(), pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i)
    EXPECT_EQ(uncropped[i].Blank, pages[i].Blank && pages[i].Name != "dark_edge_shadow") << pages[i].Name;
}

TEST(cliScanBlank, FuzzZeroIsTheExactTest) {
  const fs::path dir = JobTestDir("cli-fuzz-zero");
  const fs::path file = WriteDoc(dir, "s.pdf", {kEmpty, kMark, kSpeck, kDarkEdge, kBrokenImage});
  const Result exact = Cli({"scan", "--crop", "1,0,0,0", file.string()});
  const Result zero = Cli({"scan", "--crop", "1,0,0,0", "--fuzz", "0.0", file.string()});
  EXPECT_EQ(zero.code, exact.code);
  EXPECT_EQ(zero.out, exact.out);
  // A fuzz joins the anti-aliased and dark marks only when they are near the
  // paper: the pure black speck and the blue mark stay apart at fuzz 8.
  const auto fuzzy = Lines(Cli({"scan", "--fuzz", "8", file.string()}).out);
  ASSERT_EQ(fuzzy.size(), 5u);
  EXPECT_EQ(fuzzy[1], file.string() + "\t2\t0.03000\tkept");
  EXPECT_EQ(fuzzy[2], file.string() + "\t3\t0.00023\tblank");
}

}  // namespace
