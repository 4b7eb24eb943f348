/*
 * Feeds each libFuzzer input to FuzzCCITT, which aborts on a broken promise.
 */
#include <cstddef>
#include <cstdint>

#include "fuzz/codecs/CodecFuzzBodies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  leafcutter::engine::fuzzing::FuzzCCITT(data, size);
  return 0;
}
