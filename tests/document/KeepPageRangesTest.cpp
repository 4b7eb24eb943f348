// Page ranges, and pages kept by range into a fresh document: what is copied
// saves as a document of its own, with links and fields of dropped pages cut.
#include <gtest/gtest.h>

#include "engine/document/PageRanges.h"
#include "engine/document/Document.h"
#include "engine/facade/internal/DocumentEdits.h"
#include "tests/document/DocumentTestSupport.h"

namespace leafcutter::engine {
namespace {

namespace fs = std::filesystem;
using testing::NestedFivePages;
using testing::PdfFixture;

// The five trailing flags are all false in the table, which fixes the lenient defaults: blanks and
// semicolons vanish, so "2 5" gives 25 and "1;3" gives 13. A malformed item such as "1-3-9" is
// skipped without spoiling its neighbours, and repeats keep only their first place, so "3,3,2-4"
// gives 3, 2, 4.
TEST(DocumentPageRanges, ParseCases) {
  struct Case {
    std::u16string text;
    std::vector<int> pages;
  } cases[] = {
      {u"1-3", {1, 2, 3}},
      {u"5-2", {5, 4, 3, 2}},
      {u"1-3-9", {}},
      {u"2 5", {25}},
      {u"5-", {}},
      {u"-5", {}},
      {u"7, 1-3-9, 2", {7, 2}},
      {u"1;3", {13}},
      {u"0,41,x", {}},
      {u"3,3,2-4", {3, 2, 4}},
      {u"99999999999", {}},
      {u"", {}},
      {u"1-2000000000", {}},  // filled below: clamped to the highest page
  };
  for (const Case& c : cases) {
    // The cases are const, so the clamped range is filled in on a copy: an upper end of 2000000000
    // must yield exactly pages 1 to 40.
    std::vector<int> expected = c.pages;
    if (c.text == u"1-2000000000")
      for (int i = 1; i <= 40; ++i) expected.push_back(i);
    EXPECT_EQ(ParsePageRanges(c.text, 1, 40, false, false, false, false, false), expected);
  }
  // Each call from here turns on one flag. The first sorts: 5, 2-3, 3 becomes 2, 3, 5, with the
  // repeated 3 dropped and 40 ignored as above the limit of 10.
  EXPECT_EQ(ParsePageRanges(u"5, 2-3, 3, 40", 1, 10, true, false, false, false, false),
            (std::vector<int>{2, 3, 5}));
  // The second flag keeps repeats, while the third makes a repeat empty the whole result.
  EXPECT_EQ(ParsePageRanges(u"2,2", 1, 10, false, true, false, false, false), (std::vector<int>{2, 2}));
  EXPECT_TRUE(ParsePageRanges(u"2,2", 1, 10, false, false, true, false, false).empty());
  // The fourth flag refuses a blank between digits instead of joining them to 12; the fifth lets
  // one page out of range, here 11, discard the valid page 1 too.
  EXPECT_TRUE(ParsePageRanges(u"1 2", 1, 10, false, false, false, true, false).empty());
  EXPECT_TRUE(ParsePageRanges(u"1,11", 1, 10, false, false, false, false, true).empty());
}

TEST(KeepPageRanges, CopiesTheListedPagesIntoAFreshDocument) {
  const fs::path input = testing::ScratchDir() / "keep-in.pdf";
  // The external renderer needs the input on disk, while each case loads its own source from the
  // same bytes in memory.
  testing::WriteBytes(input, NestedFivePages());
  struct Case {
    std::u16string ranges;
    std::vector<int> pages;
  } cases[] = {{u"1-3", {1, 2, 3}}, {u"3-1", {1, 2, 3}}, {u"2,2,2", {2}}, {u"5, 4 , 2", {2, 4, 5}},
               {u"0", {}},          {u"abc", {}},        {u"11-20", {}},  {u"", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Run("true") == 0 ? std::string(c.ranges.begin(), c.ranges.end()) : "");
    TPDFDocument source;
    ASSERT_EQ(source.LoadFromBytes(NestedFivePages(), u""), kLoadOk);
    std::unique_ptr<TPDFDocument> kept = facade_internal::MakeEmptyDocument(DefaultLoadHooks());
    const bool copied = CopyPagesFrom(*kept, source, c.ranges);
    EXPECT_EQ(source.PageTree().PageCount(), 5);  // the source is left as it was
    // An empty list means nothing was selected: the copy must report false, and there is no result
    // to save or render.
    if (c.pages.empty()) {
      EXPECT_FALSE(copied);
      continue;
    }
    ASSERT_TRUE(copied);
    EXPECT_EQ(kept->PageTree().PageCount(), static_cast<int>(c.pages.size()));
    int error = 0;
    EXPECT_EQ(kept->ReadInfoEntry(6, error), facade_internal::kIdentification);
    const fs::path output = testing::ScratchDir() / "keep-out.pdf";
    const std::string bytes = facade_internal::SaveDocumentBytes(*kept);
    ASSERT_FALSE(bytes.empty());
    testing::WriteBytes(output, bytes);
    std::string check;
    EXPECT_EQ(testing::Run("qpdf --check '" + output.string() + "'", &check), 0) << check;
    EXPECT_EQ(testing::PdfInfoPages(output), static_cast<int>(c.pages.size()));
    // Output page i + 1 must look like the source page at index i, so for 2, 4, 5 the second
    // output page is compared with input page 4. Pages 1-3 inherit their rotation and all five
    // their media box, so equal renderings also show that inherited attributes survive.
    for (std::size_t i = 0; i < c.pages.size(); ++i)
      EXPECT_EQ(testing::RenderPage(output, static_cast<int>(i) + 1), testing::RenderPage(input, c.pages[i]))
          << c.pages[i];
  }
}

TEST(KeepPageRanges, RewritesLinksAndFields) {
  PdfFixture f;
  // The form lists one field on page 1 and one on page 3, so keeping page 1 must split the list.
  // The link, object 6, also names itself as its Next, a cycle the copy has to get through.
  f.Object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [7 0 R 8 0 R] >> >>");
  f.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
  f.Object(3, "<< /Type /Page /Parent 2 0 R /Annots [6 0 R 7 0 R] >>");
  f.Object(4, "<< /Type /Page /Parent 2 0 R >>");
  f.Object(5, "<< /Type /Page /Parent 2 0 R /Annots [8 0 R] >>");
  // A link to the dropped page 2 and a field widget pointing back to its page.
  f.Object(6, "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /Dest [4 0 R /Fit] /Next 6 0 R >>");
  f.Object(7, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 1 1] /P 3 0 R >>");
  f.Object(8, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (b) /Rect [0 0 1 1] /P 5 0 R >>");
  TPDFDocument source;
  ASSERT_EQ(source.LoadFromBytes(f.Build(), u""), kLoadOk);
  std::unique_ptr<TPDFDocument> scratch = facade_internal::MakeEmptyDocument(DefaultLoadHooks());
  ASSERT_TRUE(CopyPagesFrom(*scratch, source, u"1"));
  // Read back as a document of its own.
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(facade_internal::SaveDocumentBytes(*scratch), u""), kLoadOk);
  TPDFDictionary* page = doc.PageTree().FindPage(1);
  auto* annots = doc.ResolveAs<TPDFArray>(page->Lookup("Annots"));
  ASSERT_NE(annots, nullptr);
  // The link to the dropped page leads nowhere now: it loses its destination.
  auto* link = doc.ResolveAs<TPDFDictionary>(annots->Item(0));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->Lookup("Dest"), nullptr);
  auto* widget = doc.ResolveAs<TPDFDictionary>(annots->Item(1));
  // The copy may renumber objects, so the widget's P is compared with the number of the reloaded
  // page, not with the source's 3.
  EXPECT_EQ(As<TPDFIndRef>(widget->Lookup("P"))->RefObjectNumber(), page->ObjectNumber());
  auto* form = doc.ResolveAs<TPDFDictionary>(doc.Catalog()->Lookup("AcroForm"));
  ASSERT_NE(form, nullptr);
  auto* fields = doc.ResolveAs<TPDFArray>(form->Lookup("Fields"));
  // This stops the test on a wrong count, before the item at index 0 is read.
  ASSERT_EQ(fields->Count(), 1u);  // only the field of the kept page
  EXPECT_EQ(doc.ResolveAs<TPDFDictionary>(fields->Item(0))->GetText("T"), "a");
}

}  // namespace
}  // namespace leafcutter::engine
