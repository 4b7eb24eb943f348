// Bodies of the renderer fuzz targets.
#include "fuzz/render/RenderFuzzEntries.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "engine/document/Document.h"
#include "engine/document/PageQueries.h"
#include "engine/render/PageRender.h"
#include "engine/render/content/ContentInterpreter.h"
#include "tests/support/TraceCanvas.h"

namespace leafcutter::fuzzing {
namespace {

using namespace engine::render;

// One-byte codes, 600 thousandths wide, each glyph a small box.
class BoxFont final : public TPDFRenderFont {
 public:
  void SplitCodes(std::string_view bytes, std::vector<TPDFCharCode>& codes) const override {
    // The loop variable is unsigned, so bytes from 0x80 up become codes 128 to 255 and not
    // negative numbers.
    for (unsigned char b : bytes) codes.push_back({b, 1});
  }
  double Advance(const TPDFCharCode&) const override { return 600; }
  // The box is built on the first call that needs it, and later calls return the same pointer. It
  // points into this font, so it is valid only while the font lives.
  const TPDFPathData* GlyphPath(const TPDFCharCode& code) override {
    if (code.Code == ' ') return nullptr;
    if (box_.Empty()) {
      box_.Ops = {TPDFPathData::Op::Move, TPDFPathData::Op::Line, TPDFPathData::Op::Quad,
                  TPDFPathData::Op::Cubic, TPDFPathData::Op::Close};
      // Move and Line take one point each, Quad two and Cubic three, which makes these seven;
      // Close takes none. Changing an operator means changing the points with it.
      box_.Points = {{50, 0}, {550, 0}, {550, 700}, {300, 700}, {200, 700}, {100, 600}, {50, 500}};
    }
    return &box_;
  }

 private:
  TPDFPathData box_;
};

// Keeps no text, so long inputs stay cheap.
class QuietTrace final : public testing::TraceCanvas {
 public:
  void MoveTo(double, double) override {}
  void LineTo(double, double) override {}
  void CurveTo(double, double, double, double, double, double) override {}
  void QuadTo(double, double, double, double) override {}
};

}  // namespace

void FuzzRenderContent(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  engine::TPDFDocument doc;
  QuietTrace canvas;
  TPDFRenderReport report;
  BoxFont font;
  // The renderer is declared last and so destroyed first, before the document, canvas, report and
  // font it was set up with.
  TContentInterpreter renderer(doc, canvas, nullptr, report);
  renderer.SetFontResolver([&](engine::TPDFDictionary*, TPDFRenderReport&) { return &font; });
  // The matrix doubles the size and flips the y axis: the point (10, 20) lands at (20, 960).
  renderer.RunContent(content, nullptr, {2, 0, 0, -2, 0, 1000});
}

void FuzzRenderPage(const std::uint8_t* data, std::size_t size) {
  engine::TPDFDocument doc;
  if (doc.LoadFromBytes(std::string(reinterpret_cast<const char*>(data), size), u"") != engine::kLoadOk)
    return;
  const int count = doc.PageTree().PageCount();
  engine::TPDFDictionary* page = count > 0 ? engine::LookupPage(doc, 1) : nullptr;
  // Big pages are drawn small: the bitmap size is not what is being tested.
  const TPDFPageSetup setup = ComputePageSetup(doc, page, kCropBox, 72);
  // Multiplied as doubles, because the product of two large sides could overflow an int.
  const double pixels = static_cast<double>(setup.PixelWidth) * setup.PixelHeight;
  // Pixel count grows with the square of the resolution, hence the root: 4e6 pixels give 72 *
  // sqrt(0.25) = 36 dpi and about 1e6 pixels. The floor of 0.01 keeps the resolution above zero
  // for enormous pages.
  const double dpi = pixels > 1e6 ? std::max(0.01, 72 * std::sqrt(1e6 / pixels)) : 72;
  const TPDFPageBitmap bitmap = DrawPage(doc, 1, dpi);
  (void)bitmap.Report.Summary();
}

}  // namespace leafcutter::fuzzing
