#include "engine/objects/TextFilters.h"

#include <algorithm>
#include <cstdint>

#include "engine/objects/DecodeBuffer.h"

namespace leafcutter::engine {

std::string DecodeASCII85(std::string_view data, std::size_t maxSize) {
  // Data cut off before its end marker is not trusted at all.
  const std::size_t end = data.find("~>");
  if (end == std::string_view::npos) return {};

  TDecodeBuffer out(maxSize, end / 5 * 4 + 4);
  std::uint32_t digits[5];
  int count = 0;
  bool room = true;

  auto addDigit = [&](std::uint32_t d) {
    digits[count++] = d;
    if (count < 5) return;
    count = 0;
    std::uint64_t v = 0;
    for (std::uint32_t x : digits) v = v * 85 + x;
    if (v > 0xFFFFFFFFu) v = 0;  // not a 32-bit group: four zero bytes
    const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    room = out.Append(bytes, 4);
  };

  for (std::size_t i = 0; i < end && room; ++i) {
    const unsigned char c = static_cast<unsigned char>(data[i]);
    if (c == 'z') {
      // Stands for five "!" wherever it occurs, even inside a group.
      for (int k = 0; k < 5 && room; ++k) addDigit(0);
    } else if ((c >= '!' && c <= 'u') || c == '~') {
      addDigit(c - '!');
    }
    // Whitespace and any other byte are skipped.
  }

  if (room && count >= 2) {
    const int k = count;
    while (count < 5) digits[count++] = 'u' - '!';
    std::uint64_t v = 0;
    for (std::uint32_t x : digits) v = v * 85 + x;
    if (v >= 0xFFFFFFFFu) v = 0;
    const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    out.Append(bytes, static_cast<std::size_t>(k - 1));
  }
  return out.Take();
}

std::string DecodeASCIIHex(std::string_view data, std::size_t maxSize) {
  TDecodeBuffer out(maxSize, data.size() / 2 + 1);
  // Value of a retained character: 0-15 for hex digits, 16 for other letters,
  // which still occupy their place in a pair but make it invalid.
  constexpr int kNotHex = 16;
  int high = -1;
  for (const char ch : data) {
    const unsigned char c = static_cast<unsigned char>(ch);
    int v;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) {
      v = (c & 0x0F) + 9;
    } else if ((c >= 'G' && c <= 'Z') || (c >= 'g' && c <= 'z')) {
      v = kNotHex;
    } else {
      continue;
    }
    if (high < 0) {
      high = v;
      continue;
    }
    const char byte = (high == kNotHex || v == kNotHex) ? 0 : static_cast<char>(high * 16 + v);
    high = -1;
    if (!out.Push(byte)) return out.Take();
  }
  if (high >= 0) out.Push(high == kNotHex ? 0 : static_cast<char>(high * 16));
  return out.Take();
}

std::string DecodeRunLength(std::string_view data, std::size_t maxSize) {
  TDecodeBuffer out(maxSize, std::min<std::size_t>(data.size() * 2, std::size_t{1} << 20));
  std::size_t i = 0;
  const std::size_t n = data.size();
  while (i < n) {
    const unsigned length = static_cast<unsigned char>(data[i++]);
    if (length < 128) {
      const std::size_t take = std::min<std::size_t>(length + 1, n - i);
      if (!out.Append(data.data() + i, take)) break;
      i += take;
    } else if (length > 128) {
      if (i >= n) break;
      if (!out.AppendRepeated(data[i++], 257 - length)) break;
    } else {
      break;  // 128: end of data
    }
  }
  return out.Take();
}

}  // namespace leafcutter::engine
