// LZW decoding: both code-width conventions, the clear code, the code being
// defined (KwKwK), the full table, damaged data and the size bound.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/objects/LZWDecode.h"
#include "tests/filters/FilterTestSupport.h"

using namespace leafcutter::engine;
using namespace filters_test;

namespace {

// A literal, slow decoder with a table of strings, used to check the fast
// decoder on arbitrary code sequences. Step returns false where decoding ends.
class ReferenceLZW {
 public:
  explicit ReferenceLZW(bool early) : early_(early), table_(4096) {}

  int Width() const { return width_; }
  int Next() const { return next_; }
  bool Full() const { return full_; }
  const std::string& Output() const { return out_; }

  bool Step(int code) {
    if (code == 256) {
      width_ = 9;
      next_ = 258;
      full_ = false;
      prev_.clear();
      return true;
    }
    if (code == 257) return false;
    std::string cur;
    if (code < 256) {
      cur = std::string(1, static_cast<char>(code));
    } else if (code < next_ || (full_ && code == 4095)) {
      cur = table_[code];
    } else if (code == next_ && !prev_.empty()) {
      cur = prev_ + prev_[0];
    } else {
      return false;
    }
    out_ += cur;
    if (!prev_.empty()) {
      table_[next_] = prev_ + cur[0];
      if (width_ < 12 && next_ == (1 << width_) - (early_ ? 2 : 1)) ++width_;
      if (next_ < 4095)
        ++next_;
      else
        full_ = true;
    }
    prev_ = cur;
    return true;
  }

 private:
  bool early_;
  std::vector<std::string> table_;
  int width_ = 9;
  int next_ = 258;
  bool full_ = false;
  std::string prev_;
  std::string out_;
};

TEST(filtersLZW, StandardExample) {
  // Codes 256 45 258 258 65 259 66 257: uses each code as soon as it is defined.
  const std::string in = Bytes({0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01});
  EXPECT_EQ(DecodeLZW(in, {}, true), "-----A---B");
  EXPECT_EQ(DecodeLZW(in, {}, false), "-----A---B");  // all codes stay 9 bits wide
}

TEST(filtersLZW, RoundTripsWithBothConventions) {
  const std::vector<std::string> inputs = {"",
                                           "a",
                                           std::string(100000, 'a'),
                                           TextLike(200000, 9),
                                           Noise(30000),
                                           std::string(5000, 'x') + Noise(5000) + TextLike(50000)};
  for (const std::string& in : inputs) {
    for (bool early : {true, false}) {
      for (int clearAt : {4094, 4096, 600}) {
        for (bool leadingClear : {true, false}) {
          SCOPED_TRACE(testing::Message() << in.size() << " early " << early << " clearAt " << clearAt
                                          << " leading clear " << leadingClear);
          EXPECT_EQ(DecodeLZW(EncodeLZW(in, early, clearAt, leadingClear), {}, early), in);
        }
      }
    }
  }
}

TEST(filtersLZW, EarlyChangeSwitchesWidthOneEntryEarlier) {
  // Each code after the first adds an entry; with EarlyChange the width grows
  // once entry 510 exists (after 254 codes), without it once 511 exists (255).
  for (bool early : {true, false}) {
    const int nineBitCodes = early ? 254 : 255;
    BitWriter bw;
    std::string expected;
    bw.Put(256, 9);
    for (int i = 0; i < nineBitCodes; ++i) {
      bw.Put('a' + i % 26, 9);
      expected += static_cast<char>('a' + i % 26);
    }
    bw.Put('Q', 10);
    bw.Put(257, 10);
    expected += 'Q';
    const std::string data = bw.Finish();
    EXPECT_EQ(DecodeLZW(data, {}, early), expected) << early;
    EXPECT_NE(DecodeLZW(data, {}, !early), expected) << early;
  }
}

// Reads a code stream back into codes (without the end code), using the
// widths the reference decoder arrives at.
std::vector<int> ReadCodes(const std::string& data, bool early) {
  std::vector<int> codes;
  ReferenceLZW reader(early);
  std::size_t bit = 0;
  while (bit + reader.Width() <= data.size() * 8) {
    int v = 0;
    for (int b = 0; b < reader.Width(); ++b, ++bit)
      v = (v << 1) | ((static_cast<unsigned char>(data[bit / 8]) >> (7 - bit % 8)) & 1);
    if (v == 257) break;
    codes.push_back(v);
    reader.Step(v);
  }
  return codes;
}

std::string WriteCodes(const std::vector<int>& codes, bool early) {
  ReferenceLZW writer(early);
  BitWriter bw;
  for (int c : codes) {
    bw.Put(c, writer.Width());
    writer.Step(c);
  }
  bw.Put(257, writer.Width());
  return bw.Finish();
}

TEST(filtersLZW, ClearCodeResetsTableAndWidth) {
  const std::string first = TextLike(30000, 4), second = TextLike(1000, 8);
  for (bool early : {true, false}) {
    // A long stream that reaches 12-bit codes, a clear code, then a stream
    // that starts again at 9 bits with a fresh table.
    std::vector<int> codes = ReadCodes(EncodeLZW(first, early, 4096, true), early);
    codes.push_back(256);
    for (int c : ReadCodes(EncodeLZW(second, early, 4096, false), early)) codes.push_back(c);
    EXPECT_EQ(DecodeLZW(WriteCodes(codes, early), {}, early), first + second) << early;
  }
}

TEST(filtersLZW, AgreesWithReferenceOnRandomCodeStreams) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 300; ++round) {
    const bool early = round % 2;
    ReferenceLZW ref(early);
    BitWriter bw;
    const int length = 1 + rng() % (round % 10 == 0 ? 12000 : 600);
    for (int i = 0; i < length; ++i) {
      const unsigned r = rng() % 1000;
      int code;
      if (r < 3) {
        code = 256;
      } else if (r < 4 && round % 3 == 0) {
        code = ref.Next() + 1 + static_cast<int>(rng() % 50);  // not defined yet
      } else if (r < 400) {
        code = rng() % 256;
      } else {
        const int top = ref.Full() ? 4095 : ref.Next();  // may name the code being defined
        code = top > 258 ? 258 + static_cast<int>(rng() % (top - 257)) : static_cast<int>(rng() % 256);
      }
      code &= (1 << ref.Width()) - 1;
      bw.Put(code, ref.Width());
      if (!ref.Step(code)) break;
    }
    const std::string data = bw.Finish();
    ASSERT_EQ(DecodeLZW(data, {}, early), ref.Output()) << "round " << round;
  }
}

TEST(filtersLZW, FullTableKeepsOverwritingTheLastEntry) {
  ReferenceLZW ref(true);
  BitWriter bw;
  auto put = [&](int code) {
    bw.Put(code, ref.Width());
    ASSERT_TRUE(ref.Step(code));
  };
  put(256);
  for (int i = 0; i < 3839; ++i) put(i % 251);  // entries 258..4095
  ASSERT_TRUE(ref.Full());
  for (int i = 0; i < 40; ++i) put(4095);
  put(65);
  bw.Put(257, ref.Width());
  const std::string out = DecodeLZW(bw.Finish(), {}, true);
  EXPECT_EQ(out, ref.Output());
  EXPECT_EQ(out.back(), 'A');
}

TEST(filtersLZW, DamagedDataEndsDecoding) {
  struct Case {
    const char* what;
    std::vector<int> codes;
    std::string expected;
  };
  const Case cases[] = {
      {"code beyond the table", {256, 'a', 300, 'b'}, "a"},
      {"code being defined with nothing before it", {256, 258, 'a'}, ""},
      {"no end code", {256, 'a', 'b'}, "ab"},
      {"data after the end code", {256, 'a', 257, 'b'}, "a"},
      {"no clear code at the start", {'x', 'y', 258, 257}, "xyxy"},
  };
  for (const Case& c : cases) {
    BitWriter bw;
    for (int code : c.codes) bw.Put(code, 9);
    EXPECT_EQ(DecodeLZW(bw.Finish(), {}, true), c.expected) << c.what;
  }
  EXPECT_EQ(DecodeLZW("", {}, true), "");
  EXPECT_EQ(DecodeLZW(Bytes({0x80}), {}, true), "");  // less than one code
}

TEST(filtersLZW, StopsAtTheLimit) {
  const std::string big(3'000'000, 'z');
  const std::string data = EncodeLZW(big, true);
  for (std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{4097}, std::size_t{1'000'001}}) {
    const std::string out = DecodeLZW(data, {}, true, limit);
    EXPECT_EQ(out, big.substr(0, limit));
    EXPECT_LE(out.capacity(), std::max<std::size_t>(limit, 15));
  }
}

TEST(filtersLZW, PredictorsAfterDecoding) {
  // TIFF predictor on 8-bit RGB rows.
  const std::string raw = Noise(3 * 11 * 6, 3);
  EXPECT_EQ(DecodeLZW(EncodeLZW(TiffDifference(raw, 3, 8, 11), true), TPDFLZWParms{2, 3, 8, 11}, true), raw);
  // TIFF predictor on 4-bit gray samples.
  const std::string gray = Noise(10 * 4, 5);
  EXPECT_EQ(DecodeLZW(EncodeLZW(TiffDifference(gray, 1, 4, 20), false), TPDFLZWParms{2, 1, 4, 20}, false),
            gray);
  // PNG predictors are undone just as after Flate.
  const std::string rows = PngFilter(raw, 33, 3, {0, 1, 2, 3, 4, 2});
  EXPECT_EQ(DecodeLZW(EncodeLZW(rows, true), TPDFLZWParms{15, 3, 8, 11}, true), raw);
}

}  // namespace
