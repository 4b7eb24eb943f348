// Facade: handles, the document list, error codes, page ranges and
// KeepPageRanges.
#include <gtest/gtest.h>

#include "engine/document/PageRanges.h"
#include "engine/facade/NumberedFacade.h"
#include "tests/document/DocumentTestSupport.h"

namespace leafcutter::engine {
namespace {

namespace fs = std::filesystem;
using testing::NestedFivePages;
using testing::PdfFixture;

class FacadeTest : public ::testing::Test {
 protected:
};

TEST(DocumentPageRanges, ParseCases) {
  // With all flags off, blanks and stray characters drop out before numbers are read, so "2 5" is
  // page 25 and "1;3" is 13. A malformed part is skipped without losing its neighbours: "7, 1-3-9,
  // 2" gives 7 and 2. A repeated page keeps its first place, so "3,3,2-4" gives 3, 2, 4.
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
    std::vector<int> expected = c.pages;
    // The end of a range is clamped to 40, unlike a single number outside 1 to 40, which is
    // dropped, as 0 and 41 are above.
    if (c.text == u"1-2000000000")
      for (int i = 1; i <= 40; ++i) expected.push_back(i);
    EXPECT_EQ(ParsePageRanges(c.text, 1, 40, false, false, false, false, false), expected);
  }
  // The first flag sorts the result: 5, 2, 3 becomes 2, 3, 5, with the second 3 merged and 40
  // dropped as past page 10.
  EXPECT_EQ(ParsePageRanges(u"5, 2-3, 3, 40", 1, 10, true, false, false, false, false),
            (std::vector<int>{2, 3, 5}));
  // The second flag keeps repeats.
  EXPECT_EQ(ParsePageRanges(u"2,2", 1, 10, false, true, false, false, false), (std::vector<int>{2, 2}));
  // The third flag refuses the whole text for a repeat, instead of merging it.
  EXPECT_TRUE(ParsePageRanges(u"2,2", 1, 10, false, false, true, false, false).empty());
  EXPECT_TRUE(ParsePageRanges(u"1 2", 1, 10, false, false, false, true, false).empty());
  // The last flag refuses the whole text for a page out of range, where otherwise only the 11
  // would be dropped.
  EXPECT_TRUE(ParsePageRanges(u"1,11", 1, 10, false, false, false, false, true).empty());
}

TEST_F(FacadeTest, HandlesAndDocumentList) {
  TNumberedFacade pdf;
  // A new facade already holds one blank, one-page document, so the two loads below bring the
  // count to 3.
  const std::int32_t first = pdf.CurrentHandle();
  EXPECT_EQ(first, kHandleBase);
  ASSERT_EQ(pdf.LoadDocumentString(NestedFivePages(), u""), 1);
  const std::int32_t second = pdf.CurrentHandle();
  EXPECT_EQ(second, kHandleBase + 1);
  ASSERT_EQ(pdf.LoadDocumentString(NestedFivePages(), u""), 1);
  const std::int32_t third = pdf.CurrentHandle();
  EXPECT_EQ(pdf.DocumentCount(), 3u);
  // Dropping the current one makes the previous current.
  EXPECT_EQ(pdf.DropDocument(third), 1);
  EXPECT_EQ(pdf.CurrentHandle(), second);
  EXPECT_EQ(pdf.MakeDocumentCurrent(third), 0);
  EXPECT_EQ(pdf.DropDocument(third), 0);
  // Handles are never reused.
  ASSERT_EQ(pdf.LoadDocumentString(NestedFivePages(), u""), 1);
  // The dropped third document had kHandleBase + 2, and that number stays retired.
  EXPECT_EQ(pdf.CurrentHandle(), kHandleBase + 3);
  EXPECT_EQ(pdf.MakeDocumentCurrent(first), 1);
  EXPECT_EQ(pdf.GetPageTotal(), 1);
  // Dropping the first document makes the second current.
  EXPECT_EQ(pdf.DropDocument(first), 1);
  EXPECT_EQ(pdf.CurrentHandle(), second);
  for (std::int32_t bad : {0, -1, 0x18000000, kHandleBase + 99, 0x7FFFFFFF})
    EXPECT_EQ(pdf.MakeDocumentCurrent(bad), 0) << bad;
  // Dropping the only document leaves a fresh empty one.
  TNumberedFacade single;
  // The replacement takes the next handle, kHandleBase + 1, so the old handle does not come to
  // mean the new document.
  EXPECT_EQ(single.DropDocument(kHandleBase), 1);
  EXPECT_EQ(single.DocumentCount(), 1u);
  EXPECT_EQ(single.GetPageTotal(), 1);
  EXPECT_EQ(single.CurrentHandle(), kHandleBase + 1);
  EXPECT_EQ(single.NewDocument(), kHandleBase + 2);
}

TEST_F(FacadeTest, LoadErrorCodes) {
  TNumberedFacade pdf;
  // Kept to show that none of the failed loads below changes the current document.
  const std::int32_t before = pdf.CurrentHandle();
  EXPECT_EQ(pdf.LoadDocumentFile((testing::ScratchDir() / "nope.pdf").u16string(), u""), 0);
  EXPECT_EQ(pdf.LastErrorValue(), 401);
  EXPECT_EQ(pdf.LoadDocumentFile(testing::ScratchDir().u16string(), u""), 0);  // a folder
  EXPECT_EQ(pdf.LastErrorValue(), 401);
  EXPECT_EQ(pdf.LoadDocumentString("hello", u""), 0);
  EXPECT_EQ(pdf.LastErrorValue(), 401);
  PdfFixture enc;
  enc.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  enc.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  enc.Object(3, "<< /Type /Page /Parent 2 0 R >>");
  enc.Object(4, "<< /Filter /Standard /V 1 /R 2 >>");
  TPDFLoadHooks hooks = DefaultLoadHooks();
  // Stands in for real decryption: only the password "secret" is accepted, so the fixture needs no
  // valid key entries in object 4.
  hooks.OpenEncrypted = [](TPDFDocument&, TPDFDictionary&, std::int32_t, std::u16string_view password) {
    return TPDFPasswordCheck{password == u"secret", false};
  };
  pdf.SetLoadHooks(hooks);
  EXPECT_EQ(pdf.LoadDocumentString(enc.Build("/Root 1 0 R /Encrypt 4 0 R /ID [<01> <01>]"), u""), 0);
  // A refused password has its own code, apart from the 401 given for a missing file, a folder or
  // text that is no PDF.
  EXPECT_EQ(pdf.LastErrorValue(), 404);
  EXPECT_EQ(pdf.CurrentHandle(), before);
  EXPECT_EQ(pdf.LoadDocumentString(enc.Build("/Root 1 0 R /Encrypt 4 0 R /ID [<01> <01>]"), u"secret"), 1);
  // A successful load clears the error left by the refused one.
  EXPECT_EQ(pdf.LastErrorValue(), 0);
  EXPECT_TRUE(pdf.CurrentDocument().UserAccepted);
}

TEST_F(FacadeTest, KeepPageRanges) {
  const fs::path input = testing::ScratchDir() / "keep-in.pdf";
  testing::WriteBytes(input, NestedFivePages());
  struct Case {
    std::u16string ranges;
    // The source pages expected in the result, in ascending order without repeats, however the
    // text orders them: "3-1" gives 1, 2, 3. Empty means the call must fail, as for "11-20" on a
    // five-page file.
    std::vector<int> pages;
  } cases[] = {{u"1-3", {1, 2, 3}}, {u"3-1", {1, 2, 3}}, {u"2,2,2", {2}}, {u"5, 4 , 2", {2, 4, 5}},
               {u"0", {}},          {u"abc", {}},        {u"11-20", {}},  {u"", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Run("true") == 0 ? std::string(c.ranges.begin(), c.ranges.end()) : "");
    // A new facade for each case keeps the handles, document count and last error of one case out
    // of the next.
    TNumberedFacade pdf;
    ASSERT_EQ(pdf.LoadDocumentFile(input.u16string(), u""), 1);
    const std::int32_t source = pdf.CurrentHandle();
    const std::size_t documents = pdf.DocumentCount();
    int result = pdf.KeepPageRanges(c.ranges);
    // A refusal must leave no trace but the error code: the source stays current and no half-made
    // document joins the list.
    if (c.pages.empty()) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(pdf.LastErrorValue(), 412);
      EXPECT_EQ(pdf.CurrentHandle(), source);
      EXPECT_EQ(pdf.DocumentCount(), documents);
      continue;
    }
    ASSERT_EQ(result, 1);
    // The kept pages become a new, current document, and the source stays in the list beside it.
    EXPECT_NE(pdf.CurrentHandle(), source);
    EXPECT_EQ(pdf.DocumentCount(), documents + 1);
    EXPECT_EQ(pdf.GetPageTotal(), static_cast<int>(c.pages.size()));
    EXPECT_EQ(pdf.ReadInfoEntry(6), TNumberedFacade::kIdentification);
    const fs::path output = testing::ScratchDir() / "keep-out.pdf";
    ASSERT_EQ(pdf.SaveDocumentFile(output.u16string()), 1);
    std::string check;
    EXPECT_EQ(testing::Run("qpdf --check '" + output.string() + "'", &check), 0) << check;
    EXPECT_EQ(testing::PdfInfoPages(output), static_cast<int>(c.pages.size()));
    // Output pages are numbered from 1 without gaps, so for "5, 4 , 2" output pages 1, 2 and 3 are
    // compared with input pages 2, 4 and 5.
    for (std::size_t i = 0; i < c.pages.size(); ++i)
      EXPECT_EQ(testing::RenderPage(output, static_cast<int>(i) + 1), testing::RenderPage(input, c.pages[i]))
          << c.pages[i];
  }
}

TEST_F(FacadeTest, KeepPageRangesRewritesLinksAndFields) {
  PdfFixture f;
  // Objects 7 and 8 are each both a form field and its widget, reachable from the field list as
  // well as from a page, so dropping page 3 must also take object 8 out of /Fields.
  f.Object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [7 0 R 8 0 R] >> >>");
  f.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
  f.Object(3, "<< /Type /Page /Parent 2 0 R /Annots [6 0 R 7 0 R] >>");
  f.Object(4, "<< /Type /Page /Parent 2 0 R >>");
  f.Object(5, "<< /Type /Page /Parent 2 0 R /Annots [8 0 R] >>");
  // A link to the dropped page 2 and a field widget pointing back to its page.
  f.Object(6, "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /Dest [4 0 R /Fit] /Next 6 0 R >>");
  f.Object(7, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 1 1] /P 3 0 R >>");
  f.Object(8, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (b) /Rect [0 0 1 1] /P 5 0 R >>");
  TNumberedFacade pdf;
  ASSERT_EQ(pdf.LoadDocumentString(f.Build(), u""), 1);
  // Object 6 names itself under /Next, so this call must also cope with a cycle of references.
  ASSERT_EQ(pdf.KeepPageRanges(u"1"), 1);
  // Taken after KeepPageRanges, since that call makes the new document the current one.
  TPDFDocument& doc = pdf.CurrentDocument();
  TPDFDictionary* page = doc.PageTree().FindPage(1);
  auto* annots = doc.ResolveAs<TPDFArray>(page->Lookup("Annots"));
  ASSERT_NE(annots, nullptr);
  // The link to the dropped page leads nowhere now: it loses its destination.
  auto* link = doc.ResolveAs<TPDFDictionary>(annots->Item(0));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->Lookup("Dest"), nullptr);
  // Still at index 1, because the link stays in /Annots and loses only its destination.
  auto* widget = doc.ResolveAs<TPDFDictionary>(annots->Item(1));
  // Compares the reference itself, not what it resolves to: /P must carry the page's object number
  // in the new document, which need not be the 3 it had in the source.
  EXPECT_EQ(As<TPDFIndRef>(widget->Lookup("P"))->RefObjectNumber(), page->ObjectNumber());
  auto* form = doc.ResolveAs<TPDFDictionary>(doc.Catalog()->Lookup("AcroForm"));
  ASSERT_NE(form, nullptr);
  auto* fields = doc.ResolveAs<TPDFArray>(form->Lookup("Fields"));
  ASSERT_EQ(fields->Count(), 1u);  // only the field of the kept page
  EXPECT_EQ(doc.ResolveAs<TPDFDictionary>(fields->Item(0))->GetText("T"), "a");
}

}  // namespace
}  // namespace leafcutter::engine
