// libFuzzer target: the whole render of page 1 of an arbitrary file.
#include "fuzz/render/RenderFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  leafcutter::fuzzing::FuzzRenderPage(data, size);
  return 0;
}
