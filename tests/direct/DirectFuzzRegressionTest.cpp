// Replays every saved fuzz input of the direct-access targets.
#include <gtest/gtest.h>

#include <string>

#include "fuzz/direct/DirectFuzzEntries.h"
#include "tests/support/FuzzReplay.h"

namespace {

// What the replay returns goes into the test report as the property "inputs". The string names the
// target whose saved inputs are run.
TEST(DirectFuzzRegressions, ReaderInputs) {
  RecordProperty("inputs", leafcutter::testing::ReplayFuzzInputs("fuzz_direct_reader",
                                                                 leafcutter::fuzzing::FuzzDirectReader));
}

// Same scheme with the second target's name and entry function.
TEST(DirectFuzzRegressions, AnalysisInputs) {
  RecordProperty("inputs", leafcutter::testing::ReplayFuzzInputs("fuzz_file_analysis",
                                                                 leafcutter::fuzzing::FuzzFileAnalysis));
}

}  // namespace
