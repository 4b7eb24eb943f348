#include "platform/Utf8Text.h"

namespace leafcutter::platform {

std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char c = byte(at);
  if (c < 0x80) return 1;
  // Length and the allowed range of the second byte (no overlongs, no
  // surrogates, nothing above U+10FFFF).
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xbf;
  if (c >= 0xc2 && c <= 0xdf) {
    len = 2;
  } else if (c >= 0xe0 && c <= 0xef) {
    len = 3;
    if (c == 0xe0) lo = 0xa0;
    if (c == 0xed) hi = 0x9f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    len = 4;
    if (c == 0xf0) lo = 0x90;
    if (c == 0xf4) hi = 0x8f;
  }
  if (len == 0 || at + len > text.size() || byte(at + 1) < lo || byte(at + 1) > hi) return 0;
  for (std::size_t k = 2; k < len; ++k)
    if (byte(at + k) < 0x80 || byte(at + k) > 0xbf) return 0;
  return len;
}

}  // namespace leafcutter::platform
