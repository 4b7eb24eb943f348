// A removed page leaves nothing of itself behind: its form fields and their
// values, structure elements, named destinations, outline entries, article
// beads and threads go with it from the output, and the backup and
// copy-pages outputs carry only what belongs to their own pages. Judged on
// qpdf's uncompressed rewrite of each file.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/app/JobFixtures.h"
#include "tests/cli/CliTestSupport.h"

using namespace leafcutter;
using namespace leafcutter::testing;
namespace fs = std::filesystem;

namespace {

// The kinds of place a page's marker text is put in; page k's marker is the
// kind followed by k.
const std::vector<std::string> kKinds = {"MKPAGE", "MKFIELD", "MKVALUE",   "MKNOTE",    "MKACTUAL",
                                         "MKID",   "MKDEST",  "MKOLDDEST", "MKOUTLINE", "MKTHREAD"};

std::string R(int n) { return std::to_string(n) + " 0 R"; }

// Three tagged pages (objects 3, 4, 5), each with a form field, a note, a
// structure element with /ActualText and /ID, a named destination in the
// name tree and in the /Dests dictionary, an outline entry, a thread of its
// own and a bead of a thread through all pages. Page 2 draws nothing (its
// marker is a comment of its content), so that it is also the blank one;
// it also holds the second widget of a field shared with page 1 and is the
// target of the open action and of a link on page 1.
std::string TaggedThreePages() {
  PdfFixture f("1.7");
  f.Object(1,
           "<< /Type /Catalog /Pages 2 0 R /Outlines 30 0 R /AcroForm 40 0 R /StructTreeRoot 50 0 R "
           "/MarkInfo << /Marked true >> /Names << /Dests 60 0 R >> /Dests 61 0 R "
           "/Threads [70 0 R 71 0 R 72 0 R 73 0 R] /OpenAction [4 0 R /Fit] >>");
  f.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 200 200] >>");
  const std::string annots[] = {"[11 0 R 21 0 R 15 0 R 24 0 R]", "[12 0 R 22 0 R 16 0 R]", "[13 0 R 17 0 R]"};
  for (int k = 1; k <= 3; ++k) {
    const int page = 2 + k;
    const std::string i = std::to_string(k);
    f.Object(page, "<< /Type /Page /Parent 2 0 R /Contents " + R(5 + k) + " /StructParents " +
                       std::to_string(k - 1) + " /Annots " + annots[k - 1] + " /B [" + R(79 + k) + " " +
                       R(82 + k) + "] >>");
    const std::string drawing = k == 2 ? "" : "0 0 1 rg 20 20 80 80 re f\n";
    f.Object(5 + k, StreamObject("% MKPAGE" + i + "\n/P << /MCID 0 >> BDC\n" + drawing + "EMC\n"));
    // A field that is its own widget, and a note; both hidden.
    f.Object(10 + k, "<< /Type /Annot /Subtype /Widget /F 2 /FT /Tx /T (MKFIELD" + i + ") /V (MKVALUE" + i +
                         ") /Rect [10 10 90 30] /P " + R(page) + " >>");
    f.Object(14 + k, "<< /Type /Annot /Subtype /Text /F 2 /Rect [150 150 170 170] /Contents (MKNOTE" + i +
                         ") /P " + R(page) + " >>");
    f.Object(51 + k, "<< /Type /StructElem /S /P /P 51 0 R /Pg " + R(page) + " /K 0 /ActualText (MKACTUAL" +
                         i + ") /ID (MKID" + i + ") >>");
    f.Object(70 + k, "<< /Type /Thread /F " + R(82 + k) + " /I << /Title (MKTHREAD" + i + ") >> >>");
    f.Object(82 + k, "<< /Type /Bead /T " + R(70 + k) + " /N " + R(82 + k) + " /V " + R(82 + k) + " /P " +
                         R(page) + " /R [0 0 100 100] >>");
    f.Object(79 + k, "<< /Type /Bead " + std::string(k == 1 ? "/T 70 0 R " : "") + "/N " + R(80 + k % 3) +
                         " /V " + R(80 + (k + 1) % 3) + " /P " + R(page) + " /R [0 100 100 200] >>");
  }
  f.Object(20, "<< /FT /Tx /T (SHAREDFIELD) /V (shared) /Kids [21 0 R 22 0 R] >>");
  f.Object(21, "<< /Type /Annot /Subtype /Widget /F 2 /Parent 20 0 R /Rect [10 40 90 60] /P 3 0 R >>");
  f.Object(22,
           "<< /Type /Annot /Subtype /Widget /F 2 /Parent 20 0 R /Rect [10 40 90 60] /P 4 0 R "
           "/MK << /CA (MKWIDGET2) >> >>");
  f.Object(24,
           "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Border [0 0 0] /Dest [4 0 R /Fit] "
           "/StructParent 3 >>");
  f.Object(30, "<< /Type /Outlines /First 31 0 R /Last 33 0 R /Count 3 >>");
  f.Object(31, "<< /Title (MKOUTLINE1) /Parent 30 0 R /Next 32 0 R /Dest [3 0 R /Fit] >>");
  f.Object(32,
           "<< /Title (MKOUTLINE2) /Parent 30 0 R /Prev 31 0 R /Next 33 0 R /A << /S /GoTo /D (MKDEST2) >> "
           ">>");
  f.Object(33, "<< /Title (MKOUTLINE3) /Parent 30 0 R /Prev 32 0 R /Dest /MKOLDDEST3 >>");
  f.Object(40,
           "<< /Fields [11 0 R 12 0 R 13 0 R 20 0 R] /CO [12 0 R 11 0 R] /DA (/Helv 0 Tf 0 g) "
           "/DR << /Font << /Helv 9 0 R >> >> >>");
  f.Object(9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  f.Object(50,
           "<< /Type /StructTreeRoot /K 51 0 R /ParentTree 56 0 R /ParentTreeNextKey 4 "
           "/IDTree << /Names [(MKID1) 52 0 R (MKID2) 53 0 R (MKID3) 54 0 R] >> >>");
  f.Object(51, "<< /Type /StructElem /S /Document /P 50 0 R /K [52 0 R 53 0 R 54 0 R 55 0 R] >>");
  f.Object(55, "<< /Type /StructElem /S /Link /P 51 0 R /Pg 3 0 R /K << /Type /OBJR /Obj 24 0 R >> >>");
  f.Object(56, "<< /Nums [0 [52 0 R] 1 [53 0 R] 2 [54 0 R] 3 55 0 R] >>");
  f.Object(60, "<< /Names [(MKDEST1) [3 0 R /Fit] (MKDEST2) [4 0 R /Fit] (MKDEST3) [5 0 R /Fit]] >>");
  f.Object(61, "<< /MKOLDDEST1 [3 0 R /Fit] /MKOLDDEST2 [4 0 R /Fit] /MKOLDDEST3 [5 0 R /Fit] >>");
  f.Object(70, "<< /Type /Thread /F 80 0 R /I << /Title (THREADALL) >> >>");
  return f.Build();
}

// qpdf's uncompressed rewrite of file, and what qpdf --check says of it.
struct Judged {
  std::string Text;
  std::string Check;
  int CheckStatus = -1;
};

Judged Judge(const fs::path& file) {
  Judged j;
  const fs::path qdf = file.string() + ".qdf";
  EXPECT_EQ(Run("qpdf --qdf --object-streams=disable " + Quote(file) + " " + Quote(qdf)), 0) << file;
  j.Text = ReadBytes(qdf);
  j.CheckStatus = Run("qpdf --check " + Quote(file) + " 2>&1", &j.Check);
  return j;
}

// Every file passes qpdf --check without a warning, holds no marker of the
// pages it does not have and the markers of Present kinds of its own pages.
void ExpectOnlyOwnPages(const fs::path& file, const std::set<int>& own,
                        const std::set<std::string>& present) {
  SCOPED_TRACE(file.string());
  const Judged j = Judge(file);
  EXPECT_EQ(j.CheckStatus, 0) << j.Check;
  EXPECT_EQ(j.Check.find("WARNING"), std::string::npos) << j.Check;
  EXPECT_EQ(PdfInfoPages(file), static_cast<int>(own.size()));
  for (int k = 1; k <= 3; ++k) {
    for (const std::string& kind : kKinds) {
      const std::string marker = kind + std::to_string(k);
      if (own.count(k) == 0) {
        EXPECT_EQ(j.Text.find(marker), std::string::npos) << marker;
      } else if (present.count(kind) > 0) {
        EXPECT_NE(j.Text.find(marker), std::string::npos) << marker;
      }
    }
  }
  const bool widget = j.Text.find("MKWIDGET2") != std::string::npos;
  EXPECT_EQ(widget, own.count(2) > 0 && present.count("MKFIELD") > 0);
}

class CliLeftovers : public ::testing::Test {
 protected:
  CliLeftovers()
      : dir(JobTestDir(std::string("leftovers-") +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    WriteBytes(dir / "tagged.pdf", TaggedThreePages());
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "bak");
  }
  std::string P(const std::string& name) const { return (dir / name).string(); }
  fs::path dir;
};

// What a copy of whole pages keeps (the copy by direct access leaves out
// the structure tree and the outline).
const std::set<std::string> kCopied = {"MKPAGE", "MKFIELD",   "MKVALUE", "MKNOTE",
                                       "MKDEST", "MKOLDDEST", "MKTHREAD"};

TEST_F(CliLeftovers, RemovedPagesLeaveNothingInOutputOrBackup) {
  const Result r =
      Cli({"remove", "--pages", "2", "--output-dir", P("out"), "--backup-dir", P("bak"), P("tagged.pdf")});
  ASSERT_EQ(r.code, 0) << r.err;
  // The output keeps everything of its own pages.
  ExpectOnlyOwnPages(dir / "out/tagged-Clean.pdf", {1, 3},
                     {"MKPAGE", "MKFIELD", "MKVALUE", "MKNOTE", "MKACTUAL", "MKID", "MKDEST", "MKOLDDEST",
                      "MKOUTLINE", "MKTHREAD"});
  // The backup holds its pages and the fields and threads they show.
  ExpectOnlyOwnPages(dir / "bak/tagged_Deleted.pdf", {2},
                     {"MKPAGE", "MKFIELD", "MKVALUE", "MKNOTE", "MKTHREAD"});
  const std::string output = Judge(dir / "out/tagged-Clean.pdf").Text;
  EXPECT_EQ(output.find("/OpenAction"), std::string::npos);
  EXPECT_NE(output.find("THREADALL"), std::string::npos);
  EXPECT_NE(output.find("SHAREDFIELD"), std::string::npos);
}

TEST_F(CliLeftovers, CopyPagesCarriesOnlyItsOwnPages) {
  ASSERT_EQ(Cli({"copy-pages", P("tagged.pdf"), "1,3", P("out/odd.pdf")}).code, 0);
  ASSERT_EQ(Cli({"copy-pages", P("tagged.pdf"), "2", P("out/even.pdf")}).code, 0);
  ExpectOnlyOwnPages(dir / "out/odd.pdf", {1, 3}, kCopied);
  ExpectOnlyOwnPages(dir / "out/even.pdf", {2}, kCopied);
}

TEST_F(CliLeftovers, BlankPagesLeaveNothingInOutputOrBackup) {
  const Result r =
      Cli({"remove", "--blank", "--output-dir", P("out"), "--backup-dir", P("bak"), P("tagged.pdf")});
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(r.out, P("tagged.pdf") + "\t1 Page(s) Found.\n") << r.err;
  ExpectOnlyOwnPages(dir / "out/tagged-Clean.pdf", {1, 3}, kCopied);
  ExpectOnlyOwnPages(dir / "bak/tagged_Deleted.pdf", {2}, kCopied);
}

}  // namespace
