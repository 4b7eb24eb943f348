// libFuzzer target: cross-reference reader and object table on arbitrary bytes.
#include "fuzz/xref/XRefFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  leafcutter::fuzzing::FuzzXRefTable(data, size);
  return 0;
}
