// ASCII85, ASCIIHex and run-length decoding.
#include <gtest/gtest.h>

#include <string>

#include "engine/objects/TextFilters.h"
#include "tests/filters/FilterTestSupport.h"

using namespace leafcutter::engine;
using namespace filters_test;

namespace {

// Runs the ASCII85, ASCIIHex and run-length decoders over tables of small inputs, where each row
// gives a label, the input and the exact output, and the label is printed when a row fails.
// Damaged input is expected to give a defined result, not an error. ASCII85 is also checked by
// encoding and decoding larger data, and a last test checks that all three decoders stop exactly
// at a given output limit.
struct TextCase {
  const char* what;
  std::string in, expected;
};

TEST(filtersASCII85, Table) {
  // A partial group of n characters is padded with 'u' and gives n - 1 bytes. For "@/" the digits
  // are 31, 14, 84, 84, 84, which make 1627431249, and its top byte is 97, 'a'. In "@:~~>" the
  // first '~' counts as digit 93, beyond the usual top digit 84, and the group still yields "ah".
  const TextCase cases[] = {
      {"plain text", "87cURD]i,\"Ebo7~>", "Hello World"},
      {"line breaks and spaces skipped", "87cU\r\nRD]i, \"Eb\to7~>", "Hello World"},
      {"z is four zero bytes", "z~>", std::string(4, '\0')},
      {"z between groups", "@:E_WzG^0~>", "abcd" + std::string(4, '\0') + "xy"},
      {"z inside a group counts as five '!'", "!z!!!!~>", std::string(8, '\0')},
      {"largest group", "s8W-!~>", Bytes({0xFF, 0xFF, 0xFF, 0xFF})},
      {"group above 2^32-1 gives zeros", "s8W-\"uuuuu@/~>", std::string(8, '\0') + "a"},
      {"partial groups of 2, 3, 4", "@/~>", "a"},
      {"partial group of 3", "@:B~>", "ab"},
      {"partial group of 4", "@:E^~>", "abc"},
      {"single leftover character adds nothing", "@:E_W@~>", "abcd"},
      {"partial group at 2^32-1 or more gives zeros", "s8W-~>", std::string(3, '\0')},
      {"text after the end marker ignored", "@/~>garbage", "a"},
      {"bytes outside the alphabet skipped", "@{|}:B~>", "ab"},
      {"missing end marker", "87cURD]i,\"Ebo7", ""},
      {"end marker split by a space", "@/~ >", ""},
      {"only the end marker", "~>", ""},
      {"end marker ends a partial group", "@:E~>", "ab"},
      {"tilde without '>' is a character", "@:~~>", "ah"},
      {"empty", "", ""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(DecodeASCII85(c.in), c.expected) << c.what;
}

TEST(filtersASCII85, RoundTripsEncodedData) {
  // 10001 bytes leave one byte after the last full group, 4096 end on a group boundary, and the
  // 1000 zeros form 250 all-zero groups before the tail.
  for (const std::string& in : {Noise(10001), TextLike(4096), std::string(1000, '\0') + "tail"}) {
    EXPECT_EQ(DecodeASCII85(EncodeASCII85(in)), in);
    EXPECT_EQ(DecodeASCII85(EncodeASCII85(in, false)), in);
  }
}

TEST(filtersASCIIHex, Table) {
  // Digits are taken in pairs. "486" gives 0x48 and 0x60, "H`", while a pair with a letter outside
  // A to F, such as "4G", becomes one zero byte. Unlike "~>" in ASCII85, '>' does not end the
  // data.
  const TextCase cases[] = {
      {"upper case", "48656C6C6F", "Hello"},
      {"lower case and white space", "48 65\n6c\t6c 6f", "Hello"},
      {"odd count padded with 0", "486", "H`"},
      {"wrapped in angle brackets", "<4142>", "AB"},
      {"letters that are not hex give a zero byte", "4G41zz", Bytes({0, 'A', 0})},
      {"punctuation skipped", "41-42.43", "ABC"},
      {"reading goes on after a '>'", "41>42", "AB"},
      {"single digit", "7", "p"},
      {"empty", "", ""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(DecodeASCIIHex(c.in), c.expected) << c.what;
}

TEST(filtersRunLength, Table) {
  // A length byte below 128 copies that many bytes plus one, one above 128 repeats the next byte
  // 257 minus its value times, and 128 ends the data. 0xFE is 254, so 'x' appears three times.
  const TextCase cases[] = {
      {"literal, repeat, end marker", Bytes({2, 'a', 'b', 'c', 0xFE, 'x', 128, 0, 'z'}), "abcxxx"},
      {"one-byte literal", Bytes({0, 'q'}), "q"},
      {"longest repeat", Bytes({0x81, 'r'}), std::string(128, 'r')},
      {"shortest repeat", Bytes({0xFF, 's'}), "ss"},
      {"no end marker", Bytes({1, 'a', 'b', 0xFD, 'c'}), "abcccc"},
      {"literal cut short", Bytes({5, 'a', 'b'}), "ab"},
      {"repeat without its byte", Bytes({0, 'a', 0xF0}), "a"},
      {"end marker first", Bytes({128, 0, 'a'}), ""},
      {"empty", "", ""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(DecodeRunLength(c.in), c.expected) << c.what;
  std::string longLiteral = Bytes({127}) + std::string(128, 'L');
  EXPECT_EQ(DecodeRunLength(longLiteral), std::string(128, 'L'));
}

TEST(filtersTextFilters, StopAtTheLimit) {
  std::string runs;
  for (int i = 0; i < 20000; ++i) runs += Bytes({0x81, 'r'});  // 2.5 MB of output
  std::string zeros(200000, 'z');
  zeros += "~>";
  std::string hex(400000, 'A');
  // Without a limit the inputs would give 2560000, 800000 and 200000 bytes, all above the largest
  // limit. 3 and 100001 are not multiples of 4 or 128, so they cut inside a 'z' group and inside a
  // run.
  for (std::size_t limit : {std::size_t{0}, std::size_t{3}, std::size_t{4096}, std::size_t{100'001}}) {
    SCOPED_TRACE(limit);
    const std::string rl = DecodeRunLength(runs, limit);
    EXPECT_EQ(rl, std::string(limit, 'r'));
    // The buffer itself must not outgrow the limit. The floor of 15 is the room a small
    // std::string has inline, which limits 0 and 3 cannot go below.
    EXPECT_LE(rl.capacity(), std::max<std::size_t>(limit, 15));
    EXPECT_EQ(DecodeASCII85(zeros, limit), std::string(limit, '\0'));
    EXPECT_EQ(DecodeASCIIHex(hex, limit), std::string(limit, '\xAA'));
  }
}

}  // namespace
