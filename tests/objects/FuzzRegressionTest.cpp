// Replays every saved fuzz input through the fuzz targets' entry points.
#include <gtest/gtest.h>

#include <string>

#include "fuzz/objects/ObjectFuzzEntries.h"
#include "tests/support/FuzzReplay.h"

namespace {

TEST(ObjectsFuzzRegressions, ParseObjectInputs) {
  int n = leafcutter::testing::ReplayFuzzInputs("parse_object", leafcutter::fuzzing::FuzzParseObject);
  RecordProperty("inputs", n);
}

TEST(ObjectsFuzzRegressions, IndirectObjectInputs) {
  int n = leafcutter::testing::ReplayFuzzInputs("indirect_object", leafcutter::fuzzing::FuzzIndirectObject);
  RecordProperty("inputs", n);
}

}  // namespace
