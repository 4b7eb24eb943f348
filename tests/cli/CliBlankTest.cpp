// Blank pages through leafcutter-cli: `scan` lines judged against shares
// computed from mutool's renders of the same pages, and `remove --blank`.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "app/SelectedPagesJob.h"
#include "blank/Blankness.h"
#include "cli/RunCli.h"
#include "tests/app/BlankFixtures.h"
#include "tests/cli/CliTestSupport.h"

using namespace leafcutter;
using namespace leafcutter::cli;
using namespace leafcutter::testing;
namespace fs = std::filesystem;

namespace {

// A final newline adds no empty entry, because getline stops at the end of the text, so the size
// of the result is the number of printed lines and empty output gives an empty list.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The non-dominant share of page n rendered by mutool at 72 dpi; -1 when
// mutool fails.
double MutoolShare(const fs::path& file, int n) {
  // The render lands beside the PDF and is named by page number alone, so a second file in the
  // same folder would overwrite the first one's renders.
  const fs::path ppm = file.parent_path() / ("mutool-" + std::to_string(n) + ".ppm");
  if (Run("mutool draw -q -r 72 -o " + Quote(ppm) + " " + Quote(file) + " " + std::to_string(n)) != 0)
    return -1;
  const std::string bytes = ReadBytes(ppm);
  int w = 0, h = 0, max = 0, used = 0;
  // %n stores how many characters were read and is not counted in sscanf's result, so a full
  // header yields 3. A maximum of 255 means one byte per sample, which the size check and the copy
  // below rely on.
  if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &w, &h, &max, &used) != 3 || max != 255) return -1;
  // One whitespace byte separates the header from the samples. Exactly one is skipped, since the
  // first sample may itself have the value of a space or newline.
  const std::size_t start = static_cast<std::size_t>(used) + 1;
  // Checked before the copy, which indexes the string without bounds checks.
  if (bytes.size() < start + static_cast<std::size_t>(w) * h * 3) return -1;
  blank::Raster raster(w, h, 24);
  // PPM stores red, green, blue in rows without padding; the raster gets blue first, so 2 - c
  // reverses each triple: c = 0 takes the third byte. Row(y) leaves the raster's own row length
  // out of the arithmetic.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        raster.Row(y)[x * 3 + c] =
            static_cast<std::uint8_t>(bytes[start + (static_cast<std::size_t>(y) * w + x) * 3 + 2 - c]);
  // DominantColorShare is a percentage while scan prints a fraction: a dominant share of 97
  // becomes 0.03.
  return (100.0 - blank::DominantColorShare(raster)) / 100.0;
}

TEST(cliBlank, ScanPrintsOneLinePerPageAndAgreesWithMutool) {
  const fs::path dir = JobTestDir("cli-scan");
  // The order of the pages fixes the expected lines below: entry i of the list is page i + 1 and
  // lines[i].
  const fs::path file = WriteDoc(dir, "s.pdf", {kEmpty, kMark, kSpeck, kDarkEdge, kBrokenImage});
  const std::string before = Checksum(file);
  const Result r = Cli({"scan", "--jobs", "2", file.string()});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 5u) << r.out;
  const std::string f = file.string();
  // Fields are separated by tabs: path, page number from 1, share with five decimals, verdict and,
  // for some pages, a reason.
  EXPECT_EQ(lines[0], f + "\t1\t0.00000\tblank");
  EXPECT_EQ(lines[1], f + "\t2\t0.03000\tkept");
  EXPECT_EQ(lines[2], f + "\t3\t0.00023\tblank");
  EXPECT_EQ(lines[3], f + "\t4\t0.02500\tkept");
  // rfind with position 0 is a prefix test. The share of the page with the broken image is left
  // open; what counts is that it is kept and that the reason names the image.
  EXPECT_EQ(lines[4].rfind(f + "\t5\t", 0), 0u);
  EXPECT_NE(lines[4].find("\tkept\timage"), std::string::npos) << lines[4];
  // Page 5 is left out, as its share is not pinned down above either.
  for (int page = 1; page <= 4; ++page) {
    const double theirs = MutoolShare(file, page);
    ASSERT_GE(theirs, 0) << page;
    const std::string& line = lines[static_cast<std::size_t>(page - 1)];
    // Skips the path, a tab, a one-digit page number and a tab, then takes the seven characters of
    // a share such as 0.03000. A page number of two digits would shift this.
    const double ours = std::stod(line.substr(f.size() + 3, 7));
    EXPECT_NEAR(ours, theirs, 0.001) << line;
  }
  // A crop that cuts the dark edge away, and a stricter tolerance.
  const Result cropped = Cli({"scan", "--crop", "6,0,0,0", "--tolerance", "0.0001", file.string()});
  const auto c = Lines(cropped.out);
  ASSERT_EQ(c.size(), 5u);
  // Page 4 had a share of 0.025, so it can only turn blank under the stricter tolerance if the
  // crop removes practically all of the edge.
  EXPECT_NE(c[3].find("\tblank"), std::string::npos) << c[3];
  // The speck's 0.00023 was blank at the default tolerance but exceeds 0.0001.
  EXPECT_NE(c[2].find("\tkept"), std::string::npos) << c[2];
  EXPECT_EQ(Checksum(file), before);
  EXPECT_EQ(Cli({"scan", (dir / "missing.pdf").string()}).code, kExitFailed);
}

TEST(cliBlank, RemoveBlankWritesOnlyWhenSomePagesAreBlank) {
  const fs::path dir = JobTestDir("cli-remove-blank");
  // Pages 2 and 4 are the blank ones, which gives the counts and the "2;4" in the report below.
  const fs::path some = WriteDoc(dir, "some.pdf", {kMark, kEmpty, kMark, kSpeck});
  const fs::path none = WriteDoc(dir, "none.pdf", {kMark, kDarkEdge});
  fs::create_directories(dir / "out");
  fs::create_directories(dir / "bak");
  const Result r =
      Cli({"remove", "--blank", "--jobs", "2", "--output-dir", (dir / "out").string(), "--backup-dir",
           (dir / "bak").string(), "--report", (dir / "out/r.csv").string(), some.string(), none.string()});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  // The lines follow the order of the arguments, even with two jobs.
  EXPECT_EQ(r.out, some.string() + "\t2 Page(s) Found.\n" + none.string() + "\t0 Page(s) Found.\n");
  EXPECT_EQ(PdfInfoPages(dir / "out/some-Clean.pdf"), 2);
  // The removed pages go to the backup, so the two outputs together hold the four input pages.
  EXPECT_EQ(PdfInfoPages(dir / "bak/some_Deleted.pdf"), 2);
  EXPECT_FALSE(fs::exists(dir / "out/none-Clean.pdf"));
  const std::string report = ReadBytes(dir / "out/r.csv");
  // The count is followed by the page numbers joined with semicolons; a file without blank pages
  // has a count of 0 and an empty list.
  EXPECT_NE(report.find(",2,2;4,"), std::string::npos) << report;
  EXPECT_NE(report.find(",0,,"), std::string::npos) << report;
}

// What qpdf says of a file's encryption when it opens it with password:
// revision, /P, the permissions and the ciphers; empty when it cannot.
std::string QpdfEncryption(const fs::path& file, const std::string& password) {
  std::string out;
  // The password is placed between single quotes as it is, so it must not contain one. Dropping
  // stderr keeps qpdf's messages out of the text that callers compare.
  if (Run("(qpdf --show-encryption --password='" + password + "' " + Quote(file) + " 2>/dev/null)", &out) !=
      0)
    return {};
  return out;
}

// Encrypted inputs of every handler qpdf writes, opened with the user
// password, the owner password or the empty user password: the pages are
// judged, and the output and the backup keep the input's encryption.
TEST(cliBlank, EncryptedFilesAreJudgedAndOutputsStayEncrypted) {
  const fs::path dir = JobTestDir("cli-blank-encrypted");
  const fs::path plain = WriteDoc(dir, "plain.pdf", {kMark, kEmpty, kMark, kSpeck});
  fs::create_directories(dir / "out");
  fs::create_directories(dir / "bak");
  struct Case {
    // encrypt is pasted into the qpdf command: user password, owner password, key length, then
    // options. password is the one the commands and checks open the files with.
    std::string name, encrypt, password;
  } cases[] = {
      {"aes256", "secret owner 256", "secret"},
      {"aes128", "secret owner 128 --use-aes=y", "secret"},
      {"rc4-128", "secret owner 128 --use-aes=n", "secret"},
      {"rc4-40", "secret owner 40", "secret"},
      {"aes128-other-password", "secret owner 128 --use-aes=y", "owner"},
      {"empty-user", "'' owner 256", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path input = dir / (c.name + ".pdf");
    // The qualified name is needed inside a TEST body: the test class inherits a member called Run
    // from testing::Test, which would hide the helper. Weak crypto is allowed for the sake of the
    // RC4 cases.
    ASSERT_EQ(leafcutter::testing::Run("qpdf --allow-weak-crypto --encrypt " + c.encrypt + " -- " +
                                       Quote(plain) + " " + Quote(input)),
              0);
    const std::string before = Checksum(input);
    const Result r = Cli({"remove", "--blank", "--password", c.password, "--output-dir",
                          (dir / "out").string(), "--backup-dir", (dir / "bak").string(), "--report",
                          (dir / "out/r.csv").string(), input.string()});
    EXPECT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(r.out, input.string() + "\t2 Page(s) Found.\n");
    const std::string encryption = QpdfEncryption(input, c.password);
    // QpdfEncryption returns an empty string on failure, so without this check two failed calls
    // would compare equal below.
    ASSERT_FALSE(encryption.empty());
    for (const fs::path& written :
         {dir / "out" / (c.name + "-Clean.pdf"), dir / "bak" / (c.name + "_Deleted.pdf")}) {
      SCOPED_TRACE(written.filename().string());
      std::string log;
      // qpdf exits with 0 only when it finds neither errors nor warnings.
      EXPECT_EQ(
          leafcutter::testing::Run("qpdf --check --password='" + c.password + "' " + Quote(written), &log), 0)
          << log;
      EXPECT_EQ(QpdfEncryption(written, c.password), encryption);
      // Nothing opens it without a password unless the input's user password is empty.
      EXPECT_EQ(leafcutter::testing::Run("qpdf --check " + Quote(written), &log) == 0, c.password.empty())
          << log;
    }
    // Our own scan of the output, with the same password: the two marked pages.
    const fs::path output = dir / "out" / (c.name + "-Clean.pdf");
    const Result scan = Cli({"scan", "--password", c.password, output.string()});
    EXPECT_EQ(scan.code, kExitOk) << scan.err;
    // Input pages 1 and 3, renumbered.
    EXPECT_EQ(scan.out, output.string() + "\t1\t0.03000\tkept\n" + output.string() + "\t2\t0.03000\tkept\n");
    const fs::path backup = dir / "bak" / (c.name + "_Deleted.pdf");
    // Input pages 2 and 4, renumbered, with the shares they have unencrypted.
    EXPECT_EQ(Cli({"scan", "--password", c.password, backup.string()}).out,
              backup.string() + "\t1\t0.00000\tblank\n" + backup.string() + "\t2\t0.00023\tblank\n");
    EXPECT_EQ(Checksum(input), before);
    // The password is no part of what the run printed or reported.
    if (!c.password.empty()) {
      // r.out contains the input path, so no case name may contain its password. The guard is
      // there because searching for an empty string always succeeds.
      EXPECT_EQ(r.out.find(c.password), std::string::npos);
      EXPECT_EQ(r.err.find(c.password), std::string::npos);
      EXPECT_EQ(ReadBytes(dir / "out/r.csv").find(c.password), std::string::npos);
    }
  }
}

// scan and render open encrypted files only with their password.
TEST(cliBlank, ScanAndRenderTakeThePassword) {
  const fs::path dir = JobTestDir("cli-scan-encrypted");
  const fs::path plain = WriteDoc(dir, "plain.pdf", {kMark, kEmpty});
  const fs::path locked = dir / "locked.pdf";
  ASSERT_EQ(
      leafcutter::testing::Run("qpdf --encrypt secret owner 256 -- " + Quote(plain) + " " + Quote(locked)),
      0);
  const std::string l = locked.string();
  Result r = Cli({"scan", "--password", "secret", l});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.out, l + "\t1\t0.03000\tkept\n" + l + "\t2\t0.00000\tblank\n");
  // No password and a wrong one must fail alike, with nothing on stdout that could pass for a
  // verdict.
  for (const std::vector<std::string>& password : {std::vector<std::string>{}, {"--password", "wrong"}}) {
    std::vector<std::string> args{"scan", l};
    args.insert(args.end(), password.begin(), password.end());
    r = Cli(args);
    EXPECT_EQ(r.code, kExitFailed);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("engine code 404"), std::string::npos) << r.err;
  }

  // The render of the unencrypted file serves as the reference for the encrypted one.
  const Result want = Cli({"render", plain.string(), "--page", "1", "--dpi", "36", "--output", "-"});
  ASSERT_EQ(want.code, kExitOk) << want.err;
  r = Cli({"render", l, "--page", "1", "--dpi", "36", "--password", "secret", "--output", "-"});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  // Compared inside EXPECT_TRUE so that a mismatch does not print the binary image data.
  EXPECT_TRUE(r.out == want.out);
  r = Cli({"render", l, "--page", "1", "--output", "-"});
  EXPECT_EQ(r.code, kExitFailed);
  EXPECT_NE(r.err.find("a password is required"), std::string::npos) << r.err;
}

// A tree with one page that claims millions (or more than 32 bits' worth):
// every command works on the one page it holds, says what the tree claims,
// and `info` reports the page found.
TEST(cliBlank, ClaimedPageCountsDoNotSizeTheWork) {
  const fs::path dir = JobTestDir("cli-claimed-count");
  // The first count fits in 32 bits; the second exceeds 4294967295.
  for (const char* count : {"213804087", "9999999999"}) {
    SCOPED_TRACE(count);
    PdfFixture f;
    f.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    f.Object(2, std::string("<< /Type /Pages /Kids [3 0 R] /Count ") + count + " >>");
    f.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
    const fs::path file = dir / (std::string("claims-") + count + ".pdf");
    WriteBytes(file, f.Build());
    const Result info = Cli({"info", "--verbose", file.string()});
    EXPECT_EQ(info.code, kExitOk) << info.err;
    // The three extra characters are a tab, the page count 1 and another tab.
    EXPECT_EQ(Lines(info.out).at(0).substr(0, file.string().size() + 3), file.string() + "\t1\t");
    EXPECT_NE(info.out.find(std::string("repaired: the page tree holds 1 pages, it says ") + count),
              std::string::npos)
        << info.out;
    const Result scan = Cli({"scan", file.string()});
    EXPECT_EQ(scan.code, kExitOk) << scan.err;
    EXPECT_EQ(Lines(scan.out).size(), 1u) << scan.out;
    const Result removed = Cli({"remove", "--blank", "--output-dir", dir.string(), file.string()});
    // The page has no /Contents and so counts as blank. Only the printed count is checked here,
    // not the exit code or an output file.
    EXPECT_EQ(removed.out, file.string() + "\t1 Page(s) Found.\n") << removed.err;
  }
}

}  // namespace
