// libFuzzer target: the direct-access analysis on arbitrary bytes.
#include "fuzz/direct/DirectFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  leafcutter::fuzzing::FuzzFileAnalysis(data, size);
  return 0;
}
