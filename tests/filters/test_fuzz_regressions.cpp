// Replays every saved fuzz input of the filter targets through the same
// bodies the fuzzers run; a body aborts if a decoder breaks its promises.
#include <gtest/gtest.h>

#include <string>

#include "fuzz/filters/FilterFuzzBodies.h"
#include "tests/support/FuzzReplay.h"

namespace {

TEST(filtersFuzzRegressions, ReplaySavedInputs) {
  using namespace leafcutter::engine::fuzzing;
  int total = 0;
  total += leafcutter::testing::ReplayFuzzInputs("fuzz_filters_flate", FuzzFlate);
  total += leafcutter::testing::ReplayFuzzInputs("fuzz_filters_lzw", FuzzLZW);
  total += leafcutter::testing::ReplayFuzzInputs("fuzz_filters_text", FuzzTextFilters);
  total += leafcutter::testing::ReplayFuzzInputs("fuzz_filters_chain", FuzzFilterChain);
  EXPECT_GT(total, 0) << "no saved inputs found under tests/fuzz-regressions";
}

}  // namespace
