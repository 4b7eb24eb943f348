// Image XObjects: filters, codecs, samples to colours, masks.
#include "engine/render/images/ImageDecoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/document/NumberArrays.h"
#include "engine/objects/FilterChain.h"
#include "engine/render/color/ColorLimits.h"
#include "engine/render/color/ColorSpace.h"
#include "engine/render/images/CCITTFaxDecoder.h"
#include "engine/render/images/ImageCodecs.h"
#include "engine/render/images/ImageDecodeInternal.h"
#include "engine/render/images/ImageLimits.h"
#include "engine/render/images/JBIG2Decoder.h"

namespace leafcutter::engine::render {
namespace {

enum class TCodec { None, DCT, JPX, CCITT, JBIG2 };

enum class TRole { Image, StencilMask, SoftMask };

// Decoded samples before colour conversion.
struct TSamples {
  int Width = 0;
  int Height = 0;
  int Components = 1;
  int Bits = 8;
  std::size_t Stride = 0;  // bytes per row in Data
  std::string Data;
  std::string Alpha;          // JPX opacity (Width x Height bytes), when present
  bool DecodeApplies = true;  // JPX samples ignore /Decode
  bool Short = false;         // the data held fewer samples than the image needs
  // Fax rows come one at a time, in order, each read once, and Data stays
  // empty; Check then says whether the rows read make a whole picture.
  std::function<const std::uint8_t*()> NextRow;
  std::function<bool(std::string& error)> Check;
};

std::uint32_t PackARGB(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return (std::uint32_t{a} << 24) | (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
}

std::uint32_t* RowWords(TPDFRaster& raster, int y) { return reinterpret_cast<std::uint32_t*>(raster.Row(y)); }

// A broken array counts as absent.
std::vector<double> Numbers(TPDFDocument& document, TPDFObject* value) {
  return ReadNumberArray(document, value, TNonNumber::RefuseArray);
}

std::int64_t IntegerOf(TPDFDocument& document, TPDFDictionary& dict, std::string_view key,
                       std::int64_t fallback) {
  auto* n = document.ResolveAs<TPDFNumeric>(dict.Lookup(key));
  return n != nullptr ? n->AsInteger() : fallback;
}

bool BooleanOf(TPDFDocument& document, TPDFDictionary* dict, std::string_view key, bool fallback) {
  if (dict == nullptr) return fallback;
  auto* b = document.ResolveAs<TPDFBoolean>(dict->Lookup(key));
  return b != nullptr ? b->Value() : fallback;
}

// ---- Filters ------------------------------------------------------------

struct TFilter {
  std::string Name;
  TPDFDictionary* Parms = nullptr;
};

std::vector<TFilter> FiltersOf(TPDFDocument& document, TPDFDictionary& dict) {
  std::vector<TFilter> filters;
  TPDFObject* filter = document.Resolve(dict.Lookup("Filter"));
  TPDFObject* parms = document.Resolve(dict.Lookup("DecodeParms"));
  if (parms == nullptr) parms = document.Resolve(dict.Lookup("DP"));
  if (auto* name = As<TPDFName>(filter)) {
    TPDFDictionary* p = As<TPDFDictionary>(parms);
    if (p == nullptr) {
      if (auto* list = As<TPDFArray>(parms)) p = document.ResolveAs<TPDFDictionary>(list->Item(0));
    }
    filters.push_back({FullFilterName(name->Value()), p});
  } else if (auto* names = As<TPDFArray>(filter)) {
    auto* parmList = As<TPDFArray>(parms);
    for (std::size_t i = 0; i < names->Count() && i < 64; ++i) {
      auto* n = document.ResolveAs<TPDFName>(names->Item(static_cast<std::ptrdiff_t>(i)));
      if (n == nullptr) continue;
      TPDFDictionary* p = nullptr;
      if (parmList != nullptr)
        p = document.ResolveAs<TPDFDictionary>(parmList->Item(static_cast<std::ptrdiff_t>(i)));
      else if (filters.empty())
        p = As<TPDFDictionary>(parms);
      filters.push_back({FullFilterName(n->Value()), p});
    }
  }
  return filters;
}

TCodec CodecOf(const std::string& name) {
  if (name == "DCTDecode") return TCodec::DCT;
  if (name == "JPXDecode") return TCodec::JPX;
  if (name == "CCITTFaxDecode") return TCodec::CCITT;
  if (name == "JBIG2Decode") return TCodec::JBIG2;
  return TCodec::None;
}

int ParmInt(TPDFDocument& document, TPDFDictionary* parms, std::string_view key, int fallback) {
  if (parms == nullptr) return fallback;
  auto* n = document.ResolveAs<TPDFNumeric>(parms->Lookup(key));
  if (n == nullptr) return fallback;
  return static_cast<int>(std::clamp<std::int64_t>(n->AsInteger(), -(1 << 24), 1 << 24));
}

// Runs the general filters in front of the image codec; the codec (the last
// image filter named) and its parameters are handed back.
std::string RunGeneralFilters(TPDFDocument& document, const std::vector<TFilter>& filters,
                              std::string_view raw, std::size_t maxSize, TCodec& codec,
                              TPDFDictionary*& codecParms) {
  codec = TCodec::None;
  codecParms = nullptr;
  std::vector<FilterStep> steps;
  for (const TFilter& f : filters) {
    const TCodec c = CodecOf(f.Name);
    if (c != TCodec::None) {
      codec = c;
      codecParms = f.Parms;
      break;  // anything after an image codec has nothing left to decode
    }
    FilterStep step;
    step.name = f.Name;
    if (f.Parms != nullptr) {
      step.hasParms = true;
      step.predictor = ParmInt(document, f.Parms, "Predictor", 1);
      step.colors = ParmInt(document, f.Parms, "Colors", 1);
      step.bitsPerComponent = ParmInt(document, f.Parms, "BitsPerComponent", 8);
      step.columns = ParmInt(document, f.Parms, "Columns", 1);
      step.earlyChange = ParmInt(document, f.Parms, "EarlyChange", 1);
    }
    steps.push_back(std::move(step));
  }
  if (steps.empty()) return std::string(raw);
  return DecodeFilterChain(raw, steps, maxSize);
}

// ---- Reading samples ----------------------------------------------------

std::size_t RowBytes(int width, int components, int bits) {
  return (static_cast<std::size_t>(width) * components * bits + 7) / 8;
}

// Makes Data hold Height full rows (short data reads as zero bytes).
void PadRows(TSamples& s) {
  s.Stride = RowBytes(s.Width, s.Components, s.Bits);
  const std::size_t need = s.Stride * static_cast<std::size_t>(s.Height);
  if (s.Data.size() < need) s.Data.resize(need, '\0');
}

bool ReadCCITT(TPDFDocument& document, TPDFDictionary* parms, std::string data, int width, int height,
               TSamples& s, std::string& error) {
  TCCITTParams p;
  p.K = ParmInt(document, parms, "K", 0);
  p.EndOfLine = BooleanOf(document, parms, "EndOfLine", false);
  p.EncodedByteAlign = BooleanOf(document, parms, "EncodedByteAlign", false);
  p.Columns = ParmInt(document, parms, "Columns", 1728);
  p.Rows = ParmInt(document, parms, "Rows", height);
  p.EndOfBlock = BooleanOf(document, parms, "EndOfBlock", true);
  p.BlackIs1 = BooleanOf(document, parms, "BlackIs1", false);
  p.DamagedRowsBeforeError = ParmInt(document, parms, "DamagedRowsBeforeError", 0);
  if (p.Columns < 1 || p.Columns > kMaxImageSide) {
    error = "CCITT image with unusable /Columns";
    return false;
  }
  // The rows are /Columns wide, whatever /Width says.
  if (static_cast<std::uint64_t>(p.Columns) * static_cast<std::uint64_t>(height) > kMaxImagePixels) {
    error = "image larger than the bound";
    return false;
  }
  if (p.Rows <= 0 || p.Rows > height) p.Rows = height;
  s.Width = p.Columns;
  s.Height = height;
  s.Components = 1;
  s.Bits = 1;
  s.Stride = RowBytes(s.Width, 1, 1);
  // The rows are decoded as the picture is built from them, so no more than
  // one of them is held. Rows the data did not hold are white in the
  // filter's sense.
  // The reader decodes from the bytes, which the row callbacks keep.
  auto bytes = std::make_shared<std::string>(std::move(data));
  auto reader = std::make_shared<TCCITTRowReader>(*bytes, p);
  auto white = std::make_shared<std::string>(s.Stride, p.BlackIs1 ? '\0' : '\xff');
  s.NextRow = [bytes, reader, white]() {
    const std::uint8_t* row = reader->Next();
    return row != nullptr ? row : reinterpret_cast<const std::uint8_t*>(white->data());
  };
  // A damaged stream that still gave every row is drawn; fewer rows are not
  // a whole picture of the page.
  s.Check = [bytes, reader, height](std::string& why) {
    // Rows a picture painting nothing did not read are decoded all the same.
    const auto rows = static_cast<std::size_t>(height);
    while (reader->Rows() < rows && reader->Next() != nullptr) {
    }
    if (reader->Damaged() && reader->Rows() < rows) {
      why = "CCITT data damaged";
      return false;
    }
    return true;
  };
  return true;
}

bool ReadJBIG2(TPDFDocument& document, TPDFDictionary* parms, std::string_view data, int width, int height,
               TSamples& s, std::string& error) {
  std::string globals;
  if (parms != nullptr) {
    if (auto* stream = document.ResolveAs<TPDFStream>(parms->Lookup("JBIG2Globals"))) {
      globals = stream->Decode();
      if (globals.size() > kMaxJBIG2GlobalsBytes) {
        error = "JBIG2 globals larger than the bound";
        return false;
      }
    }
  }
  TJBIG2Page page = DecodeJBIG2(data, globals);
  if (page.Damaged) {
    error = page.Error.empty() ? "JBIG2 data damaged" : "JBIG2 data damaged: " + page.Error;
    return false;
  }
  if (page.Width <= 0 || page.Height <= 0) {
    error = "JBIG2 data without a page";
    return false;
  }
  s.Width = page.Width;
  s.Height = page.Height;
  s.Components = 1;
  s.Bits = 1;
  s.Data = std::move(page.Bits);
  PadRows(s);
  return true;
}

struct TImageInfo {
  int Width = 0;
  int Height = 0;
  int Bits = 8;
  bool ImageMask = false;
  TPDFColorSpacePtr Space;  // nullptr for masks
};

// Reads the samples of an image whose parameters are known; the codec may
// change the size and (JPEG, JPX) the number of components.
bool ReadSamples(TPDFDocument& document, const std::vector<TFilter>& filters, std::string_view raw,
                 const TImageInfo& info, int components, const TPDFImageHints& hints, TSamples& s,
                 std::string& error) {
  const std::size_t expected =
      RowBytes(info.Width, components, info.Bits) * static_cast<std::size_t>(info.Height);
  TCodec codec = TCodec::None;
  TPDFDictionary* parms = nullptr;
  // Raw samples need little more than the image holds (each step bounded:
  // text encodings are larger than their data, predictors add a byte per
  // row); codec input is bounded by the general stream limit.
  bool anyCodec = false;
  for (const TFilter& f : filters) anyCodec |= CodecOf(f.Name) != TCodec::None;
  const std::size_t rawBound = 2 * expected + static_cast<std::size_t>(info.Height) + 4096;
  std::string data =
      RunGeneralFilters(document, filters, raw, anyCodec ? kMaxDecodedStreamBytes : rawBound, codec, parms);
  switch (codec) {
    case TCodec::None:
      s.Width = info.Width;
      s.Height = info.Height;
      s.Components = components;
      s.Bits = info.Bits;
      s.Short = data.size() < expected;
      s.Data = std::move(data);
      PadRows(s);
      return true;
    case TCodec::DCT: {
      TCodecImage jpeg;
      const int transform = ParmInt(document, parms, "ColorTransform", -1);
      if (!DecodeJPEG(data, transform, hints.DrawnWidth, hints.DrawnHeight, jpeg, error)) return false;
      s.Width = jpeg.Width;
      s.Height = jpeg.Height;
      s.Components = jpeg.Components;
      s.Bits = 8;
      s.Data = std::move(jpeg.Samples);
      // Adobe applications store CMYK inverted; the PDF says so with its
      // /Decode array (as viewers expect), so the samples stay as stored.
      PadRows(s);
      return true;
    }
    case TCodec::JPX: {
      TCodecImage jpx;
      const bool indexed = info.Space != nullptr && info.Space->IsIndexed();
      if (!DecodeJPX(data, indexed, hints.DrawnWidth, hints.DrawnHeight, jpx, error)) return false;
      s.Width = jpx.Width;
      s.Height = jpx.Height;
      s.Components = jpx.Components;
      s.Bits = 8;
      s.Data = std::move(jpx.Samples);
      s.Alpha = std::move(jpx.Alpha);
      s.DecodeApplies = info.ImageMask;
      PadRows(s);
      return true;
    }
    case TCodec::CCITT:
      return ReadCCITT(document, parms, std::move(data), info.Width, info.Height, s, error);
    case TCodec::JBIG2:
      return ReadJBIG2(document, parms, data, info.Width, info.Height, s, error);
  }
  return false;
}

// The packed bytes of row y; rows handed out one at a time are read in order.
const std::uint8_t* PackedRow(const TSamples& s, int y) {
  if (s.NextRow) return s.NextRow();
  return reinterpret_cast<const std::uint8_t*>(s.Data.data()) + s.Stride * static_cast<std::size_t>(y);
}

// Unpacks row y into raw integer samples (Width x Components values).
void UnpackRow(const TSamples& s, int y, std::uint16_t* out) {
  const std::uint8_t* row = PackedRow(s, y);
  const std::size_t count = static_cast<std::size_t>(s.Width) * s.Components;
  switch (s.Bits) {
    case 8:
      for (std::size_t i = 0; i < count; ++i) out[i] = row[i];
      break;
    case 16:
      for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<std::uint16_t>((row[2 * i] << 8) | row[2 * i + 1]);
      break;
    default: {
      const int bits = s.Bits;
      const unsigned mask = (1u << bits) - 1;
      for (std::size_t i = 0; i < count; ++i) {
        const std::size_t bit = i * bits;
        out[i] = static_cast<std::uint16_t>((row[bit / 8] >> (8 - bits - bit % 8)) & mask);
      }
    }
  }
}

// /Decode of an image: pairs per component; the space's default when the
// array is absent or unusable.
std::vector<double> DecodeRanges(TPDFDocument& document, TPDFDictionary& dict, const TPDFColorSpace* space,
                                 int components, int bits, bool applies) {
  std::vector<double> ranges = applies ? Numbers(document, dict.Lookup("Decode")) : std::vector<double>{};
  if (ranges.size() >= static_cast<std::size_t>(2 * components)) {
    ranges.resize(2 * components);
    return ranges;
  }
  ranges.assign(2 * components, 0.0);
  for (int c = 0; c < components; ++c) {
    if (space != nullptr)
      space->DefaultDecode(c, bits, ranges[2 * c], ranges[2 * c + 1]);
    else
      ranges[2 * c + 1] = 1;
  }
  return ranges;
}

// ---- Reducing while building ---------------------------------------------

// An image drawn smaller than its samples is built smaller: each pixel of the
// raster is the mean of a FactorX x FactorY block of the image's pixels (the
// blocks at the right and bottom edges may be smaller). The factors are the
// largest that keep the raster at least as large as it is drawn.
struct TReduction {
  int FactorX = 1;
  int FactorY = 1;
  bool Active() const { return FactorX > 1 || FactorY > 1; }
  int Width(int width) const { return (width + FactorX - 1) / FactorX; }
  int Height(int height) const { return (height + FactorY - 1) / FactorY; }
};

int ReductionFactor(int size, double drawn) {
  if (!(drawn > 0)) return 1;
  const double factor = std::floor(size / drawn);
  return factor >= 2 ? static_cast<int>(std::min(factor, static_cast<double>(size))) : 1;
}

TReduction ReductionFor(int width, int height, const TPDFImageHints& hints) {
  if (!(hints.DrawnWidth > 0) || !(hints.DrawnHeight > 0)) return {};
  return {ReductionFactor(width, hints.DrawnWidth), ReductionFactor(height, hints.DrawnHeight)};
}

// Takes the full-width rows of an image one at a time (4 or 1 bytes per
// pixel) and writes the means of their blocks into the rows of the reduced
// result, so only one row of sums is held beside the result.
class TRowReducer {
 public:
  TRowReducer(int width, int channels, TReduction reduction, std::function<std::uint8_t*(int)> target)
      : width_(width),
        channels_(channels),
        reduction_(reduction),
        target_(std::move(target)),
        sums_(static_cast<std::size_t>(reduction.Width(width)) * channels, 0) {}

  void Add(const std::uint8_t* row) {
    if (channels_ == 4)
      AddRow<4>(row);
    else
      AddRow<1>(row);
    if (++rows_ == reduction_.FactorY) Flush();
  }

  // As Add for ARGB words given one at a time by pixelAt(x), without a row
  // of them being written first.
  template <class PixelAt>
  void AddWords(PixelAt pixelAt) {
    const int fx = reduction_.FactorX;
    std::uint64_t* sum = sums_.data();
    for (int x0 = 0; x0 < width_; x0 += fx, sum += 4) {
      const int x1 = std::min(width_, x0 + fx);
      std::uint32_t low = 0, second = 0, third = 0, high = 0;  // bytes of the word, lowest first
      for (int x = x0; x < x1; ++x) {
        const std::uint32_t w = pixelAt(x);
        low += w & 0xFF;
        second += (w >> 8) & 0xFF;
        third += (w >> 16) & 0xFF;
        high += w >> 24;
      }
      // Channels are bytes in memory order, as Add sees them.
      const bool little = std::endian::native == std::endian::little;
      sum[0] += little ? low : high;
      sum[1] += little ? second : third;
      sum[2] += little ? third : second;
      sum[3] += little ? high : low;
    }
    if (++rows_ == reduction_.FactorY) Flush();
  }

  // Writes the last block row when the image's height is not a multiple of
  // the factor.
  void Finish() {
    if (rows_ > 0) Flush();
  }

 private:
  // Sums a block's pixels of the row per channel (a block row of at most
  // 2^20 pixels fits 32 bits) before adding to the block's sums.
  template <int Channels>
  void AddRow(const std::uint8_t* row) {
    const int fx = reduction_.FactorX;
    std::uint64_t* sum = sums_.data();
    for (int x0 = 0; x0 < width_; x0 += fx, sum += Channels) {
      const int x1 = std::min(width_, x0 + fx);
      std::uint32_t block[Channels] = {};
      for (const std::uint8_t* p = row + static_cast<std::size_t>(x0) * Channels;
           p < row + static_cast<std::size_t>(x1) * Channels; p += Channels)
        for (int c = 0; c < Channels; ++c) block[c] += p[c];
      for (int c = 0; c < Channels; ++c) sum[c] += block[c];
    }
  }

  void Flush() {
    const int fx = reduction_.FactorX;
    std::uint8_t* out = target_(y_++);
    const std::uint64_t* sum = sums_.data();
    for (int x0 = 0; x0 < width_; x0 += fx, sum += channels_, out += channels_) {
      const std::uint64_t count = static_cast<std::uint64_t>(std::min(fx, width_ - x0)) * rows_;
      if (const std::uint8_t* means = MeanTable(count)) {
        for (int c = 0; c < channels_; ++c) out[c] = means[sum[c]];
      } else {
        for (int c = 0; c < channels_; ++c) out[c] = static_cast<std::uint8_t>((sum[c] + count / 2) / count);
      }
    }
    std::fill(sums_.begin(), sums_.end(), 0);
    rows_ = 0;
  }

  // The rounded mean of every possible sum of count bytes, for the few
  // block sizes of an image (whole blocks, and those cut by the right and
  // bottom edges) when small enough; nullptr otherwise (divide).
  const std::uint8_t* MeanTable(std::uint64_t count) {
    if (count * 255 >= kMaxMeanTable) return nullptr;
    for (const auto& [n, table] : means_)
      if (n == count) return table.data();
    if (means_.size() >= 4) return nullptr;
    std::vector<std::uint8_t> table(count * 255 + 1);
    for (std::size_t sum = 0; sum < table.size(); ++sum)
      table[sum] = static_cast<std::uint8_t>((sum + count / 2) / count);
    means_.emplace_back(count, std::move(table));
    return means_.back().second.data();
  }
  static constexpr std::uint64_t kMaxMeanTable = std::uint64_t{1} << 16;

  std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> means_;
  int width_;
  int channels_;
  TReduction reduction_;
  std::function<std::uint8_t*(int)> target_;
  std::vector<std::uint64_t> sums_;
  int rows_ = 0;
  int y_ = 0;
};

// ---- Building rasters ---------------------------------------------------

// Colour image to opaque ARGB; colour keys (raw sample ranges) give
// transparent pixels.
void BuildColour(const TSamples& s, const TPDFColorSpace& space, const std::vector<double>& decode,
                 const std::vector<int>& colourKey, TPDFRaster& raster, TReduction reduction = {}) {
  raster.Allocate(TPDFRaster::Format::ARGB32, reduction.Width(s.Width), reduction.Height(s.Height));
  const int n = s.Components;
  const std::size_t count = static_cast<std::size_t>(s.Width);
  const double maxValue = static_cast<double>((1u << s.Bits) - 1);
  if (space.PaintsNothing()) return;  // all transparent
  // Rows go straight into the raster, or through one full-width row into
  // the reducer.
  std::vector<std::uint32_t> line(reduction.Active() ? count : 0);
  TRowReducer reducer(s.Width, 4, reduction, [&raster](int y) { return raster.Row(y); });
  auto rowOut = [&](int y) { return reduction.Active() ? line.data() : RowWords(raster, y); };
  auto rowDone = [&](const std::uint32_t* out) {
    if (reduction.Active()) reducer.Add(reinterpret_cast<const std::uint8_t*>(out));
  };
  std::vector<std::uint16_t> raw(count * n);
  std::vector<std::uint8_t> rgb(count * 3);
  const bool keyed = colourKey.size() >= static_cast<std::size_t>(2 * n);

  auto applyKey = [&](std::uint32_t* out) {
    if (!keyed) return;
    for (std::size_t x = 0; x < count; ++x) {
      bool inside = true;
      for (int c = 0; c < n && inside; ++c) {
        const int v = raw[x * n + c];
        inside = v >= colourKey[2 * c] && v <= colourKey[2 * c + 1];
      }
      if (inside) out[x] = 0;
    }
  };

  if (n == 1 && s.Bits <= 8) {
    // One component of at most 8 bits: a table of every possible colour.
    const int entries = 1 << s.Bits;
    std::vector<float> values(entries);
    for (int v = 0; v < entries; ++v)
      values[v] = static_cast<float>(decode[0] + v * (decode[1] - decode[0]) / maxValue);
    std::vector<std::uint8_t> table(3 * entries);
    space.RowToRGB(values.data(), entries, table.data());
    std::vector<std::uint32_t> words(entries);
    for (int v = 0; v < entries; ++v)
      words[v] = PackARGB(255, table[3 * v], table[3 * v + 1], table[3 * v + 2]);
    // 8-bit grey shown as itself (a plain grey scan): each word is the byte
    // repeated, worked out rather than looked up, many pixels at a time.
    bool plainGrey = s.Bits == 8 && !keyed;
    for (int v = 0; v < entries && plainGrey; ++v)
      plainGrey = words[v] == (0xFF000000u | static_cast<std::uint32_t>(v) * 0x010101u);
    for (int y = 0; y < s.Height; ++y) {
      if (reduction.Active() && !keyed) {  // looked up straight into the reducer
        if (s.Bits == 8) {
          const std::uint8_t* row = PackedRow(s, y);
          reducer.AddWords([&](int x) { return words[row[x]]; });
        } else {
          UnpackRow(s, y, raw.data());
          reducer.AddWords([&](int x) { return words[raw[x]]; });
        }
        continue;
      }
      std::uint32_t* out = rowOut(y);
      if (plainGrey) {
        const std::uint8_t* row = PackedRow(s, y);
        for (std::size_t x = 0; x < count; ++x) out[x] = 0xFF000000u | std::uint32_t{row[x]} * 0x010101u;
      } else if (s.Bits == 8 && !keyed) {  // the bytes are the samples
        const std::uint8_t* row = PackedRow(s, y);
        for (std::size_t x = 0; x < count; ++x) out[x] = words[row[x]];
      } else {
        UnpackRow(s, y, raw.data());
        for (std::size_t x = 0; x < count; ++x) out[x] = words[raw[x]];
        applyKey(out);
      }
      rowDone(out);
    }
    reducer.Finish();
    return;
  }

  const bool plainRGB = space.Name() == "DeviceRGB" && s.Bits == 8 && decode[0] == 0 && decode[1] == 1 &&
                        decode[2] == 0 && decode[3] == 1 && decode[4] == 0 && decode[5] == 1;
  // Per-component tables from raw values to the space's values.
  std::vector<float> tables;
  if (s.Bits <= 8) {
    const int entries = 1 << s.Bits;
    tables.resize(static_cast<std::size_t>(n) * entries);
    for (int c = 0; c < n; ++c)
      for (int v = 0; v < entries; ++v)
        tables[c * entries + v] =
            static_cast<float>(decode[2 * c] + v * (decode[2 * c + 1] - decode[2 * c]) / maxValue);
  }
  std::vector<float> values(count * n);
  for (int y = 0; y < s.Height; ++y) {
    std::uint32_t* out = rowOut(y);
    if (plainRGB && !keyed) {  // the bytes are the colours
      const std::uint8_t* row = PackedRow(s, y);
      for (std::size_t x = 0; x < count; ++x)
        out[x] = PackARGB(255, row[3 * x], row[3 * x + 1], row[3 * x + 2]);
      rowDone(out);
      continue;
    }
    UnpackRow(s, y, raw.data());
    if (plainRGB) {
      for (std::size_t x = 0; x < count; ++x)
        out[x] =
            PackARGB(255, static_cast<std::uint8_t>(raw[3 * x]), static_cast<std::uint8_t>(raw[3 * x + 1]),
                     static_cast<std::uint8_t>(raw[3 * x + 2]));
    } else {
      if (s.Bits <= 8) {
        const int entries = 1 << s.Bits;
        for (std::size_t i = 0; i < count * n; ++i) values[i] = tables[(i % n) * entries + raw[i]];
      } else {
        for (std::size_t i = 0; i < count * n; ++i) {
          const int c = static_cast<int>(i % n);
          values[i] =
              static_cast<float>(decode[2 * c] + raw[i] * (decode[2 * c + 1] - decode[2 * c]) / maxValue);
        }
      }
      space.RowToRGB(values.data(), count, rgb.data());
      for (std::size_t x = 0; x < count; ++x)
        out[x] = PackARGB(255, rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2]);
    }
    applyKey(out);
    rowDone(out);
  }
  reducer.Finish();
}

// A one-component plane: stencil coverage (255 where the mask paints) or
// soft-mask alpha.
struct TPlane {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint8_t> Values;
};

// Reduced, a stencil's coverage is the share of each block that paints.
void BuildStencil(const TSamples& s, const std::vector<double>& decode, TPlane& plane,
                  TReduction reduction = {}) {
  plane.Width = reduction.Width(s.Width);
  plane.Height = reduction.Height(s.Height);
  plane.Values.assign(static_cast<std::size_t>(plane.Width) * plane.Height, 0);
  std::vector<std::uint8_t> line(reduction.Active() ? static_cast<std::size_t>(s.Width) : 0);
  TRowReducer reducer(s.Width, 1, reduction, [&plane](int y) {
    return plane.Values.data() + static_cast<std::size_t>(y) * plane.Width;
  });
  // A sample paints where it decodes to 0: with [0 1] a 0 sample, with [1 0]
  // a 1 sample.
  const std::uint16_t paints = decode[0] > decode[1] ? 1 : 0;
  std::vector<std::uint16_t> raw(static_cast<std::size_t>(s.Width) * s.Components);
  for (int y = 0; y < s.Height; ++y) {
    UnpackRow(s, y, raw.data());
    std::uint8_t* out =
        reduction.Active() ? line.data() : plane.Values.data() + static_cast<std::size_t>(y) * s.Width;
    for (int x = 0; x < s.Width; ++x)
      out[x] = (raw[static_cast<std::size_t>(x) * s.Components] & 1) == paints ? 255 : 0;
    if (reduction.Active()) reducer.Add(out);
  }
  reducer.Finish();
}

void BuildSoftMask(const TSamples& s, const TPDFColorSpace& space, const std::vector<double>& decode,
                   TPlane& plane, TReduction reduction = {}) {
  TPDFRaster grey;
  BuildColour(s, space, decode, {}, grey, reduction);
  plane.Width = grey.Width;
  plane.Height = grey.Height;
  plane.Values.resize(static_cast<std::size_t>(plane.Width) * plane.Height);
  for (int y = 0; y < plane.Height; ++y) {
    const std::uint32_t* in = RowWords(grey, y);
    for (int x = 0; x < plane.Width; ++x)
      plane.Values[static_cast<std::size_t>(y) * plane.Width + x] =
          static_cast<std::uint8_t>((in[x] >> 8) & 0xFF);
  }
}

std::uint8_t Mul255(unsigned a, unsigned b) { return static_cast<std::uint8_t>((a * b + 127) / 255); }

// Applies a mask plane (and a /Matte colour for soft masks) to an opaque or
// colour-keyed ARGB raster. Both are brought to the larger width and height.
void ApplyMask(TPDFRaster& image, const TPlane& mask, const TPDFColor* matte) {
  const int width = std::max(image.Width, mask.Width), height = std::max(image.Height, mask.Height);
  TPDFRaster result;
  const bool same = width == image.Width && height == image.Height;
  if (!same) result.Allocate(TPDFRaster::Format::ARGB32, width, height);
  TPDFRaster& target = same ? image : result;
  for (int y = 0; y < height; ++y) {
    const int iy = static_cast<int>(static_cast<std::int64_t>(y) * image.Height / height);
    const int my = static_cast<int>(static_cast<std::int64_t>(y) * mask.Height / height);
    const std::uint32_t* in = RowWords(image, iy);
    std::uint32_t* out = RowWords(target, y);
    const std::uint8_t* m = mask.Values.data() + static_cast<std::size_t>(my) * mask.Width;
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = in[static_cast<std::int64_t>(x) * image.Width / width];
      const unsigned a = Mul255(p >> 24, m[static_cast<std::int64_t>(x) * mask.Width / width]);
      unsigned r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      if (matte != nullptr) {
        // The colours were blended with the matte colour by the alpha; the
        // premultiplied colour is what remains after taking the matte out.
        const unsigned rest = 255 - a;
        r = r > Mul255(matte->R, rest) ? r - Mul255(matte->R, rest) : 0;
        g = g > Mul255(matte->G, rest) ? g - Mul255(matte->G, rest) : 0;
        b = b > Mul255(matte->B, rest) ? b - Mul255(matte->B, rest) : 0;
        r = std::min(r, a);
        g = std::min(g, a);
        b = std::min(b, a);
      } else {
        r = Mul255(r, a);
        g = Mul255(g, a);
        b = Mul255(b, a);
      }
      out[x] = PackARGB(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(r),
                        static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b));
    }
  }
  if (!same) image = std::move(result);
}

// Parameters common to every image; false with a reason when unusable.
bool ReadInfo(TPDFDocument& document, TPDFDictionary& dict, TPDFDictionary* resources, TRole role,
              TImageInfo& info, std::string& error) {
  const std::int64_t width = IntegerOf(document, dict, "Width", 0);
  const std::int64_t height = IntegerOf(document, dict, "Height", 0);
  if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide) {
    error = "image without a usable size";
    return false;
  }
  info.Width = static_cast<int>(width);
  info.Height = static_cast<int>(height);
  info.ImageMask = role == TRole::StencilMask || BooleanOf(document, &dict, "ImageMask", false);
  const std::int64_t bits = IntegerOf(document, dict, "BitsPerComponent", info.ImageMask ? 1 : 0);
  info.Bits = info.ImageMask ? 1 : static_cast<int>(bits);
  if (!info.ImageMask) {
    TPDFObject* spec = dict.Lookup("ColorSpace");
    if (role == TRole::SoftMask) {
      info.Space = DeviceGraySpace();
    } else if (spec != nullptr) {
      info.Space = MakeColorSpace(document, spec, resources, nullptr);
      if (info.Space == nullptr || info.Space->IsPattern() || info.Space->Components() < 1) {
        error = "image colour space not usable";
        return false;
      }
    }
  }
  return true;
}

bool Decode(TPDFDocument& document, TPDFDictionary& dict, std::string_view raw, TPDFDictionary* resources,
            const TPDFImageHints& hints, TRole role, TPDFDecodedImage& out, TPlane* plane,
            std::string& error) {
  TImageInfo info;
  if (!ReadInfo(document, dict, resources, role, info, error)) return false;
  const std::vector<TFilter> filters = FiltersOf(document, dict);
  TCodec codec = TCodec::None;
  for (const TFilter& f : filters)
    if (CodecOf(f.Name) != TCodec::None) {
      codec = CodecOf(f.Name);
      break;
    }
  // Fax and JBIG2 data are bilevel whatever the dictionary says.
  if (codec == TCodec::CCITT || codec == TCodec::JBIG2) info.Bits = 1;
  // Without a colour space only JPEG and JPEG 2000 say what the samples are.
  if (!info.ImageMask && info.Space == nullptr && codec != TCodec::DCT && codec != TCodec::JPX)
    info.Space = DeviceGraySpace();
  int components = info.Space != nullptr ? info.Space->Components() : 1;
  if (components > kMaxColorComponents) {
    error = "image colour space not usable";
    return false;
  }
  if (static_cast<std::uint64_t>(info.Width) * static_cast<std::uint64_t>(info.Height) * components >
      kMaxImageSamples) {
    error = "image larger than the bound";
    return false;
  }
  if (codec == TCodec::None || codec == TCodec::CCITT || codec == TCodec::JBIG2) {
    if (info.Bits != 1 && info.Bits != 2 && info.Bits != 4 && info.Bits != 8 && info.Bits != 16) {
      error = "image with unusable /BitsPerComponent";
      return false;
    }
  }
  // JPEG and JPEG 2000 decoders scale while decoding (masks of an image at
  // full size, as they always were); samples of the other kinds are reduced
  // while the raster or plane is built from them.
  const TPDFImageHints codecHints = role == TRole::Image ? hints : TPDFImageHints{};
  TSamples s;
  if (!ReadSamples(document, filters, raw, info, components, codecHints, s, error)) return false;
  if (plane == nullptr) out.ShortData = s.Short;
  if (static_cast<std::uint64_t>(s.Width) * static_cast<std::uint64_t>(s.Height) > kMaxImagePixels ||
      s.Width < 1 || s.Height < 1) {
    error = s.Width < 1 || s.Height < 1 ? "image without samples" : "image larger than the bound";
    return false;
  }
  const TReduction reduction =
      codec == TCodec::DCT || codec == TCodec::JPX ? TReduction{} : ReductionFor(s.Width, s.Height, hints);

  if (info.ImageMask) {
    if (s.Components != 1) {
      error = "image mask with more than one component";
      return false;
    }
    if (s.Bits != 1) {
      // A JPEG or JPEG 2000 stencil: threshold the 8-bit samples.
      for (char& c : s.Data) c = static_cast<std::uint8_t>(c) >= 128 ? 1 : 0;
    }
    const std::vector<double> decode = DecodeRanges(document, dict, nullptr, 1, 1, true);
    TPlane stencil;
    BuildStencil(s, decode, stencil, reduction);
    if (s.Check && !s.Check(error)) return false;
    if (plane != nullptr) {
      *plane = std::move(stencil);
      return true;
    }
    out.Stencil = true;
    out.Raster.Allocate(TPDFRaster::Format::A8, stencil.Width, stencil.Height);
    for (int y = 0; y < stencil.Height; ++y)
      std::memcpy(out.Raster.Row(y), stencil.Values.data() + static_cast<std::size_t>(y) * stencil.Width,
                  static_cast<std::size_t>(stencil.Width));
    return true;
  }

  // The codec decides the components when the dictionary's space does not
  // match (or is absent).
  if (info.Space == nullptr || info.Space->Components() != s.Components) {
    if (s.Components == 1)
      info.Space = DeviceGraySpace();
    else if (s.Components == 3)
      info.Space = DeviceRGBSpace();
    else if (s.Components == 4)
      info.Space = DeviceCMYKSpace();
    else {
      error = "image samples do not match the colour space";
      return false;
    }
  }
  const std::vector<double> decode =
      DecodeRanges(document, dict, info.Space.get(), s.Components, s.Bits, s.DecodeApplies);

  if (role == TRole::SoftMask) {
    BuildSoftMask(s, *info.Space, decode, *plane, reduction);
    if (s.Check && !s.Check(error)) return false;
    return true;
  }

  std::vector<int> colourKey;
  TPDFObject* mask = document.Resolve(dict.Lookup("Mask"));
  if (auto* ranges = As<TPDFArray>(mask)) {
    for (double v : Numbers(document, ranges))
      colourKey.push_back(static_cast<int>(std::clamp(std::floor(v + 0.5), -1.0, 65536.0)));
    // Colour keys of a JPEG or JPEG 2000 image are in its 8-bit samples.
  }
  out.Stencil = false;
  BuildColour(s, *info.Space, decode, colourKey, out.Raster, reduction);
  if (s.Check && !s.Check(error)) return false;

  // Soft mask first; a stencil /Mask only when there is none.
  TPlane maskPlane;
  bool haveMask = false;
  TPDFColor matteColour;
  bool haveMatte = false;
  if (auto* smask = document.ResolveAs<TPDFStream>(dict.Lookup("SMask"))) {
    TPDFDecodedImage unused;
    if (!Decode(document, *smask->Dictionary(), smask->RawData(), resources, hints, TRole::SoftMask, unused,
                &maskPlane, error)) {
      error = "soft mask: " + error;
      return false;
    }
    haveMask = true;
    const std::vector<double> matte = Numbers(document, smask->Dictionary()->Lookup("Matte"));
    if (matte.size() >= static_cast<std::size_t>(info.Space->Components())) {
      matteColour = info.Space->ToRGB(matte.data());
      haveMatte = true;
    }
  } else if (!s.Alpha.empty() && IntegerOf(document, dict, "SMaskInData", 0) != 0) {
    maskPlane.Width = s.Width;
    maskPlane.Height = s.Height;
    maskPlane.Values.assign(s.Alpha.begin(), s.Alpha.end());
    haveMask = true;
  } else if (auto* stencil = As<TPDFStream>(mask)) {
    TPDFDecodedImage unused;
    if (!Decode(document, *stencil->Dictionary(), stencil->RawData(), resources, hints, TRole::StencilMask,
                unused, &maskPlane, error)) {
      error = "mask: " + error;
      return false;
    }
    haveMask = true;
  }
  if (haveMask) {
    if (static_cast<std::uint64_t>(std::max(maskPlane.Width, s.Width)) *
            std::max(maskPlane.Height, s.Height) >
        kMaxImagePixels) {
      error = "image larger than the bound";
      return false;
    }
    ApplyMask(out.Raster, maskPlane, haveMatte ? &matteColour : nullptr);
  }
  // Colour-keyed pixels are already 0: transparent black, premultiplied.
  return true;
}

}  // namespace

std::string FullFilterName(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kShort[] = {
      {"AHx", "ASCIIHexDecode"}, {"A85", "ASCII85Decode"},  {"LZW", "LZWDecode"}, {"Fl", "FlateDecode"},
      {"RL", "RunLengthDecode"}, {"CCF", "CCITTFaxDecode"}, {"DCT", "DCTDecode"},
  };
  for (const auto& [abbreviation, full] : kShort)
    if (name == abbreviation) return std::string(full);
  return std::string(name);
}

bool DecodeImageData(TPDFDocument& document, TPDFDictionary& dict, std::string_view raw,
                     TPDFDictionary* resources, const TPDFImageHints& hints, TPDFDecodedImage& out,
                     std::string& error) {
  out = TPDFDecodedImage{};
  if (!Decode(document, dict, raw, resources, hints, TRole::Image, out, nullptr, error)) {
    out = TPDFDecodedImage{};
    return false;
  }
  return true;
}

bool DecodeImageXObject(TPDFDocument& document, TPDFStream& image, TPDFDictionary* resources,
                        const TPDFImageHints& hints, TPDFDecodedImage& out, std::string& error) {
  TPDFDictionary* dict = image.Dictionary();
  if (dict == nullptr) {
    error = "image without a dictionary";
    return false;
  }
  return DecodeImageData(document, *dict, image.RawData(), resources, hints, out, error);
}

}  // namespace leafcutter::engine::render
