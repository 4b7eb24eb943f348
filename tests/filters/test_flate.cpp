// Flate decoding and encoding and the decoded size bound.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "engine/objects/Flate.h"
#include "tests/filters/FilterTestSupport.h"

using namespace leafcutter::engine;
using namespace filters_test;

namespace {

TEST(filtersFlate, RoundTripsThroughZlibAndDeflateData) {
  const std::vector<std::string> inputs = {"",
                                           "x",
                                           TextLike(8191),
                                           TextLike(8192),
                                           TextLike(8193),
                                           Noise(70000),
                                           TextLike(3'000'000, 3),
                                           std::string(5'000'000, '\0')};
  for (const std::string& in : inputs) {
    SCOPED_TRACE(in.size());
    EXPECT_EQ(InflateData(ZlibCompress(in)), in);
    EXPECT_EQ(InflateData(ZlibCompress(in, 0)), in);  // stored blocks
    const std::string ours = DeflateData(in);
    EXPECT_EQ(ZlibUncompress(ours, in.size()), in);
  }
  // DeflateData uses the default level: the same bytes zlib's compress2 makes.
  EXPECT_EQ(DeflateData(TextLike(50000)), ZlibCompress(TextLike(50000)));
}

TEST(filtersFlate, DamagedStreamsGiveWhatWasInflatedBefore) {
  const std::string text = TextLike(300'000, 5);
  const std::string z = ZlibCompress(text);

  // Cut in the middle: a non-empty prefix of the text.
  const std::string half = InflateData(std::string_view(z).substr(0, z.size() / 2));
  EXPECT_GT(half.size(), 10'000u);
  EXPECT_LT(half.size(), text.size());
  EXPECT_EQ(text.compare(0, half.size(), half), 0);

  // Wrong checksum: the error comes after all the data.
  std::string badSum = z;
  badSum.back() ^= 0x55;
  EXPECT_EQ(InflateData(badSum), text);

  // Missing checksum, and junk after the stream's end.
  EXPECT_EQ(InflateData(std::string_view(z).substr(0, z.size() - 4)), text);
  EXPECT_EQ(InflateData(z + "\r\nendstream"), text);

  // A stored block followed by a block with inconsistent lengths.
  const std::string twoBlocks = Bytes({0x78, 0x01, 0x00, 0x05, 0x00, 0xFA, 0xFF}) + "hello" +
                                Bytes({0x01, 0x03, 0x00, 0x00, 0x00}) + "abc";
  EXPECT_EQ(InflateData(twoBlocks), "hello");

  // Nothing usable.
  EXPECT_EQ(InflateData(""), "");
  EXPECT_EQ(InflateData(z.substr(0, 2)), "");
  EXPECT_EQ(InflateData("not zlib data at all"), "");
}

TEST(filtersFlate, PresetDictionaryStopsWithNothing) {
  z_stream zs{};
  ASSERT_EQ(deflateInit(&zs, Z_DEFAULT_COMPRESSION), Z_OK);
  const std::string dict = "dictionary";
  deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(dict.data()), dict.size());
  std::string in = "dictionary words", out(256, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(in.data());
  zs.avail_in = in.size();
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = out.size();
  ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  EXPECT_EQ(InflateData(out), "");
}

TEST(filtersFlate, BombStopsAtTheLimitWithoutAllocatingMore) {
  const std::string bomb = ZlibCompress(std::string(32u << 20, '\0'));
  ASSERT_LT(bomb.size(), 64'000u);
  for (std::size_t limit :
       {std::size_t{1}, std::size_t{8192}, std::size_t{1'000'003}, std::size_t{1} << 20}) {
    SCOPED_TRACE(limit);
    const std::string out = InflateData(bomb, limit);
    EXPECT_EQ(out.size(), limit);
    EXPECT_LE(out.capacity(), limit < 16 ? 15 : limit);  // small strings live inline
    EXPECT_EQ(out.find_first_not_of('\0'), std::string::npos);
  }
  EXPECT_EQ(InflateData(bomb, 0), "");
  EXPECT_EQ(InflateData(bomb).size(), 32u << 20);  // below the default limit: all of it

  const std::string text = TextLike(20000);
  EXPECT_EQ(InflateData(ZlibCompress(text), text.size()), text);  // exactly at the limit
  EXPECT_EQ(InflateWithPredictor(ZlibCompress(text), TPDFFlateParms{2, 1, 8, 10}, 100).size(), 100u);
}

}  // namespace
