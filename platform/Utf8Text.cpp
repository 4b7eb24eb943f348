/*
 * Checks UTF-8 and converts between it and UTF-16 without ever failing on bad input. Each
 * direction takes one code point at a time: NextUtf16CodePoint feeds AppendUtf8, and
 * Utf8SequenceLength tells Utf8ToUtf16 how many bytes to decode.
 */
#include "platform/Utf8Text.h"

namespace leafcutter::platform {

std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char c = byte(at);
  if (c < 0x80) return 1;
  // Length and the allowed range of the second byte (no overlongs, no
  // surrogates, nothing above U+10FFFF).
  std::size_t len = 0;
  // Only the second byte has a narrower range after some lead bytes: E0 80 would be overlong, ED
  // A0 a surrogate, F0 80 overlong and F4 90 above U+10FFFF.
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
  // The length is tested before the second byte is read, so a cut sequence at the end reads
  // nothing past the text.
  if (len == 0 || at + len > text.size() || byte(at + 1) < lo || byte(at + 1) > hi) return 0;
  for (std::size_t k = 2; k < len; ++k)
    if (byte(at + k) < 0x80 || byte(at + k) > 0xbf) return 0;
  return len;
}

char32_t NextUtf16CodePoint(std::u16string_view text, std::size_t& at) {
  const char32_t c = text[at++];
  if (c < 0xD800 || c > 0xDFFF) return c;
  // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A unit that does not complete the
  // pair is not consumed and is read by the next call.
  if (c <= 0xDBFF && at < text.size() && text[at] >= 0xDC00 && text[at] <= 0xDFFF)
    return 0x10000 + ((c - 0xD800) << 10) + (text[at++] - 0xDC00);
  return 0xFFFD;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // U+20AC becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) AppendUtf8(out, NextUtf16CodePoint(text, i));
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t len = Utf8SequenceLength(text, i);
    char32_t c = 0xFFFD;
    if (len != 0) {
      // Indexed by sequence length: the bits of the lead byte that belong to the code point, such
      // as the low 4 of E2 in a sequence of three.
      static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
      c = static_cast<unsigned char>(text[i]) & kLeadBits[len];
      for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    // A bad byte moves on by one only, so a valid sequence right after it is still found.
    i += len != 0 ? len : 1;
    if (c >= 0x10000) {
      // The reverse of the pairing above: U+1F600 leaves 0xF600, whose upper part 0x3D and lower
      // part 0x200 give D83D DE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

}  // namespace leafcutter::platform
