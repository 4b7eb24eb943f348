// Fax decoding judged against libtiff's encoder: a generated page is written
// as a Group 3 or Group 4 TIFF, its raw strip is decoded with the matching
// CCITTFaxDecode parameters and must give the page back bit for bit.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <string>

#include "engine/render/images/CCITTFaxDecoder.h"
#include "engine/render/images/CodecLimits.h"
#include "tests/codecs/CodecTestSupport.h"
#include "tests/support/ScratchDir.h"

namespace {

using leafcutter::engine::render::DecodeCCITTFax;
using leafcutter::engine::render::TCCITTParams;
using leafcutter::testing::TBilevel;
using leafcutter::testing::TBitWriter;

using leafcutter::testing::EncodeWithLibtiff;
using leafcutter::testing::TEncoding;

// The PDF parameters that describe libtiff's coding.
TCCITTParams ParamsFor(const TEncoding& encoding, const TBilevel& image) {
  TCCITTParams p;
  p.Columns = image.Width;
  p.Rows = image.Height;
  p.BlackIs1 = true;
  switch (encoding.Compression) {
    case COMPRESSION_CCITTRLE:  // modified Huffman: no end-of-line codes, rows byte-aligned
      p.K = 0;
      p.EncodedByteAlign = true;
      break;
    case COMPRESSION_CCITTFAX3:
      p.K = (encoding.Options & GROUP3OPT_2DENCODING) ? 4 : 0;
      p.EndOfLine = true;
      p.EncodedByteAlign = (encoding.Options & GROUP3OPT_FILLBITS) != 0;
      break;
    default:
      p.K = -1;
      break;
  }
  return p;
}

const TEncoding kEncodings[] = {
    {"modified Huffman", COMPRESSION_CCITTRLE, 0},
    {"G3 1-D", COMPRESSION_CCITTFAX3, 0},
    {"G3 1-D fill bits", COMPRESSION_CCITTFAX3, GROUP3OPT_FILLBITS},
    {"G3 2-D", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING},
    {"G3 2-D fill bits", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS},
    {"G4", COMPRESSION_CCITTFAX4, 0},
};

TEST(CCITTFax, DecodesLibtiffCodingBitForBit) {
  // Widths: a fax line, one not a multiple of 8, one that needs the
  // extended make-up codes of runs beyond 2560.
  for (const int width : {1728, 13, 3001}) {
    const TBilevel image =
        leafcutter::testing::MakeScanLikeImage(width, 150, static_cast<std::uint32_t>(width));
    for (const auto& encoding : kEncodings) {
      SCOPED_TRACE(std::string(encoding.Name) + " width " + std::to_string(width));
      const std::string coded = EncodeWithLibtiff(image, encoding);
      ASSERT_FALSE(coded.empty());
      TCCITTParams params = ParamsFor(encoding, image);
      bool damaged = true;
      TBilevel decoded = image;
      decoded.Bits = DecodeCCITTFax(coded, params, &damaged);
      EXPECT_FALSE(damaged);
      ASSERT_EQ(decoded.Bits.size(), image.Bits.size());
      EXPECT_EQ(FirstDifferentRow(decoded, image), -1);

      // Without /Rows the data's end (or its end-of-block code) ends the image.
      params.Rows = 0;
      decoded.Bits = DecodeCCITTFax(coded, params, &damaged);
      EXPECT_FALSE(damaged);
      EXPECT_EQ(FirstDifferentRow(decoded, image), -1);
    }
  }
}

TEST(CCITTFax, BlackIs1FalseGivesZeroForBlack) {
  const TBilevel image = leafcutter::testing::MakeScanLikeImage(64, 40);
  const std::string coded = EncodeWithLibtiff(image, kEncodings[5]);
  TCCITTParams params = ParamsFor(kEncodings[5], image);
  params.BlackIs1 = false;
  const std::string decoded = DecodeCCITTFax(coded, params);
  ASSERT_EQ(decoded.size(), image.Bits.size());
  for (std::size_t i = 0; i < decoded.size(); ++i)
    ASSERT_EQ(static_cast<std::uint8_t>(decoded[i]), static_cast<std::uint8_t>(~image.Bits[i])) << i;
}

TEST(CCITTFax, DamagedDataGivesTheRowsBeforeTheDamage) {
  const TBilevel image = leafcutter::testing::MakeScanLikeImage(200, 120);
  for (const auto& encoding : kEncodings) {
    SCOPED_TRACE(encoding.Name);
    const std::string coded = EncodeWithLibtiff(image, encoding);
    const TCCITTParams params = ParamsFor(encoding, image);
    bool damaged = false;
    const std::string decoded = DecodeCCITTFax(coded.substr(0, coded.size() / 2), params, &damaged);
    EXPECT_TRUE(damaged);
    const std::size_t rows = decoded.size() / image.Stride();
    EXPECT_EQ(decoded.size() % image.Stride(), 0u);
    EXPECT_GT(rows, 20u);
    EXPECT_LT(rows, static_cast<std::size_t>(image.Height));
    TBilevel prefix = image;
    prefix.Height = static_cast<int>(rows);
    prefix.Bits = image.Bits.substr(0, decoded.size());
    TBilevel got = prefix;
    got.Bits = decoded;
    EXPECT_EQ(FirstDifferentRow(got, prefix), -1);
  }
}

TEST(CCITTFax, DamagedRowsBeforeErrorSubstitutesThePreviousRow) {
  const TBilevel image = leafcutter::testing::MakeScanLikeImage(300, 60);
  const TEncoding& g3 = kEncodings[1];
  std::string coded = EncodeWithLibtiff(image, g3);
  // Garble a stretch in the middle: the rows it touches are damaged and
  // the end-of-line codes after it resynchronise.
  for (std::size_t i = coded.size() / 2; i < coded.size() / 2 + 6; ++i) coded[i] = static_cast<char>(0xB7);
  TCCITTParams params = ParamsFor(g3, image);

  bool damaged = false;
  const std::string strict = DecodeCCITTFax(coded, params, &damaged);
  EXPECT_TRUE(damaged);
  const std::size_t strictRows = strict.size() / image.Stride();
  EXPECT_LT(strictRows, static_cast<std::size_t>(image.Height));

  params.DamagedRowsBeforeError = 10;
  const std::string tolerant = DecodeCCITTFax(coded, params, &damaged);
  EXPECT_FALSE(damaged);
  ASSERT_EQ(tolerant.size(), image.Bits.size());
  const auto stride = static_cast<std::size_t>(image.Stride());
  EXPECT_TRUE(tolerant.compare(0, strict.size(), strict) == 0);
  // The damaged row repeats the row before it; the rows after the damage
  // are decoded exactly again.
  EXPECT_TRUE(tolerant.compare(strictRows * stride, stride, tolerant, (strictRows - 1) * stride, stride) ==
              0);
  const std::size_t tail = 10 * stride;
  EXPECT_TRUE(tolerant.compare(tolerant.size() - tail, tail, image.Bits, image.Bits.size() - tail, tail) ==
              0);
}

// A Group 4 row in uncompressed mode, then the same row coded vertically,
// then the end-of-block code.
TEST(CCITTFax, UncompressedModeAndEndOfBlock) {
  TBitWriter w;
  w.Put("0000001 111");  // extension: uncompressed mode
  w.Put("01");           // white, black
  w.Put("1");            // black
  w.Put("000001");       // five whites
  w.Put("01");           // white, black
  w.Put("0000001 0");    // exit, next run white
  w.Put("1 1 1 1");      // V0 V0 V0 V0: the same row again
  w.Put("000000000001 000000000001");
  TCCITTParams params;
  params.K = -1;
  params.Columns = 10;
  params.BlackIs1 = true;
  bool damaged = true;
  const std::string rows = DecodeCCITTFax(w.Bytes, params, &damaged);
  EXPECT_FALSE(damaged);
  // Pixels: W B B W W W W W W B
  const std::string expected = {static_cast<char>(0x60), static_cast<char>(0x40), static_cast<char>(0x60),
                                static_cast<char>(0x40)};
  EXPECT_EQ(rows, expected);

  // An end-of-block code before the promised rows is damage.
  params.Rows = 3;
  EXPECT_EQ(DecodeCCITTFax(w.Bytes, params, &damaged), expected);
  EXPECT_TRUE(damaged);
}

TEST(CCITTFax, HostileParametersAndDataStayBounded) {
  bool damaged = false;
  TCCITTParams params;
  for (const int columns : {0, -5, 1 << 30}) {
    params.Columns = columns;
    EXPECT_TRUE(DecodeCCITTFax("\x80\x80", params, &damaged).empty());
    EXPECT_TRUE(damaged);
  }
  // All-white Group 4 rows cost one bit each: a short stream may not claim
  // more than the output bound.
  params.Columns = 1 << 20;
  params.K = -1;
  const std::string ones(1 << 16, '\xFF');
  const std::string out = DecodeCCITTFax(ones, params, &damaged);
  EXPECT_LE(out.size(), leafcutter::engine::render::kMaxFaxDecodedBytes);
  EXPECT_EQ(out.size() % (params.Columns / 8), 0u);
}

}  // namespace
