// Numbers read from array values: the fixed-count read and the whole-array
// read with its two answers to an item that is no number.
#include <gtest/gtest.h>

#include "engine/document/NumberArrays.h"
#include "tests/document/DocumentTestSupport.h"

namespace leafcutter::engine {
namespace {

using testing::PdfFixture;

// Every test gets a freshly loaded document whose object 4 holds one value of each shape the
// readers must tell apart.
class NumberArraysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PdfFixture f;
    f.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    f.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    f.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
    // /Plain is longer than the four numbers read below, /Short is one item too short, and /Mixed
    // has a name as its second item.
    f.Object(4,
             "<< /Plain [1 2.5 -3 4 5 6] /Indirect 5 0 R /Short [1 2 3] /Mixed [1 /Two 3 4] "
             "/NotArray 7 >>");
    f.Object(5, "[6 0 R 20 30 40]");
    f.Object(6, "10");
    ASSERT_EQ(doc_.LoadFromBytes(f.Build("/Root 1 0 R"), u""), kLoadOk);
    // No page or catalog entry refers to object 4, so it is fetched by its number.
    values_ = As<TPDFDictionary>(doc_.ResolveObjectNumber(4));
    ASSERT_NE(values_, nullptr);
  }
  // Hands over the entry unresolved: /Indirect arrives as a reference the reader must follow, and
  // an absent key such as "Missing" arrives as null.
  TPDFObject* Value(const char* key) { return values_->Lookup(key); }

  TPDFDocument doc_;
  TPDFDictionary* values_ = nullptr;
};

TEST_F(NumberArraysTest, FixedCountReadsTheFirstItemsOrRefuses) {
  // No count is passed: the length of the C array sets how many items are read.
  double four[4] = {};
  EXPECT_TRUE(ReadNumbers(doc_, Value("Plain"), four));
  EXPECT_EQ(std::vector<double>(four, four + 4), (std::vector<double>{1, 2.5, -3, 4}));
  EXPECT_TRUE(ReadNumbers(doc_, Value("Indirect"), four));  // the array and an item by reference
  EXPECT_EQ(std::vector<double>(four, four + 4), (std::vector<double>{10, 20, 30, 40}));
  EXPECT_FALSE(ReadNumbers(doc_, Value("Short"), four));
  EXPECT_FALSE(ReadNumbers(doc_, Value("Mixed"), four));
  EXPECT_FALSE(ReadNumbers(doc_, Value("NotArray"), four));
  EXPECT_FALSE(ReadNumbers(doc_, Value("Missing"), four));
  double one[1] = {};
  EXPECT_TRUE(ReadNumbers(doc_, Value("Mixed"), one));  // the bad item lies past the count
  EXPECT_EQ(one[0], 1);
}

TEST_F(NumberArraysTest, WholeArrayRefusesOrZeroesItemsThatAreNoNumbers) {
  struct Case {
    const char* key;
    // Decides what /Two in /Mixed does: RefuseArray empties the whole result, while ReadAsZero
    // puts 0 in its place, so 3 and 4 keep their positions.
    TNonNumber nonNumber;
    // Reading stops after this many items, so /Mixed with a limit of 1 gives {1} even under
    // RefuseArray, as /Two is not reached.
    std::size_t limit;
    std::vector<double> expected;
  };
  const std::size_t all = std::numeric_limits<std::size_t>::max();
  const Case cases[] = {
      {"Plain", TNonNumber::RefuseArray, all, {1, 2.5, -3, 4, 5, 6}},
      {"Plain", TNonNumber::RefuseArray, 2, {1, 2.5}},
      {"Indirect", TNonNumber::RefuseArray, all, {10, 20, 30, 40}},
      {"Mixed", TNonNumber::RefuseArray, all, {}},
      {"Mixed", TNonNumber::RefuseArray, 1, {1}},
      {"Mixed", TNonNumber::ReadAsZero, all, {1, 0, 3, 4}},
      {"NotArray", TNonNumber::ReadAsZero, all, {}},
      {"Missing", TNonNumber::ReadAsZero, all, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReadNumberArray(doc_, Value(c.key), c.nonNumber, c.limit), c.expected) << c.key << " " << c.limit;
}

}  // namespace
}  // namespace leafcutter::engine
