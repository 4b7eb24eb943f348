// libFuzzer target: shading dictionaries and mesh data, painted by sh, as a
// pattern fill and inside a tiling cell.
#include "fuzz/render/ShadingFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  leafcutter::fuzzing::FuzzRenderShading(data, size);
  return 0;
}
