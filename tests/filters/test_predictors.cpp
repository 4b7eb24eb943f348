// The TIFF and PNG predictors, on their own and after Flate decoding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/objects/Flate.h"
#include "engine/objects/Predictors.h"
#include "tests/filters/FilterTestSupport.h"

using namespace leafcutter::engine;
using namespace filters_test;

namespace {

TEST(filtersPredictor, PngRowTypesByHand) {
  // Three one-byte pixels per row; every row names its own filter type,
  // whatever the Predictor value (10 to 15). The last row is cut short.
  const std::string stored = Bytes({1, 10, 5, 250,  // Sub
                                    2, 1,  2, 255,  // Up
                                    3, 4,  4, 4,    // Average
                                    4, 1,  1, 1,    // Paeth
                                    7, 3,  3, 3,    // unknown type: as stored
                                    0, 7,  8, 9,    // None
                                    2, 1});         // partial row
  const std::string expected = Bytes({10, 15, 9, 11, 17, 8, 9, 17, 16, 10, 18, 18, 3, 3, 3, 7, 8, 9, 8});
  for (int predictor = 10; predictor <= 15; ++predictor)
    EXPECT_EQ(DecodePredictor(stored, predictor, 1, 8, 3), expected) << predictor;
  EXPECT_EQ(InflateWithPredictor(ZlibCompress(stored), TPDFFlateParms{12, 1, 8, 3}), expected);
  // Up on the first row has nothing above: unchanged.
  EXPECT_EQ(DecodePredictor(Bytes({2, 5, 6}), 12, 1, 8, 2), Bytes({5, 6}));
}

TEST(filtersPredictor, PngRoundTripsForPixelSizes) {
  struct Case {
    int colors, bpc, columns;
    std::size_t bpp;
  };
  // 4-bit RGB has 2 bytes per pixel, 16-bit RGB 6, 1-bit gray 1.
  const Case cases[] = {{1, 8, 37, 1}, {3, 8, 20, 3}, {3, 4, 15, 2}, {3, 16, 9, 6},
                        {1, 1, 50, 1}, {4, 8, 7, 4},  {2, 2, 13, 1}};
  const std::vector<int> types = {0, 1, 2, 3, 4, 4, 3, 2, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.colors << "x" << c.bpc << " cols " << c.columns);
    const std::size_t rowBytes = (c.columns * c.colors * c.bpc + 7) / 8;
    std::string raw = Noise(rowBytes * 8, c.columns);
    for (std::size_t i = rowBytes * 4; i < raw.size(); ++i) raw[i] = static_cast<char>(i / 7);  // smooth part
    const std::string stored = PngFilter(raw, rowBytes, c.bpp, types);
    TPDFFlateParms parms{12, c.colors, c.bpc, c.columns};
    EXPECT_EQ(InflateWithPredictor(DeflateData(stored), parms), raw);
  }
}

TEST(filtersPredictor, TiffByHand) {
  struct Case {
    int colors, bpc, columns;
    std::string stored, expected;
  };
  const Case cases[] = {
      // Two RGB rows, each starting again from zero.
      {3, 8, 2, Bytes({10, 20, 30, 1, 2, 3, 255, 0, 0, 1, 0, 0}),
       Bytes({10, 20, 30, 11, 22, 33, 255, 0, 0, 0, 0, 0})},
      {1, 1, 8, Bytes({0x80, 0x40}), Bytes({0xFF, 0x7F})},
      {1, 1, 10, Bytes({0x80, 0x00}), Bytes({0xFF, 0xC0})},  // padding bits stay
      {2, 2, 2, Bytes({0x6F}), Bytes({0x61})},               // (1,2)+(3,3) mod 4
      {1, 4, 4, Bytes({0x12, 0x34}), Bytes({0x13, 0x6A})},
      {1, 16, 2, Bytes({0x01, 0x00, 0xFF, 0x01}), Bytes({0x01, 0x00, 0x00, 0x01})},
      {1, 8, 4, Bytes({1, 1, 1, 1, 5, 5}), Bytes({1, 2, 3, 4, 5, 10})},  // partial last row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.colors << "x" << c.bpc << " cols " << c.columns);
    EXPECT_EQ(DecodePredictor(c.stored, 2, c.colors, c.bpc, c.columns), c.expected);
    EXPECT_EQ(InflateWithPredictor(ZlibCompress(c.stored), TPDFFlateParms{2, c.colors, c.bpc, c.columns}),
              c.expected);
  }
}

TEST(filtersPredictor, TiffRoundTripsForSampleSizes) {
  for (int bpc : {1, 2, 4, 8, 16}) {
    for (int colors : {1, 3}) {
      SCOPED_TRACE(testing::Message() << colors << "x" << bpc);
      const int columns = 23;
      const std::size_t rowBytes = (columns * colors * bpc + 7) / 8;
      std::string raw = Noise(rowBytes * 5, bpc * 10 + colors);
      // Zero the padding bits of every row: they carry no sample.
      const int pad = static_cast<int>(rowBytes * 8 - columns * colors * bpc);
      for (std::size_t r = 1; r <= 5; ++r)
        raw[r * rowBytes - 1] = static_cast<char>(raw[r * rowBytes - 1] & (0xFF << pad));
      EXPECT_EQ(DecodePredictor(TiffDifference(raw, colors, bpc, columns), 2, colors, bpc, columns), raw);
    }
  }
}

TEST(filtersPredictor, OtherPredictorsAndUnusableParametersLeaveData) {
  const std::string data = Bytes({2, 1, 2, 3, 4, 5, 6, 7});
  struct Case {
    int predictor, colors, bpc, columns;
  };
  const Case cases[] = {{1, 1, 8, 2},  {3, 1, 8, 2},  {9, 1, 8, 2},   {2, 1, 3, 2},  {2, 1, 32, 2},
                        {12, 0, 8, 2}, {12, 1, 0, 2}, {12, 1, 8, -1}, {2, -4, 8, 2}, {0, 1, 8, 2}};
  for (const Case& c : cases)
    EXPECT_EQ(DecodePredictor(data, c.predictor, c.colors, c.bpc, c.columns), data)
        << c.predictor << " " << c.colors << " " << c.bpc << " " << c.columns;
  // Rows far longer than the data: one partial row, no huge allocation.
  EXPECT_EQ(DecodePredictor(Bytes({1, 1, 1, 1}), 12, 255, 16, 0x7FFFFFFF), Bytes({1, 1, 1}));
  EXPECT_EQ(DecodePredictor(Bytes({1, 1, 1, 1}), 2, 0x7FFFFFFF, 16, 0x7FFFFFFF), Bytes({1, 1, 1, 1}));
  EXPECT_EQ(DecodePredictor("", 12, 1, 8, 1), "");
}

}  // namespace
