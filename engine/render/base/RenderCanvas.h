// The drawing surface the content interpreter talks to. Coordinates are device
// pixels with y growing downwards. The Cairo painter draws on a bitmap; the
// trace canvas of the tests writes the calls as text.
#pragma once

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

  // -- glyphs: a canvas that keeps the coverage of glyphs it has drawn says
  // so, and the interpreter then hands it each glyph of a plainly filled
  // string (text mode 0) instead of one path for the string.
  virtual bool CachesGlyphs() const { return false; }
  // Fills the outline (in its own units) mapped to the device by m, with the
  // fill colour and alpha, without touching the current path.
  virtual void FillGlyph(const TPDFPathData& outline, const TPDFMatrix& m) {}
};

}  // namespace leafcutter::engine::render
