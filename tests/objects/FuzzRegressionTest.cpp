// Replays every saved fuzz input through the fuzz targets' entry points.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/objects/ObjectFuzzEntries.h"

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

TEST(ObjectsFuzzRegressions, ParseObjectInputs) {
  int n = ReplayFolder("parse_object", leafcutter::fuzzing::FuzzParseObject);
  RecordProperty("inputs", n);
}

TEST(ObjectsFuzzRegressions, IndirectObjectInputs) {
  int n = ReplayFolder("indirect_object", leafcutter::fuzzing::FuzzIndirectObject);
  RecordProperty("inputs", n);
}

}  // namespace
