// The drawing surface the content interpreter talks to. Coordinates are device
// pixels with y growing downwards. The Cairo painter draws on a bitmap; the
// trace canvas of the tests writes the calls as text.
#pragma once

#include <memory>

#include "engine/render/base/RenderPaint.h"
#include "engine/render/base/RenderTransparency.h"
#include "engine/render/base/RenderTypes.h"

namespace leafcutter::engine::render {

class TPDFGenericCanvas {
 public:
  virtual ~TPDFGenericCanvas() = default;

  // -- the current path
  virtual void BeginPath() = 0;
  virtual void MoveTo(double x, double y) = 0;
  virtual void LineTo(double x, double y) = 0;
  virtual void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) = 0;
  virtual void QuadTo(double cx, double cy, double x, double y) = 0;
  virtual void ClosePath() = 0;

  // -- paint state, used by the next painting call
  virtual void SetFillColor(TPDFColor color, double alpha) = 0;
  virtual void SetStrokeColor(TPDFColor color, double alpha) = 0;
  virtual void SetPen(const TPDFPen& pen) = 0;
  virtual void SetFillRule(TPDFFillRule rule) = 0;

  // -- painting; each consumes the current path
  virtual void Fill() = 0;
  virtual void Stroke() = 0;
  virtual void FillStroke() = 0;
  // Discards the path (applying a pending clip).
  virtual void EndPath() = 0;

  // -- clipping
  // The current path becomes a clip (intersected with the clip so far) at the
  // next painting call or EndPath.
  virtual void SetClipPending(TPDFFillRule rule) = 0;
  // A token for the clip as it is now; RestoreClip(token) brings exactly that
  // clip back. Tokens nest like q/Q; restoring an older token drops the newer.
  virtual int SaveClip() = 0;
  virtual void RestoreClip(int token) = 0;

  // -- images: the raster's top-left corner lands on p0, top-right on p1 and
  // bottom-left on p2 (a parallelogram). An A8 raster is a stencil painted
  // with the current fill colour and alpha.
  virtual void DrawImage(const TPDFRaster& raster, TPDFPoint p0, TPDFPoint p1, TPDFPoint p2) = 0;

  // -- shadings and patterns. A fill or stroke paint replaces the colour of
  // the following fills (glyphs and stencil masks too) or strokes until the
  // next SetFillColor or SetStrokeColor; the colour's alpha still applies.
  virtual void SetFillPaint(std::shared_ptr<const TPDFPaint> paint) {}
  virtual void SetStrokePaint(std::shared_ptr<const TPDFPaint> paint) {}
  // Paints the whole current clip with paint (the sh operator), with alpha.
  virtual void PaintClip(const std::shared_ptr<const TPDFPaint>& paint, double alpha) {}
  // The current clip's bounding box in device pixels; false when unknown.
  virtual bool ClipExtents(double& x1, double& y1, double& x2, double& y2) { return false; }
  // A tiling cell: the calls between BeginTile and EndTile draw onto a
  // transparent cellWidth x cellHeight pixel cell instead of the page (with
  // a clip state of their own). EndTile repeats the cell every stepWidth x
  // stepHeight pixels into a tile and returns its id for TPDFPaint::TileId
  // (0 when no tile could be made). Tiles live until ReleaseTiles (which
  // spares tile `keep`, 0 for none) or the next page.
  virtual bool BeginTile(int cellWidth, int cellHeight) { return false; }
  virtual int EndTile(int stepWidth, int stepHeight) { return 0; }
  virtual void ReleaseTiles(int keep = 0) {}

  // -- glyphs: a canvas that keeps the coverage of glyphs it has drawn says
  // so, and the interpreter then hands it each glyph of a plainly filled
  // string (text mode 0) instead of one path for the string.
  virtual bool CachesGlyphs() const { return false; }
  // Fills the outline (in its own units) mapped to the device by m, with the
  // fill colour and alpha, without touching the current path.
  virtual void FillGlyph(const TPDFPathData& outline, const TPDFMatrix& m) {}

  // -- transparency. Every painting call above composes with the blend mode
  // and through the soft mask set here. A canvas that cannot draw groups or
  // masks answers false from the Begin calls; the content is then drawn
  // without them.
  virtual void SetBlendMode(TPDFBlendMode mode) {}
  // 0: no mask; otherwise a mask made by EndSoftMask for this page.
  virtual void SetSoftMask(int mask) {}
  // Drawing from here to EndSoftMask makes a mask instead of marking the
  // page; clips, blend mode and mask start afresh and come back after.
  virtual bool BeginSoftMask(const TPDFSoftMaskSetup& setup) { return false; }
  // The new mask's number, or 0 when it could not be made.
  virtual int EndSoftMask() { return 0; }
  // Drawing from here to EndGroup goes to an offscreen group (knockout:
  // each object replaces what the group holds under it), which EndGroup then
  // composes with the alpha, blend mode and mask given. Blend mode and mask
  // start afresh inside and come back after.
  virtual bool BeginGroup(bool isolated, bool knockout) { return false; }
  virtual void EndGroup(double alpha, TPDFBlendMode mode, int mask) {}
};

}  // namespace leafcutter::engine::render
