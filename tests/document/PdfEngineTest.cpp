// The typed engine API: one opening of a file serves facts, page copies and
// documents rendered on several threads; failures keep their kind.
#include <gtest/gtest.h>

#include <thread>

#include "engine/include/PdfEngine.h"
#include "tests/document/DocumentTestSupport.h"
#include "tests/objects/PdfFixture.h"
#include "tests/support/PdfObjects.h"

namespace leafcutter::engine {
namespace {

namespace fs = std::filesystem;
using testing::NestedFivePages;

TEST(PdfEngine, OneOpeningGivesFactsCopiesAndDocumentsForEveryThread) {
  const fs::path file = testing::ScratchDir() / "api-five.pdf";
  testing::WriteBytes(file, NestedFivePages());
  PdfResult<PdfFile> opened = PdfFile::Open(file.string());
  ASSERT_TRUE(opened) << opened.Error().Message;
  EXPECT_EQ(opened->Facts().PageCount, 5);
  EXPECT_EQ(opened->Facts().FileSize, fs::file_size(file));
  EXPECT_FALSE(opened->Facts().Encrypted);

  // Copies in the order given, repeats kept, pages outside the file left
  // out; qpdf and pdfinfo read the result as we do.
  PdfResult<std::string> copy = opened->CopyPages({5, 1, 1, 9});
  ASSERT_TRUE(copy) << copy.Error().Message;
  const fs::path copied = testing::ScratchDir() / "api-copy.pdf";
  testing::WriteBytes(copied, *copy);
  EXPECT_EQ(testing::PdfInfoPages(copied), 3);
  EXPECT_EQ(testing::RenderPage(copied, 1), testing::RenderPage(file, 5));
  EXPECT_EQ(opened->CopyPages({0, 6}).Error().Kind, PdfErrorKind::NoPages);

  // Documents opened from the one reading, rendered on two threads at once,
  // draw what a document of their own draws.
  PdfResult<PdfDocument> alone = LoadDocumentFile(file.string(), "");
  ASSERT_TRUE(alone);
  std::vector<std::vector<std::uint8_t>> expected;
  for (int page = 1; page <= 5; ++page) expected.push_back(alone->RenderPage(page, 36).Raster.Pixels);
  std::vector<std::vector<std::uint8_t>> got[2];
  auto work = [&](int t) {
    PdfResult<PdfDocument> doc = opened->OpenDocument();
    if (!doc) return;
    for (int round = 0; round < 3; ++round)
      for (int page = 1; page <= 5; ++page) got[t].push_back(doc->RenderPage(page, 36).Raster.Pixels);
  };
  std::thread a(work, 0), b(work, 1);
  a.join();
  b.join();
  for (int t = 0; t < 2; ++t) {
    ASSERT_EQ(got[t].size(), 15u);
    for (std::size_t i = 0; i < got[t].size(); ++i) EXPECT_EQ(got[t][i], expected[i % 5]) << t << " " << i;
  }
}

// A document keeps its fonts from page to page and frees the images a page
// drew. A hostile file may name one stream both as a Type3 glyph procedure
// and as an image: the later pages must not reach the freed stream through a
// kept font, and draw as they do in a document of their own.
TEST(PdfEngine, KeptFontsNeverReachAnImageFreedAfterItsPage) {
  const std::string both = testing::StreamObject("1000 0 0 0 750 750 d1 0 0 750 750 re f",
                                                 " /Type /XObject /Subtype /Image /Width 1 /Height 1"
                                                 " /ColorSpace /DeviceGray /BitsPerComponent 8");
  const std::string text = "BT /F1 24 Tf 10 10 Td (aaa) Tj ET";
  testing::PdfFixture pdf;
  pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 100 100] >>")
      .Object(3,
              "<< /Type /Page /Parent 2 0 R /Contents 7 0 R"
              " /Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >> >>")
      .Object(4, "<< /Type /Page /Parent 2 0 R /Contents 8 0 R /Resources << /Font << /F1 5 0 R >> >> >>")
      .Object(5,
              "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 750 750] /FontMatrix [.001 0 0 .001 0 0]"
              " /CharProcs << /a 6 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97"
              " /LastChar 97 /Widths [1000] >>")
      .Object(6, both)
      .Object(7, testing::StreamObject(text + " q 20 0 0 20 60 60 cm /Im1 Do Q"))
      .Object(8, testing::StreamObject(text));
  const std::string bytes = pdf.Build();

  PdfResult<PdfDocument> kept = PdfDocument::FromBytes(bytes);
  ASSERT_TRUE(kept) << kept.Error().Message;
  std::vector<PdfRenderedPage> pages;
  std::vector<std::uint8_t> bmp;
  for (int page : {1, 2, 1, 2}) pages.push_back(kept->RenderPage(page, 72));
  // The preview's road frees the image too, while page 2's render keeps the font.
  kept->RenderPageBmp(1, 72, bmp);
  pages.push_back(kept->RenderPage(2, 72));
  const int order[] = {1, 2, 1, 2, 2};
  for (int i = 0; i < 5; ++i) {
    PdfResult<PdfDocument> alone = PdfDocument::FromBytes(bytes);
    ASSERT_TRUE(alone);
    const PdfRenderedPage fresh = alone->RenderPage(order[i], 72);
    EXPECT_EQ(pages[i].Raster.Pixels, fresh.Raster.Pixels) << i;
    EXPECT_EQ(pages[i].Report.Items.size(), fresh.Report.Items.size()) << i;
  }
  // The glyphs were drawn: the second page is not white.
  EXPECT_NE(std::count(pages[1].Raster.Pixels.begin(), pages[1].Raster.Pixels.end(), 255),
            static_cast<std::ptrdiff_t>(pages[1].Raster.Pixels.size()));
}

// A document opened from a file for rendering lets each page go once it is
// drawn, with its content streams, while its fonts stay for the next pages.
// A hostile file may name a page's content stream as a kept Type3 font's
// glyph procedure, or hold a font's dictionary inside a page: the fonts must
// not outlive what they point into, and every page draws as it does in a
// document of its own.
TEST(PdfEngine, ReleasedPagesTakeTheKeptFontsThatPointIntoThem) {
  const std::string glyph = "1000 0 0 0 750 750 d1 0 0 750 750 re f";
  const std::string type3 =
      "/Type /Font /Subtype /Type3 /FontBBox [0 0 750 750] /FontMatrix [.001 0 0 .001 0 0]"
      " /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [1000]";
  const std::string text = "BT /F1 24 Tf 10 10 Td (aaa) Tj ET";
  testing::PdfFixture pdf;
  pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 9 0 R] /Count 3 /MediaBox [0 0 100 100] >>")
      .Object(3, "<< /Type /Page /Parent 2 0 R /Contents 7 0 R /Resources << /Font << /F1 5 0 R >> >> >>")
      .Object(4, "<< /Type /Page /Parent 2 0 R /Contents 8 0 R >>")
      .Object(5, "<< " + type3 + " /CharProcs << /a 8 0 R >> >>")
      .Object(6, testing::StreamObject(glyph))
      .Object(7, testing::StreamObject(text))
      .Object(8, testing::StreamObject(glyph))
      .Object(9,
              "<< /Type /Page /Parent 2 0 R /Contents 10 0 R"
              " /Resources << /Font << /F1 << " +
                  type3 + " /CharProcs << /a 6 0 R >> >> >> >> >>")
      .Object(10, testing::StreamObject(text + " 0 0 1 rg 50 50 20 20 re f"));
  const std::string bytes = pdf.Build();
  PdfResult<PdfFile> file = PdfFile::OpenBytes(bytes);
  ASSERT_TRUE(file) << file.Error().Message;
  PdfResult<PdfDocument> doc = file->OpenDocument();
  ASSERT_TRUE(doc) << doc.Error().Message;
  std::vector<std::uint8_t> bmp;
  int step = 0;
  for (int page : {1, 2, 1, 3, 3, 1, 2, 3}) {
    SCOPED_TRACE(step++);
    const PdfRenderedPage drawn = doc->RenderPage(page, 72);
    PdfResult<PdfDocument> alone = PdfDocument::FromBytes(bytes);
    ASSERT_TRUE(alone);
    const PdfRenderedPage fresh = alone->RenderPage(page, 72);
    EXPECT_EQ(drawn.Raster.Pixels, fresh.Raster.Pixels) << "page " << page;
    EXPECT_EQ(drawn.Report.Items.size(), fresh.Report.Items.size()) << "page " << page;
    // The glyphs and squares are drawn.
    EXPECT_NE(std::count(drawn.Raster.Pixels.begin(), drawn.Raster.Pixels.end(), 255),
              static_cast<std::ptrdiff_t>(drawn.Raster.Pixels.size()));
    doc->RenderPageBmp(page == 3 ? 1 : 3, 72, bmp);  // the preview's road lets pages go too
  }
  // A change keeps the pages loaded from then on, and saves all three.
  ASSERT_TRUE(doc->RemovePages({2}));
  PdfResult<std::string> saved = doc->Save();
  ASSERT_TRUE(saved);
  const fs::path out = testing::ScratchDir() / "api-released.pdf";
  testing::WriteBytes(out, *saved);
  EXPECT_EQ(testing::PdfInfoPages(out), 2);
}

TEST(PdfEngine, FailuresKeepTheirKind) {
  const fs::path dir = testing::ScratchDir();
  testing::WriteBytes(dir / "api-text.pdf", "just some text, no PDF here\n");
  std::string noTable = NestedFivePages();
  noTable = noTable.substr(0, noTable.find(" 0 obj") - 2);  // the header and nothing else
  testing::WriteBytes(dir / "api-notable.pdf", noTable);
  std::string noPages = NestedFivePages();
  noPages.replace(noPages.find("/Pages 2 0 R"), 12, "/Pages 99 0 R");
  testing::WriteBytes(dir / "api-nopages.pdf", noPages);

  struct Case {
    const char* name;
    PdfErrorKind open, load;
    int openCode;
  } cases[] = {
      {"api-missing.pdf", PdfErrorKind::FileUnreadable, PdfErrorKind::FileUnreadable, 401},
      {"api-text.pdf", PdfErrorKind::NotPdf, PdfErrorKind::NotPdf, 409},
      {"api-notable.pdf", PdfErrorKind::NoCrossReference, PdfErrorKind::NoCrossReference, 409},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PdfResult<PdfFile> opened = PdfFile::Open((dir / c.name).string());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.Error().Kind, c.open);
    EXPECT_EQ(opened.Error().EngineCode, c.openCode);
    PdfResult<PdfDocument> loaded = LoadDocumentFile((dir / c.name).string(), "");
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.Error().Kind, c.load);
    EXPECT_EQ(loaded.Error().EngineCode, 401);
  }
  PdfResult<PdfDocument> noTree = LoadDocumentFile((dir / "api-nopages.pdf").string(), "");
  ASSERT_FALSE(noTree);
  EXPECT_TRUE(noTree.Error().Kind == PdfErrorKind::NoPageTree ||
              noTree.Error().Kind == PdfErrorKind::NoCatalog)
      << noTree.Error().Message;
}

TEST(PdfEngine, EncryptedFilesNeedTheirPasswordAndCopiesKeepTheEncryption) {
  const fs::path plain = testing::ScratchDir() / "api-plain.pdf";
  const fs::path locked = testing::ScratchDir() / "api-locked.pdf";
  testing::WriteBytes(plain, NestedFivePages());
  ASSERT_EQ(
      testing::Run("qpdf --encrypt user owner 256 -- '" + plain.string() + "' '" + locked.string() + "'"), 0);
  PdfResult<PdfFile> refused = PdfFile::Open(locked.string(), "wrong");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.Error().Kind, PdfErrorKind::Password);
  EXPECT_EQ(refused.Error().EngineCode, kPdfCodePassword);
  EXPECT_EQ(LoadDocumentFile(locked.string(), "wrong").Error().Kind, PdfErrorKind::Password);

  PdfResult<PdfFile> opened = PdfFile::Open(locked.string(), "user");
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->Facts().Encrypted);
  EXPECT_EQ(opened->Facts().EncryptionKind, "AES-256");
  EXPECT_FALSE(opened->Facts().OwnerPassword);
  PdfResult<std::string> copy = opened->CopyPages({2, 3});
  ASSERT_TRUE(copy);
  EXPECT_FALSE(PdfFile::OpenBytes(*copy, ""));
  PdfResult<PdfFile> reopened = PdfFile::OpenBytes(*copy, "user");
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->Facts().PageCount, 2);
  EXPECT_EQ(reopened->Facts().EncryptionKind, "AES-256");
  PdfResult<PdfDocument> doc = opened->OpenDocument();
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->PageCount(), 5);
  // A page's images are let go once it is drawn; drawn again, they are read
  // and decrypted again, and the pages look as the plain file's do.
  PdfResult<PdfDocument> clear = LoadDocumentFile(plain.string(), "");
  ASSERT_TRUE(clear);
  for (int round = 0; round < 2; ++round)
    for (int page = 1; page <= 5; ++page)
      EXPECT_EQ(doc->RenderPage(page, 36).Raster.Pixels, clear->RenderPage(page, 36).Raster.Pixels)
          << round << " " << page;
}

// Editing a loaded document: pages removed or kept come out as qpdf,
// pdfinfo and pdftoppm see them, the info texts go over unchanged, and the
// last page always stays.
TEST(PdfEngine, EditsRemoveOrKeepPagesAndCarryTheInfoTexts) {
  const fs::path dir = testing::ScratchDir();
  const fs::path file = dir / "api-edit.pdf";
  testing::WriteBytes(file, NestedFivePages());
  auto saved = [&](PdfDocument& doc, const std::string& name) {
    PdfResult<std::string> bytes = doc.Save();
    EXPECT_TRUE(bytes) << bytes.Error().Message;
    const fs::path path = dir / name;
    testing::WriteBytes(path, bytes ? *bytes : std::string());
    EXPECT_EQ(testing::Run("qpdf --check '" + path.string() + "' >/dev/null 2>&1"), 0) << name;
    return path;
  };
  PdfResult<PdfDocument> doc = LoadDocumentFile(file.string(), "");
  ASSERT_TRUE(doc);
  EXPECT_FALSE(doc->Encrypted());
  PdfResult<PdfDocumentInfo> info = doc->Info();
  ASSERT_TRUE(info);
  info->Title = u"T\u00EFtle \U0001F600";
  info->Author = u"";

  PdfResult<PdfDocument> kept = doc->KeepPages({2, 4});
  ASSERT_TRUE(kept) << kept.Error().Message;
  ASSERT_TRUE(kept->SetInfo(*info));
  const fs::path keptFile = saved(*kept, "api-kept.pdf");
  EXPECT_EQ(testing::PdfInfoPages(keptFile), 2);
  EXPECT_EQ(testing::RenderPage(keptFile, 2), testing::RenderPage(file, 4));
  EXPECT_EQ(doc->KeepPages({9}).Error().Kind, PdfErrorKind::NoPages);

  PdfResult<int> removed = doc->RemovePages({2, 3, 5});
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, 3);
  ASSERT_TRUE(doc->SetInfo(*info));
  const fs::path rest = saved(*doc, "api-rest.pdf");
  EXPECT_EQ(testing::PdfInfoPages(rest), 2);
  EXPECT_EQ(testing::RenderPage(rest, 2), testing::RenderPage(file, 4));
  PdfResult<PdfDocument> again = LoadDocumentFile(rest.string(), "");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Info()->Title, info->Title);
  EXPECT_EQ(*again->RemovePages({1, 2}), 1);  // the last page stays
  EXPECT_EQ(again->PageCount(), 1);
}

}  // namespace
}  // namespace leafcutter::engine
