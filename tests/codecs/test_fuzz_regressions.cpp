// Replays every saved fuzz input of the codec targets through the same
// bodies the fuzzers run; a body aborts if a decoder breaks its promises.
#include <gtest/gtest.h>

#include "fuzz/codecs/CodecFuzzBodies.h"
#include "tests/support/FuzzReplay.h"

namespace {

TEST(CodecFuzzRegressions, ReplaySavedInputs) {
  using namespace leafcutter::engine::fuzzing;
  EXPECT_GT(leafcutter::testing::ReplayFuzzInputs("fuzz_codecs_ccitt", FuzzCCITT), 0);
  EXPECT_GT(leafcutter::testing::ReplayFuzzInputs("fuzz_codecs_jbig2", FuzzJBIG2), 0);
}

}  // namespace
