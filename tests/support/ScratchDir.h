// Scratch folders for tests: one per test process (CTest runs tests in
// parallel processes), emptied when made and removed when the process ends,
// so repeated test runs leave nothing behind.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace leafcutter::testing {

inline std::filesystem::path ProcessScratchDir(const std::string& prefix) {
  struct Cleanup {
    std::vector<std::filesystem::path> dirs;
    ~Cleanup() {
      for (const auto& d : dirs) {
        std::error_code ec;
        std::filesystem::remove_all(d, ec);
      }
    }
  };
  static Cleanup cleanup;
  const auto dir = std::filesystem::path(::testing::TempDir()) / (prefix + "-" + std::to_string(::getpid()));
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir);
  if (std::find(cleanup.dirs.begin(), cleanup.dirs.end(), dir) == cleanup.dirs.end())
    cleanup.dirs.push_back(dir);
  return dir;
}

}  // namespace leafcutter::testing
