// Mesh shading data (free-form and lattice Gouraud triangles, Coons and
// tensor-product patches): the packed stream decoded into triangles and
// patches with their corner colours.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "engine/render/base/RenderPaint.h"
#include "engine/render/base/RenderTypes.h"

namespace leafcutter::engine::render {

struct TPDFMeshFormat {
  int ShadingType = 4;  // 4 free-form, 5 lattice, 6 Coons, 7 tensor
  int BitsPerCoordinate = 0;
  int BitsPerComponent = 0;
  int BitsPerFlag = 0;     // types 4, 6 and 7
  int VerticesPerRow = 0;  // type 5
  // Values per vertex: the colour space's components, or 1 (a parametric t)
  // with a function.
  int Values = 0;
  // xmin xmax ymin ymax and a pair per value.
  std::vector<double> Decode;
};

// Turns one vertex's decoded values into a colour.
using TPDFMeshColour = std::function<TPDFColor(const double* values)>;

// Appends the data's triangles and patches to out, in shading space. Records
// run on without byte alignment. Damaged or short data keeps what was read
// before it; cut is set when a bound stopped the reading. False when the
// format itself is unusable (bit sizes, Decode length, row length).
bool DecodeMesh(std::string_view data, const TPDFMeshFormat& format, const TPDFMeshColour& colour,
                std::vector<TPDFMeshPatch>& out, bool& cut);

}  // namespace leafcutter::engine::render
