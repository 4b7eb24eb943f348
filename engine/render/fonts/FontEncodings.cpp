// The standard encodings. StandardEncoding, Symbol and ZapfDingbats come from
// the built-in encodings of their metric files; WinAnsi, MacRoman and PDFDoc
// differ from them only in their upper halves and a few ASCII names, written
// out here as the PDF standard's character-set tables give them.
#include "engine/render/fonts/FontEncodings.h"

#include <cstring>

#include "engine/render/fonts/FontData.h"

namespace leafcutter::engine::render {
namespace {

// Latin-1 names for 161..255, shared by WinAnsi and PDFDoc.
const char* const kLatin1Upper[95] = {"exclamdown",
                                      "cent",
                                      "sterling",
                                      "currency",
                                      "yen",
                                      "brokenbar",
                                      "section",
                                      "dieresis",
                                      "copyright",
                                      "ordfeminine",
                                      "guillemotleft",
                                      "logicalnot",
                                      "hyphen",
                                      "registered",
                                      "macron",
                                      "degree",
                                      "plusminus",
                                      "twosuperior",
                                      "threesuperior",
                                      "acute",
                                      "mu",
                                      "paragraph",
                                      "periodcentered",
                                      "cedilla",
                                      "onesuperior",
                                      "ordmasculine",
                                      "guillemotright",
                                      "onequarter",
                                      "onehalf",
                                      "threequarters",
                                      "questiondown",
                                      "Agrave",
                                      "Aacute",
                                      "Acircumflex",
                                      "Atilde",
                                      "Adieresis",
                                      "Aring",
                                      "AE",
                                      "Ccedilla",
                                      "Egrave",
                                      "Eacute",
                                      "Ecircumflex",
                                      "Edieresis",
                                      "Igrave",
                                      "Iacute",
                                      "Icircumflex",
                                      "Idieresis",
                                      "Eth",
                                      "Ntilde",
                                      "Ograve",
                                      "Oacute",
                                      "Ocircumflex",
                                      "Otilde",
                                      "Odieresis",
                                      "multiply",
                                      "Oslash",
                                      "Ugrave",
                                      "Uacute",
                                      "Ucircumflex",
                                      "Udieresis",
                                      "Yacute",
                                      "Thorn",
                                      "germandbls",
                                      "agrave",
                                      "aacute",
                                      "acircumflex",
                                      "atilde",
                                      "adieresis",
                                      "aring",
                                      "ae",
                                      "ccedilla",
                                      "egrave",
                                      "eacute",
                                      "ecircumflex",
                                      "edieresis",
                                      "igrave",
                                      "iacute",
                                      "icircumflex",
                                      "idieresis",
                                      "eth",
                                      "ntilde",
                                      "ograve",
                                      "oacute",
                                      "ocircumflex",
                                      "otilde",
                                      "odieresis",
                                      "divide",
                                      "oslash",
                                      "ugrave",
                                      "uacute",
                                      "ucircumflex",
                                      "udieresis",
                                      "yacute",
                                      "thorn",
                                      "ydieresis"};

// WinAnsi names for 128..159, indexed by code - 128. The five null entries are codes 129, 141,
// 143, 144 and 157; MakeWinAnsi later turns them into bullets, so the nulls must stay to keep the
// following names at their codes.
const char* const kWinAnsi128[32] = {
    "Euro",       nullptr,        "quotesinglbase", "florin",         "quotedblbase", "ellipsis",
    "dagger",     "daggerdbl",    "circumflex",     "perthousand",    "Scaron",       "guilsinglleft",
    "OE",         nullptr,        "Zcaron",         nullptr,          nullptr,        "quoteleft",
    "quoteright", "quotedblleft", "quotedblright",  "bullet",         "endash",       "emdash",
    "tilde",      "trademark",    "scaron",         "guilsinglright", "oe",           nullptr,
    "zcaron",     "Ydieresis"};

// MacRoman names for 128..255, indexed by code - 128: "bullet" at index 37 is code 165. There are
// no null entries; the mathematical signs have names too, such as "notequal" at 173 and "infinity"
// at 176. "space" appears here at index 74, code 202, as a second code besides 32, which matters
// to the reverse lookup in MacRomanCode.
const char* const kMacRoman128[128] = {"Adieresis",
                                       "Aring",
                                       "Ccedilla",
                                       "Eacute",
                                       "Ntilde",
                                       "Odieresis",
                                       "Udieresis",
                                       "aacute",
                                       "agrave",
                                       "acircumflex",
                                       "adieresis",
                                       "atilde",
                                       "aring",
                                       "ccedilla",
                                       "eacute",
                                       "egrave",
                                       "ecircumflex",
                                       "edieresis",
                                       "iacute",
                                       "igrave",
                                       "icircumflex",
                                       "idieresis",
                                       "ntilde",
                                       "oacute",
                                       "ograve",
                                       "ocircumflex",
                                       "odieresis",
                                       "otilde",
                                       "uacute",
                                       "ugrave",
                                       "ucircumflex",
                                       "udieresis",
                                       "dagger",
                                       "degree",
                                       "cent",
                                       "sterling",
                                       "section",
                                       "bullet",
                                       "paragraph",
                                       "germandbls",
                                       "registered",
                                       "copyright",
                                       "trademark",
                                       "acute",
                                       "dieresis",
                                       "notequal",
                                       "AE",
                                       "Oslash",
                                       "infinity",
                                       "plusminus",
                                       "lessequal",
                                       "greaterequal",
                                       "yen",
                                       "mu",
                                       "partialdiff",
                                       "summation",
                                       "product",
                                       "pi",
                                       "integral",
                                       "ordfeminine",
                                       "ordmasculine",
                                       "Omega",
                                       "ae",
                                       "oslash",
                                       "questiondown",
                                       "exclamdown",
                                       "logicalnot",
                                       "radical",
                                       "florin",
                                       "approxequal",
                                       "Delta",
                                       "guillemotleft",
                                       "guillemotright",
                                       "ellipsis",
                                       "space",
                                       "Agrave",
                                       "Atilde",
                                       "Otilde",
                                       "OE",
                                       "oe",
                                       "endash",
                                       "emdash",
                                       "quotedblleft",
                                       "quotedblright",
                                       "quoteleft",
                                       "quoteright",
                                       "divide",
                                       "lozenge",
                                       "ydieresis",
                                       "Ydieresis",
                                       "fraction",
                                       "currency",
                                       "guilsinglleft",
                                       "guilsinglright",
                                       "fi",
                                       "fl",
                                       "daggerdbl",
                                       "periodcentered",
                                       "quotesinglbase",
                                       "quotedblbase",
                                       "perthousand",
                                       "Acircumflex",
                                       "Ecircumflex",
                                       "Aacute",
                                       "Edieresis",
                                       "Egrave",
                                       "Iacute",
                                       "Icircumflex",
                                       "Idieresis",
                                       "Igrave",
                                       "Oacute",
                                       "Ocircumflex",
                                       "apple",
                                       "Ograve",
                                       "Uacute",
                                       "Ucircumflex",
                                       "Ugrave",
                                       "dotlessi",
                                       "circumflex",
                                       "tilde",
                                       "macron",
                                       "breve",
                                       "dotaccent",
                                       "ring",
                                       "cedilla",
                                       "hungarumlaut",
                                       "ogonek",
                                       "caron"};

// PDFDoc puts accents at 24..31, codes that the other Latin tables here leave without a visible
// glyph: "breve" is 24 and "tilde" is 31.
const char* const kPDFDoc24[8] = {"breve",        "caron",  "circumflex", "dotaccent",
                                  "hungarumlaut", "ogonek", "ring",       "tilde"};
// PDFDoc names for 128..159, indexed by code - 128. The order has nothing in common with the
// WinAnsi block over the same codes: "bullet" is 128 here but 149 there, so the two arrays cannot
// be shared the way kLatin1Upper is. The closing null leaves code 159 unassigned.
const char* const kPDFDoc128[32] = {"bullet",         "dagger",       "daggerdbl",
                                    "ellipsis",       "emdash",       "endash",
                                    "florin",         "fraction",     "guilsinglleft",
                                    "guilsinglright", "minus",        "perthousand",
                                    "quotedblbase",   "quotedblleft", "quotedblright",
                                    "quoteleft",      "quoteright",   "quotesinglbase",
                                    "trademark",      "fi",           "fl",
                                    "Lslash",         "OE",           "Scaron",
                                    "Ydieresis",      "Zcaron",       "dotlessi",
                                    "lslash",         "oe",           "scaron",
                                    "zcaron",         nullptr};

// Turns a standard font's list of code and name pairs into a table indexed by code. standardFont
// is one-based and must be 1..14, as it is not checked here. Codes the font does not list stay
// null because t starts out zeroed. The slots only point at the names in the generated metrics, so
// nothing is copied or freed.
TPDFEncodingTable FromBuiltIn(int standardFont) {
  TPDFEncodingTable t{};
  const auto& m = fontdata::kStandardMetrics[standardFont - 1];
  // The mask keeps the index inside the 256 slots whatever Value holds; 321, for instance, would
  // land in slot 65. If two rows meet in one slot, the later row wins.
  for (std::size_t i = 0; i < m.CodeCount; ++i) t[m.Codes[i].Value & 0xFF] = m.Codes[i].Name;
  return t;
}

// ASCII 32..126 as the Latin text encodings name it (quotesingle and grave
// where StandardEncoding has quoteright and quoteleft).
void FillAscii(TPDFEncodingTable& t, const TPDFEncodingTable& standard) {
  // Stops before 127, so that slot and 0..31 remain as the caller had them, null in a fresh table.
  for (int c = 32; c < 127; ++c) t[c] = standard[c];
  // These two writes must follow the loop, which would otherwise put the StandardEncoding quotes
  // back into slots 39 and 96.
  t[39] = "quotesingle";
  t[96] = "grave";
}

// Builds the table in layers: ASCII, the 128..159 block, 160 and the Latin-1 half, and last a pass
// that fills the gaps. The result has a name in each of its 256 slots, unlike the MacRoman and
// PDFDoc tables, where null marks an unassigned code.
TPDFEncodingTable MakeWinAnsi(const TPDFEncodingTable& standard) {
  TPDFEncodingTable t{};
  FillAscii(t, standard);
  for (int c = 0; c < 32; ++c) t[128 + c] = kWinAnsi128[c];
  t[160] = "space";
  // Subtracting 161 maps the code to its row: 161 reads index 0, "exclamdown", and 255 reads index
  // 94, "ydieresis", the last one.
  for (int c = 161; c < 256; ++c) t[c] = kLatin1Upper[c - 161];
  // Codes the table leaves unassigned draw a bullet (".notdef" below 33).
  for (int c = 0; c < 256; ++c) {
    // Only null slots are touched, so this has to run after the named blocks are in place; run
    // earlier, it would fill slots that are about to be overwritten and miss the nulls copied from
    // kWinAnsi128. Codes 0..31 become ".notdef", while 127 and 129 become "bullet".
    if (t[c] == nullptr) t[c] = c < 33 ? ".notdef" : "bullet";
  }
  t[173] = "hyphen";
  return t;
}

// Combines ASCII with the full upper half. Nothing fills the gaps afterwards, so 0..31 and 127
// stay null and a reader of the table must test a slot before using it as a string.
TPDFEncodingTable MakeMacRoman(const TPDFEncodingTable& standard) {
  TPDFEncodingTable t{};
  FillAscii(t, standard);
  t[39] = "quotesingle";
  // Every slot from 128 up gets a name, as kMacRoman128 has no nulls.
  for (int c = 128; c < 256; ++c) t[c] = kMacRoman128[c - 128];
  return t;
}

// Shares ASCII and the Latin-1 half with WinAnsi but differs in 24..31, 128..159, 160 and 173.
// Unassigned codes stay null here instead of turning into bullets: 0..23, 127, 159 and 173.
TPDFEncodingTable MakePDFDoc(const TPDFEncodingTable& standard) {
  TPDFEncodingTable t{};
  FillAscii(t, standard);
  for (int c = 0; c < 8; ++c) t[24 + c] = kPDFDoc24[c];
  for (int c = 0; c < 32; ++c) t[128 + c] = kPDFDoc128[c];
  // 160 lies just below the range of kLatin1Upper, so it is set by hand. The Euro sits here in
  // PDFDoc, whereas WinAnsi has it at 128 and a space at 160.
  t[160] = "Euro";
  for (int c = 161; c < 256; ++c) t[c] = kLatin1Upper[c - 161];
  // The shared Latin-1 names have "hyphen" at index 12, which is code 173, but PDFDoc leaves that
  // code unassigned. Clearing it must come after the loop that wrote it.
  t[173] = nullptr;
  return t;
}

// All the tables, built together. Members are initialised in the order they are declared, so
// Standard has to stay above WinAnsi, MacRoman and PDFDoc, whose initialisers read it; moved below
// them, it would be read before it exists. The numbers are the one-based standard fonts: 5 is the
// first Helvetica, which supplies StandardEncoding, 13 is Symbol and 14 is ZapfDingbats.
struct TTables {
  TPDFEncodingTable Standard = FromBuiltIn(5);
  TPDFEncodingTable Symbol = FromBuiltIn(13);
  TPDFEncodingTable Dingbats = FromBuiltIn(14);
  TPDFEncodingTable WinAnsi = MakeWinAnsi(Standard);
  TPDFEncodingTable MacRoman = MakeMacRoman(Standard);
  TPDFEncodingTable PDFDoc = MakePDFDoc(Standard);
};

// Builds the tables on the first call and hands out the same constant object from then on. No
// later call writes to it, so threads can read it without a lock.
const TTables& Tables() {
  static const TTables tables;  // thread-safe static initialisation
  return tables;
}

}  // namespace

// Returns a reference into the shared tables, which callers may keep for as long as the program
// runs, with nothing to free. Slots can be null in every table but WinAnsi's, so a name must be
// tested before use.
const TPDFEncodingTable& EncodingTable(TPDFBaseEncoding encoding) {
  const TTables& t = Tables();
  // There is no default label, which lets the compiler warn when an enumerator is added but not
  // handled. Whatever matches no returning case reaches the Standard table after the switch.
  switch (encoding) {
    case TPDFBaseEncoding::MacRoman:
      return t.MacRoman;
    case TPDFBaseEncoding::WinAnsi:
      return t.WinAnsi;
    case TPDFBaseEncoding::PDFDoc:
      return t.PDFDoc;
    case TPDFBaseEncoding::Symbol:
      return t.Symbol;
    case TPDFBaseEncoding::ZapfDingbats:
      return t.Dingbats;
    // MacExpert names small capitals and old-style figures that only expert
    // fonts carry; with no such table built in it reads as Standard.
    case TPDFBaseEncoding::MacExpert:
    // Both cases leave the switch for the common return below, so a font that asks for MacExpert
    // still gets a usable table.
    case TPDFBaseEncoding::Standard:
      break;
  }
  return t.Standard;
}

// Maps an encoding name to its enumerator. The match is exact and case-sensitive, with no leading
// slash. On failure it returns false and leaves encoding untouched, so a default the caller stored
// beforehand survives.
bool EncodingByName(std::string_view name, TPDFBaseEncoding& encoding) {
  // Symbol and ZapfDingbats have enumerators but no name here, so they can only be chosen
  // directly. MacExpertEncoding is recognised and returns true, even though EncodingTable then
  // answers with Standard.
  static constexpr std::pair<std::string_view, TPDFBaseEncoding> kNames[] = {
      {"StandardEncoding", TPDFBaseEncoding::Standard},   {"MacRomanEncoding", TPDFBaseEncoding::MacRoman},
      {"WinAnsiEncoding", TPDFBaseEncoding::WinAnsi},     {"PDFDocEncoding", TPDFBaseEncoding::PDFDoc},
      {"MacExpertEncoding", TPDFBaseEncoding::MacExpert},
  };
  for (const auto& [n, e] : kNames) {
    if (n == name) {
      encoding = e;
      return true;
    }
  }
  return false;
}

// Reverse lookup: finds the code MacRoman gives to a glyph name, or -1 when it has none.
// "Adieresis" gives 128 and "quoteright" gives 213, while "Lslash" gives -1. It scans up to 256
// slots on each call. Callers must check for -1 before using the result as a code or an index.
int MacRomanCode(std::string_view glyphName) {
  const TPDFEncodingTable& t = Tables().MacRoman;
  // Going upwards makes the lowest code win for a name that occurs twice: "space" gives 32, not
  // 202.
  for (int c = 0; c < 256; ++c) {
    // The null test must come first, because comparing a string_view with a null char pointer is
    // undefined behaviour, and this table has nulls at 0..31 and 127.
    if (t[c] != nullptr && glyphName == t[c]) return c;
  }
  return -1;
}

}  // namespace leafcutter::engine::render
