// Damaged files read alike in every road: the analysis (what `info`, `scan`
// and the jobs count), the full loader (what `render` and the jobs change)
// and the page copy find the same pages, through the one object table and
// its repair; and what the loader saves, with a page removed or not, reads
// back with the pages it should have in both roads.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/document/Document.h"
#include "engine/document/FileAnalysis.h"
#include "engine/objects/XRefReader.h"
#include "tests/direct/DirectTestSupport.h"

namespace {

using namespace leafcutter::engine;
namespace lt = leafcutter::testing;
namespace fs = std::filesystem;
using lt::BigEndian;
using lt::ThreePages;

constexpr int kAnyCount = -2;  // the roads only have to agree

// Pages found by the analysis; -1 when it refuses the bytes.
int AnalysedPages(const std::string& bytes) {
  TFileAnalysisRecord record;
  if (AnalyseBytes(bytes, u"", record) != 0) return -1;
  return std::stoi(record.Items[kAnalysisPageCount]);
}

// The catalog and the page tree only inside an object stream, listed by a
// cross-reference stream; with a broken startxref nothing but the repair
// scan finds them (there is no "trailer" keyword either).
std::string CatalogInObjectStream(bool brokenStartXRef) {
  lt::PdfFixture f("1.5");
  for (int k = 0; k < 3; ++k) {
    f.Object(3 + 2 * k, "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(4 + 2 * k) + " 0 R >>");
    f.Object(4 + 2 * k, lt::StreamObject("0 0 1 rg 10 10 " + std::to_string(40 + 30 * k) + " 50 re f"));
  }
  const std::string members[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 3 /MediaBox [0 0 200 200] >>"};
  std::string head, body;
  for (int i = 0; i < 2; ++i) {
    head += std::to_string(i + 1) + " " + std::to_string(body.size()) + " ";
    body += members[i] + "\n";
  }
  const std::string data = head + body;
  f.Object(10, "<< /Type /ObjStm /N 2 /First " + std::to_string(head.size()) + " /Length " +
                   std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
  std::string image = f.Image();
  const std::size_t xref = image.size();
  std::string rows;
  for (int n = 0; n <= 11; ++n) {
    if (n == 1 || n == 2)
      rows += BigEndian(2, 1) + BigEndian(10, 4) + BigEndian(n - 1, 2);
    else if (n == 11)
      rows += BigEndian(1, 1) + BigEndian(xref, 4) + BigEndian(0, 2);
    else if (n != 0 && f.Offset(n) != 0)
      rows += BigEndian(1, 1) + BigEndian(f.Offset(n), 4) + BigEndian(0, 2);
    else
      rows += BigEndian(0, 1) + BigEndian(0, 4) + BigEndian(n == 0 ? 65535 : 0, 2);
  }
  image += "11 0 obj\n<< /Type /XRef /Size 12 /W [1 4 2] /Root 1 0 R /Length " + std::to_string(rows.size()) +
           " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" +
           (brokenStartXRef ? std::string("12") : std::to_string(xref)) + "\n%%EOF\n";
  return image;
}

// An update appended to bytes: the given objects, a table section for them
// and the extra entries, and a trailer holding trailerEntries and /Prev.
std::string Update(std::string bytes, const std::vector<std::pair<int, std::string>>& objects,
                   const std::string& extraEntries, const std::string& trailerEntries) {
  const std::int64_t prev = FindStartXRef(bytes);
  std::string section;
  for (const auto& [n, text] : objects) {
    char line[64];
    std::snprintf(line, sizeof line, "%d 1\n%010zu 00000 n \n", n, bytes.size());
    section += line;
    bytes += std::to_string(n) + " 0 obj\n" + text + "\nendobj\n";
  }
  const std::size_t xref = bytes.size();
  bytes += "xref\n" + section + extraEntries + "trailer\n<< " + trailerEntries + " /Prev " +
           std::to_string(prev) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return bytes;
}

struct AgreementCase {
  std::string name;
  std::function<std::string()> make;
  int pages;  // what every road must find, or kAnyCount
};

std::vector<AgreementCase> BuiltCases() {
  std::vector<AgreementCase> cases = {
      {"sound", [] { return ThreePages().Build(); }, 3},
      {"catalog and tree in an object stream, startxref broken", [] { return CatalogInObjectStream(true); },
       3},
      {"catalog and tree in an object stream", [] { return CatalogInObjectStream(false); }, 3},
      {"table broken, /Root names no object",
       [] {
         std::string bytes = ThreePages().Build("/Root 42 0 R");
         bytes.replace(bytes.find("xref\n0 9"), 4, "xzef");
         return bytes;
       },
       3},
      {"junk before the header, offsets from the header",
       [] { return std::string(300, 'J') + ThreePages().Build(); }, 3},
      {"header after 1100 bytes of junk", [] { return std::string(1100, ' ') + ThreePages().Build(); }, 3},
      {"every offset 0",
       [] {
         lt::PdfFixture f = ThreePages();
         for (int n = 1; n <= 8; ++n) f.SetOffset(n, 0);
         return f.Build();
       },
       3},
      {"every offset beyond the file",
       [] {
         lt::PdfFixture f = ThreePages();
         for (int n = 1; n <= 8; ++n) f.SetOffset(n, 900000 + n);
         return f.Build();
       },
       3},
      {"an update marks a page free that the tree still names",
       [] { return Update(ThreePages().Build(), {}, "5 1\n0000000000 00001 f \n", "/Size 9 /Root 1 0 R"); },
       3},
      {"the newest trailer lacks /Root",
       [] {
         return Update(ThreePages().Build(),
                       {{2, "<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 /MediaBox [0 0 200 200] >>"}}, "",
                       "/Size 9");
       },
       2},
      {"an update's table section cut short",
       [] {
         std::string bytes = Update(
             ThreePages().Build(), {{2, "<< /Type /Pages /Kids [7 0 R] /Count 1 /MediaBox [0 0 200 200] >>"}},
             "", "/Size 9 /Root 1 0 R");
         return bytes.substr(0, bytes.rfind("trailer")) + "startxref\n" +
                bytes.substr(bytes.rfind("startxref\n") + 10);
       },
       1},
  };
  // A download that stopped: the file cut at several points. Whatever the
  // repair finds, both roads find it.
  for (int percent : {30, 50, 70, 90}) {
    cases.push_back({"cut at " + std::to_string(percent) + " %",
                     [percent] {
                       const std::string whole = ThreePages().Build();
                       return whole.substr(0, whole.size() * static_cast<std::size_t>(percent) / 100);
                     },
                     kAnyCount});
  }
  return cases;
}

// The inputs fuzzing once found the roads disagreeing on.
std::vector<AgreementCase> FuzzCases() {
  std::vector<AgreementCase> cases;
  const fs::path folder =
      fs::path(LEAFCUTTER_SOURCE_DIR) / "tests" / "fuzz-regressions" / "fuzz_document_road";
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const fs::path path = entry.path();
    cases.push_back(
        {"fuzz input " + path.filename().string(), [path] { return lt::ReadBytes(path); }, kAnyCount});
  }
  return cases;
}

// The saved image reads back with pages pages in both roads.
void ExpectReadsBack(const std::string& saved, int pages) {
  TPDFDocument again;
  ASSERT_EQ(again.LoadFromBytes(saved, u""), kLoadOk);
  EXPECT_EQ(again.PageTree().PageCount(), pages);
  EXPECT_EQ(AnalysedPages(saved), pages);
}

TEST(RoadAgreement, DamagedFilesCountTheSamePagesInEveryRoad) {
  std::vector<AgreementCase> cases = BuiltCases();
  for (AgreementCase& c : FuzzCases()) cases.push_back(std::move(c));
  ASSERT_GE(cases.size(), BuiltCases().size() + 3);  // the fuzz inputs are there
  for (const AgreementCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = c.make();
    const int analysed = AnalysedPages(bytes);
    TPDFDocument document;
    const int outcome = document.LoadFromBytes(bytes, u"");
    const int loaded = outcome == kLoadOk ? document.PageTree().PageCount() : -1;
    // A file without pages may be refused by one road and counted 0 by the other.
    EXPECT_EQ(std::max(analysed, 0), std::max(loaded, 0));
    if (c.pages != kAnyCount) {
      EXPECT_EQ(loaded, c.pages);
    }
    if (loaded <= 0) continue;

    // The page copy of every page.
    std::string copy;
    const std::string every = "1-" + std::to_string(loaded);
    ASSERT_EQ(DirectCopyPages(bytes, u"", std::u16string(every.begin(), every.end()), copy), 0);
    EXPECT_EQ(AnalysedPages(copy), loaded);

    // What the loader saves, as it is and with its first page removed.
    ExpectReadsBack(document.SaveToString(), loaded);
    if (loaded > 1) {
      std::vector<std::int32_t> removed;
      if (TPDFIndRef* kid = document.PageTree().PageKidReference(1))
        removed.push_back(kid->RefObjectNumber());
      document.PageTree().DeletePages(1, 1);
      document.NoteRemovedPages(removed);
      ExpectReadsBack(document.SaveToString(), loaded - 1);
    }
  }
}

}  // namespace
