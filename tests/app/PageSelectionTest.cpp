/*
 * Covers two ways of reading a page selection. The lenient sortRange turns text straight into
 * ascending page numbers without repeats, while the strict ParseSelection yields spans in typed
 * order, which ExpandSelection or CopyRangeList later resolve against a page count. The two
 * disagree on purpose about blanks, empty entries and open ranges, so a case can't be moved from
 * one table to the other. The token splitter, the key filter and the zero padding are tested on
 * their own.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "app/PageSelection.h"

using namespace leafcutter::app;

namespace {

// Both ends are included: Pages(4, 6) is 4, 5, 6. last must not be below first - 1, because a
// negative count would turn into a huge size in the cast.
std::vector<int> Pages(int first, int last) {
  std::vector<int> v(static_cast<std::size_t>(last - first + 1));
  std::iota(v.begin(), v.end(), first);
  return v;
}

}  // namespace

// An empty entry counts as page 0, so "2,,5" gives 0, 2, 5, yet an entirely empty text gives
// nothing. A backward range adds no pages and is no error. Overlaps merge: in "10,9-11,2" page 10
// is named twice and listed once.
TEST(appSortRange, ExpandsSelections) {
  struct Case {
    const char* selection;
    std::vector<int> pages;
  } cases[] = {
      {"2,5, 9-10", {2, 5, 9, 10}},
      {"10,9-11,2", {2, 9, 10, 11}},
      {"10-9", {}},
      {"3,10-9", {3}},
      {"2,,5", {0, 2, 5}},
      {"2,5,", {0, 2, 5}},
      {",2", {0, 2}},
      {"2 5", {2, 5}},       // a blank from a stored selection separates
      {"2\t,\n 5", {2, 5}},  // blanks around one comma are one separator
      {"  3 , 4  ", {3, 4}},
      {"007,7,10", {7, 10}},
      {"5,2,2-3", {2, 3, 5}},
      {"1-3-9", Pages(1, 9)},  // middle parts are ignored
      {"4-6,1-5", Pages(1, 6)},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(sortRange(c.selection), c.pages) << c.selection;
}

TEST(appSortRange, HugeRangesStopAtTheHighestPossiblePage) {
  // Two billion still fits an int, so the range is accepted and must be cut at the limit rather
  // than filled in full. The repeated range must not add a page twice.
  std::vector<int> pages = sortRange("1-2000000000,1-2000000000,3000000");
  // Stops the test on a wrong size, since front() and back() on an empty vector are undefined.
  ASSERT_EQ(pages.size(), static_cast<std::size_t>(kMaxSelectionPage));
  EXPECT_EQ(pages.front(), 1);
  EXPECT_EQ(pages.back(), kMaxSelectionPage);
}

// A missing end of a range is an error here, unlike an empty entry between commas. 9999999999 does
// not fit a 32-bit int and is refused, not cut to the limit.
TEST(appSortRange, MalformedTokensRaiseSelectionErrorNamingTheToken) {
  struct Case {
    const char* selection;
    const char* message;
  } cases[] = {
      {"5-", "'' is not a valid page number in the range '5-'"},
      {"1,-5", "'' is not a valid page number in the range '-5'"},
      {"-", "'' is not a valid page number in the range '-'"},
      {"2,x", "'x' is not a valid page number"},
      {"1-9999999999", "'9999999999' is not a valid page number in the range '1-9999999999'"},
  };
  for (const Case& c : cases) {
    try {
      sortRange(c.selection);
      // Without this line a call that fails to throw would pass unnoticed; it records the failure
      // and lets the remaining cases run.
      ADD_FAILURE() << "no error for " << c.selection;
    } catch (const SelectionError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// A delimiter at the very end yields a last empty token, but a blank after it takes that token
// away: "2 ," gives "2" and "", while "2, " gives only "2".
TEST(appSplit, CutsAtDelimiterAndBlanks) {
  struct Case {
    char delimiter;
    const char* text;
    std::vector<std::string> tokens;
  } cases[] = {
      {',', "2,,5", {"2", "", "5"}},
      {',', "2, ,5", {"2", "", "5"}},
      {',', "2 ,", {"2", ""}},
      {',', "2, ", {"2"}},
      {',', "   ", {}},
      {'-', "-5", {"", "5"}},
      {'-', "5-", {"5", ""}},
      {'-', "1-3-9", {"1", "3", "9"}},
  };
  // The vector starts filled and is reused for all cases, so tokens that Split appended instead of
  // replacing would show up.
  std::vector<std::string> tokens{"stale"};
  for (const Case& c : cases) {
    Split(c.delimiter, c.text, &tokens);
    EXPECT_EQ(tokens, c.tokens) << c.text;
  }
}

TEST(appSplit, MissingTargetIsAnAssertionNamingTheUnit) {
  try {
    Split(',', "1,2", nullptr);
    FAIL();
  } catch (const AssertionFailure& e) {
    EXPECT_NE(std::string(e.what()).find("PageSelection"), std::string::npos);
  }
}

TEST(appKeyFilter, OnlyDigitsCommaHyphenAndBackspacePass) {
  // An accepted key is returned unchanged and a refused one becomes 0.
  for (char32_t key : {U'0', U'5', U'9', U',', U'-', char32_t{8}}) EXPECT_EQ(editPartKeyPress(key), key);
  // '/' and ':' sit directly beside '0' and '9' in the character table and catch a range check
  // that is off by one. U+0661 is a digit in Unicode but not in ASCII.
  for (char32_t key : {U' ', U'a', U'Z', U';', U'.', U'/', U':', U'\t', U'\u00e9', U'\u0661'})
    EXPECT_EQ(editPartKeyPress(key), char32_t{0}) << static_cast<unsigned>(key);
}

// The width counts digits only, so -5 padded to 3 is "-005", with the sign on top. An enormous
// width is capped instead of building a gigabyte of zeroes.
TEST(appAddLeadingZeroes, PadsLikePrintfPrecision) {
  EXPECT_EQ(AddLeadingZeroes(123, 5), "00123");
  EXPECT_EQ(AddLeadingZeroes(123456, 5), "123456");
  EXPECT_EQ(AddLeadingZeroes(5, 5), "00005");
  EXPECT_EQ(AddLeadingZeroes(-5, 3), "-005");
  EXPECT_EQ(AddLeadingZeroes(7, 0), "7");
  EXPECT_EQ(AddLeadingZeroes(1, 1 << 30).size(), static_cast<std::size_t>(kMaxPadDigits));
}

// ---- the strict reading a run uses ----

TEST(appStrictSelection, ExpandsAgainstThePageCountOnce) {
  // An open end, "z" and "last" all stand for the final page: with 12 pages "10-" gives 10 to 12,
  // and "z-1" is the backward 12-1, which names nothing. Pages outside the file drop out silently,
  // so "0,3,50" of 10 leaves 3.
  struct Case {
    const char* selection;
    int pageCount;
    std::vector<int> pages;
  } cases[] = {
      {"2,5, 9-10", 12, {2, 5, 9, 10}},
      {" 5 - 3 ", 12, {}},  // backwards: names nothing
      {"3-5,2", 12, {2, 3, 4, 5}},
      {"5,2,2-3", 12, {2, 3, 5}},
      {"1 - 3 , 5", 12, {1, 2, 3, 5}},
      {"10-", 12, {10, 11, 12}},
      {"13-", 12, {}},
      {"z", 12, {12}},
      {"last,1", 12, {1, 12}},
      {"z-1", 12, {}},
      {"11-z", 12, {11, 12}},
      {"0,3,50", 10, {3}},
      {"0", 12, {}},
      {"007,7", 12, {7}},
      {"1-8388607", 3, {1, 2, 3}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExpandSelection(ParseSelection(c.selection), c.pageCount), c.pages) << c.selection;
}

// "2 5", "1-3-9" and "2,,5" are accepted by sortRange but refused here. An empty entry has no
// token to quote, so its message is a fixed sentence.
TEST(appStrictSelection, RefusesEverythingElseNamingTheToken) {
  struct Case {
    const char* selection;
    const char* message;
  } cases[] = {
      {"2 5", "'2 5' is not a page number or a range such as 9-10"},
      {"abc,2", "'abc' is not a page number or a range such as 9-10"},
      {"2x", "'2x' is not a page number or a range such as 9-10"},
      {"1-3-9", "'1-3-9' has more than one '-'; write a range as a-b"},
      {"-5", "'-5' is not a page number or a range such as 9-10"},
      {"2,,5", "an empty entry between commas is not a page number or range"},
      {"2,", "an empty entry between commas is not a page number or range"},
      {"  ", "the page selection is empty"},
      {"9999999999", "'9999999999' names a page beyond 8388607"},
      {"1;3", "'1;3' is not a page number or a range such as 9-10"},
  };
  for (const Case& c : cases) {
    try {
      ParseSelection(c.selection);
      ADD_FAILURE() << "no error for " << c.selection;
    } catch (const SelectionError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(appStrictSelection, RangeListsForTheEngine) {
  // Against 11 pages, 12-10 is clipped to 11-10, both 3s stay, 0-2 becomes 1-2, 40 vanishes and
  // the open 9- ends at 11.
  const std::vector<TPageSpan> spans = ParseSelection("12-10, 3, 3, 0-2, 40, 9-");
  // The result points into the given vector, so it is valid only as long as that vector is.
  EXPECT_EQ(FindReversedSpan(spans), &spans[0]);
  EXPECT_EQ(SpanText(spans[0]), "12-10");
  EXPECT_EQ(SpanText(spans[5]), "9-z");
  EXPECT_EQ(FindReversedSpan(ParseSelection("1-3,z-1")), nullptr);  // z is known only with the file
  // In the order given, clipped to the file; backward spans count down.
  EXPECT_EQ(CopyRangeList(spans, 11), "11-10,3,3,1-2,9-11");
  EXPECT_EQ(CopyRangeList(ParseSelection("40,0"), 11), "");
  // Expects ascending pages joined into runs; two neighbours are enough, so 9 and 10 become "9-10"
  // while 5 stays alone.
  EXPECT_EQ(RangeListText({1, 2, 3, 5, 9, 10, 12}), "1-3,5,9-10,12");
  EXPECT_EQ(RangeListText({}), "");
}
