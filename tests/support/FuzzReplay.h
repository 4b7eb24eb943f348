// Replays the inputs kept under tests/fuzz-regressions/<target>/ through a
// fuzz target's entry point, so every input that once broke a parser runs in
// the normal test suite.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/support/TestFiles.h"

namespace leafcutter::testing {

// Runs entry(bytes, size) on every file of the target's folder and returns
// how many ran; a missing folder runs nothing.
template <class Entry>
int ReplayFuzzInputs(const char* target, Entry entry) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(LEAFCUTTER_SOURCE_DIR) / "tests" / "fuzz-regressions" / target;
  if (!fs::is_directory(folder)) return 0;
  int count = 0;
  for (const auto& file : fs::directory_iterator(folder)) {
    if (!file.is_regular_file()) continue;
    const std::string bytes = ReadBytes(file.path());
    SCOPED_TRACE(file.path().string());
    entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    ++count;
  }
  return count;
}

}  // namespace leafcutter::testing
