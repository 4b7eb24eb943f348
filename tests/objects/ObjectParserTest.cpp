// Object parser: dispatch, numbers, references, strings, names, containers.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "engine/objects/EngineLimits.h"
#include "engine/objects/ObjectModel.h"

namespace leafcutter::engine {
namespace {

// One row for the table tests below. A row pins two results at once, the written form and the
// bytes consumed, because the text alone cannot tell a parsed null (4 bytes) from input that is no
// object (also null, but 0 bytes).
struct ParseCase {
  std::string input;
  std::string text;      // written form of the result
  std::size_t consumed;  // bytes consumed from the first byte
};

// Printable form for test names: control bytes as dots.
void PrintTo(const ParseCase& c, std::ostream* os) {
  // The blank, code 32, falls below the range and becomes a dot too, as do ; and #.
  for (char ch : c.input) *os << (ch >= 33 && ch < 127 && ch != ';' && ch != '#' ? ch : '.');
}

// Carries no state of its own; the suites below feed it their rows through GetParam.
class ObjectsParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ObjectsParseTable, ParsesAndWrites) {
  const ParseCase& c = GetParam();
  TPDFStructure pool;
  // Starts at 99, a count no row expects, so a parse that leaves it unset is noticed.
  std::size_t consumed = 99;
  TPDFObject* obj = pool.ParseObject(c.input, consumed);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->Text(), c.text) << "input: " << c.input;
  EXPECT_EQ(consumed, c.consumed) << "input: " << c.input;
  EXPECT_FALSE(obj->IsChanged()) << "parsed objects start unmodified";
}

// A keyword has to end where the word ends: truex is no object, while null] stops before the
// bracket. Leading blanks and comments are part of the count, so the row with the comment consumes
// 2 + 9 + 2 + 1 + 1 = 15 bytes.
INSTANTIATE_TEST_SUITE_P(Dispatch, ObjectsParseTable,
                         ::testing::Values(ParseCase{"true", "true", 4}, ParseCase{"false ", "false", 5},
                                           ParseCase{"null]", "null", 4}, ParseCase{"truex", "null", 0},
                                           ParseCase{"  % comment\r\n 7", "7", 15}, ParseCase{"", "null", 0},
                                           ParseCase{")", "null", 0}, ParseCase{"}", "null", 0},
                                           ParseCase{"+5", "null", 0}, ParseCase{"R", "null", 0},
                                           ParseCase{"obj", "null", 0}, ParseCase{"{", "null", 0}),
                         [](const auto& info) { return std::to_string(info.index); });

// The exponent sign is a capital E only: 2E3 is 2000, but 1e5 stops after the 1. A second point or
// an inner minus ends the number, a lone minus reads as 0, and the overflowing 1E999 is consumed
// whole and gives 0.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ObjectsParseTable,
    ::testing::Values(ParseCase{"612", "612", 3}, ParseCase{"-.5", "-0.5", 3}, ParseCase{".25", "0.25", 3},
                      ParseCase{"5.", "5", 2}, ParseCase{"-", "0", 1}, ParseCase{"1.5E-3", "0.0015", 6},
                      ParseCase{"1e5", "1", 1}, ParseCase{"2E3", "2000", 3}, ParseCase{"1E5E5", "1", 5},
                      ParseCase{"123456789", "123456789", 9}, ParseCase{"1.2.3", "1.2", 3},
                      ParseCase{"3-4", "3", 1}, ParseCase{"00012", "12", 5},
                      ParseCase{"-12345678", "-12345678", 9}, ParseCase{"1.23456", "1.23456", 7},
                      ParseCase{"99999999999999999999", "100000000000000000000", 20},
                      ParseCase{"1E999", "0", 5}),
    [](const auto& info) { return std::to_string(info.index); });

// A reference needs two whole numbers and an R, with blanks or comments allowed between them. If
// the look-ahead fails, the parser falls back to the first number alone, so 1 0] consumes one byte
// and leaves the 0 to be read next.
INSTANTIATE_TEST_SUITE_P(References, ObjectsParseTable,
                         ::testing::Values(ParseCase{"1 0 R", "1 0 R", 5},
                                           ParseCase{"12 0 %c\n R", "12 0 R", 10}, ParseCase{"1 0]", "1", 1},
                                           ParseCase{"1 0 obj", "1", 1}, ParseCase{"12.5 0 R", "12.5", 4},
                                           ParseCase{"1 0 Rx", "1 0 R", 5}, ParseCase{"5 -1 R", "5", 1}),
                         [](const auto& info) { return std::to_string(info.index); });

// Octal escapes take up to three digits and keep the low eight bits: 601 is 385, less 256 is 129,
// or 81 in hex, and 1234 is S followed by 4. Raw line ends become a line feed, and one after a
// backslash vanishes. A literal string without its closing parenthesis gives null, but an unclosed
// hex string is kept; an odd last hex digit is padded with 0.
INSTANTIATE_TEST_SUITE_P(
    Strings, ObjectsParseTable,
    ::testing::Values(ParseCase{"(a(b)c)", "(a\\(b\\)c)", 7}, ParseCase{"(a\\)", "null", 0},
                      ParseCase{"(\\101)", "(A)", 6}, ParseCase{"(\\0)", std::string("(\0)", 3), 4},
                      ParseCase{"(\\x)", "(x)", 4}, ParseCase{"(a\\\nb)", "(ab)", 6},
                      ParseCase{"(a\\\r\nb)", "(ab)", 7}, ParseCase{"(a\rb\r\nc)", "(a\\nb\\nc)", 8},
                      ParseCase{"(\\601)", "(\x81)", 6}, ParseCase{"(\\1234)", "(S4)", 7},
                      ParseCase{"(\\(\\)\\\\)", "(\\(\\)\\\\)", 8}, ParseCase{"(unbalanced", "null", 0},
                      ParseCase{"<41 4 >", "<4140>", 7}, ParseCase{"<zz>", "<>", 4},
                      ParseCase{"<4a6B>", "<4A6B>", 6}, ParseCase{"<414", "<4140>", 4}),
    [](const auto& info) { return std::to_string(info.index); });

// # decodes only with two hex digits after it; otherwise it stays an ordinary character and is
// written back as #23. A closing brace does not end a name, and a lone slash is an empty name.
INSTANTIATE_TEST_SUITE_P(Names, ObjectsParseTable,
                         ::testing::Values(ParseCase{"/A#42", "/AB", 5}, ParseCase{"/A#4G", "/A#234G", 5},
                                           ParseCase{"/a}b", "/a#7Db", 4}, ParseCase{"/", "/", 1},
                                           ParseCase{"/Type/Page", "/Type", 5},
                                           ParseCase{"/A#20#23", "/A#20#23", 8},
                                           ParseCase{"/x#", "/x#23", 3}),
                         [](const auto& info) { return std::to_string(info.index); });

// Damaged containers keep what was read so far. An unclosed one ends with the input, and a stray
// parenthesis ends the array in front of it, after 3 bytes. In a dictionary, a key without a value
// and surplus values are dropped, and a repeated key takes the later value at its first position.
INSTANTIATE_TEST_SUITE_P(
    Containers, ObjectsParseTable,
    ::testing::Values(ParseCase{"[1 2 3]", "[ 1 2 3 ]", 7}, ParseCase{"[]", "[ ]", 2},
                      ParseCase{"[1 0 R 2 0 R]", "[ 1 0 R 2 0 R ]", 13}, ParseCase{"[1 0]", "[ 1 0 ]", 5},
                      ParseCase{"[1 2", "[ 1 2 ]", 4}, ParseCase{"[1 ) 2]", "[ 1 ]", 3},
                      ParseCase{"<< /A 1 /B >>", "<<\n/A 1\n>>\n", 13},
                      ParseCase{"<</A 1/A 2/B 3>>", "<<\n/A 2\n/B 3\n>>\n", 16},
                      ParseCase{"<< /A 1 2 3 >>", "<<\n/A 1\n>>\n", 14},
                      ParseCase{"<< /A [1 <<>>] >>", "<<\n/A [ 1 <<\n>>\n]\n>>\n", 17},
                      ParseCase{"<< /A 1", "<<\n/A 1\n>>\n", 7},
                      ParseCase{"<</Kids[3 0 R]/Count 1>>", "<<\n/Kids [ 3 0 R ]\n/Count 1\n>>\n", 24}),
    [](const auto& info) { return std::to_string(info.index); });

// Callers cut the view at the object: its first byte is position 0, Consumed
// counts from there, and nothing before or after the view is read.
TEST(ObjectsParse, ViewStartsAtTheObjectAndBoundsTheParse) {
  struct ViewCase {
    std::size_t from;
    std::size_t length;  // npos: to the end of the text
    const char* written;
    std::size_t consumed;
  };
  const std::string text = "xx  42 yy[1 2]<</A 3 0 R>>";
  constexpr std::size_t kAll = std::string_view::npos;
  const ViewCase cases[] = {
      {2, kAll, "42", 4},                    // leading blanks count
      {4, kAll, "42", 2},                    // first byte is the object's
      {5, kAll, "2", 1},                     // no look behind the view
      {6, kAll, "null", 0},                  // " yy": a keyword that is no object
      {9, kAll, "[ 1 2 ]", 5},               // the array ends where "]" does
      {9, 4, "[ 1 2 ]", 4},                  // cut before "]": no byte past the view
      {14, kAll, "<<\n/A 3 0 R\n>>\n", 12},  // the reference look-ahead
      {14, 8, "<<\n/A 3\n>>\n", 8},          // "3 0" cut before "R" stays a number
      {text.size(), kAll, "null", 0},        // empty view
  };
  for (const ViewCase& c : cases) {
    TPDFStructure pool;
    std::size_t consumed = 99;
    // substr accepts a start equal to the size, which gives the empty view of the last row, and
    // trims a length that runs past the end.
    const std::string_view view = std::string_view(text).substr(c.from, c.length);
    TPDFObject* obj = pool.ParseObject(view, consumed);
    EXPECT_EQ(obj->Text(), c.written) << "view: " << view;
    EXPECT_EQ(consumed, c.consumed) << "view: " << view;
  }
}

TEST(ObjectsParse, ReferencesAndNumbersKeepTheirKinds) {
  TPDFStructure pool;
  auto* ref = As<TPDFIndRef>(pool.ParseText("7 3 R"));
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->RefObjectNumber(), 7);
  EXPECT_EQ(ref->RefGeneration(), 3);
  // The look-ahead is tried at every number. 1 0 2 and 0 2 0 do not end in R, so 1 and 0 stay
  // numbers, and the remaining 2 0 R makes the third element.
  auto* arr = As<TPDFArray>(pool.ParseText("[1 0 2 0 R]"));
  ASSERT_NE(arr, nullptr);
  ASSERT_EQ(arr->Count(), 3u);
  EXPECT_EQ(arr->Item(0)->Kind(), TPDFObjectKind::Numeric);
  EXPECT_EQ(arr->Item(1)->Kind(), TPDFObjectKind::Numeric);
  EXPECT_EQ(arr->Item(2)->Text(), "2 0 R");
  auto* num = As<TPDFNumeric>(pool.ParseText("123456789"));
  ASSERT_NE(num, nullptr);
  EXPECT_EQ(num->Value(), 123456789.0);
}

TEST(ObjectsParse, DeepNestingGivesAShorterContainer) {
  TPDFStructure pool;
  for (const char* open : {"[", "<< /A "}) {
    std::string text;
    // A million openings and no closing mark: parsing must stop at the nesting limit instead of
    // exhausting the stack.
    for (int i = 0; i < 1000000; ++i) text += open;
    std::size_t consumed = 0;
    TPDFObject* obj = pool.ParseObject(text, consumed);
    ASSERT_TRUE(obj->Kind() == TPDFObjectKind::Array || obj->Kind() == TPDFObjectKind::Dictionary);
    int depth = 0;
    // Follows the first child down and counts containers. An empty array yields null and ends the
    // loop after being counted; a child that is no container breaks out before the increment, so
    // it does not add to the depth.
    for (TPDFObject* o = obj; o != nullptr; ++depth) {
      if (auto* a = As<TPDFArray>(o))
        o = a->Item(0);
      else if (auto* d = As<TPDFDictionary>(o))
        o = d->Lookup("A");
      else
        break;
    }
    EXPECT_EQ(depth, kMaxNestingDepth);
    EXPECT_LT(consumed, text.size());
    EXPECT_LT(pool.Count(), 1000u) << "no sibling containers after the limit";
    EXPECT_FALSE(obj->Text().empty());
    obj->FreeTree();
    // The pool is shared by both rounds, so it is emptied to keep the object count of the second
    // one separate. The parsed object is already gone after FreeTree.
    pool.Clear();
  }
}

TEST(ObjectsParse, RoundTripsThroughTheWriter) {
  const char* texts[] = {
      "<<\n/Type /Page\n/MediaBox [ 0 0 612 792 ]\n/Resources <<\n/Font <<\n/F1 5 0 R\n>>\n>>\n"
      "/Contents [ 4 0 R 6 0 R ]\n/Title (Caf\xE9 \\(1\\))\n/ID [ <00FF10> ]\n>>\n",
      "[ /A#20B (x\\ny) -0.5 true null [ ] <<\n>>\n]",
  };
  // The inputs are spelled exactly as the writer would, so reading and writing must leave them
  // unchanged, including the raw byte E9 and the hex form of the /ID string. The second pool shows
  // that the result does not depend on the first.
  for (const char* text : texts) {
    TPDFStructure pool;
    std::string first = pool.ParseText(text)->Text();
    EXPECT_EQ(first, text);
    TPDFStructure other;
    EXPECT_EQ(other.ParseText(first)->Text(), first);
  }
}

TEST(ObjectsParse, KeysAreSharedNamesValuesAreNot) {
  TPDFStructure pool;
  auto* a = As<TPDFDictionary>(pool.ParseText("<</Type /Page /Foo 1>>"));
  auto* b = As<TPDFDictionary>(pool.ParseText("<</Type /Pages /Foo 2>>"));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->Pair(0).Key, b->Pair(0).Key) << "common key names are reused";
  EXPECT_NE(a->Pair(1).Key, b->Pair(1).Key) << "other key names are made anew";
  // Being marked as a shared key is separate from being reused: Foo is made anew per dictionary
  // and still carries the mark, while the name used as value of /Type does not.
  EXPECT_TRUE(a->Pair(1).Key->SharedKey());
  auto* value = As<TPDFName>(a->Lookup("Type"));
  ASSERT_NE(value, nullptr);
  EXPECT_FALSE(value->SharedKey());
}

TEST(ObjectsParse, LargeDictionaryKeepsFirstPositionForRepeatedKeys) {
  TPDFStructure pool;
  std::string text = "<<";
  for (int i = 0; i < 5000; ++i) text += " /K" + std::to_string(i) + " " + std::to_string(i);
  // The repeated K7 comes last, after 5000 distinct keys. It must change the entry at position 7
  // from 7 to -1 without adding one, so the count stays 5000.
  text += " /K7 -1 >>";
  auto* dict = As<TPDFDictionary>(pool.ParseText(text));
  ASSERT_NE(dict, nullptr);
  EXPECT_EQ(dict->Count(), 5000u);
  EXPECT_EQ(dict->Pair(7).Key->Value(), "K7");
  EXPECT_EQ(dict->GetInteger("K7", 0), -1);
  EXPECT_EQ(dict->GetInteger("K4999", 0), 4999);
}

}  // namespace
}  // namespace leafcutter::engine
