// Replays every saved fuzz input of the cross-reference targets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/xref/XRefFuzzEntries.h"

namespace {

namespace fs = std::filesystem;

template <class Entry>
int ReplayFolder(const char* target, Entry entry) {
  fs::path folder = fs::path(LEAFCUTTER_SOURCE_DIR) / "tests" / "fuzz-regressions" / target;
  int count = 0;
  if (!fs::exists(folder)) return 0;
  for (const auto& file : fs::directory_iterator(folder)) {
    if (!file.is_regular_file()) continue;
    std::ifstream in(file.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(file.path().string());
    entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    ++count;
  }
  return count;
}

TEST(XRefFuzzRegressions, TableInputs) {
  RecordProperty("inputs", ReplayFolder("fuzz_xref_table", leafcutter::fuzzing::FuzzXRefTable));
}

TEST(XRefFuzzRegressions, RepairScanInputs) {
  RecordProperty("inputs", ReplayFolder("fuzz_repair_scan", leafcutter::fuzzing::FuzzRepairScan));
}

}  // namespace
