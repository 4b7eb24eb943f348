// Small value types shared by every part of the page renderer: matrices,
// points, colours, pens and the rasters handed to the painter.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace leafcutter::engine::render {

struct TPDFPoint {
  double X = 0;
  double Y = 0;
};

// PDF matrix [a b c d e f]; a point p maps to p x M (row vector).
struct TPDFMatrix {
  double A = 1, B = 0, C = 0, D = 1, E = 0, F = 0;

  TPDFPoint Apply(double x, double y) const { return {x * A + y * C + E, x * B + y * D + F}; }
  TPDFPoint Apply(TPDFPoint p) const { return Apply(p.X, p.Y); }
  // Only the linear part (for vectors such as line widths).
  TPDFPoint ApplyVector(double x, double y) const { return {x * A + y * C, x * B + y * D}; }
  // this x other: first this, then other.
  TPDFMatrix Then(const TPDFMatrix& o) const {
    return {A * o.A + B * o.C, A * o.B + B * o.D,       C * o.A + D * o.C,
            C * o.B + D * o.D, E * o.A + F * o.C + o.E, E * o.B + F * o.D + o.F};
  }
  double Determinant() const { return A * D - B * C; }
  // False (and identity in out) when the matrix cannot be inverted.
  bool Invert(TPDFMatrix& out) const {
    const double det = Determinant();
    if (det == 0 || det != det) {
      out = TPDFMatrix{};
      return false;
    }
    out = {D / det, -B / det, -C / det, A / det, (C * F - D * E) / det, (B * E - A * F) / det};
    return true;
  }
};

// 8-bit sRGB colour.
struct TPDFColor {
  std::uint8_t R = 0, G = 0, B = 0;
  bool operator==(const TPDFColor&) const = default;
};

// Stroke geometry, in device pixels; dash lengths already in device pixels.
struct TPDFPen {
  double Width = 1;
  int Cap = 0;   // 0 butt, 1 round, 2 projecting square
  int Join = 0;  // 0 miter, 1 round, 2 bevel
  double MiterLimit = 10;
  std::vector<double> Dashes;  // empty: solid
  double DashPhase = 0;
};

enum class TPDFFillRule : std::uint8_t { NonZero, EvenOdd };

// A decoded picture for the painter. Rows run from the top, Stride bytes
// apart (a multiple of 4). ARGB32: one native-endian 32-bit word per pixel,
// alpha in the top byte, colour premultiplied by alpha. A8: one coverage byte
// per pixel (a stencil mask, painted with the current fill colour).
struct TPDFRaster {
  enum class Format : std::uint8_t { ARGB32, A8 };
  Format PixelFormat = Format::ARGB32;
  int Width = 0;
  int Height = 0;
  int Stride = 0;
  std::vector<std::uint8_t> Pixels;

  static int StrideFor(Format format, int width) {
    const int bytes = format == Format::ARGB32 ? width * 4 : width;
    return (bytes + 3) & ~3;
  }
  void Allocate(Format format, int width, int height) {
    PixelFormat = format;
    Width = width;
    Height = height;
    Stride = StrideFor(format, width);
    Pixels.assign(static_cast<std::size_t>(Stride) * static_cast<std::size_t>(height), 0);
  }
  std::uint8_t* Row(int y) { return Pixels.data() + static_cast<std::size_t>(y) * Stride; }
  const std::uint8_t* Row(int y) const { return Pixels.data() + static_cast<std::size_t>(y) * Stride; }
};

// A path in some coordinate space: operations with their points, in order.
// Move and Line take one point, Quad two (control, end), Cubic three.
struct TPDFPathData {
  enum class Op : std::uint8_t { Move, Line, Quad, Cubic, Close };
  std::vector<Op> Ops;
  std::vector<TPDFPoint> Points;
  // The content hash, stored by Freeze for a path that will not change
  // again (a font's cached glyph outline); 0 when not stored.
  std::uint64_t FrozenHash = 0;

  void Clear() {
    Ops.clear();
    Points.clear();
    FrozenHash = 0;
  }
  bool Empty() const { return Ops.empty(); }
  // A hash of the operations and coordinates: equal paths hash alike,
  // wherever they are kept.
  std::uint64_t ContentHash() const { return FrozenHash != 0 ? FrozenHash : ComputeHash(); }
  void Freeze() { FrozenHash = ComputeHash(); }

 private:
  std::uint64_t ComputeHash() const {
    std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ Ops.size();
    auto mix = [&h](std::uint64_t v) {
      h = (h ^ v) * 0xFF51AFD7ED558CCDULL;
      h ^= h >> 32;
    };
    for (auto op : Ops) mix(static_cast<std::uint64_t>(op));
    for (const TPDFPoint& p : Points) {
      mix(std::bit_cast<std::uint64_t>(p.X));
      mix(std::bit_cast<std::uint64_t>(p.Y));
    }
    return h;
  }
};

}  // namespace leafcutter::engine::render
