// UTF-16 <-> UTF-8: surrogate pairs, unpaired surrogates and malformed UTF-8
// each give U+FFFD in place of what could not be read.
#include <gtest/gtest.h>

#include "platform/Utf8Text.h"

using namespace leafcutter::platform;

TEST(platformUtf8Text, Utf16ToUtf8) {
  const std::string bad(kReplacementCharacter);
  struct Case {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"", ""},
      {u"abc", "abc"},
      {u"p\u00e4\u20ac\U0001F600", "p\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80"},
      {std::u16string{0xD83D}, bad},                                       // a high surrogate at the end
      {std::u16string{0xDE00, u'a'}, bad + "a"},                           // a lone low surrogate
      {std::u16string{0xD83D, u'a'}, bad + "a"},                           // a high one before no low one
      {std::u16string{0xD83D, 0xD83D, 0xDE00}, bad + "\xf0\x9f\x98\x80"},  // then a pair
  };
  for (const Case& c : cases) EXPECT_EQ(Utf16ToUtf8(c.in), c.out) << c.out;
}

TEST(platformUtf8Text, Utf8ToUtf16) {
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"", u""},
      {"p\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80", u"p\u00e4\u20ac\U0001F600"},
      {"\xc0\xaf", u"\uFFFD\uFFFD"},                      // overlong: each byte replaced
      {"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
      {"\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"a\xe2\x82", u"a\uFFFD\uFFFD"},                    // cut at the end
      {"\x80z", u"\uFFFDz"},                              // a stray continuation byte
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << c.in;
}

TEST(platformUtf8Text, NextUtf16CodePointMovesPastWhatItRead) {
  const std::u16string text{u'a', 0xD83D, 0xDE00, 0xDC00};
  std::size_t at = 0;
  EXPECT_EQ(NextUtf16CodePoint(text, at), U'a');
  EXPECT_EQ(at, 1u);
  EXPECT_EQ(NextUtf16CodePoint(text, at), U'\U0001F600');
  EXPECT_EQ(at, 3u);
  EXPECT_EQ(NextUtf16CodePoint(text, at), U'\uFFFD');
  EXPECT_EQ(at, 4u);
}
