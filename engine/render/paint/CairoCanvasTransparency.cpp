// The Cairo painter's transparency: blend modes as compositing operators,
// transparency groups as pushed groups, and soft masks drawn on a context of
// their own and kept as one-byte-per-pixel surfaces for the page.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/render/base/TransparencyLimits.h"
#include "engine/render/paint/CairoCanvas.h"
#include "engine/render/paint/CairoCoordinates.h"

namespace leafcutter::engine::render {
namespace {

cairo_operator_t OperatorFor(TPDFBlendMode mode, bool knockout) {
  switch (mode) {
    case TPDFBlendMode::Normal:
      // In a knockout group an object replaces what lies under it (blended by
      // its coverage at the edges); Cairo's bounded SOURCE does exactly that.
      return knockout ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER;
    case TPDFBlendMode::Multiply:
      return CAIRO_OPERATOR_MULTIPLY;
    case TPDFBlendMode::Screen:
      return CAIRO_OPERATOR_SCREEN;
    case TPDFBlendMode::Overlay:
      return CAIRO_OPERATOR_OVERLAY;
    case TPDFBlendMode::Darken:
      return CAIRO_OPERATOR_DARKEN;
    case TPDFBlendMode::Lighten:
      return CAIRO_OPERATOR_LIGHTEN;
    case TPDFBlendMode::ColorDodge:
      return CAIRO_OPERATOR_COLOR_DODGE;
    case TPDFBlendMode::ColorBurn:
      return CAIRO_OPERATOR_COLOR_BURN;
    case TPDFBlendMode::HardLight:
      return CAIRO_OPERATOR_HARD_LIGHT;
    case TPDFBlendMode::SoftLight:
      return CAIRO_OPERATOR_SOFT_LIGHT;
    case TPDFBlendMode::Difference:
      return CAIRO_OPERATOR_DIFFERENCE;
    case TPDFBlendMode::Exclusion:
      return CAIRO_OPERATOR_EXCLUSION;
    case TPDFBlendMode::Hue:
      return CAIRO_OPERATOR_HSL_HUE;
    case TPDFBlendMode::Saturation:
      return CAIRO_OPERATOR_HSL_SATURATION;
    case TPDFBlendMode::Color:
      return CAIRO_OPERATOR_HSL_COLOR;
    case TPDFBlendMode::Luminosity:
      return CAIRO_OPERATOR_HSL_LUMINOSITY;
  }
  return CAIRO_OPERATOR_OVER;
}

}  // namespace

void TCairoCanvas::SetBlendMode(TPDFBlendMode mode) { blend_ = mode; }

void TCairoCanvas::SetSoftMask(int mask) {
  softMask_ = mask > 0 && static_cast<std::size_t>(mask) <= masks_.size() ? mask : 0;
}

bool TCairoCanvas::BeginPaint(TPaintShape shape, double x1, double y1, double x2, double y2) {
  // Knockout replaces only under shapes; an image keeps what its own
  // transparent pixels leave visible.
  const cairo_operator_t op = OperatorFor(blend_, knockout_ && shape != TPaintShape::Image);
  if (softMask_ == 0) {
    cairo_set_operator(cr_, op);
    return false;
  }
  if (shape == TPaintShape::Fill)
    cairo_fill_extents(cr_, &x1, &y1, &x2, &y2);
  else if (shape == TPaintShape::Stroke)
    cairo_stroke_extents(cr_, &x1, &y1, &x2, &y2);
  x1 = std::floor(CairoClamp(x1)) - 1;
  y1 = std::floor(CairoClamp(y1)) - 1;
  x2 = std::ceil(CairoClamp(x2)) + 1;
  y2 = std::ceil(CairoClamp(y2)) + 1;
  // The paint goes into a group no larger than its bounds (a page-sized
  // group per glyph would be slow); the path survives the detour.
  cairo_path_t* path = cairo_copy_path(cr_);
  cairo_save(cr_);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, x1, y1, std::max(0.0, x2 - x1), std::max(0.0, y2 - y1));
  cairo_clip(cr_);
  cairo_append_path(cr_, path);
  cairo_path_destroy(path);
  cairo_push_group(cr_);
  cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  return true;
}

void TCairoCanvas::EndPaint(bool grouped) {
  if (!grouped) {
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    return;
  }
  cairo_pop_group_to_source(cr_);
  // Through a mask the group is composed as a whole; SOURCE would wipe the
  // group's transparent surroundings, so knockout gives way to OVER here.
  cairo_set_operator(cr_, OperatorFor(blend_, false));
  cairo_mask(cr_, masks_[static_cast<std::size_t>(softMask_ - 1)].Pattern);
  cairo_restore(cr_);
}

bool TCairoCanvas::BeginSoftMask(const TPDFSoftMaskSetup& setup) {
  ClipChanged();  // layers bring clips of their own and restore the outer one
  if (cr_ == nullptr || layers_.size() >= kMaxTransparencyLayers || masks_.size() >= kMaxSoftMasksPerPage)
    return false;
  // The drawing covers the group's bounds on the page; where the group
  // cannot draw, the mask has its outside value, which is nothing unless
  // the backdrop or the transfer says otherwise: then it covers the page.
  int x0 = 0, y0 = 0, x1 = width_, y1 = height_;
  const double bounds[] = {setup.X1, setup.Y1, setup.X2, setup.Y2};
  if (setup.OutsideValue() == 0 &&
      std::all_of(std::begin(bounds), std::end(bounds), [](double v) { return std::isfinite(v); })) {
    auto px = [](double v, int high) {
      return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(high)));
    };
    x0 = px(std::floor(std::min(setup.X1, setup.X2)), width_);
    y0 = px(std::floor(std::min(setup.Y1, setup.Y2)), height_);
    x1 = px(std::ceil(std::max(setup.X1, setup.X2)), width_);
    y1 = px(std::ceil(std::max(setup.Y1, setup.Y2)), height_);
  }
  const int w = std::max(1, x1 - x0), h = std::max(1, y1 - y0);
  const double pixels = static_cast<double>(w) * h;
  if (layerPixels_ + pixels > kMaxTransparencyLayerPixels ||
      pixelsBegun_ + pixels > kMaxTransparencyPixelsPerPage ||
      maskBytes_ + static_cast<std::size_t>(pixels) > kMaxSoftMaskBytesPerPage)
    return false;
  cairo_surface_t* drawing = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(drawing) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(drawing);
    return false;
  }
  cairo_t* g = cairo_create(drawing);
  if (cairo_status(g) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(g);
    cairo_surface_destroy(drawing);
    return false;
  }
  cairo_set_antialias(g, cairo_get_antialias(cr_));
  cairo_set_tolerance(g, cairo_get_tolerance(cr_));
  // The mask's context keeps page coordinates.
  cairo_translate(g, -x0, -y0);
  if (setup.Luminosity) {
    cairo_set_source_rgb(g, setup.Backdrop.R / 255.0, setup.Backdrop.G / 255.0, setup.Backdrop.B / 255.0);
    cairo_paint(g);
  }
  TLayer layer;
  layer.Mask = true;
  layer.BaseDepth = depth_;
  layer.Pixels = pixels;
  layer.Knockout = knockout_;
  layer.Blend = blend_;
  layer.SoftMask = softMask_;
  layer.Outer = cr_;
  layer.Drawing = drawing;
  layer.X0 = x0;
  layer.Y0 = y0;
  layer.Luminosity = setup.Luminosity;
  layer.Backdrop =
      static_cast<std::uint8_t>(Luminosity(setup.Backdrop.R, setup.Backdrop.G, setup.Backdrop.B));
  std::copy(setup.Transfer.begin(), setup.Transfer.end(), layer.Transfer);
  layers_.push_back(layer);
  layerPixels_ += pixels;
  pixelsBegun_ += pixels;
  cr_ = g;
  knockout_ = false;
  blend_ = TPDFBlendMode::Normal;
  softMask_ = 0;
  return true;
}

int TCairoCanvas::EndSoftMask() {
  ClipChanged();  // layers bring clips of their own and restore the outer one
  if (layers_.empty() || !layers_.back().Mask) return 0;
  const TLayer layer = layers_.back();
  layers_.pop_back();
  // Saves made inside end with the mask's context.
  cairo_destroy(cr_);
  cr_ = layer.Outer;
  depth_ = layer.BaseDepth;
  knockout_ = layer.Knockout;
  blend_ = layer.Blend;
  softMask_ = layer.SoftMask;
  layerPixels_ -= layer.Pixels;

  cairo_surface_t* drawing = layer.Drawing;
  cairo_surface_flush(drawing);
  const int w = cairo_image_surface_get_width(drawing);
  const int h = cairo_image_surface_get_height(drawing);
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(mask);
    cairo_surface_destroy(drawing);
    return 0;
  }
  const unsigned char* in = cairo_image_surface_get_data(drawing);
  const int inStride = cairo_image_surface_get_stride(drawing);
  unsigned char* out = cairo_image_surface_get_data(mask);
  const int outStride = cairo_image_surface_get_stride(mask);
  for (int y = 0; y < h; ++y) {
    const unsigned char* src = in + static_cast<std::size_t>(y) * inStride;
    unsigned char* dst = out + static_cast<std::size_t>(y) * outStride;
    for (int x = 0; x < w; ++x) {
      std::uint32_t p;
      std::memcpy(&p, src + 4 * x, 4);
      const unsigned a = p >> 24;
      unsigned v = a;
      if (layer.Luminosity) {
        // Premultiplied colour; where the drawing is not opaque (a knockout
        // inside the mask group) the backdrop shows through.
        v = static_cast<unsigned>(Luminosity(static_cast<std::uint8_t>(p >> 16),
                                             static_cast<std::uint8_t>(p >> 8),
                                             static_cast<std::uint8_t>(p))) +
            (255 - a) * layer.Backdrop / 255;
        v = std::min(v, 255u);
      }
      dst[x] = layer.Transfer[v];
    }
  }
  cairo_surface_mark_dirty(mask);
  cairo_surface_destroy(drawing);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(mask);
  cairo_surface_destroy(mask);  // the pattern holds it
  cairo_matrix_t m;
  cairo_matrix_init_translate(&m, -layer.X0, -layer.Y0);
  cairo_pattern_set_matrix(pattern, &m);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_NONE);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
  const std::size_t bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  masks_.push_back({pattern, bytes});
  maskBytes_ += bytes;
  return static_cast<int>(masks_.size());
}

bool TCairoCanvas::BeginGroup(bool /*isolated*/, bool knockout) {
  ClipChanged();  // layers bring clips of their own and restore the outer one
  // Every group is drawn isolated: a non-isolated group differs only where
  // its own objects blend with what lies under the group, a matter of colour
  // rather than of where the page is marked.
  if (cr_ == nullptr || layers_.size() >= kMaxTransparencyLayers) return false;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
  const double pixels = std::max(0.0, x2 - x1) * std::max(0.0, y2 - y1);
  if (!std::isfinite(pixels) || layerPixels_ + pixels > kMaxTransparencyLayerPixels ||
      pixelsBegun_ + pixels > kMaxTransparencyPixelsPerPage)
    return false;
  TLayer layer;
  layer.BaseDepth = depth_;
  layer.Pixels = pixels;
  layer.Knockout = knockout_;
  layer.Blend = blend_;
  layer.SoftMask = softMask_;
  layers_.push_back(layer);
  layerPixels_ += pixels;
  pixelsBegun_ += pixels;
  cairo_push_group(cr_);
  knockout_ = knockout;
  blend_ = TPDFBlendMode::Normal;
  softMask_ = 0;
  return true;
}

void TCairoCanvas::EndGroup(double alpha, TPDFBlendMode mode, int mask) {
  ClipChanged();  // layers bring clips of their own and restore the outer one
  if (layers_.empty() || layers_.back().Mask) return;
  const TLayer layer = layers_.back();
  layers_.pop_back();
  while (depth_ > layer.BaseDepth) {
    cairo_restore(cr_);
    --depth_;
  }
  cairo_pattern_t* group = cairo_pop_group(cr_);
  knockout_ = layer.Knockout;
  blend_ = layer.Blend;
  softMask_ = layer.SoftMask;
  layerPixels_ -= layer.Pixels;
  if (!std::isfinite(alpha)) alpha = 1;
  alpha = std::clamp(alpha, 0.0, 1.0);
  const cairo_operator_t op = OperatorFor(mode, false);
  cairo_save(cr_);
  cairo_set_source(cr_, group);
  if (mask > 0 && static_cast<std::size_t>(mask) <= masks_.size()) {
    if (alpha < 1) {
      cairo_push_group(cr_);
      cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
      cairo_paint_with_alpha(cr_, alpha);
      cairo_pop_group_to_source(cr_);
    }
    cairo_set_operator(cr_, op);
    cairo_mask(cr_, masks_[static_cast<std::size_t>(mask - 1)].Pattern);
  } else {
    cairo_set_operator(cr_, op);
    cairo_paint_with_alpha(cr_, alpha);
  }
  cairo_restore(cr_);
  cairo_pattern_destroy(group);
}

void TCairoCanvas::DropTransparency() {
  while (!layers_.empty()) {
    const TLayer& layer = layers_.back();
    if (layer.Mask) {
      if (cr_ != nullptr) cairo_destroy(cr_);
      cr_ = layer.Outer;
      cairo_surface_destroy(layer.Drawing);
    }
    layers_.pop_back();
  }
  for (TSoftMask& m : masks_) cairo_pattern_destroy(m.Pattern);
  masks_.clear();
  maskBytes_ = 0;
  layerPixels_ = 0;
  pixelsBegun_ = 0;
  blend_ = TPDFBlendMode::Normal;
  softMask_ = 0;
  knockout_ = false;
}

}  // namespace leafcutter::engine::render
