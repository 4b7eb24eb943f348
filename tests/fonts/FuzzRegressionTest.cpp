// Replays the inputs that once troubled the font loader.
#include <gtest/gtest.h>

#include "fuzz/fonts/FontFuzzBody.h"
#include "tests/support/FuzzReplay.h"

TEST(FontFuzzRegressions, ReplayCleanly) {
  leafcutter::testing::ReplayFuzzInputs("fuzz_fonts", [](const std::uint8_t* data, std::size_t size) {
    leafcutter::fuzz::FontFuzzBody(data, size);
  });
}
