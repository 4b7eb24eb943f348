// DCTDecode through libjpeg-turbo.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "engine/render/images/ImageCodecs.h"
#include "engine/render/images/ImageLimits.h"

namespace leafcutter::engine::render {
namespace {

// Decodes one JPEG from memory into interleaved 8-bit samples, shrinking it during decoding when
// it is drawn small. DecodeJPEG finds the start marker, clears the result and hands the rest to
// Decode, which drives libjpeg through header, size check, colour choice, scaling and row reading.
// Fatal library errors leave through OnJpegError, which stores the text in TJpegError and jumps
// back into Decode, so Manager has to stay the first member for the cast there.
struct TJpegError {
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr info) {
  auto* error = reinterpret_cast<TJpegError*>(info->err);
  (*info->err->format_message)(info, error->Message);
  // libjpeg does not expect error_exit to return, so control has to leave by this jump.
  std::longjmp(error->Jump, 1);
}

// Warnings (a truncated scan, for one) keep decoding, as viewers do; nothing
// is printed.
void OnJpegMessage(j_common_ptr, int) {}

// The largest libjpeg scale-down that keeps the result at least as large as
// it is drawn.
int ScaleDenominator(unsigned width, unsigned height, double drawnWidth, double drawnHeight) {
  // Written as negated comparisons so that a NaN size also means full resolution.
  if (!(drawnWidth > 0) || !(drawnHeight > 0)) return 1;
  for (int d : {8, 4, 2}) {
    // Sides are rounded up, as libjpeg does. For 1000x800 drawn at 240x190, 8 gives 125x100, too
    // small, and 4 gives 250x200, so 4 is chosen.
    const double w = (width + d - 1) / d, h = (height + d - 1) / d;
    if (w >= drawnWidth && h >= drawnHeight) return d;
  }
  return 1;
}

// All locals that live across setjmp are plain; out is the caller's.
bool Decode(const unsigned char* bytes, unsigned long size, int colorTransform, double drawnWidth,
            double drawnHeight, TCodecImage& out, std::string& error) {
  jpeg_decompress_struct info;
  TJpegError jerr;
  // This fills in all the default handlers, so the two overrides have to come after it.
  info.err = jpeg_std_error(&jerr.Manager);
  jerr.Manager.error_exit = OnJpegError;
  jerr.Manager.emit_message = OnJpegMessage;
  jerr.Message[0] = '\0';
  jpeg_create_decompress(&info);
  // A fatal error in the calls below resumes here with a nonzero value. By then out may be partly
  // filled, so callers should use it only when the result is true.
  if (setjmp(jerr.Jump) != 0) {
    jpeg_destroy_decompress(&info);
    error = std::string("JPEG data damaged: ") + jerr.Message;
    return false;
  }
  jpeg_mem_src(&info, bytes, size);
  jpeg_read_header(&info, TRUE);
  const int components = info.num_components;
  if (components != 1 && components != 3 && components != 4) {
    jpeg_destroy_decompress(&info);
    error = "JPEG with an unsupported number of components";
    return false;
  }
  // Checked on the full size, before any scaling; the cast makes the product 64-bit.
  if (static_cast<std::uint64_t>(info.image_width) * info.image_height * components > kMaxImageSamples) {
    jpeg_destroy_decompress(&info);
    error = "image larger than the bound";
    return false;
  }
  // The Adobe marker, when present, says how the colours were transformed;
  // otherwise /ColorTransform does.
  if (!info.saw_Adobe_marker && colorTransform >= 0) {
    // Overrides the library's own guess, which works only between reading the header and starting
    // decompression.
    if (components == 3) info.jpeg_color_space = colorTransform != 0 ? JCS_YCbCr : JCS_RGB;
    if (components == 4) info.jpeg_color_space = colorTransform != 0 ? JCS_YCCK : JCS_CMYK;
  }
  info.out_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  info.scale_num = 1;
  info.scale_denom =
      static_cast<unsigned>(ScaleDenominator(info.image_width, info.image_height, drawnWidth, drawnHeight));
  jpeg_start_decompress(&info);
  // The output size takes scaling into account and is final only once decompression has started.
  out.Width = static_cast<int>(info.output_width);
  out.Height = static_cast<int>(info.output_height);
  out.Components = info.output_components;
  const std::size_t stride = static_cast<std::size_t>(out.Width) * out.Components;
  out.Samples.assign(stride * out.Height, '\0');
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(out.Samples.data() + stride * info.output_scanline);
    if (jpeg_read_scanlines(&info, &row, 1) != 1) break;
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

bool DecodeJPEG(std::string_view data, int colorTransform, double drawnWidth, double drawnHeight,
                TCodecImage& out, std::string& error) {
  // Some writers put a line break or other bytes before the start marker.
  std::size_t start = 0;
  // Stops at the first FF D8 pair; with a line feed in front of it, start ends at 1.
  while (start + 1 < data.size() && start < 1024 &&
         !(static_cast<unsigned char>(data[start]) == 0xFF &&
           static_cast<unsigned char>(data[start + 1]) == 0xD8))
    ++start;
  if (start + 1 >= data.size() || start >= 1024) {
    error = "JPEG data without a start marker";
    return false;
  }
  data.remove_prefix(start);
  out = TCodecImage{};
  return Decode(reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned long>(data.size()),
                colorTransform, drawnWidth, drawnHeight, out, error);
}

}  // namespace leafcutter::engine::render
