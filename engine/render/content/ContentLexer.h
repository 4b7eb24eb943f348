// The tokeniser of content streams: numbers, names, strings, arrays,
// dictionaries and operator words, read straight from the content bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace leafcutter::engine::render {

enum class TContentToken : std::uint8_t {
  End,         // no more bytes
  Number,      // Number holds the value
  Name,        // Text holds the name without "/", #xx escapes resolved
  String,      // Text holds the bytes (literal or hex string)
  ArrayBegin,  // [
  ArrayEnd,    // ]
  Dict,        // << ... >> skipped whole (nested ones too); Text holds the source
  Word,        // an operator or keyword (true, false, null, any unknown word)
};

class TContentLexer {
 public:
  explicit TContentLexer(std::string_view content = {}) : data_(content) {}

  void Reset(std::string_view content) {
    data_ = content;
    pos_ = 0;
  }
  // Reads the next token. Never throws; a token cut by the end of the data
  // ends there.
  TContentToken Next();

  double Number() const { return number_; }
  const std::string& Text() const { return text_; }
  std::string_view WordText() const { return word_; }

  // 0-based position of the next unread byte.
  std::size_t Position() const { return pos_; }
  void SetPosition(std::size_t position) { pos_ = position < data_.size() ? position : data_.size(); }
  std::string_view Data() const { return data_; }

 private:
  void SkipSpaceAndComments();
  void ReadLiteralString();
  void ReadHexString();
  void ReadName();
  void SkipDictionary();

  std::string_view data_;
  std::size_t pos_ = 0;
  double number_ = 0;
  std::string text_;
  std::string_view word_;
};

// True for the PDF white-space bytes (NUL, TAB, LF, FF, CR, space).
inline bool IsContentSpace(unsigned char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0;
}
// True for the PDF delimiters.
inline bool IsContentDelimiter(unsigned char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
         c == '/' || c == '%';
}

}  // namespace leafcutter::engine::render
