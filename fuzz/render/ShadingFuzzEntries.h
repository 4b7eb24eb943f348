// Entry point of the shading fuzz target, shared with the test that replays
// its saved inputs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace leafcutter::fuzzing {

// Arbitrary bytes as a shading: the text before the first zero byte is the
// shading dictionary's entries, the bytes after it its stream data (mesh
// data, or unused). The shading is painted by sh under a clip, as a pattern
// fill with a matrix, and inside a tiling cell, on a small page through the
// Cairo painter.
void FuzzRenderShading(const std::uint8_t* data, std::size_t size);

}  // namespace leafcutter::fuzzing
