// Image XObjects decoded by the engine, judged against mutool's 72-dpi render
// of a page that shows the image 1:1, or against values computed here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/document/Document.h"
#include "engine/render/color/ColorSpace.h"
#include "engine/render/images/CCITTFaxDecoder.h"
#include "tests/images/ImageTestSupport.h"

using namespace leafcutter::engine;
using namespace leafcutter::engine::render;
using namespace leafcutter::testing;

namespace {

// Checks decoded images pixel by pixel against an independent judge: mutool's render, samples
// saved from PIL, a colour space's own conversion, or values worked out by hand. Each test wraps
// an image dictionary and its data in a small PDF, or loads a fixture, and passes it to the
// decoder, sometimes with the size at which the image will be drawn. The comparison helper
// flattens the decoded raster over white, requires equal dimensions, then bounds both the largest
// and the mean channel difference, so that neither one bad pixel nor a slight shift of the whole
// picture slips through. The scaling tests compare a reduced decode with block means of a full
// decode of the same file. Random samples come from generators with fixed seeds, so a failure can
// be repeated.
void ExpectLikeMutool(const std::string& pdf, int maxDifference, double meanDifference,
                      const std::string& what) {
  TPDFDecodedImage decoded;
  std::string error;
  ASSERT_TRUE(DecodeFirstImage(pdf, decoded, error)) << what << ": " << error;
  RgbImage judge;
  ASSERT_TRUE(MutoolRender(pdf, judge)) << what;
  const RgbImage ours = OverWhite(decoded);
  ASSERT_EQ(ours.Width, judge.Width) << what;
  ASSERT_EQ(ours.Height, judge.Height) << what;
  const Difference d = Compare(ours, judge);
  EXPECT_LE(d.Max, maxDifference) << what;
  EXPECT_LE(d.Mean, meanDifference) << what;
}

// Each row carries its own limits, since a lossy codec may round differently in two decoders while
// the indexed and 16-bit pictures should agree to within one step.
TEST(ImagesLikeMutool, CodecFixturesFromImg2pdf) {
  const struct {
    const char* Pdf;
    int Max;
    double Mean;
  } cases[] = {
      {"rgb.jpg.pdf", 8, 1.0},     {"gray.jpg.pdf", 8, 1.0},   {"progressive.jpg.pdf", 8, 1.0},
      {"icc.jpg.pdf", 8, 1.5},     {"rgb.jp2.pdf", 2, 0.5},    {"gray.j2k.pdf", 2, 0.5},
      {"indexed.png.pdf", 1, 0.1}, {"gray16.png.pdf", 1, 0.5},
  };
  // A fatal assertion inside the helper only leaves the helper, so the remaining fixtures are
  // still checked after one fails. The file name is passed along to tell the failures apart.
  for (const auto& c : cases) ExpectLikeMutool(Fixture(c.Pdf), c.Max, c.Mean, c.Pdf);
}

// Covers two spaces, five depths and both sample directions, 20 images in all. Random bytes are
// valid samples at any depth, so no encoder is needed here.
TEST(ImagesLikeMutool, RawSamplesOfEveryDepthWithAndWithoutDecode) {
  std::mt19937 random(7);
  for (const char* space : {"/DeviceGray", "/DeviceRGB"}) {
    const int n = std::strcmp(space, "/DeviceGray") == 0 ? 1 : 3;
    for (int bits : {1, 2, 4, 8, 16}) {
      for (bool inverted : {false, true}) {
        const int width = 13, height = 5;  // odd widths leave partial bytes at row ends
        // Rows start on byte boundaries, so the bit count is rounded up per row, not per image.
        // For 1-bit RGB, 13 * 3 = 39 bits take (39 + 7) / 8 = 5 bytes a row, with one unused bit
        // that the decoder has to skip.
        const std::size_t rowBytes = (static_cast<std::size_t>(width) * n * bits + 7) / 8;
        std::string data(rowBytes * height, '\0');
        for (char& c : data) c = static_cast<char>(random());
        std::string decode;
        // An inverting array needs one "1 0" pair per component: one pair for grey, three for RGB.
        // A wrong count would be ignored by the decoder and the case would no longer test
        // inversion.
        if (inverted) {
          decode = " /Decode [";
          for (int i = 0; i < n; ++i) decode += " 1 0";
          decode += " ]";
        }
        const std::string dict = "<< /Type /XObject /Subtype /Image /Width 13 /Height 5 /ColorSpace " +
                                 std::string(space) + " /BitsPerComponent " + std::to_string(bits) + decode +
                                 " >>";
        ExpectLikeMutool(OneImagePage(width, height, dict, data), 1, 0.5,
                         std::string(space) + " " + std::to_string(bits) + (inverted ? " inverted" : ""));
      }
    }
  }
}

TEST(ImageSamples, WideningFollowsTheDecodeRange) {
  // A 2-bit sample 2 is two thirds of white; a 16-bit 0x1234 is 0x12.
  TPDFDecodedImage decoded;
  std::string error;
  ASSERT_TRUE(DecodeFirstImage(OneImagePage(1, 1,
                                            "<< /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                                            "/BitsPerComponent 2 >>",
                                            std::string("\x80", 1)),
                               decoded, error))
      << error;
  // The byte 0x80 starts with the bits 10, so the sample is 2 out of a maximum of 3, and 2 * 255 /
  // 3 = 170 = 0xAA. Grey is repeated in the three colour bytes under a full alpha.
  EXPECT_EQ(Pixel(decoded, 0, 0), 0xFFAAAAAAu);
  ASSERT_TRUE(DecodeFirstImage(OneImagePage(1, 1,
                                            "<< /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                                            "/BitsPerComponent 16 >>",
                                            std::string("\x12\x34", 2)),
                               decoded, error))
      << error;
  // 0x1234 is 4660, and 4660 * 255 / 65535 is about 18.1, which gives 18 = 0x12. Samples are
  // big-endian, so reading the two bytes in the wrong order would give 0x34.
  EXPECT_EQ(Pixel(decoded, 0, 0), 0xFF121212u);
  // A /Decode of the wrong length or with non-numbers is ignored.
  for (const char* decode : {"[1 0 1]", "[/a /b]", "[1]"}) {
    // An RGB image needs six numbers in the array. None of these has them, so the default range
    // applies and the three bytes must come through unchanged, with the decode still reported as a
    // success.
    ASSERT_TRUE(
        DecodeFirstImage(OneImagePage(1, 1,
                                      std::string("<< /Subtype /Image /Width 1 /Height 1 "
                                                  "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Decode ") +
                                          decode + " >>",
                                      std::string("\x10\x20\x30", 3)),
                         decoded, error))
        << error;
    EXPECT_EQ(Pixel(decoded, 0, 0), 0xFF102030u) << decode;
  }
}

TEST(ImageSamples, CMYKJpegThroughTheDecodeArrayAndTheCMYKConversion) {
  // img2pdf marks Adobe's inverted CMYK with /Decode [1 0 1 0 1 0 1 0]; the
  // samples PIL decodes, converted by the engine's CMYK formula, are the
  // judge (mutool here has no colour management to compare with).
  TPDFDecodedImage decoded;
  std::string error;
  ASSERT_TRUE(DecodeFirstImage(Fixture("cmyk.jpg.pdf"), decoded, error)) << error;
  ASSERT_EQ(decoded.Raster.Width, 64);
  ASSERT_EQ(decoded.Raster.Height, 48);
  const std::string cmyk = Fixture("cmyk.raw");
  // The loop below reads the judge's samples through a raw pointer, so the file must hold exactly
  // 64 * 48 pixels of four bytes before it starts.
  ASSERT_EQ(cmyk.size(), 64u * 48u * 4u);
  int worst = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const auto* p = reinterpret_cast<const unsigned char*>(cmyk.data()) + (y * 64 + x) * 4;
      // The colour space takes components from 0 to 1, while the saved samples are bytes from 0 to
      // 255.
      const double v[4] = {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0};
      const TPDFColor expected = DeviceCMYKSpace()->ToRGB(v);
      const std::uint32_t ours = Pixel(decoded, x, y);
      // Keeps the largest error of the three colour channels over the whole picture, so one check
      // after the loop replaces thousands of separate ones.
      worst = std::max({worst, std::abs(static_cast<int>((ours >> 16) & 0xFF) - expected.R),
                        std::abs(static_cast<int>((ours >> 8) & 0xFF) - expected.G),
                        std::abs(static_cast<int>(ours & 0xFF) - expected.B)});
    }
  EXPECT_LE(worst, 4);
}

// The four pixels are the top bits of 0xB0, which are 1, 0, 1, 1. With the default direction only
// the second pixel is painted, and the inverted array swaps painted and unpainted.
TEST(ImageMasks, StencilMaskPaintsWhereTheDecodedSampleIsZero) {
  // Row 10110000: painted (255) where the bit is 0, or 1 with /Decode [1 0].
  for (const char* decode : {"", "/Decode [1 0]"}) {
    TPDFDecodedImage decoded;
    std::string error;
    ASSERT_TRUE(DecodeFirstImage(OneImagePage(4, 1,
                                              std::string("<< /Subtype /Image /Width 4 /Height 1 "
                                                          "/ImageMask true ") +
                                                  decode + " >>",
                                              std::string("\xb0", 1)),
                                 decoded, error))
        << error;
    ASSERT_TRUE(decoded.Stencil);
    // A stencil carries coverage and no colour, so its raster has one byte per pixel. The row is
    // indexed directly below, which would read the wrong bytes in a four-byte format.
    ASSERT_EQ(decoded.Raster.PixelFormat, TPDFRaster::Format::A8);
    const bool inverted = *decode != '\0';
    const unsigned char expected[4] = {0, 255, 0, 0};
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(decoded.Raster.Row(0)[x], inverted ? 255 - expected[x] : expected[x]) << decode << " x=" << x;
  }
}

// The key is compared with the raw index and not with the colour looked up from it. The palette
// holds red, green, blue and grey for the indices 0 to 3.
TEST(ImageMasks, ColourKeyOnIndexedSamples) {
  // Indices 0..3 of a 2-bit Indexed image; /Mask [3 3] hides exactly index 3.
  TPDFDecodedImage decoded;
  std::string error;
  ASSERT_TRUE(DecodeFirstImage(
      OneImagePage(4, 1,
                   "<< /Subtype /Image /Width 4 /Height 1 /BitsPerComponent 2 "
                   "/ColorSpace [/Indexed /DeviceRGB 3 <ff000000ff000000ff808080>] /Mask [3 3] >>",
                   std::string("\x1b", 1)),  // 00 01 10 11
      decoded, error))
      << error;
  EXPECT_EQ(Pixel(decoded, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(Pixel(decoded, 1, 0), 0xFF00FF00u);
  EXPECT_EQ(Pixel(decoded, 2, 0), 0xFF0000FFu);
  // The hidden pixel is zero in all four bytes, not grey with zero alpha, because the raster holds
  // colours already multiplied by their alpha.
  EXPECT_EQ(Pixel(decoded, 3, 0), 0x00000000u);
}

std::string Deflated(const std::string& data) { return DeflateData(data); }

TEST(ImageMasks, SoftMasksWithMatteAndMasksOfOtherSizesLikeMutool) {
  // 8 x 6 RGB image and a soft mask of the same size with a matte colour:
  // the colours were pre-blended with the matte as the format describes.
  const int w = 8, h = 6;
  std::string alpha(w * h, '\0');
  // Steps of 23 wrapped at 256 spread the opacities over the range, from fully transparent at the
  // first pixel to nearly opaque ones.
  for (int i = 0; i < w * h; ++i) alpha[i] = static_cast<char>((i * 23) % 256);
  std::string colour(w * h * 3, '\0');
  for (int i = 0; i < w * h; ++i) {
    const int a = static_cast<unsigned char>(alpha[i]);
    const int c[3] = {200, 40, (i * 13) % 256}, matte[3] = {0, 255, 128};
    // Stores matte + (colour - matte) * alpha / 255, which the decoder has to undo. For i = 1
    // alpha is 23, so red is 0 + 200 * 23 / 255 = 18 and green is 255 - 215 * 23 / 255 = 236. The
    // mask's /Matte must name the same colour: 128 / 255 is 0.50196.
    for (int k = 0; k < 3; ++k) colour[i * 3 + k] = static_cast<char>(matte[k] + (c[k] - matte[k]) * a / 255);
  }
  const std::string smask = StreamText(
      "<< /Type /XObject /Subtype /Image /Width 8 /Height 6 /ColorSpace "
      "/DeviceGray /BitsPerComponent 8 /Matte [0 1 0.50196] /Filter /FlateDecode >>",
      Deflated(alpha));
  // Object 6 is the first entry of the extra list given to OneImagePage. The same dictionary
  // therefore works with a different soft mask further down.
  const std::string image =
      "<< /Type /XObject /Subtype /Image /Width 8 /Height 6 /ColorSpace /DeviceRGB "
      "/BitsPerComponent 8 /SMask 6 0 R >>";
  ExpectLikeMutool(OneImagePage(w, h, image, colour, {smask}), 3, 1, "soft mask with matte");

  // A soft mask twice the image's size: the result has the mask's detail.
  std::string fine(16 * 12, '\0');
  // A ramp across each row, with odd rows raised by 8, makes neighbouring mask samples differ in
  // both directions. A result kept at the image's own size could not show this. The largest value
  // is 15 * 16 + 8 = 248, so it fits in a byte.
  for (int i = 0; i < 16 * 12; ++i) fine[i] = static_cast<char>((i % 16) * 16 + (i / 16) % 2 * 8);
  const std::string larger = StreamText(
      "<< /Type /XObject /Subtype /Image /Width 16 /Height 12 /ColorSpace "
      "/DeviceGray /BitsPerComponent 8 >>",
      fine);
  // One colour, so that mutool's smoothing of the upscaled image does not count.
  std::string flat;
  for (int i = 0; i < w * h; ++i) flat += "\xc8\x28\x5a";
  // The page is made 16 x 12, the mask's size, although the image is 8 x 6. The helper demands
  // equal dimensions, so this also checks that the decoded raster grew to the size of the mask.
  ExpectLikeMutool(OneImagePage(16, 12, image, flat, {larger}), 3, 1, "larger soft mask");

  // A stencil /Mask stream twice the image's size.
  const std::string stencilBits = std::string("\xf0\x0f\xaa\x55\xff\x00\x33\xcc", 8);  // 16 x 4 1-bit rows
  const std::string stencil =
      StreamText("<< /Type /XObject /Subtype /Image /Width 16 /Height 4 /ImageMask true >>", stencilBits);
  std::string small(8 * 2 * 3, '\x40');
  // The image is one flat grey, so every difference in the result comes from the mask. Its 16 x 4
  // bits take two bytes a row, and the page has the mask's size for the same reason as above.
  ExpectLikeMutool(OneImagePage(16, 4,
                                "<< /Type /XObject /Subtype /Image /Width 8 /Height 2 /ColorSpace /DeviceRGB "
                                "/BitsPerComponent 8 /Mask 6 0 R >>",
                                small, {stencil}),
                   1, 0.1, "stencil mask stream");
}

TEST(ImageMasks, JpxWithSoftMaskInData) {
  // mutool draws this image black here, so PIL's reading of the file is the
  // judge: its colours over white by its opacity channel.
  const std::string jpx = Fixture("rgba.jp2");
  const std::string rgba = Fixture("rgba.raw");
  ASSERT_EQ(rgba.size(), 64u * 48u * 4u);
  const std::string pdf = OneImagePage(64, 48,
                                       "<< /Type /XObject /Subtype /Image /Width 64 /Height 48 "
                                       "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /JPXDecode "
                                       "/SMaskInData 1 >>",
                                       jpx);
  TPDFDecodedImage decoded;
  std::string error;
  ASSERT_TRUE(DecodeFirstImage(pdf, decoded, error)) << error;
  const RgbImage ours = OverWhite(decoded);
  RgbImage judge;
  judge.Width = 64;
  judge.Height = 48;
  // Blends each colour over white as (c * a + 255 * (255 - a)) / 255, where adding 127 first
  // rounds to the nearest value. For c = 100 and a = 128 that is 45312 / 255 = 177.
  for (std::size_t i = 0; i < 64 * 48; ++i) {
    const auto* p = reinterpret_cast<const unsigned char*>(rgba.data()) + 4 * i;
    for (int k = 0; k < 3; ++k)
      judge.Pixels += static_cast<char>((p[k] * p[3] + 255 * (255 - p[3]) + 127) / 255);
  }
  const Difference d = Compare(ours, judge);
  // Compare reports 256 when the sizes differ, so this limit also fails a raster that is not 64 x
  // 48.
  EXPECT_LE(d.Max, 2);
  // Without /SMaskInData the opacity channel is not used.
  std::string plain = pdf;
  // The replacement has the same 14 characters as the text it replaces, so the stream and the
  // object offsets recorded in the PDF stay where they were.
  plain.replace(plain.find("/SMaskInData 1"), 14, "/SMaskInData 0");
  ASSERT_TRUE(DecodeFirstImage(plain, decoded, error)) << error;
  EXPECT_EQ(Pixel(decoded, 10, 0) >> 24, 255u);
}

TEST(ImageSpaces, LabSamplesMapThroughTheRangeToTheLabSpace) {
  // mutool here has no colour management and draws Lab wrongly, so the
  // judge is the Lab space's own colour of each pixel's L*, a*, b*.
  std::string lab;
  // Three different steps keep L*, a* and b* from moving together, so swapped components would
  // show up as wrong colours.
  for (int i = 0; i < 12 * 4; ++i) {
    lab += static_cast<char>((i * 37) % 256);
    lab += static_cast<char>((i * 53) % 256);
    lab += static_cast<char>((i * 71) % 256);
  }
  const std::string space = "[/Lab << /WhitePoint [0.9505 1 1.089] /Range [-50 50 -80 20] >>]";
  TPDFDecodedImage decoded;
  std::string error;
  ASSERT_TRUE(DecodeFirstImage(OneImagePage(12, 4,
                                            "<< /Type /XObject /Subtype /Image /Width 12 /Height 4 "
                                            "/BitsPerComponent 8 /ColorSpace " +
                                                space + " >>",
                                            lab),
                               decoded, error))
      << error;
  TPDFDocument document;
  document.MakeEmpty();
  // The image and the judge build their space from the same text, so the test isolates how samples
  // are mapped to component values. It does not check the Lab formula itself.
  auto lab_space = MakeColorSpace(document, document.ObjectPool().ParseText(space), nullptr);
  ASSERT_NE(lab_space, nullptr);
  for (int i = 0; i < 12 * 4; ++i) {
    const auto* p = reinterpret_cast<const unsigned char*>(lab.data()) + 3 * i;
    // L* runs from 0 to 100 and the others over the two /Range pairs, each of which also spans
    // 100. For i = 1 the bytes 37, 53 and 71 become about 14.5, -29.2 and -52.2.
    const double values[3] = {p[0] * 100.0 / 255, -50 + p[1] * 100.0 / 255, -80 + p[2] * 100.0 / 255};
    const TPDFColor c = lab_space->ToRGB(values);
    const std::uint32_t expected = 0xFF000000u | (c.R << 16) | (c.G << 8) | c.B;
    // Equality is exact, since both sides go through the same conversion. The samples are in row
    // order, 12 to a row, so i = 13 is the pixel at x = 1, y = 1.
    EXPECT_EQ(Pixel(decoded, i % 12, i / 12), expected) << i;
  }
}

TEST(ImageSpaces, SeparationAndDeviceNImagesLikeMutool) {
  std::string tints;
  // The 32 tints go from 0 to 248 in steps of 8, from the white of /C0 to almost the full spot
  // colour of /C1.
  for (int i = 0; i < 16 * 2; ++i) tints += static_cast<char>(i * 8);
  ExpectLikeMutool(OneImagePage(16, 2,
                                "<< /Type /XObject /Subtype /Image /Width 16 /Height 2 /BitsPerComponent 8 "
                                "/ColorSpace [/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] "
                                "/C0 [1 1 1] /C1 [0.2 0.4 0.9] /N 1 >>] >>",
                                tints),
                   1, 0.6, "Separation image");
  std::string pairs;
  for (int i = 0; i < 16 * 2; ++i) {
    pairs += static_cast<char>(i * 8);
    pairs += static_cast<char>(255 - i * 8);
  }
  // The function turns the tints a and b into (a + b) / 2, a, b: it appends the average and then
  // rolls it to the front. The pairs add up to 255, so red stays at one half while green rises and
  // blue falls, and swapped inputs or outputs would be visible.
  ExpectLikeMutool(OneImagePage(16, 2,
                                "<< /Type /XObject /Subtype /Image /Width 16 /Height 2 /BitsPerComponent 8 "
                                "/ColorSpace [/DeviceN [/A /B] /DeviceRGB 6 0 R] >>",
                                pairs,
                                {StreamText("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] >>",
                                            "{ 2 copy add 2 div 3 1 roll }")}),
                   1, 0.6, "DeviceN image");
}

TEST(ImageScaling, ScaledJpegKeepsTheScanJudgement) {
  // A scan drawn at a quarter of its pixel size may be decoded at 1/4.
  const std::string pdf = Fixture("scan.jpg.pdf");
  TPDFDecodedImage full, quarter;
  std::string error;
  ASSERT_TRUE(DecodeFirstImage(pdf, full, error)) << error;
  ASSERT_TRUE(DecodeFirstImage(pdf, quarter, error, {155, 219.25})) << error;
  EXPECT_EQ(full.Raster.Width, 620);
  EXPECT_EQ(quarter.Raster.Width, 155);
  // A quarter of 877 rows is 219.25, so both 219 and 220 rows are accepted.
  EXPECT_GE(quarter.Raster.Height, 219);
  // Not drawn smaller than decoded: no scaling.
  TPDFDecodedImage same;
  ASSERT_TRUE(DecodeFirstImage(pdf, same, error, {620, 877})) << error;
  EXPECT_EQ(same.Raster.Width, 620);
  // The share of ink (non-white) pixels stays within 2 % relative once both
  // are seen at the same size (each quarter pixel stands for 16).
  auto inkShare = [](const TPDFDecodedImage& image, int step) {
    // Counts blocks of step x step pixels whose mean is darker than mid-grey. With step 4 on the
    // full image and step 1 on the reduced one, each count stands for the same area. Incomplete
    // blocks at the right and bottom are left out, and one colour byte is enough for a grey scan.
    std::size_t ink = 0, total = 0;
    for (int y = 0; y + step <= image.Raster.Height; y += step)
      for (int x = 0; x + step <= image.Raster.Width; x += step) {
        unsigned sum = 0;
        for (int dy = 0; dy < step; ++dy)
          for (int dx = 0; dx < step; ++dx) sum += Pixel(image, x + dx, y + dy) & 0xFF;
        ink += sum / (step * step) < 128;
        ++total;
      }
    return static_cast<double>(ink) / total;
  };
  const double fullShare = inkShare(full, 4), quarterShare = inkShare(quarter, 1);
  // Without some ink on the page both shares would be zero and the comparison below would pass
  // without testing anything.
  EXPECT_GT(fullShare, 0.01);
  // The tolerance is relative to the ink, not to the page: with 5 % ink the reduced image may
  // differ by 0.1 percentage points.
  EXPECT_NEAR(quarterShare, fullShare, fullShare * 0.02);
}

TEST(ImageScaling, JpxDrawnSmallerSkipsResolutionLevels) {
  const std::string pdf = Fixture("rgb.jp2.pdf");
  TPDFDecodedImage quarter;
  std::string error;
  // Each resolution level halves both sides, so a drawing size of 16 x 12 is reached from 64 x 48
  // by leaving out two levels.
  ASSERT_TRUE(DecodeFirstImage(pdf, quarter, error, {16, 12})) << error;
  EXPECT_EQ(quarter.Raster.Width, 16);
  EXPECT_EQ(quarter.Raster.Height, 12);
  // Each reduced pixel is close to the mean of the 4 x 4 block it stands for.
  TPDFDecodedImage full;
  ASSERT_TRUE(DecodeFirstImage(pdf, full, error)) << error;
  int worst = 0;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x)
      for (int shift : {16, 8, 0}) {
        int sum = 0;
        for (int dy = 0; dy < 4; ++dy)
          for (int dx = 0; dx < 4; ++dx) sum += (Pixel(full, 4 * x + dx, 4 * y + dy) >> shift) & 0xFF;
        // The codec reduces with its own filter and not with a plain average, so the 16-pixel mean
        // is only an approximate judge and the limit below is loose.
        worst =
            std::max(worst, std::abs(static_cast<int>((Pixel(quarter, x, y) >> shift) & 0xFF) - sum / 16));
      }
  EXPECT_LE(worst, 12);
}

// The mean of the block a reduced pixel stands for, per byte of the pixel
// (four for ARGB, one for A8), against the pixel itself: the largest
// difference over the image.
int WorstBlockDifference(const TPDFDecodedImage& full, const TPDFDecodedImage& reduced, int fx, int fy,
                         bool alphaOnly) {
  // Plain byte means suit the ARGB format because colours are stored multiplied by alpha, so a
  // hidden pixel adds nothing. The alpha-only mode starts at byte 3 and thus needs a four-byte
  // raster; on A8 it would compare nothing and return 0.
  const int bytes = full.Raster.PixelFormat == TPDFRaster::Format::A8 ? 1 : 4;
  int worst = 0;
  for (int y = 0; y < reduced.Raster.Height; ++y)
    for (int x = 0; x < reduced.Raster.Width; ++x)
      for (int b = alphaOnly ? 3 : 0; b < bytes; ++b) {
        // Blocks at the right and bottom edges are cut off at the image border, and count follows.
        // At width 37 and factor 3 the last block holds only column 36. The reduced raster must
        // not exceed the full size divided by the factors and rounded up, or a block would be
        // empty and count zero.
        int sum = 0, count = 0;
        for (int sy = y * fy; sy < std::min(full.Raster.Height, (y + 1) * fy); ++sy)
          for (int sx = x * fx; sx < std::min(full.Raster.Width, (x + 1) * fx); ++sx, ++count)
            sum += full.Raster.Row(sy)[bytes * sx + b];
        // Adding half the count rounds to the nearest value: samples 10 and 13 give (23 + 1) / 2 =
        // 12.
        const int mean = (sum + count / 2) / count;
        worst = std::max(worst, std::abs(mean - reduced.Raster.Row(y)[bytes * x + b]));
      }
  return worst;
}

TEST(ImageScaling, RawFaxAndMaskImagesAreBuiltNoLargerThanDrawn) {
  std::mt19937 random(11);
  auto bytes = [&](std::size_t n) {
    std::string data(n, '\0');
    for (char& c : data) c = static_cast<char>(random());
    return data;
  };
  // Neither side is a multiple of any factor used with it below, so these images all end in
  // partial blocks.
  const int w = 37, h = 23;
  const std::string grey = bytes(w * h);
  const std::string smask = StreamText(
      "<< /Subtype /Image /Width 37 /Height 23 /ColorSpace /DeviceGray /BitsPerComponent 8 >>", bytes(w * h));
  // The factors are the whole number of samples per drawn pixel, rounded down per axis: 37 / 10
  // gives 3, and 23 / 5 gives 4. The two axes may differ. Packed samples need whole bytes per row,
  // so the 2-bit image takes 10 bytes a row and the mask 5.
  const struct {
    std::string Pdf;
    TPDFImageHints Drawn;
    int FactorX, FactorY;
    bool AlphaOnly;  // colours of a soft-masked image are reduced before the mask is applied
  } cases[] = {
      {OneImagePage(w, h,
                    "<< /Subtype /Image /Width 37 /Height 23 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                    "/Filter /FlateDecode >>",
                    DeflateData(grey)),
       {10, 7},
       3,
       3,
       false},
      {OneImagePage(w, h,
                    "<< /Subtype /Image /Width 37 /Height 23 /ColorSpace [/Indexed /DeviceRGB 3 "
                    "<ff000000ff000000ff808080>] /BitsPerComponent 2 >>",
                    bytes((w * 2 + 7) / 8 * h)),
       {12, 11},
       3,
       2,
       false},
      {OneImagePage(w, h, "<< /Subtype /Image /Width 37 /Height 23 /ImageMask true >>",
                    bytes((w + 7) / 8 * h)),
       {9.5, 5},
       3,
       4,
       false},
      {OneImagePage(w, h,
                    "<< /Subtype /Image /Width 37 /Height 23 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                    "/Mask [0 120] >>",
                    grey),
       {18, 11.5},
       2,
       2,
       false},
      {OneImagePage(w, h,
                    "<< /Subtype /Image /Width 37 /Height 23 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                    "/SMask 6 0 R >>",
                    bytes(w * h * 3), {smask}),
       {7, 7},
       5,
       3,
       true},
      {Fixture("fax.pdf"), {}, 4, 4, false},
  };
  for (const auto& c : cases) {
    TPDFDecodedImage full, reduced;
    std::string error;
    ASSERT_TRUE(DecodeFirstImage(c.Pdf, full, error)) << error;
    TPDFImageHints drawn = c.Drawn;
    // The fax fixture's size is not written in the table, so its drawing size is set to a quarter
    // once the full decode has told its dimensions.
    if (drawn.DrawnWidth == 0) drawn = {full.Raster.Width / 4.0, full.Raster.Height / 4.0};
    ASSERT_TRUE(DecodeFirstImage(c.Pdf, reduced, error, drawn)) << error;
    SCOPED_TRACE(::testing::Message() << full.Raster.Width << "x" << full.Raster.Height << " drawn at "
                                      << drawn.DrawnWidth << "x" << drawn.DrawnHeight);
    EXPECT_EQ(reduced.Raster.PixelFormat, full.Raster.PixelFormat);
    // Partial blocks still produce a pixel, so the division rounds up: 37 samples at factor 3 give
    // 13 pixels, and 23 give 8.
    EXPECT_EQ(reduced.Raster.Width, (full.Raster.Width + c.FactorX - 1) / c.FactorX);
    EXPECT_EQ(reduced.Raster.Height, (full.Raster.Height + c.FactorY - 1) / c.FactorY);
    // A reduced image must still have at least one sample per drawn pixel, or drawing it would
    // have to enlarge it again and lose sharpness.
    EXPECT_GE(reduced.Raster.Width, drawn.DrawnWidth);
    EXPECT_GE(reduced.Raster.Height, drawn.DrawnHeight);
    EXPECT_LE(WorstBlockDifference(full, reduced, c.FactorX, c.FactorY, c.AlphaOnly), 1);
  }
  // A page-sized white image drawn as one pixel: the block's sum outgrows
  // 32 bits, the mean stays white.
  {
    TPDFDecodedImage dot;
    std::string error;
    // The sum is 4200 * 4200 * 255 = 4498200000, above the 32-bit limit of 4294967295. A wrapped
    // sum would leave a mean of about 11, nearly black.
    ASSERT_TRUE(DecodeFirstImage(OneImagePage(4200, 4200,
                                              "<< /Subtype /Image /Width 4200 /Height 4200 /ColorSpace "
                                              "/DeviceGray /BitsPerComponent 8 /Filter /FlateDecode >>",
                                              DeflateData(std::string(4200 * 4200, '\xff'))),
                                 dot, error, {1, 1}))
        << error;
    ASSERT_EQ(dot.Raster.Width, 1);
    ASSERT_EQ(dot.Raster.Height, 1);
    EXPECT_EQ(Pixel(dot, 0, 0), 0xFFFFFFFFu);
  }
  // Drawn at least as large as the samples, or at an unknown size: no reduction.
  for (TPDFImageHints drawn : {TPDFImageHints{37, 23}, TPDFImageHints{74, 46}, TPDFImageHints{0, 5}}) {
    TPDFDecodedImage same;
    std::string error;
    // The last hint has a width of 0, which counts as unknown. Its height of 5 is far below 23,
    // yet it must not cause a reduction on its own.
    ASSERT_TRUE(DecodeFirstImage(cases[0].Pdf, same, error, drawn)) << error;
    EXPECT_EQ(same.Raster.Width, 37) << drawn.DrawnWidth;
    EXPECT_EQ(same.Raster.Height, 23) << drawn.DrawnWidth;
  }
}

TEST(ImageFailures, HostileImagesAreReportedNotDrawn) {
  // The table covers sizes refused before any samples matter, unusable dictionary entries, broken
  // codec data and a bad soft mask. The 2000000 x 1 image shows that a single side is limited even
  // when the total is small, and the fax row that the codec's own /Columns counts as well as
  // /Width.
  const struct {
    std::string Dict;
    std::string Data;
    const char* Reason;  // a word the error must contain
  } cases[] = {
      {"<< /Subtype /Image /Width 100000 /Height 100000 /ColorSpace /DeviceRGB /BitsPerComponent 8 >>", "",
       "bound"},
      {"<< /Subtype /Image /Width 2000000 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>", "",
       "size"},
      {"<< /Subtype /Image /Width 0 /Height 5 /ColorSpace /DeviceGray /BitsPerComponent 8 >>", "", "size"},
      {"<< /Subtype /Image /Width 1 /Height 1000000 /ImageMask true /Filter /CCITTFaxDecode "
       "/DecodeParms << /K -1 /Columns 1000000 >> >>",
       "\x00", "bound"},
      {"<< /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 3 >>", "abcdef",
       "Bits"},
      {"<< /Subtype /Image /Width 4 /Height 4 /ColorSpace /Nowhere /BitsPerComponent 8 >>", "abcdef",
       "colour space"},
      {"<< /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode "
       ">>",
       "not a jpeg at all", "JPEG"},
      {"<< /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode "
       ">>",
       std::string("\xff\xd8\xff\xc0\x00\x11\x08\xff\xff\xff\xff\x03", 12), "JPEG"},
      {"<< /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /JPXDecode "
       ">>",
       "garbage", "JPX"},
      {"<< /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /JPXDecode "
       ">>",
       std::string("\xff\x4f\xff\x51\x00\x2f\x00\x00", 8), "JPX"},
      {"<< /Subtype /Image /Width 4 /Height 4 /ImageMask true /Filter /CCITTFaxDecode "
       "/DecodeParms << /K -1 /Columns 4 >> >>",
       "\x00\x01", "CCITT"},
      {"<< /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter "
       "/JBIG2Decode >>",
       "\x00\x01", "JBIG2"},
      {"<< /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 6 0 R >>",
       "x", "soft mask"},
  };
  for (const auto& c : cases) {
    TPDFDecodedImage decoded;
    std::string error;
    // Supplied as object 6 in each case, though only the last dictionary refers to it. Short
    // samples alone are no failure, as the next test shows, so that case can fail only through its
    // oversized mask.
    const std::string huge =
        StreamText("<< /Subtype /Image /Width 90000 /Height 90000 /BitsPerComponent 8 >>", "");
    // Drawn at its size or much smaller: a failure is a failure either way.
    for (TPDFImageHints drawn : {TPDFImageHints{}, TPDFImageHints{1, 1}}) {
      EXPECT_FALSE(DecodeFirstImage(OneImagePage(4, 4, c.Dict, c.Data, {huge}), decoded, error, drawn))
          << c.Dict;
      // Checking for one word proves that the image was refused for the intended cause, while
      // leaving the rest of the message free to change.
      EXPECT_NE(error.find(c.Reason), std::string::npos) << c.Dict << " gave: " << error;
      // A failed decode must leave the raster empty, so that a caller cannot draw a half-built
      // picture.
      EXPECT_EQ(decoded.Raster.Width, 0);
    }
  }
}

TEST(ImageFailures, ShortDataAndTruncatedCodecsStillDecodeWhatIsThere) {
  // Raw samples missing at the end read as zero (black).
  TPDFDecodedImage decoded;
  std::string error;
  ASSERT_TRUE(DecodeFirstImage(OneImagePage(2, 2,
                                            "<< /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                                            "/BitsPerComponent 8 >>",
                                            "\xff"),
                               decoded, error))
      << error;
  // The single byte given fills the first pixel. The last one has no data and must come out black
  // but opaque, not transparent.
  EXPECT_EQ(Pixel(decoded, 0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(decoded, 1, 1), 0xFF000000u);
  // A JPEG cut in half: the top survives, nothing crashes.
  const std::string jpeg = Fixture("scan.jpg");
  const std::string cut = jpeg.substr(0, jpeg.size() / 2);
  ASSERT_TRUE(
      DecodeFirstImage(OneImagePage(620, 877,
                                    "<< /Subtype /Image /Width 620 /Height 877 "
                                    "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode >>",
                                    cut),
                       decoded, error))
      << error;
  EXPECT_EQ(decoded.Raster.Width, 620);
  // This pixel lies near the top, in the half of the data that was kept, and must be the paper's
  // white.
  EXPECT_EQ(Pixel(decoded, 5, 5), 0xFFFFFFFFu);
  // Random damage to every codec: never a crash.
  std::mt19937 random(3);
  for (const char* file : {"rgb.jpg", "progressive.jpg", "rgb.jp2", "gray.j2k"}) {
    const std::string original = Fixture(file);
    // The extension picks the filter: "rgb.jp2" and "gray.j2k" contain ".j" but not "jpg", so they
    // count as JPX, while both ".jpg" names do not.
    const bool isJpx = std::strstr(file, ".j") != nullptr && std::strstr(file, "jpg") == nullptr;
    for (int round = 0; round < 20; ++round) {
      std::string damaged = original;
      // Overwrites up to eight bytes at positions from 16 to the end. The first 16 stay intact so
      // that the file is more likely to be recognised and the damage reaches the deeper decoding
      // steps. The remainder needs a file longer than 16 bytes.
      for (int k = 0; k < 8; ++k)
        damaged[16 + random() % (damaged.size() - 16)] = static_cast<char>(random());
      TPDFDecodedImage out;
      std::string why;
      // The result is ignored on purpose: damaged data may decode or be refused, and the test only
      // asks that the call returns.
      DecodeFirstImage(OneImagePage(64, 48,
                                    std::string("<< /Subtype /Image /Width 64 /Height 48 /BitsPerComponent 8 "
                                                "/ColorSpace /DeviceRGB /Filter ") +
                                        (isJpx ? "/JPXDecode" : "/DCTDecode") + " >>",
                                    damaged),
                       out, why);
    }
  }
}

TEST(ImageCodecs, FaxImagesLikeMutool) {
  // A Group 4 fax page made by tiff2pdf from a PIL bilevel TIFF.
  const std::string pdf = Fixture("fax.pdf");
  // The loaded struct owns the document that the image and resource pointers belong to, so it has
  // to stay alive until decoding is done.
  LoadedImage loaded = LoadFirstImage(pdf);
  ASSERT_NE(loaded.Image, nullptr);
  TPDFDecodedImage decoded;
  std::string error;
  ASSERT_TRUE(DecodeImageXObject(*loaded.Document, *loaded.Image, loaded.Resources, {}, decoded, error))
      << error;
  RgbImage judge;
  ASSERT_TRUE(MutoolRender(pdf, judge));
  const Difference d = Compare(OverWhite(decoded), judge);
  // Fax pixels are either black or white, so no rounding can excuse a difference. A size mismatch
  // would give 256 and fail here too.
  EXPECT_EQ(d.Max, 0);
}

}  // namespace
