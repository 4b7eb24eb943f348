// Replays every saved fuzz input of the direct-access targets.
#include <gtest/gtest.h>

#include <string>

#include "fuzz/smart/SmartFuzzEntries.h"
#include "tests/support/FuzzReplay.h"

namespace {

TEST(SmartFuzzRegressions, ReaderInputs) {
  // The count of replayed inputs goes into the test report as a property, so a missing folder
  // shows up there as 0 while the test still passes.
  RecordProperty("inputs", leafcutter::testing::ReplayFuzzInputs("fuzz_smart_reader",
                                                                 leafcutter::fuzzing::FuzzSmartReader));
}

TEST(SmartFuzzRegressions, AnalysisInputs) {
  // What the entry returns is dropped; an input fails by crashing or by raising a test failure.
  RecordProperty("inputs", leafcutter::testing::ReplayFuzzInputs("fuzz_smart_analysis",
                                                                 leafcutter::fuzzing::FuzzSmartAnalysis));
}

}  // namespace
