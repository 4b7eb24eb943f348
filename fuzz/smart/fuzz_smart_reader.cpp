// libFuzzer target: the direct-access reader on arbitrary bytes.
#include "fuzz/smart/SmartFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  leafcutter::fuzzing::FuzzSmartReader(data, size);
  return 0;
}
