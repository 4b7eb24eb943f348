// Shared between the image XObject and inline image readers.
#pragma once

#include <string>
#include <string_view>

#include "engine/render/images/ImageDecoder.h"

namespace leafcutter::engine::render {

// Decodes an image from its dictionary (full key names) and its raw stream
// bytes; the work behind both public entry points.
bool DecodeImageData(TPDFDocument& document, TPDFDictionary& dict, std::string_view raw,
                     TPDFDictionary* resources, const TPDFImageHints& hints, TPDFDecodedImage& out,
                     std::string& error);

// Filter names as written, abbreviations (inline images) expanded.
std::string FullFilterName(std::string_view name);

}  // namespace leafcutter::engine::render
