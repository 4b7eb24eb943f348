// Bodies of the image and colour fuzz targets, shared with the test that
// replays the saved inputs. Input: a dictionary (or colour-space) text, then
// "\nstream\n", then the stream data. The bodies check that decoding keeps
// its promises: a decoded raster is as large as it says, a failure gives a
// reason, colours and function outputs stay finite.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/document/Document.h"
#include "engine/render/color/ColorLimits.h"
#include "engine/render/color/ColorSpace.h"
#include "engine/render/color/PDFFunction.h"
#include "engine/render/images/ImageDecoder.h"

namespace leafcutter::engine::fuzzing {

inline void RequireImage(bool ok) {
  if (!ok) std::abort();
}

// Splits the input into its object text and stream data.
inline void SplitInput(const std::uint8_t* data, std::size_t size, std::string_view& text,
                       std::string_view& body) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = all.find("\nstream\n");
  text = all.substr(0, cut);
  body = cut == std::string_view::npos ? std::string_view() : all.substr(cut + 8);
}

inline void CheckDecoded(bool ok, const render::TPDFDecodedImage& image, const std::string& error) {
  if (!ok) {
    RequireImage(!error.empty());
    return;
  }
  const auto& r = image.Raster;
  RequireImage(r.Width > 0 && r.Height > 0);
  RequireImage(r.Pixels.size() == static_cast<std::size_t>(r.Stride) * r.Height);
  RequireImage(r.Stride >= (r.PixelFormat == render::TPDFRaster::Format::A8 ? r.Width : 4 * r.Width));
}

// An image XObject: the dictionary and its data; odd sizes decode as if the
// image were drawn at 40 x 30 pixels.
inline void FuzzImage(const std::uint8_t* data, std::size_t size) {
  std::string_view text, body;
  SplitInput(data, size, text, body);
  TPDFDocument document;
  document.MakeEmpty();
  TPDFStructure& pool = document.ObjectPool();
  auto* dict = As<TPDFDictionary>(pool.ParseText(text));
  if (dict == nullptr) return;
  TPDFStream* stream = pool.NewStreamWith(dict, body);
  render::TPDFImageHints hints;
  if (size % 2 == 1) hints = {40, 30};
  render::TPDFDecodedImage image;
  std::string error;
  const bool ok = render::DecodeImageXObject(document, *stream, dict, hints, image, error);
  CheckDecoded(ok, image, error);

  // The same bytes as content holding an inline image.
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  std::size_t position = 0;
  const bool inlineOk = render::DecodeInlineImage(document, all, position, dict, hints, image, error);
  CheckDecoded(inlineOk, image, error);
  RequireImage(position <= all.size());
}

// A function (dictionary, stream data for types 0 and 4) evaluated over its
// domain, and the same text read as a colour space.
inline void FuzzColour(const std::uint8_t* data, std::size_t size) {
  std::string_view text, body;
  SplitInput(data, size, text, body);
  TPDFDocument document;
  document.MakeEmpty();
  TPDFStructure& pool = document.ObjectPool();
  TPDFObject* object = pool.ParseText(text);
  if (auto* dict = As<TPDFDictionary>(object)) {
    auto function = render::CreateFunction(document, pool.NewStreamWith(dict, body));
    if (function != nullptr) {
      RequireImage(function->InputCount() >= 1 && function->InputCount() <= render::kMaxColorComponents);
      RequireImage(function->OutputCount() >= 0 && function->OutputCount() <= render::kMaxColorComponents);
      double in[render::kMaxColorComponents], out[render::kMaxColorComponents];
      for (double x : {-1.0, 0.0, 0.25, 0.5, 1.0, 1e9}) {
        for (double& v : in) v = x;
        function->Evaluate(in, out);
        for (int j = 0; j < function->OutputCount(); ++j) RequireImage(std::isfinite(out[j]));
      }
    }
    return;
  }
  render::TPDFRenderReport report;
  auto space = render::MakeColorSpace(document, object, nullptr, &report);
  if (space == nullptr) return;
  const int n = space->Components();
  RequireImage(n >= 0 && n <= render::kMaxColorComponents);
  double values[render::kMaxColorComponents] = {};
  space->InitialColor(values);
  space->ToRGB(values);
  float row[4 * render::kMaxColorComponents];
  for (int i = 0; i < 4 * n; ++i) row[i] = static_cast<float>((i * 37 % 11) / 10.0);
  std::uint8_t rgb[12];
  space->RowToRGB(row, n == 0 ? 0 : 4, rgb);
}

}  // namespace leafcutter::engine::fuzzing
