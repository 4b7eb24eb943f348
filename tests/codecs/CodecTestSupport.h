// Helpers shared by the codec tests: bilevel test images and bit writers.
#pragma once

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/ScratchDir.h"

namespace leafcutter::testing {

// A bilevel image as packed rows, most significant bit first, 1 = black.
struct TBilevel {
  int Width = 0;
  int Height = 0;
  std::string Bits;

  int Stride() const { return (Width + 7) / 8; }
  bool Get(int x, int y) const {
    return (static_cast<std::uint8_t>(Bits[static_cast<std::size_t>(y) * Stride() + x / 8]) >> (7 - x % 8)) &
           1;
  }
  void Set(int x, int y, bool black) {
    auto& b = Bits[static_cast<std::size_t>(y) * Stride() + x / 8];
    const auto mask = static_cast<char>(0x80 >> (x % 8));
    b = black ? static_cast<char>(b | mask) : static_cast<char>(b & ~mask);
  }
  static TBilevel Blank(int width, int height) {
    TBilevel image;
    image.Width = width;
    image.Height = height;
    image.Bits.assign(static_cast<std::size_t>(image.Stride()) * height, '\0');
    return image;
  }
  // The same image with pad bits cleared, so images compare byte for byte.
  std::string Clean() const {
    std::string out = Bits;
    if (Width % 8 != 0)
      for (int y = 0; y < Height; ++y) {
        auto& last = out[static_cast<std::size_t>(y) * Stride() + Stride() - 1];
        last = static_cast<char>(last & (0xFF << (8 - Width % 8)));
      }
    return out;
  }
};

// -1 when both images hold the same pixels, else the first row that differs
// (0 for images of different widths, the height of the shorter one when one
// is a prefix of the other).
inline int FirstDifferentRow(const TBilevel& a, const TBilevel& b) {
  if (a.Width != b.Width) return 0;
  const std::string ca = a.Clean(), cb = b.Clean();
  const auto stride = static_cast<std::size_t>(a.Stride());
  const std::size_t rows = std::min(ca.size(), cb.size()) / stride;
  for (std::size_t y = 0; y < rows; ++y)
    if (ca.compare(y * stride, stride, cb, y * stride, stride) != 0) return static_cast<int>(y);
  return ca.size() == cb.size() ? -1 : static_cast<int>(rows);
}

// A scan-like page: blocks of "text" (short random runs), rules, a solid
// block, single-pixel specks and a full black row; fixed seed.
inline TBilevel MakeScanLikeImage(int width, int height, std::uint32_t seed = 12345) {
  TBilevel image = TBilevel::Blank(width, height);
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int y = 0; y < height; ++y) {
    const bool textLine = (y / 12) % 3 != 2 && y % 12 < 9;
    for (int x = 0; x < width;) {
      const int run = 1 + static_cast<int>(next() % (textLine ? 9 : 200));
      const bool black = textLine && (next() % 3 == 0);
      for (int i = x; i < x + run && i < width; ++i) image.Set(i, y, black);
      x += run;
    }
    if (y % 37 == 5)
      for (int x = 0; x < width; ++x) image.Set(x, y, true);  // a rule
    if (y > height / 3 && y < height / 3 + 20)
      for (int x = width / 4; x < width / 2; ++x) image.Set(x, y, true);  // a solid block
    image.Set(static_cast<int>(next() % width), y, true);                 // a speck
  }
  if (height > 2)
    for (int x = 0; x < width; ++x) image.Set(x, height - 2, true);
  return image;
}

// Writes bits most significant first, for hand-made coded data.
class TBitWriter {
 public:
  void Put(std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) PutBit((value >> i) & 1);
  }
  void PutBit(int bit) {
    if (Used == 0) Bytes.push_back('\0');
    if (bit) Bytes.back() = static_cast<char>(Bytes.back() | (0x80 >> Used));
    Used = (Used + 1) & 7;
  }
  // A code written as text, e.g. "0000001111"; blanks are ignored.
  void Put(const char* code) {
    for (; *code != '\0'; ++code)
      if (*code == '0' || *code == '1') PutBit(*code - '0');
  }
  void Align() { Used = 0; }
  std::string Bytes;

 private:
  int Used = 0;
};

struct TEncoding {
  const char* Name;
  int Compression;
  std::uint32_t Options;  // T4Options
};

// Encodes the image with libtiff and returns the strip's coded bytes.
inline std::string EncodeWithLibtiff(const TBilevel& image, const TEncoding& encoding) {
  static int counter = 0;
  const auto path = ProcessScratchDir("codecs") / ("page" + std::to_string(counter++) + ".tif");
  TIFF* out = TIFFOpen(path.c_str(), "w");
  EXPECT_NE(out, nullptr);
  if (out == nullptr) return {};
  TIFFSetField(out, TIFFTAG_IMAGEWIDTH, image.Width);
  TIFFSetField(out, TIFFTAG_IMAGELENGTH, image.Height);
  TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, image.Height);
  TIFFSetField(out, TIFFTAG_COMPRESSION, encoding.Compression);
  if (encoding.Compression == COMPRESSION_CCITTFAX3)
    TIFFSetField(out, TIFFTAG_GROUP3OPTIONS, encoding.Options);
  std::string row;
  for (int y = 0; y < image.Height; ++y) {
    row = image.Bits.substr(static_cast<std::size_t>(y) * image.Stride(), image.Stride());
    TIFFWriteScanline(out, row.data(), static_cast<std::uint32_t>(y), 0);
  }
  TIFFClose(out);
  TIFF* in = TIFFOpen(path.c_str(), "r");
  EXPECT_NE(in, nullptr);
  if (in == nullptr) return {};
  std::string coded(static_cast<std::size_t>(TIFFRawStripSize(in, 0)), '\0');
  TIFFReadRawStrip(in, 0, coded.data(), static_cast<tmsize_t>(coded.size()));
  TIFFClose(in);
  return coded;
}

// Group 4 coding of the image: also JBIG2's MMR coding.
inline std::string EncodeG4(const TBilevel& image) {
  return EncodeWithLibtiff(image, {"G4", COMPRESSION_CCITTFAX4, 0});
}

}  // namespace leafcutter::testing
