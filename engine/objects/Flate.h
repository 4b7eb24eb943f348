// The Flate codec (zlib): inflating with an optional predictor, and the
// compression used when the engine writes streams. This header also gathers
// the other stream decoders for callers that want them all: the shared output
// buffer, the predictors, LZW and the filter chain.
//
// Every decoder takes bytes and returns bytes and never throws on bad data:
// damaged input gives the bytes decoded before the damage. Each takes a size
// limit (default kMaxDecodedStreamBytes); once the output reaches it, the bytes
// decoded so far are the result and no buffer larger than the limit is held.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/objects/DecodeBuffer.h"
#include "engine/objects/EngineLimits.h"
#include "engine/objects/FilterChain.h"
#include "engine/objects/LZWDecode.h"
#include "engine/objects/Predictors.h"

namespace leafcutter::engine {

// Parameters of the predictor that may follow Flate decoding.
struct TPDFFlateParms {
  int Predictor = 1;         // 1 none, 2 TIFF, 10 and up PNG (per-row types)
  int Colors = 1;            // samples per pixel
  int BitsPerComponent = 8;  // bits per sample
  int Columns = 1;           // pixels per row
};

// Inflates a zlib stream. Stops at the stream end, at a data error, at a
// request for a preset dictionary or when the input runs out, returning the
// bytes produced so far; any other zlib failure gives an empty result.
std::string InflateData(std::string_view data, std::size_t maxSize = kMaxDecodedStreamBytes);

// Inflates, then reverses the predictor named in parms (TIFF 2 or PNG 10+).
std::string InflateWithPredictor(std::string_view data, const TPDFFlateParms& parms,
                                 std::size_t maxSize = kMaxDecodedStreamBytes);

// Compresses into a zlib stream at zlib's default level, or at Level (0 to
// 9). Returns an empty string only if zlib fails (out of memory).
std::string DeflateData(std::string_view data, int level = -1);

}  // namespace leafcutter::engine
