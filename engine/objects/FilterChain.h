// The filter chain: runs a stream's filters in order over its raw data.
// Stream dictionaries are read into steps by the stream-decoding unit
// (StreamDecode.h); the image decoder builds its own steps.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/objects/EngineLimits.h"

namespace leafcutter::engine {

// One filter of a stream's /Filter list with its /DecodeParms entries already
// read (values not given, or not numbers, keep these defaults).
struct FilterStep {
  std::string name;       // filter name without the slash, e.g. "FlateDecode"
  bool hasParms = false;  // a parameter dictionary was given for this filter
  int predictor = 1;
  int colors = 1;
  int bitsPerComponent = 8;
  int columns = 1;
  int earlyChange = 1;
};

// Applies the filters in order to raw stream data. Known names: FlateDecode/Fl,
// RunLengthDecode/RL, ASCII85Decode/A85, ASCIIHexDecode, LZWDecode (compared
// exactly). Any other name (DCTDecode, JPXDecode, CCITTFaxDecode, Crypt, ...)
// passes the data on unchanged. Every step is bounded by maxSize.
std::string DecodeFilterChain(std::string_view raw, const std::vector<FilterStep>& steps,
                              std::size_t maxSize = kMaxDecodedStreamBytes);

}  // namespace leafcutter::engine
