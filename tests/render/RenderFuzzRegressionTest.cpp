// Replays every saved input of the renderer fuzz targets (hostile pages:
// deep nesting, self-drawing forms, endless operand runs, broken files).
#include <gtest/gtest.h>

#include "fuzz/render/RenderFuzzEntries.h"
#include "fuzz/render/ShadingFuzzEntries.h"
#include "tests/support/FuzzReplay.h"

namespace {

TEST(RenderFuzzRegressions, ContentInputs) {
  EXPECT_GT(
      leafcutter::testing::ReplayFuzzInputs("fuzz_render_content", leafcutter::fuzzing::FuzzRenderContent),
      0);
}

TEST(RenderFuzzRegressions, PageInputs) {
  EXPECT_GT(leafcutter::testing::ReplayFuzzInputs("fuzz_render_page", leafcutter::fuzzing::FuzzRenderPage),
            0);
}

TEST(RenderFuzzRegressions, ShadingInputs) {
  EXPECT_GT(
      leafcutter::testing::ReplayFuzzInputs("fuzz_render_shading", leafcutter::fuzzing::FuzzRenderShading),
      0);
}

}  // namespace
