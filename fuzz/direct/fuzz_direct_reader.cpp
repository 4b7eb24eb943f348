// libFuzzer target: the direct-access reader on arbitrary bytes.
#include "fuzz/direct/DirectFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  leafcutter::fuzzing::FuzzDirectReader(data, size);
  return 0;
}
