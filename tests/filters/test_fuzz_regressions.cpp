// Replays every saved fuzz input of the filter targets through the same
// bodies the fuzzers run; a body aborts if a decoder breaks its promises.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/filters/FilterFuzzBodies.h"

namespace {

namespace fs = std::filesystem;
using Body = void (*)(const std::uint8_t*, std::size_t);

int ReplayFolder(const char* target, Body body) {
  const fs::path dir = fs::path(LEAFCUTTER_SOURCE_DIR) / "tests" / "fuzz-regressions" / target;
  if (!fs::is_directory(dir)) return 0;
  int count = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry.path().string());
    body(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    ++count;
  }
  return count;
}

TEST(filtersFuzzRegressions, ReplaySavedInputs) {
  using namespace leafcutter::engine::fuzzing;
  int total = 0;
  total += ReplayFolder("fuzz_filters_flate", FuzzFlate);
  total += ReplayFolder("fuzz_filters_lzw", FuzzLZW);
  total += ReplayFolder("fuzz_filters_text", FuzzTextFilters);
  total += ReplayFolder("fuzz_filters_chain", FuzzFilterChain);
  EXPECT_GT(total, 0) << "no saved inputs found under tests/fuzz-regressions";
}

}  // namespace
