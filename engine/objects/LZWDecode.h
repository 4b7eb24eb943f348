// The LZW filter (LZWDecode): variable-width codes of 9 to 12 bits, followed
// by the predictor its parameters name. Bounded like every decoder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/objects/EngineLimits.h"

namespace leafcutter::engine {

// Parameters of the predictor that may follow LZW decoding: predictor 1 none,
// 2 TIFF, 10 and up PNG; samples per pixel, bits per sample, pixels per row.
struct TPDFLZWParms {
  int Predictor = 1;
  int Colors = 1;
  int BitsPerComponent = 8;
  int Columns = 1;
};

// Decodes LZW data (9 to 12-bit codes, most significant bit first). With
// earlyChange the code width grows one entry early, as most writers do. Stops
// at the end-of-data code, at the end of the input or at a code that cannot
// occur yet; then reverses the predictor in parms.
std::string DecodeLZW(std::string_view data, const TPDFLZWParms& parms, bool earlyChange,
                      std::size_t maxSize = kMaxDecodedStreamBytes);

}  // namespace leafcutter::engine
