// Entry points shared by the renderer fuzz targets and the test that replays
// saved inputs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace leafcutter::fuzzing {

// Arbitrary bytes as page content, interpreted onto a trace canvas with a
// font of boxes, so that paths, clips, text state and dispatch all run.
void FuzzRenderContent(const std::uint8_t* data, std::size_t size);
// Arbitrary bytes as a PDF file: page 1 rendered through the Cairo painter
// (at a resolution that keeps the bitmap small).
void FuzzRenderPage(const std::uint8_t* data, std::size_t size);

}  // namespace leafcutter::fuzzing
