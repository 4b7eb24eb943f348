// Replays every saved fuzz input of the cross-reference targets.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/FuzzReplay.h"
#include "fuzz/xref/XRefFuzzEntries.h"

namespace {

TEST(XRefFuzzRegressions, TableInputs) {
  RecordProperty("inputs", leafcutter::testing::ReplayFuzzInputs("fuzz_xref_table", leafcutter::fuzzing::FuzzXRefTable));
}

TEST(XRefFuzzRegressions, RepairScanInputs) {
  RecordProperty("inputs", leafcutter::testing::ReplayFuzzInputs("fuzz_repair_scan", leafcutter::fuzzing::FuzzRepairScan));
}

}  // namespace
