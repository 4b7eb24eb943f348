// The font collection and its font records: simple fonts (Type1, MMType1,
// TrueType), composite fonts (Type0 over CIDFontType0/2) and Type3 fonts.
// Encodings, widths, CMaps and the glyph lookup order are ours; FreeType
// reads the font programs (see FontFace).
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "engine/render/fonts/CMap.h"
#include "engine/render/fonts/CodePages.h"
#include "engine/render/fonts/FontCollection.h"
#include "engine/render/fonts/FontData.h"
#include "engine/render/fonts/FontEncodings.h"
#include "engine/render/fonts/FontFace.h"
#include "engine/render/fonts/FontLimits.h"
#include "engine/render/fonts/FontSubstitution.h"

namespace leafcutter::engine::render {
namespace {

// -- small readers over PDF values

std::optional<double> NumberOf(TPDFObject* obj) {
  // Resolves one reference, then accepts only finite numbers. Infinity and NaN read as absent, so
  // callers fall back to their value_or defaults.
  if (auto* ref = As<TPDFIndRef>(obj)) obj = ref->Resolve();
  if (auto* n = As<TPDFNumeric>(obj)) {
    const double v = n->Value();
    if (std::isfinite(v)) return v;
  }
  return std::nullopt;
}

std::string NameOf(TPDFObject* obj) {
  if (auto* ref = As<TPDFIndRef>(obj)) obj = ref->Resolve();
  if (auto* n = As<TPDFName>(obj)) return n->Value();
  return {};
}

// A stream yields its own dictionary, so callers that must tell a stream from a plain dictionary
// test for the stream first, as LoadComposite does for /Encoding.
TPDFDictionary* DictOf(TPDFObject* obj) {
  if (auto* ref = As<TPDFIndRef>(obj)) obj = ref->Resolve();
  if (auto* s = As<TPDFStream>(obj)) return s->Dictionary();
  return As<TPDFDictionary>(obj);
}

TPDFStream* StreamOf(TPDFObject* obj) {
  if (auto* ref = As<TPDFIndRef>(obj)) obj = ref->Resolve();
  return As<TPDFStream>(obj);
}

TPDFArray* ArrayOf(TPDFObject* obj) {
  if (auto* ref = As<TPDFIndRef>(obj)) obj = ref->Resolve();
  return As<TPDFArray>(obj);
}

std::string DecodeStream(TPDFStream* stream) {
  if (stream == nullptr) return {};
  try {
    return stream->Decode();
  } catch (...) {
    return {};  // a damaged stream reads as empty: the caller falls back
  }
}

// Encodes one code point as UTF-16; 0 gives an empty string, which callers read as "no text". For
// U+1F600 the offset is 0xF600, so the units are 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 =
// 0xDE00.
std::u16string Utf16Of(std::uint32_t u) {
  std::u16string out;
  if (u >= 0x10000 && u <= 0x10FFFF) {
    out += static_cast<char16_t>(0xD800 + ((u - 0x10000) >> 10));
    out += static_cast<char16_t>(0xDC00 + ((u - 0x10000) & 0x3FF));
  } else if (u != 0) {
    out += static_cast<char16_t>(u);
  }
  return out;
}

// The inverse of Utf16Of for the first character only. An empty string gives 0, and a surrogate
// without its partner is returned as it stands.
std::uint32_t FirstCodePoint(const std::u16string& s) {
  if (s.empty()) return 0;
  if (s[0] >= 0xD800 && s[0] < 0xDC00 && s.size() > 1 && s[1] >= 0xDC00 && s[1] < 0xE000)
    return 0x10000 + ((s[0] - 0xD800) << 10) + (s[1] - 0xDC00);
  return s[0];
}

// Succeeds only when the string has exactly count hex digits. On a bad digit, value may hold a
// partial result, so it is meaningful only after a return of 1.
int HexDigits(std::string_view s, std::size_t count, std::uint32_t& value) {
  if (s.size() != count) return 0;
  value = 0;
  for (char c : s) {
    int v = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                   : -1;
    if (v < 0) return 0;
    value = value << 4 | v;
  }
  return 1;
}

// Unicode of a glyph name: the glyph lists, then "uniXXXX" and "uXXXX[XX]".
std::optional<std::uint32_t> NameUnicode(std::string_view name) {
  // A leading dot is not treated as a suffix separator, so ".notdef" keeps its full name instead
  // of becoming empty.
  if (name.empty()) return std::nullopt;
  if (const std::size_t dot = name.find('.'); dot != std::string_view::npos && dot > 0)
    name = name.substr(0, dot);  // "A.sc" reads as "A"
  if (auto u = fontdata::GlyphNameUnicode(name)) return u;
  std::uint32_t v = 0;
  if (name.substr(0, 3) == "uni" && HexDigits(name.substr(3), 4, v)) return v;
  // Each attempt demands an exact length and starts value from zero again, so "u1F600" fails with
  // four digits and succeeds with five.
  if (name.size() >= 5 && name[0] == 'u' &&
      (HexDigits(name.substr(1), 4, v) || HexDigits(name.substr(1), 5, v) || HexDigits(name.substr(1), 6, v)))
    return v;
  return std::nullopt;
}

// Characters that put no ink on a page: spaces, controls and marks that
// only join or separate.
bool IsBlankCharacter(std::uint32_t u) {
  return u <= 0x20 || (u >= 0x7F && u <= 0xA0) || u == 0xAD || u == 0x1680 || (u >= 0x2000 && u <= 0x200F) ||
         (u >= 0x2028 && u <= 0x202F) || (u >= 0x205F && u <= 0x206F) || u == 0x3000 || u == 0xFEFF;
}

// Whether a character's text says it shows something; nullopt when the text
// is not known.
std::optional<bool> TextShowsInk(const std::u16string& text) {
  if (text.empty()) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t u = text[i];
    // A surrogate pair is judged as one character; the extra ++i steps over its second half.
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < text.size()) u = FirstCodePoint(text.substr(i, 2)), ++i;
    if (!IsBlankCharacter(u)) return true;
  }
  return false;
}

// Recognises a subset tag such as "ABCDEF+Arial": six capitals, a plus and at least one more
// character. LoadSimple relies on this when it cuts off the first seven characters.
bool IsSubsetName(std::string_view s) {
  if (s.size() < 8 || s[6] != '+') return false;
  for (int i = 0; i < 6; ++i)
    if (s[i] < 'A' || s[i] > 'Z') return false;
  return true;
}

// -- the font descriptor and the embedded program

struct TDescriptor {
  bool Present = false;
  int Flags = 0;
  double MissingWidth = 0;
  TPDFStream* Program = nullptr;
  int ProgramKind = 0;  // 1 FontFile, 2 FontFile2, 3 FontFile3
  std::string Panose;
};

// Without a descriptor every field keeps its default, so callers can use Flags and MissingWidth
// without checking Present.
TDescriptor ReadDescriptor(TPDFDictionary* font) {
  TDescriptor d;
  TPDFDictionary* fd = DictOf(font->Lookup("FontDescriptor"));
  if (fd == nullptr) return d;
  d.Present = true;
  d.Flags = static_cast<int>(NumberOf(fd->Lookup("Flags")).value_or(0));
  d.MissingWidth = NumberOf(fd->Lookup("MissingWidth")).value_or(0);
  static constexpr const char* kKeys[3] = {"FontFile", "FontFile2", "FontFile3"};
  // The first key that holds a stream wins, and ProgramKind records which one it was. LoadSimple
  // uses kind 2 to notice a /FontFile2 that holds another format.
  for (int i = 0; i < 3 && d.Program == nullptr; ++i) {
    if (TPDFStream* s = StreamOf(fd->Lookup(kKeys[i]))) {
      d.Program = s;
      d.ProgramKind = i + 1;
    }
  }
  if (TPDFDictionary* style = DictOf(fd->Lookup("Style"))) {
    if (auto* p = As<TPDFString>(style->Lookup("Panose", true))) d.Panose = p->Value();
  }
  return d;
}

// Returns nullptr when there is no program, when its stream is damaged or empty, or when it
// exceeds the size limit. The loaders tell these cases apart by checking d.Program: a program that
// was present but did not open sets ProgramUnread.
std::shared_ptr<TPDFFontFace> OpenProgram(const TDescriptor& d) {
  if (d.Program == nullptr) return nullptr;
  std::string bytes = DecodeStream(d.Program);
  if (bytes.empty() || bytes.size() > kMaxEmbeddedFontBytes) return nullptr;
  return TPDFFontFace::FromBytes(std::move(bytes));
}

std::shared_ptr<TPDFFontFace> OpenInstalled(const TPDFInstalledFont& font) {
  if (!font.Found()) return nullptr;
  return TPDFFontFace::FromFile(font.Path, font.FaceIndex);
}

// A missing, undecodable, empty or oversized stream gives nullptr, and the fonts then derive text
// from glyph names or from their other Unicode sources.
std::shared_ptr<TPDFCMap> ParseToUnicode(TPDFDictionary* font) {
  TPDFStream* s = StreamOf(font->Lookup("ToUnicode"));
  if (s == nullptr) return nullptr;
  std::string text = DecodeStream(s);
  if (text.empty() || text.size() > kMaxCMapTextBytes) return nullptr;
  return TPDFCMap::Parse(text);
}

// -- simple fonts

class TSimpleFont final : public TPDFRenderFont {
 public:
  // One glyph name for each code, filled by ApplyEncoding and partly replaced from the program's
  // built-in encoding. Glyph lookup, text and standard widths all depend on it, so it must be
  // final before the first Glyph call caches a result.
  std::array<std::string, 256> Names;
  // Marks the codes named by /Differences. These names take precedence over the program's built-in
  // encoding, both in LoadSimple and in Glyph.
  std::array<bool, 256> FromDifferences{};
  std::array<double, 256> Widths{};
  bool WidthsFromFace = false;  // no /Widths: the program's advances
  std::shared_ptr<TPDFFontFace> Face;
  std::size_t ProgramBytes() const override { return Face ? Face->ByteSize() : 0; }
  bool Embedded = false;
  bool Symbolic = false;
  bool UseBuiltin = false;
  // Set to 1000 / units per em for embedded programs that are not TrueType, and left at 1 for
  // everything else.
  double Scale = 1.0;
  std::shared_ptr<TPDFCMap> ToUnicode;
  // Type3
  bool Type3 = false;
  TPDFMatrix FontMatrix{1, 0, 0, 1, 0, 0};
  TPDFDictionary* Resources = nullptr;
  // The stream pointers are not owned here; they belong to the document, and they are found
  // through the name in Names.
  std::unordered_map<std::string, TPDFStream*> Procedures;

  void SplitCodes(std::string_view bytes, std::vector<TPDFCharCode>& codes) const override {
    codes.reserve(codes.size() + bytes.size());
    for (unsigned char b : bytes) codes.push_back({b, 1});
  }

  double Advance(const TPDFCharCode& code) const override {
    const std::uint32_t c = code.Code & 0xFF;
    // Type3 widths are in glyph space. The matrix takes them to text space and 1000 brings them to
    // the thousandths used for other fonts: 500 with A = 0.001 gives 500 * 0.001 * 1000 = 500.
    if (Type3) return Widths[c] * FontMatrix.A * 1000.0;
    // Without /Widths the program's own advances serve, read on first use.
    if (WidthsFromFace && Face && !faceWidthDone_[c]) {
      // Marked before the lookup, so a code without a glyph is not looked up again on each call.
      faceWidthDone_[c] = true;
      if (const std::uint32_t gid = Glyph(c)) faceWidths_[c] = Face->Advance(gid);
    }
    // A zero face advance, from a missing glyph or an empty advance, falls back to Widths, which
    // LoadSimple filled with MissingWidth for this case.
    return WidthsFromFace && faceWidths_[c] > 0 ? faceWidths_[c] : Widths[c];
  }

  // Returns a pointer owned by paths_, valid as long as the font lives. A null result is
  // remembered too, so an absent outline costs one lookup.
  const TPDFPathData* GlyphPath(const TPDFCharCode& code) override {
    if (Type3 || !Face) return nullptr;
    const std::uint32_t c = code.Code & 0xFF;
    if (!pathDone_[c]) {
      pathDone_[c] = true;
      if (const std::uint32_t gid = Glyph(c)) paths_[c] = Face->Outline(gid);
    }
    return paths_[c].get();
  }

  // Decides whether a code that draws nothing should have drawn something. A usable outline or
  // procedure settles it first, then the code's text, and last the code itself. An outline alone
  // cannot decide, because a space may have none and still be correct.
  bool GlyphMissing(const TPDFCharCode& code) override {
    const std::uint32_t c = code.Code & 0xFF;
    const std::string& name = Names[c];
    if (name == ".notdef" || name == "space" || name == "nbspace" || name == "nonbreakingspace") return false;
    if (Type3) {
      // A glyph procedure the font does not have for a code it names.
      if (name.empty() || Type3Procedure(code) != nullptr) return false;
    } else if (Face && GlyphPath(code) != nullptr) {
      return false;
    }
    if (const std::optional<bool> ink = TextShowsInk(Unicode(code))) return *ink;
    // A code without a name or text: a symbolic program's own code, which
    // shows something unless it is a space or a control.
    if (name.empty()) return c > 0x20 || (Symbolic && c != 0 && (c < 9 || c > 13));
    return true;
  }

  double GlyphScale() const override { return Scale; }
  bool IsType3() const override { return Type3; }
  // Goes from code to name to procedure. A code without an entry in Procedures gives nullptr,
  // which GlyphMissing uses to detect a named glyph that the font lacks.
  TPDFStream* Type3Procedure(const TPDFCharCode& code) const override {
    if (!Type3) return nullptr;
    auto it = Procedures.find(Names[code.Code & 0xFF]);
    return it != Procedures.end() ? it->second : nullptr;
  }
  TPDFMatrix Type3FontMatrix() const override { return FontMatrix; }
  TPDFDictionary* Type3Resources() const override { return Resources; }

  // The file's own ToUnicode map wins over the glyph name. An empty result means the text is
  // unknown, not that the character is blank; TextShowsInk keeps the two apart.
  std::u16string Unicode(const TPDFCharCode& code) const override {
    if (ToUnicode) {
      if (auto u = ToUnicode->Unicode(code)) return *u;
    }
    if (auto u = NameUnicode(Names[code.Code & 0xFF])) return Utf16Of(*u);
    return {};
  }

  // The glyph index for a code: the lookup order for TrueType programs
  // differs from the one for Type 1 and CFF programs.
  std::uint32_t Glyph(std::uint32_t c) const {
    // Results are kept for the life of the font, including 0 for "not found". Face must be set
    // before this is called; Advance and GlyphPath check it first.
    if (gidDone_[c]) return gid_[c];
    gidDone_[c] = true;
    const std::string& name = Names[c];
    std::uint32_t g = 0;
    if (Face->Format() == TPDFFontFace::TFormat::TrueType) {
      g = TrueTypeGlyph(c, name);
    } else {
      // For Type 1 and CFF the built-in encoding comes first when the loader chose it, but a code
      // named in /Differences skips it and is found by name. Unicode is the next resort for
      // programs that use other glyph names.
      if (UseBuiltin && !FromDifferences[c]) g = Face->BuiltinIndex(c);
      if (g == 0) g = Face->NameIndex(name);
      if (g == 0) {
        if (auto u = NameUnicode(name)) g = Face->UnicodeIndex(*u);
      }
      // With no name to search for, the program's own encoding is the last source, even when
      // UseBuiltin is off.
      if (g == 0 && name.empty()) g = Face->BuiltinIndex(c);
    }
    gid_[c] = g;
    return g;
  }

 private:
  std::uint32_t TrueTypeGlyph(std::uint32_t c, const std::string& name) const {
    std::uint32_t g = 0;
    if (Symbolic && Embedded) {
      // Symbolic programs are addressed by code: (3,0) with the code in any
      // of the private-use pages, then (1,0), then (3,1).
      for (std::uint32_t page : {0u, 0xF000u, 0xF100u, 0xF200u}) {
        // Code 0x41 is tried as 0x41, 0xF041, 0xF141 and 0xF241, and the first nonzero glyph wins.
        if ((g = Face->CmapIndex(3, 0, page + c)) != 0) return g;
      }
      // Without a symbol cmap, a name the file gives in /Differences is
      // the better guide than the code (as other readers draw it).
      if (FromDifferences[c]) {
        if (auto u = NameUnicode(name); u && (g = Face->CmapIndex(3, 1, *u)) != 0) return g;
        if ((g = Face->NameIndex(name)) != 0) return g;
      }
      // Both of these lookups take the raw code, not a character. They come after /Differences so
      // that a name given by the file is not overruled by a chance match on the code.
      if ((g = Face->CmapIndex(1, 0, c)) != 0) return g;
      if ((g = Face->CmapIndex(3, 1, c)) != 0) return g;
      return 0;
    }
    const std::optional<std::uint32_t> u = NameUnicode(name);
    // A non-symbolic font goes through the glyph name: as Unicode in (3,1), as a Mac Roman code in
    // (1,0), then in the program's own name table. A negative Mac code means the name is not in
    // that set, so it must not reach the cmap.
    if (u && (g = Face->CmapIndex(3, 1, *u)) != 0) return g;
    if (const int mac = MacRomanCode(name); mac >= 0 && (g = Face->CmapIndex(1, 0, mac)) != 0) return g;
    if ((g = Face->NameIndex(name)) != 0) return g;
    // Fonts flagged non-symbolic that only carry a symbol cmap.
    if (Embedded) {
      for (std::uint32_t page : {0xF000u, 0u}) {
        if ((g = Face->CmapIndex(3, 0, page + c)) != 0) return g;
      }
      if ((g = Face->CmapIndex(1, 0, c)) != 0) return g;
    }
    return 0;
  }

  // Lookups made on first use (one rendering thread at a time).
  mutable std::array<bool, 256> gidDone_{};
  mutable std::array<std::uint32_t, 256> gid_{};
  mutable std::array<bool, 256> faceWidthDone_{};
  mutable std::array<double, 256> faceWidths_{};
  std::array<bool, 256> pathDone_{};
  std::array<std::shared_ptr<const TPDFPathData>, 256> paths_;
};

// -- composite fonts

struct TWidthRange {
  std::uint32_t Low = 0;
  std::uint32_t High = 0;
  double W = 0;
  double Vx = 0, Vy = 0;  // vertical: position vector
};

// Text bytes are split into codes, the CMap turns a code into a CID, and the CID selects widths
// and, in an embedded program, the glyph. A substitute program knows nothing of CIDs, so its
// glyphs are found through Unicode instead.
class TCompositeFont final : public TPDFRenderFont {
 public:
  TPDFCMapPtr CMap;  // nullptr: two-byte codes, CID = code
  std::shared_ptr<TPDFCMap> ToUnicode;
  bool Type2 = false;
  std::shared_ptr<TPDFFontFace> Face;
  std::size_t ProgramBytes() const override { return Face ? Face->ByteSize() : 0; }
  bool Embedded = false;
  // Glyph index by CID, used only when HasCidToGid is set. The flag is separate from the vector
  // because without a map the CID itself serves as the glyph index.
  std::vector<std::uint16_t> CidToGid;
  bool HasCidToGid = false;
  TPDFCMapPtr CollectionUnicode;  // CID -> Unicode for substitutes
  bool CodesAreUnicode = false;   // Uni...-UCS2/UTF16 CMaps
  int CodePage = 0;
  std::vector<TWidthRange> W;  // sorted by Low
  double DW = 1000;
  std::vector<TWidthRange> W2;
  double DW2Vy = 880, DW2W1 = -1000;
  double Scale = 1.0;

  void SplitCodes(std::string_view bytes, std::vector<TPDFCharCode>& codes) const override {
    if (CMap) {
      CMap->SplitCodes(bytes, codes);
      return;
    }
    // Without a CMap, two bytes form one big-endian code: 0x01 0x02 gives 0x0102. An odd last byte
    // is kept as a one-byte code instead of being dropped.
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
      const auto hi = static_cast<unsigned char>(bytes[i]);
      if (i + 1 < bytes.size()) {
        codes.push_back({static_cast<std::uint32_t>(hi << 8 | static_cast<unsigned char>(bytes[i + 1])), 2});
      } else {
        codes.push_back({hi, 1});
      }
    }
  }

  // A code that the CMap does not map becomes CID 0, which GlyphMissing treats as .notdef.
  std::uint32_t Cid(const TPDFCharCode& code) const {
    if (!CMap) return code.Code;
    return CMap->Lookup(code).value_or(0);
  }

  // Needs v sorted by Low, as ReadCidWidths leaves it. It looks at one candidate only, the last
  // range starting at or before cid. With ranges 1..100 and 10..20, CID 50 therefore finds 10..20,
  // fails its High and gets nullptr.
  static const TWidthRange* Find(const std::vector<TWidthRange>& v, std::uint32_t cid) {
    auto it = std::upper_bound(v.begin(), v.end(), cid,
                               [](std::uint32_t c, const TWidthRange& r) { return c < r.Low; });
    if (it == v.begin()) return nullptr;
    --it;
    return cid <= it->High ? &*it : nullptr;
  }

  double HorizontalWidth(std::uint32_t cid) const {
    const TWidthRange* r = Find(W, cid);
    return r != nullptr ? r->W : DW;
  }

  bool Vertical() const override { return CMap && CMap->Vertical(); }

  // In vertical writing this is the vertical displacement, by default -1000, which is down the
  // page; otherwise it is the horizontal width.
  double Advance(const TPDFCharCode& code) const override {
    const std::uint32_t cid = Cid(code);
    if (Vertical()) {
      const TWidthRange* r = Find(W2, cid);
      return r != nullptr ? r->W : DW2W1;
    }
    return HorizontalWidth(cid);
  }

  // The offset from the vertical origin to the glyph's own origin, which is the position vector
  // negated. Without a /W2 entry the vector is half the width and DW2Vy: a width of 1000 gives
  // (-500, -880).
  TPDFPoint VerticalOrigin(const TPDFCharCode& code) const override {
    const std::uint32_t cid = Cid(code);
    if (const TWidthRange* r = Find(W2, cid)) return {-r->Vx, -r->Vy};
    return {-HorizontalWidth(cid) / 2, -DW2Vy};
  }

  const TPDFPathData* GlyphPath(const TPDFCharCode& code) override {
    if (!Face) return nullptr;
    // The byte length is part of the key because a one-byte 0x41 and a two-byte 0x0041 may map to
    // different CIDs.
    const std::uint64_t key = (std::uint64_t(code.Bytes) << 32) | code.Code;
    if (auto it = paths_.find(key); it != paths_.end()) return it->second.get();
    std::shared_ptr<const TPDFPathData> path;
    if (const std::uint32_t gid = Glyph(code)) path = Face->Outline(gid);
    if (paths_.size() < kMaxCachedGlyphsPerFont) {
      // The raw pointer is taken before the move. It stays valid because the map shares ownership
      // of the outline and entries are not removed.
      const TPDFPathData* raw = path.get();
      paths_.emplace(key, std::move(path));
      return raw;
    }
    // Cache full: keep the last outline alive until the next call.
    overflow_ = std::move(path);
    return overflow_.get();
  }

  double GlyphScale() const override { return Scale; }

  bool GlyphMissing(const TPDFCharCode& code) override {
    if (Face && GlyphPath(code) != nullptr) return false;
    if (const std::optional<bool> ink = TextShowsInk(Unicode(code))) return *ink;
    // Without text, CID 0 is .notdef and any other code means a glyph.
    return Cid(code) != 0;
  }

  // ToUnicode has already been tried here, so SubstituteUnicode is told to skip it. Its other
  // sources are set up only for substituted fonts, so an embedded font without ToUnicode reports
  // no text.
  std::u16string Unicode(const TPDFCharCode& code) const override {
    if (ToUnicode) {
      if (auto u = ToUnicode->Unicode(code)) return *u;
    }
    if (const std::uint32_t u = SubstituteUnicode(code, false)) return Utf16Of(u);
    return {};
  }

  std::uint32_t Glyph(const TPDFCharCode& code) const {
    const std::uint32_t cid = Cid(code);
    if (Embedded) {
      // A CID beyond the end of the map gives glyph 0, which GlyphPath treats as no outline.
      if (HasCidToGid) return cid < CidToGid.size() ? CidToGid[cid] : 0;
      // CID-keyed CFF programs take the CID itself (FreeType maps it), except
      // inside an OpenType wrapper, where glyphs are numbered by position.
      if (!Type2 && Face->IsSfnt() && Face->Format() == TPDFFontFace::TFormat::CFF) {
        // When the wrapper has no glyph for the CID, the lookup falls through and uses the CID
        // itself as the index.
        if (const std::uint32_t g = Face->GlyphForCid(cid)) return g;
      }
      return cid;
    }
    // A substitute is searched by character alone. If no source knows the character the result is
    // 0, and nothing is drawn from the face.
    const std::uint32_t u = SubstituteUnicode(code, true);
    return u != 0 ? Face->UnicodeIndex(u) : 0;
  }

 private:
  // The Unicode value that finds a substitute's glyph: ToUnicode, a Unicode
  // CMap's own code, the collection's CID-to-Unicode map, the code page.
  std::uint32_t SubstituteUnicode(const TPDFCharCode& code, bool withToUnicode) const {
    if (withToUnicode && ToUnicode) {
      if (auto u = ToUnicode->Unicode(code)) return FirstCodePoint(*u);
    }
    if (CodesAreUnicode) return code.Code;
    if (CollectionUnicode) {
      // The collection map is keyed by CID, passed as if it were a two-byte code. An answer of 0
      // or U+FFFD counts as unknown and leaves the code page its turn.
      if (auto u = CollectionUnicode->Unicode({Cid(code), 2})) {
        if (const std::uint32_t v = FirstCodePoint(*u); v != 0 && v != 0xFFFD) return v;
      }
    }
    if (CodePage != 0) return CodePageUnicode(CodePage, code);
    return 0;
  }

  std::unordered_map<std::uint64_t, std::shared_ptr<const TPDFPathData>> paths_;
  std::shared_ptr<const TPDFPathData> overflow_;
};

// Reads /W (vertical = false) or /W2 into sorted ranges.
void ReadCidWidths(TPDFArray* array, bool vertical, std::vector<TWidthRange>& out) {
  if (array == nullptr) return;
  // This caps the items read, and the loops below cap the ranges produced, so nested lists cannot
  // grow the result past the limit.
  const std::size_t n = std::min(array->Count(), kMaxCidWidthItems);
  const std::size_t per = vertical ? 3 : 1;
  for (std::size_t i = 0; i < n && out.size() < kMaxCidWidthItems;) {
    const std::optional<double> first = NumberOf(array->Item(i));
    // The bounds come before the cast because a negative or too large double has no valid 32-bit
    // value. A bad item is skipped alone, and reading resumes at the next one.
    if (!first || *first < 0 || *first > 0xFFFFFFFF) {
      ++i;
      continue;
    }
    const auto c = static_cast<std::uint32_t>(*first);
    // The list form gives consecutive CIDs their own entries: 1 [500 600] sets CID 1 to 500 and
    // CID 2 to 600. In /W2 each CID takes three numbers, and an incomplete group at the end is
    // ignored.
    if (TPDFArray* list = ArrayOf(array->Item(i + 1))) {
      const std::size_t m = std::min(list->Count(), kMaxCidWidthItems);
      for (std::size_t k = 0; k + per <= m && out.size() < kMaxCidWidthItems; k += per) {
        TWidthRange r;
        r.Low = r.High = c + static_cast<std::uint32_t>(k / per);
        r.W = NumberOf(list->Item(k)).value_or(0);
        if (vertical) {
          r.Vx = NumberOf(list->Item(k + 1)).value_or(0);
          r.Vy = NumberOf(list->Item(k + 2)).value_or(0);
        }
        out.push_back(r);
      }
      i += 2;
      continue;
    }
    // The range form gives one entry to a run of CIDs: 10 20 700 sets 10 to 20 to 700.
    const std::optional<double> last = NumberOf(array->Item(i + 1));
    // A range needs its start, its end and per values. For /W at i = 0 that means n of at least 3;
    // a shorter or reversed range is passed over.
    if (!last || i + 1 + per >= n || *last < *first || *last > 0xFFFFFFFF) {
      i += 2;
      continue;
    }
    TWidthRange r;
    r.Low = c;
    r.High = static_cast<std::uint32_t>(*last);
    r.W = NumberOf(array->Item(i + 2)).value_or(0);
    if (vertical) {
      r.Vx = NumberOf(array->Item(i + 3)).value_or(0);
      r.Vy = NumberOf(array->Item(i + 4)).value_or(0);
    }
    out.push_back(r);
    i += 2 + per;
  }
  // Lookups take the last range starting at or before a CID.
  std::stable_sort(out.begin(), out.end(),
                   [](const TWidthRange& a, const TWidthRange& b) { return a.Low < b.Low; });
}

// Builds the name used in reports, such as "font Helvetica 12 0 R". The object number is added
// only for indirect dictionaries, where it tells fonts of the same name apart.
std::string FontLabel(TPDFDictionary* dict) {
  std::string name = NameOf(dict->Lookup("BaseFont"));
  if (name.empty()) name = NameOf(dict->Lookup("Name"));
  if (name.empty()) name = "(unnamed)";
  if (dict->Indirect()) name += " " + std::to_string(dict->ObjectNumber()) + " 0 R";
  return "font " + name;
}

}  // namespace

struct TPDFFontCollection::Impl {
  TPDFDocument& Document;
  // Keyed by the dictionary's address, so two dictionaries with equal content are loaded
  // separately. The map owns the fonts, and FontFor hands out plain pointers into it.
  std::unordered_map<const TPDFDictionary*, std::unique_ptr<TPDFRenderFont>> Fonts;
  // The finished report text of each font that would not load. It lets FontFor repeat the message
  // without trying again.
  std::unordered_map<const TPDFDictionary*, std::string> Failures;
  // What the fonts and failures above reach (ReachesAny), made when first
  // asked after they changed: a font holds only what it resolved when it
  // was made. Too large to keep: ReachTooLarge.
  std::unordered_set<const TPDFObject*> Reach;
  // Must be cleared whenever Fonts or Failures changes; otherwise ReachesAny answers from an
  // outdated set.
  bool ReachKnown = false;
  bool ReachTooLarge = false;
  void FindReach();

  std::unique_ptr<TPDFRenderFont> Load(TPDFDictionary* dict, std::string& why);
  std::unique_ptr<TPDFRenderFont> LoadSimple(TPDFDictionary* dict, const std::string& subtype,
                                             std::string& why);
  std::unique_ptr<TPDFRenderFont> LoadComposite(TPDFDictionary* dict, std::string& why);
  void ApplyEncoding(TPDFDictionary* dict, TSimpleFont& font, int standard, bool& hasEncoding);
};

TPDFFontCollection::TPDFFontCollection(TPDFDocument& document) : impl_(new Impl{document, {}, {}}) {}
TPDFFontCollection::~TPDFFontCollection() = default;

// Drops everything at once when either the number of records or the total program size passes its
// limit. Pointers obtained from FontFor are dangling after that, so none may be held across this
// call.
void TPDFFontCollection::EndPage() {
  std::size_t bytes = 0;
  for (const auto& [dict, font] : impl_->Fonts) bytes += font->ProgramBytes();
  if (impl_->Fonts.size() + impl_->Failures.size() > kMaxKeptFonts || bytes > kMaxKeptFontBytes) {
    impl_->Fonts.clear();
    impl_->Failures.clear();
    impl_->ReachKnown = false;
  }
}

std::size_t TPDFFontCollection::Size() const { return impl_->Fonts.size() + impl_->Failures.size(); }

void TPDFFontCollection::Impl::FindReach() {
  Reach.clear();
  ReachTooLarge = false;
  // Set even if the walk is then abandoned, so a graph that is too large is not walked again on
  // each question.
  ReachKnown = true;
  // A failed font contributes only its own dictionary, while a loaded one is followed through all
  // that it holds.
  for (const auto& [dict, why] : Failures) Reach.insert(dict);
  std::vector<TPDFObject*> work;
  for (const auto& [dict, font] : Fonts) work.push_back(const_cast<TPDFDictionary*>(dict));
  while (!work.empty()) {
    TPDFObject* obj = work.back();
    work.pop_back();
    // Inserting doubles as the visited test. PDF objects may refer back to each other, as pages
    // and their parents do, and without it the walk would not end.
    if (obj == nullptr || !Reach.insert(obj).second) continue;
    if (Reach.size() > kMaxKeptFontReach) {
      ReachTooLarge = true;
      Reach.clear();
      return;
    }
    if (auto* ref = As<TPDFIndRef>(obj)) {
      // Only what is loaded: a font holds nothing that is not.
      TPDFIndObj* target = Document.FindObject(ref->RefObjectNumber());
      if (target != nullptr && target->Loaded()) work.push_back(target->Value());
    } else {
      AppendHeldValues(obj, work);
    }
  }
}

bool TPDFFontCollection::ReachesAny(const std::unordered_set<const TPDFObject*>& objects) const {
  if (objects.empty() || (impl_->Fonts.empty() && impl_->Failures.empty())) return false;
  if (!impl_->ReachKnown) impl_->FindReach();
  // With the set given up there is nothing to search, so the answer is the cautious one: any
  // object may be reached.
  if (impl_->ReachTooLarge) return true;
  for (const TPDFObject* obj : objects)
    if (impl_->Reach.count(obj) != 0) return true;
  return false;
}

// Each dictionary is loaded once, and the outcome, good or bad, is kept until EndPage clears it.
// Problems are reported again on every call, so a report made for a later page also mentions them.
// The returned pointer is owned by the collection.
TPDFRenderFont* TPDFFontCollection::FontFor(TPDFDictionary* fontDict, TPDFRenderReport& report) {
  if (fontDict == nullptr) {
    report.Add(TPDFNotDrawnKind::Font, "font: not a dictionary");
    return nullptr;
  }
  if (auto it = impl_->Fonts.find(fontDict); it != impl_->Fonts.end()) {
    // Such a font still draws with an installed substitute, so it is reported but returned all the
    // same.
    if (it->second->ProgramUnread)
      report.Add(TPDFNotDrawnKind::Font, FontLabel(fontDict) + ": its embedded program cannot be read");
    return it->second.get();
  }
  if (auto it = impl_->Failures.find(fontDict); it != impl_->Failures.end()) {
    report.Add(TPDFNotDrawnKind::Font, it->second);
    return nullptr;
  }
  std::string why;
  std::unique_ptr<TPDFRenderFont> font;
  try {
    // A standard exception while loading becomes an ordinary failure: its message goes into the
    // report, and the font is not tried again.
    font = impl_->Load(fontDict, why);
  } catch (const std::exception& e) {
    font.reset();
    why = e.what();
  }
  if (!font) {
    std::string text = FontLabel(fontDict) + ": " + (why.empty() ? "cannot be loaded" : why);
    report.Add(TPDFNotDrawnKind::Font, text);
    impl_->Failures.emplace(fontDict, std::move(text));
    impl_->ReachKnown = false;
    return nullptr;
  }
  if (font->ProgramUnread)
    report.Add(TPDFNotDrawnKind::Font, FontLabel(fontDict) + ": its embedded program cannot be read");
  // The new font reaches objects that the existing set does not contain.
  impl_->ReachKnown = false;
  return impl_->Fonts.emplace(fontDict, std::move(font)).first->second.get();
}

std::unique_ptr<TPDFRenderFont> TPDFFontCollection::Impl::Load(TPDFDictionary* dict, std::string& why) {
  const std::string subtype = NameOf(dict->Lookup("Subtype"));
  if (subtype == "Type0") return LoadComposite(dict, why);
  if (subtype == "CIDFontType0" || subtype == "CIDFontType2") {
    why = "a CID font used without its Type0 parent";
    return nullptr;
  }
  // Any other subtype, including a missing one, is read as a simple font; only "Type3" is treated
  // specially there.
  return LoadSimple(dict, subtype, why);
}

// Fills all 256 names from a base table and then lays /Differences over them. hasEncoding tells
// LoadSimple whether the dictionary names a base encoding; if not, an embedded PostScript
// program's own encoding may be used.
void TPDFFontCollection::Impl::ApplyEncoding(TPDFDictionary* dict, TSimpleFont& font, int standard,
                                             bool& hasEncoding) {
  TPDFBaseEncoding base = standard == 13   ? TPDFBaseEncoding::Symbol
                          : standard == 14 ? TPDFBaseEncoding::ZapfDingbats
                                           : TPDFBaseEncoding::Standard;
  TPDFObject* encoding = dict->Lookup("Encoding", true);
  TPDFArray* differences = nullptr;
  hasEncoding = encoding != nullptr;
  if (auto* name = As<TPDFName>(encoding)) {
    // Symbol (13) and ZapfDingbats (14) keep their own tables whatever /Encoding says, because
    // their glyph names do not occur in the Latin encodings.
    if (standard != 13 && standard != 14) EncodingByName(name->Value(), base);
  } else if (TPDFDictionary* e = DictOf(encoding)) {
    const std::string baseName = NameOf(e->Lookup("BaseEncoding"));
    if (standard != 13 && standard != 14 && !EncodingByName(baseName, base)) hasEncoding = !baseName.empty();
    if (standard != 13 && standard != 14 && baseName.empty()) hasEncoding = false;  // only /Differences
    differences = ArrayOf(e->Lookup("Differences"));
  }
  const TPDFEncodingTable& table = EncodingTable(base);
  for (int c = 0; c < 256; ++c) font.Names[c] = table[c] != nullptr ? table[c] : "";
  if (differences != nullptr) {
    // A number sets the code and each name after it takes the next one: 65 /A /B 97 /x names codes
    // 65, 66 and 97. Names before the first valid number are ignored, and codes above 255 are
    // counted but not stored.
    long code = -1;
    const std::size_t n = std::min(differences->Count(), kMaxDifferencesItems);
    for (std::size_t i = 0; i < n; ++i) {
      TPDFObject* item = differences->Item(i);
      if (auto v = NumberOf(item)) {
        code = *v >= 0 && *v < 1e6 ? static_cast<long>(*v) : -1;
      } else if (auto* name = As<TPDFName>(item)) {
        if (code >= 0 && code <= 255) {
          font.Names[code] = name->Value();
          font.FromDifferences[code] = true;
        }
        if (code >= 0) ++code;
      }
    }
  }
}

std::unique_ptr<TPDFRenderFont> TPDFFontCollection::Impl::LoadSimple(TPDFDictionary* dict,
                                                                     const std::string& subtype,
                                                                     std::string& why) {
  // The order matters here: the encoding must be applied before the program opens, since the
  // built-in encoding replaces only names that /Differences did not set. Standard widths come
  // after both, because they are looked up by the final names.
  auto font = std::make_unique<TSimpleFont>();
  const std::string baseFont = NameOf(dict->Lookup("BaseFont"));
  const TDescriptor desc = ReadDescriptor(dict);
  const bool type3 = subtype == "Type3";
  // A standard font is recognised by name when nothing is embedded.
  const int standard = (type3 || desc.Program != nullptr)
                           ? 0
                           : StandardFontIndex(IsSubsetName(baseFont) ? baseFont.substr(7) : baseFont);
  font->Symbolic = (desc.Flags & kFontFlagSymbolic) != 0;
  bool hasEncoding = false;
  ApplyEncoding(dict, *font, standard, hasEncoding);
  font->ToUnicode = ParseToUnicode(dict);

  if (type3) {
    font->Type3 = true;
    if (TPDFArray* m = ArrayOf(dict->Lookup("FontMatrix")); m != nullptr && m->Count() == 6) {
      double v[6];
      bool ok = true;
      for (int i = 0; i < 6; ++i) {
        auto n = NumberOf(m->Item(i));
        ok = ok && n.has_value();
        v[i] = n.value_or(0);
      }
      // The matrix is taken only when all six items are numbers; otherwise the identity remains.
      if (ok) font->FontMatrix = {v[0], v[1], v[2], v[3], v[4], v[5]};
    }
    font->Resources = DictOf(dict->Lookup("Resources"));
    if (TPDFDictionary* procs = DictOf(dict->Lookup("CharProcs"))) {
      const std::size_t n = std::min(procs->Count(), kMaxType3Procedures);
      for (std::size_t i = 0; i < n; ++i) {
        const TPDFPair pair = procs->Pair(static_cast<std::ptrdiff_t>(i));
        if (pair.Key == nullptr) continue;
        // The first of two entries with the same name is kept, since emplace does not overwrite.
        if (TPDFStream* s = StreamOf(pair.Value)) font->Procedures.emplace(pair.Key->Value(), s);
      }
    }
  } else {
    if (desc.Program != nullptr) {
      font->Face = OpenProgram(desc);
      font->Embedded = font->Face != nullptr;
      // The program exists but did not open. Loading goes on with a substitute, and FontFor
      // reports the loss.
      font->ProgramUnread = !font->Embedded;
    }
    if (font->Face) {
      // A program's own encoding serves when the dictionary names none (or
      // when a symbolic font's /FontFile2 turns out to hold a Type 1 program).
      const bool psProgram = font->Face->Format() != TPDFFontFace::TFormat::TrueType;
      font->UseBuiltin = psProgram && (!hasEncoding || (font->Symbolic && desc.ProgramKind == 2));
      if (font->UseBuiltin && font->Face->HasBuiltinEncoding()) {
        for (int c = 0; c < 256; ++c) {
          if (font->FromDifferences[c]) continue;
          const std::uint32_t g = font->Face->BuiltinIndex(c);
          // The names follow the program so that Unicode and width lookups agree with the glyph
          // drawn. A code the program does not encode loses its base name instead of keeping a
          // wrong one.
          font->Names[c] = g != 0 ? font->Face->GlyphName(g) : std::string();
        }
      }
      // Brings outlines to 1000 units per em: a program with 2000 units gets 0.5.
      if (psProgram) font->Scale = 1000.0 / font->Face->UnitsPerEm();
    } else if (standard != 0) {
      font->Face = OpenInstalled(StandardInstalledFont(standard, baseFont));
    } else {
      const TPDFFamilyChoice choice = ChooseInstalledFamily(baseFont, desc.Flags);
      font->Face = OpenInstalled(FindInstalledFont(choice));
      // Arial is the last resort when the chosen family is not installed. Only if that fails too
      // is the font given up.
      if (!font->Face) font->Face = OpenInstalled(FindInstalledFont({"Arial", false, false, 0}));
    }
    if (!font->Face) {
      why = "no font program and no installed substitute";
      return nullptr;
    }
    // Substitutes with a PostScript outline format still scale spacing by 1.
    if (!font->Embedded) font->Scale = 1.0;
  }

  // Widths: the standard metrics, then /FirstChar and /Widths.
  if (standard != 0) {
    for (int c = 0; c < 256; ++c) {
      const std::string& name = font->Names[c];
      if (name.empty() || name == ".notdef") continue;
      // A name that the standard metrics do not list gets 750, so its text still advances.
      font->Widths[c] = fontdata::StandardWidth(standard, name).value_or(750);
    }
  }
  TPDFArray* widths = ArrayOf(dict->Lookup("Widths"));
  if (widths != nullptr) {
    const long first = static_cast<long>(NumberOf(dict->Lookup("FirstChar")).value_or(0));
    long last = static_cast<long>(NumberOf(dict->Lookup("LastChar")).value_or(255));
    last = std::min(last, 255L);
    // When /Widths is present it replaces the standard metrics completely: codes it does not cover
    // get MissingWidth, not their standard width.
    font->Widths.fill(desc.MissingWidth);
    for (std::size_t i = 0; i < widths->Count(); ++i) {
      // The items start at /FirstChar: with 32, item 0 belongs to code 32 and item 33 to code 65.
      // The limit of 255 on last and the test for negative codes keep the index inside the array.
      const long code = first + static_cast<long>(i);
      if (code < 0) continue;
      if (code > last) break;
      font->Widths[code] = NumberOf(widths->Item(i)).value_or(0);
    }
  } else if (standard == 0 && !type3) {
    // With neither /Widths nor standard metrics, Advance reads the program's advances, and
    // MissingWidth serves only where the face has none.
    font->Widths.fill(desc.MissingWidth);
    font->WidthsFromFace = true;
  }
  return font;
}

std::unique_ptr<TPDFRenderFont> TPDFFontCollection::Impl::LoadComposite(TPDFDictionary* dict,
                                                                        std::string& why) {
  TPDFArray* descendants = ArrayOf(dict->Lookup("DescendantFonts"));
  TPDFDictionary* cid = descendants != nullptr ? DictOf(descendants->Item(0)) : nullptr;
  if (cid == nullptr) {
    why = "no descendant font";
    return nullptr;
  }
  auto font = std::make_unique<TCompositeFont>();
  const std::string cidSubtype = NameOf(cid->Lookup("Subtype"));
  font->Type2 = cidSubtype == "CIDFontType2";

  // The CMap: a predefined name or an embedded stream.
  std::string cmapName;
  TPDFObject* encoding = dict->Lookup("Encoding", true);
  if (auto* name = As<TPDFName>(encoding)) {
    cmapName = name->Value();
    // An unknown name gives nullptr, and TCompositeFont then reads two-byte codes and uses them as
    // CIDs.
    font->CMap = PredefinedCMap(cmapName);
  } else if (TPDFStream* stream = As<TPDFStream>(encoding)) {
    std::string text = DecodeStream(stream);
    auto resolver = [](std::string_view used, int depth) { return PredefinedCMap(used, depth); };
    std::shared_ptr<TPDFCMap> map = TPDFCMap::Parse(text, resolver);
    TPDFDictionary* sd = stream->Dictionary();
    // A parent CMap may be given by name or as a stream. The comparison with the stream itself
    // stops a CMap from becoming its own parent, and depth 1 tells the nested lookup that one
    // level is already used.
    if (const std::string used = NameOf(sd->Lookup("UseCMap")); !used.empty()) {
      map->SetUseCMap(PredefinedCMap(used, 1));
    } else if (TPDFStream* usedStream = StreamOf(sd->Lookup("UseCMap"));
               usedStream != nullptr && usedStream != stream) {
      map->SetUseCMap(TPDFCMap::Parse(DecodeStream(usedStream), resolver, 1));
    }
    // The dictionary can only switch vertical writing on; a WMode of 0 does not undo what the
    // CMap's own text set.
    if (NumberOf(sd->Lookup("WMode")).value_or(0) == 1) map->SetVertical(true);
    // The name is needed beyond this point: for a substitute it chooses the character set, the
    // code page and whether codes are Unicode.
    cmapName = map->Name().empty() ? NameOf(sd->Lookup("CMapName")) : map->Name();
    font->CMap = map;
  }
  // A CMap that cannot be found leaves two-byte codes.

  std::string collection;
  if (TPDFDictionary* info = DictOf(cid->Lookup("CIDSystemInfo"))) {
    auto text = [&](const char* key) {
      TPDFObject* v = info->Lookup(key, true);
      if (auto* s = As<TPDFString>(v)) return s->Value();
      if (auto n = NumberOf(v)) return std::to_string(static_cast<long>(*n));
      return NameOf(v);
    };
    // Gives, for example, "Adobe-Japan1-6". Later code searches it for the ordering, so missing
    // parts may stay empty.
    collection = text("Registry") + "-" + text("Ordering") + "-" + text("Supplement");
  }

  font->ToUnicode = ParseToUnicode(dict);
  const TDescriptor desc = ReadDescriptor(cid);
  if (desc.Program != nullptr) {
    font->Face = OpenProgram(desc);
    font->Embedded = font->Face != nullptr;
    font->ProgramUnread = !font->Embedded;
  }
  if (font->Embedded && font->Face->Format() != TPDFFontFace::TFormat::TrueType)
    font->Scale = 1000.0 / font->Face->UnitsPerEm();

  if (font->Embedded && font->Type2) {
    // Only a stream counts. A name such as Identity leaves HasCidToGid false, and the CID is then
    // used directly as the glyph index.
    if (TPDFStream* map = StreamOf(cid->Lookup("CIDToGIDMap"))) {
      const std::string bytes = DecodeStream(map);
      // Entries are two bytes, high byte first: 0x01 0x02 at CID 0 gives glyph 258. Dividing by
      // two drops an odd last byte, so 2 * i + 1 stays in range.
      const std::size_t n = std::min(bytes.size() / 2, kMaxCidToGidEntries);
      font->CidToGid.resize(n);
      for (std::size_t i = 0; i < n; ++i)
        font->CidToGid[i] = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[2 * i]) << 8 |
                                                       static_cast<unsigned char>(bytes[2 * i + 1]));
      font->HasCidToGid = true;
    }
  }

  if (!font->Embedded) {
    // Substitute: CJK collections and CMaps go to the Noto CJK faces, other
    // fonts by name; glyphs are then found by Unicode.
    const std::string baseFont = NameOf(cid->Lookup("BaseFont"));
    const int charSet = CJKCharSet(cmapName, collection);
    TPDFFamilyChoice choice =
        charSet != kCharSetWestern
            ? ChooseCJKFamily(baseFont, cidSubtype, cmapName, collection, desc.Flags, desc.Panose)
            : ChooseInstalledFamily(baseFont, desc.Flags);
    font->Face = OpenInstalled(FindInstalledFont(choice));
    if (!font->Face) font->Face = OpenInstalled(FindInstalledFont({"Arial", false, false, 0}));
    // rfind with position 0 tests the prefix only. "UniJIS-UTF16-H" qualifies, while a name with
    // "Uni" further on does not.
    font->CodesAreUnicode = cmapName.rfind("Uni", 0) == 0 && (cmapName.find("UCS2") != std::string::npos ||
                                                              cmapName.find("UTF16") != std::string::npos);
    font->CodePage = CodePageForCMap(cmapName);
    for (const char* ordering : {"Japan1", "GB1", "CNS1", "Korea1"}) {
      // For Japan1 this asks for "Adobe-Japan1-UCS2". If it is not found the pointer stays null,
      // and SubstituteUnicode goes on to the code page.
      if (collection.find(ordering) != std::string::npos)
        font->CollectionUnicode = PredefinedCMap(std::string("Adobe-") + ordering + "-UCS2");
    }
    if (!font->Face) {
      why = "no font program and no installed substitute";
      return nullptr;
    }
  }

  // Widths are read the same way for embedded and substituted fonts, so the document's own spacing
  // holds even when another face draws the glyphs.
  font->DW = NumberOf(cid->Lookup("DW")).value_or(1000);
  ReadCidWidths(ArrayOf(cid->Lookup("W")), false, font->W);
  // Both defaults are replaced together, and only by an array of exactly two items. The first is
  // the vertical origin's height, the second the advance.
  if (TPDFArray* dw2 = ArrayOf(cid->Lookup("DW2")); dw2 != nullptr && dw2->Count() == 2) {
    font->DW2Vy = NumberOf(dw2->Item(0)).value_or(880);
    font->DW2W1 = NumberOf(dw2->Item(1)).value_or(-1000);
  }
  ReadCidWidths(ArrayOf(cid->Lookup("W2")), true, font->W2);
  return font;
}

}  // namespace leafcutter::engine::render
