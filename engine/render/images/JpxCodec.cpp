// JPXDecode through OpenJPEG.
#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/render/images/ImageCodecs.h"
#include "engine/render/images/ImageLimits.h"

namespace leafcutter::engine::render {
namespace {

// Decodes a JPEG 2000 image, either boxed or a bare codestream, into interleaved 8-bit samples
// with an optional separate opacity plane. OpenJPEG pulls its input through the read, skip and
// seek callbacks, which share one TMemoryInput cursor over the caller's bytes. DecodeJPX picks the
// format by signature, reads the header, checks the size, may drop resolution levels, and then
// decodes. After that it sorts channels into colour and opacity, scales and replicates their
// samples, and converts YCC to RGB. TJpxSession frees the library objects on every return.
struct TMemoryInput {
  const unsigned char* Data;
  OPJ_UINT64 Size;
  OPJ_UINT64 Position;
};

OPJ_SIZE_T ReadBytes(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* in = static_cast<TMemoryInput*>(user);
  // OpenJPEG takes -1 as the end of the data; a count of zero would not say that.
  if (in->Position >= in->Size) return static_cast<OPJ_SIZE_T>(-1);
  const OPJ_UINT64 n = std::min<OPJ_UINT64>(count, in->Size - in->Position);
  std::memcpy(buffer, in->Data + in->Position, static_cast<std::size_t>(n));
  in->Position += n;
  return static_cast<OPJ_SIZE_T>(n);
}

// Moves the cursor either way and returns the distance moved. A forward skip stops at the end:
// with Size 100 and Position 90, skipping 20 moves 10 and returns 10. A backward skip past the
// start fails and leaves the cursor alone.
OPJ_OFF_T SkipBytes(OPJ_OFF_T count, void* user) {
  auto* in = static_cast<TMemoryInput*>(user);
  if (count < 0) {
    const auto back = static_cast<OPJ_UINT64>(-count);
    if (back > in->Position) return -1;
    in->Position -= back;
    return count;
  }
  const OPJ_UINT64 n =
      std::min<OPJ_UINT64>(static_cast<OPJ_UINT64>(count), in->Size - std::min(in->Size, in->Position));
  in->Position += n;
  return static_cast<OPJ_OFF_T>(n);
}

OPJ_BOOL SeekTo(OPJ_OFF_T position, void* user) {
  auto* in = static_cast<TMemoryInput*>(user);
  // A position equal to Size is accepted; the next read then reports the end.
  if (position < 0 || static_cast<OPJ_UINT64>(position) > in->Size) return OPJ_FALSE;
  in->Position = static_cast<OPJ_UINT64>(position);
  return OPJ_TRUE;
}

void Quiet(const char*, void*) {}

// Owns OpenJPEG's objects for one decode.
struct TJpxSession {
  // All three start as null so that the destructor can run after a failure at any stage.
  opj_codec_t* Codec = nullptr;
  opj_stream_t* Stream = nullptr;
  opj_image_t* Image = nullptr;
  ~TJpxSession() {
    if (Image != nullptr) opj_image_destroy(Image);
    if (Stream != nullptr) opj_stream_destroy(Stream);
    if (Codec != nullptr) opj_destroy_codec(Codec);
  }
};

// Rounds to nearest and clamps before narrowing; without the clamp, 300 would wrap to 44 instead
// of becoming 255.
std::uint8_t Clamp255(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

bool DecodeJPX(std::string_view data, bool keepIndices, double drawnWidth, double drawnHeight,
               TCodecImage& out, std::string& error) {
  static const unsigned char kJP2[] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20};
  static const unsigned char kJ2K[] = {0xFF, 0x4F, 0xFF, 0x51};
  OPJ_CODEC_FORMAT format;
  // The length is tested first so that the comparison never reads past short data.
  if (data.size() >= 8 && std::memcmp(data.data(), kJP2, 8) == 0) {
    format = OPJ_CODEC_JP2;
  } else if (data.size() >= 4 && std::memcmp(data.data(), kJ2K, 4) == 0) {
    format = OPJ_CODEC_J2K;
  } else {
    error = "JPX data of an unknown kind";
    return false;
  }
  out = TCodecImage{};
  // Declared before session, so it is destroyed after it: the stream keeps a pointer to this
  // cursor.
  TMemoryInput input{reinterpret_cast<const unsigned char*>(data.data()), data.size(), 0};
  TJpxSession session;
  session.Codec = opj_create_decompress(format);
  if (session.Codec == nullptr) {
    error = "JPX decoder not available";
    return false;
  }
  // The handlers only silence messages; failures are still seen through the return values below.
  opj_set_info_handler(session.Codec, Quiet, nullptr);
  opj_set_warning_handler(session.Codec, Quiet, nullptr);
  opj_set_error_handler(session.Codec, Quiet, nullptr);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  // Leaves palette, component mapping and channel definition boxes unapplied, so samples come out
  // as raw indices.
  if (keepIndices) parameters.flags |= OPJ_DPARAMETERS_IGNORE_PCLR_CMAP_CDEF_FLAG;
  if (!opj_setup_decoder(session.Codec, &parameters)) {
    error = "JPX decoder not available";
    return false;
  }
  session.Stream = opj_stream_create(64 * 1024, OPJ_TRUE);
  if (session.Stream == nullptr) {
    error = "JPX decoder not available";
    return false;
  }
  opj_stream_set_user_data(session.Stream, &input, nullptr);
  // OpenJPEG cannot learn the length from the callbacks, and uses it to tell how many bytes are
  // left.
  opj_stream_set_user_data_length(session.Stream, input.Size);
  opj_stream_set_read_function(session.Stream, ReadBytes);
  opj_stream_set_skip_function(session.Stream, SkipBytes);
  opj_stream_set_seek_function(session.Stream, SeekTo);
  if (!opj_read_header(session.Stream, session.Codec, &session.Image) || session.Image == nullptr) {
    error = "JPX data damaged";
    return false;
  }
  opj_image_t* image = session.Image;
  // The extent is the difference of two unsigned grid coordinates; the comparison turns a reversed
  // pair into 0 instead of a huge wrapped value.
  const std::uint64_t fullWidth = image->x1 > image->x0 ? image->x1 - image->x0 : 0;
  const std::uint64_t fullHeight = image->y1 > image->y0 ? image->y1 - image->y0 : 0;
  if (fullWidth == 0 || fullHeight == 0 || image->numcomps == 0) {
    error = "JPX data damaged";
    return false;
  }
  // The bound applies to the full size, even if fewer resolution levels are decoded later.
  if (fullWidth * fullHeight * image->numcomps > kMaxImageSamples) {
    error = "image larger than the bound";
    return false;
  }
  // Drawn smaller: leave out resolution levels (each halves both sides).
  if (drawnWidth > 0 && drawnHeight > 0) {
    // With one level nothing can be left out, so missing codestream information means full
    // resolution.
    int levels = 1;
    if (opj_codestream_info_v2_t* info = opj_get_cstr_info(session.Codec)) {
      if (info->m_default_tile_info.tccp_info != nullptr)
        levels = static_cast<int>(info->m_default_tile_info.tccp_info[0].numresolutions);
      opj_destroy_cstr_info(&info);
    }
    int reduce = 0;
    // Tries one more halving as long as both sides still cover the drawn size. For 1000x1000 drawn
    // at 240x240 with 6 levels, 500 and 250 pass and 125 fails, so reduce ends at 2. At least one
    // level is always kept.
    while (reduce + 1 < levels && reduce < 5) {
      const std::uint64_t step = std::uint64_t{1} << (reduce + 1);
      if (static_cast<double>((fullWidth + step - 1) / step) < drawnWidth ||
          static_cast<double>((fullHeight + step - 1) / step) < drawnHeight)
        break;
      ++reduce;
    }
    // Has to come after the header is read and before decoding, since it sets the size of the
    // decoded components.
    if (reduce > 0 && !opj_set_decoded_resolution_factor(session.Codec, static_cast<OPJ_UINT32>(reduce))) {
      error = "JPX data damaged";
      return false;
    }
  }
  if (!opj_decode(session.Codec, session.Stream, image) ||
      !opj_end_decompress(session.Codec, session.Stream)) {
    error = "JPX data damaged";
    return false;
  }
  image = session.Image;
  // The picture's size is that of its full-resolution components; sub-sampled
  // ones are replicated over their blocks.
  int width = 0, height = 0;
  for (OPJ_UINT32 c = 0; c < image->numcomps; ++c) {
    const opj_image_comp_t& comp = image->comps[c];
    if (comp.data == nullptr || comp.w == 0 || comp.h == 0) {
      error = "JPX data damaged";
      return false;
    }
    // Width times sub-sampling step can overshoot an odd size: 51 samples at step 2 give 102, cut
    // to a full width of 101. After a reduction comp.w is already smaller, and so is the result.
    width = std::max<int>(width, static_cast<int>(std::min<std::uint64_t>(
                                     std::uint64_t{comp.w} * std::max(1u, comp.dx), fullWidth)));
    height = std::max<int>(height, static_cast<int>(std::min<std::uint64_t>(
                                       std::uint64_t{comp.h} * std::max(1u, comp.dy), fullHeight)));
  }
  // Colour channels first, an opacity channel kept apart.
  std::vector<int> colour;
  // Holds a component index, or -1 for none. Only the first flagged component is taken; further
  // ones stay among the colours.
  int alpha = -1;
  for (OPJ_UINT32 c = 0; c < image->numcomps; ++c) {
    if (image->comps[c].alpha != 0 && alpha < 0)
      alpha = static_cast<int>(c);
    else
      colour.push_back(static_cast<int>(c));
  }
  switch (image->color_space) {
    case OPJ_CLRSPC_GRAY:
      out.DeclaredComponents = 1;
      break;
    case OPJ_CLRSPC_SRGB:
    case OPJ_CLRSPC_SYCC:
    case OPJ_CLRSPC_EYCC:
      out.DeclaredComponents = 3;
      break;
    case OPJ_CLRSPC_CMYK:
      out.DeclaredComponents = 4;
      break;
    default:
      break;
  }
  // Without a declared colour, a fourth channel after three colours is
  // taken as opacity.
  if (alpha < 0 && out.DeclaredComponents == 0 && colour.size() == 4) {
    // Channels 0 to 3 become colours 0, 1, 2 and opacity 3.
    alpha = colour.back();
    colour.pop_back();
  }
  if (alpha < 0 && out.DeclaredComponents != 0 &&
      colour.size() > static_cast<std::size_t>(out.DeclaredComponents)) {
    // Taken before the resize cuts it off. With 3 declared and 5 present, channel 3 becomes
    // opacity and channel 4 is dropped.
    alpha = colour[out.DeclaredComponents];
    colour.resize(out.DeclaredComponents);
  }
  out.Width = width;
  out.Height = height;
  // Counts the channels really present, which can be fewer than DeclaredComponents.
  out.Components = static_cast<int>(colour.size());
  out.Samples.assign(static_cast<std::size_t>(width) * height * out.Components, '\0');
  if (alpha >= 0) out.Alpha.assign(static_cast<std::size_t>(width) * height, '\0');

  // Writes one component over the whole picture, placing its samples step bytes apart, so the same
  // code fills an interleaved colour or the separate opacity plane.
  auto channel = [&](int index, std::uint8_t* dest, std::size_t step) {
    const opj_image_comp_t& comp = image->comps[index];
    // The range keeps the shifts below valid. At 12 bits the scale is 255/4095, so 4095 becomes
    // 255 and 2048 becomes 128.
    const int precision = std::clamp<int>(static_cast<int>(comp.prec), 1, 31);
    // Palette indices stay as they are; other samples are scaled to 8 bits.
    const double scale = keepIndices ? 1.0 : 255.0 / static_cast<double>((std::uint64_t{1} << precision) - 1);
    // Moves signed samples to start at zero: at 8 bits, -128 becomes 0 and 127 becomes 255.
    const std::int64_t offset = comp.sgnd ? (std::int64_t{1} << (precision - 1)) : 0;
    const unsigned dx = std::max(1u, comp.dx), dy = std::max(1u, comp.dy);
    for (int y = 0; y < height; ++y) {
      // Division repeats each source row dy times, and the limit reuses the last row where the
      // component ends early.
      const OPJ_UINT32 sy = std::min<OPJ_UINT32>(static_cast<OPJ_UINT32>(y) / dy, comp.h - 1);
      const OPJ_INT32* row = comp.data + static_cast<std::size_t>(sy) * comp.w;
      std::uint8_t* d = dest + static_cast<std::size_t>(y) * width * step;
      for (int x = 0; x < width; ++x) {
        const OPJ_UINT32 sx = std::min<OPJ_UINT32>(static_cast<OPJ_UINT32>(x) / dx, comp.w - 1);
        // Indices pass through the clamp too, so values above 255 become 255.
        d[static_cast<std::size_t>(x) * step] = Clamp255((row[sx] + offset) * scale);
      }
    }
  };
  auto* samples = reinterpret_cast<std::uint8_t*>(out.Samples.data());
  // Colour c starts at byte c of the first pixel and advances by a whole pixel each time.
  for (int c = 0; c < out.Components; ++c) channel(colour[c], samples + c, out.Components);
  if (alpha >= 0) channel(alpha, reinterpret_cast<std::uint8_t*>(out.Alpha.data()), 1);

  // YCC colour declared by the file is turned into RGB here.
  if ((image->color_space == OPJ_CLRSPC_SYCC || image->color_space == OPJ_CLRSPC_EYCC) &&
      out.Components >= 3) {
    // Runs after all channels are written, because it needs replicated chroma at every pixel.
    // Components past the third are left alone.
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    for (std::size_t i = 0; i < pixels; ++i) {
      std::uint8_t* p = samples + i * out.Components;
      // All three values are read before any is overwritten. Bytes 100, 128, 178 give cb 0 and cr
      // 50, hence red 170, green 64 and blue 100.
      const double Y = p[0], cb = p[1] - 128.0, cr = p[2] - 128.0;
      p[0] = Clamp255(Y + 1.402 * cr);
      p[1] = Clamp255(Y - 0.34414 * cb - 0.71414 * cr);
      p[2] = Clamp255(Y + 1.772 * cb);
    }
  }
  return true;
}

}  // namespace leafcutter::engine::render
