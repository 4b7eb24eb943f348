// Small PNG writer: the page pictures of the render command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace leafcutter::platform {

// A picture that cannot be encoded (bad size, short pixel data, or libpng
// failing).
class PngError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Encodes an 8-bit RGB PNG from top-down rows of blue, green, red bytes,
// `stride` bytes apart (the layout the BMP writer takes). `dpi` goes into
// the pHYs chunk. Throws PngError when the size is not positive or above
// kMaxBmpPixels, or when `pixels` is shorter than the rows it must hold.
std::vector<std::uint8_t> EncodePng24(int width, int height, std::span<const std::uint8_t> pixels,
                                      std::size_t stride, int dpi = 72);

}  // namespace leafcutter::platform
