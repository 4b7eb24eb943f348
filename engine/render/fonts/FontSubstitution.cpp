// Substitute choices and the installed fonts behind them.
#include "engine/render/fonts/FontSubstitution.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "engine/render/fonts/FontLimits.h"

namespace leafcutter::engine::render {
namespace {

struct TStandardRow {
  std::string_view Patterns;
  std::string_view Substitute;
};

const TStandardRow kStandardRows[14] = {
    {"Courier*CourierNew*CourierNewPS*", "CourierNew"},
    {"Courier-Bold*Courier,Bold*CourierNew-Bold*CourierNew,Bold*CourierNewPS,Bold*CourierNewPS,BoldMT,Bold*"
     "CourierNewPS-Bold*",
     "CourierNew,Bold"},
    {"Courier-BoldOblique*Courier,BoldItalic*CourierNew-BoldItalic*CourierNew,BoldItalic*"
     "CourierNewPS-BoldItalic*",
     "CourierNew,BoldItalic"},
    {"Courier-Oblique*Courier,Italic*CourierNew-Italic*CourierNew,Italic*CourierNewPS-Italic*"
     "CourierNewPS,ItalicMT,Italic*",
     "CourierNew,Italic"},
    {"Helvetica*Arial*HelveticaNeue-Roman*HelveticaNeue-UltraLight*Arial,BoldMT,Bold*", "Arial"},
    {"Helvetica-Bold*Helvetica,Bold*Arial-Bold*Arial,Bold*Arial-Bold*HelveticaNeue,Bold*", "Arial,Bold"},
    {"Helvetica-BoldOblique*Helvetica-BoldItalic*Helvetica,BoldItalic*Arial-BoldItalic*Arial,BoldItalic*",
     "Arial,BoldItalic"},
    {"Helvetica-Oblique*Helvetica-Italic*Helvetica,Italic*Arial-Italic*Arial,Italic*", "Arial,Italic"},
    {"Times-Roman*TimesNewRoman*TimesNewRomanPS*", "TimesNewRoman"},
    {"Times-Bold*TimesNewRoman-Bold*TimesNewRoman,Bold*TimesNewRomanPS-Bold*TimesNewRomanPS,Bold*",
     "TimesNewRoman,Bold"},
    {"Times-Italic*TimesNewRoman-Italic*TimesNewRoman,Italic*TimesNewRomanPS-Italic*",
     "TimesNewRoman,Italic"},
    {"Times-BoldItalic*TimesNewRoman-BoldItalic*TimesNewRoman,BoldItalic*TimesNewRomanPS-BoldItalic*",
     "TimesNewRoman,BoldItalic"},
    {"Symbol*", "Symbol"},
    {"ZapfDingbats*", "WQXDingbats"},
};

// The one table of stand-ins: a family the substitution rules may choose
// (spaces removed, lower case) -> the installed family that draws it.
struct TStandIn {
  std::string_view Name;
  std::string_view Family;
};
const TStandIn kStandIns[] = {
    {"arial", "Liberation Sans"},          {"helvetica", "Nimbus Sans"},
    {"timesnewroman", "Liberation Serif"}, {"times", "Nimbus Roman"},
    {"couriernew", "Liberation Mono"},     {"courier", "Nimbus Mono PS"},
    {"symbol", "Standard Symbols PS"},     {"wqxdingbats", "D050000L"},
    {"zapfdingbats", "D050000L"},          {"msgothic", "Noto Sans CJK JP"},
    {"mspgothic", "Noto Sans CJK JP"},     {"meiryo", "Noto Sans CJK JP"},
    {"msmincho", "Noto Serif CJK JP"},     {"mspmincho", "Noto Serif CJK JP"},
    {"simsun", "Noto Serif CJK SC"},       {"nsimsun", "Noto Serif CJK SC"},
    {"simhei", "Noto Sans CJK SC"},        {"mingliu", "Noto Serif CJK TC"},
    {"pmingliu", "Noto Serif CJK TC"},     {"dfkaisb", "Noto Serif CJK TC"},
    {"dotum", "Noto Sans CJK KR"},         {"gulim", "Noto Sans CJK KR"},
    {"batang", "Noto Serif CJK KR"},
};

std::string Squeeze(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c != ' ' && c != '-' && c != '_')
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
    s.replace(pos, from.size(), to);
}

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool EndsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

std::string WithoutMT(std::string_view name) {
  std::string s(name);
  if (EndsWith(s, "MT")) s.resize(s.size() - 2);
  ReplaceAll(s, "MT-", "");
  return s;
}

bool IsSubsetPrefix(std::string_view s) {
  if (s.size() < 7 || s[6] != '+') return false;
  for (int i = 0; i < 6; ++i)
    if (s[i] < 'A' || s[i] > 'Z') return false;
  return true;
}

// Splits a ",Bold" / ",Italic" / ",BoldItalic" ending off into the style.
void TakeStyle(std::string& name, TPDFFamilyChoice& choice) {
  static constexpr std::pair<std::string_view, int> kEndings[] = {
      {",BoldItalic", 3}, {",Bold", 1}, {",Italic", 2}};
  for (const auto& [ending, style] : kEndings) {
    if (EndsWith(name, ending)) {
      name.resize(name.size() - ending.size());
      choice.Bold = choice.Bold || (style & 1) != 0;
      choice.Italic = choice.Italic || (style & 2) != 0;
      return;
    }
  }
}

// fontconfig's own state lives until the process ends; handing it back then
// keeps leak checkers quiet (we keep no fontconfig objects of our own).
void UseFontconfig() {
  static const bool initialised = [] {
    FcInit();
    std::atexit(FcFini);
    return true;
  }();
  (void)initialised;
}

// Installed families (spaces and hyphens removed, lower case), read once.
const std::set<std::string>& InstalledFamilies() {
  static const std::set<std::string> families = [] {
    UseFontconfig();
    std::set<std::string> out;
    for (const TStandIn& s : kStandIns) out.insert(std::string(s.Name));
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    if (FcFontSet* set = FcFontList(nullptr, pattern, objects)) {
      for (int i = 0; i < set->nfont; ++i) {
        FcChar8* family = nullptr;
        for (int n = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, n, &family) == FcResultMatch; ++n) {
          const std::string_view f(reinterpret_cast<const char*>(family));
          if (!f.empty() && f[0] != '@') out.insert(Squeeze(f));
        }
      }
      FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return out;
  }();
  return families;
}

std::string_view StandInFamily(std::string_view family) {
  const std::string key = Squeeze(family);
  for (const TStandIn& s : kStandIns)
    if (s.Name == key) return s.Family;
  return {};
}

}  // namespace

int StandardFontIndex(std::string_view baseFont) {
  const std::string name = WithoutMT(baseFont) + "*";
  int found = 0;
  for (int k = 1; k <= 14; ++k) {
    const std::string_view patterns = kStandardRows[k - 1].Patterns;
    // The spelling must start a pattern entry: after the text start or a "*".
    for (std::size_t pos = patterns.find(name); pos != std::string_view::npos;
         pos = patterns.find(name, pos + 1)) {
      if (pos == 0 || patterns[pos - 1] == '*') {
        found = k;
        break;
      }
    }
  }
  return found;
}

std::string_view StandardSubstituteName(int k) {
  return (k >= 1 && k <= 14) ? kStandardRows[k - 1].Substitute : std::string_view{};
}

bool FamilyInstalled(std::string_view family) { return InstalledFamilies().count(Squeeze(family)) > 0; }

TPDFFamilyChoice ChooseInstalledFamily(std::string_view fontName, int flags) {
  TPDFFamilyChoice choice;
  std::string name = WithoutMT(fontName);
  if (IsSubsetPrefix(name)) name.erase(0, 7);
  if (const int k = StandardFontIndex(name)) name = std::string(StandardSubstituteName(k));
  if (const std::size_t plus = name.find('+'); plus != std::string::npos) name.resize(plus);
  ReplaceAll(name, "-BoldItalic", ",BoldItalic");
  ReplaceAll(name, "-BoldOblique", ",BoldItalic");
  ReplaceAll(name, "-Bold", ",Bold");
  ReplaceAll(name, "-Medium", ",Bold");
  ReplaceAll(name, "-Italic", ",Italic");
  ReplaceAll(name, "-Oblique", ",Italic");
  if (EndsWith(name, "-It")) name.replace(name.size() - 3, 3, ",Italic");
  ReplaceAll(name, ",Bold,Bold", ",Bold");
  ReplaceAll(name, "-", "");
  TakeStyle(name, choice);

  const std::set<std::string>& families = InstalledFamilies();
  const std::string key = Squeeze(name);
  std::string found;
  if (!key.empty()) {
    if (families.count(key)) {
      found = name;
    } else if ((choice.Bold && families.count(key + "bold")) ||
               (choice.Italic && families.count(key + "italic"))) {
      found = name;  // the style lives in the family's own name
    } else if (families.count(key + "italic")) {
      found = name;
      choice.Italic = true;
    } else if (EndsWith(key, "regular") && families.count(key.substr(0, key.size() - 7))) {
      found = name.substr(0, name.size() - 7);
    }
  }
  if (found.empty()) {
    found = "Arial";
    if (flags & kFontFlagFixedPitch) {
      found = "Courier New";
    } else if (flags & kFontFlagSerif) {
      found = "Times New Roman";
    }
    if (flags & kFontFlagItalic) choice.Italic = true;
  }
  choice.Family = found;
  return choice;
}

int CJKCharSet(std::string_view cmapName, std::string_view collection) {
  auto byCollection = [&]() {
    if (collection.find("Japan1") != std::string_view::npos) return kCharSetJapanese;
    if (collection.find("GB1") != std::string_view::npos) return kCharSetSimplifiedChinese;
    if (collection.find("Korea1") != std::string_view::npos) return kCharSetKorean;
    if (collection.find("CNS1") != std::string_view::npos) return kCharSetTraditionalChinese;
    return kCharSetWestern;
  };
  static constexpr std::string_view kJapaneseNames =
      "*H*V*78-H*78-V*EUC-H*EUC-V*78-EUC-H*78-EUC-V*Ext-H*Ext-V*NWP-H*NWP-V*Add-H*Add-V*Hankaku*"
      "Hiragana*Katakana*Roman*WP-Symbol*";
  const std::string starred = "*" + std::string(cmapName) + "*";
  if (cmapName.find("JIS") != std::string_view::npos || cmapName.find("RKSJ") != std::string_view::npos ||
      (!cmapName.empty() && kJapaneseNames.find(starred) != std::string_view::npos))
    return kCharSetJapanese;
  if (cmapName.find("GB") != std::string_view::npos) return kCharSetSimplifiedChinese;
  if (cmapName.find("KSC") != std::string_view::npos || cmapName.find("UniKS") != std::string_view::npos)
    return kCharSetKorean;
  if (cmapName.find("B5") != std::string_view::npos || cmapName.find("CNS") != std::string_view::npos)
    return kCharSetTraditionalChinese;
  if (StartsWith(cmapName, "Identity-")) return byCollection();
  return kCharSetWestern;
}

TPDFFamilyChoice ChooseCJKFamily(std::string_view baseFont, std::string_view subtype,
                                 std::string_view cmapName, std::string_view collection, int flags,
                                 std::string_view panose) {
  TPDFFamilyChoice choice;
  choice.CharSet = CJKCharSet(cmapName, collection);
  std::string name(baseFont);
  if (IsSubsetPrefix(name)) name.erase(0, 7);
  TakeStyle(name, choice);
  const bool trueType = subtype == "TrueType" || subtype == "CIDFontType2";
  struct TPrefix {
    std::string_view Start;
    std::string_view Family;
  };
  static const TPrefix kTrueType[] = {
      {"HGPGothicE", "MS PGothic"},
      {"HGSSoeiKakupoptai", "MS PGothic"},
      {"SimSun", "SimSun"},
      {"HYSMyeongJo", "SimSun"},
      {"HGPSoeiKakupoptai", "MS PMincho"},
      {"HGPSoeiPresenceEB", "MS PMincho"},
      {"HGMaruGothicMPRO", "MS PMincho"},
      {"YentiEGP-Medium-SJIS", "MS PGothic"},
      {"MS-PGothic", "MS PGothic"},
      {"Meiryo", "MS PGothic"},
      {"RodinPlus-DB", "MS PGothic"},
      {"MatissePlus-DB", "MS PGothic"},
      {"MatissePlus-M", "MS PGothic"},
      {"MatissePlus-B", "MS PGothic"},
      {"MS-Mincho", "MS Mincho"},
      {"MS-Gothic", "MS Gothic"},
      {"Century", "MS Gothic"},
      {"\x82\x6C\x82\x72\x82\x6F\x96\xBE\x92\xA9", "MS PMincho"},
      {"\x82\x6C\x82\x72\x82\x6F\x20\x96\xBE\x92\xA9", "MS PMincho"},
      {"\x82\x6C\x82\x72\x96\xBE\x92\xA9", "MS Mincho"},
      {"\x82\x6C\x82\x72\x20\x96\xBE\x92\xA9", "MS Mincho"},
      {"\x82\x6C\x82\x72\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E", "MS PGothic"},
      {"\x82\x6C\x82\x72\x82\x6F\x20\x83\x53\x83\x56\x83\x62\x83\x4E", "MS PGothic"},
      {"\x82\x6C\x82\x72\x83\x53\x83\x56\x83\x62\x83\x4E", "MS Gothic"},
      {"\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E", "MS Gothic"},
      {"\x8D\xD7\x96\xBE\xE9\x93", "MingLiu"},
      {"\x90\x56\x8D\xD7\x96\xBE\xE9\x93", "PMingLiu"},
      {"\x95\x57\x9E\xB2\xE9\x93", "DFKai-SB"},
      {"DFKaiShu-SB-Estd-BF", "DFKai-SB"},
      {"\x91\x76\xE9\x93", "SimSun"},
      {"\x90\x56\x91\x76\xE9\x93", "NSimSun"},
      {"PMingLiU", "PMingLiU"},
  };
  static const TPrefix kType1[] = {
      {"HeiseiKakuGo-W5", "MS Gothic"},      {"HYGoThic", "Dotum"},
      {"STSongStd-Light-Acro", "MS Mincho"}, {"AdobeMingStd-Light", "MS Mincho"},
      {"Ryumin-Light", "MS Mincho"},         {"MatissePlus-B", "MS Mincho"},
      {"AdobeSongStd-Light", "MS PMincho"},  {"KozMinPr6N", "MS PMincho"},
      {"MatissePlus-DB", "MS PMincho"},      {"MatissePlus-M", "MS PMincho"},
      {"KozGoPr6N", "MS PGothic"},           {"GothicBBB", "MS PGothic"},
      {"RodinPlus-DB", "MS PGothic"},
  };
  std::string family;
  if (trueType && (StartsWith(name, "HGPSoeiKakugothicUB") || StartsWith(name, "HGSSoeiKakugothicUB")))
    family = (flags & 14) == 14 ? "MS PMincho" : "MS PGothic";
  if (family.empty()) {
    if (trueType) {
      for (const TPrefix& p : kTrueType)
        if (StartsWith(name, p.Start)) {
          family = p.Family;
          break;
        }
    } else {
      for (const TPrefix& p : kType1)
        if (StartsWith(name, p.Start)) {
          family = p.Family;
          break;
        }
    }
  }
  if (family.empty() && panose.size() >= 4 && static_cast<unsigned char>(panose[0]) == 2) {
    const int second = static_cast<unsigned char>(panose[1]);
    const int fourth = static_cast<unsigned char>(panose[3]);
    if (second == 11 && fourth == 9)
      family = "MS PGothic";
    else if (second == 11 && fourth == 0)
      family = "MS Gothic";
    else if (second == 2 && fourth == 9)
      family = "MS PMincho";
    else
      family = "MS Mincho";
  }
  if (family.empty()) {
    const bool fixed = flags & kFontFlagFixedPitch;
    const bool serifOrScript = flags & (kFontFlagSerif | kFontFlagScript);
    const bool symbolic = flags & kFontFlagSymbolic;
    if (trueType) {
      if (fixed)
        family = symbolic ? "MS Gothic" : "MS Mincho";
      else if ((flags & 14) == 14 || serifOrScript)
        family = "MS PMincho";
      else if (symbolic)
        family = "MS PGothic";
      else
        family = name.empty() ? "MS Mincho" : name;
    } else {
      if (fixed)
        family = serifOrScript ? "MS PMincho" : symbolic ? "MS PGothic" : "MS Mincho";
      else
        family = symbolic ? "MS Gothic" : "MS Mincho";
    }
  }
  if (collection.find("Identity") != std::string_view::npos) {
    static constexpr std::pair<std::string_view, std::string_view> kCourier[] = {
        {"CourierStd-BoldOblique", "Courier,BoldItalic"},
        {"CourierStd-Oblique", "Courier,Italic"},
        {"CourierStd-Bold", "Courier,Bold"},
        {"CourierStd", "Courier"}};
    for (const auto& [from, to] : kCourier) {
      if (name == from) {
        std::string n(to);
        TakeStyle(n, choice);
        family = n;
        break;
      }
    }
    if (StartsWith(name, "DFKaiShu")) family = "DFKai-SB";
  }
  // A family nobody installed (the base name itself, say) is drawn by the
  // Noto CJK face of the character set.
  if (!FamilyInstalled(family)) {
    switch (choice.CharSet) {
      case kCharSetSimplifiedChinese:
        family = "SimSun";
        break;
      case kCharSetTraditionalChinese:
        family = "MingLiu";
        break;
      case kCharSetKorean:
        family = "Batang";
        break;
      default:
        family = (flags & kFontFlagSerif) ? "MS Mincho" : "MS Gothic";
        break;
    }
  }
  choice.Family = family;
  return choice;
}

TPDFInstalledFont FindInstalledFont(const TPDFFamilyChoice& choice) {
  static std::mutex mutex;
  static std::map<std::string, TPDFInstalledFont> cache;
  std::string family(StandInFamily(choice.Family));
  if (family.empty()) family = choice.Family;
  // The Noto CJK stand-ins come in one face per script: take the one of the
  // character set (a Japanese family name may be chosen for Chinese text).
  if (family.rfind("Noto ", 0) == 0 && family.size() > 3 && family.find(" CJK ") != std::string::npos) {
    const char* script = nullptr;
    switch (choice.CharSet) {
      case kCharSetJapanese:
        script = "JP";
        break;
      case kCharSetKorean:
        script = "KR";
        break;
      case kCharSetSimplifiedChinese:
        script = "SC";
        break;
      case kCharSetTraditionalChinese:
        script = "TC";
        break;
    }
    if (script != nullptr) family.replace(family.size() - 2, 2, script);
  }
  const std::string key = family + (choice.Bold ? ":b" : "") + (choice.Italic ? ":i" : "");
  UseFontconfig();
  std::lock_guard<std::mutex> lock(mutex);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  TPDFInstalledFont result;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, choice.Bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, choice.Italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult fcResult = FcResultNoMatch;
  if (FcPattern* match = FcFontMatch(nullptr, pattern, &fcResult)) {
    FcChar8* file = nullptr;
    FcChar8* matchedFamily = nullptr;
    int index = 0;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      FcPatternGetInteger(match, FC_INDEX, 0, &index);
      std::error_code ec;
      const auto size = std::filesystem::file_size(reinterpret_cast<const char*>(file), ec);
      if (!ec && size <= kMaxInstalledFontBytes) {
        result.Path = reinterpret_cast<const char*>(file);
        result.FaceIndex = index;
      }
    }
    // fontconfig always answers with something; a different family than
    // asked is still the best it has (its own aliases chose it).
    (void)matchedFamily;
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  cache.emplace(key, result);
  return result;
}

TPDFInstalledFont StandardInstalledFont(int k, std::string_view baseFont) {
  TPDFFamilyChoice choice;
  if (k < 1 || k > 14) return {};
  const int style = (k - 1) % 4;  // Courier/Helvetica: 0 plain, 1 bold, 2 bold italic, 3 italic
  std::string name = WithoutMT(baseFont);
  if (IsSubsetPrefix(name)) name.erase(0, 7);
  const bool windowsName =
      StartsWith(name, "Arial") || StartsWith(name, "TimesNewRoman") || StartsWith(name, "CourierNew");
  if (k <= 4) {
    choice.Family = windowsName ? "Courier New" : "Courier";
  } else if (k <= 8) {
    choice.Family = windowsName ? "Arial" : "Helvetica";
  } else if (k <= 12) {
    choice.Family = windowsName ? "Times New Roman" : "Times";
  } else {
    choice.Family = k == 13 ? "Symbol" : "ZapfDingbats";
  }
  if (k <= 8) {
    choice.Bold = style == 1 || style == 2;
    choice.Italic = style == 2 || style == 3;
  } else if (k <= 12) {
    // Times runs roman, bold, italic, bold italic.
    choice.Bold = k == 10 || k == 12;
    choice.Italic = k == 11 || k == 12;
  }
  return FindInstalledFont(choice);
}

}  // namespace leafcutter::engine::render
