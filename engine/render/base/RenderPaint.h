// Paints other than a flat colour: shadings (gradients, meshes, a sampled
// image) and tiling-pattern tiles, as the interpreter hands them to the
// painter. Geometry is in the paint's own space; Matrix maps it to device
// pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/render/base/RenderTypes.h"

namespace leafcutter::engine::render {

struct TPDFGradientStop {
  double Offset = 0;  // 0..1 along the gradient
  TPDFColor Color;
};

// One patch of a mesh. A triangle uses Points[0..2] and Colors[0..2]. A
// patch has its boundary in Points[0..11] (corner, two controls, corner, ...
// going round: corners are Points 0, 3, 6 and 9 with Colors 0..3) and, when
// HasInterior, the inner controls near those corners in Points[12..15].
struct TPDFMeshPatch {
  TPDFPoint Points[16];
  TPDFColor Colors[4];
  bool Triangle = false;
  bool HasInterior = false;
};

struct TPDFPaint {
  enum class TKind : std::uint8_t {
    Linear,  // Coords: x0 y0 x1 y1
    Radial,  // Coords: x0 y0 r0 x1 y1 r1
    Mesh,    // Patches
    Image,   // Raster, its pixel space mapped by Matrix
    Tile,    // a tile the canvas made (TileId), repeated; its pixel space mapped by Matrix
  };
  TKind Kind = TKind::Linear;
  TPDFMatrix Matrix;  // paint space to device pixels
  double Coords[6] = {};
  std::vector<TPDFGradientStop> Stops;
  bool ExtendStart = false;
  bool ExtendEnd = false;
  // Shared by the paints made from one mesh under different matrices.
  std::shared_ptr<const std::vector<TPDFMeshPatch>> Patches;
  TPDFRaster Raster;  // ARGB32
  int TileId = 0;
  // Painted first over the whole area to paint (pattern fills only).
  bool HasBackground = false;
  TPDFColor Background;
  // A clip (x1 y1 x2 y2) mapped to device pixels by BBoxMatrix, applied with
  // the area to paint.
  bool HasBBox = false;
  double BBox[4] = {};
  TPDFMatrix BBoxMatrix;
};

}  // namespace leafcutter::engine::render
