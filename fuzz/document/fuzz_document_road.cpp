// libFuzzer target: whole document load, page deletion, range keeping, save
// and reload on arbitrary bytes.
#include "fuzz/document/DocumentFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  leafcutter::fuzzing::FuzzDocumentRoad(data, size);
  return 0;
}
