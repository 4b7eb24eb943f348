// Choosing installed fonts for fonts a file does not embed: the standard 14
// fonts by their many spellings, other fonts by name and flags, CJK fonts by
// CMap, collection, name, /Panose and flags; then the installed font file
// that stands in for the chosen family.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace leafcutter::engine::render {

// Font descriptor /Flags bits.
inline constexpr int kFontFlagFixedPitch = 1;
inline constexpr int kFontFlagSerif = 2;
inline constexpr int kFontFlagSymbolic = 4;
inline constexpr int kFontFlagScript = 8;
inline constexpr int kFontFlagNonSymbolic = 32;
inline constexpr int kFontFlagItalic = 64;

// Character sets of CJK choices.
inline constexpr int kCharSetWestern = 0;
inline constexpr int kCharSetJapanese = 128;
inline constexpr int kCharSetKorean = 129;
inline constexpr int kCharSetSimplifiedChinese = 134;
inline constexpr int kCharSetTraditionalChinese = 136;

struct TPDFFamilyChoice {
  std::string Family;
  bool Bold = false;
  bool Italic = false;
  int CharSet = kCharSetWestern;
};

// 1..14 for a standard font spelling (Courier x4, Helvetica/Arial x4,
// Times x4, Symbol, ZapfDingbats), 0 otherwise.
int StandardFontIndex(std::string_view baseFont);
// The substitute name of standard font k ("Arial,Bold", "WQXDingbats", ...).
std::string_view StandardSubstituteName(int k);

TPDFFamilyChoice ChooseInstalledFamily(std::string_view fontName, int flags);
TPDFFamilyChoice ChooseCJKFamily(std::string_view baseFont, std::string_view subtype,
                                 std::string_view cmapName, std::string_view collection, int flags,
                                 std::string_view panose);
// The character set a CMap name and collection imply (0 when none).
int CJKCharSet(std::string_view cmapName, std::string_view collection);

// An installed font file and the face inside it.
struct TPDFInstalledFont {
  std::string Path;
  int FaceIndex = 0;
  bool Found() const { return !Path.empty(); }
};

// The installed file that draws a family choice: the family is mapped to the
// font that stands in for it (Liberation, URW base35, Noto CJK), then found
// through fontconfig. Process-wide cache; thread-safe.
TPDFInstalledFont FindInstalledFont(const TPDFFamilyChoice& choice);
// The installed font for standard font k, drawn with URW base35 for the
// PostScript spellings and with Liberation for Arial, Times New Roman and
// Courier New spellings.
TPDFInstalledFont StandardInstalledFont(int k, std::string_view baseFont);

// Whether fontconfig lists a family of that name (spaces ignored, any case)
// or the mapping table knows it.
bool FamilyInstalled(std::string_view family);

}  // namespace leafcutter::engine::render
