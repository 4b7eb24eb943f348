// Small BMP writer and reader: the page bitmap handed from the renderer to the
// blankness test and written by the render command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace leafcutter::platform {

// Largest image the reader accepts (width x height), and the writer writes.
// Protects against a header that asks for gigabytes; a letter page at 72 dpi
// is half a megapixel, one at 600 dpi about 34 megapixels.
inline constexpr std::uint64_t kMaxBmpPixels = 100'000'000;

// A malformed, truncated or unsupported BMP.
class BmpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A decoded image: rows from the top down, `stride` bytes each (the BMP's own
// 4-byte padded row length). bitsPerPixel is 24 (blue, green, red) or 1 (most
// significant bit first, 0 black and 1 white whatever the file's palette).
struct BmpImage {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 24;
  std::size_t stride = 0;
  std::vector<std::uint8_t> pixels;
};

// Encodes a 24-bit bottom-up BMP from top-down rows of blue, green, red bytes,
// `stride` bytes apart. `dpi` goes into the header's resolution fields.
// Throws BmpError when the size is negative or above kMaxBmpPixels, or when
// `pixels` is shorter than the rows it must hold.
std::vector<std::uint8_t> EncodeBmp24(int width, int height, std::span<const std::uint8_t> pixels,
                                      std::size_t stride, int dpi = 72);

// Decodes an uncompressed 24-bit (bottom-up or top-down) or 1-bit BMP. A 1-bit
// palette is mapped by luminance: of two different colours the darker becomes
// 0 and the lighter 1; equal entries are judged against mid-grey. Never reads
// outside `data`. Throws BmpError for anything else or any inconsistency.
BmpImage DecodeBmp(std::span<const std::uint8_t> data);

}  // namespace leafcutter::platform
