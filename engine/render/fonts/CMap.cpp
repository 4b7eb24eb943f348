// CMap text reading and code lookup.
#include "engine/render/fonts/CMap.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "engine/render/fonts/FontData.h"
#include "engine/render/fonts/FontLimits.h"

namespace leafcutter::engine::render {
namespace {

// Reads CMap text into sorted ranges from codes to CIDs or Unicode text, splits strings into codes
// and looks them up. TLexer produces the tokens, TPDFCMapParser::Run fills a TPDFCMap from them,
// and Finish sorts it, which has to happen before any lookup. Codes are stored with their byte
// count in the upper 32 bits, so <41> becomes 0x100000041 and <0041> becomes 0x200000041, and
// codes of different lengths never match each other. Lookup and Unicode try a map's own entries
// first and then follow used_ to a limited depth. PredefinedCMap keeps the built-in maps in one
// cache guarded by a mutex.
std::uint64_t Key(std::uint32_t code, int bytes) { return (std::uint64_t(bytes) << 32) | code; }

// Other covers what the parser can ignore: dictionary brackets, braces, literal strings and a
// stray closing parenthesis.
enum class TTok { End, Hex, Name, Number, Word, ArrayOpen, ArrayClose, Other };

// A default token has kind End, so returning {} signals the end of the text.
struct TToken {
  TTok Kind = TTok::End;
  std::string Text;  // hex: the decoded bytes; name: without "/"
  double Number = 0;
};

// Just enough PostScript to read CMap files: comments, strings, names,
// numbers, arrays and operator words; dictionaries' << >> are skipped.
class TLexer {
 public:
  // Keeps only a view, so the text must outlive the lexer.
  explicit TLexer(std::string_view text) : s_(text) {}

  // Once the text is used up, each further call returns End again.
  TToken Next() {
    // Loops because a comment may be followed by more space or by another comment before the next
    // token.
    for (;;) {
      while (pos_ < s_.size() && IsSpace(s_[pos_])) ++pos_;
      if (pos_ >= s_.size()) return {};
      if (s_[pos_] != '%') break;
      while (pos_ < s_.size() && s_[pos_] != '\n' && s_[pos_] != '\r') ++pos_;
    }
    const char c = s_[pos_];
    TToken t;
    if (c == '<') {
      // A dictionary's << has to be told apart here, or it would be read as the start of a hex
      // string.
      if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '<') {
        pos_ += 2;
        t.Kind = TTok::Other;
        return t;
      }
      ++pos_;
      t.Kind = TTok::Hex;
      int nibble = -1;
      while (pos_ < s_.size() && s_[pos_] != '>') {
        const int v = HexValue(s_[pos_++]);
        // Spaces and other non-hex characters inside the string are skipped, so <00 41> reads the
        // same as <0041>.
        if (v < 0) continue;
        if (nibble < 0) {
          nibble = v;
        } else {
          t.Text += static_cast<char>(nibble * 16 + v);
          nibble = -1;
        }
      }
      // An odd last digit counts as the high half of a byte: <ABC> gives the bytes AB and C0.
      if (nibble >= 0) t.Text += static_cast<char>(nibble * 16);
      if (pos_ < s_.size()) ++pos_;
      return t;
    }
    if (c == '>') {
      pos_ += (pos_ + 1 < s_.size() && s_[pos_ + 1] == '>') ? 2 : 1;
      t.Kind = TTok::Other;
      return t;
    }
    if (c == '(') {
      // Literal strings are rare in CMaps (registry names); read them flat.
      ++pos_;
      // Balanced inner parentheses belong to the string, so only the one that brings depth to 0
      // ends it. A character after a backslash is taken as it stands and does not count towards
      // depth.
      int depth = 1;
      while (pos_ < s_.size() && depth > 0) {
        const char d = s_[pos_++];
        if (d == '\\' && pos_ < s_.size()) {
          t.Text += s_[pos_++];
        } else if (d == '(') {
          ++depth;
          t.Text += d;
        } else if (d == ')') {
          if (--depth > 0) t.Text += d;
        } else {
          t.Text += d;
        }
      }
      t.Kind = TTok::Other;
      return t;
    }
    if (c == '[' || c == ']' || c == '{' || c == '}') {
      ++pos_;
      t.Kind = c == '[' ? TTok::ArrayOpen : c == ']' ? TTok::ArrayClose : TTok::Other;
      return t;
    }
    const std::size_t start = pos_;
    // The slash is itself a delimiter, so it must be stepped over first or the loop below would
    // stop at once.
    if (c == '/') ++pos_;
    while (pos_ < s_.size() && !IsSpace(s_[pos_]) && !IsDelimiter(s_[pos_])) ++pos_;
    if (pos_ == start) {
      ++pos_;  // a stray delimiter such as ')'
      t.Kind = TTok::Other;
      return t;
    }
    std::string_view word = s_.substr(start, pos_ - start);
    if (word[0] == '/') {
      t.Kind = TTok::Name;
      t.Text = std::string(word.substr(1));
      return t;
    }
    char* end = nullptr;
    const std::string copy(word);
    const double v = std::strtod(copy.c_str(), &end);
    // The whole word must parse as a number; something like 12ab stays a Word.
    if (end != nullptr && *end == '\0' && !copy.empty()) {
      t.Kind = TTok::Number;
      t.Number = v;
      return t;
    }
    t.Kind = TTok::Word;
    t.Text = copy;
    return t;
  }

 private:
  static bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
  }
  static bool IsDelimiter(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
  }
  static int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  std::string_view s_;
  std::size_t pos_ = 0;
};

// A source code from a hex string: its value and length (1 to 4 bytes).
bool CodeOf(const TToken& t, std::uint32_t& code, int& bytes) {
  if (t.Kind != TTok::Hex || t.Text.empty() || t.Text.size() > 4) return false;
  code = 0;
  // The unsigned type matters: a signed char of 0x80 or more would set all the upper bits of the
  // code.
  for (unsigned char b : t.Text) code = code << 8 | b;
  bytes = static_cast<int>(t.Text.size());
  return true;
}

// Reads big-endian UTF-16 units, up to the limit per code. An odd byte at the end is dropped,
// except that a single byte stands for the unit of that value, so <41> and <0041> both give "A".
std::u16string Utf16Of(const std::string& bytes) {
  std::u16string out;
  for (std::size_t i = 0; i + 1 < bytes.size() && out.size() < kMaxUnicodeUnitsPerCode; i += 2)
    out += static_cast<char16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                 static_cast<unsigned char>(bytes[i + 1]));
  if (bytes.size() == 1) out += static_cast<char16_t>(static_cast<unsigned char>(bytes[0]));
  return out;
}

// An unknown glyph name gives an empty string.
std::u16string Utf16OfName(const std::string& glyphName) {
  std::u16string out;
  if (auto u = fontdata::GlyphNameUnicode(glyphName)) {
    // Code points above the 16-bit range need a surrogate pair: for 0x1F600 the remainder is
    // 0xF600, which gives 0xD83D and 0xDE00.
    if (*u >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((*u - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((*u - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(*u);
    }
  }
  return out;
}

}  // namespace

class TPDFCMapParser {
 public:
  // One pass over the tokens. A name or number is remembered until the operator or value that
  // needs it arrives, and each "begin" word hands the lexer to a reader that consumes its block up
  // to the end word.
  static void Run(TPDFCMap& map, std::string_view text, const TPDFCMapResolver& resolver, int depth) {
    TLexer lex(text.substr(0, std::min(text.size(), kMaxCMapTextBytes)));
    std::string lastName;
    // Holds CMapName or WMode while its value is awaited. The next name, number or word clears it,
    // so a key used in some other way can't pick up a distant value.
    std::string pendingKey;
    for (TToken t = lex.Next(); t.Kind != TTok::End; t = lex.Next()) {
      if (t.Kind == TTok::Name) {
        if (pendingKey == "CMapName" && map.name_.empty()) {
          map.name_ = t.Text;
          pendingKey.clear();
        } else if (pendingKey.empty() && (t.Text == "CMapName" || t.Text == "WMode")) {
          pendingKey = t.Text;
        } else {
          pendingKey.clear();
        }
        // usecmap comes after its operand, so the latest name has to be kept.
        lastName = t.Text;
        continue;
      }
      if (t.Kind == TTok::Number) {
        if (pendingKey == "WMode") map.wmode_ = t.Number == 1 ? 1 : 0;
        pendingKey.clear();
        continue;
      }
      if (t.Kind != TTok::Word) continue;
      pendingKey.clear();
      if (t.Text == "usecmap") {
        // The depth passed on grows by one per link, which ends chains of maps that use each
        // other.
        if (resolver && !lastName.empty() && depth < kMaxUseCMapDepth) {
          if (TPDFCMapPtr used = resolver(lastName, depth + 1)) map.SetUseCMap(used);
        }
      } else if (t.Text == "begincodespacerange") {
        ReadSpaces(map, lex);
      } else if (t.Text == "begincidrange") {
        ReadCidRanges(map, lex, false);
      } else if (t.Text == "begincidchar") {
        ReadCidRanges(map, lex, true);
      } else if (t.Text == "beginbfchar") {
        ReadBf(map, lex, true);
      } else if (t.Text == "beginbfrange") {
        ReadBf(map, lex, false);
      }
    }
  }

 private:
  // CID and Unicode entries share one limit. The readers still consume the tokens of entries they
  // drop, so the lexer stays in step.
  static bool Full(const TPDFCMap& map) { return map.cid_.size() + map.bf_.size() >= kMaxCMapEntries; }

  // The first token that is not a hex string, normally endcodespacerange, ends the block and is
  // consumed here.
  static void ReadSpaces(TPDFCMap& map, TLexer& lex) {
    for (;;) {
      TToken a = lex.Next();
      if (a.Kind != TTok::Hex) return;
      TToken b = lex.Next();
      if (b.Kind != TTok::Hex) return;
      // Both ends must have the same length, 1 to 4 bytes, because SplitCodes compares them byte
      // by byte.
      if (a.Text.empty() || a.Text.size() > 4 || a.Text.size() != b.Text.size()) continue;
      if (map.spaces_.size() >= kMaxCodespaceRanges) continue;
      TPDFCMap::TSpace s;
      s.Bytes = static_cast<std::uint8_t>(a.Text.size());
      for (std::size_t i = 0; i < a.Text.size(); ++i) {
        s.Low[i] = static_cast<std::uint8_t>(a.Text[i]);
        s.High[i] = static_cast<std::uint8_t>(b.Text[i]);
      }
      map.spaces_.push_back(s);
    }
  }

  // With single set, an entry is a code and a CID, and the code serves as both ends of its range.
  // Otherwise it is low code, high code and the CID of the low code.
  static void ReadCidRanges(TPDFCMap& map, TLexer& lex, bool single) {
    for (;;) {
      TToken a = lex.Next();
      if (a.Kind != TTok::Hex) return;
      TToken b = single ? a : lex.Next();
      TToken v = lex.Next();
      std::uint32_t lo = 0, hi = 0;
      int loBytes = 0, hiBytes = 0;
      if (!CodeOf(a, lo, loBytes) || !CodeOf(b, hi, hiBytes) || v.Kind != TTok::Number) {
        // A word in the value's place is taken as the block's end word; other bad entries are
        // skipped.
        if (v.Kind == TTok::Word) return;
        continue;
      }
      if (hi < lo || v.Number < 0 || v.Number > 0xFFFFFFFF || Full(map)) continue;
      map.cid_.push_back({Key(lo, loBytes), Key(hi, loBytes), static_cast<std::uint32_t>(v.Number)});
    }
  }

  // The destination is a hex string, a glyph name or an array with one text per code. It is read
  // even when the codes are unusable, so that the next entry starts at the right token.
  static void ReadBf(TPDFCMap& map, TLexer& lex, bool single) {
    for (;;) {
      TToken a = lex.Next();
      if (a.Kind != TTok::Hex) return;
      TToken b = single ? a : lex.Next();
      std::uint32_t lo = 0, hi = 0;
      int loBytes = 0, hiBytes = 0;
      const bool codesOk = CodeOf(a, lo, loBytes) && CodeOf(b, hi, hiBytes) && hi >= lo;
      TPDFCMap::TBfRange r;
      r.Low = Key(lo, loBytes);
      r.High = Key(hi, loBytes);
      TToken d = lex.Next();
      if (d.Kind == TTok::Hex) {
        r.Start = Utf16Of(d.Text);
      } else if (d.Kind == TTok::Name) {
        r.Start = Utf16OfName(d.Text);
      } else if (d.Kind == TTok::ArrayOpen) {
        for (TToken e = lex.Next(); e.Kind != TTok::ArrayClose && e.Kind != TTok::End; e = lex.Next()) {
          // Keeps at most one text per code of the range, so <01> <03> takes three and ignores the
          // rest. Unusable items are stored as empty text to keep later ones at their offsets.
          if (r.Listed.size() <= std::size_t(hi - lo))
            r.Listed.push_back(e.Kind == TTok::Hex    ? Utf16Of(e.Text)
                               : e.Kind == TTok::Name ? Utf16OfName(e.Text)
                                                      : u"");
        }
      } else {
        return;
      }
      if (codesOk && !Full(map)) map.bf_.push_back(std::move(r));
    }
  }
};

// The result is not yet const, so a caller can still set its name or direction before sharing it.
std::shared_ptr<TPDFCMap> TPDFCMap::Parse(std::string_view text, const TPDFCMapResolver& resolver,
                                          int depth) {
  auto map = std::make_shared<TPDFCMap>();
  TPDFCMapParser::Run(*map, text, resolver, depth);
  map->Finish();
  return map;
}

// Holds no ranges to sort or search: Lookup sees identity_ and returns the code itself. The single
// codespace range runs from 0000 to FFFF, as Low is zero by default.
std::shared_ptr<TPDFCMap> TPDFCMap::Identity(bool vertical) {
  auto map = std::make_shared<TPDFCMap>();
  map->name_ = vertical ? "Identity-V" : "Identity-H";
  map->wmode_ = vertical ? 1 : 0;
  map->identity_ = true;
  TSpace s;
  s.Bytes = 2;
  s.High[0] = s.High[1] = 0xFF;
  map->spaces_.push_back(s);
  return map;
}

// Must run after the last entry is added, since both lookups use a binary search on Low.
void TPDFCMap::Finish() {
  // Later entries win over earlier ones for the same code: a stable sort
  // keeps file order, and lookup takes the last range that starts at or
  // before the code.
  std::stable_sort(cid_.begin(), cid_.end(), [](const TRange& a, const TRange& b) { return a.Low < b.Low; });
  std::stable_sort(bf_.begin(), bf_.end(),
                   [](const TBfRange& a, const TBfRange& b) { return a.Low < b.Low; });
}

void TPDFCMap::SetUseCMap(TPDFCMapPtr used) {
  // A map that used itself would own itself and never be freed.
  if (!used || used.get() == this) return;
  // Copying the ranges lets SplitCodes work on this map alone, without walking the chain. The
  // entries stay in the used map.
  for (const TSpace& s : used->spaces_) {
    if (spaces_.size() < kMaxCodespaceRanges) spaces_.push_back(s);
  }
  // Vertical writing is inherited, but a WMode read after usecmap still replaces it.
  if (used->wmode_ == 1 && wmode_ == 0) wmode_ = 1;
  used_ = std::move(used);
}

bool TPDFCMap::HasSingleByteCodes() const {
  for (const TSpace& s : spaces_)
    if (s.Bytes == 1) return true;
  return false;
}

// Appends to codes without clearing it. With ranges <00>-<80> and <8140>-<9FFC>, the bytes 41 81
// 40 give the one-byte code 0x41 and then the two-byte code 0x8140.
void TPDFCMap::SplitCodes(std::string_view bytes, std::vector<TPDFCharCode>& codes) const {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  int shortest = 4;
  for (const TSpace& s : spaces_) shortest = std::min<int>(shortest, s.Bytes);
  while (i < n) {
    int take = 0;
    if (spaces_.empty()) {
      // A lone last byte becomes a one-byte code.
      take = n - i >= 2 ? 2 : 1;
    } else {
      // Lengths are tried in rising order, so the shortest matching code wins.
      for (int len = 1; len <= 4 && take == 0 && i + len <= n; ++len) {
        for (const TSpace& s : spaces_) {
          if (s.Bytes != len) continue;
          bool inside = true;
          // Each byte must lie in its own bounds, not just the number as a whole: 81FF is outside
          // <8140>-<9FFC> because FF is above FC.
          for (int k = 0; k < len && inside; ++k) inside = p[i + k] >= s.Low[k] && p[i + k] <= s.High[k];
          if (inside) {
            take = len;
            break;
          }
        }
      }
      // Bytes in no codespace range: one code of the shortest length (the
      // glyph will be .notdef), so the string still advances.
      if (take == 0) take = static_cast<int>(std::min<std::size_t>(shortest, n - i));
    }
    TPDFCharCode c;
    for (int k = 0; k < take; ++k) c.Code = c.Code << 8 | p[i + k];
    c.Bytes = static_cast<std::uint8_t>(take);
    codes.push_back(c);
    i += take;
  }
}

// Returns nothing when no map in the chain has the code. For a range from 0x20 with value 1, code
// 0x41 gives 1 + 0x21 = 34.
std::optional<std::uint32_t> TPDFCMap::Lookup(const TPDFCharCode& code) const {
  const TPDFCMap* map = this;
  for (int depth = 0; map != nullptr && depth <= kMaxUseCMapDepth; ++depth) {
    if (map->identity_) return code.Code;
    const std::uint64_t key = Key(code.Code, code.Bytes);
    // Finds the first range that starts after the code, so the candidates lie just before it. At
    // most eight are tried, which bounds the cost per map.
    auto it = std::upper_bound(map->cid_.begin(), map->cid_.end(), key,
                               [](std::uint64_t k, const TRange& r) { return k < r.Low; });
    // Ranges may overlap: look back over the few that start before the code.
    for (int back = 0; it != map->cid_.begin() && back < 8; ++back) {
      --it;
      if (key >= it->Low && key <= it->High) return it->Value + static_cast<std::uint32_t>(key - it->Low);
    }
    map = map->used_.get();
  }
  return std::nullopt;
}

// Searches as Lookup does, but in bf_ and without regard to identity_. An entry with empty text
// returns an empty string, which differs from the nullopt of a code that has no entry.
std::optional<std::u16string> TPDFCMap::Unicode(const TPDFCharCode& code) const {
  const TPDFCMap* map = this;
  for (int depth = 0; map != nullptr && depth <= kMaxUseCMapDepth; ++depth) {
    const std::uint64_t key = Key(code.Code, code.Bytes);
    auto it = std::upper_bound(map->bf_.begin(), map->bf_.end(), key,
                               [](std::uint64_t k, const TBfRange& r) { return k < r.Low; });
    for (int back = 0; it != map->bf_.begin() && back < 8; ++back) {
      --it;
      if (key < it->Low || key > it->High) continue;
      const std::size_t offset = static_cast<std::size_t>(key - it->Low);
      if (!it->Listed.empty()) {
        // A list too short for the code ends the search; neither earlier ranges nor the used map
        // are asked.
        if (offset < it->Listed.size()) return it->Listed[offset];
        return std::nullopt;
      }
      std::u16string text = it->Start;
      // Only the last unit counts up: a range starting at "A" gives "C" for offset 2. Empty text
      // has no last unit to change.
      if (!text.empty()) text.back() = static_cast<char16_t>(text.back() + offset);
      return text;
    }
    map = map->used_.get();
  }
  return std::nullopt;
}

// Returns nullptr for an unknown name or a chain that is too deep.
TPDFCMapPtr PredefinedCMap(std::string_view name, int depth) {
  if (name == "Identity-H" || name == "Identity-V") {
    static const TPDFCMapPtr h = TPDFCMap::Identity(false);
    static const TPDFCMapPtr v = TPDFCMap::Identity(true);
    return name == "Identity-H" ? h : v;
  }
  // A map enters the cache only after parsing, so maps that use each other would recurse without
  // end if not for this limit.
  if (depth > kMaxUseCMapDepth) return nullptr;
  // Parsed CMaps are shared read-only by every document of the process.
  static std::mutex mutex;
  // The transparent comparator lets find take the string_view without building a string.
  static std::map<std::string, TPDFCMapPtr, std::less<>> cache;
  {
    // Held only for the search: the mutex is not recursive, and parsing may call this function
    // again on the same thread.
    std::lock_guard<std::mutex> lock(mutex);
    if (auto it = cache.find(name); it != cache.end()) return it->second;
  }
  std::optional<std::string> text = fontdata::PredefinedCMapText(name);
  if (!text) return nullptr;
  // Parsed outside the lock: a /usecmap comes back here for its own entry.
  std::shared_ptr<TPDFCMap> map = TPDFCMap::Parse(
      *text, [](std::string_view used, int d) { return PredefinedCMap(used, d); }, depth);
  // The name must be set before the map is put in the cache, where other threads can reach it.
  if (map->Name().empty()) map->SetName(std::string(name));
  std::lock_guard<std::mutex> lock(mutex);
  // Two threads may have parsed the same map. emplace keeps the one that came first, and both
  // callers get that one.
  auto [it, inserted] = cache.emplace(std::string(name), map);
  return it->second;
}

}  // namespace leafcutter::engine::render
