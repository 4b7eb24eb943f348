// Files whose cross-reference data is damaged or unusual but which other PDF
// tools read: the analysis, the page copy and the full loader must all read
// them with qpdf's page count.
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "engine/document/Document.h"
#include "engine/document/FileAnalysis.h"
#include "tests/direct/DirectTestSupport.h"

namespace {

using namespace leafcutter::engine;
namespace lt = leafcutter::testing;
namespace fs = std::filesystem;
using lt::BigEndian;
using lt::ThreePages;

// Every match is replaced, and a text without a match comes back unchanged. If the fixture's
// layout changes, check that the patterns still match, or the case will pass on an undamaged file.
std::string Replace(std::string text, const std::string& pattern, const std::string& with) {
  return std::regex_replace(text, std::regex(pattern), with);
}

// Catalog and page tree inside an object stream whose /Length is a member
// of that very stream; a cross-reference stream lists everything.
std::string ObjectStreamMeasuredByItself() {
  lt::PdfFixture f("1.5");
  for (int k = 0; k < 3; ++k) {
    f.Object(3 + 2 * k, "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(4 + 2 * k) + " 0 R >>");
    f.Object(4 + 2 * k, lt::StreamObject("0 0 1 rg 10 10 " + std::to_string(40 + 30 * k) + " 50 re f"));
  }
  // These become objects 1, 2 and 12. The last is the number that the stream's own /Length refers
  // to, and it is wrong as well, so the end of the stream has to be found without it.
  const std::string members[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 3 /MediaBox [0 0 200 200] >>", "99999"};
  const int numbers[] = {1, 2, 12};
  std::string head, body;
  for (int i = 0; i < 3; ++i) {
    // The head is pairs of object number and offset, the offsets counted from /First, so
    // body.size() must be read before the member is added. The catalog takes 33 bytes and a
    // newline, so the head begins "1 0 2 34".
    head += std::to_string(numbers[i]) + " " + std::to_string(body.size()) + " ";
    body += members[i] + "\n";
  }
  f.Object(10, "<< /Type /ObjStm /N 3 /First " + std::to_string(head.size()) +
                   " /Length 12 0 R >>\nstream\n" + head + body + "\nendstream");
  std::string image = f.Image();
  const std::size_t xref = image.size();
  std::string rows;
  // One row of 1 + 4 + 2 bytes for each object number, 13 rows and 91 bytes in all. Type 0 is
  // free, type 1 gives an offset and a generation, type 2 gives the object stream's number and the
  // index within it: object 12 is index 2 of stream 10. Row 11 is the cross-reference stream
  // itself, which is appended at xref; object 9 has no offset and becomes free.
  for (int n = 0; n <= 12; ++n) {
    if (n == 0)
      rows += BigEndian(0, 1) + BigEndian(0, 4) + BigEndian(65535, 2);
    else if (n == 1 || n == 2 || n == 12)
      rows += BigEndian(2, 1) + BigEndian(10, 4) + BigEndian(n == 12 ? 2 : n - 1, 2);
    else if (n == 11)
      rows += BigEndian(1, 1) + BigEndian(xref, 4) + BigEndian(0, 2);
    else if (f.Offset(n) != 0)
      rows += BigEndian(1, 1) + BigEndian(f.Offset(n), 4) + BigEndian(0, 2);
    else
      rows += BigEndian(0, 1) + BigEndian(0, 4) + BigEndian(0, 2);
  }
  image += "11 0 obj\n<< /Type /XRef /Size 13 /W [1 4 2] /Root 1 0 R /Length " + std::to_string(rows.size()) +
           " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return image;
}

// A linearized file (made by qpdf) with an appended update whose
// cross-reference stream has /Prev into the first-page section, as browsers
// save filled forms. Empty when qpdf is missing.
std::string LinearizedWithUpdate(const std::string& qpdfOptions) {
  const fs::path plain = lt::DirectScratch() / "lin-in.pdf";
  const fs::path linear = lt::DirectScratch() / "lin-out.pdf";
  lt::WriteBytes(plain, ThreePages().Build());
  if (lt::Run("qpdf --linearize " + qpdfOptions + " " + lt::Quoted(plain) + " " + lt::Quoted(linear)) != 0)
    return {};
  std::string bytes = lt::ReadBytes(linear);
  std::smatch m;
  std::string prev;
  const std::regex startxref("startxref\\s+(\\d+)");
  // The last match wins, because a linearized file has more than one startxref and the one at its
  // end is where a reader starts.
  for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), startxref); it != std::sregex_iterator();
       ++it)
    prev = (*it)[1];
  std::regex_search(bytes, m, std::regex("/Root (\\d+) 0 R"));
  const std::string root = m[1];
  const std::string afterRoot = bytes.substr(bytes.find(root + " 0 obj"));
  std::regex_search(afterRoot, m, std::regex("/Pages (\\d+) 0 R"));
  const std::string pages = m[1];
  // /Size is one more than the highest object number, so it serves as the number of the new
  // cross-reference stream, and the update's own /Size is one higher again.
  std::regex_search(bytes, m, std::regex("/Size (\\d+)"));
  const int size = std::stoi(m[1]);
  if (bytes.back() != '\n') bytes += '\n';
  const std::size_t catalog = bytes.size();
  // The catalog is written anew under its old number and still names the old page tree. A reader
  // must prefer this newer entry and also follow /Prev, since the update does not list the pages.
  bytes += root + " 0 obj\n<< /Type /Catalog /Pages " + pages + " 0 R /PageMode /UseNone >>\nendobj\n";
  const std::size_t xref = bytes.size();
  // Two rows in the order of the /Index pairs below: the catalog, then the cross-reference stream
  // itself. With the rows swapped, each number would lead to the other object.
  const std::string rows = BigEndian(1, 1) + BigEndian(catalog, 4) + BigEndian(0, 2) + BigEndian(1, 1) +
                           BigEndian(xref, 4) + BigEndian(0, 2);
  bytes += std::to_string(size) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size + 1) +
           " /W [1 4 2] /Index [" + root + " 1 " + std::to_string(size) + " 1] /Root " + root +
           " 0 R /Prev " + prev + " /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows +
           "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return bytes;
}

// make runs when the test reaches its case, not when the table is set up, so a qpdf call inside it
// belongs to the right SCOPED_TRACE.
struct RecoveryCase {
  const char* name;
  std::function<std::string()> make;
};

TEST(DirectRecovery, DamagedAndUpdatedFilesReadWithQpdfPageCount) {
  const RecoveryCase cases[] = {
      {"junk before the header, offsets absolute",
       [] {
         lt::PdfFixture f = ThreePages();
         const std::string junk(150, 'J');
         std::string bytes = f.Build();
         // Every offset moves with the junk: they count from the file's start.
         std::string out = junk + bytes.substr(0, bytes.find("xref\n"));
         // The first "xref\n" is the table's own, as the one inside "startxref\n" comes later.
         // From here to the end only the numbers change, so the lengths of the objects before it
         // stay as they were.
         std::string table = bytes.substr(bytes.find("xref\n"));
         std::string fixed;
         std::smatch m;
         // Takes the entries in use one by one and adds 150: "0000000015 00000 n" becomes
         // "0000000165 00000 n". Free entries do not match and are carried over in the prefix. The
         // match points into table, so its number and prefix must be used before table is replaced
         // by the rest.
         while (std::regex_search(table, m, std::regex("(\\d{10}) 00000 n"))) {
           char entry[32];
           std::snprintf(entry, sizeof entry, "%010llu 00000 n", std::stoull(m[1]) + junk.size());
           fixed += m.prefix().str() + entry;
           table = m.suffix();
         }
         fixed += table;
         const std::size_t sx = fixed.find("startxref\n") + 10;
         const std::size_t end = fixed.find('\n', sx);
         // startxref is an offset too and moves by the same 150; left alone, it would make this a
         // second kind of damage.
         fixed.replace(sx, end - sx, std::to_string(std::stoull(fixed.substr(sx, end - sx)) + junk.size()));
         return out + fixed;
       }},
      {"garbage startxref",
       [] { return Replace(ThreePages().Build(), "startxref\\n\\d+", "startxref\n98765xyz"); }},
      {"broken cross-reference table",
       [] { return Replace(ThreePages().Build(), "\\d{10} 00000 n", "garbage!!garbage!!"); }},
      {"object stream whose /Length is its own member", ObjectStreamMeasuredByItself},
      {"linearized, then updated with a cross-reference stream",
       [] { return LinearizedWithUpdate("--object-streams=generate"); }},
      {"linearized with tables, then updated with a cross-reference stream",
       [] { return LinearizedWithUpdate(""); }},
  };
  // A failed ASSERT ends the whole test, so the cases after it are not run. The case's index, &c -
  // cases, keeps the scratch files of the cases apart.
  for (const RecoveryCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = c.make();
    ASSERT_FALSE(bytes.empty()) << "fixture could not be made (qpdf missing?)";
    const fs::path file =
        lt::DirectScratch() / (std::string("recovery-") + std::to_string(&c - cases) + ".pdf");
    lt::WriteBytes(file, bytes);
    std::string qpdfOutput;
    // The exit status is left unchecked on purpose of the damage: qpdf also returns nonzero when
    // it only warns. The page count in the output decides instead.
    lt::Run("qpdf --show-npages " + lt::Quoted(file), &qpdfOutput);
    // The count is the one line of digits among qpdf's warnings.
    std::smatch count;
    ASSERT_TRUE(std::regex_search(qpdfOutput, count, std::regex("(^|\\n)(\\d+)\\n"))) << qpdfOutput;
    // This checks the fixture, not the engine: if qpdf does not find three pages, the comparisons
    // below mean nothing.
    ASSERT_EQ(count[2], "3") << "qpdf reads the fixture: " << qpdfOutput;

    TFileAnalysisRecord record;
    ASSERT_EQ(AnalyseBytes(bytes, u"", record), 0);
    EXPECT_EQ(record.Items[kAnalysisPageCount], "3");

    TPDFDocument document;
    ASSERT_EQ(document.LoadFromBytes(bytes, u""), kLoadOk);
    EXPECT_EQ(document.PageTree().PageCount(), 3);

    std::string copy;
    ASSERT_EQ(DirectCopyPages(bytes, u"", u"1,3", copy), 0);
    const fs::path out = lt::DirectScratch() / (std::string("copy-") + std::to_string(&c - cases) + ".pdf");
    lt::WriteBytes(out, copy);
    std::string check;
    // Status 0 means neither errors nor warnings, so the copy must be sound although its source
    // was damaged.
    EXPECT_EQ(lt::Run("qpdf --check " + lt::Quoted(out), &check), 0) << check;
    EXPECT_EQ(lt::PdfInfoField(out, "Pages"), "2");
  }
}

}  // namespace

namespace {

// Three pages as ThreePages, with the root node's body and the page tree
// of the catalog given, and the offsets of the table changed by adjust.
std::string Damaged(const std::string& root, const std::string& catalog = "<< /Type /Catalog /Pages 2 0 R >>",
                    const std::function<void(lt::PdfFixture&)>& adjust = {}) {
  lt::PdfFixture f;
  f.Object(1, catalog);
  f.Object(2, root);
  for (int k = 0; k < 3; ++k) {
    f.Object(3 + 2 * k, "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(4 + 2 * k) + " 0 R >>");
    f.Object(4 + 2 * k, lt::StreamObject("0 0 1 rg 10 10 " + std::to_string(40 + 30 * k) + " 50 re f"));
  }
  // Runs after all objects are added, because adjust reads their offsets, and before Build writes
  // those offsets into the table. An empty function leaves the table correct.
  if (adjust) adjust(f);
  return f.Build();
}

const char kRoot[] = "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 3 /MediaBox [0 0 200 200] >>";

// A case with pages 0 has no usable page tree, and there the loader and the page copy must refuse
// the file.
struct RoadCase {
  const char* name;
  std::function<std::string()> make;
  int pages;  // what every road must find
};

// Whatever the analysis reads, the full loader and the page copy read with
// the same page count, through one repair policy; a copy of every page
// reads back with that count too.
TEST(DirectRecovery, EveryRoadFindsTheSamePages) {
  const RoadCase cases[] = {
      {"sound", [] { return Damaged(kRoot); }, 3},
      {"root node with a wrong /Type",
       [] {
         return Damaged("<< /Type /Catalog /Kids [3 0 R 5 0 R 7 0 R] /Count 3 /MediaBox [0 0 200 200] >>");
       },
       3},
      {"/Pages names the catalog itself", [] { return Damaged(kRoot, "<< /Type /Catalog /Pages 1 0 R >>"); },
       0},
      {"/Pages names a page", [] { return Damaged(kRoot, "<< /Type /Catalog /Pages 3 0 R >>"); }, 0},
      {"a kid names its own node",
       [] { return Damaged("<< /Type /Pages /Kids [3 0 R 2 0 R 5 0 R 7 0 R] /Count 4 >>"); }, 3},
      {"a kid that does not exist",
       [] { return Damaged("<< /Type /Pages /Kids [3 0 R 42 0 R 5 0 R 7 0 R] /Count 4 >>"); }, 3},
      {"/Count far beyond the kids",
       [] { return Damaged("<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 213804087 >>"); }, 3},
      {"/Count beyond 32 bits",
       [] { return Damaged("<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 9999999999 >>"); }, 3},
      {"/Count below the kids",
       [] { return Damaged("<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 1 >>"); }, 3},
      {"MediaBox not a rectangle",
       [] { return Damaged("<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 3 /MediaBox [0 0 200] >>"); },
       3},
      {"one offset points into another object",
       [] {
         // Offset 5 now points 20 bytes past the start of object 4, so the reader has to notice
         // that object 5 does not begin there.
         return Damaged(kRoot, "<< /Type /Catalog /Pages 2 0 R >>",
                        [](lt::PdfFixture& f) { f.SetOffset(5, f.Offset(4) + 20); });
       },
       3},
      {"one offset missing",
       [] {
         return Damaged(kRoot, "<< /Type /Catalog /Pages 2 0 R >>",
                        [](lt::PdfFixture& f) { f.SetOffset(7, 0); });
       },
       3},
      {"every offset short by a line",
       [] {
         return Damaged(kRoot, "<< /Type /Catalog /Pages 2 0 R >>", [](lt::PdfFixture& f) {
           // "1 0 obj" with its newline is eight bytes, so each offset of objects 1 to 8 falls
           // that far before its own header.
           for (int n = 1; n <= 8; ++n) f.SetOffset(n, f.Offset(n) - 8);
         });
       },
       3},
  };
  for (const RoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = c.make();
    TFileAnalysisRecord record;
    const int analysed = AnalyseBytes(bytes, u"", record);
    // For a case with 0 pages this expects "0" and not "refused": the analysis still reads the
    // file and reports no pages, while the loader below gives kLoadUnreadable.
    EXPECT_EQ(analysed == 0 ? record.Items[kAnalysisPageCount] : "refused", std::to_string(c.pages));

    TPDFDocument document;
    const int loaded = document.LoadFromBytes(bytes, u"");
    if (c.pages == 0) {
      EXPECT_EQ(loaded, kLoadUnreadable);
      std::string copy;
      EXPECT_NE(DirectCopyPages(bytes, u"", u"1", copy), 0);
      continue;
    }
    ASSERT_EQ(loaded, kLoadOk);
    EXPECT_EQ(document.PageTree().PageCount(), c.pages);
    // Page numbers start at 1. Finding each page shows that the count is backed by real nodes.
    for (int n = 1; n <= c.pages; ++n) EXPECT_NE(document.PageTree().FindPage(n), nullptr);
    // What is saved loads again with the same pages, in both roads.
    const std::string saved = document.SaveToString();
    TPDFDocument again;
    ASSERT_EQ(again.LoadFromBytes(saved, u""), kLoadOk);
    EXPECT_EQ(again.PageTree().PageCount(), c.pages);
    ASSERT_EQ(AnalyseBytes(saved, u"", record), 0);
    EXPECT_EQ(record.Items[kAnalysisPageCount], std::to_string(c.pages));

    std::string copy;
    const std::string every = "1-" + std::to_string(c.pages);
    // The range, "1-3" for three pages, is plain ASCII, so each char can be widened to a char16_t
    // as it is.
    ASSERT_EQ(DirectCopyPages(bytes, u"", std::u16string(every.begin(), every.end()), copy), 0);
    ASSERT_EQ(AnalyseBytes(copy, u"", record), 0);
    EXPECT_EQ(record.Items[kAnalysisPageCount], std::to_string(c.pages));
  }
}

// A /Count that disagrees with the tree is said, and nothing is sized by it.
TEST(DirectRecovery, ClaimedCountIsADiagnostic) {
  // The first number fits in 32 bits and the second does not, yet the message must repeat both
  // digit for digit. Neither begins with 1, so the old claim cannot satisfy the search for "/Count
  // 1" in the saved file.
  for (const char* count : {"213804087", "9999999999"}) {
    SCOPED_TRACE(count);
    lt::PdfFixture f;
    f.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    f.Object(2, std::string("<< /Type /Pages /Kids [3 0 R] /Count ") + count + " >>");
    f.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
    TPDFDocument document;
    ASSERT_EQ(document.LoadFromBytes(f.Build(), u""), kLoadOk);
    EXPECT_EQ(document.PageTree().PageCount(), 1);
    bool said = false;
    // Kind and message must match in the same entry; other diagnostics may stand beside it.
    for (const TPDFDiagnostic& d : document.Diagnostics().Entries())
      said = said || (d.Kind == TPDFDiagnosticKind::Repaired &&
                      d.Message == std::string("the page tree holds 1 pages, it says ") + count);
    EXPECT_TRUE(said);
    // The saved tree says what it holds.
    EXPECT_NE(document.SaveToString().find("/Count 1"), std::string::npos);
  }
}

}  // namespace
