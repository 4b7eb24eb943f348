#include "engine/objects/LZWDecode.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/objects/DecodeBuffer.h"
#include "engine/objects/Predictors.h"

namespace leafcutter::engine {

std::string DecodeLZW(std::string_view data, const TPDFLZWParms& parms, bool earlyChange,
                      std::size_t maxSize) {
  constexpr unsigned kClear = 256;
  constexpr unsigned kEndOfData = 257;
  constexpr unsigned kFirstEntry = 258;
  constexpr unsigned kLastEntry = 4095;  // 12-bit codes; later entries overwrite this one
  constexpr int kMinWidth = 9;
  constexpr int kMaxWidth = 12;

  // Each entry names where its string already occurs in the output: an entry
  // is always the previous string plus the first byte that followed it.
  struct Entry {
    std::size_t offset;
    std::size_t length;
  };
  std::vector<Entry> table(kLastEntry + 1);
  TDecodeBuffer out(maxSize, std::min<std::size_t>(data.size() * 3, std::size_t{1} << 20));

  const unsigned growAfterOffset = earlyChange ? 2 : 1;
  int width = kMinWidth;
  unsigned next = kFirstEntry;
  bool tableFull = false;  // entry 4095 holds a string
  std::size_t prevPos = 0;
  std::size_t prevLen = 0;  // 0: no previous string (start, or after a clear code)

  std::uint64_t acc = 0;
  int bits = 0;
  std::size_t pos = 0;
  for (;;) {
    while (bits < width && pos < data.size()) {
      acc = (acc << 8) | static_cast<unsigned char>(data[pos++]);
      bits += 8;
    }
    if (bits < width) break;  // input ran out
    const unsigned code = static_cast<unsigned>(acc >> (bits - width)) & ((1u << width) - 1);
    bits -= width;

    if (code == kClear) {
      width = kMinWidth;
      next = kFirstEntry;
      tableFull = false;
      prevLen = 0;
      continue;
    }
    if (code == kEndOfData) break;

    const std::size_t start = out.Size();
    if (code < 256) {
      if (!out.Push(static_cast<char>(code))) break;
    } else if (code < next || (tableFull && code == kLastEntry)) {
      if (!out.AppendOwn(table[code].offset, table[code].length)) break;
    } else if (code == next && prevLen > 0) {
      // The code being defined right now: previous string + its own first byte.
      if (!out.AppendOwn(prevPos, prevLen)) break;
      if (!out.Push(out.At(prevPos))) break;
    } else {
      break;  // a code that cannot occur yet: the data is damaged
    }

    if (prevLen > 0) {
      table[next] = Entry{prevPos, prevLen + 1};
      if (width < kMaxWidth && next == (1u << width) - growAfterOffset) ++width;
      if (next < kLastEntry) {
        ++next;
      } else {
        tableFull = true;
      }
    }
    prevPos = start;
    prevLen = out.Size() - start;
  }
  return DecodePredictor(out.Take(), parms.Predictor, parms.Colors, parms.BitsPerComponent, parms.Columns);
}

}  // namespace leafcutter::engine
