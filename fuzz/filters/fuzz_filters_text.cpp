/*
 * Passes each libFuzzer input to FuzzTextFilters, whose first byte selects the decoder.
 */
#include <cstddef>
#include <cstdint>

#include "fuzz/filters/FilterFuzzBodies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  leafcutter::engine::fuzzing::FuzzTextFilters(data, size);
  return 0;
}
