// Replays the saved inputs of the image and colour fuzz targets through the
// bodies the fuzzers run; a body aborts when decoding breaks its promises.
#include <gtest/gtest.h>

#include "fuzz/images/ImageFuzzBodies.h"
#include "tests/support/FuzzReplay.h"

namespace {

TEST(imagesFuzzRegressions, ReplaySavedInputs) {
  using namespace leafcutter::engine::fuzzing;
  int total = 0;
  total += leafcutter::testing::ReplayFuzzInputs("fuzz_images", FuzzImage);
  total += leafcutter::testing::ReplayFuzzInputs("fuzz_colour", FuzzColour);
  EXPECT_GT(total, 0) << "no saved inputs found under tests/fuzz-regressions";
}

}  // namespace
