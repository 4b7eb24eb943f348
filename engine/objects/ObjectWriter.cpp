// The PDF text form of objects: numbers, names, strings, arrays,
// dictionaries and streams written into one growing buffer.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/objects/EngineLimits.h"
#include "engine/objects/ObjectModel.h"

namespace leafcutter::engine {

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// Bytes a name writes as #xx.
bool NameNeedsEscape(unsigned char c) {
  if (c <= 32 || c >= 127) return true;
  switch (c) {
    // '#' has to be escaped because it starts an escape itself: a name holding the three bytes #41
    // would otherwise read back as A. The other cases are delimiters, at which a reader would end
    // the name early.
    case '#':
    case '%':
    case '(':
    case ')':
    case '/':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
      return true;
    default:
      return false;
  }
}

// Bytes after which a compact line is broken at the next token.
constexpr std::size_t kCompactLineBytes = 200;

// Tells whether a byte could run together with a number or keyword put right after it. Whitespace
// and delimiters end a token by themselves; everything else, bytes from 128 up included, counts as
// regular.
bool IsRegularChar(char c) {
  switch (c) {
    case ' ':
    case '\n':
    case '\r':
    case '\t':
    case '\f':
    case '\0':
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '%':
      return false;
    default:
      return true;
  }
}

}  // namespace

// Writes objects as PDF text into one growing buffer.
class TPDFWriter {
 public:
  // Readable form. The writer holds only a reference to out, so the string must outlive it, and
  // text already in out stays in front.
  explicit TPDFWriter(std::string& out) : out_(out) {}
  // Compact form. Line lengths are counted from offset 0 of out, so it expects an empty buffer. A
  // null renumber leaves references with their own numbers and generations.
  TPDFWriter(std::string& out, const std::vector<std::int32_t>* renumber)
      : out_(out), compact_(true), renumber_(renumber) {}

  // Containers come back here for their children with depth + 1. obj is dereferenced at once and
  // must not be null; WriteArray and WriteDictionary drop empty entries before they call.
  void Write(const TPDFObject* obj, int depth) {
    switch (obj->Kind()) {
      case TPDFObjectKind::Boolean:
        Separate();
        out_ += static_cast<const TPDFBoolean*>(obj)->Value() ? "true" : "false";
        break;
      case TPDFObjectKind::Null:
        Separate();
        out_ += "null";
        break;
      case TPDFObjectKind::Numeric: {
        Separate();
        auto* number = static_cast<const TPDFNumeric*>(obj);
        // Taken after Separate(), so that DropLeadingZero looks at the first byte of this number
        // and not at the space or line break before it.
        const std::size_t start = out_.size();
        // Exact numbers, such as those the parser makes, keep their full value; the others are
        // rounded to the decimal places set on the pool.
        if (number->Exact())
          WriteExactNumber(number->Value());
        else
          WriteNumber(number->Value(), obj->Pool().DecimalPlaces());
        DropLeadingZero(start);
      } break;
      case TPDFObjectKind::IndRef: {
        auto* ref = static_cast<const TPDFIndRef*>(obj);
        Separate();
        // The table is indexed by old object number and holds the new one. With the table {0, 0,
        // 1}, a reference to object 2 becomes "1 0 R", while objects 1 (entry 0) and 5 (past the
        // end) become null. The number > 0 test comes before the cast, which would turn a negative
        // number into a huge index.
        if (renumber_ != nullptr) {
          const std::int32_t number = ref->RefObjectNumber();
          const std::int32_t target = number > 0 && static_cast<std::size_t>(number) < renumber_->size()
                                          ? (*renumber_)[static_cast<std::size_t>(number)]
                                          : 0;
          if (target <= 0) {
            out_ += "null";
          } else {
            // Renumbered references get generation 0, whatever generation the reference held.
            WriteInt(target);
            out_ += " 0 R";
          }
          break;
        }
        WriteInt(ref->RefObjectNumber());
        out_ += ' ';
        WriteInt(ref->RefGeneration());
        out_ += " R";
        break;
      }
      case TPDFObjectKind::Name:
        WriteName(static_cast<const TPDFName*>(obj)->Value());
        break;
      case TPDFObjectKind::String: {
        auto* s = static_cast<const TPDFString*>(obj);
        // A literal string is never longer than the hex form (an escape
        // takes two bytes, as a hex digit pair does).
        if (!compact_ && s->HexForm())
          WriteHexString(s->Value());
        else
          WriteLiteralString(s->Value());
        break;
      }
      case TPDFObjectKind::Array:
      case TPDFObjectKind::Dictionary:
      case TPDFObjectKind::Stream:
        // Too deep or already being written further up: a cycle.
        if (depth >= kMaxNestingDepth || obj->writing_) {
          out_ += "null";
          return;
        }
        // The mark is set only while the object's own content is being written. It therefore stops
        // an object nested inside itself, but one that is merely used twice side by side is
        // written in full both times.
        obj->writing_ = true;
        if (obj->Kind() == TPDFObjectKind::Array)
          WriteArray(static_cast<const TPDFArray*>(obj), depth);
        else if (obj->Kind() == TPDFObjectKind::Dictionary)
          WriteDictionary(static_cast<const TPDFDictionary*>(obj), depth);
        else
          WriteStream(static_cast<const TPDFStream*>(obj), depth);
        obj->writing_ = false;
        break;
    }
  }

  // Before a token that starts with a regular character: a space when the
  // text so far ends in one (compact form; the readable form spaces itself).
  void Separate() {
    if (!compact_ || out_.empty()) return;
    // The line break separates the tokens as well, so no space is needed with it. Otherwise "["
    // followed by 1 gives "[1", and a 2 after that gives "[1 2".
    if (out_.size() - lineStart_ > kCompactLineBytes) {
      out_ += '\n';
      lineStart_ = out_.size();
    } else if (IsRegularChar(out_.back())) {
      out_ += ' ';
    }
  }

  // Before a token that starts with a delimiter: only a line break when the
  // line has grown long.
  void BreakLongLine() {
    if (!compact_ || out_.size() - lineStart_ <= kCompactLineBytes) return;
    out_ += '\n';
    lineStart_ = out_.size();
  }

  // "0.5" and "-0.5" as ".5" and "-.5" (compact form).
  void DropLeadingZero(std::size_t start) {
    if (!compact_) return;
    // Steps over a minus sign, so "-0.5" loses the zero at index 1. Requiring a point after the
    // zero keeps a plain "0" whole.
    std::size_t zero = start < out_.size() && out_[start] == '-' ? start + 1 : start;
    if (zero + 1 < out_.size() && out_[zero] == '0' && out_[zero + 1] == '.') out_.erase(zero, 1);
  }

  void WriteInt(std::int64_t v) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, res.ptr);
  }

  // The shortest plain decimal text that reads back as value (PDF has no
  // exponent form).
  void WriteExactNumber(double value) {
    // PDF has no text for infinity or NaN, so these become 0 too. Handling zero here also avoids
    // "-0".
    if (!std::isfinite(value) || value == 0.0) {
      out_ += '0';
      return;
    }
    // Fixed notation can be long: about 309 digits for the largest doubles and some 326 characters
    // for the smallest ones, plus a sign.
    char buf[400];
    char* end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed).ptr;
    out_.append(buf, end);
  }

  // Fixed decimals, ties to even, trailing zeros dropped; more decimals
  // where the places would keep fewer than kMinSignificantDigits digits.
  void WriteNumber(double value, int places) {
    if (std::isfinite(value) && value != 0.0) {
      // Decimal exponent of the first significant digit: 2 for 123.4 and -3 for 0.00123. Each step
      // below zero asks for one more decimal, so small values don't round away to nothing.
      const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(value))));
      // The requested places are the lower bound, so this only ever adds decimals. std::clamp
      // needs places to be no larger than kMaxWrittenDecimals.
      places = std::clamp(kMinSignificantDigits - 1 - magnitude, places, kMaxWrittenDecimals);
    }
    if (std::isfinite(value) && std::fabs(value) >= 1e15) {
      // No fraction digit is meaningful here; scaling first would only add
      // the rounding noise of the multiplication.
      char buf[400];
      char* end = std::to_chars(buf, buf + sizeof buf, RoundHalfEven(value), std::chars_format::fixed, 0).ptr;
      out_.append(buf, end);
      return;
    }
    // From here the number is handled as an integer count of its last decimal place. Values that
    // round to zero leave as "0" below, before a sign could be written.
    double scaled = RoundHalfEven(value * std::pow(10.0, places));
    if (!std::isfinite(scaled) || scaled == 0.0) {
      out_ += '0';
      return;
    }
    char buf[400];
    char* end;
    bool negative = scaled < 0;
    double magnitude = std::fabs(scaled);
    // Below this bound the value fits a 64-bit integer and the cast is exact, as it is already
    // whole. A value under 1e15 can still pass the bound after scaling, and then the double is
    // printed directly.
    if (magnitude < 9.0e18) {
      end = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint64_t>(magnitude)).ptr;
    } else {
      end = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::fixed, 0).ptr;
    }
    std::string_view digits(buf, static_cast<std::size_t>(end - buf));
    if (negative) out_ += '-';
    if (places == 0) {
      out_ += digits;
      return;
    }
    // At least one digit must stand before the point. For -0.05 with places at 3, the digits "50"
    // are padded to "0050", the point makes it "0.050", and dropping the trailing zero leaves
    // "0.05" after the sign already written.
    std::size_t width = static_cast<std::size_t>(places) + 1;
    std::string text;
    if (digits.size() < width) text.assign(width - digits.size(), '0');
    text += digits;
    text.insert(text.size() - static_cast<std::size_t>(places), 1, '.');
    while (text.back() == '0') text.pop_back();
    // Whole numbers lose the point as well: "2.00" shrinks to "2." and then to "2". The point also
    // stops the loop above from eating zeros of the integer part.
    if (text.back() == '.') text.pop_back();
    out_ += text;
  }

  // No Separate() is needed, since the slash itself ends the token before it.
  void WriteName(const std::string& value) {
    BreakLongLine();
    out_ += '/';
    for (unsigned char c : value) {
      if (NameNeedsEscape(c)) {
        out_ += '#';
        out_ += kHexDigits[c >> 4];
        out_ += kHexDigits[c & 15];
      } else {
        out_ += static_cast<char>(c);
      }
    }
  }

  // Both parentheses are escaped even when balanced, so the value needs no look-ahead. The escape
  // for a carriage return is essential: DecodeLiteralString turns a raw one into a line feed.
  // Other bytes, including zero and those above 127, go out unchanged.
  void WriteLiteralString(const std::string& value) {
    BreakLongLine();
    out_ += '(';
    for (char c : value) {
      switch (c) {
        case '\b':
          out_ += "\\b";
          break;
        case '\t':
          out_ += "\\t";
          break;
        case '\n':
          out_ += "\\n";
          break;
        case '\f':
          out_ += "\\f";
          break;
        case '\r':
          out_ += "\\r";
          break;
        case '(':
          out_ += "\\(";
          break;
        case ')':
          out_ += "\\)";
          break;
        case '\\':
          out_ += "\\\\";
          break;
        default:
          out_ += c;
      }
    }
    out_ += ')';
  }

  void WriteHexString(const std::string& value) {
    BreakLongLine();
    out_ += '<';
    for (unsigned char c : value) {
      out_ += kHexDigits[c >> 4];
      out_ += kHexDigits[c & 15];
    }
    out_ += '>';
  }

  void WriteArray(const TPDFArray* array, int depth) {
    if (compact_) {
      BreakLongLine();
      out_ += '[';
      // Empty slots are skipped, so the items after them move up when the text is read back.
      for (std::size_t i = 0; i < array->Count(); ++i)
        if (const TPDFObject* item = array->Item(static_cast<std::ptrdiff_t>(i))) Write(item, depth + 1);
      out_ += ']';
      return;
    }
    // Counts the current output line, starting at the bracket. Breaks come only after a whole
    // item, so a line can run past 80 bytes by the length of its last item.
    std::size_t lineStart = out_.size();
    out_ += "[ ";
    for (std::size_t i = 0; i < array->Count(); ++i) {
      const TPDFObject* item = array->Item(static_cast<std::ptrdiff_t>(i));
      if (item == nullptr) continue;  // empty slot
      std::size_t itemStart = out_.size();
      Write(item, depth + 1);
      // A line break inside the item restarts the line count.
      for (std::size_t p = out_.size(); p > itemStart; --p) {
        if (out_[p - 1] == '\n') {
          lineStart = p;
          break;
        }
      }
      // A nested dictionary already ends with a line break, which separates it from the next item.
      if (out_.back() != '\n') out_ += ' ';
      if (out_.size() - lineStart > 80) {
        out_ += '\n';
        lineStart = out_.size();
      }
    }
    out_ += ']';
  }

  void WriteDictionary(const TPDFDictionary* dict, int depth) {
    if (compact_) {
      BreakLongLine();
      out_ += "<<";
      for (std::size_t i = 0; i < dict->Count(); ++i) {
        TPDFPair pair = dict->Pair(static_cast<std::ptrdiff_t>(i));
        if (pair.Key == nullptr || pair.Value == nullptr) continue;
        WriteName(pair.Key->Value());
        Write(pair.Value, depth + 1);
      }
      out_ += ">>";
      return;
    }
    out_ += "<<\n";
    for (std::size_t i = 0; i < dict->Count(); ++i) {
      TPDFPair pair = dict->Pair(static_cast<std::ptrdiff_t>(i));
      if (pair.Key == nullptr || pair.Value == nullptr) {
        // The percent sign makes this a PDF comment up to the line break, so a reader skips it and
        // the dictionary stays well formed.
        out_ += "% bug \n";
        continue;
      }
      WriteName(pair.Key->Value());
      out_ += ' ';
      Write(pair.Value, depth + 1);
      if (out_.back() != '\n') out_ += '\n';
    }
    out_ += ">>\n";
  }

  void WriteStream(const TPDFStream* stream, int depth) {
    // The dictionary is a separate object with its own writing mark, so it can take the same depth
    // as the stream.
    Write(stream->Dictionary(), depth);
    // The compact dictionary ends in ">>" without a line break, the readable one brings its own.
    // The data is then copied byte for byte, with no escaping.
    out_ += compact_ ? "\nstream\n" : "stream\n";
    out_ += stream->RawData();
    out_ += "\nendstream";
  }

 private:
  std::string& out_;
  bool compact_ = false;
  const std::vector<std::int32_t>* renumber_ = nullptr;
  std::size_t lineStart_ = 0;  // compact form: where the current line starts
};

void TPDFObject::WriteText(std::string& text) const {
  text.clear();
  TPDFWriter(text).Write(this, 0);
}

// Unlike the other three entry points, this one keeps what out already holds and writes after it.
void TPDFObject::AppendText(std::string& out) const { TPDFWriter(out).Write(this, 0); }

// Clearing matters beyond dropping old text: the compact writer measures its first line from
// offset 0.
void TPDFObject::WriteCompactText(std::string& text, const std::vector<std::int32_t>* renumber) const {
  text.clear();
  TPDFWriter(text, renumber).Write(this, 0);
}

std::string TPDFObject::Text() const {
  std::string text;
  TPDFWriter(text).Write(this, 0);
  return text;
}

}  // namespace leafcutter::engine
