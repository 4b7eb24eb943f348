// The object parser: PDF syntax to objects of a pool.
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>

#include "engine/objects/EngineLimits.h"
#include "engine/objects/ObjectModel.h"
#include "engine/objects/PdfLexer.h"

namespace leafcutter::engine {

using namespace pdflex;

namespace {

// Work space capacity kept per thread between parses.
constexpr std::size_t kRetainedItems = std::size_t{1} << 20;
constexpr std::size_t kRetainedPairs = std::size_t{1} << 16;
thread_local std::vector<TPDFObject*> tItems;
thread_local std::vector<TPDFPair> tPairs;

}  // namespace

// One parse over one text. Positions are 0-based; nothing here throws on bad
// input: a failure is a missing object (nullptr) and the caller decides.
class TPDFParser {
 public:
  TPDFParser(TPDFStructure& pool, std::string_view text) : pool_(pool), text_(text) {
    // The thread's work space is borrowed for this parse (and given back
    // in the destructor) so that its capacity carries over between parses.
    items_.swap(tItems);
    pairs_.swap(tPairs);
    items_.clear();
    pairs_.clear();
  }
  ~TPDFParser() {
    items_.clear();
    pairs_.clear();
    if (items_.capacity() > kRetainedItems) std::vector<TPDFObject*>().swap(items_);
    if (pairs_.capacity() > kRetainedPairs) std::vector<TPDFPair>().swap(pairs_);
    items_.swap(tItems);
    pairs_.swap(tPairs);
  }
  TPDFParser(const TPDFParser&) = delete;
  TPDFParser& operator=(const TPDFParser&) = delete;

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
    NumberToken first = pos_ == aheadPos_ ? ahead_ : ReadNumberToken(text_, pos_);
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
        // Not a reference: the next parse starts with this very token.
        aheadPos_ = p;
        ahead_ = second;
      }
    }
    return pool_.NewExactNumeric(first.value);
  }

  TPDFObject* ParseLiteralString() {
    std::size_t end = 0;
    if (!FindLiteralStringEnd(text_, pos_, end)) return nullptr;
    std::string value = DecodeLiteralString(text_.substr(pos_ + 1, end - pos_ - 1));
    pos_ = end + 1;
    return pool_.NewStringMoved(std::move(value), false);
  }

  TPDFObject* ParseHexString() {
    std::size_t close = text_.find('>', pos_ + 1);
    std::size_t stop = close == std::string_view::npos ? text_.size() : close;
    std::string value = DecodeHexString(text_.substr(pos_ + 1, stop - pos_ - 1));
    pos_ = close == std::string_view::npos ? text_.size() : close + 1;
    return pool_.NewStringMoved(std::move(value), true);
  }

  // The name at pos_ ("/" there) without escapes resolved; moves pos_ past it.
  std::string_view RawName(bool& escaped) {
    const char* data = text_.data();
    const std::size_t n = text_.size();
    std::size_t end = pos_ + 1;
    escaped = false;
    while (end < n && IsRegular(data[end])) {
      escaped |= data[end] == '#';
      ++end;
    }
    std::string_view raw(data + pos_ + 1, end - pos_ - 1);
    pos_ = end;
    return raw;
  }

  TPDFObject* ParseName() {
    bool escaped = false;
    std::string_view raw = RawName(escaped);
    if (!escaped) return pool_.NewName(raw);
    return pool_.NewName(DecodeName(raw));
  }

  TPDFObject* ParseArray(int depth) {
    if (depth >= kMaxNestingDepth) return TooDeep();
    ++pos_;
    TPDFArray* array = pool_.NewArray();
    // Items collect on the shared work stack, so the array gets one
    // allocation of the exact size.
    const std::size_t base = items_.size();
    for (;;) {
      TPDFObject* item = Parse(depth + 1);
      if (item == nullptr) break;
      items_.push_back(item);
    }
    array->items_.assign(items_.begin() + static_cast<std::ptrdiff_t>(base), items_.end());
    items_.resize(base);
    for (TPDFObject* item : array->items_) TPDFArray::Hold(item);
    if (pos_ < text_.size() && text_[pos_] == ']') ++pos_;
    return array;
  }

  // Stores a pair of a dictionary being parsed. Small dictionaries collect
  // their pairs on the work stack (one exact allocation at the end); from
  // the size where the dictionary keeps a key index they go in directly.
  // Key names are made at the same point as SetItemRaw would make them.
  void AddPair(TPDFDictionary* dict, std::size_t base, bool& direct, std::string_view key,
               TPDFObject* value) {
    if (direct) {
      dict->SetItemRaw(key, value);
      return;
    }
    for (std::size_t i = base; i < pairs_.size(); ++i) {
      TPDFPair& pair = pairs_[i];
      if (pair.Key->Value() == key) {
        TPDFDictionary::Hold(value);
        TPDFDictionary::Unhold(pair.Value);
        pair.Value = value;
        return;
      }
    }
    if (pairs_.size() - base < kStackedPairLimit) {
      TPDFName* name = pool_.NewKeyName(key);
      pairs_.push_back({name, value});
      TPDFDictionary::Hold(name);
      TPDFDictionary::Hold(value);
      return;
    }
    MovePairs(dict, base);
    direct = true;
    dict->SetItemRaw(key, value);
  }

  void MovePairs(TPDFDictionary* dict, std::size_t base) {
    dict->pairs_.assign(pairs_.begin() + static_cast<std::ptrdiff_t>(base), pairs_.end());
    pairs_.resize(base);
  }

  TPDFObject* ParseDictionary(int depth) {
    if (depth >= kMaxNestingDepth) return TooDeep();
    pos_ += 2;
    TPDFDictionary* dict = pool_.NewDictionary();
    const std::size_t base = pairs_.size();
    bool direct = false;
    std::string decoded;
    for (;;) {
      pos_ = SkipSpaceAndComments(text_, pos_);
      bool keyIsName = false;
      std::string_view key;
      if (pos_ < text_.size() && text_[pos_] == '/') {
        // Keys become shared key names, so the name is decoded here instead
        // of making a throw-away name object.
        bool escaped = false;
        key = RawName(escaped);
        if (escaped) {
          decoded = DecodeName(key);
          key = decoded;
        }
        keyIsName = true;
      } else if (Parse(depth + 1) == nullptr) {
        break;  // no key at all
      }
      pos_ = SkipSpaceAndComments(text_, pos_);
      TPDFObject* value = Parse(depth + 1);
      if (value == nullptr || !keyIsName) break;
      if (value != dict) AddPair(dict, base, direct, key, value);
    }
    if (!direct) MovePairs(dict, base);
    pos_ = SkipSpaceAndComments(text_, pos_);
    if (text_.compare(pos_, 2, ">>") == 0) pos_ += 2;
    return dict;
  }

  // Pairs a dictionary collects before it takes them over (the size up to
  // which a dictionary looks keys up by a linear scan).
  static constexpr std::size_t kStackedPairLimit = 12;

  TPDFStructure& pool_;
  std::string_view text_;
  std::size_t pos_ = 0;
  bool tooDeep_ = false;
  // The number token read ahead while looking for "n g R" (at aheadPos_).
  std::size_t aheadPos_ = std::string_view::npos;
  NumberToken ahead_;
  std::vector<TPDFObject*> items_;
  std::vector<TPDFPair> pairs_;
};

TPDFObject* TPDFStructure::ParseObject(std::string_view text, std::size_t& consumed) {
  consumed = 0;
  try {
    TPDFParser parser(*this, text);
    TPDFObject* result = parser.Parse(0);
    if (result == nullptr) return NewNull();
    // Factories and the raw container operations used here leave Modified
    // cleared, so the built objects need no second pass.
    consumed = parser.Position();
    return result;
  } catch (const std::exception&) {
    consumed = 0;
    return NewNull();
  }
}

}  // namespace leafcutter::engine
