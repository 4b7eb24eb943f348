// The Cairo painter.
#include "engine/render/paint/CairoCanvas.h"

#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/render/paint/CairoCoordinates.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define LEAFCUTTER_BGR_SSSE3 1
#endif

namespace leafcutter::engine::render {
namespace {

// One row of premultiplied 0xAARRGGBB pixels laid on white paper, as blue,
// green, red bytes: each channel gains 255 - alpha. Returns the pixels done
// (all of them).
int RowToBgr(const unsigned char* src, std::uint8_t* dst, int x, int width) {
  for (; x < width; ++x) {
    std::uint32_t p;
    std::memcpy(&p, src + 4 * x, 4);
    p += (~p >> 24) * 0x010101u;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(dst + 3 * x, &p, 3);
    } else {
      dst[3 * x] = static_cast<std::uint8_t>(p);
      dst[3 * x + 1] = static_cast<std::uint8_t>(p >> 8);
      dst[3 * x + 2] = static_cast<std::uint8_t>(p >> 16);
    }
  }
  return width;
}

#ifdef LEAFCUTTER_BGR_SSSE3
// RowToBgr four pixels at a time with byte shuffles: a channel c under
// alpha a becomes 255 - (a - c). A block holding a channel above its alpha
// (never in a premultiplied surface) is left to the plain loop, whose
// carries it then reproduces.
__attribute__((target("ssse3"))) int RowToBgrSsse3(const unsigned char* src, std::uint8_t* dst, int width) {
  const __m128i alphas = _mm_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m128i ones = _mm_set1_epi8(-1);
  int x = 0;
  // A 16-byte store of 12 bytes wanted: it stays inside the row while two
  // more pixels follow the block.
  for (; x + 6 <= width; x += 4) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x));
    const __m128i a = _mm_shuffle_epi8(p, alphas);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(p, a), _mm_setzero_si128())) != 0xFFFF) {
      RowToBgr(src, dst, x, x + 4);
      continue;
    }
    const __m128i out = _mm_shuffle_epi8(_mm_xor_si128(_mm_sub_epi8(a, p), ones), pack);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * x), out);
  }
  return RowToBgr(src, dst, x, width);
}

const bool kHaveSsse3 = __builtin_cpu_supports("ssse3");
#endif

cairo_fill_rule_t CairoRule(TPDFFillRule rule) {
  return rule == TPDFFillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING;
}

}  // namespace

TCairoCanvas::TCairoCanvas() = default;

TCairoCanvas::~TCairoCanvas() { Release(); }

void TCairoCanvas::Release(bool keepGlyphs) {
  DropTransparency();
  if (!keepGlyphs) ClearGlyphs();
  ClearPaints();
  if (cr_ != nullptr) cairo_destroy(cr_);
  if (surface_ != nullptr) cairo_surface_destroy(surface_);
  cr_ = nullptr;
  surface_ = nullptr;
  width_ = height_ = 0;
}

bool TCairoCanvas::Attach(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  if (surface_ == nullptr || width != width_ || height != height_) {
    Release(true);
    // The page is drawn as a group on transparent ground and laid on white
    // paper when read out: blend modes see no paper, as PDF's page group
    // wants (Screen over bare paper leaves the colour, not white).
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    if (stride <= 0) return false;
    try {
      pixels_.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), 0);
    } catch (const std::bad_alloc&) {
      pixels_ = {};
      return false;
    }
    surface_ =
        cairo_image_surface_create_for_data(pixels_.data(), CAIRO_FORMAT_ARGB32, width, height, stride);
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surface_);
      surface_ = nullptr;
      pixels_ = {};
      return false;
    }
    pixelsClear_ = true;
    width_ = width;
    height_ = height;
  }
  // A fresh context per page: no clip, no saved states, default modes. The
  // glyph cache stays (its masks do not depend on the page).
  DropTransparency();
  ClearPaints();
  ++page_;
  if (cr_ != nullptr) cairo_destroy(cr_);
  cr_ = cairo_create(surface_);
  depth_ = 0;
  if (!pixelsClear_) {
    cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  }
  pixelsClear_ = false;
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_GRAY);
  cairo_set_tolerance(cr_, 0.1);
  cairo_new_path(cr_);
  fill_ = stroke_ = TPDFColor{};
  fillAlpha_ = strokeAlpha_ = 1;
  pen_ = TPDFPen{};
  fillRule_ = TPDFFillRule::NonZero;
  clipPending_ = false;
  ClipChanged();
  return cairo_status(cr_) == CAIRO_STATUS_SUCCESS;
}

void TCairoCanvas::CopyToBgr(std::uint8_t* rows, std::size_t stride) const {
  if (surface_ == nullptr) return;
  cairo_surface_flush(surface_);
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  const int sourceStride = cairo_image_surface_get_stride(surface_);
  for (int y = 0; y < height_; ++y) {
    const unsigned char* src = data + static_cast<std::size_t>(y) * sourceStride;
    std::uint8_t* dst = rows + static_cast<std::size_t>(y) * stride;
#ifdef LEAFCUTTER_BGR_SSSE3
    if (kHaveSsse3) {
      RowToBgrSsse3(src, dst, width_);
      continue;
    }
#endif
    RowToBgr(src, dst, 0, width_);
  }
}

bool TCairoCanvas::TakeBgr(std::vector<std::uint8_t>& pixels, std::size_t stride) {
  if (surface_ == nullptr || stride < static_cast<std::size_t>(width_) * 3) return false;
  cairo_surface_flush(surface_);
  const std::size_t sourceStride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface_));
  if (stride > sourceStride) return false;
  const int width = width_, height = height_;
  Release(true);  // the surface and every group drawn on it go; the memory stays
  // Row y is written at y x stride, no later than it is read from at
  // y x sourceStride, and each block of pixels is read before the bytes
  // written over it: the rows are turned in place, top to bottom.
  std::uint8_t* data = pixels_.data();
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* src = data + static_cast<std::size_t>(y) * sourceStride;
    std::uint8_t* dst = data + static_cast<std::size_t>(y) * stride;
#ifdef LEAFCUTTER_BGR_SSSE3
    if (kHaveSsse3) {
      RowToBgrSsse3(src, dst, width);
    } else {
      RowToBgr(src, dst, 0, width);
    }
#else
    RowToBgr(src, dst, 0, width);
#endif
    std::fill(dst + static_cast<std::size_t>(width) * 3, dst + stride, std::uint8_t{0});
  }
  pixels_.resize(stride * static_cast<std::size_t>(height));
  pixels = std::move(pixels_);
  pixels_ = {};
  return true;
}

void TCairoCanvas::BeginPath() {
  if (cr_ != nullptr) cairo_new_path(cr_);
}

void TCairoCanvas::MoveTo(double x, double y) {
  if (cr_ == nullptr) return;
  lastX_ = CairoClamp(x);
  lastY_ = CairoClamp(y);
  cairo_move_to(cr_, lastX_, lastY_);
}

void TCairoCanvas::LineTo(double x, double y) {
  if (cr_ == nullptr) return;
  lastX_ = CairoClamp(x);
  lastY_ = CairoClamp(y);
  cairo_line_to(cr_, lastX_, lastY_);
}

void TCairoCanvas::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  if (cr_ == nullptr) return;
  lastX_ = CairoClamp(x3);
  lastY_ = CairoClamp(y3);
  cairo_curve_to(cr_, CairoClamp(x1), CairoClamp(y1), CairoClamp(x2), CairoClamp(y2), lastX_, lastY_);
}

void TCairoCanvas::QuadTo(double cx, double cy, double x, double y) {
  if (cr_ == nullptr) return;
  if (!cairo_has_current_point(cr_)) return MoveTo(x, y);
  double x0 = 0, y0 = 0;
  cairo_get_current_point(cr_, &x0, &y0);
  cx = CairoClamp(cx);
  cy = CairoClamp(cy);
  x = CairoClamp(x);
  y = CairoClamp(y);
  cairo_curve_to(cr_, x0 + 2.0 / 3.0 * (cx - x0), y0 + 2.0 / 3.0 * (cy - y0), x + 2.0 / 3.0 * (cx - x),
                 y + 2.0 / 3.0 * (cy - y), x, y);
  lastX_ = x;
  lastY_ = y;
}

void TCairoCanvas::ClosePath() {
  if (cr_ != nullptr && cairo_has_current_point(cr_)) cairo_close_path(cr_);
}

void TCairoCanvas::SetFillColor(TPDFColor color, double alpha) {
  fill_ = color;
  fillAlpha_ = std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 1.0;
  fillPaint_.reset();
}

void TCairoCanvas::SetStrokeColor(TPDFColor color, double alpha) {
  stroke_ = color;
  strokeAlpha_ = std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 1.0;
  strokePaint_.reset();
}

void TCairoCanvas::SetPen(const TPDFPen& pen) { pen_ = pen; }

void TCairoCanvas::SetFillRule(TPDFFillRule rule) { fillRule_ = rule; }

void TCairoCanvas::SetSource(TPDFColor color, double alpha) {
  cairo_set_source_rgba(cr_, color.R / 255.0, color.G / 255.0, color.B / 255.0, alpha);
}

void TCairoCanvas::ApplyPen() {
  double width = pen_.Width;
  if (!std::isfinite(width) || width <= 0) width = 1;
  cairo_set_line_width(cr_, std::min(width, kCairoCoordinateRange));
  static constexpr cairo_line_cap_t kCaps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND,
                                               CAIRO_LINE_CAP_SQUARE};
  static constexpr cairo_line_join_t kJoins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND,
                                                 CAIRO_LINE_JOIN_BEVEL};
  cairo_set_line_cap(cr_, kCaps[std::clamp(pen_.Cap, 0, 2)]);
  cairo_set_line_join(cr_, kJoins[std::clamp(pen_.Join, 0, 2)]);
  cairo_set_miter_limit(cr_, std::isfinite(pen_.MiterLimit) ? std::max(1.0, pen_.MiterLimit) : 10.0);
  double total = 0;
  bool valid = !pen_.Dashes.empty();
  for (double d : pen_.Dashes) {
    if (!(d >= 0) || !std::isfinite(d)) valid = false;
    total += d;
  }
  if (valid && total > 0)
    cairo_set_dash(cr_, pen_.Dashes.data(), static_cast<int>(pen_.Dashes.size()),
                   std::isfinite(pen_.DashPhase) ? pen_.DashPhase : 0);
  else
    cairo_set_dash(cr_, nullptr, 0, 0);
}

void TCairoCanvas::FinishPath() {
  if (clipPending_) {
    cairo_set_fill_rule(cr_, CairoRule(clipRule_));
    cairo_clip(cr_);
    clipPending_ = false;
    ClipChanged();
  } else {
    cairo_new_path(cr_);
  }
}

void TCairoCanvas::PaintCurrentPath(bool stroke) {
  const bool grouped = BeginPaint(stroke ? TPaintShape::Stroke : TPaintShape::Fill);
  const auto& paint = stroke ? strokePaint_ : fillPaint_;
  const double alpha = stroke ? strokeAlpha_ : fillAlpha_;
  auto draw = [this, stroke] { stroke ? cairo_stroke_preserve(cr_) : cairo_fill_preserve(cr_); };
  if (paint != nullptr) {
    PaintLayers(paint, alpha, draw);
  } else {
    SetSource(stroke ? stroke_ : fill_, alpha);
    draw();
  }
  EndPaint(grouped);
}

void TCairoCanvas::Fill() {
  if (cr_ == nullptr) return;
  cairo_set_fill_rule(cr_, CairoRule(fillRule_));
  PaintCurrentPath(false);
  FinishPath();
}

void TCairoCanvas::Stroke() {
  if (cr_ == nullptr) return;
  ApplyPen();
  PaintCurrentPath(true);
  FinishPath();
}

void TCairoCanvas::FillStroke() {
  if (cr_ == nullptr) return;
  cairo_set_fill_rule(cr_, CairoRule(fillRule_));
  PaintCurrentPath(false);
  ApplyPen();
  PaintCurrentPath(true);
  FinishPath();
}

void TCairoCanvas::EndPath() {
  if (cr_ == nullptr) return;
  FinishPath();
}

void TCairoCanvas::SetClipPending(TPDFFillRule rule) {
  clipPending_ = true;
  clipRule_ = rule;
}

int TCairoCanvas::SaveClip() {
  if (cr_ == nullptr) return 0;
  cairo_save(cr_);
  return ++depth_;
}

void TCairoCanvas::RestoreClip(int token) {
  if (cr_ == nullptr || token <= 0) return;
  // Back to the state as it was when SaveClip returned token, but never out
  // of an offscreen layer that is still open.
  const int floor = layers_.empty() ? 0 : layers_.back().BaseDepth;
  while (depth_ >= token && depth_ > floor) {
    cairo_restore(cr_);
    --depth_;
  }
  ClipChanged();
}

void TCairoCanvas::DrawImage(const TPDFRaster& raster, TPDFPoint p0, TPDFPoint p1, TPDFPoint p2) {
  if (cr_ == nullptr || raster.Width <= 0 || raster.Height <= 0) return;
  const bool a8 = raster.PixelFormat == TPDFRaster::Format::A8;
  const int minStride =
      cairo_format_stride_for_width(a8 ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32, raster.Width);
  if (raster.Stride < minStride || raster.Pixels.size() < static_cast<std::size_t>(raster.Stride) *
                                                              static_cast<std::size_t>(raster.Height))
    return;
  cairo_matrix_t m;
  cairo_matrix_init(&m, (p1.X - p0.X) / raster.Width, (p1.Y - p0.Y) / raster.Width,
                    (p2.X - p0.X) / raster.Height, (p2.Y - p0.Y) / raster.Height, p0.X, p0.Y);
  const double det = m.xx * m.yy - m.xy * m.yx;
  if (!std::isfinite(det) || std::fabs(det) < 1e-12 || !std::isfinite(m.x0) || !std::isfinite(m.y0)) return;
  cairo_surface_t* image = cairo_image_surface_create_for_data(
      const_cast<unsigned char*>(raster.Pixels.data()), a8 ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32,
      raster.Width, raster.Height, raster.Stride);
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    return;
  }
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  const double x3 = p1.X + p2.X - p0.X, y3 = p1.Y + p2.Y - p0.Y;
  const bool grouped =
      BeginPaint(TPaintShape::Image, std::min({p0.X, p1.X, p2.X, x3}), std::min({p0.Y, p1.Y, p2.Y, y3}),
                 std::max({p0.X, p1.X, p2.X, x3}), std::max({p0.Y, p1.Y, p2.Y, y3}));
  if (a8 && fillPaint_ != nullptr) {
    // A stencil filled with a shading or pattern.
    PaintLayers(fillPaint_, fillAlpha_, [&] {
      cairo_save(cr_);
      cairo_transform(cr_, &m);
      cairo_mask(cr_, pattern);
      cairo_restore(cr_);
    });
    EndPaint(grouped);
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(image);
    return;
  }
  cairo_save(cr_);
  cairo_new_path(cr_);
  cairo_transform(cr_, &m);
  cairo_rectangle(cr_, 0, 0, raster.Width, raster.Height);
  cairo_clip(cr_);
  if (a8) {
    SetSource(fill_, fillAlpha_);
    cairo_mask(cr_, pattern);
  } else {
    cairo_set_source(cr_, pattern);
    cairo_paint(cr_);
  }
  cairo_restore(cr_);
  EndPaint(grouped);
  cairo_pattern_destroy(pattern);
  cairo_surface_destroy(image);
}

}  // namespace leafcutter::engine::render

namespace leafcutter::engine::render {
namespace {

// Glyphs larger than this (device pixels a side) are filled as paths: they
// are rare and their masks would be large.
constexpr double kMaxCachedGlyphSide = 256;
// Masks kept at most, and their bytes (pixels and about as much again for
// each mask's bookkeeping); the cache starts again when either is reached.
// A page of text in a few fonts needs a few thousand masks of a few hundred
// bytes, so the pages of a document share one filling of the cache.
constexpr std::size_t kMaxCachedGlyphs = 8192;
constexpr std::size_t kMaxCachedGlyphBytes = std::size_t{4} << 20;
constexpr std::size_t kGlyphMaskOverhead = 512;

}  // namespace

std::size_t TCairoCanvas::TGlyphKeyHash::operator()(const TGlyphKey& k) const {
  std::size_t h = static_cast<std::size_t>(k.Outline);
  for (std::int64_t v : {k.A, k.B, k.C, k.D, static_cast<std::int64_t>(k.PhaseX * 4 + k.PhaseY)})
    h = h * 1099511628211ULL ^ static_cast<std::size_t>(v);
  return h;
}

void TCairoCanvas::ClearGlyphs() {
  for (auto& [key, mask] : glyphs_)
    if (mask.Mask != nullptr) cairo_surface_destroy(mask.Mask);
  glyphs_.clear();
  glyphBytes_ = 0;
  std::fill(glyphFront_.begin(), glyphFront_.end(), TGlyphFront{});
}

std::size_t TCairoCanvas::FrontSlot(const TGlyphKey& k) {
  static_assert(kGlyphFrontSlots == std::size_t{1} << 10);
  return (TGlyphKeyHash{}(k)*0x9E3779B97F4A7C15ULL) >> 54;
}

TCairoCanvas::TGlyphMap::iterator TCairoCanvas::DropGlyph(TGlyphMap::iterator it) {
  if (it->second.Mask != nullptr) cairo_surface_destroy(it->second.Mask);
  glyphBytes_ -= it->second.Bytes;
  // Only the slot of its own key can name it.
  if (!glyphFront_.empty()) {
    TGlyphFront& front = glyphFront_[FrontSlot(it->first)];
    if (front.Entry == &*it) front = {};
  }
  glyphs_.erase(it);
  return glyphs_.end();
}

void TCairoCanvas::AppendPath(const TPDFPathData& outline, const TPDFMatrix& m) {
  std::size_t p = 0;
  for (auto op : outline.Ops) {
    const std::size_t n = op == TPDFPathData::Op::Close   ? 0
                          : op == TPDFPathData::Op::Quad  ? 2
                          : op == TPDFPathData::Op::Cubic ? 3
                                                          : 1;
    if (p + n > outline.Points.size()) break;
    TPDFPoint pts[3];
    for (std::size_t k = 0; k < n; ++k) pts[k] = m.Apply(outline.Points[p + k]);
    p += n;
    switch (op) {
      case TPDFPathData::Op::Move:
        cairo_move_to(cr_, pts[0].X, pts[0].Y);
        break;
      case TPDFPathData::Op::Line:
        cairo_line_to(cr_, pts[0].X, pts[0].Y);
        break;
      case TPDFPathData::Op::Quad: {
        double x0 = pts[0].X, y0 = pts[0].Y;
        if (cairo_has_current_point(cr_)) cairo_get_current_point(cr_, &x0, &y0);
        cairo_curve_to(cr_, x0 + 2.0 / 3.0 * (pts[0].X - x0), y0 + 2.0 / 3.0 * (pts[0].Y - y0),
                       pts[1].X + 2.0 / 3.0 * (pts[0].X - pts[1].X),
                       pts[1].Y + 2.0 / 3.0 * (pts[0].Y - pts[1].Y), pts[1].X, pts[1].Y);
        break;
      }
      case TPDFPathData::Op::Cubic:
        cairo_curve_to(cr_, pts[0].X, pts[0].Y, pts[1].X, pts[1].Y, pts[2].X, pts[2].Y);
        break;
      case TPDFPathData::Op::Close:
        cairo_close_path(cr_);
        break;
    }
  }
}

void TCairoCanvas::FillGlyph(const TPDFPathData& outline, const TPDFMatrix& m) {
  if (cr_ == nullptr || outline.Empty()) return;
  const double values[] = {m.A, m.B, m.C, m.D, m.E, m.F};
  for (double v : values)
    if (!std::isfinite(v) || std::fabs(v) > 1e6) return;
  // The glyph lands at its origin's pixel plus a quarter-pixel phase; its
  // coverage is drawn once per size and phase.
  const double originX = std::floor(m.E), originY = std::floor(m.F);
  const int phaseX = std::min(3, static_cast<int>((m.E - originX) * 4));
  const int phaseY = std::min(3, static_cast<int>((m.F - originY) * 4));
  const TGlyphKey k{outline.ContentHash(),
                    std::llround(m.A * 4096),
                    std::llround(m.B * 4096),
                    std::llround(m.C * 4096),
                    std::llround(m.D * 4096),
                    phaseX,
                    phaseY};
  // A glyph already drawn on this page is found in the front table, else in
  // the map (its first use on the page checks the mask kept from before).
  if (glyphFront_.empty()) glyphFront_.assign(kGlyphFrontSlots, {});
  TGlyphFront& front = glyphFront_[FrontSlot(k)];
  TGlyphMask* glyph = nullptr;
  if (front.Entry != nullptr && front.Key == k && front.Entry->second.Page == page_) {
    glyph = &front.Entry->second;
  } else {
    auto it = glyphs_.find(k);
    if (it != glyphs_.end() && it->second.Page != page_) {
      // Kept from an earlier page: this page would have drawn it at its own
      // first matrix of this key, so it serves only when that is the same.
      const TGlyphMask& kept = it->second;
      if (kept.Linear[0] == m.A && kept.Linear[1] == m.B && kept.Linear[2] == m.C && kept.Linear[3] == m.D)
        it->second.Page = page_;
      else
        it = DropGlyph(it);
    }
    if (it == glyphs_.end()) {
      const TPDFMatrix local{m.A, m.B, m.C, m.D, phaseX / 4.0, phaseY / 4.0};
      double x1 = 1e300, y1 = 1e300, x2 = -1e300, y2 = -1e300;
      for (const TPDFPoint& pt : outline.Points) {
        const TPDFPoint d = local.Apply(pt);
        x1 = std::min(x1, d.X);
        y1 = std::min(y1, d.Y);
        x2 = std::max(x2, d.X);
        y2 = std::max(y2, d.Y);
      }
      if (!(x2 >= x1) || x2 - x1 > kMaxCachedGlyphSide || y2 - y1 > kMaxCachedGlyphSide) {
        // Too large (or empty) to keep: fill this glyph as a path.
        cairo_save(cr_);
        cairo_new_path(cr_);
        AppendPath(outline, m);
        cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
        PaintCurrentPath(false);
        cairo_new_path(cr_);
        cairo_restore(cr_);
        return;
      }
      if (glyphs_.size() >= kMaxCachedGlyphs || glyphBytes_ >= kMaxCachedGlyphBytes) ClearGlyphs();
      TGlyphMask mask;
      mask.Linear[0] = m.A;
      mask.Linear[1] = m.B;
      mask.Linear[2] = m.C;
      mask.Linear[3] = m.D;
      mask.Page = page_;
      mask.OffsetX = static_cast<int>(std::floor(x1)) - 1;
      mask.OffsetY = static_cast<int>(std::floor(y1)) - 1;
      const int w = static_cast<int>(std::ceil(x2)) + 1 - mask.OffsetX;
      const int h = static_cast<int>(std::ceil(y2)) + 1 - mask.OffsetY;
      mask.Mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
      if (cairo_surface_status(mask.Mask) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(mask.Mask);
        return;
      }
      cairo_t* g = cairo_create(mask.Mask);
      cairo_set_antialias(g, cairo_get_antialias(cr_));
      cairo_set_tolerance(g, cairo_get_tolerance(cr_));
      cairo_translate(g, -mask.OffsetX, -mask.OffsetY);
      std::swap(cr_, g);
      AppendPath(outline, local);
      std::swap(cr_, g);
      cairo_set_fill_rule(g, CAIRO_FILL_RULE_WINDING);
      cairo_set_source_rgba(g, 0, 0, 0, 1);
      cairo_fill(g);
      cairo_destroy(g);
      cairo_surface_flush(mask.Mask);
      const unsigned char* coverage = cairo_image_surface_get_data(mask.Mask);
      const int maskStride = cairo_image_surface_get_stride(mask.Mask);
      if (coverage != nullptr) {
        mask.Ink.resize(static_cast<std::size_t>(h));
        for (int row = 0; row < h; ++row) {
          const unsigned char* line = coverage + static_cast<std::ptrdiff_t>(row) * maskStride;
          int first = 0, last = w;
          while (first < w && line[first] == 0) ++first;
          while (last > first && line[last - 1] == 0) --last;
          mask.Ink[static_cast<std::size_t>(row)] = {static_cast<std::uint16_t>(first),
                                                     static_cast<std::uint16_t>(last)};
        }
      }
      mask.Bytes = static_cast<std::size_t>(maskStride) * h + mask.Ink.size() * sizeof(mask.Ink[0]) +
                   kGlyphMaskOverhead;
      glyphBytes_ += mask.Bytes;
      it = glyphs_.emplace(k, mask).first;
    }
    front = {k, &*it};
    glyph = &it->second;
  }
  if (glyph->Mask == nullptr) return;
  if (fillPaint_ != nullptr) {
    const double px = originX + glyph->OffsetX, py = originY + glyph->OffsetY;
    const bool grouped = BeginPaint(TPaintShape::Box, px, py, px + cairo_image_surface_get_width(glyph->Mask),
                                    py + cairo_image_surface_get_height(glyph->Mask));
    PaintLayers(fillPaint_, fillAlpha_, [&] { cairo_mask_surface(cr_, glyph->Mask, px, py); });
    EndPaint(grouped);
    return;
  }
  if (BlendGlyphDirect(*glyph, static_cast<int>(originX) + glyph->OffsetX,
                       static_cast<int>(originY) + glyph->OffsetY))
    return;
  SetSource(fill_, fillAlpha_);
  const double gx = originX + glyph->OffsetX, gy = originY + glyph->OffsetY;
  const bool grouped = BeginPaint(TPaintShape::Box, gx, gy, gx + cairo_image_surface_get_width(glyph->Mask),
                                  gy + cairo_image_surface_get_height(glyph->Mask));
  cairo_mask_surface(cr_, glyph->Mask, gx, gy);
  EndPaint(grouped);
}

}  // namespace leafcutter::engine::render
