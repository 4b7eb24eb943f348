// Shadings and patterns: every shading type through sh and as a pattern
// paint, tiling patterns coloured and uncoloured, judged against mutool;
// mesh data decoding; bounds and hostile patterns; and pages made only of
// a gradient or a pattern are never judged blank.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/BlankPagesJob.h"
#include "engine/document/PageQueries.h"
#include "engine/render/PageRender.h"
#include "engine/render/content/ContentInterpreter.h"
#include "engine/render/patterns/MeshData.h"
#include "engine/render/patterns/ShadingLimits.h"
#include "tests/render/RenderTestSupport.h"
#include "tests/render/TracePage.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TraceCanvas.h"

namespace leafcutter::engine::render {
namespace {

// A stream object whose data is given as bytes and stored as hex text.
std::string HexStream(const std::string& entries, const std::vector<int>& bytes) {
  // Two hex digits per byte, closed by the > that ends ASCIIHexDecode data. Length counts this
  // text and not the decoded bytes: {0, 255} becomes 00FF> with Length 5.
  std::string hex;
  char buf[4];
  for (int b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X", b & 0xFF);
    hex += buf;
  }
  hex += '>';
  return "<< " + entries + " /Filter /ASCIIHexDecode /Length " + std::to_string(hex.size()) +
         " >>\nstream\n" + hex + "\nendstream";
}

std::string Stream(const std::string& entries, const std::string& data) {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Exponent 1 makes the blend linear: input 0.5 gives (0.5, 0, 0.5). kAxial is joined from this
// string at start-up, so this definition has to stay above it.
const std::string kRedToBlue = "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>";
// Red to green to blue, the second half bending (N 2).
const std::string kStitched =
    "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions ["
    "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 1 0] /N 1 >> "
    "<< /FunctionType 2 /Domain [0 1] /C0 [0 1 0] /C1 [0 0 1] /N 2 >>] >>";

// Mesh fixtures (8-bit coordinates in page units, Decode [0 255 0 255 ...]).
const std::vector<int> kFreeFormData = {0, 20, 20,  255, 0,   0,   0,   120, 20, 0, 255, 0,  0, 20,  100,
                                        0, 0,  255, 1,   140, 100, 255, 255, 0,  2, 180, 30, 0, 255, 255};
// The first patch runs round its outline from (20, 10); its second side goes from (20, 60) to
// (100, 60). Flag 1 reuses those four points and the green and blue corners at their ends, which
// is why the second record holds 23 bytes (1 + 16 + 6) against 37 (1 + 24 + 12) for the first.
const std::vector<int> kCoonsData = {
    // flag 0: twelve boundary points, four colours
    0, 20, 10, 15, 25, 25, 45, 20, 60, 50, 65, 70, 55, 100, 60, 95, 45, 105, 25, 100, 10, 70, 15, 50, 5, 255,
    0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0,
    // flag 1: continues from the second side, eight points and two colours
    1, 105, 75, 95, 95, 100, 110, 70, 115, 50, 105, 20, 110, 15, 95, 25, 75, 255, 0, 255, 0, 255, 255};
const std::vector<int> kTensorData = {0, 130, 10, 125, 25, 135, 45, 130, 60, 160, 65, 180, 55, 190, 60, 185,
                                      45, 195, 25, 190, 10, 180, 15, 160, 5,
                                      // inner points next to corners 0..3
                                      150, 20, 150, 55, 185, 50, 170, 20, 255, 0, 0, 0, 255, 0, 0, 0, 255,
                                      255, 255, 0};

// Decode maps a coordinate byte to itself, so the numbers in the mesh data are page units from 0
// to 255, and maps a colour byte to 0..1. Three colour ranges follow the two coordinate ranges
// because DeviceRGB has three components.
const std::string kMeshEntries =
    "/ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
    "/Decode [0 255 0 255 0 1 0 1 0 1]";

// One page for the comparison with mutool. Name becomes a file name inside a shell command quoted
// with single quotes, so it must hold neither a single quote nor a slash. Resources is the inside
// of the page's resource dictionary, and its references count on Extra starting at object 5.
struct Fixture {
  const char* Name;
  std::string Content;
  std::string Resources;
  std::vector<std::string> Extra;  // objects 5, 6, ...
  // Colour blends: the share of marked pixels may differ by 1 % of itself
  // (edges of blends fall on pixels differently), and with Colours the
  // pixels' colours are compared too.
  bool Gradient;
  // Switched off for the CMYK page, where marked share and dominant colour are still compared but
  // the mean colour difference is not.
  bool Colours = true;
};

std::vector<Fixture> Fixtures() {
  // The clip leaves a white border of 9600 of the page's 24000 pixels, which gives the blends a
  // steady dominant colour. It opens a q, so content using it must end with Q.
  const std::string clip = "q 20 15 160 90 re W n ";
  std::vector<Fixture> f;
  // The function leaves x, y and their mean on the stack as red, green and blue: (0.5, 1) gives
  // (0.5, 1, 0.75). The matrix spreads the unit square over x 40..160 and y 25..95.
  f.push_back({"function-based",
               clip + "/Sh sh Q",
               "/Shading << /Sh 5 0 R >>",
               {"<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] /Matrix [120 0 0 70 40 25] "
                "/Function 6 0 R >>",
                Stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", "{ 2 copy add 2 div }")},
               true});
  // The axis is slanted, so the colour bands run at an angle; (100, 20) is its midpoint and gets
  // the green of the stitch. Past the end at (140, 40) nothing is painted, since just the start is
  // extended.
  f.push_back(
      {"axial extended at the start",
       clip + "/Sh sh Q",
       "/Shading << /Sh 5 0 R >>",
       {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [60 0 140 40] /Extend [true false] /Function " +
        kStitched + " >>"},
       true});
  // Domain maps x = 30 to 0.2 and x = 170 to 0.8, so x = 100 gives 0.5 and the ink values (0.5,
  // 0.25, 0, 0.1). Reading the axis as 0..1 would still agree there but differ at both ends.
  f.push_back({"axial with a domain, in CMYK",
               clip + "/Sh sh Q",
               "/Shading << /Sh 5 0 R >>",
               {"<< /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [30 0 170 0] /Domain [0.2 0.8] /Extend "
                "[true true] "
                "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0.5 0 0.2] /N 1 >> >>"},
               true,
               false});
  // The centres lie 30 apart while the radii differ by 25, so neither circle holds the other and
  // the extended end opens as a cone to the right instead of covering the whole clip.
  f.push_back({"radial extended at the end",
               clip + "/Sh sh Q",
               "/Shading << /Sh 5 0 R >>",
               {"<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [80 60 5 110 60 30] /Extend [false true] "
                "/Function " +
                kRedToBlue + " >>"},
               true});
  f.push_back(
      {"gradient at half opacity",
       "/Half gs " + clip + "/Sh sh Q",
       "/Shading << /Sh 5 0 R >> /ExtGState << /Half << /ca 0.5 >> >>",
       {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [20 0 180 0] /Function " + kRedToBlue + " >>"},
       true});
  f.push_back({"radial not extended",
               "/Sh sh",
               "/Shading << /Sh 5 0 R >>",
               {"<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [100 60 0 100 60 40] "
                "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0.8] /N 1 >> >>"},
               true});
  f.push_back({"free-form triangles",
               "/Sh sh",
               "/Shading << /Sh 5 0 R >>",
               {HexStream("/ShadingType 4 " + kMeshEntries, kFreeFormData)},
               true});
  // Lattice records carry no flag, hence no BitsPerFlag. Each is x, y and one function input, so
  // 27 bytes are nine vertices in three rows, making eight triangles. The byte 128 decodes to
  // about 0.5, halfway from red to blue.
  f.push_back({"lattice with a function",
               "/Sh sh",
               "/Shading << /Sh 5 0 R >>",
               {HexStream("/ShadingType 5 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 "
                          "/VerticesPerRow 3 /Decode [0 255 0 255 0 1] /Function " +
                              kRedToBlue,
                          {20,  10,  0,  100, 20, 128, 180, 10,  255, 30,  60,  60,  90, 60,
                           200, 170, 70, 60,  20, 110, 255, 100, 100, 128, 180, 110, 0})},
               true});
  f.push_back({"Coons patches",
               "/Sh sh",
               "/Shading << /Sh 5 0 R >>",
               {HexStream("/ShadingType 6 " + kMeshEntries, kCoonsData)},
               true});
  f.push_back({"tensor patch",
               "/Sh sh",
               "/Shading << /Sh 5 0 R >>",
               {HexStream("/ShadingType 7 " + kMeshEntries, kTensorData)},
               true});
  // Pattern paints: the pattern matrix maps to the page's default space,
  // whatever the CTM is when the pattern is used.
  f.push_back({"axial pattern fill under a scaled CTM",
               "q 2 0 0 2 0 0 cm /Pattern cs /P0 scn 10 8 70 40 re f Q",
               "/Pattern << /P0 5 0 R >>",
               {"<< /PatternType 2 /Matrix [1 0 0 1 20 0] /Shading << /ShadingType 2 /ColorSpace /DeviceRGB "
                "/Coords [0 0 160 0] /Extend [true true] /Function " +
                kStitched + " >> >>"},
               true});
  f.push_back(
      {"radial pattern with background and bbox",
       "/Pattern cs /P0 scn 20 10 160 100 re f",
       "/Pattern << /P0 5 0 R >>",
       {"<< /PatternType 2 /Shading << /ShadingType 3 /ColorSpace /DeviceRGB /Coords [100 60 0 100 60 30] "
        "/Background [1 1 0] /BBox [40 20 160 100] /Function " +
        kRedToBlue + " >> >>"},
       true});
  // The mesh ends near x = 105 while the lines run to x = 180, so much of each stroke has no mesh
  // colour to take. The pattern refers to its mesh as object 6, so the order in Extra matters.
  f.push_back(
      {"mesh pattern stroke",
       "/Pattern CS /P0 SCN 12 w 1 J 20 20 m 180 100 l 20 100 m 180 20 l S",
       "/Pattern << /P0 5 0 R >>",
       {"<< /PatternType 2 /Shading 6 0 R >>", HexStream("/ShadingType 6 " + kMeshEntries, kCoonsData)},
       true});
  f.push_back({"text filled with a gradient",
               "BT /F1 60 Tf /Pattern cs /P0 scn 15 35 Td (Shade) Tj ET",
               "/Pattern << /P0 5 0 R >> /Font << /F1 6 0 R >>",
               {"<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] "
                "/Extend [true true] /Function " +
                    kRedToBlue + " >> >>",
                "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>"},
               true});
  // Tiling patterns.
  f.push_back({"coloured tiling",
               "/Pattern cs /P0 scn 10 10 180 100 re f",
               "/Pattern << /P0 5 0 R >>",
               {Stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 14 /YStep 12",
                       "1 0 0 rg 0 0 5 5 re f 0 0 1 rg 5 5 5 5 re f")},
               false});
  f.push_back({"uncoloured tiling in red and green",
               "/P cs 1 0 0 /P0 scn 10 10 85 100 re f 0 0.6 0 /P0 scn 105 10 85 100 re f",
               "/Pattern << /P0 5 0 R >> /ColorSpace << /P [/Pattern /DeviceRGB] >>",
               {Stream("/PatternType 1 /PaintType 2 /TilingType 2 /BBox [0 0 8 8] /XStep 8 /YStep 8",
                       "1 1 3 3 re f 1 w 0 8 m 8 0 l S")},
               false});
  // The cell is 16 wide but repeats each 10 units, so cutting it down to its step would lose the
  // triangle's tip. 0.8 and 0.6 turn it by about 37 degrees without scaling, as 0.64 + 0.36 = 1.
  f.push_back({"turned tiling whose cell overlaps its neighbours",
               "/Pattern cs /P0 scn 20 10 m 180 20 l 150 110 l h f",
               "/Pattern << /P0 5 0 R >>",
               {Stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 16 16] /XStep 10 /YStep 10 "
                       "/Matrix [0.8 0.6 -0.6 0.8 5 3]",
                       "0 0 0.5 rg 0 0 m 16 8 l 0 16 l h f")},
               false});
  // The pattern starts from the form's space: the form matrix (7, 3) and the cm (30, 20) put its
  // origin at (37, 23) on the page. The form's BBox trims the much larger rectangle to 150 x 80.
  f.push_back({"tiling inside a moved form",
               "q 1 0 0 1 30 20 cm /Fm Do Q",
               "/XObject << /Fm 6 0 R >>",
               {Stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 25 /YStep 25",
                       "0 0.5 0 rg 0 0 15 15 re f 0.8 0 0 rg 16 16 3 3 re f"),
                testing::FormObject(
                    "/Pattern cs /P0 scn 0 0 300 180 re f",
                    "/BBox [0 0 150 80] /Matrix [1 0 0 1 7 3] /Resources << /Pattern << /P0 5 0 R >> >>")},
               false});
  return f;
}

// Mean difference of all channels of two same-sized pictures, as a share of 255.
double MeanDifference(const testing::RgbImage& a, const testing::RgbImage& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.Rgb.size(); ++i) sum += std::abs(int{a.Rgb[i]} - int{b.Rgb[i]});
  // An empty first picture gives 0, which looks like a perfect match, so the caller has to rule
  // that out. One pixel (255, 0, 0) against (204, 0, 0) gives 51 / 3 / 255, about 0.067.
  return a.Rgb.empty() ? 0 : sum / static_cast<double>(a.Rgb.size()) / 255.0;
}

TEST(ShadingJudge, EveryShadingAndPatternMatchesMutool) {
  if (std::system("mutool -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "mutool is not installed";
  const auto dir = testing::ProcessScratchDir("render-shading");
  for (const Fixture& c : Fixtures()) {
    SCOPED_TRACE(c.Name);
    const testing::JudgedPage j = testing::JudgePage(
        testing::OnePagePdf(c.Content, "/MediaBox [0 0 200 120] /Resources << " + c.Resources + " >>",
                            c.Extra),
        dir / (std::string(c.Name) + ".pdf"));
    // Ends the whole test, later pages included: without Ok our picture is empty and the mean
    // difference below would pass as 0.
    ASSERT_TRUE(j.Ok);
    const testing::RgbImage& mine = j.Mine;
    const testing::RgbImage& peer = j.Peer;
    const auto& a = j.MineShare;
    const auto& b = j.PeerShare;
    const double diff = MeanDifference(mine, peer);
    EXPECT_EQ(a.Dominant, b.Dominant);
    // For a blend the margin is relative: a peer share of 60 % allows 0.6 points either way. Flat
    // colours get a fixed 0.1 points, 24 of the 24000 pixels.
    EXPECT_NEAR(a.OtherPercent, b.OtherPercent, c.Gradient ? b.OtherPercent * 0.01 : 0.1);
    if (c.Gradient && c.Colours) {
      EXPECT_LT(diff, 0.01);
    }
  }
}

using Traced = testing::TracedPage;
using testing::TracePage;

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

const std::string kAxial =
    "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 10 0] /Function " + kRedToBlue + " >>";

// A shading pattern maps to the default space of the content it is used
// in (the page's, or a form's), never the CTM of the fill; sh paints in the
// CTM. A tiling cell is drawn once and reused by later fills.
TEST(PatternPaint, SpacesAndTileReuse) {
  const std::string pdf = testing::OnePagePdf(
      "2 0 0 2 10 10 cm /Pattern cs /P0 scn 0 0 5 5 re f /Sh sh "
      "/P1 scn 0 0 5 5 re f 5 5 5 5 re f /Fm Do",
      "/MediaBox [0 0 200 100] /Resources << /Pattern << /P0 5 0 R /P1 7 0 R >> /Shading << /Sh 6 0 R >> "
      "/XObject << /Fm 8 0 R >> >>",
      {"<< /PatternType 2 /Matrix [1 0 0 1 3 4] /Shading " + kAxial + " >>", kAxial,
       Stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 4 4] /XStep 4 /YStep 4", "0 0 2 2 re f"),
       testing::FormObject("/Pattern cs /P0 scn 0 0 5 5 re f", "/BBox [0 0 50 50] /Matrix [1 0 0 1 20 30]")});
  const Traced t = TracePage(pdf);
  EXPECT_TRUE(t.Report.Complete()) << t.Report.Summary();
  // The pattern matrix alone gives 3 4; taken through the CTM it would be 2 * 3 + 10 = 16 and 2 *
  // 4 + 10 = 18. Inside the form the CTM at Do counts: 2 * (20 + 3) + 10 = 56 and 2 * (30 + 4) +
  // 10 = 78.
  EXPECT_NE(t.Calls.find("fillpaint linear at 3 4"), std::string::npos) << t.Calls;
  EXPECT_NE(t.Calls.find("paintclip linear at 10 10"), std::string::npos) << t.Calls;
  // In the form: its default space is the form matrix under the CTM.
  EXPECT_NE(t.Calls.find("fillpaint linear at 56 78"), std::string::npos) << t.Calls;
  // P1 fills two rectangles from one finished cell; a second endtile would mean the cell had been
  // drawn again.
  EXPECT_EQ(Count(t.Calls, "endtile"), 1u) << t.Calls;
  EXPECT_EQ(Count(t.Calls, "fillpaint tile"), 2u) << t.Calls;
}

// An uncoloured cell is drawn in the colour given with scn (one tile per
// colour) and its own colour operators are ignored.
TEST(PatternPaint, UncolouredCellsTakeTheColourGivenWithThePattern) {
  const std::string pdf = testing::OnePagePdf(
      "/P cs 1 0 0 /P0 scn 0 0 5 5 re f 0 0 1 /P0 scn 0 0 5 5 re f",
      "/MediaBox [0 0 20 20] /Resources << /Pattern << /P0 5 0 R >> /ColorSpace << /P [/Pattern /DeviceRGB] "
      ">> "
      ">>",
      {Stream("/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 4 4] /XStep 4 /YStep 4",
              "0 1 0 rg 0 0 2 2 re f")});
  const Traced t = TracePage(pdf);
  // Same pattern object, two colours: a cell kept without regard to colour would give one endtile
  // and a red second fill.
  EXPECT_EQ(Count(t.Calls, "endtile"), 2u) << t.Calls;
  EXPECT_NE(t.Calls.find("fillcolor 255 0 0"), std::string::npos) << t.Calls;
  EXPECT_NE(t.Calls.find("fillcolor 0 0 255"), std::string::npos) << t.Calls;
  EXPECT_EQ(t.Calls.find("fillcolor 0 255 0"), std::string::npos) << t.Calls;
}

// What cannot be drawn is reported, never painted with a guessed colour,
// and hostile patterns end.
// Tiles of big patterns fill the page's tile bound; when the stroke's tile
// makes room by dropping the kept tiles, the fill's tile of the same path is
// spared, so both are drawn.
TEST(PatternPaint, FillTileSurvivesTheStrokeTileMakingRoom) {
  // Each cell is one flat colour and far larger than the page, so a pixel's colour tells which
  // pattern painted it. At 72 dpi a cell measures 2900 x 2900, about 8.4 million pixels.
  auto tiling = [](const char* colour) {
    return Stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 2900 2900] /XStep 2900 /YStep 2900",
                  std::string(colour) + " rg 0 0 2900 2900 re f");
  };
  const std::string pdf = testing::OnePagePdf(
      "/Pattern cs /P1 scn 0 0 5 5 re f /P2 scn 0 0 5 5 re f "
      "/P3 scn /Pattern CS /P4 SCN 10 w 30 30 40 40 re B",
      "/MediaBox [0 0 100 100] /Resources << /Pattern << /P1 5 0 R /P2 6 0 R /P3 7 0 R /P4 8 0 R >> >>",
      {tiling("0 1 0"), tiling("0 1 0"), tiling("0 0 1"), tiling("1 0 0")});
  auto doc = testing::LoadPdf(pdf);
  const TPDFPageBitmap page = DrawPage(*doc, 1, 72);
  EXPECT_TRUE(page.Report.Complete()) << page.Report.Summary();
  auto at = [&](int x, int y) {
    const std::uint8_t* p = &page.Pixels[static_cast<std::size_t>(y) * page.Stride + x * 3];
    return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
  };
  // The line is 10 wide around the edge x = 30 and covers 25..35, so (30, 50) lies in the stroke
  // and (50, 50) well inside the fill.
  EXPECT_EQ(at(50, 50), 0x0000FFu);  // the fill
  EXPECT_EQ(at(30, 50), 0xFF0000u);  // the stroke on the left edge
}

TEST(PatternPaint, ReportsWhatItCannotDrawAndStopsSelfDrawingPatterns) {
  // Object becomes object 5, which the page offers both as shading Sh and as pattern P0; the
  // content picks one. Reason is a piece of the report text that must appear.
  struct Case {
    const char* Name;
    std::string Content;
    std::string Object;
    const char* Reason;
    bool Paints = false;  // something of it is still drawn
  } cases[] = {
      {"unknown shading type", "/Sh sh", "<< /ShadingType 8 /ColorSpace /DeviceRGB >>", "shading type 8"},
      {"gradient without function", "/Sh sh", "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] >>",
       "without a function"},
      {"pattern space shading", "/Sh sh",
       "<< /ShadingType 2 /ColorSpace /Pattern /Coords [0 0 1 0] /Function " + kRedToBlue + " >>",
       "colour space"},
      {"mesh with odd coordinate bits", "/Sh sh",
       HexStream(
           "/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 7 /BitsPerComponent 8 /BitsPerFlag 8 "
           "/Decode [0 1 0 1 0 1 0 1 0 1]",
           {0, 0, 0, 0, 0, 0}),
       "format"},
      {"missing pattern", "/Pattern cs /Nope scn 0 0 5 5 re f", "<< >>", "without a pattern"},
      {"pattern that paints itself", "/Pattern cs /P0 scn 0 0 5 5 re f",
       Stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 4 4] /XStep 4 /YStep 4 "
              "/Resources << /Pattern << /P0 5 0 R >> >>",
              "/Pattern cs /P0 scn 0 0 4 4 re f"),
       "inside itself", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string pdf = testing::OnePagePdf(
        c.Content, "/MediaBox [0 0 20 20] /Resources << /Shading << /Sh 5 0 R >> /Pattern << /P0 5 0 R >> >>",
        {c.Object});
    const Traced t = TracePage(pdf);
    // Has to stop here when the report is complete, as its first entry is read next.
    ASSERT_FALSE(t.Report.Complete());
    EXPECT_EQ(t.Report.Entries()[0].Kind, TPDFNotDrawnKind::Shading);
    EXPECT_NE(t.Report.Summary().find(c.Reason), std::string::npos) << t.Report.Summary();
    EXPECT_EQ(t.Calls.find("paintclip"), std::string::npos) << t.Calls;
    if (!c.Paints) {
      // The separators keep fillpaint and fillcolor from matching; what is ruled out is a plain
      // fill in some substitute colour.
      EXPECT_EQ(t.Calls.find("; fill;"), std::string::npos) << t.Calls;
    }
  }
}

TEST(MeshData, RecordsJoinAsTheFlagsSay) {
  TPDFMeshFormat f;
  f.BitsPerCoordinate = 8;
  f.BitsPerComponent = 8;
  f.BitsPerFlag = 8;
  f.Values = 1;
  // Each byte maps to itself, so positions and greys in the results equal the bytes written below.
  f.Decode = {0, 255, 0, 255, 0, 255};
  const TPDFMeshColour grey = [](const double* v) {
    const auto g = static_cast<std::uint8_t>(v[0]);
    return TPDFColor{g, g, g};
  };
  // Sets the type on the shared format, which keeps its other fields between calls. cut must stay
  // false even for a trailing partial record: it reports the patch bound, not short data.
  auto decode = [&](int type, const std::vector<int>& bytes, std::vector<TPDFMeshPatch>& out) {
    f.ShadingType = type;
    std::string data;
    for (int b : bytes) data += static_cast<char>(b);
    bool cut = false;
    EXPECT_TRUE(DecodeMesh(data, f, grey, out, cut));
    EXPECT_FALSE(cut);
  };
  // Free-form: a new triangle abc, then flag 1 makes bcd and flag 2 bde
  // (the last triangle's first and last vertices with the new one).
  std::vector<TPDFMeshPatch> tri;
  decode(4, {0, 1, 1, 10, 0, 2, 2, 20, 0, 3, 3, 30, 1, 4, 4, 40, 2, 5, 5, 50, 1, 6}, tri);
  ASSERT_EQ(tri.size(), 3u);  // the last record is cut short and dropped
  // Joins the three x values as digits, then the last grey, so vertex numbers must stay below 10:
  // points 1, 2, 3 and grey 30 read 123/30.
  auto xs = [](const TPDFMeshPatch& p) {
    return std::to_string(int(p.Points[0].X)) + std::to_string(int(p.Points[1].X)) +
           std::to_string(int(p.Points[2].X)) + "/" + std::to_string(p.Colors[2].R);
  };
  EXPECT_EQ(xs(tri[0]), "123/30");
  EXPECT_EQ(xs(tri[1]), "234/40");
  EXPECT_EQ(xs(tri[2]), "245/50");

  // Lattice: 3 x 2 vertices make four triangles.
  f.VerticesPerRow = 3;
  std::vector<TPDFMeshPatch> lattice;
  // No flags here: each triple is x, y and grey. Two cells of two triangles each make four.
  decode(5, {0, 0, 1, 1, 0, 2, 2, 0, 3, 0, 1, 4, 1, 1, 5, 2, 1, 6}, lattice);
  EXPECT_EQ(lattice.size(), 4u);

  // Coons: each flag takes one side of the last patch and its two colours.
  std::vector<int> first = {0};
  // Point i has x = i + 1, so an x in the next patch tells which point of this one it was taken
  // from.
  for (int i = 0; i < 12; ++i) first.insert(first.end(), {i + 1, 100});
  first.insert(first.end(), {11, 22, 33, 44});
  for (int flag = 1; flag <= 3; ++flag) {
    SCOPED_TRACE(flag);
    std::vector<int> bytes = first;
    bytes.push_back(flag);
    // A flag other than 0 leaves eight points and two colours to read; 200 and up cannot be
    // confused with the inherited 1..12.
    for (int i = 0; i < 8; ++i) bytes.insert(bytes.end(), {200 + i, 100});
    bytes.insert(bytes.end(), {55, 66});
    std::vector<TPDFMeshPatch> patches;
    decode(6, bytes, patches);
    ASSERT_EQ(patches.size(), 2u);
    const TPDFMeshPatch& p = patches[1];
    // The shared side starts at point flag * 3, and the modulo closes the ring: flag 3 takes
    // points 9, 10, 11, 0, seen as x = 10, 11, 12, 1.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p.Points[i].X, (flag * 3 + i) % 12 + 1) << i;
    EXPECT_EQ(p.Points[4].X, 200);
    const int colours[] = {11, 22, 33, 44};
    // The corner colours go round likewise: flag 3 takes 44, then 11. The first colour read from
    // the new record, 55, follows in slot 2.
    EXPECT_EQ(p.Colors[0].R, colours[flag]);
    EXPECT_EQ(p.Colors[1].R, colours[(flag + 1) % 4]);
    EXPECT_EQ(p.Colors[2].R, 55);
  }
}

TEST(MeshData, UnusableFormatsAndTheBound) {
  // A lattice of two vertices a row with one value. The last check decodes with this same format,
  // which shows that the refusals before it come from the changes made to it.
  TPDFMeshFormat good;
  good.ShadingType = 5;
  good.BitsPerCoordinate = 8;
  good.BitsPerComponent = 8;
  good.BitsPerFlag = 8;
  good.VerticesPerRow = 2;
  good.Values = 1;
  good.Decode = {0, 1, 0, 1, 0, 1};
  const TPDFMeshColour black = [](const double*) { return TPDFColor{}; };
  struct Case {
    const char* Name;
    void (*Change)(TPDFMeshFormat&);
  } cases[] = {
      {"coordinate bits", [](TPDFMeshFormat& f) { f.BitsPerCoordinate = 3; }},
      {"component bits", [](TPDFMeshFormat& f) { f.BitsPerComponent = 32; }},
      {"flag bits", [](TPDFMeshFormat& f) { f.ShadingType = 6, f.BitsPerFlag = 1; }},
      {"short Decode", [](TPDFMeshFormat& f) { f.Decode.resize(5); }},
      {"one vertex a row", [](TPDFMeshFormat& f) { f.VerticesPerRow = 1; }},
      {"no values", [](TPDFMeshFormat& f) { f.Values = 0; }},
      {"not a mesh", [](TPDFMeshFormat& f) { f.ShadingType = 3; }},
  };
  // Flag bits are tried on a Coons mesh because a lattice has no flags. The short Decode leaves 5
  // numbers where two coordinates and one value need 6.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TPDFMeshFormat f = good;
    c.Change(f);
    std::vector<TPDFMeshPatch> out;
    bool cut = false;
    // Thirty bytes are ten vertices of three bytes, so the refusal is not for want of data.
    EXPECT_FALSE(DecodeMesh(std::string(30, '\1'), f, black, out, cut));
  }
  // Rows of two vertices add two triangles each, until the bound.
  const std::string data((kMaxMeshPatches / 2 + 10) * 2 * 3, '\7');
  std::vector<TPDFMeshPatch> out;
  bool cut = false;
  // Reaching the bound is no failure: the call still returns true and sets cut. For an even bound
  // N the data holds N / 2 + 10 rows, hence N + 18 triangles, 18 too many. The points all
  // coincide, so triangles without area count as well.
  EXPECT_TRUE(DecodeMesh(data, good, black, out, cut));
  EXPECT_TRUE(cut);
  EXPECT_EQ(out.size(), kMaxMeshPatches);
}

// A page made only of a gradient or only of a pattern is never blank, and
// is seen whole; one whose shading cannot be drawn is kept for that.
TEST(ShadingBlankness, GradientAndPatternPagesAreNeverBlank) {
  const auto dir = testing::ProcessScratchDir("render-shading-blank");
  struct Case {
    const char* Name;
    std::string Content;
    std::string Object;
    // True when the text on missing content must be empty, false when it must say that something
    // was not drawn.
    bool Seen;
  } cases[] = {
      {"gradient", "/Sh sh",
       "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 200 0] /Function << /FunctionType 2 /Domain "
       "[0 1] "
       "/C0 [0.9] /C1 [0.6] /N 1 >> >>",
       true},
      {"mesh", "/Sh sh", HexStream("/ShadingType 4 " + kMeshEntries, kFreeFormData), true},
      {"pattern", "/Pattern cs /P0 scn 0 0 200 200 re f",
       Stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10",
              "0.5 g 0 0 2 2 re f"),
       true},
      {"undrawable shading", "/Sh sh", "<< /ShadingType 8 >>", false},
  };
  app::RunSettings settings;
  const app::BlankJudgeSettings judge = app::ParseJudgeSettings(settings, ".");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto file = dir / (std::string(c.Name) + ".pdf");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // JudgePage opens it.
    std::ofstream(file, std::ios::binary) << testing::OnePagePdf(
        c.Content,
        "/MediaBox [0 0 200 200] /Resources << /Shading << /Sh 5 0 R >> /Pattern << /P0 5 0 R >> >>",
        {c.Object});
    const app::PageVerdict v = app::JudgePage(file.string(), 1, judge);
    // The gradient runs from grey 0.9 to 0.6 and the pattern marks 4 of each 100 square units, so
    // faint or sparse pages must count as content too.
    EXPECT_FALSE(v.Blank) << v.Share;
    EXPECT_EQ(v.Missing.empty(), c.Seen) << v.Missing;
  }
}

}  // namespace
}  // namespace leafcutter::engine::render
