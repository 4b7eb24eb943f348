// The built-in single-byte encodings: a glyph name (or nullptr) per code.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace leafcutter::engine::render {

enum class TPDFBaseEncoding : std::uint8_t {
  Standard,
  MacRoman,
  WinAnsi,
  PDFDoc,
  MacExpert,
  Symbol,
  ZapfDingbats,
};

using TPDFEncodingTable = std::array<const char*, 256>;

// The table of an encoding (built on first use, then read-only).
const TPDFEncodingTable& EncodingTable(TPDFBaseEncoding encoding);
// The encoding named by a PDF /Encoding or /BaseEncoding name; false when
// the name is none of them.
bool EncodingByName(std::string_view name, TPDFBaseEncoding& encoding);
// The MacRoman code of a glyph name, or -1 (for the (1,0) cmap lookup).
int MacRomanCode(std::string_view glyphName);

}  // namespace leafcutter::engine::render
