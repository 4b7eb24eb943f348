// Bodies of the filter fuzz targets, shared with the test that replays the
// saved regression inputs. Each body decodes the input and checks the
// decoders' promises: the output never exceeds the limit, and a smaller limit
// gives a prefix of the larger result. A broken promise aborts.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/objects/FilterChain.h"
#include "engine/objects/Flate.h"
#include "engine/objects/LZWDecode.h"
#include "engine/objects/TextFilters.h"

namespace leafcutter::engine::fuzzing {

// Limits used while fuzzing: large enough for real expansion, small enough
// that a bomb costs milliseconds.
inline constexpr std::size_t kFuzzLimit = std::size_t{1} << 22;
inline constexpr std::size_t kFuzzSmallLimit = 1000;

inline void Require(bool ok) {
  if (!ok) std::abort();
}

inline void RequireBoundedPrefix(const std::string& small, const std::string& large) {
  Require(small.size() <= kFuzzSmallLimit);
  Require(large.size() <= kFuzzLimit);
  Require(large.compare(0, small.size(), small) == 0);
  if (large.size() > kFuzzSmallLimit) Require(small.size() == kFuzzSmallLimit);
}

// First byte picks the predictor, the next three its parameters.
inline void FuzzFlate(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return;
  static constexpr int kPredictors[] = {1, 2, 10, 11, 12, 13, 14, 15};
  static constexpr int kBits[] = {1, 2, 4, 8, 16, 3, 0, 32};
  TPDFFlateParms parms;
  parms.Predictor = kPredictors[data[0] & 7];
  parms.Colors = (data[1] & 0x0F) - 1;  // includes 0 and -1
  parms.BitsPerComponent = kBits[data[2] & 7];
  parms.Columns = data[3] == 0xFF ? 0x7FFFFFFF : data[3];
  std::string_view in(reinterpret_cast<const char*>(data) + 4, size - 4);
  const std::string large = InflateData(in, kFuzzLimit);
  RequireBoundedPrefix(InflateData(in, kFuzzSmallLimit), large);
  const std::string predicted = InflateWithPredictor(in, parms, kFuzzLimit);
  Require(predicted.size() <= large.size());
  if (parms.Predictor == 2) Require(predicted.size() == large.size());
}

// First byte: EarlyChange and predictor; the rest is LZW data.
inline void FuzzLZW(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return;
  const bool early = data[0] & 1;
  TPDFLZWParms parms;
  parms.Predictor = (data[0] & 2) ? 2 : ((data[0] & 4) ? 12 : 1);
  parms.Colors = ((data[0] >> 3) & 3) + 1;
  parms.BitsPerComponent = (data[0] & 0x20) ? 4 : 8;
  parms.Columns = data[1];
  std::string_view in(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::string large = DecodeLZW(in, TPDFLZWParms{}, early, kFuzzLimit);
  RequireBoundedPrefix(DecodeLZW(in, TPDFLZWParms{}, early, kFuzzSmallLimit), large);
  Require(DecodeLZW(in, parms, early, kFuzzLimit).size() <= large.size());
}

// First byte picks ASCII85, ASCIIHex or run length.
inline void FuzzTextFilters(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return;
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      const std::string large = DecodeASCII85(in, kFuzzLimit);
      RequireBoundedPrefix(DecodeASCII85(in, kFuzzSmallLimit), large);
      Require(large.size() <= in.size() * 4);
      break;
    }
    case 1: {
      const std::string large = DecodeASCIIHex(in, kFuzzLimit);
      RequireBoundedPrefix(DecodeASCIIHex(in, kFuzzSmallLimit), large);
      Require(large.size() <= in.size() / 2 + 1);
      break;
    }
    default: {
      const std::string large = DecodeRunLength(in, kFuzzLimit);
      RequireBoundedPrefix(DecodeRunLength(in, kFuzzSmallLimit), large);
      break;
    }
  }
}

// First byte: number of steps (1-4); then one byte per step naming the filter
// and its parameters; the rest is the stream data.
inline void FuzzFilterChain(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return;
  const std::size_t count = (data[0] & 3) + 1;
  if (size < 1 + count) return;
  static const char* const kNames[] = {"FlateDecode", "Fl", "LZWDecode",      "ASCII85Decode",
                                       "A85",         "RL", "ASCIIHexDecode", "DCTDecode"};
  std::vector<FilterStep> steps;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t b = data[1 + i];
    FilterStep step;
    step.name = kNames[b & 7];
    step.hasParms = b & 0x08;
    step.predictor = (b & 0x10) ? 12 : ((b & 0x20) ? 2 : 1);
    step.colors = (b & 0x40) ? 3 : 1;
    step.columns = (b >> 4) + 1;
    step.earlyChange = (b & 0x80) ? 0 : 1;
    steps.push_back(step);
  }
  std::string_view in(reinterpret_cast<const char*>(data) + 1 + count, size - 1 - count);
  const std::string out = DecodeFilterChain(in, steps, kFuzzLimit);
  Require(out.size() <= std::max(kFuzzLimit, in.size()));
}

}  // namespace leafcutter::engine::fuzzing
