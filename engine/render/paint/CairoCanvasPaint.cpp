// The painter's shadings and tiling patterns: gradients, meshes and sampled
// pictures as Cairo patterns, tiling cells drawn offscreen once and repeated
// as surface patterns.
#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "engine/render/base/RenderLimits.h"
#include "engine/render/paint/CairoCanvas.h"
#include "engine/render/paint/CairoCoordinates.h"

namespace leafcutter::engine::render {
namespace {

bool Usable(const TPDFMatrix& m) {
  const double det = m.Determinant();
  return std::isfinite(det) && std::fabs(det) > 1e-12 && std::isfinite(m.E) && std::isfinite(m.F);
}

void SetMatrix(cairo_pattern_t* pattern, const TPDFMatrix& toDevice) {
  TPDFMatrix inverse;
  toDevice.Invert(inverse);
  cairo_matrix_t m;
  cairo_matrix_init(&m, inverse.A, inverse.B, inverse.C, inverse.D, inverse.E, inverse.F);
  cairo_pattern_set_matrix(pattern, &m);
}

void AddStops(cairo_pattern_t* pattern, const std::vector<TPDFGradientStop>& stops) {
  for (const auto& s : stops)
    cairo_pattern_add_color_stop_rgb(pattern, std::clamp(s.Offset, 0.0, 1.0), s.Color.R / 255.0,
                                     s.Color.G / 255.0, s.Color.B / 255.0);
}

// A path (in device pixels) around the paint-space box x1 y1 x2 y2.
void BoxPath(cairo_t* cr, const TPDFMatrix& m, double x1, double y1, double x2, double y2) {
  const TPDFPoint p[4] = {m.Apply(x1, y1), m.Apply(x2, y1), m.Apply(x2, y2), m.Apply(x1, y2)};
  cairo_move_to(cr, CairoClamp(p[0].X), CairoClamp(p[0].Y));
  for (int i = 1; i < 4; ++i) cairo_line_to(cr, CairoClamp(p[i].X), CairoClamp(p[i].Y));
  cairo_close_path(cr);
}

// The half-plane beyond a gradient end that is not extended is cut away: a
// polygon over the band from the start line (or reach before it) to the end
// line (or reach beyond it), reach long to each side, in paint space.
void AxialBand(cairo_t* cr, const TPDFPaint& paint, double reach) {
  const double x0 = paint.Coords[0], y0 = paint.Coords[1], x1 = paint.Coords[2], y1 = paint.Coords[3];
  const double dx = x1 - x0, dy = y1 - y0;
  const double length = std::hypot(dx, dy);
  if (!(length > 0)) return;
  const double ux = dx / length, uy = dy / length;
  const double nx = -uy * reach, ny = ux * reach;
  const double s0 = paint.ExtendStart ? -reach : 0;
  const double s1 = paint.ExtendEnd ? length + reach : length;
  const TPDFPoint a{x0 + ux * s0, y0 + uy * s0}, b{x0 + ux * s1, y0 + uy * s1};
  const TPDFMatrix& m = paint.Matrix;
  const TPDFPoint p[4] = {m.Apply(a.X + nx, a.Y + ny), m.Apply(b.X + nx, b.Y + ny),
                          m.Apply(b.X - nx, b.Y - ny), m.Apply(a.X - nx, a.Y - ny)};
  cairo_move_to(cr, CairoClamp(p[0].X), CairoClamp(p[0].Y));
  for (int i = 1; i < 4; ++i) cairo_line_to(cr, CairoClamp(p[i].X), CairoClamp(p[i].Y));
  cairo_close_path(cr);
}

// The outline of every triangle and patch of a mesh, in device pixels.
void MeshOutline(cairo_t* cr, const TPDFPaint& paint) {
  const TPDFMatrix& m = paint.Matrix;
  auto at = [&m](const TPDFPoint& p) {
    const TPDFPoint d = m.Apply(p);
    return TPDFPoint{CairoClamp(d.X), CairoClamp(d.Y)};
  };
  if (paint.Patches == nullptr) return;
  for (const TPDFMeshPatch& p : *paint.Patches) {
    const TPDFPoint start = at(p.Points[0]);
    cairo_move_to(cr, start.X, start.Y);
    if (p.Triangle) {
      for (int i = 1; i < 3; ++i) {
        const TPDFPoint q = at(p.Points[i]);
        cairo_line_to(cr, q.X, q.Y);
      }
    } else {
      for (int side = 0; side < 4; ++side) {
        const TPDFPoint c1 = at(p.Points[side * 3 + 1]), c2 = at(p.Points[side * 3 + 2]),
                        end = at(p.Points[(side * 3 + 3) % 12]);
        cairo_curve_to(cr, c1.X, c1.Y, c2.X, c2.Y, end.X, end.Y);
      }
    }
    cairo_close_path(cr);
  }
}

// How far from the paint's defining points (paint units) the current clip
// reaches: what an extension must cover.
double ClipReach(cairo_t* cr, const TPDFPaint& paint) {
  double cx1 = 0, cy1 = 0, cx2 = 0, cy2 = 0;
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_clip_extents(cr, &cx1, &cy1, &cx2, &cy2);
  cairo_restore(cr);
  TPDFMatrix inverse;
  paint.Matrix.Invert(inverse);
  const int stride = paint.Kind == TPDFPaint::TKind::Radial ? 3 : 2;
  double reach = 1;
  for (const TPDFPoint d :
       {TPDFPoint{cx1, cy1}, TPDFPoint{cx2, cy1}, TPDFPoint{cx2, cy2}, TPDFPoint{cx1, cy2}}) {
    const TPDFPoint p = inverse.Apply(d);
    for (int i = 0; i < 2; ++i)
      reach = std::max(reach, std::hypot(p.X - paint.Coords[i * stride], p.Y - paint.Coords[i * stride + 1]));
  }
  return std::isfinite(reach) ? std::min(reach, 1e9) : 1e9;
}

// Clips to the current path with pixel-centre coverage: a shading's own
// edges are hard, as other renderers draw them.
void HardClip(cairo_t* cr) {
  const cairo_antialias_t antialias = cairo_get_antialias(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_clip(cr);
  cairo_set_antialias(cr, antialias);
}

}  // namespace

void TCairoCanvas::SetFillPaint(std::shared_ptr<const TPDFPaint> paint) { fillPaint_ = std::move(paint); }

void TCairoCanvas::SetStrokePaint(std::shared_ptr<const TPDFPaint> paint) { strokePaint_ = std::move(paint); }

void TCairoCanvas::ClearPaints() {
  // A page that ended inside a cell: back to the page's own context.
  while (!tileFrames_.empty()) {
    TTileFrame& frame = tileFrames_.back();
    if (cr_ != nullptr) cairo_destroy(cr_);
    cr_ = frame.Context;
    depth_ = frame.Depth;
    if (frame.Cell != nullptr) cairo_surface_destroy(frame.Cell);
    tileFrames_.pop_back();
  }
  fillPaint_.reset();
  strokePaint_.reset();
  for (auto& [key, cached] : patterns_) cairo_pattern_destroy(cached.Pattern);
  patterns_.clear();
  patternBytes_ = 0;
  ReleaseTiles();
}

void TCairoCanvas::ReleaseTiles(int keep) {
  for (auto it = tiles_.begin(); it != tiles_.end();) {
    if (keep != 0 && it->first == keep) {
      ++it;
    } else {
      cairo_surface_destroy(it->second);
      it = tiles_.erase(it);
    }
  }
  // Cached tile patterns hold their surfaces; drop them with the tiles.
  for (auto it = patterns_.begin(); it != patterns_.end();) {
    if (it->second.Paint->Kind == TPDFPaint::TKind::Tile && (keep == 0 || it->second.Paint->TileId != keep)) {
      cairo_pattern_destroy(it->second.Pattern);
      it = patterns_.erase(it);
    } else {
      ++it;
    }
  }
}

bool TCairoCanvas::ClipExtents(double& x1, double& y1, double& x2, double& y2) {
  if (cr_ == nullptr) return false;
  cairo_save(cr_);
  cairo_identity_matrix(cr_);
  cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
  cairo_restore(cr_);
  return true;
}

cairo_pattern_t* TCairoCanvas::PatternFor(const std::shared_ptr<const TPDFPaint>& held) {
  if (auto it = patterns_.find(held.get()); it != patterns_.end()) return it->second.Pattern;
  const TPDFPaint& paint = *held;
  // Paints of many shapes (sh under changing matrices): start again.
  const std::size_t bytes = 256 + paint.Stops.size() * 16 + paint.Raster.Pixels.size() +
                            (paint.Patches != nullptr ? paint.Patches->size() * 300 : 0);
  if (patterns_.size() >= kMaxCachedPaints || patternBytes_ + bytes > kMaxCachedPaintBytes) {
    for (auto& [key, cached] : patterns_) cairo_pattern_destroy(cached.Pattern);
    patterns_.clear();
    patternBytes_ = 0;
  }
  cairo_pattern_t* pattern = nullptr;
  switch (paint.Kind) {
    case TPDFPaint::TKind::Linear:
      pattern =
          cairo_pattern_create_linear(paint.Coords[0], paint.Coords[1], paint.Coords[2], paint.Coords[3]);
      AddStops(pattern, paint.Stops);
      cairo_pattern_set_extend(pattern,
                               paint.ExtendStart || paint.ExtendEnd ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
      break;
    case TPDFPaint::TKind::Radial:
      pattern = cairo_pattern_create_radial(paint.Coords[0], paint.Coords[1], paint.Coords[2],
                                            paint.Coords[3], paint.Coords[4], paint.Coords[5]);
      AddStops(pattern, paint.Stops);
      cairo_pattern_set_extend(pattern,
                               paint.ExtendStart && paint.ExtendEnd ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
      break;
    case TPDFPaint::TKind::Mesh:
      pattern = cairo_pattern_create_mesh();
      if (paint.Patches == nullptr) break;
      for (const TPDFMeshPatch& p : *paint.Patches) {
        cairo_mesh_pattern_begin_patch(pattern);
        const int corners = p.Triangle ? 3 : 4;
        if (p.Triangle) {
          cairo_mesh_pattern_move_to(pattern, CairoClamp(p.Points[0].X), CairoClamp(p.Points[0].Y));
          cairo_mesh_pattern_line_to(pattern, CairoClamp(p.Points[1].X), CairoClamp(p.Points[1].Y));
          cairo_mesh_pattern_line_to(pattern, CairoClamp(p.Points[2].X), CairoClamp(p.Points[2].Y));
        } else {
          cairo_mesh_pattern_move_to(pattern, CairoClamp(p.Points[0].X), CairoClamp(p.Points[0].Y));
          for (int side = 0; side < 4; ++side) {
            const TPDFPoint& c1 = p.Points[side * 3 + 1];
            const TPDFPoint& c2 = p.Points[side * 3 + 2];
            const TPDFPoint& end = p.Points[(side * 3 + 3) % 12];
            cairo_mesh_pattern_curve_to(pattern, CairoClamp(c1.X), CairoClamp(c1.Y), CairoClamp(c2.X),
                                        CairoClamp(c2.Y), CairoClamp(end.X), CairoClamp(end.Y));
          }
          if (p.HasInterior)
            for (unsigned i = 0; i < 4; ++i)
              cairo_mesh_pattern_set_control_point(pattern, i, CairoClamp(p.Points[12 + i].X),
                                                   CairoClamp(p.Points[12 + i].Y));
        }
        for (int i = 0; i < corners; ++i)
          cairo_mesh_pattern_set_corner_color_rgb(pattern, static_cast<unsigned>(i), p.Colors[i].R / 255.0,
                                                  p.Colors[i].G / 255.0, p.Colors[i].B / 255.0);
        cairo_mesh_pattern_end_patch(pattern);
      }
      break;
    case TPDFPaint::TKind::Image: {
      const TPDFRaster& r = paint.Raster;
      if (r.Width <= 0 || r.Height <= 0 || r.PixelFormat != TPDFRaster::Format::ARGB32 ||
          r.Stride < cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, r.Width) ||
          r.Pixels.size() < static_cast<std::size_t>(r.Stride) * static_cast<std::size_t>(r.Height))
        return nullptr;
      // The paint outlives the pattern (the cache holds both), so the
      // surface may borrow its pixels.
      cairo_surface_t* image = cairo_image_surface_create_for_data(
          const_cast<unsigned char*>(r.Pixels.data()), CAIRO_FORMAT_ARGB32, r.Width, r.Height, r.Stride);
      pattern = cairo_pattern_create_for_surface(image);
      cairo_surface_destroy(image);
      cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
      cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
      break;
    }
    case TPDFPaint::TKind::Tile: {
      auto it = tiles_.find(paint.TileId);
      if (it == tiles_.end()) return nullptr;
      pattern = cairo_pattern_create_for_surface(it->second);
      cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
      // A tile drawn at device scale and only moved keeps its pixels; one
      // that is turned or scaled is resampled.
      const TPDFMatrix& m = paint.Matrix;
      const bool moved = std::fabs(m.A - 1) < 1e-6 && std::fabs(m.D - 1) < 1e-6 && std::fabs(m.B) < 1e-6 &&
                         std::fabs(m.C) < 1e-6;
      cairo_pattern_set_filter(pattern, moved ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
      break;
    }
  }
  if (pattern == nullptr || cairo_pattern_status(pattern) != CAIRO_STATUS_SUCCESS) {
    if (pattern != nullptr) cairo_pattern_destroy(pattern);
    return nullptr;
  }
  // The cache keeps the paint alive: its address is the key, and an image
  // pattern borrows its pixels.
  patterns_[&paint] = {held, pattern};
  patternBytes_ += bytes;
  return pattern;
}

void TCairoCanvas::PaintLayers(const std::shared_ptr<const TPDFPaint>& held, double alpha,
                               const std::function<void()>& draw) {
  if (cr_ == nullptr || held == nullptr || !Usable(held->Matrix)) return;
  const TPDFPaint& paint = *held;
  cairo_pattern_t* pattern = PatternFor(held);
  if (pattern == nullptr) return;
  SetMatrix(pattern, paint.Matrix);

  cairo_save(cr_);
  // Clips go round the current path: it is set aside and put back for draw.
  cairo_path_t* path = cairo_copy_path(cr_);
  auto clipTo = [&](auto&& outline) {
    cairo_new_path(cr_);
    outline();
    HardClip(cr_);
    cairo_new_path(cr_);
    cairo_append_path(cr_, path);
  };
  if (paint.HasBBox && Usable(paint.BBoxMatrix))
    clipTo(
        [&] { BoxPath(cr_, paint.BBoxMatrix, paint.BBox[0], paint.BBox[1], paint.BBox[2], paint.BBox[3]); });
  const bool group = alpha < 1;
  if (group) cairo_push_group(cr_);
  // The background covers the whole area; the shading only its own extent:
  // an unextended gradient end, the mesh's triangles and patches, the
  // sampled picture's rectangle.
  if (paint.HasBackground) {
    SetSource(paint.Background, 1);
    draw();
  }
  const bool gradient = paint.Kind == TPDFPaint::TKind::Linear || paint.Kind == TPDFPaint::TKind::Radial;
  const double reach = gradient && paint.ExtendStart != paint.ExtendEnd ? ClipReach(cr_, paint) : 0;
  if (paint.Kind == TPDFPaint::TKind::Linear && paint.ExtendStart != paint.ExtendEnd)
    clipTo([&] { AxialBand(cr_, paint, reach); });
  else if (paint.Kind == TPDFPaint::TKind::Mesh)
    clipTo([&] { MeshOutline(cr_, paint); });
  else if (paint.Kind == TPDFPaint::TKind::Image)
    clipTo([&] { BoxPath(cr_, paint.Matrix, 0, 0, paint.Raster.Width, paint.Raster.Height); });
  cairo_path_destroy(path);

  // A radial gradient extended at one end only: the extension is a ring of
  // the end colour beyond that circle, drawn under (start) or over (end)
  // the gradient, as later circles cover earlier ones.
  const bool radialOneSide =
      paint.Kind == TPDFPaint::TKind::Radial && paint.ExtendStart != paint.ExtendEnd && !paint.Stops.empty();
  cairo_pattern_t* extension = nullptr;
  if (radialOneSide) {
    const double x0 = paint.Coords[0], y0 = paint.Coords[1], r0 = paint.Coords[2];
    const double x1 = paint.Coords[3], y1 = paint.Coords[4], r1 = paint.Coords[5];
    const double centreRate = std::hypot(x1 - x0, y1 - y0);
    const double dr = r1 - r0;
    double s;  // the far circle's parameter
    if (paint.ExtendEnd) {
      // Circles beyond 1; a shrinking cone ends where its radius is 0.
      s = dr < 0 ? r0 / -dr
                 : 1 + 2 * (reach + r1) / std::max(1e-9, std::max(dr - centreRate, 0.0) + centreRate);
    } else {
      s = dr > 0 ? -r0 / dr
                 : -2 * (reach + r0) / std::max(1e-9, std::max(-dr - centreRate, 0.0) + centreRate);
    }
    s = std::clamp(s, -1e7, 1e7);
    const double ex = x0 + s * (x1 - x0), ey = y0 + s * (y1 - y0), er = std::max(0.0, r0 + s * dr);
    const TPDFColor c = paint.ExtendEnd ? paint.Stops.back().Color : paint.Stops.front().Color;
    extension = paint.ExtendEnd ? cairo_pattern_create_radial(x1, y1, r1, ex, ey, er)
                                : cairo_pattern_create_radial(ex, ey, er, x0, y0, r0);
    cairo_pattern_add_color_stop_rgb(extension, 0, c.R / 255.0, c.G / 255.0, c.B / 255.0);
    cairo_pattern_add_color_stop_rgb(extension, 1, c.R / 255.0, c.G / 255.0, c.B / 255.0);
    cairo_pattern_set_extend(extension, CAIRO_EXTEND_NONE);
    SetMatrix(extension, paint.Matrix);
  }
  if (extension != nullptr && paint.ExtendStart) {
    cairo_set_source(cr_, extension);
    draw();
  }
  cairo_set_source(cr_, pattern);
  draw();
  if (extension != nullptr && paint.ExtendEnd) {
    cairo_set_source(cr_, extension);
    draw();
  }
  if (extension != nullptr) cairo_pattern_destroy(extension);
  if (group) {
    cairo_pop_group_to_source(cr_);
    cairo_paint_with_alpha(cr_, alpha);
  }
  cairo_restore(cr_);
}

void TCairoCanvas::PaintClip(const std::shared_ptr<const TPDFPaint>& paint, double alpha) {
  if (cr_ == nullptr || paint == nullptr) return;
  // The clip may be pending on a path that sh never paints: the current
  // path is not part of sh, so it is set aside.
  cairo_path_t* path = cairo_copy_path(cr_);
  cairo_new_path(cr_);
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
  const bool grouped = BeginPaint(TPaintShape::Box, x1, y1, x2, y2);
  PaintLayers(paint, std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 1.0, [this] { cairo_paint(cr_); });
  EndPaint(grouped);
  cairo_new_path(cr_);
  cairo_append_path(cr_, path);
  cairo_path_destroy(path);
}

bool TCairoCanvas::BeginTile(int cellWidth, int cellHeight) {
  if (cr_ == nullptr || cellWidth <= 0 || cellHeight <= 0) return false;
  cairo_surface_t* cell = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cellWidth, cellHeight);
  if (cairo_surface_status(cell) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(cell);
    return false;
  }
  TTileFrame frame;
  frame.Context = cr_;
  frame.Cell = cell;
  frame.Depth = depth_;
  frame.Fill = fill_;
  frame.Stroke = stroke_;
  frame.FillAlpha = fillAlpha_;
  frame.StrokeAlpha = strokeAlpha_;
  frame.Pen = pen_;
  frame.FillRule = fillRule_;
  frame.ClipPending = clipPending_;
  frame.ClipRule = clipRule_;
  frame.FillPaint = fillPaint_;
  frame.StrokePaint = strokePaint_;
  tileFrames_.push_back(std::move(frame));
  cr_ = cairo_create(cell);
  cairo_set_antialias(cr_, cairo_get_antialias(tileFrames_.back().Context));
  cairo_set_tolerance(cr_, cairo_get_tolerance(tileFrames_.back().Context));
  depth_ = 0;
  clipPending_ = false;
  fillPaint_.reset();
  strokePaint_.reset();
  return true;
}

int TCairoCanvas::EndTile(int stepWidth, int stepHeight) {
  if (tileFrames_.empty()) return 0;
  TTileFrame frame = std::move(tileFrames_.back());
  tileFrames_.pop_back();
  cairo_destroy(cr_);
  cr_ = frame.Context;
  depth_ = frame.Depth;
  fill_ = frame.Fill;
  stroke_ = frame.Stroke;
  fillAlpha_ = frame.FillAlpha;
  strokeAlpha_ = frame.StrokeAlpha;
  pen_ = frame.Pen;
  fillRule_ = frame.FillRule;
  clipPending_ = frame.ClipPending;
  clipRule_ = frame.ClipRule;
  fillPaint_ = std::move(frame.FillPaint);
  strokePaint_ = std::move(frame.StrokePaint);

  int id = 0;
  cairo_surface_flush(frame.Cell);
  const int cellWidth = cairo_image_surface_get_width(frame.Cell);
  const int cellHeight = cairo_image_surface_get_height(frame.Cell);
  if (stepWidth > 0 && stepHeight > 0) {
    cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, stepWidth, stepHeight);
    if (cairo_surface_status(tile) == CAIRO_STATUS_SUCCESS) {
      // The cell starts at the tile's origin; what reaches past the step
      // wraps round, as the neighbouring copies would draw it.
      cairo_t* g = cairo_create(tile);
      for (int y = 0; y < cellHeight; y += stepHeight)
        for (int x = 0; x < cellWidth; x += stepWidth) {
          cairo_set_source_surface(g, frame.Cell, -x, -y);
          cairo_paint(g);
        }
      cairo_destroy(g);
      cairo_surface_flush(tile);
      id = ++nextTile_;
      tiles_[id] = tile;
    } else {
      cairo_surface_destroy(tile);
    }
  }
  cairo_surface_destroy(frame.Cell);
  return id;
}

}  // namespace leafcutter::engine::render
