// Bounds of the font loader. Each protects the renderer against a hostile
// or broken font dictionary, font program or CMap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace leafcutter::engine::render {

// Decoded size of an embedded font program we hand to FreeType; larger
// programs fall back to the substitute. Keeps one font from holding most of
// memory.
inline constexpr std::size_t kMaxEmbeddedFontBytes = std::size_t{64} << 20;

// Installed font files larger than this are refused (the substitute "Arial"
// is used instead); the CJK collections are well below it.
inline constexpr std::uintmax_t kMaxInstalledFontBytes = 104'857'600;

// Text of one CMap (embedded stream or built-in) we parse; the largest
// predefined CMap is far below it.
inline constexpr std::size_t kMaxCMapTextBytes = std::size_t{16} << 20;

// Mapping entries (single codes and ranges together) one CMap keeps; later
// entries are ignored. Bounds memory of an embedded CMap.
inline constexpr std::size_t kMaxCMapEntries = 1'000'000;

// Codespace ranges one CMap keeps.
inline constexpr std::size_t kMaxCodespaceRanges = 1'024;

// /usecmap chains are followed this deep; protects against cycles and stack
// use.
inline constexpr int kMaxUseCMapDepth = 8;

// Items of one /Differences array that are looked at.
inline constexpr std::size_t kMaxDifferencesItems = 65'536;

// Items of a /W or /W2 array that are looked at, and the entries kept.
inline constexpr std::size_t kMaxCidWidthItems = 1'000'000;

// Highest CID a /CIDToGIDMap stream is read for (65536 two-byte entries).
inline constexpr std::size_t kMaxCidToGidEntries = 65'536;

// Glyph procedures a Type3 font keeps.
inline constexpr std::size_t kMaxType3Procedures = 65'536;

// Glyph outlines one font keeps in its cache; beyond, new glyphs are built
// each time they are asked for (a font has at most 65536 glyphs anyway).
inline constexpr std::size_t kMaxCachedGlyphsPerFont = 65'536;

// Path points of one glyph outline; a glyph beyond it is drawn as nothing.
inline constexpr std::size_t kMaxGlyphPoints = 200'000;

// Font faces the process keeps parsed for reuse across documents, and the
// program bytes they may hold in total.
inline constexpr std::size_t kMaxSharedFaces = 64;
inline constexpr std::size_t kMaxSharedFaceBytes = std::size_t{256} << 20;

// Fonts a collection kept across pages may hold, and the program bytes
// their faces may hold together (a face shared by two fonts counts twice);
// past either, the collection starts afresh with the next page. Bounds a
// worker that renders a long file whose pages each bring their own fonts.
inline constexpr std::size_t kMaxKeptFonts = 256;
inline constexpr std::size_t kMaxKeptFontBytes = std::size_t{64} << 20;

// Unicode text one ToUnicode entry may map to (UTF-16 units).
inline constexpr std::size_t kMaxUnicodeUnitsPerCode = 64;

// Objects looked at to tell whether kept fonts reach into objects a
// document is about to let go; beyond it the fonts are dropped instead.
inline constexpr std::size_t kMaxKeptFontReach = 100'000;

}  // namespace leafcutter::engine::render
