// Glyph coverage blended straight into the page's pixels: the common case of
// text (a solid colour, Normal blend, no soft mask or group, no clip or a
// clip of whole-pixel boxes) without a Cairo mask call per glyph.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/render/paint/CairoCanvas.h"

namespace leafcutter::engine::render {

namespace {

// x / 255 rounded, for x up to 255 * 255.
inline std::uint32_t Div255(std::uint32_t x) { return (x + 128 + ((x + 128) >> 8)) >> 8; }

// Div255 of the two 16-bit lanes of x (bits 0-15 and 16-31), each at most
// 255 x 255; the results land in bits 0-7 and 16-23.
inline std::uint32_t Div255Lanes(std::uint32_t x) {
  x += 0x00800080u;
  return ((x + ((x >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

}  // namespace

bool TCairoCanvas::ClipBoxes() {
  if (clipKnown_) return clipIsBoxes_;
  clipKnown_ = true;
  clipIsBoxes_ = false;
  clipBoxes_.clear();
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  if (m.xx != 1 || m.yx != 0 || m.xy != 0 || m.yy != 1 || m.x0 != 0 || m.y0 != 0) return false;
  cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr_);
  if (list == nullptr) return false;
  if (list->status == CAIRO_STATUS_SUCCESS) {
    clipIsBoxes_ = true;
    for (int i = 0; i < list->num_rectangles; ++i) {
      const cairo_rectangle_t& r = list->rectangles[i];
      const double x2 = r.x + r.width, y2 = r.y + r.height;
      // A box with a fractional edge covers its edge pixels partly; Cairo
      // draws those, not this road.
      if (r.x != std::floor(r.x) || r.y != std::floor(r.y) || x2 != std::floor(x2) || y2 != std::floor(y2)) {
        clipIsBoxes_ = false;
        clipBoxes_.clear();
        break;
      }
      const auto clamp = [](double v, int high) {
        return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(high)));
      };
      const TClipBox box{clamp(r.x, width_), clamp(r.y, height_), clamp(x2, width_), clamp(y2, height_)};
      if (box.X1 < box.X2 && box.Y1 < box.Y2) clipBoxes_.push_back(box);
    }
  }
  cairo_rectangle_list_destroy(list);
  return clipIsBoxes_;
}

bool TCairoCanvas::BlendGlyphDirect(const TGlyphMask& glyph, int x, int y) {
  _cairo_surface* mask = glyph.Mask;
  if (cr_ == nullptr || surface_ == nullptr || !layers_.empty() || softMask_ != 0 || knockout_ ||
      blend_ != TPDFBlendMode::Normal || cairo_get_target(cr_) != surface_ ||
      cairo_get_group_target(cr_) != surface_ || !(fillAlpha_ >= 0 && fillAlpha_ <= 1))
    return false;
  if (!ClipBoxes()) return false;
  const int w = cairo_image_surface_get_width(mask), h = cairo_image_surface_get_height(mask);
  const int maskStride = cairo_image_surface_get_stride(mask);
  const unsigned char* coverage = cairo_image_surface_get_data(mask);
  if (coverage == nullptr || glyph.Ink.size() != static_cast<std::size_t>(h)) return false;

  cairo_surface_flush(surface_);
  unsigned char* pixels = cairo_image_surface_get_data(surface_);
  if (pixels == nullptr) return false;
  const int stride = cairo_image_surface_get_stride(surface_);
  const std::uint32_t alpha = static_cast<std::uint32_t>(std::lround(fillAlpha_ * 255));
  const std::uint32_t r = fill_.R, g = fill_.G, b = fill_.B;
  const std::uint32_t opaque = 0xFF000000u | (r << 16) | (g << 8) | b;
  const std::uint32_t colourRB = (r << 16) | b, colourAG = (255u << 16) | g;
  // Premultiplied OVER of the colour at alpha x coverage onto a pixel.
  const auto blend = [&](std::uint32_t d, std::uint32_t cov) {
    const std::uint32_t s = alpha == 255 ? cov : Div255(cov * alpha);
    if (s == 0) return d;
    if (s == 255) return opaque;  // covered whole: the colour itself (Div255(255 x v) is v)
    // Two channels at a time, each in a 16-bit lane (255 x 255 fits).
    const std::uint32_t keep = 255 - s;
    const std::uint32_t rb = Div255Lanes(colourRB * s + (d & 0x00FF00FFu) * keep);
    const std::uint32_t ag = Div255Lanes(colourAG * s + ((d >> 8) & 0x00FF00FFu) * keep);
    return (ag << 8) | rb;
  };
  if (!inkKnown_ || inkColour_ != opaque || inkAlpha_ != alpha) {
    for (std::uint32_t cov = 0; cov < 256; ++cov) inkOnClear_[cov] = blend(0, cov);
    inkColour_ = opaque;
    inkAlpha_ = alpha;
    inkKnown_ = true;
  }
  for (const TClipBox& box : clipBoxes_) {
    const int y1 = std::max(box.Y1, y), y2 = std::min(box.Y2, y + h);
    for (int row = y1; row < y2; ++row) {
      const auto [first, last] = glyph.Ink[static_cast<std::size_t>(row - y)];
      const int x1 = std::max(box.X1, x + first), x2 = std::min(box.X2, x + last);
      if (x1 >= x2) continue;
      const unsigned char* cov = coverage + static_cast<std::ptrdiff_t>(row - y) * maskStride + (x1 - x);
      auto* dst = reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(row) * stride) + x1;
      for (int col = x1; col < x2; ++col, ++cov, ++dst)
        *dst = *dst == 0 ? inkOnClear_[*cov] : blend(*dst, *cov);
    }
  }
  const int dx1 = std::max(0, x), dy1 = std::max(0, y);
  const int dx2 = std::min(width_, x + w), dy2 = std::min(height_, y + h);
  if (dx1 < dx2 && dy1 < dy2) cairo_surface_mark_dirty_rectangle(surface_, dx1, dy1, dx2 - dx1, dy2 - dy1);
  return true;
}

}  // namespace leafcutter::engine::render
