// The painter: draws the canvas calls on a Cairo image surface that stands
// for the page bitmap. Vector art is anti-aliased, images are sampled
// nearest-neighbour, clips follow save/restore tokens. The surface is kept
// between pages of the same size, the glyph coverage cache between pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/render/base/RenderCanvas.h"

struct _cairo;
struct _cairo_surface;
struct _cairo_pattern;

namespace leafcutter::engine::render {

class TCairoCanvas final : public TPDFGenericCanvas {
 public:
  TCairoCanvas();
  ~TCairoCanvas() override;
  TCairoCanvas(const TCairoCanvas&) = delete;
  TCairoCanvas& operator=(const TCairoCanvas&) = delete;

  // Starts a page: a width x height surface, blank paper, no clip, no path.
  // False when the surface cannot be made (size 0 or out of memory).
  bool Attach(int width, int height);
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Top-down rows of blue, green, red bytes, stride bytes apart (stride at
  // least width x 3); the page as drawn so far, laid on white paper.
  void CopyToBgr(std::uint8_t* rows, std::size_t stride) const;
  // The page as CopyToBgr gives it (padding bytes zero), made in the
  // surface's own memory, which pixels takes: no second page-sized buffer.
  // The page ends; the next Attach makes a new surface. False (pixels
  // untouched) when no page is attached.
  bool TakeBgr(std::vector<std::uint8_t>& pixels, std::size_t stride);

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

  // Transparency (CairoCanvasTransparency.cpp).
  void SetBlendMode(TPDFBlendMode mode) override;
  void SetSoftMask(int mask) override;
  bool BeginSoftMask(const TPDFSoftMaskSetup& setup) override;
  int EndSoftMask() override;
  bool BeginGroup(bool isolated, bool knockout) override;
  void EndGroup(double alpha, TPDFBlendMode mode, int mask) override;

  // Shadings and tiling patterns (CairoCanvasPaint.cpp).
  void SetFillPaint(std::shared_ptr<const TPDFPaint> paint) override;
  void SetStrokePaint(std::shared_ptr<const TPDFPaint> paint) override;
  void PaintClip(const std::shared_ptr<const TPDFPaint>& paint, double alpha) override;
  bool ClipExtents(double& x1, double& y1, double& x2, double& y2) override;
  bool BeginTile(int cellWidth, int cellHeight) override;
  int EndTile(int stepWidth, int stepHeight) override;
  void ReleaseTiles(int keep = 0) override;

 private:
  // What a tiling cell sets aside while it draws offscreen.
  struct TTileFrame {
    _cairo* Context = nullptr;
    _cairo_surface* Cell = nullptr;
    int Depth = 0;
    TPDFColor Fill, Stroke;
    double FillAlpha = 1, StrokeAlpha = 1;
    TPDFPen Pen;
    TPDFFillRule FillRule = TPDFFillRule::NonZero;
    bool ClipPending = false;
    TPDFFillRule ClipRule = TPDFFillRule::NonZero;
    std::shared_ptr<const TPDFPaint> FillPaint, StrokePaint;
  };
  // Runs draw once per layer of paint (its background, its extensions, the
  // paint itself) with that layer as the source, inside the paint's BBox,
  // the whole at alpha. draw uses the current path without consuming it.
  void PaintLayers(const std::shared_ptr<const TPDFPaint>& paint, double alpha,
                   const std::function<void()>& draw);
  _cairo_pattern* PatternFor(const std::shared_ptr<const TPDFPaint>& paint);
  void ClearPaints();
  // A glyph's coverage at one size and quarter-pixel phase, drawn once. The
  // outline is named by a hash of its contents, not its address: a font may
  // free an outline and make another at the same place. The cache outlives
  // the page (bounded in count and bytes); a mask drawn on an earlier page
  // serves a later one only for exactly the matrix it was drawn at, so each
  // page comes out as it would from an empty cache.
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
    double Linear[4] = {};           // the exact linear part it was drawn with
    std::uint64_t Page = 0;          // the page that last drew or used it
    std::size_t Bytes = 0;           // counted against the cache's bound
    // Per row of the mask, the columns from its first to past its last
    // non-zero coverage (equal when the row is empty): the direct blend
    // skips the rest.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> Ink;
  };
  using TGlyphMap = std::unordered_map<TGlyphKey, TGlyphMask, TGlyphKeyHash>;
  void ClearGlyphs();
  TGlyphMap::iterator DropGlyph(TGlyphMap::iterator it);
  void AppendPath(const TPDFPathData& outline, const TPDFMatrix& m);
  // Frees the surface and everything drawn for it; the glyph cache too
  // unless keepGlyphs.
  void Release(bool keepGlyphs = false);
  void SetSource(TPDFColor color, double alpha);
  void ApplyPen();
  void FinishPath();
  // Fills or strokes the current path (kept) with the fill or stroke paint:
  // a shading or tile when one is set, else the colour; through the blend
  // mode and soft mask in force.
  void PaintCurrentPath(bool stroke);

  // -- transparency. Every painting goes between BeginPaint and EndPaint:
  // they set the compositing operator and, under a soft mask, draw the paint
  // into a group clipped to its device bounds that is then composed through
  // the mask. The shape says where the bounds come from: the current path
  // filled or stroked, or the box given (a glyph's, or an image's).
  enum class TPaintShape { Fill, Stroke, Box, Image };
  bool BeginPaint(TPaintShape shape, double x1 = 0, double y1 = 0, double x2 = 0, double y2 = 0);
  void EndPaint(bool grouped);
  // An offscreen layer: a group pushed on the context, or a mask drawn on a
  // context of its own; what was in force outside it comes back at its end.
  struct TLayer {
    bool Mask = false;
    int BaseDepth = 0;      // depth_ when the layer began; restores stop there
    double Pixels = 0;      // counted against the layer bound
    bool Knockout = false;  // of the enclosing group
    TPDFBlendMode Blend = TPDFBlendMode::Normal;
    int SoftMask = 0;
    _cairo* Outer = nullptr;            // masks: the context drawing resumes on
    _cairo_surface* Drawing = nullptr;  // masks: what the mask group drew
    int X0 = 0, Y0 = 0;                 // masks: device position of the drawing
    bool Luminosity = true;
    std::uint8_t Backdrop = 0;  // luminosity masks: the backdrop's luminosity
    std::uint8_t Transfer[256] = {};
  };
  struct TSoftMask {
    _cairo_pattern* Pattern = nullptr;  // A8 in device space
    std::size_t Bytes = 0;
  };
  void DropTransparency();
  std::vector<TLayer> layers_;
  std::vector<TSoftMask> masks_;
  std::size_t maskBytes_ = 0;
  double layerPixels_ = 0;
  double pixelsBegun_ = 0;  // of every layer begun on this page
  TPDFBlendMode blend_ = TPDFBlendMode::Normal;
  int softMask_ = 0;
  bool knockout_ = false;

  // The surface draws into pixels_ (ARGB32 rows, cairo's stride), which
  // TakeBgr hands out; a new one is zero (transparent) from the start.
  std::vector<std::uint8_t> pixels_;
  bool pixelsClear_ = false;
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
  TGlyphMap glyphs_;
  std::size_t glyphBytes_ = 0;
  // The masks last used, by their key's hash: a glyph drawn again on the
  // same page is found here without the map's search. Emptied whenever a
  // mask leaves the map.
  static constexpr std::size_t kGlyphFrontSlots = 1024;
  struct TGlyphFront {
    TGlyphKey Key{};
    TGlyphMap::value_type* Entry = nullptr;
  };
  std::vector<TGlyphFront> glyphFront_;
  static std::size_t FrontSlot(const TGlyphKey& k);
  std::uint64_t page_ = 0;  // counts the pages attached

  // -- glyphs blended straight into the page's pixels. A plainly filled
  // glyph (Normal blend, no soft mask, no open layer, a clip made of whole-
  // pixel rectangles) needs none of Cairo's general compositing; text pages
  // spend most of their time there otherwise.
  struct TClipBox {
    int X1, Y1, X2, Y2;  // device pixels, X2 and Y2 excluded
  };
  bool BlendGlyphDirect(const TGlyphMask& glyph, int x, int y);
  // What a coverage byte makes of a pixel nothing was drawn on yet, for the
  // colour and alpha named by inkColour_ and inkAlpha_ (the common case of
  // glyphs that do not touch each other).
  std::uint32_t inkOnClear_[256] = {};
  std::uint32_t inkColour_ = 0, inkAlpha_ = 0;
  bool inkKnown_ = false;
  // The clip as whole-pixel boxes; false when it is anything else.
  bool ClipBoxes();
  void ClipChanged() { clipKnown_ = false; }
  bool clipKnown_ = false;
  bool clipIsBoxes_ = false;
  std::vector<TClipBox> clipBoxes_;

  // shadings and tiles
  std::shared_ptr<const TPDFPaint> fillPaint_;
  std::shared_ptr<const TPDFPaint> strokePaint_;
  struct TCachedPattern {
    std::shared_ptr<const TPDFPaint> Paint;  // keeps the key alive
    _cairo_pattern* Pattern = nullptr;
  };
  std::unordered_map<const TPDFPaint*, TCachedPattern> patterns_;
  std::size_t patternBytes_ = 0;  // what the cached patterns hold, about
  std::unordered_map<int, _cairo_surface*> tiles_;
  int nextTile_ = 0;
  std::vector<TTileFrame> tileFrames_;
};

}  // namespace leafcutter::engine::render
