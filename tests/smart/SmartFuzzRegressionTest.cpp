// Replays every saved fuzz input of the direct-access targets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/smart/SmartFuzzEntries.h"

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

TEST(SmartFuzzRegressions, ReaderInputs) {
  RecordProperty("inputs", ReplayFolder("fuzz_smart_reader", leafcutter::fuzzing::FuzzSmartReader));
}

TEST(SmartFuzzRegressions, AnalysisInputs) {
  RecordProperty("inputs", ReplayFolder("fuzz_smart_analysis", leafcutter::fuzzing::FuzzSmartAnalysis));
}

}  // namespace
