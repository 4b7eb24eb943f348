// Images in page content: image XObjects and inline images decoded into
// rasters for the painter.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/document/Document.h"
#include "engine/render/base/RenderTypes.h"

namespace leafcutter::engine::render {

// How large the image will be drawn, in device pixels (the lengths of the
// parallelogram's sides); decoders may decode smaller when the image is
// drawn smaller than its pixel size. 0 means unknown.
struct TPDFImageHints {
  double DrawnWidth = 0;
  double DrawnHeight = 0;
};

struct TPDFDecodedImage {
  // ARGB32 for colour images (alpha from /SMask, /Mask or colour keys), A8
  // for a stencil mask (/ImageMask true), painted with the fill colour.
  TPDFRaster Raster;
  bool Stencil = false;
  // The data held fewer samples than the image needs; the rest is drawn as
  // zero samples.
  bool ShortData = false;
};

// Decodes an image XObject. False when it cannot be drawn; error then says
// why in a few words ("JPX data damaged", "image larger than the bound").
bool DecodeImageXObject(TPDFDocument& document, TPDFStream& image, TPDFDictionary* resources,
                        const TPDFImageHints& hints, TPDFDecodedImage& out, std::string& error);

// An inline image: content holds the bytes of a content stream and position
// is the offset (0-based) just after the BI operator. On return position is
// just after EI (or the end of content), whether or not decoding succeeded.
bool DecodeInlineImage(TPDFDocument& document, std::string_view content, std::size_t& position,
                       TPDFDictionary* resources, const TPDFImageHints& hints, TPDFDecodedImage& out,
                       std::string& error);

}  // namespace leafcutter::engine::render
