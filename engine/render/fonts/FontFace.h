// A parsed font program (FreeType face) shared by every document of the
// process: the blank-page job renders each page from its own one-page copy,
// so the same embedded program comes back for every page. Faces are kept in
// a bounded process-wide cache keyed by the program bytes (or the installed
// file), and each keeps its glyph outlines by glyph index. Every operation
// locks the face, so documents on several threads can share it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/render/base/RenderTypes.h"

namespace leafcutter::engine::render {

class TPDFFontFace {
 public:
  enum class TFormat : std::uint8_t { TrueType, CFF, Type1, Other };

  // The face for program bytes (shared when the same bytes were opened
  // before); nullptr when FreeType rejects them.
  static std::shared_ptr<TPDFFontFace> FromBytes(std::string bytes, int faceIndex = 0);
  // The face of an installed font file; nullptr when it cannot be opened.
  static std::shared_ptr<TPDFFontFace> FromFile(const std::string& path, int faceIndex);
  // Drops every cached face not in use (tests; memory pressure).
  static void ClearCache();

  ~TPDFFontFace();
  TPDFFontFace(const TPDFFontFace&) = delete;
  TPDFFontFace& operator=(const TPDFFontFace&) = delete;

  TFormat Format() const { return format_; }
  bool IsSfnt() const { return sfnt_; }
  bool IsCIDKeyed() const { return cidKeyed_; }
  int UnitsPerEm() const { return unitsPerEm_; }
  long GlyphCount() const { return glyphCount_; }
  bool HasGlyphNames() const { return glyphNames_; }
  std::size_t ByteSize() const { return bytes_.size(); }

  // The outline of a glyph in thousandths of an em (y up); nullptr when the
  // glyph does not exist or cannot be loaded. Cached.
  std::shared_ptr<const TPDFPathData> Outline(std::uint32_t glyph);
  // Horizontal advance in thousandths of an em (0 when unknown).
  double Advance(std::uint32_t glyph);
  // Glyph index of a glyph name (post table or charset); 0 when none.
  std::uint32_t NameIndex(const std::string& name);
  // Glyph index of a code through the cmap subtable (platform, encoding);
  // 0 when the subtable is missing or does not map the code.
  std::uint32_t CmapIndex(int platform, int encoding, std::uint32_t code);
  bool HasCmap(int platform, int encoding);
  // Glyph index through a Unicode cmap (any of them).
  std::uint32_t UnicodeIndex(std::uint32_t unicode);
  // Glyph index of a code through the program's own encoding (Type 1 and
  // CFF); 0 when none.
  std::uint32_t BuiltinIndex(std::uint32_t code);
  bool HasBuiltinEncoding();
  // The glyph of a CID in an OpenType font with a CID-keyed CFF table
  // (whose glyphs FreeType numbers by position); 0 when the font is not one.
  std::uint32_t GlyphForCid(std::uint32_t cid);
  // The glyph's name in the program, or "".
  std::string GlyphName(std::uint32_t glyph);

 private:
  TPDFFontFace() = default;
  bool Open(int faceIndex, const std::string* path);
  bool SelectCmap(int platform, int encoding);
  bool SelectBuiltin();

  std::string bytes_;
  void* library_ = nullptr;  // FT_Library
  void* face_ = nullptr;     // FT_Face
  std::mutex mutex_;
  TFormat format_ = TFormat::Other;
  bool sfnt_ = false;
  bool cidKeyed_ = false;
  bool glyphNames_ = false;
  int unitsPerEm_ = 1000;
  long glyphCount_ = 0;
  std::unordered_map<std::uint32_t, std::shared_ptr<const TPDFPathData>> outlines_;
  bool cidMapBuilt_ = false;
  std::unordered_map<std::uint32_t, std::uint32_t> cidToGlyph_;
};

}  // namespace leafcutter::engine::render
