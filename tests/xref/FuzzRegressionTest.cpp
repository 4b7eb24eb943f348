// Replays every saved fuzz input of the cross-reference targets.
#include <gtest/gtest.h>

#include <string>

#include "fuzz/xref/XRefFuzzEntries.h"
#include "tests/support/FuzzReplay.h"

namespace {

// Each test hands a target's name and its entry function to ReplayFuzzInputs and records the
// returned value as the property "inputs", which appears in GoogleTest's XML report.
TEST(XRefFuzzRegressions, TableInputs) {
  RecordProperty(
      "inputs", leafcutter::testing::ReplayFuzzInputs("fuzz_xref_table", leafcutter::fuzzing::FuzzXRefTable));
}

TEST(XRefFuzzRegressions, RepairScanInputs) {
  RecordProperty("inputs", leafcutter::testing::ReplayFuzzInputs("fuzz_repair_scan",
                                                                 leafcutter::fuzzing::FuzzRepairScan));
}

}  // namespace
