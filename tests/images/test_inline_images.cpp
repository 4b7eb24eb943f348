// Inline images: the BI dictionary with its abbreviations, the data after ID
// and finding the EI that really ends them.
#include <gtest/gtest.h>

#include <string>

#include "tests/images/ImageTestSupport.h"

using namespace leafcutter::engine;
using namespace leafcutter::engine::render;
using namespace leafcutter::testing;

namespace {

// A stored (uncompressed) zlib stream: its data appear verbatim in the
// compressed bytes, "EI" included.
std::string StoredZlib(const std::string& data) {
  std::string out("\x78\x01\x01", 3);
  const auto n = static_cast<unsigned>(data.size());
  out += static_cast<char>(n & 0xFF);
  out += static_cast<char>(n >> 8);
  out += static_cast<char>(~n & 0xFF);
  out += static_cast<char>((~n >> 8) & 0xFF);
  out += data;
  unsigned a = 1, b = 0;
  for (unsigned char c : data) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  const unsigned adler = (b << 16) | a;
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((adler >> shift) & 0xFF);
  return out;
}

struct InlineResult {
  bool Ok = false;
  std::string Error;
  std::size_t Position = 0;
  TPDFDecodedImage Image;
};

InlineResult DecodeInline(const std::string& content, const char* resourcesText = "<< >>") {
  TPDFDocument document;
  document.MakeEmpty();
  auto* resources = As<TPDFDictionary>(document.ObjectPool().ParseText(resourcesText));
  InlineResult r;
  r.Position = content.find("BI") + 2;
  r.Ok = DecodeInlineImage(document, content, r.Position, resources, {}, r.Image, r.Error);
  return r;
}

std::uint32_t PixelOf(const InlineResult& r, int x) { return Pixel(r.Image, x, 0); }

TEST(InlineImages, AbbreviationsDataAndPositionAfterEI) {
  const std::string ramp("\x00\x80\xff", 3);
  const struct {
    std::string Content;
    std::uint32_t First, Last;  // pixels 0 and 2
  } cases[] = {
      {"q BI /W 3 /H 1 /CS /G /BPC 8 ID " + ramp + " EI Q", 0xFF000000u, 0xFFFFFFFFu},
      {"BI /Width 3 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 ID\n" + ramp + "\nEI Q",
       0xFF000000u, 0xFFFFFFFFu},
      {"BI /W 3 /H 1 /CS /G /BPC 8 /D [1 0] ID " + ramp + " EI Q", 0xFFFFFFFFu, 0xFF000000u},
      {"BI /W 3 /H 1 /CS /G /BPC 8 /F /AHx ID 0080ff> EI Q", 0xFF000000u, 0xFFFFFFFFu},
      {"BI /W 3 /H 1 /CS /G /BPC 8 /F [/A85] ID !.b(~> EI Q", 0xFF000000u, 0xFFFFFFFFu},
      {"BI /W 3 /H 1 /CS [/I /RGB 1 <ff000000ff00>] /BPC 1 ID \x40 EI Q", 0xFFFF0000u, 0xFFFF0000u},
      {"BI /W 3 /H 1 /CS /G ID \x20 EI Q", 0xFF000000u, 0xFFFFFFFFu},
      {"BI /W 3 /H 1 /CS /Spot /BPC 8 ID " + ramp + " EI Q", 0xFFFFFFFFu, 0xFF000000u},
      {"BI /W 3 /H 1 /CS /G /BPC 8 /F /Fl ID " + StoredZlib(ramp) + " EI Q", 0xFF000000u, 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    const InlineResult r =
        DecodeInline(c.Content,
                     "<< /ColorSpace << /Spot [/Separation /S /DeviceGray << /FunctionType 2 /Domain [0 1] "
                     "/C0 [1] /C1 [0] >>] >> >>");
    ASSERT_TRUE(r.Ok) << c.Content << ": " << r.Error;
    EXPECT_EQ(c.Content.substr(r.Position), " Q") << c.Content;
    ASSERT_EQ(r.Image.Raster.Width, 3) << c.Content;
    EXPECT_EQ(PixelOf(r, 0), c.First) << c.Content;
    EXPECT_EQ(PixelOf(r, 2), c.Last) << c.Content;
  }
}

TEST(InlineImages, EIInsideTheDataIsNotTheEnd) {
  // Raw data whose bytes spell "EI " followed by binary bytes.
  const std::string tricky("EI \x01\x02\x03", 6);
  InlineResult r = DecodeInline("BI /W 6 /H 1 /CS /G /BPC 8 ID " + tricky + " EI Q");
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(PixelOf(r, 0), 0xFF454545u);  // 'E'
  EXPECT_EQ(PixelOf(r, 5), 0xFF030303u);

  // Flate data holding "EI " and text after it: the search goes on until
  // the data inflate to the size the image needs.
  std::string samples = "abcEI  then more text here";
  const std::string stored = StoredZlib(samples);
  r = DecodeInline("BI /W " + std::to_string(samples.size()) + " /H 1 /CS /G /BPC 8 /F /Fl ID " + stored +
                   " EI Q");
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.Image.Raster.Width, static_cast<int>(samples.size()));
  EXPECT_EQ(PixelOf(r, samples.size() - 1), 0xFF656565u);  // 'e'

  // JPEG data are walked marker by marker to their end.
  {
    const std::string jpegFile = Fixture("rgb.jpg");
    r = DecodeInline("BI /W 64 /H 48 /CS /RGB /BPC 8 /F /DCT ID " + jpegFile + "\nEI Q");
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(r.Image.Raster.Width, 64);
    // A JPEG whose data hold "EI" and a space: the marker walk is not fooled.
    std::string tricky = jpegFile;
    const std::size_t sos = tricky.find("\xff\xda");
    ASSERT_NE(sos, std::string::npos);
    tricky.insert(2, std::string("\xff\xfe\x00\x0e"
                                 "EI abcdefghi",
                                 14));  // a comment segment
    r = DecodeInline("BI /W 64 /H 48 /CS /RGB /BPC 8 /F /DCT ID " + tricky + "\nEI Q");
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(r.Image.Raster.Width, 64);
  }
}

TEST(InlineImages, BrokenInlineImagesEndSafely) {
  const std::string cases[] = {
      "BI /W 3 /H 1 /CS /G /BPC 8 ID \x01\x02\x03",              // no EI at all
      "BI /W 3 /H 1 /CS /G /BPC 8 EI Q",                         // no ID
      "BI /W 3 /H 1 /CS /Missing /BPC 8 ID abc EI Q",            // unknown colour space
      "BI /W 999999999 /H 999999999 /CS /G /BPC 8 ID abc EI Q",  // beyond the bound
      "BI",
      "BI /W",
      "BI /W 3 /H 1 /F /DCT ID \xff\xd8\xff EI Q",
  };
  for (const auto& content : cases) {
    const InlineResult r = DecodeInline(content);
    EXPECT_FALSE(r.Ok) << content;
    EXPECT_FALSE(r.Error.empty()) << content;
    EXPECT_LE(r.Position, content.size()) << content;
  }
  // Where an EI exists, decoding resumes after it.
  const std::string content = "BI /W 3 /H 1 /CS /Missing /BPC 8 ID abc EI Q";
  EXPECT_EQ(content.substr(DecodeInline(content).Position), " Q");
}

}  // namespace
