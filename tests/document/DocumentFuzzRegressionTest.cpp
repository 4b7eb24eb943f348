// Replays every saved input of the whole-document fuzz target.
#include <gtest/gtest.h>

#include "fuzz/document/DocumentFuzzEntries.h"
#include "tests/support/FuzzReplay.h"

namespace {

TEST(DocumentFuzzRegressions, RoadInputs) {
  RecordProperty("inputs", leafcutter::testing::ReplayFuzzInputs("fuzz_document_road",
                                                                 leafcutter::fuzzing::FuzzDocumentRoad));
}

}  // namespace
