// The painter: draws the canvas calls on a Cairo image surface that stands
// for the page bitmap. Vector art is anti-aliased, images are sampled
// nearest-neighbour, clips follow save/restore tokens. The surface is kept
// between pages of the same size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/render/base/RenderCanvas.h"

struct _cairo;
struct _cairo_surface;

namespace leafcutter::engine::render {

class TPDFPicasso final : public TPDFGenericCanvas {
 public:
  TPDFPicasso();
  ~TPDFPicasso() override;
  TPDFPicasso(const TPDFPicasso&) = delete;
  TPDFPicasso& operator=(const TPDFPicasso&) = delete;

  // Starts a page: a width x height surface filled white, no clip, no path.
  // False when the surface cannot be made (size 0 or out of memory).
  bool Attach(int width, int height);
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Top-down rows of blue, green, red bytes, stride bytes apart (stride at
  // least width x 3); the page as drawn so far.
  void CopyToBgr(std::uint8_t* rows, std::size_t stride) const;

  void BeginPath() override;
  void MoveTo(double x, double y) override;
  void LineTo(double x, double y) override;
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override;
  void QuadTo(double cx, double cy, double x, double y) override;
  void ClosePath() override;
  void SetFillColor(TPDFColor color, double alpha) override;
  void SetStrokeColor(TPDFColor color, double alpha) override;
  void SetPen(const TPDFPen& pen) override;
  void SetFillRule(TPDFFillRule rule) override;
  void Fill() override;
  void Stroke() override;
  void FillStroke() override;
  void EndPath() override;
  void SetClipPending(TPDFFillRule rule) override;
  int SaveClip() override;
  void RestoreClip(int token) override;
  void DrawImage(const TPDFRaster& raster, TPDFPoint p0, TPDFPoint p1, TPDFPoint p2) override;
  bool CachesGlyphs() const override { return true; }
  void FillGlyph(const TPDFPathData& outline, const TPDFMatrix& m) override;

 private:
  // A glyph's coverage at one size and quarter-pixel phase, drawn once. The
  // outline is named by a hash of its contents, not its address: a font may
  // free an outline and make another at the same place.
  struct TGlyphKey {
    std::uint64_t Outline;
    std::int64_t A, B, C, D;  // the matrix's linear part in 1/4096 units
    int PhaseX, PhaseY;       // quarter pixels
    bool operator==(const TGlyphKey&) const = default;
  };
  struct TGlyphKeyHash {
    std::size_t operator()(const TGlyphKey& k) const;
  };
  struct TGlyphMask {
    _cairo_surface* Mask = nullptr;  // A8, or nullptr for an empty glyph
    int OffsetX = 0, OffsetY = 0;    // of the mask's top-left from the glyph origin's pixel
  };
  void ClearGlyphs();
  void AppendPath(const TPDFPathData& outline, const TPDFMatrix& m);
  void Release();
  void SetSource(TPDFColor color, double alpha);
  void ApplyPen();
  void FinishPath();

  _cairo_surface* surface_ = nullptr;
  _cairo* cr_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int depth_ = 0;  // cairo saves made by SaveClip and not yet restored
  TPDFColor fill_;
  double fillAlpha_ = 1;
  TPDFColor stroke_;
  double strokeAlpha_ = 1;
  TPDFPen pen_;
  TPDFFillRule fillRule_ = TPDFFillRule::NonZero;
  bool clipPending_ = false;
  TPDFFillRule clipRule_ = TPDFFillRule::NonZero;
  double lastX_ = 0;
  double lastY_ = 0;
  std::unordered_map<TGlyphKey, TGlyphMask, TGlyphKeyHash> glyphs_;
};

}  // namespace leafcutter::engine::render
