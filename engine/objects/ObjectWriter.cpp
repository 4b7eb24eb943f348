// The PDF text form of objects: numbers, names, strings, arrays,
// dictionaries and streams written into one growing buffer.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/objects/CorvanePDFLibraryStructure.h"
#include "engine/objects/EngineLimits.h"

namespace leafcutter::engine {

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// Bytes a name writes as #xx.
bool NameNeedsEscape(unsigned char c) {
  if (c <= 32 || c >= 127) return true;
  switch (c) {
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

}  // namespace

// Writes objects as PDF text into one growing buffer.
class TPDFWriter {
 public:
  explicit TPDFWriter(std::string& out) : out_(out) {}

  void Write(const TPDFObject* obj, int depth) {
    switch (obj->Kind()) {
      case TPDFObjectKind::Boolean:
        out_ += static_cast<const TPDFBoolean*>(obj)->Value() ? "true" : "false";
        break;
      case TPDFObjectKind::Null:
        out_ += "null";
        break;
      case TPDFObjectKind::Numeric: {
        auto* number = static_cast<const TPDFNumeric*>(obj);
        if (number->Exact())
          WriteExactNumber(number->Value());
        else
          WriteNumber(number->Value(), obj->Pool().DecimalPlaces());
      } break;
      case TPDFObjectKind::IndRef: {
        auto* ref = static_cast<const TPDFIndRef*>(obj);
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
        if (s->HexForm())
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

  void WriteInt(std::int64_t v) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, res.ptr);
  }

  // The shortest plain decimal text that reads back as value (PDF has no
  // exponent form).
  void WriteExactNumber(double value) {
    if (!std::isfinite(value) || value == 0.0) {
      out_ += '0';
      return;
    }
    char buf[400];
    char* end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed).ptr;
    out_.append(buf, end);
  }

  // Fixed decimals, ties to even, trailing zeros dropped; more decimals
  // where the places would keep fewer than kMinSignificantDigits digits.
  void WriteNumber(double value, int places) {
    if (std::isfinite(value) && value != 0.0) {
      const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(value))));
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
    double scaled = RoundHalfEven(value * std::pow(10.0, places));
    if (!std::isfinite(scaled) || scaled == 0.0) {
      out_ += '0';
      return;
    }
    char buf[400];
    char* end;
    bool negative = scaled < 0;
    double magnitude = std::fabs(scaled);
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
    std::size_t width = static_cast<std::size_t>(places) + 1;
    std::string text;
    if (digits.size() < width) text.assign(width - digits.size(), '0');
    text += digits;
    text.insert(text.size() - static_cast<std::size_t>(places), 1, '.');
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    out_ += text;
  }

  void WriteName(const std::string& value) {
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

  void WriteLiteralString(const std::string& value) {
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
    out_ += '<';
    for (unsigned char c : value) {
      out_ += kHexDigits[c >> 4];
      out_ += kHexDigits[c & 15];
    }
    out_ += '>';
  }

  void WriteArray(const TPDFArray* array, int depth) {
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
      if (out_.back() != '\n') out_ += ' ';
      if (out_.size() - lineStart > 80) {
        out_ += '\n';
        lineStart = out_.size();
      }
    }
    out_ += ']';
  }

  void WriteDictionary(const TPDFDictionary* dict, int depth) {
    out_ += "<<\n";
    for (std::size_t i = 0; i < dict->Count(); ++i) {
      TPDFPair pair = dict->Pair(static_cast<std::ptrdiff_t>(i));
      if (pair.Key == nullptr || pair.Value == nullptr) {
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
    Write(stream->Dictionary(), depth);
    out_ += "stream\n";
    out_ += stream->RawData();
    out_ += "\nendstream";
  }

 private:
  std::string& out_;
};

void TPDFObject::WriteText(std::string& text) const {
  text.clear();
  TPDFWriter(text).Write(this, 0);
}

std::string TPDFObject::Text() const {
  std::string text;
  TPDFWriter(text).Write(this, 0);
  return text;
}

}  // namespace leafcutter::engine
