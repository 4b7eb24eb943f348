/*
 * Hands each libFuzzer input, unchanged, to the shared indirect-object fuzz body.
 */
#include "fuzz/objects/ObjectFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  leafcutter::fuzzing::FuzzIndirectObject(data, size);
  return 0;
}
