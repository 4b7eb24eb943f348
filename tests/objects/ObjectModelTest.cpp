// Object model: text form, containers, the pool and its release rule.
#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/objects/EngineLimits.h"
#include "engine/objects/ObjectModel.h"

namespace leafcutter::engine {
namespace {

// Whether obj is still a member of pool, by pointer comparison only (a freed
// object must not be touched).
bool Live(const TPDFStructure& pool, const TPDFObject* obj) {
  // The cast is there because Item takes a signed index. An address can be handed out again, so a
  // check that an object is gone belongs before the pool creates anything new.
  for (std::size_t i = 0; i < pool.Count(); ++i)
    if (pool.Item(static_cast<std::ptrdiff_t>(i)) == obj) return true;
  return false;
}

// One row of the number table: the value, the decimal places set on the pool before writing, and
// the exact text expected.
struct NumberCase {
  double value;
  int places;
  const char* text;
};

// The rows pin how many decimals a computed number gets: the pool's decimal places, or more where
// a small value needs them to show five significant digits. 0.15625 at 4 places keeps five
// decimals and 0.00048828125 keeps eight, while 10.03125 stays at four. Trailing zeros and a bare
// point are dropped, and a value as small as 1e-30 is written as 0.
TEST(ObjectsWriter, ComputedNumbersAtFixedDecimalsKeepFiveSignificantDigits) {
  // 1.03125 and 10.03125 are exact in binary, so at four decimals they are true ties and show
  // rounding to the even digit: 1.0312, not 1.0313. 123456.5 at 0 places ties the same way and
  // gives 123456, whereas -1.5 at 0 places keeps its decimal because of the five-digit rule.
  const NumberCase cases[] = {
      {3, 4, "3"},
      {2.5, 4, "2.5"},
      {0.125, 4, "0.125"},
      {1.03125, 4, "1.0312"},
      {10.03125, 4, "10.0312"},
      {0.15625, 4, "0.15625"},
      {612, 4, "612"},
      {0.5, 4, "0.5"},
      {-0.25, 4, "-0.25"},
      {1.23456, 4, "1.2346"},
      {0.00004, 4, "0.00004"},
      {0.00048828125, 4, "0.00048828"},
      {-0.0001, 4, "-0.0001"},
      {0.123456789, 8, "0.12345679"},
      {1e-30, 4, "0"},
      {1e20, 4, "100000000000000000000"},
      {-7, 4, "-7"},
      {10.1, 2, "10.1"},
      {123456.5, 0, "123456"},
      {-1.5, 0, "-1.5"},
  };
  for (const NumberCase& c : cases) {
    // The decimal places belong to the pool, so a fresh pool per row keeps one setting from
    // reaching the next row.
    TPDFStructure pool;
    pool.SetDecimalPlaces(c.places);
    EXPECT_EQ(pool.NewNumeric(c.value)->Text(), c.text) << c.value << " at " << c.places;
  }
  TPDFStructure pool;
  // PDF has no number syntax for infinity or NaN, so both come out as 0.
  EXPECT_EQ(pool.NewNumeric(std::numeric_limits<double>::infinity())->Text(), "0");
  EXPECT_EQ(pool.NewNumeric(std::numeric_limits<double>::quiet_NaN())->Text(), "0");
  // 8 is set first so that the 4 seen after Clear must come from the reset.
  pool.SetDecimalPlaces(8);
  pool.Clear();
  EXPECT_EQ(pool.DecimalPlaces(), 4) << "Clear restores 4 decimal places";
}

// Reals read from a file go back with the value they were read with: kept
// pages must draw exactly as before.
TEST(ObjectsWriter, ParsedNumbersWriteBackExactly) {
  // Only the spelling is normalised: -.5 gains its zero and 3.0 loses its point. The digits are
  // not rounded to the pool's decimal places, as 1.000000000000001 shows with its fifteen
  // decimals.
  TPDFStructure pool;
  const std::pair<const char*, const char*> cases[] = {
      {"0.70711", "0.70711"},
      {"-0.70711", "-0.70711"},
      {"479.43146", "479.43146"},
      {"0.00048828", "0.00048828"},
      {"0.00001", "0.00001"},
      {"-.5", "-0.5"},
      {"3.0", "3"},
      {"12", "12"},
      {"1.000000000000001", "1.000000000000001"},
      {"123456789012.125", "123456789012.125"},
      {"-0.0000000000123", "-0.0000000000123"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(pool.ParseText(in)->Text(), out) << in;
  auto* n = As<TPDFNumeric>(pool.ParseText("0.123456"));
  ASSERT_NE(n, nullptr);
  // Doubling gives 0.246912. SetValue ends the exact write-back, so the five-digit rule applies
  // and the last digit is cut.
  n->SetValue(n->Value() * 2);
  EXPECT_EQ(n->Text(), "0.24691") << "a value the engine changed counts as computed";
}

// Halves go to the even neighbour, 2.5 to 2 but 3.5 to 4, so rounding half up would not pass. A
// value beyond the 64-bit range is clamped: 1e300 gives the largest int64, where a bare cast would
// be undefined.
TEST(ObjectsWriter, IntegerViewRoundsTiesToEven) {
  TPDFStructure pool;
  EXPECT_EQ(pool.NewNumeric(2.5)->AsInteger(), 2);
  EXPECT_EQ(pool.NewNumeric(3.5)->AsInteger(), 4);
  EXPECT_EQ(pool.NewNumeric(-2.5)->AsInteger(), -2);
  EXPECT_EQ(pool.NewNumeric(2.4999)->AsInteger(), 2);
  EXPECT_EQ(pool.NewNumeric(1e300)->AsInteger(), std::numeric_limits<std::int64_t>::max());
}

TEST(ObjectsWriter, NamesStringsAndScalars) {
  TPDFStructure pool;
  // A name writes blanks, delimiters, # itself and bytes outside the printable range as # plus two
  // hex digits. The row with ~ marks the upper edge: 7E passes as it is, 7F is escaped. Strings
  // holding a zero byte are built with a length, since a C string would end there.
  EXPECT_EQ(pool.NewName(std::string("A #", 3))->Text(), "/A#20#23");
  EXPECT_EQ(pool.NewName("a%()/<>[]{}b")->Text(), "/a#25#28#29#2F#3C#3E#5B#5D#7B#7Db");
  EXPECT_EQ(pool.NewName(std::string("\x00\x7F\xFF~", 4))->Text(), "/#00#7F#FF~");
  // Literal strings use backslash escapes for the named controls, both parentheses and the
  // backslash; another control byte such as 01 goes out raw. Passing true as second argument
  // selects the hex form instead.
  EXPECT_EQ(pool.NewString("\b\t\n\f\r()\\x\x01")->Text(), "(\\b\\t\\n\\f\\r\\(\\)\\\\x\x01)");
  EXPECT_EQ(pool.NewString(std::string("\x00\xAB", 2), true)->Text(), "<00AB>");
  EXPECT_EQ(pool.NewBoolean(true)->Text(), "true");
  EXPECT_EQ(pool.NewNull()->Text(), "null");
  EXPECT_EQ(pool.NewRef(12, 0)->Text(), "12 0 R");
}

TEST(ObjectsWriter, ArraysBreakLinesAfterEightyCharacters) {
  TPDFStructure pool;
  TPDFArray* array = pool.NewArray();
  for (int i = 0; i < 40; ++i) array->Add(pool.NewNumeric(1000 + i));
  std::string text = array->Text();
  // "[ " + 16 numbers of 5 characters = 82 > 80: the break follows the 16th.
  std::string expected = "[ ";
  // The count starts again after a break, without the opening bracket. The second line therefore
  // needs 17 numbers, 85 characters, because 16 make exactly 80, which is not over the limit. The
  // breaks fall after i = 15 and i = 32, and the last seven numbers share a line with the closing
  // bracket.
  for (int i = 0; i < 40; ++i) {
    expected += std::to_string(1000 + i) + " ";
    if (i == 15 || i == 32) expected += "\n";
  }
  expected += "]";
  EXPECT_EQ(text, expected);

  TPDFArray* withDict = pool.NewArray();
  // A dictionary's text already ends in a line feed, so the array adds no blank after it and 1
  // starts the next line.
  withDict->Add(pool.NewDictionary());
  withDict->Add(nullptr);  // empty slots are skipped
  withDict->Add(pool.NewNumeric(1));
  EXPECT_EQ(withDict->Text(), "[ <<\n>>\n1 ]");
}

TEST(ObjectsWriter, DictionariesOneEntryPerLineAndStreams) {
  TPDFStructure pool;
  TPDFDictionary* dict = pool.NewDictionary();
  dict->SetItem("Type", pool.NewName("Page"));
  EXPECT_EQ(dict->Text(), "<<\n/Type /Page\n>>\n");
  // Given no dictionary, the stream gets one of its own with /Length 5 for the five body bytes.
  // Its text stops at endstream without a line feed, unlike a dictionary's, so the enclosing
  // dictionary has to supply one after the entry.
  TPDFStream* stream = pool.NewStreamWith(nullptr, "BT ET");
  EXPECT_EQ(stream->Text(), "<<\n/Length 5\n>>\nstream\nBT ET\nendstream");
  dict->SetItem("S", stream);
  EXPECT_EQ(dict->Text(), "<<\n/Type /Page\n/S <<\n/Length 5\n>>\nstream\nBT ET\nendstream\n>>\n");
}

TEST(ObjectsWriter, CompactFormReadsBackAsTheSameObject) {
  TPDFStructure pool;
  // Spaces only between two tokens that would otherwise run together.
  const std::pair<const char*, const char*> cases[] = {
      {"<< /Type /Page /Count 3 /Kids [ 4 0 R 5 0 R ] /A [ /X 1 (s) -0.5 0.25 true null ] >>",
       "<</Type/Page/Count 3/Kids[4 0 R 5 0 R]/A[/X 1(s)-.5 .25 true null]>>"},
      {"[ [ 1 ] << /K 2 >> <48> 3 ]", "[[1]<</K 2>>(H)3]"},
      {"<< /Empty << >> /E [ ] >>", "<</Empty<<>>/E[]>>"},
  };
  std::string text, again;
  for (const auto& [in, out] : cases) {
    // WriteCompactText replaces what the string held before, which lets the loop reuse both
    // strings. Writing the reparsed text again must give the same bytes, so a blank dropped
    // wrongly, say between true and null, would show up here.
    pool.ParseText(in)->WriteCompactText(text);
    EXPECT_EQ(text, out) << in;
    pool.ParseText(text)->WriteCompactText(again);
    EXPECT_EQ(again, text) << in;
  }
  // Strings in the literal form, which is never longer than the hex one.
  pool.NewString(std::string("\x00\n\r()\\\xFF", 7), true)->WriteCompactText(text);
  // The expected text contains a zero byte, hence the explicit length: two parentheses, five
  // escaped pairs and the bytes 00 and FF make 14.
  EXPECT_EQ(text, std::string("(\x00\\n\\r\\(\\)\\\\\xFF)", 14));
  // Long lines are broken between tokens.
  TPDFArray* refs = pool.NewArray();
  for (int i = 1; i <= 200; ++i) refs->Add(pool.NewRef(i, 0));
  refs->WriteCompactText(text);
  std::size_t longest = 0, start = 0;
  // The index runs one past the last byte so that the end of the text closes the final line too.
  // The size test comes first, which keeps text[p] from being read at that position.
  for (std::size_t p = 0; p <= text.size(); ++p)
    if (p == text.size() || text[p] == '\n') {
      longest = std::max(longest, p - start);
      start = p + 1;
    }
  EXPECT_LE(longest, 255u);
  // Line breaks are white space to the parser, so the broken text reads back as the same 200
  // references.
  EXPECT_EQ(pool.ParseText(text)->Text(), refs->Text());
  // Renumbered: listed objects by their new number, others as null.
  const std::vector<std::int32_t> renumber{0, 0, 7, 1};
  // The vector is indexed by old object number: 2 maps to 7 and 3 to 1, with generation 5 written
  // as 0. Object 1 has entry 0 and object 9 lies past the end of the vector, so both become null.
  pool.ParseText("<< /A 2 0 R /B 3 5 R /C 1 0 R /D 9 0 R >>")->WriteCompactText(text, &renumber);
  EXPECT_EQ(text, "<</A 7 0 R/B 1 0 R/C null/D null>>");
}

TEST(ObjectsWriter, CyclesAndDeepChainsAreBounded) {
  TPDFStructure pool;
  TPDFArray* a = pool.NewArray();
  TPDFArray* b = pool.NewArray();
  // The two arrays hold each other, so an unguarded walk would never end. The writer puts null
  // where it meets the outer array again inside itself.
  a->Add(b);
  b->Add(a);
  EXPECT_EQ(a->Text(), "[ [ null ] ]");
  EXPECT_TRUE(a->IsChanged());
  a->ShiftObjectNumbers(3);  // terminates

  TPDFArray* top = pool.NewArray();
  TPDFArray* cur = top;
  // The chain is far deeper than the writer goes, with a lone reference at the bottom as a marker.
  // Text must cut the chain off with null and so never show 1 0 R.
  for (int i = 0; i < 100000; ++i) {
    TPDFArray* next = pool.NewArray();
    cur->Add(next);
    cur = next;
  }
  cur->Add(pool.NewRef(1, 0));
  std::string text = top->Text();
  EXPECT_NE(text.find("null"), std::string::npos);
  EXPECT_EQ(text.find("1 0 R"), std::string::npos);
  // Renumbering, unlike writing, has to reach the bottom: the reference to 1 becomes 6 beneath all
  // those arrays. Stopping at a depth limit would leave it with its old number.
  top->ShiftObjectNumbers(5);
  EXPECT_EQ(As<TPDFIndRef>(cur->Item(0))->RefObjectNumber(), 6);
  std::size_t before = pool.Count();
  top->FreeTree();  // iterative: no stack overflow
  EXPECT_LT(pool.Count(), before);
}

TEST(ObjectsDictionary, SetItemKeepsFirstPositionAndRefusesItself) {
  TPDFStructure pool;
  TPDFDictionary* dict = pool.NewDictionary();
  dict->SetItem("A", pool.NewNumeric(1));
  dict->SetItem("B", pool.NewNumeric(2));
  // Fetched before the replacement, because afterwards the dictionary no longer leads to the old
  // value. The new value 3 takes over the place ahead of /B.
  TPDFObject* oldA = dict->Lookup("A");
  dict->SetItem("A", pool.NewNumeric(3));
  EXPECT_EQ(dict->Text(), "<<\n/A 3\n/B 2\n>>\n");
  EXPECT_TRUE(Live(pool, oldA)) << "a replaced value is not released";
  dict->SetModified(false);
  // The dictionary would hold itself, so the entry is not stored and the count stays 2. The
  // modified flag is set all the same, which is why it was cleared just before.
  dict->SetItem("C", dict);
  EXPECT_EQ(dict->Count(), 2u);
  EXPECT_TRUE(dict->Modified());
  EXPECT_EQ(dict->Lookup("a"), nullptr) << "keys are case-sensitive";
  EXPECT_EQ(dict->Pair(5).Key, nullptr);
}

TEST(ObjectsDictionary, LookupResolvesReferencesThroughThePool) {
  TPDFStructure pool;
  TPDFNumeric* target = pool.NewNumeric(42);
  int calls = 0;
  // The pool asks this callback for the target of a reference; here 7 resolves and other numbers
  // give null. Lookup with true follows the reference, with false it returns the reference object,
  // and an unresolved one makes GetInteger fall back to the caller's default.
  pool.OnResolveReference = [&](TPDFIndRef&, std::int32_t n, std::int32_t) -> TPDFObject* {
    ++calls;
    return n == 7 ? target : nullptr;
  };
  auto* dict = As<TPDFDictionary>(pool.ParseText("<</N 7 0 R /M 8 0 R /S (txt) /K [1 2] /T /Font>>"));
  ASSERT_NE(dict, nullptr);
  EXPECT_EQ(dict->Lookup("N", false)->Kind(), TPDFObjectKind::IndRef);
  EXPECT_EQ(dict->Lookup("N", true), target);
  EXPECT_EQ(dict->Lookup("M", true), nullptr);
  EXPECT_EQ(dict->GetInteger("N", -1), 42);
  EXPECT_EQ(dict->GetInteger("M", -1), -1);
  EXPECT_EQ(dict->GetText("S"), "txt");
  // GetText gives strings and names as their bare value but an array in its written form. /N, a
  // reference to a number, yields an empty text although GetInteger reads it.
  EXPECT_EQ(dict->GetText("K"), "[ 1 2 ]");
  EXPECT_EQ(dict->GetText("T"), "Font");
  EXPECT_EQ(dict->GetText("N"), "");
  // TypeName looks at /Type and not at the similar /T, so it stays empty until that entry is set.
  EXPECT_EQ(dict->TypeName(), "");
  dict->SetItem("Type", pool.NewName("Page"));
  EXPECT_EQ(dict->TypeName(), "Page");
  EXPECT_GT(calls, 0);
}

TEST(ObjectsDictionary, RemoveDeleteClearAndRename) {
  TPDFStructure pool;
  auto* dict = As<TPDFDictionary>(pool.ParseText("<</A [1 2] /B << /C 3 >> /D 4 /Foo 5>>"));
  ASSERT_NE(dict, nullptr);
  TPDFObject* a = dict->Lookup("A");
  TPDFObject* d = dict->Lookup("D");
  // Counted before both removals. Removing D frees nothing, and deleting A frees the array and its
  // two numbers, which makes exactly three; the key names stay in the pool.
  std::size_t count = pool.Count();
  dict->RemoveItem("D");
  EXPECT_TRUE(Live(pool, d)) << "RemoveItem releases nothing";
  dict->DeleteItem("A");
  EXPECT_FALSE(Live(pool, a)) << "DeleteItem frees an array value";
  EXPECT_EQ(pool.Count(), count - 3);
  dict->DeleteItem("Missing");
  // The rename changes the key and leaves the entry in its place after /B. The text below also
  // shows that deleting a missing key altered nothing.
  dict->RenameKey("Foo", "Bar");
  EXPECT_EQ(dict->Text(), "<<\n/B <<\n/C 3\n>>\n/Bar 5\n>>\n");
  EXPECT_NE(dict->Lookup("Bar"), nullptr);
  EXPECT_EQ(dict->Lookup("Foo"), nullptr);
  dict->Clear();
  EXPECT_EQ(dict->Count(), 0u);
  EXPECT_EQ(dict->Text(), "<<\n>>\n");
}

TEST(ObjectsDictionary, AssignFromSamePoolSharesAndOtherPoolCopies) {
  TPDFStructure pool, other;
  auto* src = As<TPDFDictionary>(pool.ParseText("<</A 1 /B [2]>>"));
  TPDFDictionary* same = pool.NewDictionary();
  same->AssignFrom(*src);
  EXPECT_EQ(same->Lookup("B"), src->Lookup("B"));
  // A pool owns its objects, so sharing across pools would leave this dictionary pointing at
  // values the other pool may free. They are copied instead, and the earlier entry /Old is gone
  // afterwards, since the text equals the source's.
  TPDFDictionary* copy = other.NewDictionary();
  copy->SetItem("Old", other.NewNull());
  copy->AssignFrom(*src);
  EXPECT_EQ(copy->Text(), src->Text());
  EXPECT_TRUE(Live(other, copy->Lookup("B")));
  // A value shared by two dictionaries survives the release through one.
  pool.Release(src->Lookup("B"));
  EXPECT_TRUE(Live(pool, same->Lookup("B")));
}

TEST(ObjectsArray, EditingOperations) {
  TPDFStructure pool;
  auto* arr = As<TPDFArray>(pool.ParseText("[1 /N (s) 4]"));
  ASSERT_NE(arr, nullptr);
  EXPECT_FALSE(arr->AllNumeric());
  TPDFObject* n = arr->Item(1);
  // Delete and Replace on an array free the element they drop here, unlike SetItem on a
  // dictionary, which leaves the replaced value in the pool.
  arr->Delete(1);
  EXPECT_FALSE(Live(pool, n));
  EXPECT_EQ(arr->Text(), "[ 1 (s) 4 ]");
  arr->Insert(0, pool.NewNumeric(0));
  // An index past the end appends, so 99 puts the 9 last.
  arr->Insert(99, pool.NewNumeric(9));
  EXPECT_EQ(arr->Text(), "[ 0 1 (s) 4 9 ]");
  TPDFObject* s = arr->Item(2);
  arr->Replace(2, pool.NewNumeric(2));
  EXPECT_FALSE(Live(pool, s));
  EXPECT_TRUE(arr->AllNumeric());
  // The 4 passed in is a new object, so finding it at index 3 proves that the comparison is by
  // written text. Remove with true matches the same way; the call with false is given the array's
  // own element.
  EXPECT_EQ(arr->IndexOfText(pool.NewNumeric(4)), 3);
  EXPECT_TRUE(arr->ContainsText("9"));
  arr->Remove(pool.NewNumeric(4), true);
  EXPECT_EQ(arr->Text(), "[ 0 1 2 9 ]");
  arr->Remove(arr->Item(0), false);
  EXPECT_EQ(arr->Text(), "[ 1 2 9 ]");
  // Indexes outside the array give null from Item and are ignored by Delete. Reserve makes room
  // without changing Count.
  EXPECT_EQ(arr->Item(-1), nullptr);
  EXPECT_EQ(arr->Item(3), nullptr);
  arr->Delete(7);
  arr->Reserve(100);
  EXPECT_EQ(arr->Count(), 3u);
  // An empty array has no element that could fail the test, so it counts as all numeric.
  EXPECT_TRUE(pool.NewArray()->AllNumeric());
  std::vector<std::int64_t> ints{1, 2};
  std::vector<double> reals{0.5};
  EXPECT_EQ(pool.NewArrayOfIntegers(ints)->Text(), "[ 1 2 ]");
  EXPECT_EQ(pool.NewArrayOfReals(reals)->Text(), "[ 0.5 ]");
}

TEST(ObjectsStream, RawDataSetsLengthAndDataSetsFilter) {
  TPDFStructure pool;
  auto* dict = As<TPDFDictionary>(pool.ParseText("<</Length 9 0 R /Filter /LZWDecode /DecodeParms <<>>>>"));
  TPDFStream* stream = pool.NewStream();
  stream->SetDictionary(dict);
  // /Length starts as a reference to object 9. The first call swaps it for a direct number, and
  // the second must write into that same number, so repeated calls do not add a new object to the
  // pool each time.
  stream->SetRawData("abc");
  EXPECT_EQ(dict->Lookup("Length")->Text(), "3") << "an indirect /Length becomes direct";
  TPDFObject* length = dict->Lookup("Length");
  stream->SetRawData("abcd");
  EXPECT_EQ(dict->Lookup("Length"), length) << "a direct /Length is updated in place";
  // With true the body is compressed, /Filter changes from LZWDecode to FlateDecode and /Length
  // follows the packed size. With false the bytes are stored as given and /Filter is dropped.
  // /DecodeParms stays in both cases.
  stream->SetData("hello hello hello hello", true);
  EXPECT_EQ(dict->GetText("Filter"), "FlateDecode");
  EXPECT_NE(dict->Lookup("DecodeParms"), nullptr);
  EXPECT_EQ(dict->GetInteger("Length", 0), static_cast<std::int64_t>(stream->RawData().size()));
  stream->SetData("plain", false);
  EXPECT_EQ(dict->Lookup("Filter"), nullptr);
  EXPECT_EQ(stream->RawData(), "plain");
  EXPECT_NE(dict->Lookup("DecodeParms"), nullptr);
  TPDFStream* made = pool.NewStreamFromData("xyz", false);
  EXPECT_EQ(made->Text(), "<<\n/Length 3\n>>\nstream\nxyz\nendstream");
}

// Every setter but BorrowRawData copies: a caller's bytes may be gone right
// after the call (the sanitizer run reads them after they are freed).
TEST(ObjectsStream, OnlyTheBorrowingSetterKeepsAView) {
  // An empty expected marks the row whose stored bytes depend on the compressor; its body is
  // checked through Decode alone. The last row hands the stream its own borrowed view, which must
  // become a copy and not be taken as already set.
  struct Case {
    const char* name;
    std::function<void(TPDFStream&, std::string_view)> set;
    std::string expected;  // the body after the set, from "borrowed body"
  } cases[] = {
      {"SetRawData", [](TPDFStream& s, std::string_view b) { s.SetRawData(b); }, "borrowed body"},
      {"TakeRawData", [](TPDFStream& s, std::string_view b) { s.TakeRawData(std::string(b)); },
       "borrowed body"},
      {"SetData plain", [](TPDFStream& s, std::string_view b) { s.SetData(b, false); }, "borrowed body"},
      {"SetData packed", [](TPDFStream& s, std::string_view b) { s.SetData(b, true); }, ""},
      {"its own body again", [](TPDFStream& s, std::string_view) { s.SetRawData(s.RawData()); },
       "borrowed body"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFStructure pool;
    TPDFStream* stream = pool.NewStream();
    // Held on the heap so that the buffer can be destroyed at a chosen moment. Until then the
    // stream points straight into it, as the address comparison proves.
    auto bytes = std::make_unique<std::string>("borrowed body");
    stream->BorrowRawData(*bytes);
    EXPECT_TRUE(stream->RawDataBorrowed());
    EXPECT_EQ(stream->RawData().data(), bytes->data());
    EXPECT_EQ(stream->Dictionary()->GetInteger("Length", 0), 13);
    c.set(*stream, *bytes);
    // The order matters: the buffer dies after the setter and before the reads, so a setter that
    // kept the view would make Decode read freed memory.
    bytes.reset();
    EXPECT_FALSE(stream->RawDataBorrowed());
    EXPECT_EQ(stream->Decode(), "borrowed body");
    if (!c.expected.empty()) EXPECT_EQ(stream->RawData(), c.expected);
    EXPECT_EQ(stream->Dictionary()->GetInteger("Length", 0),
              static_cast<std::int64_t>(stream->RawData().size()));
  }
}

TEST(ObjectsPool, ReleaseKeepsValuesStillHeld) {
  TPDFStructure pool;
  TPDFDictionary* a = pool.NewDictionary();
  TPDFDictionary* b = pool.NewDictionary();
  TPDFArray* shared = pool.NewArray();
  // With two holders, the first Release does nothing, deleting X still leaves the hold through Y,
  // and removing Y frees nothing by itself. The Release after that destroys the array.
  a->SetItem("X", shared);
  b->SetItem("Y", shared);
  pool.Release(shared);
  EXPECT_TRUE(Live(pool, shared));
  a->DeleteItem("X");  // frees the tree only when nobody else holds it
  EXPECT_TRUE(Live(pool, shared));
  EXPECT_EQ(b->Lookup("Y"), shared);
  b->RemoveItem("Y");
  pool.Release(shared);
  EXPECT_FALSE(Live(pool, shared));

  // A stream holds its dictionary.
  TPDFStream* stream = pool.NewStream();
  pool.Release(stream->Dictionary());
  EXPECT_TRUE(Live(pool, stream->Dictionary()));

  // Shared key names are never freed; other objects are.
  TPDFName* key = pool.NewKeyName("Zzz");
  pool.Release(key);
  EXPECT_TRUE(Live(pool, key));
  TPDFStructure foreign;
  TPDFNull* alien = foreign.NewNull();
  pool.Release(alien);  // not ours: ignored
  EXPECT_TRUE(Live(foreign, alien));
}

TEST(ObjectsPool, FreeTreeFreesUnsharedChildrenOnly) {
  TPDFStructure pool;
  auto* outer = As<TPDFDictionary>(pool.ParseText("<</A << /B [1 2] /C (x) >> /D 3>>"));
  TPDFArray* keep = pool.NewArray();
  auto* inner = As<TPDFDictionary>(outer->Lookup("A"));
  TPDFObject* c = inner->Lookup("C");
  // The second holder is what saves this string: FreeTree on the outer dictionary takes the inner
  // one, the array and the numbers, but must leave it.
  keep->Add(c);
  outer->FreeTree();
  EXPECT_FALSE(Live(pool, outer));
  EXPECT_FALSE(Live(pool, inner));
  EXPECT_TRUE(Live(pool, c)) << "held elsewhere";
  EXPECT_EQ(keep->Item(0)->Text(), "(x)");
  // Only the survivors remain: key names went with the last dictionary that
  // held them (a document that reads objects again would grow by them).
  for (std::size_t i = 0; i < pool.Count(); ++i) {
    TPDFObject* obj = pool.Item(static_cast<std::ptrdiff_t>(i));
    EXPECT_TRUE(obj == keep || obj == c) << obj->Text();
  }
  // A key name another dictionary still holds stays.
  auto* first = As<TPDFDictionary>(pool.ParseText("<</Zz 1>>"));
  TPDFDictionary* second = pool.NewDictionary();
  // Both dictionaries live in one pool, so the key object itself is shared and not copied. The
  // ASSERT below confirms that before the key's survival is tested.
  second->AssignFrom(*first);
  keep->Add(second);
  TPDFName* key = first->Pair(0).Key;
  ASSERT_EQ(second->Pair(0).Key, key);
  first->FreeTree();
  EXPECT_FALSE(Live(pool, first));
  EXPECT_TRUE(Live(pool, key));
  EXPECT_EQ(second->Text(), "<<\n/Zz 1\n>>\n");
  // A container still held is left whole.
  TPDFArray* held = pool.NewArray();
  held->Add(pool.NewNumeric(1));
  keep->Add(held);
  held->FreeTree();
  EXPECT_TRUE(Live(pool, held));
  EXPECT_EQ(held->Count(), 1u);
}

TEST(ObjectsPool, MembersKeepCreationOrderAcrossReleases) {
  TPDFStructure pool;
  std::vector<TPDFObject*> made;
  for (int i = 0; i < 3000; ++i) made.push_back(pool.NewNumeric(i));
  // Releasing the even places leaves 1500 objects, and Item(i) must then be made[2i + 1]: Item(0)
  // is made[1], Item(1499) is made[2999]. The even pointers in made are dead from here on and must
  // not be dereferenced.
  for (int i = 0; i < 3000; i += 2) pool.Release(made[static_cast<std::size_t>(i)]);
  ASSERT_EQ(pool.Count(), 1500u);
  for (int i = 0; i < 1500; ++i) EXPECT_EQ(pool.Item(i), made[static_cast<std::size_t>(2 * i + 1)]);
  EXPECT_EQ(pool.Item(1500), nullptr);
  EXPECT_EQ(pool.Item(-1), nullptr);
  pool.Clear();
  EXPECT_EQ(pool.Count(), 0u);
}

TEST(ObjectsPool, KeyNamesReuseTheFirstNameOfACommonValue) {
  TPDFStructure pool;
  // The ordinary name is made first on purpose: asking for a key with the same common value
  // returns that object and marks it shared, while the second Pages stays an ordinary name.
  TPDFName* valueName = pool.NewName("Pages");  // an ordinary value name
  TPDFName* later = pool.NewName("Pages");
  TPDFName* key = pool.NewKeyName("Pages");
  EXPECT_EQ(key, valueName) << "common names reuse the first name of that value";
  EXPECT_TRUE(valueName->SharedKey());
  EXPECT_FALSE(later->SharedKey());
  EXPECT_NE(pool.NewKeyName("Kids"), pool.NewKeyName("Kids")) << "uncommon names are new";
  EXPECT_EQ(pool.FindName("Pages"), valueName);
  EXPECT_EQ(pool.FindName("Nope"), nullptr);
  // After a rename the order of creation still decides.
  later->SetValue("Other");
  later->SetValue("Pages");
  EXPECT_EQ(pool.FindName("Pages"), valueName);
  TPDFName* first = pool.NewName("Font");
  pool.Release(first);
  // The released Font must have left the lookup as well, or FindName would return a dead pointer
  // instead of this one.
  TPDFName* second = pool.NewName("Font");
  EXPECT_EQ(pool.FindName("Font"), second);

  EXPECT_TRUE(TPDFStructure::IsCommonName("Type1"));
  EXPECT_FALSE(TPDFStructure::IsCommonName("Image"));
  EXPECT_TRUE(TPDFStructure::IsCommonName("Length][CropBox"));
}

TEST(ObjectsPool, IsChangedAndShiftObjectNumbers) {
  TPDFStructure pool;
  auto* dict = As<TPDFDictionary>(pool.ParseText("<</K [1 0 R << /P 2 0 R >>] /S 3 0 R>>"));
  ASSERT_NE(dict, nullptr);
  EXPECT_FALSE(dict->IsChanged());
  // The flag is set two levels down, on the reference inside the array, and IsChanged on the outer
  // dictionary still finds it.
  As<TPDFArray>(dict->Lookup("K"))->Item(0)->SetModified(true);
  EXPECT_TRUE(dict->IsChanged());
  // The offset reaches nested containers too: references 1, 2 and 3 become 11, 12 and 13, while
  // the entry order stays.
  dict->ShiftObjectNumbers(10);
  EXPECT_EQ(dict->Text(), "<<\n/K [ 11 0 R <<\n/P 12 0 R\n>>\n]\n/S 13 0 R\n>>\n");

  TPDFStream* stream = pool.NewStream();
  // Cleared so that a true result could only come from the dictionary change that follows. Holding
  // and change tracking differ: the stream counts as holder of its dictionary but does not report
  // its changes.
  stream->SetModified(false);
  stream->Dictionary()->SetItem("X", pool.NewNumeric(1));
  EXPECT_FALSE(stream->IsChanged()) << "a stream does not look into its dictionary";
  EXPECT_TRUE(stream->DirectlyHolds(stream->Dictionary()));
}

TEST(ObjectsLocale, CommaDecimalLocaleChangesNothing) {
  const char* chosen = nullptr;
  // The empty name asks for the environment's locale. setlocale returns null for a locale that is
  // not installed, and the decimal sign is checked because the environment's may well use a point.
  // The first match stays active.
  for (const char* name : {"", "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"}) {
    if (std::setlocale(LC_ALL, name) != nullptr && *std::localeconv()->decimal_point == ',') {
      chosen = name;
      break;
    }
  }
  if (chosen == nullptr) {
    // The search may have left a locale with a decimal point active, so the C locale is put back
    // before skipping.
    std::setlocale(LC_ALL, "C");
    GTEST_SKIP() << "no comma-decimal locale installed";
  }
  TPDFStructure pool;
  // Numbers use a point whatever the locale says. In 3,5 the comma belongs neither to the number
  // nor to any object, so the array ends after 3.
  EXPECT_EQ(pool.ParseText("[1.5 -.25 1.5E-3 0.15625 3,5]")->Text(), "[ 1.5 -0.25 0.0015 0.15625 3 ]");
  EXPECT_EQ(pool.NewNumeric(1234567.125)->Text(), "1234567.125");
  // The locale is process-wide and would leak into later tests. The checks above use EXPECT, which
  // does not return early, so the reset is reached even when one fails.
  std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace leafcutter::engine
