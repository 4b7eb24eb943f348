// Loading, page lookup, inherited attributes, deletion with the resource
// purge and the /Count updates, outline clean-up, the object index.
#include <gtest/gtest.h>

#include "engine/document/Document.h"
#include "engine/document/PageRanges.h"
#include "engine/facade/internal/DocumentEdits.h"
#include "tests/document/DocumentTestSupport.h"

namespace leafcutter::engine {
namespace {

using testing::NestedFivePages;
using testing::PdfFixture;

// Deletes a run of pages as the engine's page removal does.
int RemovePages(TPDFDocument& doc, int start, int count) {
  return facade_internal::RemovePageRun(doc, start, count);
}

class DocumentTest : public ::testing::Test {
 protected:
  std::unique_ptr<TPDFDocument> Load(const std::string& bytes, int expected = kLoadOk) {
    auto doc = std::make_unique<TPDFDocument>();
    EXPECT_EQ(doc->LoadFromBytes(bytes, u""), expected);
    return doc;
  }
  static std::string Image(TPDFDocument& doc, int number) {
    auto* s = As<TPDFStream>(doc.ResolveObjectNumber(number));
    return s != nullptr ? std::string(s->RawData()) : "<none>";
  }
};

TEST_F(DocumentTest, ShellSortKeepsTheEngineWinnerForRepeatedNumbers) {
  // Positions 0..6; number 5 occurs three times. The winner is the entry the
  // gap sequence (3, 1) leaves first.
  std::vector<std::pair<std::int32_t, std::size_t>> index{{5, 0}, {9, 1}, {5, 2}, {1, 3},
                                                          {5, 4}, {2, 5}, {7, 6}};
  ShellSortObjectIndex(index);
  for (std::size_t i = 1; i < index.size(); ++i) EXPECT_LE(index[i - 1].first, index[i].first);
  auto first5 = std::find_if(index.begin(), index.end(), [](auto& e) { return e.first == 5; });
  // Gap 3 moves the 5 from position 4 ahead of the others; gap 1 keeps it there.
  EXPECT_EQ(first5->second, 4u);
}

TEST_F(DocumentTest, LoadFindsPagesAndInheritedAttributes) {
  auto doc = Load(NestedFivePages());
  TPDFPageTree& tree = doc->PageTree();
  ASSERT_EQ(tree.PageCount(), 5);
  struct Case {
    int page;
    int object;
    double rotate;  // -1: none inherited
  } cases[] = {{1, 10, 90}, {3, 12, 90}, {4, 13, -1}, {5, 14, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    TPDFDictionary* page = tree.FindPage(c.page);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->ObjectNumber(), c.object);
    EXPECT_EQ(tree.PageKidReference(c.page)->RefObjectNumber(), c.object);
    auto* rotate = As<TPDFNumeric>(tree.InheritedAttribute(page, "Rotate"));
    if (c.rotate < 0)
      EXPECT_EQ(rotate, nullptr);
    else
      EXPECT_EQ(rotate->Value(), c.rotate);
    double w = 0, h = 0;
    tree.PageSize(page, w, h);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 200);
  }
  EXPECT_EQ(tree.FindPage(0), nullptr);
  EXPECT_EQ(tree.FindPage(6), nullptr);
  // Loading selected page 1, which now ends with an empty drawing layer.
  auto* contents = As<TPDFArray>(tree.FindPage(1)->Lookup("Contents"));
  ASSERT_NE(contents, nullptr);
  auto* layer =
      doc->ResolveAs<TPDFStream>(contents->Item(static_cast<std::ptrdiff_t>(contents->Count()) - 1));
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->RawData(), "");
  EXPECT_EQ(layer->Dictionary()->GetText("LC"), "iSTX");
  std::size_t before = doc->ObjectCount();
  tree.SelectWorkingPage(1);
  EXPECT_EQ(doc->ObjectCount(), before);  // selecting again adds nothing
}

// A tree that releases its pages holds none of them after counting (page 1,
// the working page, stays), finds each one again as it is in the file, lets
// a page go when asked, and keeps its pages loaded again before a deletion,
// which then does what it does on a tree that never released any.
TEST_F(DocumentTest, ReleasedPagesAreFoundAgainAndDeletionsStillWork) {
  auto loaded = [](TPDFDocument& doc, int number) { return doc.FindObject(number)->Loaded(); };
  auto lean = std::make_unique<TPDFDocument>();
  lean->PageTree().SetReleasePages(true);
  ASSERT_EQ(lean->LoadFromBytes(NestedFivePages(), u""), kLoadOk);
  auto full = Load(NestedFivePages());
  TPDFPageTree& tree = lean->PageTree();
  ASSERT_EQ(tree.PageCount(), 5);
  EXPECT_TRUE(loaded(*lean, 10));
  for (int page = 2; page <= 5; ++page) EXPECT_FALSE(loaded(*lean, 9 + page)) << page;
  for (int page : {3, 5, 3, 1}) {
    SCOPED_TRACE(page);
    TPDFDictionary* dict = tree.FindPage(page);
    ASSERT_NE(dict, nullptr);
    EXPECT_EQ(dict->ObjectNumber(), 9 + page);
    EXPECT_EQ(dict->Text(), full->PageTree().FindPage(page)->Text());
    auto* rotate = As<TPDFNumeric>(tree.InheritedAttribute(dict, "Rotate"));
    EXPECT_EQ(rotate != nullptr, page <= 3);
    // The working page stays; any other goes.
    EXPECT_EQ(tree.ReleasePage(page), page == 1 ? 0 : 9 + page);
    EXPECT_EQ(loaded(*lean, 9 + page), page == 1);
  }
  EXPECT_EQ(RemovePages(*lean, 2, 2), RemovePages(*full, 2, 2));
  ASSERT_EQ(tree.PageCount(), 3);
  EXPECT_FALSE(tree.ReleasesPages());
  for (int page = 1; page <= 3; ++page)
    EXPECT_EQ(tree.FindPage(page)->ObjectNumber(), full->PageTree().FindPage(page)->ObjectNumber());
  EXPECT_EQ(tree.ReleasePage(2), 0);  // pages stay loaded from now on
}

TEST_F(DocumentTest, BrokenKidAndCyclesHoldNoPages) {
  PdfFixture f;
  f.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  // Node 3 lists itself; 99 is a missing object; /Count does not match /Kids.
  f.Object(2, "<< /Type /Pages /Kids [3 0 R 99 0 R 4 0 R] /Count 4 >>");
  f.Object(3, "<< /Type /Pages /Parent 3 0 R /Kids [3 0 R 5 0 R] /Count 1 >>");
  f.Object(4, "<< /Type /Page /Parent 2 0 R >>");
  f.Object(5, "<< /Type /Page /Parent 3 0 R >>");
  auto doc = Load(f.Build());
  TPDFPageTree& tree = doc->PageTree();
  // Only the pages that exist count: no page is made up for the broken element.
  ASSERT_EQ(tree.PageCount(), 2);
  EXPECT_EQ(tree.FindPage(1)->ObjectNumber(), 5);
  EXPECT_EQ(tree.FindPage(2)->ObjectNumber(), 4);
  EXPECT_EQ(tree.FindPage(3), nullptr);
  bool said = false;
  for (const TPDFDiagnostic& d : doc->Diagnostics().Entries())
    said = said || d.Message == "the page tree holds 2 pages, it says 4";
  EXPECT_TRUE(said);
  // A /Parent cycle ends the inherited lookup.
  EXPECT_EQ(tree.InheritedAttribute(tree.FindPage(1), "MediaBox"), nullptr);
}

TEST_F(DocumentTest, UnreadableInputs) {
  EXPECT_EQ(TPDFDocument().LoadFromBytes("not a pdf at all", u""), kLoadUnreadable);
  PdfFixture noPages;
  noPages.Object(1, "<< /Type /Catalog >>");
  EXPECT_EQ(TPDFDocument().LoadFromBytes(noPages.Build(), u""), kLoadUnreadable);
  PdfFixture twoPoints("1.4.1");
  twoPoints.Object(1, "<< /Type /Catalog >>");
  EXPECT_EQ(TPDFDocument().LoadFromBytes(twoPoints.Build(), u""), kLoadUnreadable);
  // Encrypted files fail with the password outcome while no handler is connected.
  PdfFixture enc;
  enc.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  enc.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  enc.Object(3, "<< /Type /Page /Parent 2 0 R >>");
  enc.Object(4, "<< /Filter /Standard /V 1 /R 2 >>");
  TPDFDocument doc;
  TPDFLoadHooks hooks = doc.LoadHooks();
  hooks.OpenEncrypted = nullptr;
  doc.SetLoadHooks(hooks);
  EXPECT_EQ(doc.LoadFromBytes(enc.Build("/Root 1 0 R /Encrypt 4 0 R"), u""), kLoadPassword);
}

TEST_F(DocumentTest, LinearizedDictionaryIsEmptied) {
  PdfFixture g;
  g.Object(1, "<< /Linearized 1 /L 100 >>");
  g.Object(2, "<< /Type /Catalog /Pages 3 0 R >>");
  g.Object(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
  g.Object(4, "<< /Type /Page /Parent 3 0 R >>");
  auto doc = Load(g.Build("/Root 2 0 R"));
  EXPECT_TRUE(doc->Linearized);
  EXPECT_EQ(As<TPDFDictionary>(doc->ResolveObjectNumber(1))->Count(), 0u);
}

TEST_F(DocumentTest, JunkBeforeHeaderIsDroppedOnRetry) {
  // The table's offsets count from the header, so only the retry on the
  // shortened bytes (after "%PDF-" is found beyond the first 1024 bytes) loads.
  std::string junk(1500, 'x');
  auto doc = Load(junk + NestedFivePages());
  EXPECT_EQ(doc->PageTree().PageCount(), 5);
}

// Deleting runs of pages: which pages remain, and /Count on every node.
TEST_F(DocumentTest, DeleteRunsUpdateCountsInNestedTree) {
  struct Case {
    int start, count;
    std::vector<int> remaining;  // page objects in order
    int node3, node4;
  } cases[] = {
      {1, 1, {11, 12, 13, 14}, 2, 2},
      {3, 2, {10, 11, 14}, 2, 1},
      {5, 1, {10, 11, 12, 13}, 3, 1},
      {2, 4, {10}, 1, 0},
      {1, 4, {14}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.count));
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(NestedFivePages(), u""), kLoadOk);
    EXPECT_EQ(RemovePages(doc, c.start, c.count), static_cast<int>(c.remaining.size()));
    TPDFPageTree& tree = doc.PageTree();
    ASSERT_EQ(tree.PageCount(), static_cast<int>(c.remaining.size()));
    for (std::size_t i = 0; i < c.remaining.size(); ++i)
      EXPECT_EQ(tree.FindPage(static_cast<int>(i) + 1)->ObjectNumber(), c.remaining[i]);
    EXPECT_EQ(As<TPDFDictionary>(doc.ResolveObjectNumber(3))->GetInteger("Count", -1), c.node3);
    EXPECT_EQ(As<TPDFDictionary>(doc.ResolveObjectNumber(4))->GetInteger("Count", -1), c.node4);
    // Images of deleted pages are purged, those of kept pages intact.
    for (int k = 1; k <= 5; ++k) {
      bool kept = std::find(c.remaining.begin(), c.remaining.end(), 9 + k) != c.remaining.end();
      std::string expected = testing::ImageObject(k);
      expected = expected.substr(expected.find("stream\n") + 7, 12);
      EXPECT_EQ(Image(doc, 29 + k), kept ? expected : "123") << k;
    }
  }
}

TEST_F(DocumentTest, RemovePagesClampsAndKeepsTheLastPage) {
  struct Case {
    int start, count, result, pagesAfter;
  } cases[] = {{1, 5, 1, 1}, {3, 100, 2, 2}, {0, 1, 0, 5}, {6, 1, 0, 5}, {2, 0, 0, 5}, {2, -1, 0, 5}};
  for (const Case& c : cases) {
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(NestedFivePages(), u""), kLoadOk);
    EXPECT_EQ(RemovePages(doc, c.start, c.count), c.result) << c.start << "," << c.count;
    EXPECT_EQ(doc.PageTree().PageCount(), c.pagesAfter);
  }
  // The engine's own empty one-page document.
  std::unique_ptr<TPDFDocument> single = facade_internal::MakeEmptyDocument(DefaultLoadHooks());
  EXPECT_EQ(RemovePages(*single, 1, 1), 0);
  EXPECT_EQ(single->PageTree().PageCount(), 1);
}

// An image used by a deleted page must survive when a kept page reaches it
// by any road: shared directly, through an annotation's appearance stream,
// through a pattern, or through a nested form.
TEST_F(DocumentTest, PurgeSparesStreamsKeptPagesReachIndirectly) {
  PdfFixture f;
  f.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  f.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 200] >>");
  // Page 1 (kept): an annotation whose appearance draws image 20, a pattern
  // painting image 21, and a form whose own resources hold image 22.
  f.Object(3,
           "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Annots [6 0 R] "
           "/Resources << /Pattern << /P0 7 0 R >> /XObject << /Fm0 8 0 R >> >> >>");
  // Page 2 (deleted) names every image directly, plus its own image 23.
  f.Object(4,
           "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources << /XObject << "
           "/A 20 0 R /B 21 0 R /C 22 0 R /D 23 0 R >> >> >>");
  f.Object(5, testing::StreamObject("q Q"));
  f.Object(6, "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /AP << /N 9 0 R >> >>");
  f.Object(7, testing::StreamObject("/ImA Do",
                                    " /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] "
                                    "/XStep 1 /YStep 1 /Resources << /XObject << /ImA 21 0 R >> >>"));
  f.Object(8, testing::StreamObject("/Fm1 Do",
                                    " /Type /XObject /Subtype /Form /BBox [0 0 1 1] "
                                    "/Resources << /XObject << /Fm1 10 0 R >> >>"));
  f.Object(9, testing::StreamObject("/Im Do",
                                    " /Type /XObject /Subtype /Form /BBox [0 0 1 1] "
                                    "/Resources << /XObject << /Im 20 0 R >> >>"));
  f.Object(10, testing::StreamObject("/Im Do",
                                     " /Type /XObject /Subtype /Form /BBox [0 0 1 1] "
                                     "/Resources << /XObject << /Im 22 0 R >> >>"));
  for (int n = 20; n <= 23; ++n) f.Object(n, testing::ImageObject(n - 19));
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(f.Build(), u""), kLoadOk);
  ASSERT_EQ(RemovePages(doc, 2, 1), 1);
  for (int n = 20; n <= 22; ++n) EXPECT_EQ(Image(doc, n).size(), 12u) << n;
  EXPECT_EQ(Image(doc, 23), "123");
}

// Page-by-page deletion (the listed-page job's way): a content stream and an
// image shared by two pages survive the first deletion and the image goes
// once its last user is deleted.
TEST_F(DocumentTest, SharedStreamsSurviveUntilTheirLastPageGoes) {
  PdfFixture f;
  f.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  f.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 200 200] >>");
  f.Object(3, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>");
  for (int n : {4, 5})
    f.Object(n, "<< /Type /Page /Parent 2 0 R /Contents 7 0 R /Resources << /XObject << /Im 20 0 R >> >> >>");
  f.Object(6, testing::StreamObject(testing::PageContent(1)));
  f.Object(7, testing::StreamObject(testing::PageContent(2)));
  f.Object(20, testing::ImageObject(1));
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(f.Build(), u""), kLoadOk);
  ASSERT_EQ(RemovePages(doc, 2, 1), 2);
  EXPECT_EQ(Image(doc, 20).size(), 12u);
  EXPECT_EQ(Image(doc, 7), testing::PageContent(2));  // still drawn by the page that stays
  ASSERT_EQ(RemovePages(doc, 2, 1), 1);
  EXPECT_EQ(Image(doc, 20), "123");
  EXPECT_EQ(Image(doc, 6), testing::PageContent(1));
}

TEST_F(DocumentTest, InheritedResourcesOfKeptPageAreSpared) {
  PdfFixture f;
  f.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  f.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Resources << /XObject << /X 20 0 R >> >> >>");
  f.Object(3, "<< /Type /Page /Parent 2 0 R >>");
  f.Object(4, "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /X 20 0 R /Y 21 0 R >> >> >>");
  f.Object(20, testing::ImageObject(1));
  f.Object(21, testing::ImageObject(2));
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(f.Build(), u""), kLoadOk);
  ASSERT_EQ(RemovePages(doc, 2, 1), 1);
  EXPECT_EQ(Image(doc, 20).size(), 12u);
  EXPECT_EQ(Image(doc, 21), "123");
}

TEST_F(DocumentTest, OutlineCleanUpAfterDeletion) {
  std::string outline = "/Outlines 50 0 R";
  PdfFixture f;
  f.Object(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 50 0 R >>");
  f.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
  for (int n = 3; n <= 5; ++n) f.Object(n, "<< /Type /Page /Parent 2 0 R >>");
  f.Object(50, "<< /Type /Outline /First 51 0 R /Last 54 0 R >>");
  f.Object(51, "<< /Title (A) /Dest [4 0 R /XYZ 0 792 0] /Next 52 0 R /First 55 0 R >>");
  f.Object(52, "<< /Title (B) /Dest /Named /Next 53 0 R >>");
  f.Object(53, "<< /Title (C) /A << /S /GoTo /D [4 0 R /Fit] >> /Next 54 0 R >>");
  f.Object(54, "<< /Title (D) /Dest [3 0 R /Fit] /Next 51 0 R >>");  // cycle back to A
  f.Object(55, "<< /Title (A1) /A << /S /URI /URI (http://x) >> >>");
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(f.Build(), u""), kLoadOk);
  auto items = doc.OutlineItems();
  ASSERT_EQ(items.size(), 5u);  // A, A1, B, C, D: walk order, cycle ended
  EXPECT_EQ(items[1]->GetText("Title"), "A1");
  ASSERT_EQ(RemovePages(doc, 2, 1), 2);
  EXPECT_EQ(items[0]->Lookup("Dest"), nullptr);
  EXPECT_EQ(items[0]->GetText("Title"), "A");
  EXPECT_NE(items[1]->Lookup("A"), nullptr);
  EXPECT_NE(items[2]->Lookup("Dest"), nullptr);
  EXPECT_EQ(items[3]->Lookup("A"), nullptr);
  EXPECT_NE(items[4]->Lookup("Dest"), nullptr);
  EXPECT_EQ(doc.ResolveAs<TPDFDictionary>(doc.Catalog()->Lookup("Outlines"))->TypeName(), "Outlines");

  // A document without an outline gains an empty one.
  TPDFDocument plain;
  ASSERT_EQ(plain.LoadFromBytes(NestedFivePages(), u""), kLoadOk);
  ASSERT_EQ(RemovePages(plain, 1, 1), 4);
  auto* root = plain.ResolveAs<TPDFDictionary>(plain.Catalog()->Lookup("Outlines"));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->Count(), 0u);
}

TEST_F(DocumentTest, InsertBlankPagesAndMerge) {
  TPDFDocument doc;
  doc.MakeEmpty();
  TPDFPageTree& tree = doc.PageTree();
  tree.InsertBlankPages(2, 3, 300, 400);
  ASSERT_EQ(tree.PageCount(), 4);
  double w, h;
  tree.PageSize(tree.FindPage(3), w, h);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 400);
  tree.InsertBlankPages(1, 1, 100, 100);
  ASSERT_EQ(tree.PageCount(), 5);
  tree.PageSize(tree.FindPage(1), w, h);
  EXPECT_EQ(w, 100);
  tree.SelectWorkingPage(2);
  tree.WorkingContents().back()->SetData("1 0 0 rg", false);
  tree.MergeWorkingPageContents();
  ASSERT_EQ(tree.WorkingContents().size(), 1u);
  EXPECT_EQ(tree.WorkingContents()[0]->Decode(), "q\n1 0 0 rg\nQ\n");
}

}  // namespace
}  // namespace leafcutter::engine

namespace leafcutter::engine {
namespace {

// A tree nested far deeper than any real file: lookups and deletion end
// without exhausting the stack.
// Stream bodies read from a document's bytes are views of them. Every road
// that lets go of those bytes (the source of a page copy going, a reload of
// the same document from what it saved, an emptied document) must leave no
// view behind: the sanitizer run reads every body after the bytes are gone.
TEST(DocumentStreams, BodiesNeverOutliveTheBytesTheyBorrow) {
  auto contents = [](TPDFDocument& doc, int page) -> TPDFStream* {
    TPDFDictionary* dict = doc.PageTree().FindPage(page);
    if (dict == nullptr) return nullptr;
    TPDFObject* entry = dict->Lookup("Contents");
    if (auto* list = doc.ResolveAs<TPDFArray>(entry)) entry = list->Item(0);  // a drawing layer follows
    return doc.ResolveAs<TPDFStream>(entry);
  };
  auto expectPages = [&](TPDFDocument& doc, const std::vector<int>& pages) {
    ASSERT_EQ(doc.PageTree().PageCount(), static_cast<int>(pages.size()));
    for (std::size_t i = 0; i < pages.size(); ++i) {
      TPDFStream* stream = contents(doc, static_cast<int>(i) + 1);
      ASSERT_NE(stream, nullptr);
      EXPECT_EQ(stream->Decode(), testing::PageContent(pages[i])) << "page " << i + 1;
    }
  };

  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(NestedFivePages(), u""), kLoadOk);  // its bytes are its own
  TPDFStream* first = contents(doc, 1);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->RawDataBorrowed());
  EXPECT_GE(first->RawData().data(), doc.Bytes().data());
  EXPECT_LE(first->RawData().data() + first->RawData().size(), doc.Bytes().data() + doc.Bytes().size());
  expectPages(doc, {1, 2, 3, 4, 5});

  // Pages copied into another document take copies: their source goes first.
  TPDFDocument target;
  target.MakeEmpty();
  {
    TPDFDocument source;
    ASSERT_EQ(source.LoadFromBytes(NestedFivePages(), u""), kLoadOk);
    expectPages(source, {1, 2, 3, 4, 5});
    ASSERT_TRUE(CopyPagesFrom(target, source, u"2-3"));
  }
  expectPages(target, {2, 3});
  EXPECT_FALSE(contents(target, 1)->RawDataBorrowed());
  const std::string copied = target.SaveToString();
  TPDFDocument copiedBack;
  ASSERT_EQ(copiedBack.LoadFromBytes(copied, u""), kLoadOk);
  expectPages(copiedBack, {2, 3});

  // Reloaded from what it saved: the first bytes go with everything read
  // from them, and the values come from the new bytes.
  ASSERT_EQ(RemovePages(doc, 2, 1), 4);
  std::string saved = doc.SaveToString();
  ASSERT_FALSE(saved.empty());
  ASSERT_EQ(doc.LoadFromBytes(std::move(saved), u""), kLoadOk);
  expectPages(doc, {1, 3, 4, 5});
  EXPECT_TRUE(contents(doc, 2)->RawDataBorrowed());
  ASSERT_EQ(doc.LoadFromBytes(doc.SaveToString(), u""), kLoadOk);
  expectPages(doc, {1, 3, 4, 5});

  // A forgotten value is read again from the bytes.
  const std::int32_t number = contents(doc, 1)->ObjectNumber();
  ASSERT_TRUE(doc.ForgetValue(number));
  expectPages(doc, {1, 3, 4, 5});

  // An emptied document lets go of its bytes and the values read from them.
  doc.MakeEmpty();
  EXPECT_TRUE(doc.Bytes().empty());
  TPDFDocument empty;
  ASSERT_EQ(empty.LoadFromBytes(doc.SaveToString(), u""), kLoadOk);
  EXPECT_EQ(empty.PageTree().PageCount(), 1);
}

TEST(DocumentBounds, DeepPageTreeEndsTheWalk) {
  testing::PdfFixture f;
  f.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  const int depth = 3000;
  for (int n = 2; n < 2 + depth; ++n)
    f.Object(n, "<< /Type /Pages /Parent " + std::to_string(n > 2 ? n - 1 : 2) + " 0 R /Kids [" +
                    std::to_string(n + 1) + " 0 R] /Count 2 >>");
  f.Object(2 + depth, "<< /Type /Page /Parent " + std::to_string(1 + depth) + " 0 R >>");
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromBytes(f.Build(), u""), kLoadOk);
  EXPECT_EQ(doc.PageTree().FindPage(1), nullptr);
  EXPECT_EQ(RemovePages(doc, 1, 1), 0);  // reported as not done, no crash
}

}  // namespace
}  // namespace leafcutter::engine
