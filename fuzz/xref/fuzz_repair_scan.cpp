// libFuzzer target: the repair scan on arbitrary bytes.
#include "fuzz/xref/XRefFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  leafcutter::fuzzing::FuzzRepairScan(data, size);
  return 0;
}
