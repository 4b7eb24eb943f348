/*
 * Turns rows of blue, green, red bytes into a complete PNG held in memory. EncodePng24 checks the
 * sizes, builds a reordered copy of the pixels and then drives libpng, whose output arrives in the
 * result vector through OnWrite. A libpng error goes from OnError back to the setjmp in
 * EncodePng24, which throws the kept message as PngError, and PngWriter frees the structures on
 * the way out.
 */
#include "platform/Png.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <string>

#include "platform/Bmp.h"

namespace leafcutter::platform {
namespace {

void OnWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// The bytes are already in the vector, so there is nothing to flush.
void OnFlush(png_structp) {}

// libpng reports errors by longjmp; the message is kept for the exception.
void OnError(png_structp png, png_const_charp message) {
  auto* text = static_cast<std::string*>(png_get_error_ptr(png));
  if (text != nullptr) *text = message;
  // libpng requires that its error handler does not return.
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Owns the libpng write structures.
struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  // libpng accepts null pointers here, so this also works when creating either structure failed.
  ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

}  // namespace

std::vector<std::uint8_t> EncodePng24(int width, int height, std::span<const std::uint8_t> pixels,
                                      std::size_t stride, int dpi) {
  if (width <= 0 || height <= 0 ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxBmpPixels)
    throw PngError("PNG: image size out of range");
  // The last row needs no padding: width 2, height 2 and stride 8 need 8 + 6 = 14 bytes, not 16.
  if (stride < static_cast<std::size_t>(width) * 3 ||
      pixels.size() < stride * static_cast<std::size_t>(height - 1) + static_cast<std::size_t>(width) * 3)
    throw PngError("PNG: pixel data shorter than the image");

  // The rows in the PNG's order of colours (red, green, blue), made before
  // libpng is entered so that nothing with a destructor lives across its
  // longjmp.
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
  std::vector<std::uint8_t> rgb(rowBytes * static_cast<std::size_t>(height));
  std::vector<png_bytep> rows(static_cast<std::size_t>(height));
  for (std::size_t y = 0; y < rows.size(); ++y) {
    const std::uint8_t* src = pixels.data() + y * stride;
    std::uint8_t* dst = rgb.data() + y * rowBytes;
    for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
      dst[3 * x] = src[3 * x + 2];
      dst[3 * x + 1] = src[3 * x + 1];
      dst[3 * x + 2] = src[3 * x];
    }
    // The row pointers lead into rgb, which must not be resized until the image is written.
    rows[y] = dst;
  }
  // pHYs counts pixels per metre: 72 dpi gives 72 * 1000 / 25.4 = 2834.6, rounded to 2835.
  const auto pixelsPerMetre =
      static_cast<png_uint_32>(std::lround(std::clamp(dpi, 1, 1'000'000) * 1000.0 / 25.4));

  std::vector<std::uint8_t> out;
  std::string error;
  PngWriter w;
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnError, OnWarning);
  if (w.png == nullptr) throw PngError("PNG: out of memory");
  w.info = png_create_info_struct(w.png);
  if (w.info == nullptr) throw PngError("PNG: out of memory");
  if (setjmp(png_jmpbuf(w.png))) throw PngError("PNG: " + error);
  png_set_write_fn(w.png, &out, OnWrite, OnFlush);
  png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_pHYs(w.png, w.info, pixelsPerMetre, pixelsPerMetre, PNG_RESOLUTION_METER);
  // Writes the header chunks, so the size and the resolution must be set before it.
  png_write_info(w.png, w.info);
  png_write_image(w.png, rows.data());
  png_write_end(w.png, nullptr);
  return out;
}

}  // namespace leafcutter::platform
