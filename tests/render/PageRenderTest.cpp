// The render entry: page set-up, the BMP written through the facade, the
// read-only page lookups, and vector pages judged against mutool.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "blank/Blankness.h"
#include "blank/Raster.h"
#include "engine/document/PageQueries.h"
#include "engine/include/PdfEngine.h"
#include "engine/render/PageRender.h"
#include "engine/render/fonts/FontCollection.h"
#include "engine/render/fonts/FontLimits.h"
#include "platform/Bmp.h"
#include "tests/render/RenderTestSupport.h"
#include "tests/support/ScratchDir.h"

namespace leafcutter::engine::render {
namespace {

TEST(PageSetup, SizeBoxesAndRotation) {
  // The crop box counts only where it overlaps the media box: [-50 -50 80 300] cut to [0 0 100
  // 100] leaves [0 0 80 100], hence 80 x 100. Rotation is taken modulo 360, so 450 acts as 90 and
  // -90 as 270, and both swap width and height; 45 is no quarter turn and changes nothing.
  struct Case {
    const char* Name;
    const char* PageEntries;
    const char* PagesEntries;
    double Dpi;
    int Width, Height;
  } cases[] = {
      {"letter", "/MediaBox [0 0 612 792]", "", 72, 612, 792},
      {"A4 rounds up", "/MediaBox [0 0 595.28 841.89]", "", 72, 596, 842},
      {"A4 at 150 dpi", "/MediaBox [0 0 595.28 841.89]", "", 150, 1241, 1754},
      {"inverted box corners", "/MediaBox [612 792 0 0]", "", 72, 612, 792},
      {"crop box inside", "/MediaBox [0 0 612 792] /CropBox [10 20 110 220]", "", 72, 100, 200},
      {"crop box beyond the media box is cut", "/MediaBox [0 0 100 100] /CropBox [-50 -50 80 300]", "", 72,
       80, 100},
      {"inherited crop box and media box", "", "/MediaBox [0 0 300 400] /CropBox [0 0 200 100]", 72, 200,
       100},
      {"no media box is letter", "", "", 72, 612, 792},
      {"media box of text is letter", "/MediaBox [0 0 (x) 10]", "", 72, 612, 792},
      {"rotate 90", "/MediaBox [0 0 612 792] /Rotate 90", "", 72, 792, 612},
      {"rotate -90", "/MediaBox [0 0 612 792] /Rotate -90", "", 72, 792, 612},
      {"rotate 45 is none", "/MediaBox [0 0 612 792] /Rotate 45", "", 72, 612, 792},
      {"rotate 450", "/MediaBox [0 0 612 792] /Rotate 450", "", 72, 792, 612},
      {"inherited rotation", "/MediaBox [0 0 612 792]", "/Rotate 270", 72, 792, 612},
      {"zero width is one point", "/MediaBox [0 0 0 50]", "", 72, 1, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto doc = testing::LoadPdf(testing::OnePagePdf("", c.PageEntries, {}, c.PagesEntries));
    const TPDFPageSetup s = ComputePageSetup(*doc, LookupPage(*doc, 1), kCropBox, c.Dpi);
    EXPECT_EQ(s.PixelWidth, c.Width);
    EXPECT_EQ(s.PixelHeight, c.Height);
  }
}

// Where the page's corners land for each rotation (pixel centres of a
// 20 x 10 page with a mark in its lower-left corner).
TEST(PageSetup, RotationPutsTheLowerLeftCornerWhereViewersDo) {
  // /Rotate turns the page clockwise. Unrotated, the mark sits at the bottom left, row 9 of 10. A
  // quarter turn brings it to the top left of a bitmap now 10 wide and 20 high, a half turn to the
  // top right of the 20 x 10 one, and 270 to the bottom right, (9, 19).
  struct Case {
    int Rotate;
    int X, Y;  // pixel of the mark, y from the top
  } cases[] = {{0, 0, 9}, {90, 0, 0}, {180, 19, 0}, {270, 9, 19}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Rotate);
    auto doc = testing::LoadPdf(
        testing::OnePagePdf("0 0 1 1 re f", "/MediaBox [0 0 20 10] /Rotate " + std::to_string(c.Rotate)));
    const TPDFPageBitmap bmp = DrawPage(*doc, 1, 72);
    // The product is 200 whether or not the sides are swapped, so one check serves all four
    // rotations.
    ASSERT_EQ(bmp.Width * bmp.Height, 200);
    // Stays -1, -1 when no black pixel is found, which fails both checks below. The scan keeps the
    // last match, so it gives the mark's place only because the mark covers exactly one pixel at
    // 72 dpi. Pixels are three bytes wide and rows are reached through Stride, not Width * 3.
    int blackX = -1, blackY = -1;
    for (int y = 0; y < bmp.Height; ++y)
      for (int x = 0; x < bmp.Width; ++x)
        if (bmp.Pixels[y * bmp.Stride + x * 3] == 0) blackX = x, blackY = y;
    EXPECT_EQ(blackX, c.X);
    EXPECT_EQ(blackY, c.Y);
  }
}

// The document has one page, so 0, -3 and 7 must all give the same result as 1 and not an error or
// an empty stream.
TEST(RenderEntry, BmpOfThePageWithItsPageClamped) {
  auto document = PdfDocument::FromBytes(testing::OnePagePdf("", "/MediaBox [0 0 612 792]"));
  ASSERT_TRUE(document) << document.Error().Message;
  for (int page : {0, -3, 1, 7}) {
    std::vector<std::uint8_t> stream;
    const PdfRenderReport report = document->RenderPageBmp(page, 72, stream);
    // 612 pixels of three bytes make 1836 bytes, already a multiple of four, so the rows carry no
    // padding. This is an ASSERT because the lines below index into the stream.
    ASSERT_EQ(stream.size(), 1454166u) << page;  // 54 + 792 x 1836
    // The horizontal resolution in the BMP header, in pixels per metre: 72 / 0.0254 = 2834.6, cut
    // to 2834. The field has four little-endian bytes, but the value fits in the low two. The
    // vertical one follows at offset 42.
    EXPECT_EQ(stream[38] | stream[39] << 8, 2834);
    EXPECT_EQ(stream[42] | stream[43] << 8, 2834);
    const platform::BmpImage img = platform::DecodeBmp(stream);
    EXPECT_EQ(img.width, 612);
    EXPECT_EQ(img.height, 792);
    blank::Raster raster(img.width, img.height, 24, img.pixels, img.stride);
    // A page with empty content must be one single colour; the next check pins that colour to
    // white, since a wholly black page would also reach 100.
    EXPECT_EQ(blank::DominantColorShare(raster), 100.0);
    EXPECT_EQ(img.pixels[0], 0xFF);
    EXPECT_TRUE(report.Complete());
    EXPECT_TRUE(report.Message.empty());
  }
}

// The page's own entries name no shading S1, so the sh operator cannot be carried out and has to
// show up in the report, while the square before it is still drawn.
TEST(RenderEntry, ReportReachesTheTypedRender) {
  auto document =
      PdfDocument::FromBytes(testing::OnePagePdf("0 0 10 10 re f /S1 sh 5 5 m", "/MediaBox [0 0 100 100]"));
  ASSERT_TRUE(document) << document.Error().Message;
  std::vector<std::uint8_t> stream;
  const PdfRenderReport report = document->RenderPageBmp(1, 72, stream);
  ASSERT_FALSE(report.Complete());
  ASSERT_FALSE(report.Items.empty());
  EXPECT_EQ(report.Items[0].Kind, NotDrawnKindName(TPDFNotDrawnKind::Shading));
  // The raster road gives the same pixels and the same report.
  const PdfRenderedPage raster = document->RenderPage(1, 72);
  const platform::BmpImage img = platform::DecodeBmp(stream);
  ASSERT_EQ(raster.Raster.Width, img.width);
  ASSERT_EQ(raster.Raster.Height, img.height);
  // Compared row by row over width * 3 bytes, because the two images may have different strides
  // and padding bytes are not part of the picture.
  for (int y = 0; y < img.height; ++y)
    ASSERT_EQ(0, std::memcmp(&raster.Raster.Pixels[y * raster.Raster.Stride], &img.pixels[y * img.stride],
                             img.width * 3))
        << y;
  EXPECT_EQ(report.Summary(), raster.Report.Summary());
  EXPECT_FALSE(raster.Report.Complete());
  // A page that draws whole has an empty report.
  auto whole = PdfDocument::FromBytes(testing::OnePagePdf("0 0 10 10 re f", "/MediaBox [0 0 100 100]"));
  // The counterpart to the checks above: without it, a report that was incomplete for every page
  // would pass this test.
  ASSERT_TRUE(whole) << whole.Error().Message;
  EXPECT_TRUE(whole->RenderPageBmp(1, 72, stream).Complete());
}

TEST(RenderEntry, RenderingChangesNoObject) {
  // No /MediaBox anywhere, and a broken /Kids element before the page
  // (which holds no page; the render adds nothing).
  testing::PdfFixture f;
  f.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  // Object 9 is not defined and /Count claims two pages, so the page count of 1 asserted below
  // comes from the pages that can be reached, not from /Count.
  f.Object(2, "<< /Type /Pages /Kids [9 0 R 3 0 R] /Count 2 >>");
  f.Object(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
  f.Object(4, "<< /Length 14 >>\nstream\n0 0 10 10 re f\nendstream");
  auto doc = testing::LoadPdf(f.Build());
  // Taken before the page tree is first asked for, so the comparison at the end covers the tree
  // walk and the lookup as well as the drawing.
  const std::size_t objects = doc->ObjectCount();
  ASSERT_EQ(doc->PageTree().PageCount(), 1);
  TPDFDictionary* page = LookupPage(*doc, 1);
  ASSERT_NE(page, nullptr);
  const std::size_t keys = page->Count();
  const TPDFPageBitmap bmp = DrawPage(*doc, 1, 72);
  // 612 shows that the letter fallback was really used; the checks below then show that it was not
  // written back into the page's dictionary.
  EXPECT_EQ(bmp.Width, 612);
  EXPECT_EQ(doc->ObjectCount(), objects);
  EXPECT_EQ(page->Count(), keys);
  EXPECT_EQ(page->Lookup("MediaBox"), nullptr);
}

// Fonts kept from page to page: each page must come out as it does with
// fonts made for it alone, pixels and report, whatever was drawn before it.
TEST(RenderEntry, FontsKeptAcrossPagesDrawEachPageAsAlone) {
  // Both members are borrowed pointers. The strings text and broken must therefore outlive the
  // vector of pages, which is why they are declared before it.
  struct PageSpec {
    const char* Fonts;    // the page's /Font resources
    const char* Content;  // its content stream
  };
  const std::string text = "BT /F1 24 Tf 10 60 Td (Kept fonts) Tj ET";
  const std::string broken = "BT /F1 20 Tf 10 60 Td (AB) Tj /F2 20 Tf 10 20 Td (AB) Tj ET";
  const std::vector<PageSpec> pages = {
      {"/F1 20 0 R", text.c_str()},                               // 1: Helvetica
      {"/F1 21 0 R", text.c_str()},                               // 2: another font under the same name
      {"/F1 20 0 R", "BT /F1 9 Tf 10 60 Td (Kept fonts) Tj ET"},  // 3: the first at another size
      {"/F1 22 0 R /F2 23 0 R", broken.c_str()},  // 4: a font that cannot be made, a damaged program
      {"/F1 22 0 R /F2 23 0 R", broken.c_str()},  // 5: the same on a second page
  };
  testing::PdfFixture f;
  f.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  // Page i takes object 3 + 2i and its content stream the number after it, so five pages use 3 to
  // 12. The fonts start at 20, which leaves room for eight pages; a ninth would put its content on
  // object 20.
  for (std::size_t i = 0; i < pages.size(); ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  f.Object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const int page = static_cast<int>(3 + 2 * i);
    const std::string content = pages[i].Content;
    f.Object(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /Font << " +
                       std::string(pages[i].Fonts) + " >> >> /Contents " + std::to_string(page + 1) +
                       " 0 R >>");
    f.Object(page + 1,
             "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  f.Object(20, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  f.Object(21, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold >>");
  // A CIDFontType2 dictionary is meant to be the descendant of a Type0 font. Here the page names
  // it directly, which makes it the font that cannot be made.
  f.Object(22, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Orphan >>");
  f.Object(23,
           "<< /Type /Font /Subtype /TrueType /BaseFont /Damaged /FontDescriptor 24 0 R "
           "/FirstChar 65 /LastChar 66 /Widths [500 500] >>");
  f.Object(24, "<< /Type /FontDescriptor /FontName /Damaged /Flags 32 /FontFile2 25 0 R >>");
  const std::string junk = "this is no TrueType program";
  f.Object(25, "<< /Length " + std::to_string(junk.size()) + " >>\nstream\n" + junk + "\nendstream");
  const std::string pdf = f.Build();

  // Two documents are loaded from the same bytes so that nothing made while drawing one can help
  // the other. Only the kept one is drawn with the shared collection, which is tied to that
  // document.
  auto alone = testing::LoadPdf(pdf);
  auto kept = testing::LoadPdf(pdf);
  ASSERT_EQ(kept->PageTree().PageCount(), 5);
  TPDFFontCollection fonts(*kept);
  // Six entries for five pages: page numbers start at 1 and index the vector directly, leaving
  // entry 0 unused.
  std::vector<TPDFPageBitmap> first(6);
  // The first five draws fill the collection; 1, 4 and 2 then come back when the fonts of other
  // pages have been through it. Page 4 returns so that fonts that failed earlier are met a second
  // time.
  for (int page : {1, 2, 3, 4, 5, 1, 4, 2}) {
    SCOPED_TRACE(page);
    const TPDFPageBitmap expected = DrawPage(*alone, page, 72);
    const TPDFPageBitmap got = DrawPage(*kept, page, 72, kCropBox, &fonts);
    EXPECT_EQ(got.Pixels, expected.Pixels);
    EXPECT_EQ(got.Report.Summary(), expected.Report.Summary());
    // A failed font must be reported on each page that uses it, not just on the first one. If the
    // failure were remembered without its message, page 5 and the second visit to page 4 would
    // come out with a shorter report.
    if (page >= 4) {
      EXPECT_NE(got.Report.Summary().find("Orphan"), std::string::npos) << got.Report.Summary();
      EXPECT_NE(got.Report.Summary().find("Damaged 23 0 R: its embedded program cannot be read"),
                std::string::npos)
          << got.Report.Summary();
    } else {
      EXPECT_TRUE(got.Report.Complete()) << got.Report.Summary();
    }
    if (first[page].Pixels.empty()) first[page] = got;
  }
  // The pages differ where their fonts do: a kept font did not stand in
  // for another under the same name, nor at another size.
  EXPECT_NE(first[1].Pixels, first[2].Pixels);
  EXPECT_NE(first[1].Pixels, first[3].Pixels);
  // Guards the comparisons above: if the collection kept nothing, they would hold without testing
  // any reuse.
  EXPECT_GT(fonts.Size(), 0u);
}

// The fonts kept across pages are bounded: a page that brings more than
// the bound leaves an empty collection behind it.
TEST(RenderEntry, FontsKeptAcrossPagesAreBounded) {
  std::string resources, content = "BT ";
  std::vector<std::string> extra;
  // The <= makes one font more than the bound. The dictionaries are identical but are separate
  // objects, numbered from 5 on, and the test relies on their counting as separate fonts.
  for (std::size_t i = 0; i <= kMaxKeptFonts; ++i) {
    resources += "/F" + std::to_string(i) + " " + std::to_string(5 + i) + " 0 R ";
    content += "/F" + std::to_string(i) + " 8 Tf (x) Tj ";
    extra.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  }
  content += "ET";
  auto doc = testing::LoadPdf(testing::OnePagePdf(
      content, "/MediaBox [0 0 200 100] /Resources << /Font << " + resources + ">> >>", extra));
  TPDFFontCollection fonts(*doc);
  const TPDFPageBitmap page = DrawPage(*doc, 1, 72, kCropBox, &fonts);
  // Going over the bound must cost the page nothing: all its fonts are still usable while it is
  // being drawn.
  EXPECT_TRUE(page.Report.Complete()) << page.Report.Summary();
  // Zero, not kMaxKeptFonts: the collection is emptied as a whole and not trimmed back to the
  // bound.
  EXPECT_EQ(fonts.Size(), 0u);
  auto small = testing::LoadPdf(testing::OnePagePdf(
      "BT /F1 8 Tf (x) Tj ET", "/MediaBox [0 0 200 100] /Resources << /Font << /F1 5 0 R >> >>", {extra[0]}));
  TPDFFontCollection kept(*small);
  // The bitmap is dropped on purpose; only what the draw leaves in the collection matters. One
  // font staying shows that the zero above comes from the bound and not from a collection that
  // keeps nothing.
  DrawPage(*small, 1, 72, kCropBox, &kept);
  EXPECT_EQ(kept.Size(), 1u);
}

// Vector pages judged against mutool: same bitmap size, same dominant
// colour, and the share of other pixels within 0.1 percentage point.
TEST(RenderJudge, VectorPagesMatchMutool) {
  if (std::system("mutool -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "mutool is not installed";
  const std::string box = "/MediaBox [0 0 300 200]";
  // The square and the diagonal both run to 100, but the /BBox must cut them at 60. Drawn at (30,
  // 30) the form thus covers 30 to 90 each way, and at half size from (200, 100) only 30 x 30
  // points.
  const std::string form =
      testing::FormObject("0 0.5 0 rg 0 0 100 100 re f 1 0 0 RG 8 w 0 0 m 100 100 l S", "/BBox [0 0 60 60]");
  // Extra objects are numbered from 5, which is how /Fm1 finds its form. In the even-odd case, the
  // nested rectangles give a filled frame, a hole and a filled island. The green triangles run in
  // opposite directions, so under the non-zero rule their overlap has winding 1 - 1 = 0 and stays
  // unpainted.
  struct Case {
    const char* Name;
    std::string Content;
    std::string PageEntries;
    std::vector<std::string> Extra;
  } cases[] = {
      {"rectangles",
       "10 10 100 50 re f 0 0 1 rg 150.5 20.25 60.3 70.7 re f 1 0 0 RG 3 w 20 120 200 40 re S",
       box,
       {}},
      {"curves",
       "2 w 20 20 m 80 180 200 -60 280 150 c S 1 0 0 rg 150 100 m 150 150 250 150 250 100 c "
       "250 50 150 50 150 100 c f",
       box,
       {}},
      {"dashes and caps",
       "4 w [12 6] 0 d 10 30 m 290 30 l S [3] 2 d 1 J 10 60 m 290 160 l S "
       "[] 0 d 12 w 2 J 50 180 m 250 180 l S 0 J 1 j 20 w 40 100 m 150 140 l 260 100 l S",
       box,
       {}},
      {"clips",
       "q 50 50 m 250 50 l 150 190 l h W n 0 0 1 rg 0 0 300 200 re f Q "
       "q 20 20 100 100 re W* n 1 0 0 rg 0 0 300 200 re f Q 10 10 20 20 re f",
       box,
       {}},
      {"even-odd",
       "0 0 0 rg 20 20 260 160 re 60 60 180 80 re 100 90 40 20 re f* "
       "0 1 0 rg 200 20 m 280 20 l 240 100 l h 200 80 m 280 80 l 240 0 l h f",
       box,
       {}},
      {"transforms",
       "q 0.866 0.5 -0.5 0.866 150 20 cm 0 0 100 60 re f Q q 1 0 0.4 1 20 100 cm 3 w 0 0 80 50 re S Q "
       "q -1 0 0 1 290 0 cm 0 0 1 rg 0 0 40 40 re f Q",
       box,
       {}},
      {"forms",
       "q 1 0 0 1 30 30 cm /Fm1 Do Q q 0.5 0 0 0.5 200 100 cm /Fm1 Do Q",
       box + " /Resources << /XObject << /Fm1 5 0 R >> >>",
       {form}},
      {"rotated page", "0 0 100 50 re f 2 w 120 20 m 280 180 l S", box + " /Rotate 90", {}},
      {"crop box",
       "0 0 1 rg 0 0 300 200 re f 1 1 1 rg 60 40 100 80 re f 0 0 0 rg 100 60 30 30 re f",
       box + " /CropBox [50 30 250 150]",
       {}},
      {"thin lines",
       "0.05 w 10 10 m 290 190 l S 0.1 w 10 190 m 290 10 l S 0.5 G 0.6 w 150 10 m 150 190 l S",
       box,
       {}},
  };
  const auto dir = testing::ProcessScratchDir("render-judge");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The case's name becomes the file name, so names must be unique and hold only characters
    // allowed in one; a slash would point into another directory.
    const testing::JudgedPage j = testing::JudgePage(testing::OnePagePdf(c.Content, c.PageEntries, c.Extra),
                                                     dir / (std::string(c.Name) + ".pdf"));
    ASSERT_TRUE(j.Ok);
    EXPECT_EQ(j.MineShare.Dominant, j.PeerShare.Dominant);
    // The tolerance is absolute, in percentage points: on a bitmap of 300 x 200 it allows 60
    // pixels. The share measures how much is painted, not where.
    EXPECT_NEAR(j.MineShare.OtherPercent, j.PeerShare.OtherPercent, 0.1);
  }
}

// Text drawn glyph by glyph from the painter's coverage cache, judged
// against mutool: at several sizes, rotated and in colour, the share of ink
// stays within 10 % of mutool's and the ink's bounding box within 2 pixels.
TEST(RenderJudge, TextPagesMatchMutool) {
  if (std::system("mutool -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "mutool is not installed";
  // F1 and F2 refer to objects 5 and 6, the first and second entries of the fonts vector below, so
  // the order there matters.
  const std::string page = "/MediaBox [0 0 400 300] /Resources << /Font << /F1 5 0 R /F2 6 0 R >> >>";
  const std::vector<std::string> fonts = {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                                          "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold >>"};
  // Td moves add up, putting the first four lines at y = 270, 250, 210 and 180. Colour and
  // character spacing outlive ET, and no q/Q resets them, so the turned text and the last two
  // lines are blue and spaced as well. Those last lines start at fractional positions to exercise
  // glyph placement between whole pixels.
  const std::string content =
      "BT /F1 8 Tf 20 270 Td (The quick brown fox jumps over the lazy dog 0123456789) Tj "
      "/F1 10.5 Tf 0 -20 Td (Pack my box with five dozen liquor jugs.) Tj "
      "/F2 24 Tf 0 -40 Td (Blank pages) Tj 0 0 1 rg /F1 12 Tf 0 -30 Td 2 Tc (spaced and blue) Tj ET "
      "BT 0.866 0.5 -0.5 0.866 200 40 Tm /F2 18 Tf (turned text) Tj ET "
      "BT /F1 9 Tf 1 0 0 1 20.3 40.6 Tm (a quarter-pixel phase) Tj 1 0 0 1 20.55 28.1 Tm (another phase) Tj "
      "ET";
  const auto dir = testing::ProcessScratchDir("render-judge-text");
  const testing::JudgedPage j =
      testing::JudgePage(testing::OnePagePdf(content, page, fonts), dir / "text.pdf");
  ASSERT_TRUE(j.Ok);
  const testing::RgbImage& mine = j.Mine;
  const testing::RgbImage& peer = j.Peer;
  const auto& a = j.MineShare;
  const auto& b = j.PeerShare;
  EXPECT_EQ(a.Dominant, b.Dominant);
  // Relative, unlike in the vector test: if mutool's ink covers 5 % of the page, ours may lie
  // between 4.5 and 5.5.
  EXPECT_NEAR(a.OtherPercent, b.OtherPercent, b.OtherPercent * 0.1);
  // The ink's bounding box: pixels darker than mid-grey on any channel.
  auto inkBox = [](const testing::RgbImage& img) {
    // Starts as an inside-out box so that the first ink pixel sets all four sides. An image
    // without ink returns {Width, Height, -1, -1}, which is far from any real box.
    int x1 = img.Width, y1 = img.Height, x2 = -1, y2 = -1;
    for (int y = 0; y < img.Height; ++y)
      for (int x = 0; x < img.Width; ++x) {
        // Rows are packed without padding here, so Width serves as the stride. The cast comes
        // first so that the multiplication is done in size_t and not in int.
        const std::size_t i = (static_cast<std::size_t>(y) * img.Width + x) * 3;
        // The smallest channel decides, so pure blue (0, 0, 255) counts as ink though its blue is
        // at full strength. White does not, nor does a faint edge pixel such as (200, 200, 255).
        if (std::min({img.Rgb[i], img.Rgb[i + 1], img.Rgb[i + 2]}) < 128) {
          x1 = std::min(x1, x);
          y1 = std::min(y1, y);
          x2 = std::max(x2, x);
          y2 = std::max(y2, y);
        }
      }
    return std::array<int, 4>{x1, y1, x2, y2};
  };
  const auto mineBox = inkBox(mine), peerBox = inkBox(peer);
  // Left, top, right and bottom, in that order; the index printed on failure tells which side is
  // off. This catches text that has the right amount of ink in the wrong place.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(mineBox[i], peerBox[i], 2) << i;
}

}  // namespace
}  // namespace leafcutter::engine::render
