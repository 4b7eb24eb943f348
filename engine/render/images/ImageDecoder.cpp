// Image decoding entry points. Until the decoders are in place, every image
// is reported as not drawn; inline image data is still skipped.
#include "engine/render/images/ImageDecoder.h"

namespace leafcutter::engine::render {

bool DecodeImageXObject(TPDFDocument&, TPDFStream&, TPDFDictionary*, const TPDFImageHints&,
                        TPDFDecodedImage&, std::string& error) {
  error = "images are not drawn yet";
  return false;
}

bool DecodeInlineImage(TPDFDocument&, std::string_view content, std::size_t& position,
                       TPDFDictionary*, const TPDFImageHints&, TPDFDecodedImage&,
                       std::string& error) {
  // Skip to the first "EI" that stands alone after "ID".
  const std::size_t id = content.find("ID", position);
  std::size_t p = id == std::string_view::npos ? content.size() : id + 2;
  while (p + 1 < content.size()) {
    const bool before = p == 0 || content[p - 1] == ' ' || content[p - 1] == '\n' || content[p - 1] == '\r' ||
                        content[p - 1] == '\t';
    const bool after = p + 2 >= content.size() || content[p + 2] == ' ' || content[p + 2] == '\n' ||
                       content[p + 2] == '\r' || content[p + 2] == '\t';
    if (content[p] == 'E' && content[p + 1] == 'I' && before && after) {
      position = p + 2;
      error = "images are not drawn yet";
      return false;
    }
    ++p;
  }
  position = content.size();
  error = "images are not drawn yet";
  return false;
}

}  // namespace leafcutter::engine::render
