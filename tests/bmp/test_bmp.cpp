// BMP writer and reader: round trips, files laid out by hand, and rejection of
// broken input without reading out of bounds.
#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "blank/Blankness.h"
#include "blank/Raster.h"
#include "platform/Bmp.h"

namespace leafcutter::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

void Le16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Le32(Bytes& b, std::size_t at, std::uint32_t v) {
  Le16(b, at, v);
  Le16(b, at + 2, v >> 16);
}

// A BMP laid out field by field after the published format, independent of
// our writer. Fields may be set to broken values by the tests.
struct Layout {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint16_t planes = 1;
  std::uint16_t bits = 24;
  std::uint32_t compression = 0;
  std::uint32_t coloursUsed = 0;
  std::uint32_t headerSize = 40;
  Bytes palette;                 // raw entries (4 bytes each for a 40-byte header)
  Bytes pixels;                  // raw rows as stored in the file
  std::int64_t offsetDelta = 0;  // added to the correct pixel offset

  Bytes Build() const {
    const std::size_t offset = 14 + headerSize + palette.size();
    Bytes b(offset + pixels.size(), 0);
    b[0] = 'B';
    b[1] = 'M';
    Le32(b, 2, static_cast<std::uint32_t>(b.size()));
    Le32(b, 10, static_cast<std::uint32_t>(static_cast<std::int64_t>(offset) + offsetDelta));
    Le32(b, 14, headerSize);
    if (headerSize == 12) {
      Le16(b, 18, static_cast<std::uint32_t>(width));
      Le16(b, 20, static_cast<std::uint32_t>(height));
      Le16(b, 22, planes);
      Le16(b, 24, bits);
    } else {
      Le32(b, 18, static_cast<std::uint32_t>(width));
      Le32(b, 22, static_cast<std::uint32_t>(height));
      Le16(b, 26, planes);
      Le16(b, 28, bits);
      Le32(b, 30, compression);
      Le32(b, 46, coloursUsed);
    }
    if (!palette.empty()) std::memcpy(b.data() + 14 + headerSize, palette.data(), palette.size());
    std::memcpy(b.data() + offset, pixels.data(), pixels.size());
    return b;
  }
};

const Bytes kBlackWhite = {0, 0, 0, 0, 255, 255, 255, 0};

// 2 x 2 24-bit, bottom-up: stored first is the bottom row. Rows are 6 bytes
// padded to 8.
Layout TwoByTwo() {
  Layout l;
  l.width = 2;
  l.height = 2;
  l.pixels = {1, 2, 3, 4,  5,  6,  0, 0,   // bottom row
              7, 8, 9, 10, 11, 12, 0, 0};  // top row
  return l;
}

// 5 x 2 1-bit with black/white palette; rows are one byte padded to four.
// The three padding bits of each row byte are set to 1 on purpose.
Layout FiveByTwoMono(Bytes palette) {
  Layout l;
  l.width = 5;
  l.height = 2;
  l.bits = 1;
  l.palette = std::move(palette);
  l.pixels = {0b10100'111, 0, 0, 0,   // bottom row: 1 0 1 0 0
              0b01111'111, 0, 0, 0};  // top row:    0 1 1 1 1
  return l;
}

TEST(bmpRead, HandLaid24BitBothRowOrders) {
  const BmpImage up = DecodeBmp(TwoByTwo().Build());
  ASSERT_EQ(up.width, 2);
  ASSERT_EQ(up.height, 2);
  EXPECT_EQ(up.bitsPerPixel, 24);
  EXPECT_EQ(up.stride, 8u);
  EXPECT_EQ(Bytes(up.pixels.begin(), up.pixels.begin() + 6), (Bytes{7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(Bytes(up.pixels.begin() + 8, up.pixels.begin() + 14), (Bytes{1, 2, 3, 4, 5, 6}));

  Layout l = TwoByTwo();
  l.height = -2;  // top-down: stored first is the top row
  const BmpImage down = DecodeBmp(l.Build());
  ASSERT_EQ(down.height, 2);
  EXPECT_EQ(Bytes(down.pixels.begin(), down.pixels.begin() + 6), (Bytes{1, 2, 3, 4, 5, 6}));

  for (std::uint32_t size : {108u, 124u}) {  // later header versions, same fields
    Layout v = TwoByTwo();
    v.headerSize = size;
    EXPECT_EQ(DecodeBmp(v.Build()).pixels, up.pixels) << size;
  }
}

TEST(bmpRead, OneBitPaletteMapsToBlackAndWhite) {
  struct Case {
    const char* name;
    Bytes palette;
    std::uint8_t top, bottom;  // expected first bits of each row, padding ignored
  };
  const Case cases[] = {
      {"black, white", kBlackWhite, 0b01111'000, 0b10100'000},
      {"white, black: inverted", {255, 255, 255, 0, 0, 0, 0, 0}, 0b10000'000, 0b01011'000},
      {"dark blue, yellow", {90, 0, 0, 0, 0, 230, 230, 0}, 0b01111'000, 0b10100'000},
      {"light grey, dark grey", {200, 200, 200, 0, 60, 60, 60, 0}, 0b10000'000, 0b01011'000},
      {"both white", {255, 255, 255, 0, 255, 255, 255, 0}, 0b11111'000, 0b11111'000},
      {"both black", {0, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BmpImage img = DecodeBmp(FiveByTwoMono(c.palette).Build());
    ASSERT_EQ(img.width, 5);
    ASSERT_EQ(img.height, 2);
    EXPECT_EQ(img.bitsPerPixel, 1);
    EXPECT_EQ(img.pixels[0] & 0xF8, c.top);
    EXPECT_EQ(img.pixels[img.stride] & 0xF8, c.bottom);
  }

  // The old 12-byte header has 16-bit sizes and 3-byte palette entries.
  Layout core = FiveByTwoMono({255, 255, 255, 0, 0, 0});
  core.headerSize = 12;
  const BmpImage img = DecodeBmp(core.Build());
  EXPECT_EQ(img.pixels[0] & 0xF8, 0b10000'000);
  EXPECT_EQ(img.pixels[img.stride] & 0xF8, 0b01011'000);
}

TEST(bmpRoundTrip, EncodedImagesDecodeToTheSamePixels) {
  std::mt19937 rng(7);
  for (auto [w, h] : {std::pair{1, 1}, {2, 3}, {3, 2}, {4, 4}, {5, 7}, {613, 11}, {0, 0}, {0, 5}, {5, 0}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    const std::size_t stride = static_cast<std::size_t>(w) * 3 + 5;  // an odd source stride
    Bytes src(stride * static_cast<std::size_t>(h));
    for (auto& b : src) b = static_cast<std::uint8_t>(rng());
    const Bytes file = EncodeBmp24(w, h, src, stride);
    const std::size_t fileStride = (static_cast<std::size_t>(w) * 3 + 3) / 4 * 4;
    EXPECT_EQ(file.size(), 54 + fileStride * static_cast<std::size_t>(h));
    EXPECT_EQ(file[2] | file[3] << 8 | file[4] << 16 | file[5] << 24, static_cast<int>(file.size()));
    const BmpImage img = DecodeBmp(file);
    ASSERT_EQ(img.width, w);
    ASSERT_EQ(img.height, h);
    ASSERT_EQ(img.bitsPerPixel, 24);
    for (int y = 0; w > 0 && y < h; ++y)
      ASSERT_EQ(0, std::memcmp(img.pixels.data() + y * img.stride, src.data() + y * stride,
                               static_cast<std::size_t>(w) * 3))
          << "row " << y;
  }
}

TEST(bmpRoundTrip, WriterLayoutIsBottomUpWith72Dpi) {
  const Bytes src = {7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6};  // top row, bottom row
  const Bytes file = EncodeBmp24(2, 2, src, 6);
  ASSERT_EQ(file.size(), 54u + 16u);
  EXPECT_EQ(Bytes(file.begin() + 54, file.end()), (Bytes{1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}));
  EXPECT_EQ(file[28], 24);                    // bits per pixel
  EXPECT_EQ(file[38] | file[39] << 8, 2835);  // 72 dpi in pixels per metre
  EXPECT_EQ(file[22], 2);                     // positive height: bottom-up
}

TEST(bmpRoundTrip, WriterRejectsBadArguments) {
  const Bytes src(30);
  EXPECT_THROW(EncodeBmp24(-1, 2, src, 6), BmpError);
  EXPECT_THROW(EncodeBmp24(2, 2, src, 5), BmpError);  // stride shorter than a row
  EXPECT_THROW(EncodeBmp24(2, 6, src, 6), BmpError);  // 36 bytes needed
  EXPECT_THROW(EncodeBmp24(20000, 20000, src, 60000), BmpError);
  EXPECT_NO_THROW(EncodeBmp24(2, 5, src, 6));
}

TEST(bmpReject, MalformedHeaders) {
  struct Case {
    const char* name;
    void (*change)(Layout&);
  };
  const Case cases[] = {
      {"8-bit", [](Layout& l) { l.bits = 8; }},
      {"32-bit", [](Layout& l) { l.bits = 32; }},
      {"no planes", [](Layout& l) { l.planes = 0; }},
      {"RLE compression", [](Layout& l) { l.compression = 1; }},
      {"bit fields", [](Layout& l) { l.compression = 3; }},
      {"unknown header size", [](Layout& l) { l.headerSize = 41; }},
      {"negative width", [](Layout& l) { l.width = -2; }},
      {"too many pixels",
       [](Layout& l) {
         l.width = 20000;
         l.height = 20000;
       }},
      {"smallest height", [](Layout& l) { l.height = INT32_MIN; }},
      {"rows missing", [](Layout& l) { l.height = 3; }},
      {"offset into the header", [](Layout& l) { l.offsetDelta = -4; }},
      {"offset past the end", [](Layout& l) { l.offsetDelta = 1000; }},
      {"offset wraps", [](Layout& l) { l.offsetDelta = 0xFFFFFFF0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layout l = TwoByTwo();
    c.change(l);
    EXPECT_THROW(DecodeBmp(l.Build()), BmpError);
  }

  Layout onePaletteEntry = FiveByTwoMono(kBlackWhite);
  onePaletteEntry.coloursUsed = 1;
  EXPECT_THROW(DecodeBmp(onePaletteEntry.Build()), BmpError);

  EXPECT_THROW(DecodeBmp(Bytes{}), BmpError);
  Bytes notBmp = TwoByTwo().Build();
  notBmp[0] = 'P';
  EXPECT_THROW(DecodeBmp(notBmp), BmpError);
}

TEST(bmpReject, EveryTruncationIsAnError) {
  // The last row may lack its padding, so cutting those bytes still decodes;
  // any cut into headers, palette or pixels must give the error.
  for (const Bytes& full : {TwoByTwo().Build(), FiveByTwoMono(kBlackWhite).Build()}) {
    const std::size_t padding = full[28] == 24 ? 2 : 3;
    for (std::size_t n = 0; n < full.size(); ++n) {
      const std::span<const std::uint8_t> cut(full.data(), n);
      if (n >= full.size() - padding)
        EXPECT_NO_THROW(DecodeBmp(cut)) << n;
      else
        EXPECT_THROW(DecodeBmp(cut), BmpError) << n;
    }
  }
}

TEST(bmpReject, GarbageNeverCrashes) {
  // Random bytes after a valid header start, and random changes to a valid
  // file: decoding either succeeds within bounds or throws BmpError.
  std::mt19937 rng(99);
  const Bytes base = FiveByTwoMono(kBlackWhite).Build();
  for (int i = 0; i < 5000; ++i) {
    Bytes b = base;
    if (i % 2 == 0) {
      b.resize(rng() % 120);
      for (auto& x : b) x = static_cast<std::uint8_t>(rng());
      if (b.size() >= 2) {
        b[0] = 'B';
        b[1] = 'M';
      }
    } else {
      for (int k = 0; k < 3; ++k) b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
    }
    try {
      const BmpImage img = DecodeBmp(b);
      EXPECT_EQ(img.pixels.size(), img.stride * static_cast<std::size_t>(img.height));
    } catch (const BmpError&) {
    }
  }
}

TEST(bmpRaster, DecodedPageFeedsTheBlanknessTest) {
  // A 612 x 792 white page with 2000 dark pixels, through the writer and the
  // reader into a raster: judged blank at the default tolerance.
  const std::size_t stride = 612 * 3;
  Bytes page(stride * 792, 0xFF);
  for (int i = 0; i < 2000; ++i)
    std::memset(page.data() + (i * 241 % 792) * stride + (i * 13 % 612) * 3, 0, 3);
  BmpImage img = DecodeBmp(EncodeBmp24(612, 792, page, stride));
  const blank::Raster raster(img.width, img.height, img.bitsPerPixel, std::move(img.pixels), img.stride);
  EXPECT_TRUE(blank::IsBlankRaster(raster, 0.005));
  EXPECT_NEAR(blank::DominantColorShare(raster), (484704.0 - 2000) / 484704 * 100, 1e-9);

  BmpImage mono = DecodeBmp(FiveByTwoMono({255, 255, 255, 0, 0, 0, 0, 0}).Build());
  const blank::Raster monoRaster(mono.width, mono.height, mono.bitsPerPixel, std::move(mono.pixels),
                                 mono.stride);
  EXPECT_EQ(blank::DominantColorShare(monoRaster), 60.0);  // 6 black of 10 after inversion
}

}  // namespace
}  // namespace leafcutter::platform
