// PDF text strings: decoding with AsUnicode and encoding with EncodeTextString.
#include <gtest/gtest.h>

#include <string>

#include "engine/objects/ObjectModel.h"

namespace leafcutter::engine {
namespace {

using namespace std::string_literals;

struct DecodeCase {
  std::string bytes;
  std::u16string text;
};

TEST(ObjectsTextString, AsUnicodeDecodesEachForm) {
  const DecodeCase cases[] = {
      {"\xFE\xFF\x00\x41"s, u"A"},
      {std::string("\xFE\xFF\x00", 3), std::u16string(1, u'\0')},  // odd byte padded
      {"\xFE\xFF"s, u""},
      {"\xFE\xFF\xD8\x3D\xDE\x00"s, u"\U0001F600"},  // pair kept
      {"\xFE\xFF\xD8\x3D\x00\x41"s,
       u"\uFFFD"
       u"A"},                                                        // lone high surrogate
      {"\xFE\xFF\xDC\x00"s, u"\uFFFD"},                              // lone low surrogate
      {"\xFE\xFF\xFD\xD0\xFF\xFE\xFF\xFF"s, u"\uFFFD\uFFFD\uFFFD"},  // noncharacters
      {"\xFE\xFF\xD8\x3F\xDF\xFE"s, u"\uFFFD"},                      // U+1FFFE
      {"\xFF\xFE\x41\x00\x00\xD8"s, u"A\xD800"},                     // LE as it stands
      {"Abc"s, u"Abc"},
      {"\x16\x17\x18\x1F"s, u"\x17\x17\u02D8\u02DC"},
      {"\x7F\x80\x8D\x92\x93\x9F\xA0\xAD\xE9"s, u"\uFFFD\u2022\u201C\u2122\uFB01\uFFFD\u20AC\uFFFD\u00E9"},
      {"\xFE"s, u"\u00FE"},
  };
  TPDFStructure pool;
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(pool.NewString(c.bytes)->AsUnicode(), c.text) << c.bytes;
  }
}

struct EncodeCase {
  std::u16string text;
  bool force;
  std::string bytes;
};

TEST(ObjectsTextString, EncodeTextStringPrefersPdfDocEncoding) {
  const EncodeCase cases[] = {
      {u"Hello", false, "Hello"s},
      {u"Hello", true, std::string("\xFE\xFF\0H\0e\0l\0l\0o", 12)},
      {u"\u2022 \u20AC \u00E9", false, "\x80 \xA0 \xE9"s},
      {u"\x17", false, "\x17"s},              // identity position first
      {u"\x16", false, "\xFE\xFF\x00\x16"s},  // no byte maps to U+0016
      {u"\u4E2D", false, "\xFE\xFF\x4E\x2D"s},
      {u"a\xD800", false, "\xFE\xFF\x00\x61\xFF\xFD"s},  // lone surrogate replaced
      {u"\uFFFF", true, "\xFE\xFF\xFF\xFD"s},
      {u"\u00FE\u00FF", false, "\xFE\xFF\x00\xFE\x00\xFF"s},  // would read back as a mark
      // Length prefix: U+E702 U+F800 carries 2 units.
      {u"\uE702\uF800abcd", false, "ab"s},
      {u"\uE709\uF800ab", false, "ab"s},  // at most what follows
      {u"\uE700\uF801" + std::u16string(300, u'x'), false, std::string(256, 'x')},
  };
  for (const EncodeCase& c : cases) {
    EXPECT_EQ(EncodeTextString(c.text, c.force), c.bytes);
  }
}

TEST(ObjectsTextString, EveryPdfDocByteRoundTrips) {
  for (int b = 0; b < 256; ++b) {
    std::string one(1, static_cast<char>(b));
    std::u16string text = DecodeTextString(one);
    std::string back = EncodeTextString(text, false);
    EXPECT_EQ(DecodeTextString(back), text) << "byte " << b;
  }
}

}  // namespace
}  // namespace leafcutter::engine
