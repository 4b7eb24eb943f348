// Content-stream tokeniser.
#include "engine/render/content/ContentLexer.h"

#include <cmath>

namespace leafcutter::engine::render {
namespace {

// Splits content bytes into tokens, one for each call of Next, which skips white space and
// comments and then picks a reader by the first byte. All readers share the cursor pos_ and leave
// it behind what they consumed, so the next call carries on from there. Results land in number_,
// text_ or word_, which later tokens overwrite, so a caller must use a value before reading on.
// The word is a view into the content, whose bytes must outlive it, while text_ is a copy of its
// own.
int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Dictionaries nested deeper than this inside one content token are read
// as flat text; the depth only decides where the token ends.
constexpr int kMaxDictTokenDepth = 64;

}  // namespace

// A comment's line end is left for the outer loop, which takes it as white space, so mixed runs of
// blanks and comments go in one call.
void TContentLexer::SkipSpaceAndComments() {
  while (pos_ < data_.size()) {
    const auto c = static_cast<unsigned char>(data_[pos_]);
    if (IsContentSpace(c)) {
      ++pos_;
    } else if (c == '%') {
      while (pos_ < data_.size() && data_[pos_] != '\n' && data_[pos_] != '\r') ++pos_;
    } else {
      return;
    }
  }
}

TContentToken TContentLexer::Next() {
  SkipSpaceAndComments();
  if (pos_ >= data_.size()) return TContentToken::End;
  const auto c = static_cast<unsigned char>(data_[pos_]);

  // Numbers: [+-] digits [. digits], or [+-] . digits
  if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') {
    // The scan moves a copy of the cursor, so when the run proves to be no number, pos_ still
    // marks its start and the word loop can read it whole.
    std::size_t p = pos_;
    bool negative = false;
    // Repeated signs ("--3") occur in damaged content; read them as one.
    while (p < data_.size() && (data_[p] == '-' || data_[p] == '+')) {
      if (data_[p] == '-') negative = !negative;
      ++p;
    }
    double value = 0;
    bool digits = false;
    while (p < data_.size() && data_[p] >= '0' && data_[p] <= '9') {
      value = value * 10 + (data_[p] - '0');
      digits = true;
      ++p;
    }
    if (p < data_.size() && data_[p] == '.') {
      ++p;
      double scale = 0.1;
      while (p < data_.size() && data_[p] >= '0' && data_[p] <= '9') {
        // For "12.34" the value goes from 12 to 12.3 to 12.34 as the scale shrinks from 0.1 to
        // 0.01.
        value += (data_[p] - '0') * scale;
        scale *= 0.1;
        digits = true;
        ++p;
      }
    }
    // "12/F" ends the number at the slash, but "1-2" and "1.2.3" fail this test and become words.
    const bool ends = p >= data_.size() || IsContentSpace(static_cast<unsigned char>(data_[p])) ||
                      IsContentDelimiter(static_cast<unsigned char>(data_[p]));
    if (digits && ends) {
      pos_ = p;
      // A digit run too long for a double overflows to infinity; storing 0 keeps Number() finite.
      if (!std::isfinite(value)) value = 0;
      number_ = negative ? -value : value;
      return TContentToken::Number;
    }
    if (!digits && ends) {  // a lone sign or point reads as 0
      pos_ = p;
      number_ = 0;
      return TContentToken::Number;
    }
    // otherwise a word such as "1e5": read below
  }

  switch (c) {
    case '/':
      ++pos_;
      ReadName();
      return TContentToken::Name;
    case '(':
      ++pos_;
      ReadLiteralString();
      return TContentToken::String;
    case '<':
      // The cursor stays on the first bracket, because SkipDictionary counts the opening pair
      // itself and keeps it in the text.
      if (pos_ + 1 < data_.size() && data_[pos_ + 1] == '<') {
        SkipDictionary();
        return TContentToken::Dict;
      }
      ++pos_;
      ReadHexString();
      return TContentToken::String;
    case '[':
      ++pos_;
      return TContentToken::ArrayBegin;
    case ']':
      ++pos_;
      return TContentToken::ArrayEnd;
    case ')':
    case '>':
    case '{':
    case '}': {
      // Stray delimiters are words of one byte (unknown operators).
      word_ = data_.substr(pos_, 1);
      // The word loop below stops at delimiters without moving, so this byte has to be consumed
      // here or the lexer would never get past it.
      ++pos_;
      return TContentToken::Word;
    }
    default:
      break;
  }
  const std::size_t start = pos_;
  // Spaces and delimiters were all handled above, so the word has at least one byte.
  while (pos_ < data_.size()) {
    const auto b = static_cast<unsigned char>(data_[pos_]);
    if (IsContentSpace(b) || IsContentDelimiter(b)) break;
    ++pos_;
  }
  word_ = data_.substr(start, pos_ - start);
  return TContentToken::Word;
}

// Expects the slash to be consumed already; a slash followed by a space gives an empty name.
void TContentLexer::ReadName() {
  text_.clear();
  while (pos_ < data_.size()) {
    const auto b = static_cast<unsigned char>(data_[pos_]);
    if (IsContentSpace(b) || IsContentDelimiter(b)) break;
    // "A#20B" becomes "A B"; a # without two hex digits after it stays as an ordinary byte.
    if (b == '#' && pos_ + 2 < data_.size() && HexValue(data_[pos_ + 1]) >= 0 &&
        HexValue(data_[pos_ + 2]) >= 0) {
      text_.push_back(static_cast<char>(HexValue(data_[pos_ + 1]) * 16 + HexValue(data_[pos_ + 2])));
      pos_ += 3;
      continue;
    }
    text_.push_back(static_cast<char>(b));
    ++pos_;
  }
}

void TContentLexer::ReadLiteralString() {
  text_.clear();
  // Starts at 1 for the parenthesis Next consumed. Balanced inner ones are kept, so "(a(b)c)"
  // yields a(b)c.
  int depth = 1;
  while (pos_ < data_.size()) {
    const char b = data_[pos_++];
    if (b == '(') {
      ++depth;
    } else if (b == ')') {
      if (--depth == 0) return;
    } else if (b == '\\') {
      if (pos_ >= data_.size()) return;
      const char e = data_[pos_++];
      switch (e) {
        case 'n':
          text_.push_back('\n');
          break;
        case 'r':
          text_.push_back('\r');
          break;
        case 't':
          text_.push_back('\t');
          break;
        case 'b':
          text_.push_back('\b');
          break;
        case 'f':
          text_.push_back('\f');
          break;
        case '\r':
          // An escaped line end adds nothing to the string, and CR LF must count as one.
          if (pos_ < data_.size() && data_[pos_] == '\n') ++pos_;
          break;
        case '\n':
          break;
        default:
          if (e >= '0' && e <= '7') {
            int value = e - '0';
            // At most three octal digits in all: \101 gives 65, the letter A. The mask below cuts
            // \777, which is 511, to 255.
            for (int i = 0; i < 2 && pos_ < data_.size() && data_[pos_] >= '0' && data_[pos_] <= '7'; ++i)
              value = value * 8 + (data_[pos_++] - '0');
            text_.push_back(static_cast<char>(value & 0xFF));
          } else {
            // Drops only the backslash, which is how an escaped parenthesis enters the text
            // without changing the depth.
            text_.push_back(e);
          }
      }
      continue;
    } else if (b == '\r') {
      // An unescaped end of line is one LF, whatever its form.
      if (pos_ < data_.size() && data_[pos_] == '\n') ++pos_;
      text_.push_back('\n');
      continue;
    }
    text_.push_back(b);
  }
}

void TContentLexer::ReadHexString() {
  text_.clear();
  int high = -1;
  while (pos_ < data_.size()) {
    const auto b = static_cast<unsigned char>(data_[pos_++]);
    if (b == '>') break;
    const int v = HexValue(b);
    // Skipping leaves a pending high digit in place, so a pair may be split by white space.
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      text_.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  // An odd last digit is padded with zero: "<486>" gives the bytes 0x48 and 0x60.
  if (high >= 0) text_.push_back(static_cast<char>(high * 16));
}

void TContentLexer::SkipDictionary() {
  const std::size_t start = pos_;
  int depth = 0;
  while (pos_ < data_.size()) {
    const char b = data_[pos_];
    if (b == '<' && pos_ + 1 < data_.size() && data_[pos_ + 1] == '<') {
      if (depth < kMaxDictTokenDepth) ++depth;
      pos_ += 2;
    } else if (b == '>' && pos_ + 1 < data_.size() && data_[pos_ + 1] == '>') {
      pos_ += 2;
      if (--depth <= 0) break;
    } else if (b == '(') {
      ++pos_;
      // Reading the string whole keeps a ">>" inside it from closing the dictionary.
      ReadLiteralString();
    } else {
      ++pos_;
    }
  }
  // Must come last, since ReadLiteralString uses text_ too; this replaces its leftovers with the
  // raw source.
  text_.assign(data_.substr(start, pos_ - start));
}

}  // namespace leafcutter::engine::render
