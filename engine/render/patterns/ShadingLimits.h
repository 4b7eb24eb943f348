// Bounds of the shading and pattern readers. Each keeps a hostile shading or
// pattern from exhausting memory or time; what lies beyond a bound is not
// drawn and the render report says so.
#pragma once

#include <cstddef>

namespace leafcutter::engine::render {

// Vertices read from one free-form or lattice mesh; protects the vertex
// buffers and the painter's time.
inline constexpr std::size_t kMaxMeshVertices = 1'000'000;

// Triangles and patches one mesh shading makes (after the vertices above);
// protects the paint's memory (about 300 bytes each) and Cairo's time.
inline constexpr std::size_t kMaxMeshPatches = 200'000;

// Triangles and patches painted on one page (every sh and fill with a mesh
// counted); protects the render time against a large mesh painted again and
// again. Meshes beyond it are not drawn.
inline constexpr std::size_t kMaxMeshPatchesPerPage = 2'000'000;

// Stops of one axial or radial gradient; the sampling of its function stops
// refining here.
inline constexpr std::size_t kMaxGradientStops = 1024;

// Side in pixels of the picture a function-based shading is sampled into;
// bounds memory and function evaluations (a larger shading is stretched
// from it, smoothly).
inline constexpr int kMaxFunctionShadingSide = 256;

// Halvings of one gradient segment while placing stops (a jump in a
// stitched function ends here); bounds function evaluations per gradient.
inline constexpr int kMaxGradientRefinement = 8;

// Side in pixels of a tiling pattern's cell or tile; a larger cell is drawn
// at a lower resolution.
inline constexpr int kMaxTileSide = 3000;

// Tiles kept for one page (all patterns, scales and colours); when a new one
// would exceed this many pixels in all, the kept tiles are dropped first.
inline constexpr double kMaxTilePixelsPerPage = 64'000'000;

// How many steps a cell may reach beyond its own tile (a BBox much larger
// than XStep/YStep); content farther away is cut.
inline constexpr int kMaxTileOverlapSteps = 8;

// Copies of a cell drawn into one tile at device phase (a BBox far larger
// than the step needs many); beyond it the tile is made once and resampled.
inline constexpr double kMaxTileCopies = 64;

// Tiling patterns drawn inside one another's cells; protects the stack of
// offscreen cells (a pattern that paints itself stops at once).
inline constexpr int kMaxPatternNesting = 4;

}  // namespace leafcutter::engine::render
