// Built-in font data made at build time from the installed Debian packages:
// the Adobe Glyph List, the Zapf Dingbats list, the standard-14 metrics and
// built-in encodings (from metric-compatible AFM files) and the predefined
// CMaps (kept zlib-compressed until a font names one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace leafcutter::engine::render::fontdata {

struct TNameCode {
  const char* Name;
  int Value;
};

struct TStandardMetrics {
  const char* File;
  int Ascent;
  int Descent;
  int BBox[4];
  const TNameCode* Widths;  // sorted by name
  std::size_t WidthCount;
  const TNameCode* Codes;  // the font's built-in encoding, sorted by code
  std::size_t CodeCount;
};

extern const TNameCode kGlyphList[];  // sorted by name
extern const std::size_t kGlyphListCount;
extern const TNameCode kDingbatsList[];  // sorted by name
extern const std::size_t kDingbatsListCount;
// Standard fonts 1..14 at index k-1 (Courier x4, Helvetica x4, Times x4,
// Symbol, ZapfDingbats).
extern const TStandardMetrics kStandardMetrics[14];

// Unicode of a glyph name from the Adobe Glyph List, then the Dingbats list.
std::optional<std::uint32_t> GlyphNameUnicode(std::string_view name);
// Width of a glyph in standard font k (1..14), if the metrics list it.
std::optional<int> StandardWidth(int k, std::string_view glyphName);

// The text of a predefined CMap, decompressed; nullopt when the name is not
// built in.
std::optional<std::string> PredefinedCMapText(std::string_view name);

}  // namespace leafcutter::engine::render::fontdata
