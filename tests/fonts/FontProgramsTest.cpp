// Glyph outlines of embedded and substituted font programs, judged against
// mutool: the ink of our glyph paths for a page of text against mutool's
// 72-dpi render of the same page.
#include <gtest/gtest.h>

#include "engine/render/fonts/FontFace.h"
#include "tests/fonts/FontTestSupport.h"

namespace leafcutter::testing {
namespace {

// Draws short texts with many kinds of font program and requires the ink to match mutool's
// rendering of the same page. Some pages come from a Python script that runs once per process; the
// others are assembled here as PDF objects, with the font as object 5, and saved by WritePdf
// before ExpectInkLikeMutool compares them. The last test skips the page and inspects TPDFFontFace
// directly. The font files are read from fixed system paths, so those fonts must be installed.
const char* const kLiberationSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
const char* const kNimbusSansType1 = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";

// The fixtures made by ReportLab, Cairo and Ghostscript (once per process).
const std::filesystem::path& GeneratedFixtures() {
  // The static is initialized by the first call, which runs the script; later calls only return
  // the stored path.
  static const std::filesystem::path dir = [] {
    const auto d = FontScratch() / "generated";
    std::filesystem::create_directories(d);
    std::string output;
    const int status = Run(std::string("/usr/bin/python3 '") + LEAFCUTTER_SOURCE_DIR +
                               "/tests/fonts/make_font_fixtures.py' '" + d.string() + "'",
                           &output);
    // EXPECT is needed because ASSERT returns without a value, which a lambda returning a path
    // cannot do. A failed script is therefore reported in the test that called first, and later
    // tests still get the directory.
    EXPECT_EQ(status, 0) << output;
    return d;
  }();
  return dir;
}

// The parameter is a file name inside the generated directory, so the list below must match what
// the script writes.
class GeneratedFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(GeneratedFixture, InkMatchesMutool) { ExpectInkLikeMutool(GeneratedFixtures() / GetParam()); }

INSTANTIATE_TEST_SUITE_P(Fonts, GeneratedFixture,
                         ::testing::Values("rl_ttf.pdf", "rl_helvetica_bold.pdf", "rl_times_italic.pdf",
                                           "rl_symbol.pdf", "cairo_ttf.pdf", "cairo_cff.pdf", "cairo_cjk.pdf",
                                           "gs_type1.pdf"),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so the
                           // extension is cut off: "rl_ttf.pdf" becomes "rl_ttf".
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

std::string WritePdf(const std::string& name, const std::string& bytes) {
  const auto path = FontScratch() / name;
  WriteBytes(path, bytes);
  return path.string();
}

// The extra text carries further stream dictionary entries, such as the /Length1 to /Length3 that
// a Type 1 program needs.
std::string ProgramStream(const std::string& bytes, const std::string& extra = "") {
  return StreamBody(bytes, extra);
}

TEST(FontPrograms, Type1ProgramInFontFile) {
  const std::string program = ReadBytes(kNimbusSansType1);
  ASSERT_FALSE(program.empty());
  // The clear-text part runs through the five letters of "eexec" and one separator byte.
  // Everything after it is counted in /Length2, so /Length3 is 0.
  const std::size_t clear = program.find("eexec") + 6;
  const std::string pdf = OnePagePdf(
      "BT /F1 36 Tf 20 35 Td (Quill Leaf 123) Tj ET",
      {{5, "<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /FontDescriptor 6 0 R >>"},
       {6,
        "<< /Type /FontDescriptor /FontName /NimbusSans-Regular /Flags 32 /FontBBox [-210 -299 1032 1075] "
        "/ItalicAngle 0 /Ascent 729 /Descent -218 /CapHeight 729 /StemV 80 /FontFile 7 0 R >>"},
       {7, ProgramStream(program, "/Length1 " + std::to_string(clear) + " /Length2 " +
                                      std::to_string(program.size() - clear) + " /Length3 0")}});
  ExpectInkLikeMutool(WritePdf("type1_fontfile.pdf", pdf));
}

TEST(FontPrograms, SymbolicTrueTypeWithDifferences) {
  const std::string program = ReadBytes(kLiberationSans);
  ASSERT_FALSE(program.empty());
  // /Flags 4 marks the font as symbolic, while /Differences renames code 65, the page's 'A', to B.
  // Mutool's rendering decides which of the two wins.
  const std::string pdf = OnePagePdf(
      "BT /F1 36 Tf 20 35 Td (ABC xyz) Tj ET",
      {{5,
        "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /FontDescriptor 6 0 R "
        "/Encoding << /Differences [65 /B] >> >>"},
       {6,
        "<< /Type /FontDescriptor /FontName /LiberationSans /Flags 4 /FontBBox [-203 -303 1050 910] "
        "/ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 700 /StemV 80 /FontFile2 7 0 R >>"},
       {7, ProgramStream(program)}});
  ExpectInkLikeMutool(WritePdf("symbolic_ttf.pdf", pdf));
}

TEST(FontPrograms, CIDFontType2WithIdentityH) {
  const std::string program = ReadBytes(kLiberationSans);
  // Opened only to look up glyph numbers; the page embeds the bytes read above.
  auto face = engine::render::TPDFFontFace::FromFile(kLiberationSans, 0);
  ASSERT_NE(face, nullptr);
  // The string's codes are the glyph numbers of "Quill 42".
  std::string hex;
  for (char c : std::string("Quill 42")) {
    char buf[8];
    // Identity-H reads two-byte codes as CIDs, and the Identity CIDToGIDMap uses a CID as the
    // glyph number. Four hex digits make one such code: glyph 36 would be written as 0024.
    std::snprintf(buf, sizeof buf, "%04X", face->UnicodeIndex(static_cast<unsigned char>(c)));
    hex += buf;
  }
  // There is no /W array, so each glyph advances by the /DW of 600, which is 21.6 points at size
  // 36, whatever the font's own widths say.
  const std::string pdf = OnePagePdf(
      "BT /F1 36 Tf 20 35 Td <" + hex + "> Tj ET",
      {{5,
        "<< /Type /Font /Subtype /Type0 /BaseFont /LiberationSans /Encoding /Identity-H "
        "/DescendantFonts [8 0 R] >>"},
       {8,
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /LiberationSans /CIDToGIDMap /Identity /DW 600 "
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 6 0 R >>"},
       {6,
        "<< /Type /FontDescriptor /FontName /LiberationSans /Flags 32 /FontBBox [-203 -303 1050 910] "
        "/ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 700 /StemV 80 /FontFile2 7 0 R >>"},
       {7, ProgramStream(program)}});
  ExpectInkLikeMutool(WritePdf("cid2_identity.pdf", pdf));
}

// Japanese text in Shift-JIS through /90ms-RKSJ-H (and its vertical
// sibling) with a font the file does not embed: drawn by the Noto CJK
// substitute.
std::string ShiftJisPdf(const std::string& cmap, const std::string& content, double w, double h) {
  // The descriptor has no /FontFile entry of any kind, which is what forces a substitute. /W gives
  // CIDs 231 to 389 a width of 500; the rest take the default of 1000. Flags 6 combines serif (2)
  // and symbolic (4).
  return OnePagePdf(
      content,
      {{5, "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light /Encoding /" + cmap +
               " /DescendantFonts [6 0 R] >>"},
       {6,
        "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /FontDescriptor 7 0 R "
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> /W [231 389 500] >>"},
       {7,
        "<< /Type /FontDescriptor /FontName /Ryumin-Light /Flags 6 /FontBBox [-170 -331 1024 903] "
        "/ItalicAngle 0 /Ascent 723 /Descent -241 /CapHeight 709 /StemV 69 >>"}},
      w, h);
}

TEST(FontPrograms, ShiftJisHorizontalSubstitute) {
  // Eight two-byte codes are followed by the single byte 41, so the CMap has to handle mixed code
  // lengths. That byte becomes CID 264, inside the half-width range of /W.
  ExpectInkLikeMutool(
      WritePdf("rksj_h.pdf",
               ShiftJisPdf("90ms-RKSJ-H", "BT /F1 36 Tf 20 35 Td <93fa967b8cea82cc8365834c8358836741> Tj ET",
                           400, 100)));
}

TEST(FontPrograms, ShiftJisVerticalSubstitute) {
  // Vertical text runs down the page, so it starts near the top of a tall one. Eight glyphs at 36
  // points each take 288 points, from 380 down to 92.
  ExpectInkLikeMutool(
      WritePdf("rksj_v.pdf",
               ShiftJisPdf("90ms-RKSJ-V", "BT /F1 36 Tf 50 380 Td <93fa967b8cea82cc8365834c83588367> Tj ET",
                           100, 400)));
}

TEST(FontPrograms, OutlinesAreInThousandthsOfAnEm) {
  // Liberation Sans has 2048 units per em; its "H" stands 1409 units.
  auto face = engine::render::TPDFFontFace::FromFile(kLiberationSans, 0);
  ASSERT_NE(face, nullptr);
  // This stays in the font's own units, while outlines and advances are scaled to 1000 per em.
  EXPECT_EQ(face->UnitsPerEm(), 2048);
  auto outline = face->Outline(face->UnicodeIndex('H'));
  ASSERT_NE(outline, nullptr);
  double top = 0;
  for (const auto& p : outline->Points) top = std::max(top, p.Y);
  // The expected height is 1409 * 1000 / 2048, about 687.99.
  EXPECT_NEAR(top, 1409 * 1000.0 / 2048, 0.01);
  EXPECT_NEAR(face->Advance(face->UnicodeIndex('H')), 722, 1);
  // TrueType curves come as quadratic segments.
  auto o = face->Outline(face->UnicodeIndex('O'));
  ASSERT_NE(o, nullptr);
  EXPECT_NE(std::find(o->Ops.begin(), o->Ops.end(), TPDFPathData::Op::Quad), o->Ops.end());
  // The outline's last contour must end with an explicit close.
  EXPECT_EQ(o->Ops.back(), TPDFPathData::Op::Close);
  // The same bytes opened twice share one parsed face.
  const std::string bytes = ReadBytes(kLiberationSans);
  auto a = engine::render::TPDFFontFace::FromBytes(bytes);
  auto b = engine::render::TPDFFontFace::FromBytes(bytes);
  // Compares the handles, not the outlines: both must refer to the same face object.
  EXPECT_EQ(a, b);
  // Bytes that cannot be parsed give a null face, which callers have to check for.
  EXPECT_EQ(engine::render::TPDFFontFace::FromBytes("not a font"), nullptr);
}

}  // namespace
}  // namespace leafcutter::testing
