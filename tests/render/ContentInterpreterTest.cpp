// The content interpreter judged by the calls it makes on a trace canvas.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "engine/document/PageQueries.h"
#include "engine/render/base/RenderLimits.h"
#include "engine/render/content/ContentInterpreter.h"
#include "tests/render/RenderTestSupport.h"
#include "tests/render/TracePage.h"
#include "tests/support/TraceCanvas.h"

namespace leafcutter::engine::render {
namespace {

using testing::TraceCanvas;

using Traced = testing::TracedPage;
using testing::TracePage;

// Runs content without resources under the identity matrix.
Traced TraceContent(const std::string& content) {
  // The report is passed by reference, so what the interpreter notes while running is already in
  // t.Report, but the calls and the message have to be fetched after RunContent has returned. The
  // document stays empty because the content is passed in directly.
  TPDFDocument doc;
  TraceCanvas canvas;
  Traced t;
  TContentInterpreter renderer(doc, canvas, nullptr, t.Report);
  renderer.RunContent(content, nullptr, {});
  t.Calls = canvas.Joined();
  t.Message = renderer.Message();
  return t;
}

// Calls is the complete trace and is compared for equality, so an extra, missing or reordered
// canvas call fails the case, not just a wrong number.
struct SequenceCase {
  const char* Name;
  const char* Content;
  const char* Calls;
};

TEST(ContentInterpreter, OperatorSequences) {
  // "2 0 0 2 10 10 cm" sends (5, 0) to (2 * 5 + 10, 10) = (20, 10) and widens a pen of 3 to 6. W
  // only marks the path, so "clip" appears at the next painting operator, before its fill. For v
  // the current point is the first control point, and for y the end point doubles as the second,
  // which gives "curve 0 0 1 1 2 2" and "curve 3 3 4 4 4 4".
  const SequenceCase cases[] = {
      {"stroke with default state", "0 0 m 10 5 l S",
       "save 1; begin; move 0 0; line 10 5; strokecolor 0 0 0; pen 1 cap0 join0; stroke; restore 1"},
      {"fill rules and colours", "1 0 0 rg 0 0 2 2 re f 0 0 1 rg 0 0 1 1 re f*",
       "save 1; begin; move 0 0; line 2 0; line 2 2; line 0 2; close; rule nonzero; fillcolor 255 0 0; fill; "
       "begin; move 0 0; line 1 0; line 1 1; line 0 1; close; rule evenodd; fillcolor 0 0 255; fill; restore "
       "1"},
      {"clip applies at the painting operator and ends with Q",
       "q 0 0 4 4 re W n 0 0 9 9 re f Q 0 0 1 1 re f",
       "save 1; save 2; begin; move 0 0; line 4 0; line 4 4; line 0 4; close; clip nonzero; endpath; "
       "begin; move 0 0; line 9 0; line 9 9; line 0 9; close; rule nonzero; fillcolor 0 0 0; fill; restore "
       "2; "
       "begin; move 0 0; line 1 0; line 1 1; line 0 1; close; rule nonzero; fillcolor 0 0 0; fill; restore "
       "1"},
      {"even-odd clip with fill in one go", "0 0 4 4 re W* f",
       "save 1; begin; move 0 0; line 4 0; line 4 4; line 0 4; close; clip evenodd; rule nonzero; "
       "fillcolor 0 0 0; fill; restore 1"},
      {"cm scales points and pen", "2 0 0 2 10 10 cm 3 w 0 0 m 5 0 l S",
       "save 1; begin; move 10 10; line 20 10; strokecolor 0 0 0; pen 6 cap0 join0; stroke; restore 1"},
      {"Q restores the matrix", "q 2 0 0 2 0 0 cm Q 1 1 m 2 2 l S",
       "save 1; save 2; restore 2; begin; move 1 1; line 2 2; strokecolor 0 0 0; pen 1 cap0 join0; stroke; "
       "restore 1"},
      {"odd dash array repeats, width 0 is one pixel", "0 w [3] 1 d 1 J 2 j 0 0 m 9 0 l S",
       "save 1; begin; move 0 0; line 9 0; strokecolor 0 0 0; pen 1 cap1 join2 dash 3 3 phase 1; stroke; "
       "restore 1"},
      {"closing stroke and fill-stroke", "0 0 m 4 0 l 4 4 l s 0 0 m 4 0 l 4 4 l b",
       "save 1; begin; move 0 0; line 4 0; line 4 4; close; strokecolor 0 0 0; pen 1 cap0 join0; stroke; "
       "begin; move 0 0; line 4 0; line 4 4; close; rule nonzero; fillcolor 0 0 0; strokecolor 0 0 0; "
       "pen 1 cap0 join0; fillstroke; restore 1"},
      {"curves v and y", "0 0 m 1 1 2 2 v 3 3 4 4 y h n",
       "save 1; begin; move 0 0; curve 0 0 1 1 2 2; curve 3 3 4 4 4 4; close; endpath; restore 1"},
      {"zero-length line keeps its caps", "1 J 5 5 m 5 5 l S",
       "save 1; begin; move 5 5; line 4.99 4.99; line 5 5; strokecolor 0 0 0; pen 1 cap1 join0; stroke; "
       "restore 1"},
      {"gray, RGB and CMYK colours", "0.5 G 0 1 0 RG 0 0 0 1 k 0 0 m 1 0 l B",
       "save 1; begin; move 0 0; line 1 0; rule nonzero; fillcolor 35 31 32; strokecolor 0 255 0; "
       "pen 1 cap0 join0; fillstroke; restore 1"},
      {"wrong operand kinds skip the operator", "/A 5 m (x) w 0 0 m 4 0 l S",
       "save 1; begin; move 0 0; line 4 0; strokecolor 0 0 0; pen 1 cap0 join0; stroke; restore 1"},
      {"too few operands skip the operator", "5 m 5 re 1 1 m 2 2 l S",
       "save 1; begin; move 1 1; line 2 2; strokecolor 0 0 0; pen 1 cap0 join0; stroke; restore 1"},
      {"unknown operators and BX/EX are skipped", "BX 1 2 foo EX 0 0 m 7 8 qq 1 0 l %comment 9 9 m\n S",
       "save 1; begin; move 0 0; line 1 0; strokecolor 0 0 0; pen 1 cap0 join0; stroke; restore 1"},
      {"q without Q is undone at the end", "q q 0 0 1 1 re W n",
       "save 1; save 2; save 3; begin; move 0 0; line 1 0; line 1 1; line 0 1; close; clip nonzero; endpath; "
       "restore 2"},
      {"Q without q is harmless", "Q Q 0 0 m 1 1 l S",
       "save 1; begin; move 0 0; line 1 1; strokecolor 0 0 0; pen 1 cap0 join0; stroke; restore 1"},
      {"marked content changes nothing", "/OC /L1 BDC /Span <</MCID 0>> BDC 0 0 1 1 re f EMC EMC EMC",
       "save 1; begin; move 0 0; line 1 0; line 1 1; line 0 1; close; rule nonzero; fillcolor 0 0 0; fill; "
       "restore 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const Traced t = TraceContent(c.Content);
    EXPECT_EQ(t.Calls, c.Calls);
    // Skipping an unknown operator, or one with missing or wrong operands, does not count as
    // something undrawn, so the report has to stay complete for those cases as well.
    EXPECT_TRUE(t.Report.Complete()) << t.Report.Summary();
  }
}

// Whatever the interpreter cannot draw is reported, and nothing is painted
// with a guessed colour in its place.
TEST(ContentInterpreter, ReportsWhatItCannotDraw) {
  // A path filled with the pattern is still built, but it ends in "endpath" with neither
  // "fillcolor" nor "fill" before it. The inline image is followed by a rectangle, so its trace
  // also shows that the interpreter found the end of the image data and went on from there.
  struct Case {
    const char* Content;
    TPDFNotDrawnKind Kind;
    const char* Calls;
  } cases[] = {
      {"/Sh1 sh", TPDFNotDrawnKind::Shading, "save 1; restore 1"},
      {"/Pattern cs /P1 scn 0 0 1 1 re f", TPDFNotDrawnKind::Shading,
       "save 1; begin; move 0 0; line 1 0; line 1 1; line 0 1; close; endpath; restore 1"},
      {"BT (text) Tj ET", TPDFNotDrawnKind::Font, "save 1; restore 1"},
      {"BT /F9 12 Tf (text) Tj ET", TPDFNotDrawnKind::Font, "save 1; restore 1"},
      {"BI /W 1 /H 1 /BPC 8 /CS /G /F /DCT ID x EI 0 0 1 1 re n", TPDFNotDrawnKind::Image,
       "save 1; begin; move 0 0; line 1 0; line 1 1; line 0 1; close; endpath; restore 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Content);
    const Traced t = TraceContent(c.Content);
    EXPECT_EQ(t.Calls, c.Calls);
    // This has to be an ASSERT: a complete report may hold no entry at all, and the next line
    // reads the first one.
    ASSERT_FALSE(t.Report.Complete());
    EXPECT_EQ(t.Report.Entries()[0].Kind, c.Kind) << t.Report.Summary();
  }
  // Invisible text needs no font.
  EXPECT_TRUE(TraceContent("BT 3 Tr (hidden) Tj ET").Report.Complete());
}

TEST(ContentInterpreter, FormsApplyMatrixBBoxAndTheirOwnResources) {
  const std::string pdf = testing::OnePagePdf(
      "q 1 0 0 1 100 0 cm /Fm1 Do Q 0 0 1 1 re f",
      "/MediaBox [0 0 200 100] /Resources << /XObject << /Fm1 5 0 R >> >>",
      {testing::FormObject(
           "0 0 1 rg 0 0 50 50 re f /Inner Do",
           "/BBox [0 0 10 20] /Matrix [2 0 0 2 5 5] /Resources << /XObject << /Inner 6 0 R >> >>"),
       testing::FormObject("1 0 0 RG 1 1 m 2 2 l S", "/BBox [0 0 5 5]")});
  const Traced t = TracePage(pdf);
  EXPECT_EQ(
      t.Calls,
      "save 1; save 2; save 3; begin; move 105 5; line 125 5; line 125 45; line 105 45; close; "
      "clip nonzero; endpath; "
      "begin; move 105 5; line 205 5; line 205 105; line 105 105; close; rule nonzero; fillcolor 0 0 255; "
      "fill; "
      "save 4; begin; move 105 5; line 115 5; line 115 15; line 105 15; close; clip nonzero; endpath; "
      "begin; move 107 7; line 109 9; strokecolor 255 0 0; pen 2 cap0 join0; stroke; restore 4; "
      "restore 3; restore 2; "
      "begin; move 0 0; line 1 0; line 1 1; line 0 1; close; rule nonzero; fillcolor 0 0 0; fill; restore 1");
  EXPECT_TRUE(t.Report.Complete()) << t.Report.Summary();
}

// The cycle is indirect: the page draws /Fm1, which draws /Fm2, which draws /Fm1 again. Neither
// form is given a /Resources entry here, so the names have to be found in the page's resources, or
// the cycle would never be entered.
TEST(ContentInterpreter, SelfDrawingFormsStopAndAreReported) {
  const std::string pdf = testing::OnePagePdf(
      "/Fm1 Do 0 0 1 1 re f", "/MediaBox [0 0 200 100] /Resources << /XObject << /Fm1 5 0 R /Fm2 6 0 R >> >>",
      {testing::FormObject("/Fm2 Do", "/BBox [0 0 100 100]"),
       testing::FormObject("0 0 2 2 re f /Fm1 Do", "/BBox [0 0 100 100]")});
  const Traced t = TracePage(pdf);
  EXPECT_NE(t.Report.Summary().find("draws itself"), std::string::npos) << t.Report.Summary();
  // The page's own fill after the forms still happens.
  EXPECT_NE(t.Calls.find("begin; move 0 0; line 1 0; line 1 1; line 0 1; close; rule nonzero; fillcolor 0 0 "
                         "0; fill; restore 1"),
            std::string::npos)
      << t.Calls;
}

// /CA belongs to strokes and /ca to fills, which the trace shows as "a0.5" behind the stroke
// colour and "a0.25" behind the fill colour.
TEST(ContentInterpreter, ExtGStateSetsPenAndAlpha) {
  const std::string pdf = testing::OnePagePdf(
      "/GS1 gs 0 0 m 1 0 l S 0 0 1 1 re f",
      "/MediaBox [0 0 200 100] /Resources << /ExtGState << /GS1 << /Type /ExtGState /LW 4 /LC 2 /LJ 1 "
      "/D [[2 1] 0] /CA 0.5 /ca 0.25 >> >> >>");
  const Traced t = TracePage(pdf);
  EXPECT_EQ(
      t.Calls,
      "save 1; begin; move 0 0; line 1 0; strokecolor 0 0 0 a0.5; pen 4 cap2 join1 dash 2 1 phase 0; stroke; "
      "begin; move 0 0; line 1 0; line 1 1; line 0 1; close; rule nonzero; fillcolor 0 0 0 a0.25; fill; "
      "restore 1");
}

// A font of boxes: every code is one byte, 500 thousandths wide (code 'W'
// 1000), and its outline is a move to the glyph origin and a line to (1000, 0).
class BoxFont : public TPDFRenderFont {
 public:
  bool Throw = false;
  void SplitCodes(std::string_view bytes, std::vector<TPDFCharCode>& codes) const override {
    // The loop variable is unsigned so that bytes above 127 become codes 128 to 255 instead of
    // negative values.
    for (unsigned char b : bytes) codes.push_back({b, 1});
  }
  double Advance(const TPDFCharCode& code) const override { return code.Code == 'W' ? 1000 : 500; }
  const TPDFPathData* GlyphPath(const TPDFCharCode& code) override {
    if (Throw && code.Code == 'X') throw std::runtime_error("broken glyph");
    // The outline is built at the first request and then shared by all codes. The returned pointer
    // refers to a member, so it is valid while the font lives, and glyphs differ in a trace by
    // their position alone.
    if (path_.Empty()) {
      path_.Ops = {TPDFPathData::Op::Move, TPDFPathData::Op::Line};
      path_.Points = {{0, 0}, {1000, 0}};
    }
    return &path_;
  }

 private:
  TPDFPathData path_;
};

// The glyph origins of a trace: the points of its "move" calls.
std::string Origins(const std::string& calls) {
  std::string out;
  std::size_t p = 0;
  while ((p = calls.find("move ", p)) != std::string::npos) {
    const std::size_t end = calls.find(';', p);
    if (!out.empty()) out += " | ";
    // "move " is five characters long, so "move 105 50; line ..." yields "105 50". A box glyph has
    // a single move, hence one entry per painted glyph.
    out += calls.substr(p + 5, end - p - 5);
    p = end;
  }
  return out;
}

// A glyph moves the pen by (width / 1000 * size + Tc, plus Tw for a space) * Tz / 100. At size 10
// an A takes 5; with 2 Tc and 3 Tw the origins are 0, 5 + 2 = 7 and 7 + 5 + 2 + 3 = 17. A number
// in TJ is subtracted in the same thousandths: -500 gives 5 + 5 = 10, and 1000 gives 10 + 5 - 10 =
// 5. The double quote operator takes word spacing first, then character spacing, hence 7 and 15
// after "1 2".
TEST(ContentInterpreter, TextPositioning) {
  struct Case {
    const char* Name;
    const char* Content;
    const char* Origins;
  } cases[] = {
      {"Td and advances", "BT /F1 10 Tf 100 50 Td (AB) Tj ET", "100 50 | 105 50"},
      {"character and word spacing", "BT /F1 10 Tf 2 Tc 3 Tw (A B) Tj ET", "0 0 | 7 0 | 17 0"},
      {"horizontal scaling", "BT /F1 10 Tf 50 Tz (AB) Tj ET", "0 0 | 2.5 0"},
      {"TJ adjustments move against the writing", "BT /F1 10 Tf [(A) -500 (B) 1000 (C)] TJ ET",
       "0 0 | 10 0 | 5 0"},
      {"Tm, T* and leading", "BT /F1 10 Tf 12 TL 1 0 0 1 20 80 Tm (A) Tj T* (B) Tj ' ET", "20 80 | 20 68"},
      {"TD sets the leading", "BT /F1 10 Tf 5 90 TD (A) Tj -14 TL 0 -10 TD T* (B) Tj ET", "5 90 | 5 70"},
      {"quote operators", "BT /F1 10 Tf 10 TL (A) ' 1 2 (A B) \" ET", "0 -10 | 0 -20 | 7 -20 | 15 -20"},
      {"text rise", "BT /F1 10 Tf 4 Ts (A) Tj ET", "0 4"},
      {"scaled text matrix", "BT /F1 10 Tf 2 0 0 2 0 0 Tm (AW) Tj (A) Tj ET", "0 0 | 10 0 | 30 0"},
      {"text stays put across the string's end", "BT /F1 10 Tf (A) Tj (A) Tj ET BT (A) Tj ET",
       "0 0 | 5 0 | 0 0"},
  };
  BoxFont font;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string pdf = testing::OnePagePdf(
        c.Content,
        "/MediaBox [0 0 200 100] /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 >> >> >>");
    // The resolver ignores the dictionary and hands out the same font, so /F1 only has to exist in
    // the page's resources.
    const Traced t = TracePage(pdf, [&](TPDFDictionary*, TPDFRenderReport&) { return &font; });
    EXPECT_EQ(Origins(t.Calls), c.Origins) << t.Calls;
  }
}

TEST(ContentInterpreter, TextRenderingModesPaintAndClip) {
  BoxFont font;
  // Returns the whole trace, not just the origins, because the modes differ in what is done with
  // the outline. At size 10 its 1000 units become a line of 10, and the second glyph starts at the
  // advance of 5.
  const auto run = [&](const char* content) {
    const std::string pdf = testing::OnePagePdf(
        content, "/MediaBox [0 0 200 100] /Resources << /Font << /F1 << /Type /Font >> >> >>");
    return TracePage(pdf, [&](TPDFDictionary*, TPDFRenderReport&) { return &font; }).Calls;
  };
  EXPECT_EQ(run("BT /F1 10 Tf 1 Tr (A) Tj ET"),
            "save 1; begin; move 0 0; line 10 0; strokecolor 0 0 0; pen 1 cap0 join0; stroke; restore 1");
  EXPECT_EQ(run("BT /F1 10 Tf 3 Tr (A) Tj ET"), "save 1; restore 1");
  // Clip modes collect the glyphs of the whole text object and clip at ET.
  EXPECT_EQ(run("BT /F1 10 Tf 7 Tr (A) Tj (B) Tj ET"),
            "save 1; begin; move 0 0; line 10 0; move 5 0; line 15 0; clip nonzero; endpath; restore 1");
}

// A Type3 font whose every glyph is the same procedure.
class ProcFont : public TPDFRenderFont {
 public:
  // The stream is not owned. It comes from the document's object pool, so the document has to
  // outlive the use of the font.
  explicit ProcFont(TPDFStream* proc) : proc_(proc) {}
  void SplitCodes(std::string_view bytes, std::vector<TPDFCharCode>& codes) const override {
    for (unsigned char b : bytes) codes.push_back({b, 1});
  }
  // Counted in thousandths of the font size, not in glyph space: 600 / 1000 * 10 = 6. The width of
  // 100 units that d1 declares in the procedure would be 10, so the trace tells which of the two
  // moved the pen.
  double Advance(const TPDFCharCode&) const override { return 600; }
  const TPDFPathData* GlyphPath(const TPDFCharCode&) override { return nullptr; }
  bool IsType3() const override { return true; }
  TPDFStream* Type3Procedure(const TPDFCharCode&) const override { return proc_; }
  TPDFMatrix Type3FontMatrix() const override { return {0.01, 0, 0, 0.01, 0, 0}; }

 private:
  TPDFStream* proc_;
};

TEST(ContentInterpreter, Type3GlyphsRunTheirProceduresUnderTheGlyphMatrix) {
  // The document is loaded here and not by TracePage because the glyph procedure has to be created
  // in this document's pool before the page runs.
  auto doc = testing::LoadPdf(testing::OnePagePdf(
      "0 0 1 rg BT /T3 10 Tf 20 30 Td (ab) Tj ET 0 0 1 1 re f",
      "/MediaBox [0 0 200 100] /Resources << /Font << /T3 << /Type /Font /Subtype /Type3 >> >> >>"));
  // d1 makes the glyph uncoloured: its own colour operator is ignored.
  TPDFStream* proc = doc->ObjectPool().NewStreamWith(doc->ObjectPool().NewDictionary(),
                                                     "100 0 0 0 100 100 d1 1 0 0 rg 0 0 100 100 re f");
  ProcFont font(proc);
  TraceCanvas canvas;
  TPDFRenderReport report;
  TContentInterpreter renderer(*doc, canvas, nullptr, report);
  renderer.SetFontResolver([&](TPDFDictionary*, TPDFRenderReport&) { return &font; });
  renderer.RunPage(LookupPage(*doc, 1), {});
  // Glyph space 100 units = 1 text unit = 10 user units; the pen moves 6.
  EXPECT_EQ(
      canvas.Joined(),
      "save 1; save 2; begin; move 20 30; line 30 30; line 30 40; line 20 40; close; rule nonzero; "
      "fillcolor 0 0 255; fill; restore 2; save 2; begin; move 26 30; line 36 30; line 36 40; line 26 40; "
      "close; rule nonzero; fillcolor 0 0 255; fill; restore 2; "
      "begin; move 0 0; line 1 0; line 1 1; line 0 1; close; rule nonzero; fillcolor 0 0 255; fill; restore "
      "1");
  EXPECT_TRUE(report.Complete()) << report.Summary();
}

TEST(ContentInterpreter, ErrorKeepsWhatWasDrawnAndReportsThePosition) {
  BoxFont font;
  font.Throw = true;
  // The code 'X' fails inside the Tj, after the first rectangle has been filled. The reported
  // position lies just behind the operator being run: the index of "Tj" plus its two characters.
  // The rectangle at (5, 5) comes later in the content and so must be missing from the trace.
  const std::string content = "0 0 1 1 re f BT /F1 10 Tf (AX) Tj ET 5 5 1 1 re f";
  const std::string pdf = testing::OnePagePdf(
      content, "/MediaBox [0 0 200 100] /Resources << /Font << /F1 << /Type /Font >> >> >>");
  const Traced t = TracePage(pdf, [&](TPDFDictionary*, TPDFRenderReport&) { return &font; });
  EXPECT_EQ(t.Message,
            "Rendering exception: broken glyph\r\nToken position " + std::to_string(content.find("Tj") + 2));
  EXPECT_NE(t.Calls.find("fillcolor 0 0 0; fill"), std::string::npos);
  EXPECT_EQ(t.Calls.find("move 5 5"), std::string::npos);
  ASSERT_FALSE(t.Report.Complete());
  EXPECT_EQ(t.Report.Entries()[0].Kind, TPDFNotDrawnKind::Content);
}

// Counts path segments only (a trace of a million lines is slow to build).
class CountingCanvas : public TraceCanvas {
 public:
  std::size_t Segments = 0;
  void MoveTo(double, double) override { ++Segments; }
  void LineTo(double, double) override { ++Segments; }
};

TEST(ContentInterpreter, HostileContentEndsWithinItsBounds) {
  // Deep q nesting, an endless run of operands, unclosed arrays, a long path.
  std::string deep;
  // 10000 levels are more than the interpreter follows, so the report must be incomplete, yet the
  // fill behind them still has to appear.
  for (int i = 0; i < 10000; ++i) deep += "q ";
  deep += "0 0 1 1 re f";
  Traced t = TraceContent(deep);
  EXPECT_NE(t.Calls.find("fill"), std::string::npos);
  EXPECT_FALSE(t.Report.Complete());

  // The surplus numbers and the two unclosed arrays come before an ordinary path. It must still be
  // stroked, so neither may swallow the operators that follow.
  std::string numbers;
  for (int i = 0; i < 200000; ++i) numbers += "1 ";
  numbers += "[ 1 2 [ 3 ";
  t = TraceContent(numbers + "0 0 m 1 1 l S");
  EXPECT_NE(t.Calls.find("stroke"), std::string::npos);

  std::string path = "0 0 m";
  // The end points alternate between (2, 2) and (1, 1), so no line has zero length, a case that
  // adds a segment of its own. The count has to stay above kMaxPathSegments, or the report would
  // have no segment bound to mention.
  for (int i = 0; i < 1'100'000; ++i) path += i % 2 ? " 1 1 l" : " 2 2 l";
  path += " S";
  CountingCanvas counter;
  TPDFDocument doc;
  TPDFRenderReport report;
  TContentInterpreter renderer(doc, counter, nullptr, report);
  renderer.RunContent(path, nullptr, {});
  EXPECT_LE(counter.Segments, kMaxPathSegments + 1);
  EXPECT_NE(report.Summary().find("segment bound"), std::string::npos);
}

}  // namespace
}  // namespace leafcutter::engine::render
