// Byte-level lexing rules of PDF syntax shared by the object parser, the
// indirect-object loader and later readers (content streams, xref data).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace leafcutter::engine::pdflex {

// NUL, tab, line feed, form feed, carriage return, space.
inline bool IsWhitespace(char c) {
  switch (c) {
    case '\0': case '\t': case '\n': case '\f': case '\r': case ' ':
      return true;
    default:
      return false;
  }
}

// % ( ) / < > [ ] { (the closing brace is not a delimiter).
inline bool IsDelimiter(char c) {
  switch (c) {
    case '%': case '(': case ')': case '/': case '<': case '>': case '[': case ']': case '{':
      return true;
    default:
      return false;
  }
}

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Skips whitespace and comments (to the next CR or LF) from pos.
std::size_t SkipSpaceAndComments(std::string_view text, std::size_t pos);

struct NumberToken {
  std::size_t end = 0;     // position after the token
  bool hasPoint = false;   // a "." occurs in the token (it cannot start a reference)
  double value = 0;
};

// Reads a number token at pos (the byte there is "-", "." or a digit).
NumberToken ReadNumberToken(std::string_view text, std::size_t pos);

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
