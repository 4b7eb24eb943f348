/*
 * Converts between pixel rows in memory, stored top-down, and uncompressed BMP files. The encoder
 * checks the source size before allocating, writes both headers and copies the rows in reverse.
 * The decoder validates the headers, the palette and the pixel range in file order, and only then
 * allocates and copies, so the row loop needs no bounds checks. Failures on both sides leave as
 * BmpError through Fail.
 */
#include "platform/Bmp.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace leafcutter::platform {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::uint32_t kCoreHeaderSize = 12;  // the old OS/2 1.x header with 16-bit sizes
constexpr std::uint32_t kCompressionNone = 0;

// BMP numbers are little-endian: bytes 0x34, 0x12 read as 0x1234. The caller must have checked
// that the bytes exist.
std::uint16_t Get16(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::uint16_t>(d[at] | d[at + 1] << 8);
}

std::uint32_t Get32(std::span<const std::uint8_t> d, std::size_t at) {
  // Each byte is widened to unsigned 32 bits before its shift, since a high byte shifted by 24
  // would not fit a signed int.
  return std::uint32_t{d[at]} | std::uint32_t{d[at + 1]} << 8 | std::uint32_t{d[at + 2]} << 16 |
         std::uint32_t{d[at + 3]} << 24;
}

// Stores the low 16 bits and drops the rest, which Put32 relies on when it passes the full value
// for its lower half.
void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

// Row length in a BMP file: whole pixels, padded to 4 bytes.
std::uint64_t BmpStride(std::uint64_t width, int bitsPerPixel) {
  // Rounds up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words,
  // so 16 bytes. A 1-bit row of 33 pixels takes 8 bytes.
  return (width * static_cast<std::uint64_t>(bitsPerPixel) + 31) / 32 * 4;
}

[[noreturn]] void Fail(const std::string& what) { throw BmpError("BMP: " + what); }

// Maps the two palette entries of a 1-bit image to black (0) and white (1).
// Two different colours stay apart: the darker one is black. Two equal entries
// (a one-colour image) are judged on their own against mid-grey.
struct MonoMap {
  // The output bit for pixels whose file bit is 0; index1 is the same for file bit 1.
  std::uint8_t index0;
  std::uint8_t index1;
};

MonoMap MapMonoPalette(const std::uint8_t* c0, const std::uint8_t* c1) {
  // Entries are blue, green, red; luminance weights scaled by 1000.
  auto luma = [](const std::uint8_t* c) { return 114 * c[0] + 587 * c[1] + 299 * c[2]; };
  const int l0 = luma(c0);
  const int l1 = luma(c1);
  // Compares the three colour bytes only, so a differing fourth byte in 4-byte entries does not
  // matter.
  if (std::memcmp(c0, c1, 3) == 0) {
    // The weights add up to 1000, so luma runs from 0 to 255000 and mid-grey is 128000.
    const std::uint8_t v = l0 >= 128 * 1000 ? 1 : 0;
    return {v, v};
  }
  // Pure red has luma 76245 and pure blue 29070, so a palette of red then blue gives {1, 0}.
  // Different colours of equal luma keep the file's order.
  if (l0 > l1) return {1, 0};
  return {0, 1};
}

}  // namespace

std::vector<std::uint8_t> EncodeBmp24(int width, int height, std::span<const std::uint8_t> pixels,
                                      std::size_t stride, int dpi) {
  if (width < 0 || height < 0) Fail("negative image size");
  const std::uint64_t w = static_cast<std::uint64_t>(width);
  const std::uint64_t h = static_cast<std::uint64_t>(height);
  // Both sides fit in 31 bits, so the 64-bit product cannot overflow. The limit also keeps the
  // file size within the header's 32-bit fields.
  if (w * h > kMaxBmpPixels) Fail("image too large");
  const std::size_t rowBytes = static_cast<std::size_t>(w * 3);
  if (w > 0 && h > 0) {
    if (stride < rowBytes) Fail("source stride shorter than a row");
    // The last row needs no padding after it. For width 2, height 3 and stride 8, a row is 6 bytes
    // and 22 bytes suffice: (22 - 6) / 8 = 2 rows before the last, while 21 bytes give 1 and fail.
    // Dividing avoids an overflow that stride * (h - 1) could have.
    if (pixels.size() < rowBytes || (pixels.size() - rowBytes) / stride < h - 1)
      Fail("source pixels shorter than the image");
  }

  const std::uint64_t outStride = BmpStride(w, 24);
  const std::uint64_t imageSize = outStride * h;
  const std::size_t offset = kFileHeaderSize + kInfoHeaderSize;
  // Zero-filled, which supplies the row padding and the header fields not written below.
  std::vector<std::uint8_t> out(offset + static_cast<std::size_t>(imageSize), 0);
  std::uint8_t* p = out.data();
  p[0] = 'B';
  p[1] = 'M';
  Put32(p + 2, static_cast<std::uint32_t>(out.size()));
  Put32(p + 10, static_cast<std::uint32_t>(offset));
  p += kFileHeaderSize;
  // Dots per inch to pixels per metre, rounded: 72 dpi gives (720000 + 127) / 254 = 2835. Negative
  // resolutions become 0.
  const std::int64_t ppm = std::clamp<std::int64_t>((std::int64_t{dpi} * 10000 + 127) / 254, 0, INT32_MAX);
  Put32(p, kInfoHeaderSize);
  Put32(p + 4, static_cast<std::uint32_t>(width));
  Put32(p + 8, static_cast<std::uint32_t>(height));  // positive: bottom-up
  Put16(p + 12, 1);                                  // planes
  Put16(p + 14, 24);
  Put32(p + 16, kCompressionNone);
  Put32(p + 20, static_cast<std::uint32_t>(imageSize));
  Put32(p + 24, static_cast<std::uint32_t>(ppm));
  Put32(p + 28, static_cast<std::uint32_t>(ppm));
  // Colours used and important stay 0.
  if (rowBytes == 0) return out;
  for (std::uint64_t y = 0; y < h; ++y) {
    // The file's first row is the bottom one: with height 3, file row 0 comes from source row 2.
    const std::uint8_t* src = pixels.data() + (h - 1 - y) * stride;
    std::memcpy(out.data() + offset + y * outStride, src, rowBytes);
  }
  return out;
}

BmpImage DecodeBmp(std::span<const std::uint8_t> data) {
  // The 4 extra bytes cover the header size field, which must be read before the rest can be
  // checked.
  if (data.size() < kFileHeaderSize + 4) Fail("file too short");
  if (data[0] != 'B' || data[1] != 'M') Fail("not a BMP file");
  const std::uint32_t pixelOffset = Get32(data, 10);
  const std::uint32_t headerSize = Get32(data, kFileHeaderSize);
  switch (headerSize) {
    case kCoreHeaderSize:
    case 40:
    case 52:
    case 56:
    case 64:
    case 108:
    case 124:
      break;
    default:
      Fail("unknown header size " + std::to_string(headerSize));
  }
  if (data.size() < kFileHeaderSize + headerSize) Fail("truncated header");
  const std::size_t h0 = kFileHeaderSize;

  std::int64_t width = 0;
  std::int64_t height = 0;
  unsigned planes = 0;
  int bitsPerPixel = 0;
  std::uint32_t compression = kCompressionNone;
  std::uint32_t coloursUsed = 0;
  std::size_t paletteEntrySize = 4;
  if (headerSize == kCoreHeaderSize) {
    // This header's sizes are unsigned, so such an image is always bottom-up. Compression and the
    // colour count keep their zero defaults.
    width = Get16(data, h0 + 4);
    height = Get16(data, h0 + 6);
    planes = Get16(data, h0 + 8);
    bitsPerPixel = Get16(data, h0 + 10);
    paletteEntrySize = 3;
  } else {
    // The longer headers share these first 40 bytes, and their further fields are ignored. The
    // signed cast matters for the height, where a negative value means top-down rows.
    width = static_cast<std::int32_t>(Get32(data, h0 + 4));
    height = static_cast<std::int32_t>(Get32(data, h0 + 8));
    planes = Get16(data, h0 + 12);
    bitsPerPixel = Get16(data, h0 + 14);
    compression = Get32(data, h0 + 16);
    coloursUsed = Get32(data, h0 + 32);
  }
  if (planes != 1) Fail("plane count is not 1");
  if (bitsPerPixel != 24 && bitsPerPixel != 1)
    Fail("unsupported depth of " + std::to_string(bitsPerPixel) + " bits");
  if (compression != kCompressionNone) Fail("compressed images are not supported");
  if (width < 0) Fail("negative width");
  const bool topDown = height < 0;
  if (topDown) height = -height;  // a 32-bit value, so this cannot overflow in 64 bits
  if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxBmpPixels)
    Fail("image too large");

  std::size_t headersEnd = kFileHeaderSize + headerSize;
  MonoMap mono{0, 1};
  if (bitsPerPixel == 1) {
    // A count of 0 means the full palette of two entries, so only 1 leaves an entry missing.
    if (coloursUsed == 1) Fail("palette of a 1-bit image has one colour");
    const std::size_t paletteEnd = headersEnd + 2 * paletteEntrySize;
    if (data.size() < paletteEnd) Fail("truncated palette");
    mono = MapMonoPalette(&data[headersEnd], &data[headersEnd + paletteEntrySize]);
    headersEnd = paletteEnd;
  }
  // A gap between the headers and the pixels is allowed; an overlap is not.
  if (pixelOffset < headersEnd) Fail("pixel data overlaps the headers");

  const std::uint64_t stride = BmpStride(static_cast<std::uint64_t>(width), bitsPerPixel);
  // The bytes that hold pixels, without padding: 5 pixels of 24 bits give 15 of a 16-byte stride,
  // and 9 pixels of 1 bit give 2 of 4.
  const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * bitsPerPixel + 7) / 8;
  // The last row may lack its padding; every pixel byte must be present.
  const std::uint64_t needed = height == 0 || width == 0 ? 0 : stride * (height - 1) + rowBytes;
  // The offset is compared first, so the unsigned subtraction cannot wrap around.
  if (pixelOffset > data.size() || data.size() - pixelOffset < needed) Fail("truncated pixel data");

  BmpImage image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.bitsPerPixel = bitsPerPixel;
  image.stride = static_cast<std::size_t>(stride);
  // Only rowBytes of each row are copied, so the padding stays zero whatever the file held there.
  image.pixels.assign(static_cast<std::size_t>(stride * height), 0);
  if (needed == 0) return image;

  for (std::int64_t y = 0; y < height; ++y) {
    const std::int64_t fileRow = topDown ? y : height - 1 - y;
    const std::uint8_t* src = data.data() + pixelOffset + fileRow * stride;
    std::uint8_t* dst = image.pixels.data() + y * stride;
    if (bitsPerPixel == 24 || (mono.index0 == 0 && mono.index1 == 1)) {
      std::memcpy(dst, src, static_cast<std::size_t>(rowBytes));
    } else if (mono.index0 == 1 && mono.index1 == 0) {
      // The palette is reversed, so every bit flips, including unused bits beyond the width in a
      // row's last byte.
      for (std::uint64_t i = 0; i < rowBytes; ++i) dst[i] = static_cast<std::uint8_t>(~src[i]);
    } else {
      // Both entries map to the same value, so the file's bits make no difference.
      std::memset(dst, mono.index0 ? 0xFF : 0x00, static_cast<std::size_t>(rowBytes));
    }
  }
  return image;
}

}  // namespace leafcutter::platform
