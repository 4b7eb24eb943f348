/*
 * Runs FontFuzzBody once per libFuzzer input, keeping no state between runs.
 */
#include <cstddef>
#include <cstdint>

#include "fuzz/fonts/FontFuzzBody.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  leafcutter::fuzz::FontFuzzBody(data, size);
  return 0;
}
