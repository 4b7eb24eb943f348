/*
 * Reads the lowest level of PDF syntax: it skips blanks and comments, measures number and string
 * tokens, and decodes numbers, strings and names into plain values. The functions share no state;
 * each works on a text view and, where it moves through the text, on a position handed in by the
 * caller. For a literal string the parser first asks for the closing parenthesis and then has the
 * content between decoded. Malformed input doesn't throw here: it yields a fallback value, a
 * shorter token or false.
 */
#include "engine/objects/PdfLexer.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "engine/objects/ObjectModel.h"

namespace leafcutter::engine::pdflex {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Strict integer conversion: optional sign and at least one digit, nothing
// else; false on overflow.
bool StrictInteger(std::string_view s, std::int64_t limit, std::int64_t& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
    negative = s[i] == '-';
    ++i;
  }
  if (i >= s.size()) return false;
  std::int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (!IsDigit(s[i])) return false;
    v = v * 10 + (s[i] - '0');
    if (v > limit) return false;
  }
  value = negative ? -v : v;
  return true;
}

}  // namespace

// A comment ends before its line break, which the outer loop then handles as ordinary whitespace.
// If nothing else follows, the result is the text length.
std::size_t SkipSpaceAndCommentsFrom(std::string_view text, std::size_t pos) {
  const std::size_t n = text.size();
  while (pos < n) {
    char c = text[pos];
    if (IsWhitespace(c)) {
      ++pos;
    } else if (c == '%') {
      while (pos < n && text[pos] != '\n' && text[pos] != '\r') ++pos;
    } else {
      break;
    }
  }
  return pos;
}

// Reads as far as the text looks like a plain decimal and ignores the rest. Several minus signs
// count as one, so "--5" is -5, and text without digits gives zero.
double DecimalValue(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  while (i < s.size() && s[i] == '-') {
    negative = true;
    ++i;
  }
  std::size_t intStart = i;
  while (i < s.size() && IsDigit(s[i])) ++i;
  std::string_view intDigits = s.substr(intStart, i - intStart);
  std::string_view fracDigits;
  if (i < s.size() && s[i] == '.') {
    std::size_t f = ++i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    fracDigits = s.substr(f, i - f);
  }
  // Small integers, the common case, without building a text.
  if (fracDigits.empty() && intDigits.size() <= 15) {
    std::int64_t v = 0;
    for (char c : intDigits) v = v * 10 + (c - '0');
    double d = static_cast<double>(v);
    return negative ? -d : d;
  }
  std::string plain;
  plain.reserve(intDigits.size() + fracDigits.size() + 2);
  plain += intDigits.empty() ? std::string_view("0") : intDigits;
  if (!fracDigits.empty()) {
    plain += '.';
    plain += fracDigits;
  }
  double value = 0;
  auto res = std::from_chars(plain.data(), plain.data() + plain.size(), value, std::chars_format::fixed);
  // from_chars reports too large and too small alike and leaves value unset. A nonzero digit
  // before the point means the number was too large; otherwise it was too close to zero.
  if (res.ec == std::errc::result_out_of_range) {
    bool bigInteger = intDigits.find_first_not_of('0') != std::string_view::npos;
    value = bigInteger ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (res.ec != std::errc()) {
    value = 0;
  }
  return negative ? -value : value;
}

namespace {

// The general reader: exponents, long mantissas.
NumberToken ReadNumberTokenSlow(std::string_view text, std::size_t pos) {
  const std::size_t n = text.size();
  NumberToken token;
  // pos must lie inside the text. The first character is taken unchecked, which is how a leading
  // minus sign gets in, so the token is at least one character long.
  bool seenPoint = text[pos] == '.';
  bool seenE = false;
  std::size_t i = pos + 1;
  while (i < n) {
    char c = text[i];
    if (IsDigit(c)) {
      ++i;
    } else if (c == '.' && !seenPoint) {
      seenPoint = true;
      ++i;
    } else if (c == 'E') {
      seenE = true;
      ++i;
    } else {
      break;
    }
  }
  if (seenE) {
    // Exponents such as 1.5E-3 are taken whole.
    i = pos + 1;
    while (i < n && (IsDigit(text[i]) || text[i] == '.' || text[i] == '-' || text[i] == 'E')) ++i;
  }
  token.end = i;
  std::string_view raw = text.substr(pos, i - pos);
  token.hasPoint = raw.find('.') != std::string_view::npos;

  std::string fixed;  // "." gets a leading 0, a trailing "." a 0 after it
  // raw may point into fixed from here on, so fixed has to live as long as raw is used. A lone "."
  // becomes "0.0".
  if (raw.front() == '.' || raw.back() == '.') {
    if (raw.front() == '.') fixed += '0';
    fixed += raw;
    if (raw.back() == '.') fixed += '0';
    raw = fixed;
  }
  std::size_t e = raw.find('E');
  if (e != std::string_view::npos) {
    double mantissa = DecimalValue(raw.substr(0, e));
    std::int64_t k = 0;
    // A missing or malformed exponent counts as 0, so "2E" is simply 2.
    if (!StrictInteger(raw.substr(e + 1), 2147483647, k)) k = 0;
    if (mantissa == 0 || k == 0) {
      token.value = mantissa;
    } else if (k > 0) {
      token.value = mantissa * std::pow(10.0, static_cast<double>(k));
    } else {
      // Dividing by a positive power is more accurate, as 1000 is exact in a double and 0.001 is
      // not: 1.5E-3 becomes 1.5 / 1000.
      token.value = mantissa / std::pow(10.0, static_cast<double>(-k));
    }
  } else if (!token.hasPoint && raw.size() <= 8) {
    std::int64_t v = 0;
    if (!StrictInteger(raw, 2147483647, v)) v = 0;  // a lone "-" is 0
    token.value = static_cast<double>(v);
  } else {
    token.value = DecimalValue(raw);
  }
  return token;
}

}  // namespace

NumberToken ReadNumberTokenGeneral(std::string_view text, std::size_t pos) {
  return ReadNumberTokenSlow(text, pos);
}

// The range checks come before the cast because converting an out-of-range double to an integer is
// undefined. Infinities end up at the nearest limit.
std::int32_t ClampToInt32(double value) {
  if (std::isnan(value)) return 0;
  double r = RoundHalfEven(value);
  if (r >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

// pos is at the opening parenthesis, and end receives the index of its partner: 6 for "(a(b)c)"
// with pos 0. Without a partner the result is false and end is unchanged.
bool FindLiteralStringEnd(std::string_view text, std::size_t pos, std::size_t& end) {
  const std::size_t n = text.size();
  int depth = 1;
  std::size_t i = pos + 1;
  while (i < n) {
    char c = text[i];
    if (c == '\\') {
      // Only these three characters could upset the count if looked at again, so after any other
      // escape it is enough to step over the backslash.
      if (i + 1 < n && (text[i + 1] == '(' || text[i + 1] == ')' || text[i + 1] == '\\'))
        i += 2;
      else
        i += 1;
      continue;
    }
    if (c == '(') {
      ++depth;  // bounded by the text length, no overflow risk in int for < 2 GiB
    } else if (c == ')') {
      if (--depth == 0) {
        end = i;
        return true;
      }
    }
    ++i;
  }
  return false;
}

std::string DecodeLiteralString(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    char c = s[i];
    // An unescaped line end in any form, CR LF included, becomes a single line feed.
    if (c == '\r') {
      out += '\n';
      ++i;
      if (i < n && s[i] == '\n') ++i;
      continue;
    }
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 >= n) {  // a lone final backslash
      ++i;
      continue;
    }
    char d = s[i + 1];
    switch (d) {
      case 'n':
        out += '\n';
        i += 2;
        break;
      case 'r':
        out += '\r';
        i += 2;
        break;
      case 't':
        out += '\t';
        i += 2;
        break;
      case 'b':
        out += '\b';
        i += 2;
        break;
      case 'f':
        out += '\f';
        i += 2;
        break;
      // A backslash before a line end joins the lines: neither goes into the value.
      case '\n':
        i += 2;
        break;
      case '\r':
        i += 2;
        if (i < n && s[i] == '\n') ++i;
        break;
      default:
        // Takes one to three octal digits: \053 is 5 * 8 + 3 = 43, a plus sign, and in \0534 the 4
        // stays an ordinary character. The mask keeps the low byte, so \777 (511) gives 255.
        if (d >= '0' && d <= '7') {
          int value = 0;
          std::size_t j = i + 1;
          for (int k = 0; k < 3 && j < n && s[j] >= '0' && s[j] <= '7'; ++k, ++j)
            value = value * 8 + (s[j] - '0');
          out += static_cast<char>(value & 0xFF);
          i = j;
        } else {
          out += d;  // covers \( \) \\ and unknown escapes
          i += 2;
        }
    }
  }
  return out;
}

std::string DecodeHexString(std::string_view content) {
  std::string out;
  out.reserve(content.size() / 2 + 1);
  int high = -1;
  for (char c : content) {
    // Lower-case digits count: the text is upper-cased before filtering.
    int v = HexValue(c);
    // Anything that isn't a hex digit is skipped, even between the two digits of a pair.
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out += static_cast<char>(high * 16 + v);
      high = -1;
    }
  }
  // An odd last digit is taken as if a 0 followed: "4A7" gives the bytes 4A and 70.
  if (high >= 0) out += static_cast<char>(high * 16);
  return out;
}

std::string DecodeName(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // An incomplete or invalid escape stays as it is, so "A#4" keeps its three characters. Decoded
    // bytes aren't looked at again: "#2320" becomes "#20", not a space.
    if (raw[i] == '#' && i + 2 < raw.size() && HexValue(raw[i + 1]) >= 0 && HexValue(raw[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(raw[i + 1]) * 16 + HexValue(raw[i + 2]));
      i += 2;
    } else {
      out += raw[i];
    }
  }
  return out;
}

}  // namespace leafcutter::engine::pdflex
