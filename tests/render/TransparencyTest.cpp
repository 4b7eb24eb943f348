// Transparency: the interpreter's blend modes, soft masks and groups on a
// trace canvas, the Cairo painter's compositing by pixel probes, and pages
// judged against mutool (and pdftoppm where mutool ignores a feature).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/document/PageQueries.h"
#include "engine/render/PageRender.h"
#include "engine/render/content/ContentInterpreter.h"
#include "engine/render/paint/CairoCanvas.h"
#include "tests/render/RenderTestSupport.h"
#include "tests/render/TracePage.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TraceCanvas.h"

namespace leafcutter::engine::render {
namespace {

using testing::FormObject;
using testing::OnePagePdf;

using Traced = testing::TracedPage;
using testing::TracePage;

// The calls of a trace that concern transparency and painting, without the
// path and clip calls around them.
std::string Painting(const std::string& calls) {
  // The trace is split on "; ", so the expected strings in the tests below must use that separator
  // too.
  std::string out;
  std::size_t p = 0;
  // Each round takes one call, up to the next separator or, for the last call, to the end of the
  // string. An empty trace never enters the loop and gives an empty result.
  while (p < calls.size()) {
    std::size_t end = calls.find("; ", p);
    if (end == std::string::npos) end = calls.size();
    const std::string call = calls.substr(p, end - p);
    // A call is kept when it begins with one of these words, so its arguments stay in the result
    // and "strokecolor" comes in through "stroke". "fillstroke" also begins with "fill" and is
    // therefore shut out by name.
    for (const char* keep : {"blend", "softmask", "beginmask", "endmask", "begingroup", "endgroup",
                             "fillcolor", "fill", "stroke"})
      if (call.rfind(keep, 0) == 0 && call != "fillstroke") {
        if (!out.empty()) out += "; ";
        out += call;
        // "fillcolor" matches both "fillcolor" and "fill"; without the break it would be listed
        // twice.
        break;
      }
    // After the last call this lands two past the end of the string, which is what stops the loop.
    p = end + 2;
  }
  return out;
}

// A soft-mask dictionary's group: a form XObject that is a transparency group.
std::string MaskGroup(const std::string& content, const std::string& group = "/S /Transparency") {
  // The box equals the MediaBox of the pages that use this group, which is why the traces show
  // "box 0 0 200 100" until a matrix scales it. The group argument replaces the whole group
  // dictionary body, so a caller adding /CS must repeat /S.
  return FormObject(content, "/BBox [0 0 200 100] /Group << " + group + " >>");
}

// Each page gets two mask groups: object 5 paints white and names no colour space, object 6 paints
// black in DeviceRGB. Which one a case used can be read from the fillcolor between beginmask and
// endmask. The expected strings also fix what must not be sent: in the unknown mode case /Darken
// is set and replaced before any paint, so no blend call for it may appear.
TEST(TransparencyInterpreter, BlendModesAndSoftMasksFollowTheGraphicsState) {
  struct Case {
    const char* Name;
    std::string Content;
    std::string States;  // the /ExtGState dictionary's entries
    const char* Painting;
    // False where the interpreter has to draw something other than what the file asks for and must
    // say so in its report.
    bool Complete;
  } cases[] = {
      {"blend mode set, restored by Q", "q /M gs 0 0 1 1 re f Q 0 0 1 1 re f", "/M << /BM /Multiply >>",
       "blend Multiply; fillcolor 0 0 0; fill; blend Normal; fillcolor 0 0 0; fill", true},
      {"first known name of an array", "/M gs 0 0 1 1 re f", "/M << /BM [/NoSuchMode /Screen /Multiply] >>",
       "blend Screen; fillcolor 0 0 0; fill", true},
      {"Compatible is Normal", "/M gs 0 0 1 1 re f", "/M << /BM /Compatible >>", "fillcolor 0 0 0; fill",
       true},
      {"unknown mode drawn as Normal and reported", "/D gs /M gs 0 0 1 1 re f",
       "/D << /BM /Darken >> /M << /BM /Shiny >>", "fillcolor 0 0 0; fill", false},
      {"mask made once per matrix, in force until /None",
       "/S gs 0 0 1 1 re f /S gs 0 0 1 1 re f 2 0 0 2 0 0 cm /S gs 0 0 1 1 re f /N gs 0 0 1 1 re f",
       "/S << /SMask << /S /Luminosity /G 5 0 R >> >> /N << /SMask /None >>",
       "beginmask luminosity bc 0 0 0 box 0 0 200 100; fillcolor 255 255 255; fill; endmask 1; softmask 1; "
       "fillcolor 0 0 0; fill; fillcolor 0 0 0; fill; "
       "beginmask luminosity bc 0 0 0 box 0 0 400 200; fillcolor 255 255 255; fill; endmask 2; softmask 2; "
       "fillcolor 0 0 0; fill; softmask 0; fillcolor 0 0 0; fill",
       true},
      {"mask saved and restored with the graphics state", "q /S gs 0 0 1 1 re f Q 0 0 1 1 re f",
       "/S << /SMask << /S /Alpha /G 6 0 R >> >>",
       "beginmask alpha box 0 0 200 100; fillcolor 0 0 0; fill; endmask 1; softmask 1; fillcolor 0 0 0; "
       "fill; "
       "softmask 0; fillcolor 0 0 0; fill",
       true},
      {"mask group starts from a fresh state; the page's state resumes", "1 0 0 rg /H gs /S gs 0 0 1 1 re f",
       "/H << /ca 0.5 >> /S << /SMask << /S /Alpha /G 6 0 R >> >>",
       "beginmask alpha box 0 0 200 100; fillcolor 0 0 0; fill; endmask 1; softmask 1; "
       "fillcolor 255 0 0 a0.5; fill",
       true},
      {"backdrop in the group's space and transfer function", "/S gs 0 0 1 1 re f",
       "/S << /SMask << /S /Luminosity /G 6 0 R /BC [0 1 0] "
       "/TR << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >> >> >>",
       "beginmask luminosity bc 0 255 0 tr 255..0 box 0 0 200 100; fillcolor 0 0 0; fill; endmask 1; "
       "softmask 1; "
       "fillcolor 0 0 0; fill",
       true},
      {"mask without a group is reported and not applied", "/S gs 0 0 1 1 re f",
       "/S << /SMask << /S /Luminosity >> >>", "fillcolor 0 0 0; fill", false},
  };
  // In the matrix case the second /S gs comes under the same matrix, so neither a new mask nor a
  // softmask call is expected. After "2 0 0 2 0 0 cm" the same dictionary covers 400 by 200 and
  // becomes mask 2, and /None selects mask 0. In the transfer case the function maps 0 to 1 and 1
  // to 0, so the table is traced as "tr 255..0", and /BC [0 1 0] is read in the group's RGB space
  // as 0 255 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The extra objects are numbered from 5 in the order given here, and the cases refer to them
    // by number. Swapping the two or putting one before them breaks the expected traces.
    const Traced t = TracePage(OnePagePdf(
        c.Content, "/MediaBox [0 0 200 100] /Resources << /ExtGState << " + c.States + " >> >>",
        {MaskGroup("1 g 0 0 10 10 re f"), MaskGroup("0 0 10 10 re f", "/S /Transparency /CS /DeviceRGB")}));
    EXPECT_EQ(Painting(t.Calls), c.Painting);
    EXPECT_EQ(t.Report.Complete(), c.Complete) << t.Report.Summary();
  }
}

// When the interpreter opens a canvas group, the state's alpha, blend mode and mask are passed
// once, at endgroup. If they also went to the objects inside, they would be applied twice, so the
// Multiply and mask case expects no blend or softmask call at all. A plain group under alpha 1,
// Normal and no mask looks the same drawn directly, and there no group calls are expected.
TEST(TransparencyInterpreter, GroupsComposeWithTheStateOutsideThem) {
  const std::string states =
      "/ExtGState << /H << /ca 0.5 /CA 0.25 >> /M << /BM /Multiply >> "
      "/S << /SMask << /S /Alpha /G 8 0 R >> >> >>";
  // Objects 5 to 9: a group, an isolated and a knockout group, a mask
  // group, and a form that is no group.
  const std::vector<std::string> objects = {
      FormObject("/H gs 1 0 0 rg 0 0 5 5 re f 0 0 m 1 1 l S",
                 "/BBox [0 0 10 10] /Group << /S /Transparency >>"),
      FormObject("0 0 5 5 re f", "/BBox [0 0 10 10] /Group << /S /Transparency /I true >>"),
      FormObject("0 0 5 5 re f", "/BBox [0 0 10 10] /Group << /S /Transparency /K true >>"),
      FormObject("0 g 0 0 5 5 re f", "/BBox [0 0 10 10] /Group << /S /Transparency >>"),
      FormObject("0 0 5 5 re f", "/BBox [0 0 10 10]"),
  };
  struct Case {
    const char* Name;
    const char* Content;
    const char* Painting;
  } cases[] = {
      {"a group under alpha: its content starts opaque, the group takes the alpha",
       "/H gs /G Do 0 0 1 1 re f",
       "begingroup; fillcolor 255 0 0 a0.5; fill; strokecolor 0 0 0 a0.25; stroke; endgroup a0.5 Normal mask "
       "0; "
       "fillcolor 0 0 0 a0.5; fill"},
      {"at full opacity a plain group adds no canvas group", "/G Do",
       "fillcolor 255 0 0 a0.5; fill; strokecolor 0 0 0 a0.25; stroke"},
      {"isolated and knockout groups", "/I Do /K Do",
       "begingroup isolated; fillcolor 0 0 0; fill; endgroup a1 Normal mask 0; "
       "begingroup knockout; fillcolor 0 0 0; fill; endgroup a1 Normal mask 0"},
      {"blend mode and mask of the state go to the group", "/M gs /S gs /G Do",
       "beginmask alpha box 0 0 10 10; fillcolor 0 0 0; fill; endmask 1; begingroup; fillcolor 255 0 0 a0.5; "
       "fill; "
       "strokecolor 0 0 0 a0.25; stroke; endgroup a1 Multiply mask 1"},
      {"a form that is no group carries the state into its objects", "/M gs /H gs /P Do",
       "blend Multiply; fillcolor 0 0 0 a0.5; fill"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Object 8 is not listed as an XObject because it is reached only through the /SMask entry of
    // /S.
    const Traced t = TracePage(OnePagePdf(c.Content,
                                          "/MediaBox [0 0 200 100] /Resources << " + states +
                                              " /XObject << /G 5 0 R /I 6 0 R /K 7 0 R /P 9 0 R >> >>",
                                          objects));
    EXPECT_EQ(Painting(t.Calls), c.Painting);
    EXPECT_TRUE(t.Report.Complete()) << t.Report.Summary();
  }
}

// Most of the test is that TracePage returns at all: without a stop on both cycles, the
// interpreter would go on recursing and no check below would be reached.
TEST(TransparencyInterpreter, SelfMaskingGroupsEnd) {
  // The mask group sets the very mask it draws, and a form group draws itself.
  const Traced t = TracePage(OnePagePdf(
      "/S gs 0 0 1 1 re f /F Do",
      "/MediaBox [0 0 200 100] /Resources << /ExtGState << /S << /SMask << /S /Luminosity /G 5 0 R >> >> >> "
      "/XObject << /F 6 0 R >> >>",
      {FormObject(
           "/S gs 1 g 0 0 5 5 re f",
           "/BBox [0 0 10 10] /Group << /S /Transparency >> /Resources << /ExtGState << /S << /SMask << "
           "/S /Luminosity /G 5 0 R >> >> >> >>"),
       FormObject("/F Do",
                  "/BBox [0 0 10 10] /Group << /S /Transparency /I true >> /Resources << /XObject << /F "
                  "6 0 R >> >>")}));
  // Cutting a cycle leaves something undrawn, so the report may not call the page complete.
  EXPECT_FALSE(t.Report.Complete());
  // The outer mask and the group must still be closed on the canvas after the inner use is
  // refused; a begin call left open would swallow the paint that follows.
  EXPECT_NE(t.Calls.find("endmask 1"), std::string::npos);
  EXPECT_NE(t.Calls.find("endgroup"), std::string::npos);
}

// ---------------------------------------------------------------- the painter

std::uint32_t PixelAt(const TCairoCanvas& p, int x, int y) {
  // Copies the whole page at every probe, which is affordable for the 40 x 20 pages used here. The
  // coordinates must lie on the page, as they index the buffer directly.
  std::vector<std::uint8_t> bgr(static_cast<std::size_t>(p.Width()) * p.Height() * 3);
  p.CopyToBgr(bgr.data(), static_cast<std::size_t>(p.Width()) * 3);
  // Rows are packed without padding: (5, 5) on a page 40 wide starts at byte (5 * 40 + 5) * 3 =
  // 615.
  const std::uint8_t* px = &bgr[(static_cast<std::size_t>(y) * p.Width() + x) * 3];
  // Turns the B, G, R bytes into 0xRRGGBB. Tests that mask the result with 0xFF read the blue
  // channel, which is enough for greys.
  return (std::uint32_t{px[2]} << 16) | (std::uint32_t{px[1]} << 8) | px[0];
}

// Only builds the path; nothing is drawn until the caller fills it or makes it a clip.
void Box(TCairoCanvas& p, double x, double y, double w, double h) {
  p.BeginPath();
  p.MoveTo(x, y);
  p.LineTo(x + w, y);
  p.LineTo(x + w, y + h);
  p.LineTo(x, y + h);
  p.ClosePath();
}

// A mask over the left half of a 40 x 20 page: opaque white (luminosity 1)
// over x 0..20, 50 % grey over x 20..30, nothing beyond.
int LeftHalfMask(TCairoCanvas& p, bool luminosity) {
  TPDFSoftMaskSetup s;
  s.Luminosity = luminosity;
  s.X1 = 0;
  s.Y1 = 0;
  s.X2 = 30;
  s.Y2 = 20;
  // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
  // function that returns int.
  EXPECT_TRUE(p.BeginSoftMask(s));
  Box(p, 0, 0, 20, 20);
  p.SetFillColor({255, 255, 255}, 1);
  p.Fill();
  Box(p, 20, 0, 10, 20);
  // Both kinds of mask get about the same value here. For luminosity an opaque grey of 128 gives
  // 128 / 255, about 0.5; for alpha the colour does not count, so the opacity itself is 0.5. The
  // tests can then share one set of expected pixels.
  p.SetFillColor({128, 128, 128}, luminosity ? 1 : 0.5);
  p.Fill();
  return p.EndSoftMask();
}

TEST(TransparencyPainter, SoftMasksLimitEveryKindOfPaint) {
  for (bool luminosity : {true, false}) {
    SCOPED_TRACE(luminosity ? "luminosity" : "alpha");
    TCairoCanvas p;
    // A new canvas for each kind, so that mask numbers start again and the first one is 1 both
    // times.
    ASSERT_TRUE(p.Attach(40, 20));
    const int mask = LeftHalfMask(p, luminosity);
    ASSERT_EQ(mask, 1);
    // Making the mask drew nothing on the page.
    EXPECT_EQ(PixelAt(p, 5, 5), 0xFFFFFFu);
    // The mask stays in force for all the paint below, until mask 0 is selected near the end.
    p.SetSoftMask(mask);
    Box(p, 0, 0, 40, 10);
    p.SetFillColor({0, 0, 0}, 1);
    p.Fill();
    EXPECT_EQ(PixelAt(p, 5, 5), 0x000000u);
    // Black through a mask of about one half over white leaves 255 * 0.5, about 127; the tolerance
    // covers rounding in the compositing.
    EXPECT_NEAR(static_cast<int>(PixelAt(p, 25, 5) & 0xFF), 127, 2);
    EXPECT_EQ(PixelAt(p, 35, 5), 0xFFFFFFu);
    // Strokes and images go through the mask too.
    p.BeginPath();
    p.MoveTo(0, 15);
    p.LineTo(40, 15);
    TPDFPen pen;
    // A width of 4 around y 15 covers y 13 to 17, clear of the fill above (y 0 to 10) and of the
    // image below (y 17 to 20), so each probe sees one kind of paint.
    pen.Width = 4;
    p.SetPen(pen);
    p.SetStrokeColor({0, 0, 255}, 1);
    p.Stroke();
    EXPECT_EQ(PixelAt(p, 5, 15), 0x0000FFu);
    EXPECT_EQ(PixelAt(p, 35, 15), 0xFFFFFFu);
    TPDFRaster red;
    red.Allocate(TPDFRaster::Format::ARGB32, 1, 1);
    const std::uint32_t opaqueRed = 0xFFFF0000u;
    // Cairo's ARGB32 pixel is a 32-bit word in native byte order, so the word is copied whole
    // instead of being written byte by byte.
    std::memcpy(red.Pixels.data(), &opaqueRed, 4);
    // The three points are the image's origin and the ends of its two sides: the single pixel is
    // stretched to 40 x 3, across the visible and the hidden part of the mask.
    p.DrawImage(red, {0, 17}, {40, 17}, {0, 20});
    EXPECT_EQ(PixelAt(p, 5, 18), 0xFF0000u);
    EXPECT_EQ(PixelAt(p, 35, 18), 0xFFFFFFu);
    // So do glyphs drawn from the coverage cache: a 4 x 4 box glyph left and
    // right of the mask's edge.
    TPDFPathData glyph;
    // Five operations but four points, since Close takes none.
    glyph.Ops = {TPDFPathData::Op::Move, TPDFPathData::Op::Line, TPDFPathData::Op::Line,
                 TPDFPathData::Op::Line, TPDFPathData::Op::Close};
    glyph.Points = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    p.SetFillColor({0, 128, 0}, 1);
    // The matrix only moves the glyph: it covers 10 to 14 in both directions, and the probe at
    // (12, 12) is in its middle and above the stroke.
    p.FillGlyph(glyph, {1, 0, 0, 1, 10, 10});
    p.FillGlyph(glyph, {1, 0, 0, 1, 34, 10});
    EXPECT_EQ(PixelAt(p, 12, 12), 0x008000u);
    EXPECT_EQ(PixelAt(p, 36, 12), 0xFFFFFFu);
    // Without the mask, paint reaches the right side again.
    p.SetSoftMask(0);
    // This corner is still white because the mask hid the first fill there, so black at (35, 2)
    // can only come from this one.
    Box(p, 30, 0, 10, 5);
    p.SetFillColor({0, 0, 0}, 1);
    p.Fill();
    EXPECT_EQ(PixelAt(p, 35, 2), 0x000000u);
  }
}

TEST(TransparencyPainter, MaskOutsideItsBoundsFollowsBackdropAndTransfer) {
  struct Case {
    const char* Name;
    bool Luminosity;
    TPDFColor Backdrop;
    bool Invert;
    // Beyond the bounds a luminosity mask takes the backdrop's luminosity and an alpha mask takes
    // 0; the transfer is then applied to that value as well. With the inverting table the box's
    // 255 becomes 0 and hides the paint, while the 0 outside becomes 255 and shows it.
    std::uint32_t Inside, Outside;  // at (5, 5) inside the drawn box, (35, 5) beyond the bounds
  } cases[] = {
      {"black backdrop hides what lies beyond", true, {0, 0, 0}, false, 0x000000, 0xFFFFFF},
      {"white backdrop shows it", true, {255, 255, 255}, false, 0x000000, 0x000000},
      {"inverting transfer shows it", true, {0, 0, 0}, true, 0xFFFFFF, 0x000000},
      {"alpha mask inverted", false, {0, 0, 0}, true, 0xFFFFFF, 0x000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TCairoCanvas p;
    ASSERT_TRUE(p.Attach(40, 20));
    TPDFSoftMaskSetup s;
    s.Luminosity = c.Luminosity;
    s.Backdrop = c.Backdrop;
    // The table is indexed by mask value, 0 to 255. Without Invert the setup keeps its default
    // table.
    if (c.Invert)
      for (int i = 0; i < 256; ++i)
        s.Transfer[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255 - i);
    s.X2 = 20;
    s.Y2 = 20;
    ASSERT_TRUE(p.BeginSoftMask(s));
    // The box fills the bounds completely, so the backdrop cannot show at the inside probe.
    Box(p, 0, 0, 20, 20);
    p.SetFillColor({255, 255, 255}, 1);
    p.Fill();
    p.SetSoftMask(p.EndSoftMask());
    // The black covers the whole page, so the difference between the two probes comes from the
    // mask alone.
    Box(p, 0, 0, 40, 20);
    p.SetFillColor({0, 0, 0}, 1);
    p.Fill();
    EXPECT_EQ(PixelAt(p, 5, 5), c.Inside);
    EXPECT_EQ(PixelAt(p, 35, 5), c.Outside);
  }
}

TEST(TransparencyPainter, GroupsBlendModesAndKnockout) {
  TCairoCanvas p;
  ASSERT_TRUE(p.Attach(40, 20));
  // Two overlapping half-transparent squares in a group at alpha 1: the
  // overlap is darker. In a knockout group the second replaces the first.
  for (bool knockout : {false, true}) {
    ASSERT_TRUE(p.BeginGroup(false, knockout));
    // The knockout pass draws in the right half, so both results can be probed on the same page.
    const int x = knockout ? 20 : 0;
    Box(p, x, 0, 12, 20);
    p.SetFillColor({0, 0, 0}, 0.5);
    p.Fill();
    // Overlaps the first square by 6 pixels: x 6 to 12 in the first pass, 26 to 32 in the second.
    // The half-transparent black set above still applies.
    Box(p, x + 6, 0, 12, 20);
    p.Fill();
    p.EndGroup(1, TPDFBlendMode::Normal, 0);
  }
  // One layer of half black leaves 255 * 0.5, about 128, and two leave about 64. At x 29 both
  // squares were drawn too, but the knockout group keeps only the second, hence 128 again.
  EXPECT_NEAR(static_cast<int>(PixelAt(p, 3, 5) & 0xFF), 128, 2);
  EXPECT_NEAR(static_cast<int>(PixelAt(p, 9, 5) & 0xFF), 64, 2);
  EXPECT_NEAR(static_cast<int>(PixelAt(p, 29, 5) & 0xFF), 128, 2);

  // Red in three modes over yellow: Multiply gives red, Screen yellow,
  // Difference green. Over bare paper a blend mode leaves the colour as it
  // is (the page is a group on transparent ground, laid on paper after).
  ASSERT_TRUE(p.Attach(40, 20));
  // Yellow covers only the upper half, so each red column below can be probed over yellow at y 5
  // and over bare paper at y 15.
  Box(p, 0, 0, 40, 10);
  p.SetFillColor({255, 255, 0}, 1);
  p.Fill();
  const struct {
    TPDFBlendMode Mode;
    int X;
    std::uint32_t OverYellow;
  } blends[] = {{TPDFBlendMode::Multiply, 0, 0xFF0000},
                {TPDFBlendMode::Screen, 10, 0xFFFF00},
                {TPDFBlendMode::Difference, 20, 0x00FF00}};
  for (const auto& b : blends) {
    p.SetBlendMode(b.Mode);
    Box(p, b.X, 0, 10, 20);
    p.SetFillColor({255, 0, 0}, 1);
    p.Fill();
    // Worked per channel for Difference: red 255 - 255 = 0, green 255 - 0 = 255, blue 0 - 0 = 0,
    // which is pure green.
    EXPECT_EQ(PixelAt(p, b.X + 5, 5), b.OverYellow) << BlendModeName(b.Mode);
    EXPECT_EQ(PixelAt(p, b.X + 5, 15), 0xFF0000u) << BlendModeName(b.Mode);
  }
  // The blend mode outlasts the loop; left at Difference it would also apply to the paint that
  // follows.
  p.SetBlendMode(TPDFBlendMode::Normal);
  ASSERT_TRUE(p.BeginGroup(true, false));
  Box(p, 30, 0, 10, 20);
  p.SetFillColor({0, 0, 0}, 1);
  p.Fill();
  // The content is opaque black and the group's alpha halves it as a whole, giving about 128 over
  // the paper.
  p.EndGroup(0.5, TPDFBlendMode::Normal, 0);
  EXPECT_NEAR(static_cast<int>(PixelAt(p, 35, 15) & 0xFF), 128, 2);
  // Unbalanced calls are ignored: no group to end, no mask to finish.
  p.EndGroup(1, TPDFBlendMode::Normal, 0);
  // 0 is also the number that selects no mask, so a failed result can be handed to SetSoftMask.
  EXPECT_EQ(p.EndSoftMask(), 0);
  // No mask 7 has been made here, and an unknown number must not hide paint. The box lies on the
  // red left by the Multiply column, so black at (2, 12) shows that the fill arrived.
  p.SetSoftMask(7);
  Box(p, 0, 10, 5, 5);
  p.Fill();
  EXPECT_EQ(PixelAt(p, 2, 12), 0x000000u);
}

TEST(TransparencyPainter, NestingIsBoundedAndClipsStayInsideTheirLayer) {
  TCairoCanvas p;
  ASSERT_TRUE(p.Attach(40, 20));
  int opened = 0;
  while (p.BeginGroup(true, false)) ++opened;
  // The limits are loose on purpose, so the exact depth may change without touching this test.
  // Only successful calls are counted, because a refused BeginGroup opens nothing and must not be
  // matched by an EndGroup.
  EXPECT_GT(opened, 1);
  EXPECT_LT(opened, 100);
  // A clip token from outside the layers cannot unwind them.
  const int token = p.SaveClip();
  Box(p, 0, 0, 10, 10);
  // The path becomes a clip when EndPath finishes it, as with W followed by n in page content.
  p.SetClipPending(TPDFFillRule::NonZero);
  p.EndPath();
  p.RestoreClip(1);
  p.RestoreClip(token);
  // Every group that opened is closed, so the last fill lands on the page itself.
  for (int i = 0; i < opened; ++i) p.EndGroup(1, TPDFBlendMode::Normal, 0);
  Box(p, 0, 0, 40, 20);
  p.SetFillColor({0, 0, 0}, 1);
  p.Fill();
  // The probe lies outside the 10 x 10 clip set in the innermost layer, so black here shows that
  // the clip did not leak out to the page.
  EXPECT_EQ(PixelAt(p, 35, 15), 0x000000u);
}

// ---------------------------------------------------------------- judges

std::string HexImage(const std::string& entries, const std::string& hex) {
  // The extra byte in /Length is the ">" that ends the hex data. Spaces in the hex string are
  // skipped by the filter but still count towards the length.
  return "<< /Type /XObject /Subtype /Image " + entries +
         " /BitsPerComponent 8 /Filter /ASCIIHexDecode /Length " + std::to_string(hex.size() + 1) +
         " >>\nstream\n" + hex + ">\nendstream";
}

TEST(TransparencyJudge, PagesMatchMutool) {
  // Both tools are needed before any case runs, although each page is judged by just one of them.
  if (std::system("mutool -v >/dev/null 2>&1") != 0 || std::system("pdftoppm -v >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "mutool or pdftoppm is not installed";
  const std::string box = "/MediaBox [0 0 200 200]";
  const std::string maskGroup = "/BBox [0 0 200 200] /Group << /S /Transparency >>";
  // Worked for the steep power: a mask value of 0.5 becomes 0.5 to the 10th, about 0.001 and below
  // one step of 255, while a value of 1 stays 1.
  struct Case {
    const char* Name;
    std::string Content;
    std::string Resources;
    // These become objects 5, 6 and so on, in order, and the resources refer to them by those
    // numbers.
    std::vector<std::string> Extra;
    // mutool ignores the transfer functions of soft masks (it warns so);
    // pdftoppm judges those pages. Its soft masks bleed faintly past
    // pixel-aligned edges, so the transfer there is a steep power that
    // hides faint mask values (and the half-transparent square with them).
    bool Poppler = false;
  } cases[] = {
      {"constant alpha",
       "/H gs 0.5 g 20 20 100 60 re f 1 0 0 RG 6 w 30 120 m 170 180 l S",
       "/ExtGState << /H << /ca 0.5 /CA 0.3 >> >>",
       {}},
      {"blend modes",
       "0 0 1 rg 10 10 180 80 re f /Mul gs 1 0 0 rg 20 20 30 160 re f /Scr gs 0 1 0 rg 60 20 30 160 re f "
       "/Dif gs 1 1 0 rg 100 20 30 160 re f /Lum gs 0.5 g 140 20 20 160 re f /Lgt gs 0 0 0 rg 165 20 20 160 "
       "re f",
       "/ExtGState << /Mul << /BM /Multiply >> /Scr << /BM /Screen >> /Dif << /BM /Difference >> "
       "/Lum << /BM /Luminosity >> /Lgt << /BM /Lighten >> >>",
       {}},
      {"luminosity soft mask",
       "/S gs 0 0 1 rg 0 0 200 200 re f",
       "/ExtGState << /S << /SMask << /S /Luminosity /G 5 0 R >> >> >>",
       {FormObject("1 g 20 20 80 80 re f 0.5 g 100 20 80 80 re f 0.2 g 40 120 120 50 re f", maskGroup)}},
      {"luminosity mask with white backdrop",
       "/S gs 0 0.6 0 rg 0 0 200 200 re f",
       "/ExtGState << /S << /SMask << /S /Luminosity /G 5 0 R /BC [1] >> >> >>",
       {FormObject("0 g 50 50 100 100 re f",
                   "/BBox [30 30 170 170] /Group << /S /Transparency /CS /DeviceGray >>")}},
      {"alpha soft mask with transfer",
       "/S gs 1 0 0 rg 0 0 200 200 re f",
       "/ExtGState << /S << /SMask << /S /Alpha /G 5 0 R /TR 6 0 R >> >> >>",
       {FormObject("q /H gs 0 g 30 30 100 100 re f Q 140 140 50 40 re f",
                   maskGroup + " /Resources << /ExtGState << /H << /ca 0.5 >> >> >>"),
        "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 10 >>"},
       true},
      {"soft-masked image",
       "q 160 0 0 160 20 20 cm /Im Do Q",
       "/XObject << /Im 5 0 R >>",
       {HexImage("/Width 4 /Height 4 /ColorSpace /DeviceRGB /SMask 6 0 R",
                 "ff0000ff0000ff0000ff0000 00ff0000ff0000ff0000ff00 0000ff0000ff0000ff0000ff "
                 "000000000000000000000000"),
        HexImage("/Width 4 /Height 4 /ColorSpace /DeviceGray", "ff80 0000 ffff 0000 00ff 00ff ff00 ff00")}},
      {"mask over text-like strokes and an image",
       "/S gs 0 0 0 RG 3 w 10 10 m 190 190 l S 10 190 m 190 10 l S q 100 0 0 100 50 50 cm /Im Do Q",
       "/ExtGState << /S << /SMask << /S /Luminosity /G 5 0 R >> >> >> /XObject << /Im 6 0 R >>",
       {FormObject("1 g 0 0 100 200 re f", maskGroup),
        HexImage("/Width 2 /Height 2 /ColorSpace /DeviceRGB", "00ff00 0000ff ff00ff 808080")}},
      {"isolated group under alpha",
       "/H gs /G Do",
       "/ExtGState << /H << /ca 0.5 >> >> /XObject << /G 5 0 R >>",
       {FormObject("1 0 0 rg 20 20 100 100 re f 0 0 1 rg 80 80 100 100 re f",
                   "/BBox [0 0 200 200] /Group << /S /Transparency /I true >>")}},
      {"knockout group",
       "/G Do",
       "/XObject << /G 5 0 R >>",
       {FormObject("/H gs 1 0 0 rg 20 20 100 100 re f 0 0 1 rg 80 80 100 100 re f",
                   "/BBox [0 0 200 200] /Group << /S /Transparency /I true /K true >> "
                   "/Resources << /ExtGState << /H << /ca 0.5 >> >> >>")}},
      {"masked group in multiply",
       "0.8 g 0 0 200 100 re f /S gs /G Do",
       "/ExtGState << /S << /SMask << /S /Luminosity /G 6 0 R >> /BM /Multiply >> >> /XObject << /G 5 0 R >>",
       {FormObject("0 0 1 rg 20 20 160 160 re f", "/BBox [0 0 200 200] /Group << /S /Transparency >>"),
        FormObject("1 g 0 0 100 200 re f", maskGroup)}},
  };
  const auto dir = testing::ProcessScratchDir("transparency-judge");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const testing::JudgedPage j = testing::JudgePage(
        OnePagePdf(c.Content, box + " /Resources << " + c.Resources + " >>", c.Extra),
        dir / (std::string(c.Name) + ".pdf"), c.Poppler ? testing::PopplerRender : testing::MutoolRender);
    // Without both renderings the comparison means nothing, so a failure here ends the test and
    // the remaining cases do not run.
    ASSERT_TRUE(j.Ok);
    EXPECT_EQ(j.MineShare.Dominant, j.PeerShare.Dominant);
    // The shares are percentages of the page, so the two renderers may differ by a tenth of a
    // percentage point, which leaves room for differences in antialiased edges.
    EXPECT_NEAR(j.MineShare.OtherPercent, j.PeerShare.OtherPercent, 0.1);
  }
}

TEST(TransparencyJudge, GroupsNestedBeyondTheBoundAreDrawnPlainAndReported) {
  // Twenty isolated groups inside one another, the innermost a rectangle.
  std::vector<std::string> forms;
  // Form k is object 5 + k and its /F names object 6 + k, the next one in. The last form draws the
  // rectangle and never uses its /F.
  for (int k = 0; k < 20; ++k) {
    const std::string inner = k == 19 ? "0 g 50 20 100 60 re f" : "/F Do";
    forms.push_back(FormObject(inner,
                               "/BBox [0 0 200 100] /Group << /S /Transparency /I true >> "
                               "/Resources << /XObject << /F " +
                                   std::to_string(6 + k) + " 0 R >> >>"));
  }
  auto doc = testing::LoadPdf(
      OnePagePdf("/F Do", "/MediaBox [0 0 200 100] /Resources << /XObject << /F 5 0 R >> >>", forms));
  // At 72 dpi one unit is one pixel, so the page is 200 x 100 pixels.
  const TPDFPageBitmap page = DrawPage(*doc, 1, 72);
  EXPECT_NE(page.Report.Summary().find("drawn without its group"), std::string::npos)
      << page.Report.Summary();
  // The rectangle is 100 x 60 = 6000 of 20000 pixels, or 30 percent. The content must thus arrive
  // in full even though the canvas refused some of the groups around it.
  EXPECT_NEAR(testing::DominantOf(testing::PageAsRgb(page)).OtherPercent, 30.0, 0.01);
}

}  // namespace
}  // namespace leafcutter::engine::render
