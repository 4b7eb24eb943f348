// Font records built from font dictionaries: encodings and widths of simple
// fonts, composite fonts over CMaps with /W /W2, Type3 accessors, failures.
#include <gtest/gtest.h>

#include "tests/fonts/FontTestSupport.h"

namespace leafcutter::testing {
namespace {

// A document holding the given objects; fonts are looked up by number.
struct TFontDoc {
  // Declared ahead of Fonts, and members die in reverse order, so the collection built over *Doc
  // is gone before the document is.
  std::unique_ptr<engine::TPDFDocument> Doc;
  std::unique_ptr<TPDFFontCollection> Fonts;
  TPDFRenderReport Report;

  // The page shows no text ("BT ET"), since the tests ask for fonts by object number. When loading
  // fails, Doc and Fonts both stay null, so a test must assert Doc before it calls Font().
  explicit TFontDoc(const std::vector<std::pair<int, std::string>>& objects) {
    Doc = LoadDocument(OnePagePdf("BT ET", objects));
    if (Doc) Fonts = std::make_unique<TPDFFontCollection>(*Doc);
  }
  // Fonts is dereferenced unchecked. All lookups of one TFontDoc share Report, so its totals add
  // up across calls.
  TPDFRenderFont* Font(int number) { return Fonts->FontFor(ObjectDict(*Doc, number), Report); }
};

// Splits a shown string into character codes the way the font's own encoding does, so a test can
// see where one code ends and the next begins.
std::vector<TPDFCharCode> Codes(const TPDFRenderFont& font, std::string_view bytes) {
  std::vector<TPDFCharCode> codes;
  font.SplitCodes(bytes, codes);
  return codes;
}

TEST(FontRecords, StandardFontWithoutDescriptor) {
  // Four standard names with neither /Widths nor a descriptor, so the advances expected below come
  // from built-in metrics, in thousandths of the font size.
  TFontDoc d({{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>"},
              {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"},
              {7, "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>"},
              {8, "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol /Encoding /WinAnsiEncoding >>"}});
  ASSERT_NE(d.Doc, nullptr);
  // The pointer is used for the rest of the test while other fonts are looked up, so the
  // collection has to keep its fonts in place.
  TPDFRenderFont* bold = d.Font(5);
  ASSERT_NE(bold, nullptr);
  EXPECT_DOUBLE_EQ(bold->Advance({'A', 1}), 722);
  EXPECT_DOUBLE_EQ(bold->Advance({' ', 1}), 278);
  EXPECT_DOUBLE_EQ(bold->Advance({128, 1}), 556);  // Euro through WinAnsi
  const TPDFPathData* a = bold->GlyphPath({'A', 1});
  ASSERT_NE(a, nullptr);
  // A glyph path may exist and yet hold no outline, so the pointer check alone would not prove
  // that anything is drawn.
  EXPECT_FALSE(a->Empty());
  EXPECT_EQ(bold->GlyphPath({'A', 1}), a);  // cached
  EXPECT_EQ(bold->Unicode({128, 1}), u"\u20AC");
  EXPECT_DOUBLE_EQ(d.Font(6)->Advance({'W', 1}), 600);
  // ZapfDingbats and Symbol keep their own encodings.
  EXPECT_DOUBLE_EQ(d.Font(7)->Advance({33, 1}), 974);
  EXPECT_NE(d.Font(7)->GlyphPath({33, 1}), nullptr);
  // Object 8 asks for WinAnsi, under which code 'a' would read as a Latin letter. Alpha shows that
  // the font's own encoding won.
  EXPECT_EQ(d.Font(8)->Unicode({'a', 1}), u"\u03B1");
  // Total success is part of the test: none of the lookups above may leave an entry in the report.
  EXPECT_TRUE(d.Report.Complete());
}

TEST(FontRecords, DifferencesAndWidthsEdges) {
  TFontDoc d(
      {{5,
        "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman "
        "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [ 32 /space 65 /A /B 300 /C -4 /D ] >> >>"},
       {6,
        "<< /Type /Font /Subtype /TrueType /BaseFont /NoSuchFont /FirstChar 32 /LastChar 300 "
        "/Widths 9 0 R /FontDescriptor 10 0 R >>"},
       {9,
        [] {
          // One entry for each code from 32 to 300, which makes 269. Entry i holds 100 + i and
          // belongs to code 32 + i, so code 255 is entry 223 with width 323. Entry 1, for code 33,
          // is a string instead of a number.
          std::string w = "[";
          for (int i = 0; i < 269; ++i) w += i == 1 ? " (x)" : " " + std::to_string(100 + i);
          return w + "]";
        }()},
       {10, "<< /Type /FontDescriptor /FontName /NoSuchFont /Flags 32 /MissingWidth 333 >>"}});
  ASSERT_NE(d.Doc, nullptr);
  TPDFRenderFont* f = d.Font(5);
  ASSERT_NE(f, nullptr);
  // In /Differences a number sets the next code and each name after it takes one code, so "65 /A
  // /B" fills 65 and 66.
  EXPECT_EQ(f->Unicode({65, 1}), u"A");
  EXPECT_EQ(f->Unicode({66, 1}), u"B");
  // Code 67 is not in /Differences, so its "C" comes from the WinAnsi base.
  EXPECT_EQ(f->Unicode({67, 1}), u"C");        // code 300 and the negative code set nothing
  EXPECT_DOUBLE_EQ(f->Advance({66, 1}), 667);  // Times "B"
  TPDFRenderFont* w = d.Font(6);
  ASSERT_NE(w, nullptr);
  EXPECT_DOUBLE_EQ(w->Advance({31, 1}), 333);  // below FirstChar: MissingWidth
  EXPECT_DOUBLE_EQ(w->Advance({32, 1}), 100);
  EXPECT_DOUBLE_EQ(w->Advance({33, 1}), 0);     // a non-number width
  EXPECT_DOUBLE_EQ(w->Advance({255, 1}), 323);  // LastChar 300 stops at 255
  // Substituted by name and flags: glyphs still drawn.
  EXPECT_NE(w->GlyphPath({'A', 1}), nullptr);
}

TEST(FontRecords, Type3Accessors) {
  // Code 65 names /box, which has a procedure, and code 66 names /missing, which has none. Object
  // 7 differs from object 5 in giving its own /FontMatrix.
  TFontDoc d({{5,
               "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 10 10] /CharProcs << /box 6 0 R >> "
               "/Encoding << /Differences [65 /box /missing] >> /FirstChar 65 /LastChar 66 /Widths [10 20] "
               "/Resources << /ProcSet [/PDF] >> >>"},
              {6, StreamBody("10 0 0 0 10 10 d1 0 0 10 10 re f")},
              {7,
               "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << >> "
               "/FirstChar 65 /LastChar 65 /Widths [600] >>"}});
  ASSERT_NE(d.Doc, nullptr);
  TPDFRenderFont* f = d.Font(5);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->IsType3());
  const TPDFMatrix m = f->Type3FontMatrix();  // none given: identity
  EXPECT_DOUBLE_EQ(m.A, 1);
  EXPECT_DOUBLE_EQ(m.D, 1);
  // Type3 widths are in glyph space, so the advance goes through the font matrix and is then given
  // in thousandths: 10 * 1 * 1000 = 10000.
  EXPECT_DOUBLE_EQ(f->Advance({65, 1}), 10000);  // 10 glyph units = 10 text units
  ASSERT_NE(f->Type3Procedure({65, 1}), nullptr);
  EXPECT_NE(f->Type3Procedure({65, 1})->Decode().find("d1"), std::string::npos);
  // Code 66 has a width and a name, but no /CharProcs entry stands behind the name.
  EXPECT_EQ(f->Type3Procedure({66, 1}), nullptr);
  ASSERT_NE(f->Type3Resources(), nullptr);
  // Type3 glyphs are content streams, so there is no outline to return and callers have to use
  // Type3Procedure.
  EXPECT_EQ(f->GlyphPath({65, 1}), nullptr);
  // The same rule with a matrix of 0.001: 600 * 0.001 * 1000 = 600.
  EXPECT_DOUBLE_EQ(d.Font(7)->Advance({65, 1}), 600);
}

TEST(FontRecords, CompositeWidthsAndIdentityCodes) {
  // The /W array mixes both forms: "1 [500 600]" lists widths from CID 1 on, and "10 20 300" gives
  // one width to CIDs 10 to 20. The closing "40 5" lacks its third value and must not disturb the
  // entries before it.
  TFontDoc d(
      {{5,
        "<< /Type /Font /Subtype /Type0 /BaseFont /Arial /Encoding /Identity-H /DescendantFonts [6 0 R] "
        "/ToUnicode 8 0 R >>"},
       {6,
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Arial /CIDToGIDMap /Identity /DW 900 "
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
        "/W [1 [500 600] 10 20 300 30 [1 2] 40 5] /FontDescriptor 7 0 R >>"},
       {7, "<< /Type /FontDescriptor /FontName /Arial /Flags 32 >>"},
       {8, StreamBody("1 begincodespacerange <0000> <FFFF> endcodespacerange "
                      "1 beginbfrange <0001> <0003> <0041> endbfrange")}});
  ASSERT_NE(d.Doc, nullptr);
  TPDFRenderFont* f = d.Font(5);
  ASSERT_NE(f, nullptr);
  // The length is spelled out because the bytes contain zeros, which would end a plain literal.
  // The codes are 1, 2, 15 and 99.
  const auto codes = Codes(*f, std::string("\x00\x01\x00\x02\x00\x0F\x00\x63", 8));
  ASSERT_EQ(codes.size(), 4u);
  EXPECT_EQ(codes[1].Code, 2u);
  // Identity-H makes the CID equal to the two-byte code, so CIDs can be passed as codes. The pairs
  // probe both ends of the ranges and their neighbours, and 3, 21 and 32 fall back to /DW 900.
  const std::pair<std::uint32_t, double> widths[] = {{1, 500},  {2, 600}, {3, 900}, {15, 300}, {20, 300},
                                                     {21, 900}, {30, 1},  {31, 2},  {32, 900}};
  for (const auto& [cid, w] : widths) EXPECT_DOUBLE_EQ(f->Advance({cid, 2}), w) << cid;
  EXPECT_FALSE(f->Vertical());
  // Not embedded: drawn by the substitute through ToUnicode.
  EXPECT_EQ(f->Unicode({1, 2}), u"A");
  EXPECT_NE(f->GlyphPath({1, 2}), nullptr);
}

TEST(FontRecords, VerticalMetrics) {
  // /DW2 gives the default origin height 900 and the advance -1100. /W2 gives CID 7 its own
  // advance -800 and origin (250, 700).
  TFontDoc d({{5,
               "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light /Encoding /Identity-V "
               "/DescendantFonts [6 0 R] >>"},
              {6,
               "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /W [5 [500]] "
               "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> "
               "/DW2 [900 -1100] /W2 [7 [-800 250 700]] >>"}});
  ASSERT_NE(d.Doc, nullptr);
  TPDFRenderFont* f = d.Font(5);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->Vertical());
  // For a vertical font Advance returns the downward step, not the 500 that /W holds for this CID.
  EXPECT_DOUBLE_EQ(f->Advance({5, 2}), -1100);
  EXPECT_DOUBLE_EQ(f->Advance({7, 2}), -800);
  // Origins come back negated, ready to be added to the glyph position: a width of 500 gives 500 /
  // 2 = 250, returned as -250.
  EXPECT_DOUBLE_EQ(f->VerticalOrigin({5, 2}).X, -250);  // half of the /W width
  EXPECT_DOUBLE_EQ(f->VerticalOrigin({5, 2}).Y, -900);
  EXPECT_DOUBLE_EQ(f->VerticalOrigin({7, 2}).X, -250);
  EXPECT_DOUBLE_EQ(f->VerticalOrigin({7, 2}).Y, -700);
}

TEST(FontRecords, ShiftJisSubstituteFindsGlyphs) {
  TFontDoc d(
      {{5,
        "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light /Encoding /90ms-RKSJ-H "
        "/DescendantFonts [6 0 R] >>"},
       {6,
        "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light "
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> /FontDescriptor 7 0 R >>"},
       {7, "<< /Type /FontDescriptor /FontName /Ryumin-Light /Flags 6 >>"}});
  ASSERT_NE(d.Doc, nullptr);
  TPDFRenderFont* f = d.Font(5);
  ASSERT_NE(f, nullptr);
  // One single-byte code and two double-byte ones: 41, 82A0 and 93FA.
  const auto codes = Codes(*f, "A\x82\xA0\x93\xFA");
  ASSERT_EQ(codes.size(), 3u);
  for (const auto& c : codes) EXPECT_NE(f->GlyphPath(c), nullptr) << c.Code;
  // The font has no /ToUnicode, so the characters must be worked out from the CMap and the
  // character collection.
  EXPECT_EQ(f->Unicode(codes[1]), u"\u3042");
  EXPECT_EQ(f->Unicode(codes[2]), u"\u65E5");
}

TEST(FontRecords, FontsThatCannotBeMadeAreReported) {
  // Object 5 is a composite font without descendants and object 6 is a descendant font used on its
  // own. Object 7 has a complete dictionary around an unusable font program.
  TFontDoc d({{5, "<< /Type /Font /Subtype /Type0 /BaseFont /Broken /Encoding /Identity-H >>"},
              {6, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Orphan >>"},
              {7,
               "<< /Type /Font /Subtype /TrueType /BaseFont /Damaged /FontDescriptor 8 0 R "
               "/FirstChar 65 /LastChar 65 /Widths [500] >>"},
              {8, "<< /Type /FontDescriptor /FontName /Damaged /Flags 32 /FontFile2 9 0 R >>"},
              {9, StreamBody("this is no TrueType program")}});
  ASSERT_NE(d.Doc, nullptr);
  EXPECT_EQ(d.Font(5), nullptr);
  EXPECT_EQ(d.Font(6), nullptr);
  EXPECT_EQ(d.Report.Total(), 2u);
  // The summary carries the /BaseFont name, so a reader can tell which font failed.
  EXPECT_NE(d.Report.Summary().find("Broken"), std::string::npos);
  EXPECT_EQ(d.Font(5), nullptr);  // remembered, reported again
  EXPECT_EQ(d.Report.Total(), 3u);
  // A program FreeType rejects falls back to the substitute.
  TPDFRenderFont* damaged = d.Font(7);
  ASSERT_NE(damaged, nullptr);
  EXPECT_NE(damaged->GlyphPath({65, 1}), nullptr);
  // The width still comes from /Widths, though the outline comes from a substitute.
  EXPECT_DOUBLE_EQ(damaged->Advance({65, 1}), 500);
  // A missing font dictionary is answered with null instead of a crash.
  EXPECT_EQ(d.Fonts->FontFor(nullptr, d.Report), nullptr);
}

}  // namespace
}  // namespace leafcutter::testing
