// TPDFStream::Decode: /Filter and /DecodeParms (or /DP) read from the stream
// dictionary, with references resolved, drive the filter chain.
#include <gtest/gtest.h>

#include <string>

#include "engine/objects/Flate.h"
#include "engine/objects/StreamDecode.h"

namespace leafcutter::engine {
namespace {

// PNG "Up" rows of 3 bytes: the decoded data is 1 2 3 / 2 4 6.
std::string PngUpRows() { return std::string("\x00\x01\x02\x03\x02\x01\x02\x03", 8); }

// One row of the table. The two rows with hex in their chain leave raw empty, and the loop fills
// it in after matching the row by name, so renaming one of them would hand the filters an empty
// stream.
struct DecodeCase {
  const char* name;
  std::string dictText;  // the stream dictionary, "%RAW%" replaced by nothing
  std::string raw;
  std::string expected;
};

// The predictor rows store 8 bytes: tag 0 with 1 2 3, then tag 2 with 1 2 3. Undoing tag 2 adds
// the row above, 1+1, 2+2, 3+3, so the 6 bytes 1 2 3 2 4 6 come out. When /Predictor is not a
// number, no prediction is undone and the text must come back as inflated.
TEST(ObjectsStreamDecode, FiltersAndParametersFromTheDictionary) {
  const std::string hello = "hello, stream";
  const std::string packed = DeflateData(hello);
  const DecodeCase cases[] = {
      {"no filter", "<< >>", "raw bytes", "raw bytes"},
      {"one name", "<< /Filter /FlateDecode >>", packed, hello},
      {"abbreviation", "<< /Filter /Fl >>", packed, hello},
      {"chain", "<< /Filter [ /ASCIIHexDecode /FlateDecode ] >>", "", hello},
      {"unknown filter passes", "<< /Filter /DCTDecode >>", "\xFF\xD8 jpeg", "\xFF\xD8 jpeg"},
      {"names compare exactly", "<< /Filter /flatedecode >>", packed, packed},
      {"predictor dictionary", "<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 3 >> >>",
       DeflateData(PngUpRows()), std::string("\x01\x02\x03\x02\x04\x06", 6)},
      {"DP alias", "<< /Filter /FlateDecode /DP << /Predictor 12 /Columns 3 >> >>", DeflateData(PngUpRows()),
       std::string("\x01\x02\x03\x02\x04\x06", 6)},
      {"parameters by position",
       "<< /Filter [ /ASCIIHexDecode /FlateDecode ] /DecodeParms [ null << /Predictor 12 /Columns 3 >> ] >>",
       "", std::string("\x01\x02\x03\x02\x04\x06", 6)},
      {"non-number parameter takes the default",
       "<< /Filter /FlateDecode /DecodeParms << /Predictor /Twelve /Columns 3 >> >>", packed, hello},
  };
  for (const DecodeCase& c : cases) {
    TPDFStructure pool;
    auto* dict = As<TPDFDictionary>(pool.ParseText(c.dictText));
    ASSERT_NE(dict, nullptr) << c.name;
    std::string raw = c.raw;
    if (std::string(c.name) == "chain") {
      static const char* hex = "0123456789ABCDEF";
      // Hex goes on after deflating because decoding runs the array from its first filter to its
      // last. A byte 0x4B adds '4' then 'B'; the unsigned type keeps the shifted index within 0 to
      // 15.
      for (unsigned char b : packed) raw += {hex[b >> 4], hex[b & 15]};
    } else if (std::string(c.name) == "parameters by position") {
      static const char* hex = "0123456789ABCDEF";
      for (unsigned char b : DeflateData(PngUpRows())) raw += {hex[b >> 4], hex[b & 15]};
    }
    TPDFStream* stream = pool.NewStreamWith(dict, raw);
    EXPECT_EQ(stream->Decode(), c.expected) << c.name;
  }
}

TEST(ObjectsStreamDecode, ReferencesAreResolvedThroughTheResolverOrThePool) {
  const std::string hello = "resolved";
  TPDFStructure pool;
  TPDFObject* filterName = pool.NewName("FlateDecode");
  // Only object 7 resolves, so the stream inflates only if the reference in /Filter is followed
  // through this callback.
  pool.OnResolveReference = [&](TPDFIndRef&, std::int32_t n, std::int32_t) -> TPDFObject* {
    return n == 7 ? filterName : nullptr;
  };
  auto* dict = As<TPDFDictionary>(pool.ParseText("<< /Filter 7 0 R >>"));
  ASSERT_NE(dict, nullptr);
  TPDFStream* stream = pool.NewStreamWith(dict, DeflateData(hello));
  EXPECT_EQ(stream->Decode(), hello);

  // An explicit resolver takes precedence; a reference that resolves to
  // itself forever ends as "no filter".
  TPDFIndRef* self = pool.NewRef(9, 0);
  // The callback above is still set and would yield FlateDecode, so getting the raw bytes back
  // also shows that it was not consulted.
  EXPECT_EQ(stream->Decode([&](const TPDFIndRef&) -> TPDFObject* { return self; }), stream->RawData());
}

TEST(ObjectsStreamDecode, SetDataCompressesAndDecodesBack) {
  TPDFStructure pool;
  TPDFStream* stream = pool.NewStream();
  const std::string content = std::string(5000, 'q') + " BT /F1 12 Tf (x) Tj ET";
  stream->SetData(content, true);
  EXPECT_EQ(stream->Dictionary()->GetText("Filter"), "FlateDecode");
  EXPECT_LT(stream->RawData().size(), content.size());
  // The default of -1 can't equal a size, so a missing /Length fails here.
  EXPECT_EQ(stream->Dictionary()->GetInteger("Length", -1),
            static_cast<std::int64_t>(stream->RawData().size()));
  EXPECT_EQ(stream->Decode(), content);
  // Storing plain must also remove the /Filter left by the first call, or Decode would try to
  // inflate text that was never deflated.
  stream->SetData(content, false);
  EXPECT_EQ(stream->Dictionary()->Lookup("Filter"), nullptr);
  EXPECT_EQ(stream->Decode(), content);
}

}  // namespace
}  // namespace leafcutter::engine
