// Byte-level lexing rules of PDF syntax shared by the object parser, the
// indirect-object loader and later readers (content streams, xref data).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace leafcutter::engine::pdflex {

// Byte classes, one table lookup on the hot scanning loops.
inline constexpr std::uint8_t kWhitespaceClass = 1;
inline constexpr std::uint8_t kDelimiterClass = 2;
inline constexpr std::array<std::uint8_t, 256> kByteClass = [] {
  std::array<std::uint8_t, 256> table{};
  for (unsigned char c : {'\0', '\t', '\n', '\f', '\r', ' '}) table[c] = kWhitespaceClass;
  for (unsigned char c : {'%', '(', ')', '/', '<', '>', '[', ']', '{'}) table[c] = kDelimiterClass;
  return table;
}();

// NUL, tab, line feed, form feed, carriage return, space.
inline bool IsWhitespace(char c) { return kByteClass[static_cast<unsigned char>(c)] == kWhitespaceClass; }

// % ( ) / < > [ ] { (the closing brace is not a delimiter).
inline bool IsDelimiter(char c) { return kByteClass[static_cast<unsigned char>(c)] == kDelimiterClass; }

// Neither whitespace nor a delimiter: a byte of a name or keyword.
inline bool IsRegular(char c) { return kByteClass[static_cast<unsigned char>(c)] == 0; }

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Skips whitespace and comments (to the next CR or LF) from pos.
std::size_t SkipSpaceAndCommentsFrom(std::string_view text, std::size_t pos);
inline std::size_t SkipSpaceAndComments(std::string_view text, std::size_t pos) {
  // Most tokens are followed by one space: settle that inline.
  const std::size_t n = text.size();
  while (pos < n && IsWhitespace(text[pos])) ++pos;
  if (pos < n && text[pos] == '%') return SkipSpaceAndCommentsFrom(text, pos);
  return pos;
}

struct NumberToken {
  std::size_t end = 0;    // position after the token
  bool hasPoint = false;  // a "." occurs in the token (it cannot start a reference)
  double value = 0;
};

// The general number reader (exponents, long mantissas); ReadNumberToken
// hands those forms over to it.
NumberToken ReadNumberTokenGeneral(std::string_view text, std::size_t pos);

// Exact powers of ten as doubles (10^22 is the largest exact one).
inline constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Reads a number token at pos (the byte there is "-", "." or a digit).
// One pass for the common forms ([-]digits[.digits]); the result equals the
// general reader's: a mantissa up to 2^53 over an exact power of ten is one
// correctly rounded division, as the decimal conversion is.
inline NumberToken ReadNumberToken(std::string_view text, std::size_t pos) {
  const char* p = text.data();
  const std::size_t n = text.size();
  std::size_t i = pos;
  const bool negative = p[i] == '-';
  if (negative) ++i;
  std::uint64_t mantissa = 0;
  const std::size_t intStart = i;
  while (i < n && IsDigit(p[i])) {
    mantissa = mantissa * 10 + static_cast<std::uint64_t>(p[i] - '0');
    ++i;
  }
  std::size_t digits = i - intStart;
  bool point = false;
  std::size_t fraction = 0;
  if (i < n && p[i] == '.') {
    point = true;
    const std::size_t fracStart = ++i;
    while (i < n && IsDigit(p[i])) {
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(p[i] - '0');
      ++i;
    }
    fraction = i - fracStart;
    digits += fraction;
  }
  constexpr std::uint64_t kExactLimit = std::uint64_t{1} << 53;
  if ((i < n && p[i] == 'E') || digits > 19 || mantissa > kExactLimit || fraction > 22)
    return ReadNumberTokenGeneral(text, pos);
  NumberToken token;
  token.end = i;
  token.hasPoint = point;
  if (!point && i - pos <= 8) {
    // Short integers: a lone "-" is 0, and "-0" is plain 0.
    auto v = static_cast<std::int64_t>(mantissa);
    token.value = static_cast<double>(negative ? -v : v);
  } else {
    double v = static_cast<double>(mantissa);
    if (fraction > 0) v /= kExactPowersOfTen[fraction];
    token.value = negative ? -v : v;
  }
  return token;
}

// Decimal conversion: leading spaces, any number of "-", integer digits,
// "." and fraction digits; stops at the first other byte. Locale-free.
double DecimalValue(std::string_view token);

// Rounded to nearest (ties even) and clamped to the int32 range; NaN is 0.
std::int32_t ClampToInt32(double value);

// pos is at "("; finds the closing ")" with nesting and escapes. False when
// the text ends first.
bool FindLiteralStringEnd(std::string_view text, std::size_t pos, std::size_t& end);

// The bytes between the outer parentheses with escapes resolved.
std::string DecodeLiteralString(std::string_view content);

// The bytes between "<" and ">": only hex digits count, an odd count is
// padded with 0.
std::string DecodeHexString(std::string_view content);

// Name bytes after "/" with #xx resolved (a "#" without two hex digits stays).
std::string DecodeName(std::string_view raw);

}  // namespace leafcutter::engine::pdflex
