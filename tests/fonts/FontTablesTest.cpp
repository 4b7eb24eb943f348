// Encodings, glyph lists, standard metrics, substitution choices and CMaps.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/render/fonts/CMap.h"
#include "engine/render/fonts/CodePages.h"
#include "engine/render/fonts/FontData.h"
#include "engine/render/fonts/FontEncodings.h"
#include "engine/render/fonts/FontSubstitution.h"

namespace leafcutter::engine::render {
namespace {

// Turns an unnamed slot, a null pointer in the table, into an empty string. Rows can then expect
// "" for a code without a glyph, and comparing never touches a null pointer.
std::string NameAt(TPDFBaseEncoding e, int code) {
  const char* n = EncodingTable(e)[code];
  return n != nullptr ? n : "";
}

TEST(FontEncodings, TablesNameTheExpectedGlyphs) {
  // One expectation: the glyph name that an encoding gives to a code, with "" for no name.
  struct Row {
    TPDFBaseEncoding Encoding;
    int Code;
    const char* Name;
  };
  // The rows pick codes where the encodings part ways. Code 39 is quoteright in Standard but
  // quotesingle in WinAnsi, and 128 is unnamed in Standard, Euro in WinAnsi and Adieresis in
  // MacRoman. WinAnsi also fills slots others leave open, such as 129 with bullet.
  const Row rows[] = {
      {TPDFBaseEncoding::Standard, 39, "quoteright"},
      {TPDFBaseEncoding::Standard, 96, "quoteleft"},
      {TPDFBaseEncoding::Standard, 65, "A"},
      {TPDFBaseEncoding::Standard, 225, "AE"},
      {TPDFBaseEncoding::Standard, 128, ""},
      {TPDFBaseEncoding::WinAnsi, 39, "quotesingle"},
      {TPDFBaseEncoding::WinAnsi, 128, "Euro"},
      {TPDFBaseEncoding::WinAnsi, 129, "bullet"},
      {TPDFBaseEncoding::WinAnsi, 20, ".notdef"},
      {TPDFBaseEncoding::WinAnsi, 160, "space"},
      {TPDFBaseEncoding::WinAnsi, 173, "hyphen"},
      {TPDFBaseEncoding::WinAnsi, 255, "ydieresis"},
      {TPDFBaseEncoding::MacRoman, 128, "Adieresis"},
      {TPDFBaseEncoding::MacRoman, 255, "caron"},
      {TPDFBaseEncoding::PDFDoc, 24, "breve"},
      {TPDFBaseEncoding::PDFDoc, 160, "Euro"},
      {TPDFBaseEncoding::PDFDoc, 173, ""},
      {TPDFBaseEncoding::Symbol, 97, "alpha"},
      {TPDFBaseEncoding::ZapfDingbats, 33, "a1"},
      {TPDFBaseEncoding::ZapfDingbats, 254, "a191"},
  };
  // The code is printed on failure, since the comparison alone would not tell which row broke.
  for (const Row& r : rows) EXPECT_EQ(NameAt(r.Encoding, r.Code), r.Name) << r.Code;
  TPDFBaseEncoding e{};
  EXPECT_TRUE(EncodingByName("WinAnsiEncoding", e));
  EXPECT_EQ(e, TPDFBaseEncoding::WinAnsi);
  // Identity-H is the name of a CMap for composite fonts, not of a single-byte encoding, so the
  // lookup has to refuse it.
  EXPECT_FALSE(EncodingByName("Identity-H", e));
}

TEST(FontData, GlyphListsAndStandardMetrics) {
  EXPECT_EQ(fontdata::GlyphNameUnicode("Euro"), 0x20ACu);
  // ZapfDingbats names such as a1 are found by the same call as ordinary names such as Euro.
  EXPECT_EQ(fontdata::GlyphNameUnicode("a1"), 0x2701u);
  // An unknown name yields no value, which callers can tell apart from a real character.
  EXPECT_FALSE(fontdata::GlyphNameUnicode("nosuchglyph").has_value());
  // The published metrics: Courier 600 everywhere, Helvetica and Times.
  EXPECT_EQ(fontdata::StandardWidth(1, "A"), 600);
  // The first argument is the font number that StandardFontIndex returns, so 5 is Helvetica, 6 its
  // bold, 9 Times-Roman, 13 Symbol and 14 ZapfDingbats.
  EXPECT_EQ(fontdata::StandardWidth(5, "A"), 667);
  EXPECT_EQ(fontdata::StandardWidth(6, "A"), 722);
  EXPECT_EQ(fontdata::StandardWidth(9, "space"), 250);
  EXPECT_EQ(fontdata::StandardWidth(13, "alpha"), 631);
  EXPECT_EQ(fontdata::StandardWidth(14, "a1"), 974);
  // The numbering ends at 14, and a number past it gives no width instead of reading beyond the
  // tables.
  EXPECT_FALSE(fontdata::StandardWidth(15, "A").has_value());
}

TEST(FontSubstitution, StandardFontSpellings) {
  // Number 0 means that the name is not a standard font. The Arial, Courier New and Times New
  // Roman spellings share the numbers of the fonts they stand for, whether the style follows a
  // comma or a hyphen. A bare style word such as "Bold" must not match, as it names no family.
  const std::pair<const char*, int> rows[] = {
      {"Courier", 1},
      {"CourierNewPS-BoldMT", 2},
      {"Helvetica", 5},
      {"ArialMT", 5},
      {"Arial,Bold", 6},
      {"Helvetica-Bold", 6},
      {"Arial-BoldItalicMT", 7},
      {"Helvetica-Oblique", 8},
      {"Times-Roman", 9},
      {"TimesNewRomanPS-BoldItalicMT", 12},
      {"Symbol", 13},
      {"ZapfDingbats", 14},
      {"Verdana", 0},
      {"Roman", 0},
      {"Bold", 0},
  };
  for (const auto& [name, k] : rows) EXPECT_EQ(StandardFontIndex(name), k) << name;
}

TEST(FontSubstitution, InstalledFamilyByNameAndFlags) {
  // One expectation: a font name and its descriptor flags, and the family and style they should
  // lead to.
  struct Row {
    const char* Name;
    int Flags;
    const char* Family;
    bool Bold, Italic;
  };
  // A known name decides the family, and a subset prefix such as "ABCDEF+" is ignored. An unknown
  // name falls to the flags: fixed pitch gives Courier New, serif gives Times New Roman, and
  // neither gives Arial. Italic can come from the name or from the flag, as the last two rows
  // show.
  const Row rows[] = {
      {"Helvetica-Bold", 0, "Arial", true, false},
      {"ABCDEF+Arial-BoldItalicMT", 0, "Arial", true, true},
      {"TimesNewRomanPS-ItalicMT", 0, "TimesNewRoman", false, true},
      {"LiberationSerif-Bold", 0, "LiberationSerif", true, false},
      {"NoSuchFont", kFontFlagFixedPitch, "Courier New", false, false},
      {"NoSuchFont-Italic", kFontFlagSerif, "Times New Roman", false, true},
      {"NoSuchFont", kFontFlagItalic, "Arial", false, true},
  };
  for (const Row& r : rows) {
    const TPDFFamilyChoice c = ChooseInstalledFamily(r.Name, r.Flags);
    EXPECT_EQ(c.Family, r.Family) << r.Name;
    EXPECT_EQ(c.Bold, r.Bold) << r.Name;
    EXPECT_EQ(c.Italic, r.Italic) << r.Name;
  }
}

TEST(FontSubstitution, CJKFamilyAndCharacterSet) {
  // One expectation for a CJK font: all the hints its dictionaries can give, and the family and
  // character set they should lead to.
  struct Row {
    const char* Base;
    const char* Subtype;
    const char* CMap;
    const char* Collection;
    int Flags;
    const char* Panose;
    const char* Family;
    int CharSet;
  };
  // The expected character set goes with the collection: 128 for Japan1, 129 for Korea1, 134 for
  // GB1 and 136 for CNS1. The family may still be a Japanese one, as for STSong-Light, because the
  // two are chosen separately.
  const Row rows[] = {
      {"MS-Mincho", "CIDFontType2", "90ms-RKSJ-H", "Adobe-Japan1-2", 0, "", "MS Mincho", 128},
      {"KozMinPr6N-Regular", "CIDFontType0", "UniJIS-UCS2-H", "Adobe-Japan1-6", 0, "", "MS PMincho", 128},
      {"HYGoThic-Medium", "CIDFontType0", "UniKS-UCS2-H", "Adobe-Korea1-1", 0, "", "Dotum", 129},
      // Names no table knows fall to the flags; the character set picks the face.
      {"STSong-Light", "CIDFontType0", "UniGB-UCS2-H", "Adobe-GB1-2", 0, "", "MS Mincho", 134},
      {"Unknown", "CIDFontType0", "Identity-H", "Adobe-CNS1-0", kFontFlagSymbolic, "", "MS Gothic", 136},
      {"SimSun", "CIDFontType2", "GBK-EUC-H", "Adobe-GB1-2", 0, "", "SimSun", 134},
      {"Unknown", "CIDFontType2", "90ms-RKSJ-H", "Adobe-Japan1-2", 0, "\x08\x00\x02\x0B\x00\x00\x09",
       "MS Gothic", 128},
  };
  for (const Row& r : rows) {
    const TPDFFamilyChoice c = ChooseCJKFamily(r.Base, r.Subtype, r.CMap, r.Collection, r.Flags,
                                               std::string_view(r.Panose, std::strlen(r.Panose)));
    EXPECT_EQ(c.Family, r.Family) << r.Base;
    EXPECT_EQ(c.CharSet, r.CharSet) << r.Base;
  }
  // Panose bytes as the font descriptor's /Style gives them (family kind 2).
  const std::string panose("\x02\x0B\x06\x09\x00\x00\x00\x00\x00\x00\x00\x00", 12);
  // The name is unknown, the flags are 0 and the collection is empty, so only the CMap name, the
  // subtype and the Panose bytes are left to choose by.
  EXPECT_EQ(ChooseCJKFamily("Unknown", "CIDFontType2", "90ms-RKSJ-H", "", 0, panose).Family, "MS PGothic");
}

TEST(FontSubstitution, StandInFontsAreInstalled) {
  for (int k : {1, 5, 6, 9, 12, 13, 14}) EXPECT_TRUE(StandardInstalledFont(k, "").Found()) << k;
  // Number 6 stands for both Helvetica-Bold and Arial Bold, so the original name is passed too. It
  // selects NimbusSans for the first and LiberationSans for the second.
  EXPECT_NE(StandardInstalledFont(6, "Helvetica-Bold").Path.find("NimbusSans-Bold"), std::string::npos);
  EXPECT_NE(StandardInstalledFont(6, "Arial,Bold").Path.find("LiberationSans-Bold"), std::string::npos);
  EXPECT_NE(StandardInstalledFont(14, "ZapfDingbats").Path.find("D050000L"), std::string::npos);
  EXPECT_NE(FindInstalledFont({"MS Mincho", false, false, 128}).Path.find("NotoSerifCJK"), std::string::npos);
  // The Noto CJK face follows the character set.
  EXPECT_EQ(FindInstalledFont({"MS Mincho", false, false, 134}).FaceIndex,
            FindInstalledFont({"SimSun", false, false, 134}).FaceIndex);
  // Both requests differ only in the character set, so a different face index can only come from
  // that.
  EXPECT_NE(FindInstalledFont({"MS Gothic", false, false, 129}).FaceIndex,
            FindInstalledFont({"MS Gothic", false, false, 128}).FaceIndex);
}

// Splits bytes by the codespace ranges of a CMap, without a font around it.
std::vector<TPDFCharCode> Split(const TPDFCMap& map, std::string_view bytes) {
  std::vector<TPDFCharCode> codes;
  map.SplitCodes(bytes, codes);
  return codes;
}

TEST(FontCMaps, ShiftJisStringSplitsByCodespace) {
  TPDFCMapPtr rksj = PredefinedCMap("90ms-RKSJ-H");
  ASSERT_NE(rksj, nullptr);
  EXPECT_FALSE(rksj->Vertical());
  // "A", hiragana a (82 A0), half-width katakana (B1), kanji (93 FA).
  const auto codes = Split(*rksj, "A\x82\xA0\xB1\x93\xFA");
  ASSERT_EQ(codes.size(), 4u);
  EXPECT_EQ(codes[0].Code, 0x41u);
  EXPECT_EQ(codes[0].Bytes, 1);
  EXPECT_EQ(codes[1].Code, 0x82A0u);
  EXPECT_EQ(codes[1].Bytes, 2);
  EXPECT_EQ(codes[2].Bytes, 1);
  EXPECT_EQ(codes[3].Code, 0x93FAu);
  // Code 41 lies 0x21 places after the start of its range at 20, so its CID is 231 + 33 = 264.
  EXPECT_EQ(rksj->Lookup(codes[0]), 231u + 0x21);  // <20> starts at CID 231
  // Code 82A0 is one past the start of its range at 829F, hence 842 + 1.
  EXPECT_EQ(rksj->Lookup(codes[1]), 843u);         // <829f> <82f1> starts at 842
  // The vertical CMap reaches the horizontal one through usecmap.
  TPDFCMapPtr vertical = PredefinedCMap("90ms-RKSJ-V");
  ASSERT_NE(vertical, nullptr);
  EXPECT_TRUE(vertical->Vertical());
  // The same CID as in the horizontal CMap, since the vertical one adds nothing for this code.
  EXPECT_EQ(vertical->Lookup({0x41, 1}), 231u + 0x21);
  EXPECT_EQ(Split(*vertical, "\x82\xA0").size(), 1u);
  // An unknown name gives null, so callers have to check before using the map.
  EXPECT_EQ(PredefinedCMap("No-Such-CMap"), nullptr);
}

TEST(FontCMaps, IdentityAndEmbeddedWithUseCMap) {
  TPDFCMapPtr identity = PredefinedCMap("Identity-H");
  // The view is given its length because the third byte is zero. The codes are 0102, 0041 and the
  // leftover 07.
  const auto codes = Split(*identity, std::string_view("\x01\x02\x00\x41\x07", 5));
  ASSERT_EQ(codes.size(), 3u);
  EXPECT_EQ(codes[0].Code, 0x0102u);
  EXPECT_EQ(codes[1].Code, 0x41u);
  EXPECT_EQ(codes[2].Bytes, 1);  // a lone trailing byte still advances
  EXPECT_EQ(identity->Lookup(codes[0]), 0x0102u);
  EXPECT_TRUE(PredefinedCMap("Identity-V")->Vertical());

  // A CMap that builds on a predefined one and adds one range and one single code. It has no
  // codespace ranges of its own.
  const std::string text =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "/CMapName /Test-H def /WMode 1 def\n"
      "/90ms-RKSJ-H usecmap\n"
      "1 begincidrange <41> <43> 5000 endcidrange\n"
      "1 begincidchar <8140> 7 endcidchar\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end\n";
  // The parser asks this resolver for the CMap named before usecmap. The depth is handed on so
  // that nested use can be counted.
  auto map =
      TPDFCMap::Parse(text, [](std::string_view name, int depth) { return PredefinedCMap(name, depth); });
  EXPECT_EQ(map->Name(), "Test-H");
  // /WMode 1 decides this, although the map's own name and that of the CMap it uses both end in
  // -H.
  EXPECT_TRUE(map->Vertical());
  // 42 is the second code of the range 41 to 43, so its CID is 5000 + 1. The used CMap also covers
  // this code, and the map's own entry goes first.
  EXPECT_EQ(map->Lookup({0x42, 1}), 5001u);  // own range overrides
  EXPECT_EQ(map->Lookup({0x8140, 2}), 7u);
  EXPECT_EQ(map->Lookup({0x82A0, 2}), 843u);       // from the used CMap
  EXPECT_EQ(Split(*map, "B\x82\xA0").size(), 2u);  // codespace ranges inherited
}

TEST(FontCMaps, UseCMapCyclesEnd) {
  // A resolver that always hands back a CMap using itself.
  std::function<TPDFCMapPtr(std::string_view, int)> resolver;
  // The lambda captures the variable by reference, so it can pass itself on to the nested Parse.
  // That is why resolver is declared before it is assigned.
  resolver = [&](std::string_view, int depth) -> TPDFCMapPtr {
    // Passing depth on is what lets the parser stop. Starting from zero each time, the nesting
    // would never reach a limit.
    return TPDFCMap::Parse("/Loop usecmap 1 begincidchar <01> 9 endcidchar", resolver, depth);
  };
  auto map = TPDFCMap::Parse("/Loop usecmap", resolver);
  // The outer text defines no codes, so CID 9 can only come from a nested copy. The cycle was cut
  // without losing what had been read.
  EXPECT_EQ(map->Lookup({1, 1}), 9u);
}

TEST(FontCMaps, ToUnicodeCharsRangesAndArrays) {
  // Covers each form of target: a single character, a surrogate pair, a range that counts up, an
  // array with one entry per code, and a glyph name.
  const std::string text =
      "2 beginbfchar <01> <0041> <02> <D83DDE00> endbfchar\n"
      "2 beginbfrange <10> <12> <0061> <20> <21> [<0066006C> <2126>] endbfrange\n"
      "1 beginbfchar <03> /Euro endbfchar\n";
  auto map = TPDFCMap::Parse(text);
  EXPECT_EQ(map->Unicode({1, 1}), u"A");
  EXPECT_EQ(map->Unicode({2, 1}), std::u16string(u"\xD83D\xDE00"));
  // Code 12 is two past the start at 10, so 0061 becomes 0063, "c".
  EXPECT_EQ(map->Unicode({0x12, 1}), u"c");
  // One code may stand for several characters, as with this ligature.
  EXPECT_EQ(map->Unicode({0x20, 1}), u"fl");
  EXPECT_EQ(map->Unicode({0x21, 1}), u"\u2126");
  EXPECT_EQ(map->Unicode({3, 1}), u"\u20AC");
  // 13 is one past the end of the range, so there is no value.
  EXPECT_FALSE(map->Unicode({0x13, 1}).has_value());
  EXPECT_FALSE(map->Unicode({0x0001, 2}).has_value());  // a two-byte code is another code
}

TEST(FontCodePages, ThroughIconv) {
  EXPECT_EQ(CodePageForCMap("90ms-RKSJ-H"), 932);
  EXPECT_EQ(CodePageForCMap("GBK-EUC-H"), 936);
  EXPECT_EQ(CodePageForCMap("KSCms-UHC-H"), 949);
  EXPECT_EQ(CodePageForCMap("ETen-B5-H"), 950);
  // 0 means that no code page applies: the codes of this CMap are already Unicode.
  EXPECT_EQ(CodePageForCMap("UniJIS-UCS2-H"), 0);
  EXPECT_EQ(CodePageUnicode(932, {0x82A0, 2}), 0x3042);  // hiragana a
  EXPECT_EQ(CodePageUnicode(932, {0x41, 1}), 0x41);
  EXPECT_EQ(CodePageUnicode(936, {0xB0A1, 2}), 0x554A);
  // The bytes B0 A1 were another character under 936 just above, so the code page has to travel
  // with the code.
  EXPECT_EQ(CodePageUnicode(949, {0xB0A1, 2}), 0xAC00);
  EXPECT_EQ(CodePageUnicode(950, {0xA440, 2}), 0x4E00);
}

}  // namespace
}  // namespace leafcutter::engine::render
