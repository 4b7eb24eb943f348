// JBIG2 (ITU-T T.88) decoding for JBIG2Decode streams.
#pragma once

#include <string>
#include <string_view>

namespace leafcutter::engine::render {

// The decoded page of an embedded JBIG2 stream.
struct TJBIG2Page {
  int Width = 0;
  int Height = 0;
  // Packed rows of (Width + 7) / 8 bytes, most significant bit first, with the
  // filter's bit sense.
  std::string Bits;
  bool Damaged = false;  // something could not be decoded; Bits holds what was
  std::string Error;     // why, when Damaged
};

// Decodes the embedded stream (no file header) with the segments of the
// /JBIG2Globals stream first.
TJBIG2Page DecodeJBIG2(std::string_view data, std::string_view globals);

}  // namespace leafcutter::engine::render
