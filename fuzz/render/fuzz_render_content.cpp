// libFuzzer target: the content interpreter on arbitrary content bytes (trace canvas).
#include "fuzz/render/RenderFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  leafcutter::fuzzing::FuzzRenderContent(data, size);
  return 0;
}
