/*
 * Runs FuzzImage on each libFuzzer input, as XObject and inline image.
 */
#include <cstddef>
#include <cstdint>

#include "fuzz/images/ImageFuzzBodies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  leafcutter::engine::fuzzing::FuzzImage(data, size);
  return 0;
}
