// The text and byte-oriented stream filters: ASCII85, ASCIIHex and run length.
// Like the other decoders they never throw on bad data, and they stop at
// maxSize output bytes, returning what was decoded up to there.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/objects/EngineLimits.h"

namespace leafcutter::engine {

// Decodes ASCII85 data. The data must contain the end marker "~>", otherwise
// the result is empty; what follows the marker is ignored. "z" stands for four
// zero bytes, bytes outside "!".."u" are skipped, a group whose value exceeds
// 2^32 - 1 gives four zero bytes, and a final group of 2 to 4 characters gives
// one byte fewer than its length.
std::string DecodeASCII85(std::string_view data, std::size_t maxSize = kMaxDecodedStreamBytes);

// Decodes ASCIIHex data as stored in a stream. ASCII letters and digits count
// (case does not matter), every other byte is skipped; an odd count is padded
// with "0", and a pair that is not hexadecimal gives 0. The surrounding "<" and
// ">", if the caller adds them, are skipped like any other punctuation.
std::string DecodeASCIIHex(std::string_view data, std::size_t maxSize = kMaxDecodedStreamBytes);

// Decodes run-length data: a length byte L < 128 copies the next L + 1 bytes,
// L > 128 repeats the next byte 257 - L times, and 128 ends the data. Runs cut
// short by the end of the input give what is there.
std::string DecodeRunLength(std::string_view data, std::size_t maxSize = kMaxDecodedStreamBytes);

}  // namespace leafcutter::engine
