// In-memory page raster and the crop applied before the blankness test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace leafcutter::blank {

// Largest raster accepted (width x height). A letter page at 72 dpi is about
// half a megapixel; the bound keeps a hostile page size from exhausting memory
// and keeps every colour count within 32 bits.
inline constexpr std::uint64_t kMaxRasterPixels = 100'000'000;

// Pixel layouts the blankness test understands. Anything else is kept as raw
// bytes but cannot be analysed.
enum class PixelFormat {
  Bgr24,        // three bytes per pixel: blue, green, red
  Mono1,        // one bit per pixel, most significant bit first; 0 black, 1 white
  Unsupported,  // 2, 4, 8, 16 or 32 bits per pixel
};

// A width x height raster whose rows run from the top (y = 0) down, each row
// `Stride()` bytes long. Owns its bytes. Either dimension may be 0.
class Raster {
 public:
  // 0 x 0, 24-bit.
  Raster() = default;

  // Zero-filled raster; rows padded to 4 bytes as in a BMP. Throws
  // std::invalid_argument for a negative size or a depth other than
  // 1, 2, 4, 8, 16, 24, 32, and std::length_error beyond kMaxRasterPixels.
  Raster(int width, int height, int bitsPerPixel);

  // Adopts top-down rows of `stride` bytes (a decoded BMP, for example).
  // Throws as above, and std::invalid_argument when the stride is shorter than
  // one row of pixels or `bytes` holds fewer than height rows.
  Raster(int width, int height, int bitsPerPixel, std::vector<std::uint8_t> bytes, std::size_t stride);

  int Width() const { return width_; }
  int Height() const { return height_; }
  int BitsPerPixel() const { return bitsPerPixel_; }
  PixelFormat Format() const;
  std::size_t Stride() const { return stride_; }
  std::uint64_t PixelCount() const {
    return static_cast<std::uint64_t>(width_) * static_cast<std::uint64_t>(height_);
  }

  // Row y (0 = top). No bounds check beyond a debug assertion.
  std::uint8_t* Row(int y);
  const std::uint8_t* Row(int y) const;

  std::span<const std::uint8_t> Bytes() const { return bytes_; }

 private:
  int width_ = 0;
  int height_ = 0;
  int bitsPerPixel_ = 24;
  std::size_t stride_ = 0;
  std::vector<std::uint8_t> bytes_;
};

// Replaces `raster` by its pixels with x1 <= x < x2 and y1 <= y < y2 (x from
// the left, y from the top). The rectangle is first clipped to the raster; if
// nothing is left the result is 0 x 0. Format and pixel values are kept.
void CropRaster(Raster& raster, std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2);

// Cuts fixed margins (in pixels) from the four sides: the crop of the
// blank-page job and the preview. Margins that do not fit leave 0 x 0.
void CropRasterToMargins(Raster& raster, std::int64_t left, std::int64_t top, std::int64_t right,
                         std::int64_t bottom);

}  // namespace leafcutter::blank
