// PDF text strings: PDFDocEncoding, UTF-16BE with byte-order mark, UTF-16LE.
#include <algorithm>
#include <array>

#include "engine/objects/ObjectModel.h"

namespace leafcutter::engine {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// PDFDocEncoding as published with the PDF standard: bytes that differ from
// ISO Latin-1 are listed here, the rest map to the same code point.
constexpr std::array<char16_t, 256> BuildPdfDocTable() {
  std::array<char16_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = static_cast<char16_t>(i);
  t[0x16] = 0x0017;
  // 0x18-0x1F: spacing accents.
  const char16_t accents[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
  for (int i = 0; i < 8; ++i) t[static_cast<std::size_t>(0x18 + i)] = accents[i];
  t[0x7F] = kReplacement;
  // 0x80-0xA0: punctuation, ligatures and a few letters.
  const char16_t high[33] = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,  // 80-87
                             0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,  // 88-8F
                             0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,  // 90-97
                             0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD,  // 98-9F
                             0x20AC};                                                         // A0
  for (int i = 0; i < 33; ++i) t[static_cast<std::size_t>(0x80 + i)] = high[i];
  t[0xAD] = kReplacement;
  return t;
}

constexpr std::array<char16_t, 256> kPdfDoc = BuildPdfDocTable();

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool IsNoncharacterUnit(char16_t u) { return (u >= 0xFDD0 && u <= 0xFDEF) || u == 0xFFFE || u == 0xFFFF; }

// Applies the replacement rules to UTF-16 units: unpaired surrogates, the
// noncharacters U+FDD0..U+FDEF and code points ending in FFFE/FFFF become
// U+FFFD; valid pairs stay pairs.
std::u16string Sanitize(std::u16string_view in) {
  std::u16string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    char16_t u = in[i];
    if (IsHighSurrogate(u)) {
      if (i + 1 < in.size() && IsLowSurrogate(in[i + 1])) {
        char16_t lo = in[i + 1];
        char32_t cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (lo - 0xDC00);
        if ((cp & 0xFFFE) == 0xFFFE) {
          out += kReplacement;
        } else {
          out += u;
          out += lo;
        }
        ++i;
      } else {
        out += kReplacement;
      }
    } else if (IsLowSurrogate(u) || IsNoncharacterUnit(u)) {
      out += kReplacement;
    } else {
      out += u;
    }
  }
  return out;
}

// The PDFDocEncoding byte for u: its own position first, then the lowest
// byte whose entry is u; -1 when none.
int PdfDocByte(char16_t u) {
  if (u < 256 && kPdfDoc[u] == u) return u;
  for (int b = 0; b < 256; ++b)
    if (kPdfDoc[static_cast<std::size_t>(b)] == u) return b;
  return -1;
}

}  // namespace

char16_t PDFDocEncodingToUnicode(unsigned char byte) { return kPdfDoc[byte]; }

std::u16string DecodeTextString(std::string_view bytes) {
  auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() >= 2 && byteAt(0) == 0xFE && byteAt(1) == 0xFF) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 2; i < bytes.size(); i += 2) {
      unsigned hi = byteAt(i);
      unsigned lo = i + 1 < bytes.size() ? byteAt(i + 1) : 0;  // odd byte padded
      units += static_cast<char16_t>(hi << 8 | lo);
    }
    return Sanitize(units);
  }
  if (bytes.size() >= 2 && byteAt(0) == 0xFF && byteAt(1) == 0xFE) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 2; i < bytes.size(); i += 2) {
      unsigned lo = byteAt(i);
      unsigned hi = i + 1 < bytes.size() ? byteAt(i + 1) : 0;
      units += static_cast<char16_t>(hi << 8 | lo);
    }
    return units;
  }
  std::u16string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) text += kPdfDoc[byteAt(i)];
  return text;
}

std::u16string TPDFString::AsUnicode() const { return DecodeTextString(value_); }

std::string EncodeTextString(std::u16string_view text, bool forceUnicode) {
  // A leading U+E7xx U+F8xx pair carries the length of the text after it.
  if (text.size() >= 2 && (text[0] & 0xFF00) == 0xE700 && (text[1] & 0xFF00) == 0xF800) {
    std::size_t length = static_cast<std::size_t>(text[1] & 0xFF) * 256 + (text[0] & 0xFF);
    text = text.substr(2, std::min(length, text.size() - 2));
  }
  if (!forceUnicode) {
    std::string bytes;
    bytes.reserve(text.size());
    bool all = true;
    for (char16_t u : text) {
      int b = PdfDocByte(u);
      if (b < 0) {
        all = false;
        break;
      }
      bytes += static_cast<char>(b);
    }
    // Bytes that begin like a byte-order mark would read back as UTF-16.
    bool looksLikeMark = bytes.size() >= 2 && ((bytes[0] == '\xFE' && bytes[1] == '\xFF') ||
                                               (bytes[0] == '\xFF' && bytes[1] == '\xFE'));
    if (all && !looksLikeMark) return bytes;
  }
  std::u16string units = Sanitize(text);
  std::string out;
  out.reserve(2 + units.size() * 2);
  out += '\xFE';
  out += '\xFF';
  for (char16_t u : units) {
    out += static_cast<char>(u >> 8);
    out += static_cast<char>(u & 0xFF);
  }
  return out;
}

}  // namespace leafcutter::engine
