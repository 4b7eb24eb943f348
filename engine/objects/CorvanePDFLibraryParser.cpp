// The object parser: PDF syntax to objects of a pool.
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>

#include "engine/objects/CorvanePDFLibraryStructure.h"
#include "engine/objects/EngineLimits.h"
#include "engine/objects/PdfLexer.h"

namespace leafcutter::engine {

using namespace pdflex;

// One parse over one text. Positions are 0-based; nothing here throws on bad
// input: a failure is a missing object (nullptr) and the caller decides.
class TPDFParser {
 public:
  TPDFParser(TPDFStructure& pool, std::string_view text, std::size_t pos)
      : pool_(pool), text_(text), pos_(pos) {}

  std::size_t Position() const { return pos_; }

  // One object at the current position (after skipping), or nullptr with the
  // position back where the token started.
  TPDFObject* Parse(int depth) {
    if (tooDeep_) return nullptr;
    pos_ = SkipSpaceAndComments(text_, pos_);
    if (pos_ >= text_.size()) return nullptr;
    const char c = text_[pos_];
    switch (c) {
      case '<':
        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '<') return ParseDictionary(depth);
        return ParseHexString();
      case '[':
        return ParseArray(depth);
      case '(':
        return ParseLiteralString();
      case '/':
        return ParseName();
      case 't':
        if (Keyword("true")) return pool_.NewBoolean(true);
        return nullptr;
      case 'f':
        if (Keyword("false")) return pool_.NewBoolean(false);
        return nullptr;
      case 'n':
        if (Keyword("null")) return pool_.NewNull();
        return nullptr;
      default:
        if (c == '-' || c == '.' || IsDigit(c)) return ParseNumberOrReference();
        return nullptr;
    }
  }

 private:
  // Nesting beyond the limit: no object here, and every enclosing container
  // ends at this point too (else each level would start fresh siblings).
  TPDFObject* TooDeep() {
    tooDeep_ = true;
    return nullptr;
  }

  bool Keyword(std::string_view word) {
    if (text_.compare(pos_, word.size(), word) != 0) return false;
    std::size_t end = pos_ + word.size();
    if (end < text_.size() && !IsWhitespace(text_[end]) && !IsDelimiter(text_[end])) return false;
    pos_ = end;
    return true;
  }

  TPDFObject* ParseNumberOrReference() {
    NumberToken first = ReadNumberToken(text_, pos_);
    pos_ = first.end;
    if (!first.hasPoint) {
      std::size_t p = SkipSpaceAndComments(text_, pos_);
      if (p < text_.size() && IsDigit(text_[p])) {
        NumberToken second = ReadNumberToken(text_, p);
        std::size_t q = SkipSpaceAndComments(text_, second.end);
        if (q < text_.size() && text_[q] == 'R') {
          pos_ = q + 1;
          return pool_.NewRef(ClampToInt32(first.value), ClampToInt32(second.value));
        }
      }
    }
    return pool_.NewNumeric(first.value);
  }

  TPDFObject* ParseLiteralString() {
    std::size_t end = 0;
    if (!FindLiteralStringEnd(text_, pos_, end)) return nullptr;
    std::string value = DecodeLiteralString(text_.substr(pos_ + 1, end - pos_ - 1));
    pos_ = end + 1;
    return pool_.NewString(value, false);
  }

  TPDFObject* ParseHexString() {
    std::size_t close = text_.find('>', pos_ + 1);
    std::size_t stop = close == std::string_view::npos ? text_.size() : close;
    std::string value = DecodeHexString(text_.substr(pos_ + 1, stop - pos_ - 1));
    pos_ = close == std::string_view::npos ? text_.size() : close + 1;
    return pool_.NewString(value, true);
  }

  TPDFObject* ParseName() {
    std::size_t end = pos_ + 1;
    while (end < text_.size() && !IsWhitespace(text_[end]) && !IsDelimiter(text_[end])) ++end;
    std::string value = DecodeName(text_.substr(pos_ + 1, end - pos_ - 1));
    pos_ = end;
    return pool_.NewName(value);
  }

  TPDFObject* ParseArray(int depth) {
    if (depth >= kMaxNestingDepth) return TooDeep();
    std::size_t start = pos_;
    ++pos_;
    TPDFArray* array = pool_.NewArray();
    bool reserved = false;
    for (;;) {
      TPDFObject* item = Parse(depth + 1);
      if (item == nullptr) break;
      array->AddRaw(item);
      if (!reserved && array->items_.size() == 1 && item->Kind() == TPDFObjectKind::IndRef) {
        reserved = true;
        ReserveForReferences(array, start);
      }
    }
    if (pos_ < text_.size() && text_[pos_] == ']') ++pos_;
    return array;
  }

  // Long /Kids-style arrays: count the R letters up to the next "]" once.
  // Regions already counted for an enclosing array are not counted again, so
  // the scans stay linear over the whole text.
  void ReserveForReferences(TPDFArray* array, std::size_t start) {
    if (start < scannedUpTo_) return;
    std::size_t close = text_.find(']', pos_);
    std::size_t stop = close == std::string_view::npos ? text_.size() : close;
    std::size_t count = 0;
    for (std::size_t i = pos_; i < stop; ++i)
      if (text_[i] == 'R') ++count;
    scannedUpTo_ = stop;
    array->Reserve(count);
  }

  TPDFObject* ParseDictionary(int depth) {
    if (depth >= kMaxNestingDepth) return TooDeep();
    pos_ += 2;
    TPDFDictionary* dict = pool_.NewDictionary();
    std::string key;
    for (;;) {
      pos_ = SkipSpaceAndComments(text_, pos_);
      bool keyIsName = false;
      if (pos_ < text_.size() && text_[pos_] == '/') {
        // Keys become shared key names, so the name is decoded here instead
        // of making a throw-away name object.
        std::size_t end = pos_ + 1;
        while (end < text_.size() && !IsWhitespace(text_[end]) && !IsDelimiter(text_[end])) ++end;
        key = DecodeName(text_.substr(pos_ + 1, end - pos_ - 1));
        pos_ = end;
        keyIsName = true;
      } else if (Parse(depth + 1) == nullptr) {
        break;  // no key at all
      }
      pos_ = SkipSpaceAndComments(text_, pos_);
      TPDFObject* value = Parse(depth + 1);
      if (value == nullptr || !keyIsName) break;
      if (value != dict) dict->SetItemRaw(key, value);
    }
    pos_ = SkipSpaceAndComments(text_, pos_);
    if (text_.compare(pos_, 2, ">>") == 0) pos_ += 2;
    return dict;
  }

  TPDFStructure& pool_;
  std::string_view text_;
  std::size_t pos_;
  std::size_t scannedUpTo_ = 0;
  bool tooDeep_ = false;
};

TPDFObject* TPDFStructure::ParseObject(std::string_view text, std::size_t& consumed,
                                       std::size_t startPos) {
  consumed = 0;
  if (startPos == 0 || startPos > text.size()) return NewNull();
  try {
    TPDFParser parser(*this, text, startPos - 1);
    TPDFObject* result = parser.Parse(0);
    if (result == nullptr) return NewNull();
    // Factories and the raw container operations used here leave Modified
    // cleared, so the built objects need no second pass.
    consumed = parser.Position() - (startPos - 1);
    return result;
  } catch (const std::exception&) {
    consumed = 0;
    return NewNull();
  }
}

}  // namespace leafcutter::engine
