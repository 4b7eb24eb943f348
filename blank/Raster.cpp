/*
 * Builds pixel buffers, gives access to their rows and cuts rectangles out of them. Both sizing
 * constructors check the geometry before they store anything, so row addressing can rely on a
 * stride that covers a row and a buffer that covers the height. A margin crop becomes a rectangle,
 * which is clipped to the raster and then copied row by row into a new one.
 */
#include "blank/Raster.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace leafcutter::blank {

namespace {

void CheckGeometry(int width, int height, int bitsPerPixel) {
  if (width < 0 || height < 0) throw std::invalid_argument("raster size is negative");
  switch (bitsPerPixel) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      throw std::invalid_argument("unsupported raster depth");
  }
  // Both sizes are known to be non-negative here, and the product of two ints fits in 64 bits, so
  // the test itself cannot wrap.
  if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxRasterPixels)
    throw std::length_error("raster too large");
}

// Bytes holding the pixels of one row (no padding).
std::size_t RowBytes(int width, int bitsPerPixel) {
  // Rounds up to whole bytes: 10 pixels at 1 bit give (10 + 7) / 8 = 2.
  return (static_cast<std::size_t>(width) * static_cast<std::size_t>(bitsPerPixel) + 7) / 8;
}

// Copies `count` bits starting at bit `from` of `src` to the start of `dst`,
// most significant bit first; bits of dst past `count` are left as zero.
void CopyBits(const std::uint8_t* src, std::size_t from, std::size_t count, std::uint8_t* dst) {
  if (from % 8 == 0) {
    std::memcpy(dst, src + from / 8, (count + 7) / 8);
    // Clears the neighbour's bits that came along in the last byte: for count 10, 0xFF00 >> 2 ends
    // in 0xC0, which keeps the top two bits.
    if (count % 8 != 0) dst[count / 8] &= static_cast<std::uint8_t>(0xFF00u >> (count % 8));
    return;
  }
  // This path only sets bits, so dst must be zero beforehand; CropRaster passes rows of a new
  // zero-filled raster. It runs only for depths below 8, where a left edge can fall inside a byte.
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t s = from + i;
    if ((src[s / 8] >> (7 - s % 8)) & 1u) dst[i / 8] |= static_cast<std::uint8_t>(0x80u >> (i % 8));
  }
}

}  // namespace

Raster::Raster(int width, int height, int bitsPerPixel) {
  CheckGeometry(width, height, bitsPerPixel);
  width_ = width;
  height_ = height;
  bitsPerPixel_ = bitsPerPixel;
  // 10 pixels at 24 bits need 30 bytes, and (30 + 3) / 4 * 4 gives 32.
  stride_ = (RowBytes(width, bitsPerPixel) + 3) / 4 * 4;
  bytes_.assign(stride_ * static_cast<std::size_t>(height), 0);
}

Raster::Raster(int width, int height, int bitsPerPixel, std::vector<std::uint8_t> bytes, std::size_t stride) {
  CheckGeometry(width, height, bitsPerPixel);
  // A raster of height 0 skips the second check, which would otherwise divide by zero.
  if (stride < RowBytes(width, bitsPerPixel)) throw std::invalid_argument("raster stride too short");
  // Bound the stride so that stride * height cannot wrap around.
  if (height > 0 && stride > bytes.size() / static_cast<std::size_t>(height))
    throw std::invalid_argument("raster bytes shorter than its rows");
  width_ = width;
  height_ = height;
  bitsPerPixel_ = bitsPerPixel;
  stride_ = stride;
  bytes_ = std::move(bytes);
}

PixelFormat Raster::Format() const {
  switch (bitsPerPixel_) {
    case 24:
      return PixelFormat::Bgr24;
    case 1:
      return PixelFormat::Mono1;
    default:
      return PixelFormat::Unsupported;
  }
}

std::uint8_t* Raster::Row(int y) {
  assert(y >= 0 && y < height_);
  return bytes_.data() + static_cast<std::size_t>(y) * stride_;
}

const std::uint8_t* Raster::Row(int y) const {
  assert(y >= 0 && y < height_);
  return bytes_.data() + static_cast<std::size_t>(y) * stride_;
}

void CropRaster(Raster& raster, std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2) {
  x1 = std::max<std::int64_t>(x1, 0);
  y1 = std::max<std::int64_t>(y1, 0);
  x2 = std::min<std::int64_t>(x2, raster.Width());
  y2 = std::min<std::int64_t>(y2, raster.Height());
  const int bpp = raster.BitsPerPixel();
  if (x2 <= x1 || y2 <= y1) {
    raster = Raster(0, 0, bpp);
    return;
  }
  // An uncropped raster keeps its own stride; a real crop gets the 4-byte padding of the new
  // raster.
  if (x1 == 0 && y1 == 0 && x2 == raster.Width() && y2 == raster.Height()) return;

  Raster result(static_cast<int>(x2 - x1), static_cast<int>(y2 - y1), bpp);
  const std::size_t fromBit = static_cast<std::size_t>(x1) * static_cast<std::size_t>(bpp);
  const std::size_t bitCount = static_cast<std::size_t>(result.Width()) * static_cast<std::size_t>(bpp);
  for (int y = 0; y < result.Height(); ++y)
    CopyBits(raster.Row(static_cast<int>(y1) + y), fromBit, bitCount, result.Row(y));
  // Replaced only once the copy is complete, so a failed allocation above leaves the caller's
  // raster as it was.
  raster = std::move(result);
}

void CropRasterToMargins(Raster& raster, std::int64_t left, std::int64_t top, std::int64_t right,
                         std::int64_t bottom) {
  // Clamp first so that a huge margin from the settings cannot overflow the
  // subtraction; anything this large crops the raster to nothing anyway.
  static constexpr std::int64_t kLimit = std::int64_t{1} << 40;
  auto clamp = [](std::int64_t v) { return std::clamp(v, -kLimit, kLimit); };
  // With width 100, left 10 and right 20 keep columns 10 to 79. A negative margin cuts nothing,
  // because CropRaster clips the rectangle back to the raster.
  CropRaster(raster, clamp(left), clamp(top), raster.Width() - clamp(right), raster.Height() - clamp(bottom));
}

}  // namespace leafcutter::blank
