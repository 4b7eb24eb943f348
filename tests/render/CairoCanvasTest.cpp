// Pixel probes on the Cairo painter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/render/paint/CairoCanvas.h"

namespace leafcutter::engine::render {
namespace {

struct Pixels {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint8_t> Bgr;
  // 0xRRGGBB of pixel (x, y), y from the top.
  std::uint32_t At(int x, int y) const {
    const std::uint8_t* p = &Bgr[(static_cast<std::size_t>(y) * Width + x) * 3];
    return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
  }
  int Count(std::uint32_t colour) const {
    int n = 0;
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x) n += At(x, y) == colour;
    return n;
  }
};

Pixels Grab(const TCairoCanvas& p) {
  Pixels px{p.Width(), p.Height(), {}};
  px.Bgr.resize(static_cast<std::size_t>(px.Width) * px.Height * 3);
  p.CopyToBgr(px.Bgr.data(), static_cast<std::size_t>(px.Width) * 3);
  return px;
}

void Rect(TCairoCanvas& p, double x, double y, double w, double h) {
  p.BeginPath();
  p.MoveTo(x, y);
  p.LineTo(x + w, y);
  p.LineTo(x + w, y + h);
  p.LineTo(x, y + h);
  p.ClosePath();
}

constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kBlack = 0x000000;

TEST(CairoCanvas, PixelAlignedSquareHasNoGreyBorder) {
  TCairoCanvas p;
  ASSERT_TRUE(p.Attach(40, 30));
  Rect(p, 10, 10, 10, 10);
  p.Fill();
  Pixels px = Grab(p);
  EXPECT_EQ(px.Count(kBlack), 100);
  EXPECT_EQ(px.Count(kWhite), 40 * 30 - 100);

  // Half a pixel off, the edges are grey.
  ASSERT_TRUE(p.Attach(40, 30));
  Rect(p, 10.5, 10.5, 10, 10);
  p.Fill();
  px = Grab(p);
  EXPECT_EQ(px.Count(kBlack), 81);
  EXPECT_GT(40 * 30 - px.Count(kBlack) - px.Count(kWhite), 0);
}

TEST(CairoCanvas, AlphaFillRulesAndReuse) {
  TCairoCanvas p;
  ASSERT_TRUE(p.Attach(30, 30));
  p.SetFillColor({255, 0, 0}, 0.5);
  Rect(p, 0, 0, 10, 10);
  p.Fill();
  const std::uint32_t half = Grab(p).At(5, 5);
  EXPECT_TRUE(half == 0xFF7F7F || half == 0xFF8080) << std::hex << half;

  // Even-odd leaves the inner square of two nested ones empty, nonzero fills it.
  for (auto rule : {TPDFFillRule::EvenOdd, TPDFFillRule::NonZero}) {
    ASSERT_TRUE(p.Attach(30, 30));  // same size: the surface is reused, white again
    EXPECT_EQ(Grab(p).Count(kWhite), 900);
    p.SetFillColor({0, 0, 0}, 1);
    Rect(p, 0, 0, 30, 30);
    p.MoveTo(10, 10);
    p.LineTo(20, 10);
    p.LineTo(20, 20);
    p.LineTo(10, 20);
    p.ClosePath();
    p.SetFillRule(rule);
    p.Fill();
    EXPECT_EQ(Grab(p).At(15, 15), rule == TPDFFillRule::EvenOdd ? kWhite : kBlack);
  }
}

// The page handed out in the surface's own memory, turned in place, holds
// the bytes the copy gives, with zero row padding, for widths that end in
// every phase of the four-pixel blocks; the next page starts on white paper.
TEST(CairoCanvas, TakenPageMatchesTheCopyAndTheNextPageStartsWhite) {
  TCairoCanvas p;
  for (int width : {1, 5, 6, 7, 9, 37, 38, 39, 40}) {
    SCOPED_TRACE(width);
    const int height = 11;
    ASSERT_TRUE(p.Attach(width, height));
    EXPECT_EQ(Grab(p).Count(kWhite), width * height);
    // Opaque, half-covered and translucent colours in stripes across the rows.
    p.SetFillColor({200, 40, 90}, 0.6);
    Rect(p, 0.5, 0.25, width * 0.7, height * 0.6);
    p.Fill();
    p.SetFillColor({0, 120, 255}, 1);
    Rect(p, width * 0.3, 3.5, width, 4);
    p.Fill();
    const Pixels copied = Grab(p);
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
    std::vector<std::uint8_t> taken;
    ASSERT_TRUE(p.TakeBgr(taken, stride));
    ASSERT_EQ(taken.size(), stride * height);
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* row = taken.data() + stride * static_cast<std::size_t>(y);
      ASSERT_TRUE(
          std::equal(row, row + width * 3, copied.Bgr.data() + static_cast<std::size_t>(y) * width * 3))
          << "row " << y;
      EXPECT_TRUE(std::all_of(row + width * 3, row + stride, [](std::uint8_t b) { return b == 0; }));
    }
    EXPECT_FALSE(p.TakeBgr(taken, stride));  // nothing attached any more
  }
  ASSERT_TRUE(p.Attach(40, 11));
  EXPECT_EQ(Grab(p).Count(kWhite), 40 * 11);
}

TEST(CairoCanvas, DashesAndPens) {
  TCairoCanvas p;
  ASSERT_TRUE(p.Attach(40, 10));
  TPDFPen pen;
  pen.Width = 2;
  pen.Dashes = {6, 3};
  p.SetPen(pen);
  p.BeginPath();
  p.MoveTo(0, 5);
  p.LineTo(40, 5);
  p.Stroke();
  const Pixels px = Grab(p);
  // 6 on, 3 off along the line: x 0-5 on, 6-8 off, 9-14 on.
  for (int x : {0, 5, 9, 14}) EXPECT_EQ(px.At(x, 4), kBlack) << x;
  for (int x : {6, 7, 8, 15}) EXPECT_EQ(px.At(x, 4), kWhite) << x;
  EXPECT_EQ(px.At(3, 2), kWhite);  // two pixels wide: rows 4 and 5 only
}

TEST(CairoCanvas, ClipTokensNestLikeSaveAndRestore) {
  TCairoCanvas p;
  ASSERT_TRUE(p.Attach(20, 20));
  const int outer = p.SaveClip();
  Rect(p, 0, 0, 10, 20);
  p.SetClipPending(TPDFFillRule::NonZero);
  p.EndPath();
  const int inner = p.SaveClip();
  Rect(p, 0, 0, 20, 10);
  p.SetClipPending(TPDFFillRule::NonZero);
  p.EndPath();
  Rect(p, 0, 0, 20, 20);
  p.Fill();  // only the top-left quarter
  Pixels px = Grab(p);
  EXPECT_EQ(px.Count(kBlack), 100);
  p.RestoreClip(inner);  // back to the left half
  p.SetFillColor({0, 0, 255}, 1);
  Rect(p, 0, 0, 20, 20);
  p.Fill();
  px = Grab(p);
  EXPECT_EQ(px.Count(0x0000FF), 200);
  p.RestoreClip(outer);  // no clip
  p.SetFillColor({0, 255, 0}, 1);
  Rect(p, 0, 0, 20, 20);
  p.Fill();
  EXPECT_EQ(Grab(p).Count(0x00FF00), 400);
}

// A glyph outline in its own units: a square with a round-ish notch and a
// slanted stroke, so edges fall on pixels partly.
TPDFPathData GlyphOutline() {
  using Op = TPDFPathData::Op;
  TPDFPathData g;
  g.Ops = {Op::Move, Op::Line, Op::Cubic, Op::Line, Op::Close, Op::Move, Op::Line, Op::Line, Op::Close};
  g.Points = {{0, 0},   {700, 0}, {700, 300}, {400, 500}, {700, 700},
              {0, 700}, {100, 0}, {650, 900}, {600, 950}};
  return g;
}

// Glyphs drawn from their kept coverage land on the page exactly as their
// outline filled as a path would, whatever the clip, colour or alpha: the
// common case is blended into the pixels directly, the rest through Cairo.
TEST(CairoCanvas, GlyphsMatchTheirOutlineFilledAsAPath) {
  const TPDFPathData outline = GlyphOutline();
  const TPDFMatrix m{0.024, 0, 0, -0.024, 7, 30};  // 24-pixel glyph, y down, whole-pixel origin
  struct Case {
    const char* name;
    double clipX, clipY, clipW, clipH;  // clipW 0: no clip
    TPDFColor colour;
    double alpha;
    bool ground;    // a red square under the glyph
    int tolerance;  // per channel: rounding of the compositing
  } cases[] = {
      {"no clip", 0, 0, 0, 0, {0, 0, 0}, 1, false, 2},
      {"whole-pixel clip", 10, 12, 9, 30, {0, 0, 0}, 1, false, 2},
      // Cairo multiplies a partly covered clip edge with the glyph's
      // coverage where the path fill intersects the shapes.
      {"fractional clip", 10.5, 12.25, 9, 30, {0, 0, 0}, 1, false, 24},
      {"half alpha over red", 0, 0, 0, 0, {0, 0, 255}, 0.5, true, 2},
      {"colour on colour", 0, 0, 0, 0, {30, 200, 90}, 1, true, 2},
  };
  for (const Case& c : cases) {
    Pixels drawn[2];
    for (int asPath = 0; asPath < 2; ++asPath) {
      TCairoCanvas p;
      ASSERT_TRUE(p.Attach(40, 40));
      if (c.ground) {
        p.SetFillColor({255, 0, 0}, 1);
        Rect(p, 5, 5, 20, 20);
        p.Fill();
      }
      if (c.clipW > 0) {
        p.SaveClip();
        Rect(p, c.clipX, c.clipY, c.clipW, c.clipH);
        p.SetClipPending(TPDFFillRule::NonZero);
        p.EndPath();
      }
      p.SetFillColor(c.colour, c.alpha);
      if (asPath == 1) {
        p.SetFillRule(TPDFFillRule::NonZero);
        p.BeginPath();
        std::size_t k = 0;
        for (TPDFPathData::Op op : outline.Ops) {
          auto at = [&](std::size_t i) { return m.Apply(outline.Points[i]); };
          switch (op) {
            case TPDFPathData::Op::Move:
              p.MoveTo(at(k).X, at(k).Y), ++k;
              break;
            case TPDFPathData::Op::Line:
              p.LineTo(at(k).X, at(k).Y), ++k;
              break;
            case TPDFPathData::Op::Cubic:
              p.CurveTo(at(k).X, at(k).Y, at(k + 1).X, at(k + 1).Y, at(k + 2).X, at(k + 2).Y);
              k += 3;
              break;
            case TPDFPathData::Op::Quad:
              k += 2;
              break;
            case TPDFPathData::Op::Close:
              p.ClosePath();
              break;
          }
        }
        p.Fill();
      } else {
        p.FillGlyph(outline, m);
      }
      drawn[asPath] = Grab(p);
    }
    int inked = 0, worst = 0;
    for (std::size_t i = 0; i < drawn[0].Bgr.size(); ++i) {
      worst = std::max(worst, std::abs(int{drawn[0].Bgr[i]} - int{drawn[1].Bgr[i]}));
      inked += drawn[0].Bgr[i] != 255;
    }
    EXPECT_GT(inked, 100) << c.name;
    EXPECT_LE(worst, c.tolerance) << c.name;
  }
}

TEST(CairoCanvas, GlyphMasksKeptAcrossPagesDrawEachPageAsAFreshPainterWould) {
  // The glyph cache outlives the page. A page after others must come out as
  // it does on a painter of its own: masks of the same outline at the same
  // size serve again, a mask drawn at a slightly different size (the same
  // cache key) does not, and a copy of the outline hashes as the original.
  TPDFPathData outline = GlyphOutline();
  TPDFPathData frozen = outline;
  frozen.Freeze();
  EXPECT_EQ(frozen.ContentHash(), outline.ContentHash());
  const TPDFMatrix m{0.024, 0, 0, -0.024, 7.1, 30.2};
  const TPDFMatrix near{0.02404, 0, 0, -0.02404, 7.1, 30.2};  // within the key's rounding
  const TPDFMatrix moved{0.024, 0, 0, -0.024, 19.3, 33.7};
  auto page = [&](TCairoCanvas& p, const std::vector<TPDFMatrix>& glyphs, int size) {
    EXPECT_TRUE(p.Attach(size, size));
    p.SetFillColor({20, 40, 60}, 1);
    for (const TPDFMatrix& g : glyphs) p.FillGlyph(frozen, g);
    return Grab(p);
  };
  const struct {
    const char* Name;
    std::vector<TPDFMatrix> Before, Page;
    int BeforeSize;
  } cases[] = {
      {"same size again", {m}, {m, moved}, 48},
      {"near size after", {near}, {m}, 48},
      {"near size after, on a page of another size", {near, moved}, {m, near}, 64},
  };
  for (const auto& c : cases) {
    TCairoCanvas alone;
    const Pixels expected = page(alone, c.Page, 48);
    TCairoCanvas shared;
    page(shared, c.Before, c.BeforeSize);
    const Pixels got = page(shared, c.Page, 48);
    EXPECT_GT(expected.Count(kWhite), 0) << c.Name;
    EXPECT_LT(expected.Count(kWhite), 48 * 48) << c.Name;
    EXPECT_TRUE(got.Bgr == expected.Bgr) << c.Name;
  }
}

TEST(CairoCanvas, ImagesLandOnTheParallelogramNearestNeighbour) {
  TCairoCanvas p;
  ASSERT_TRUE(p.Attach(30, 30));
  TPDFRaster img;
  img.Allocate(TPDFRaster::Format::ARGB32, 2, 2);
  const std::uint32_t colours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF000000};
  for (int i = 0; i < 4; ++i) reinterpret_cast<std::uint32_t*>(img.Row(i / 2))[i % 2] = colours[i];
  // Top-left at (5, 5), top-right at (25, 5), bottom-left at (5, 25).
  p.DrawImage(img, {5, 5}, {25, 5}, {5, 25});
  Pixels px = Grab(p);
  EXPECT_EQ(px.At(5, 5), 0xFF0000u);
  EXPECT_EQ(px.At(24, 5), 0x00FF00u);
  EXPECT_EQ(px.At(5, 24), 0x0000FFu);
  EXPECT_EQ(px.At(24, 24), kBlack);
  EXPECT_EQ(px.At(4, 4), kWhite);
  EXPECT_EQ(px.Count(0xFF0000), 100);  // crisp 10 x 10 blocks

  // Flipped: bottom-left and top-left swap.
  ASSERT_TRUE(p.Attach(30, 30));
  p.DrawImage(img, {5, 25}, {25, 25}, {5, 5});
  EXPECT_EQ(Grab(p).At(5, 24), 0xFF0000u);

  // A stencil is painted with the fill colour where its coverage is set.
  ASSERT_TRUE(p.Attach(30, 30));
  TPDFRaster mask;
  mask.Allocate(TPDFRaster::Format::A8, 2, 1);
  mask.Row(0)[0] = 255;
  p.SetFillColor({0, 0, 255}, 1);
  p.DrawImage(mask, {0, 0}, {20, 0}, {0, 10});
  px = Grab(p);
  EXPECT_EQ(px.Count(0x0000FF), 100);
  EXPECT_EQ(px.At(15, 5), kWhite);
}

TEST(CairoCanvas, HugeAndBrokenCoordinatesDoNotStopDrawing) {
  TCairoCanvas p;
  ASSERT_TRUE(p.Attach(10, 10));
  p.BeginPath();
  p.MoveTo(-1e300, 0);
  p.LineTo(1e300, 1.0 / 0.0);
  p.LineTo(0, -1e20);
  p.Fill();
  TPDFPen pen;
  pen.Dashes = {0, 0};
  pen.Width = -3;
  p.SetPen(pen);
  p.BeginPath();
  p.MoveTo(0, 0);
  p.LineTo(5, 5);
  p.Stroke();
  Rect(p, 0, 0, 10, 10);
  p.Fill();
  EXPECT_EQ(Grab(p).Count(kBlack), 100);
}

}  // namespace
}  // namespace leafcutter::engine::render
