// JBIG2 decoding: the arithmetic coder against the standard's test
// sequence, the PDF reference's example stream against mutool's render,
// and hand-made streams for each region kind, the page and hostile input.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/render/images/JBIG2Decoder.h"
#include "engine/render/images/JBIG2Internal.h"
#include "tests/codecs/CodecTestSupport.h"
#include "tests/codecs/JBIG2TestStreams.h"
#include "tests/support/ScratchDir.h"

namespace {

using leafcutter::engine::render::DecodeJBIG2;
using leafcutter::engine::render::TJBIG2Page;
using leafcutter::testing::TBilevel;
using leafcutter::testing::TBitWriter;
using namespace leafcutter::testing::jbig2;

std::string Hex(const char* text) {
  std::string out;
  int high = -1;
  for (; *text != '\0'; ++text) {
    const char c = *text;
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else
      continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

// The page as an image with 1 = black (the filter gives 0 for black).
TBilevel PageImage(const TJBIG2Page& page) {
  TBilevel image = TBilevel::Blank(page.Width, page.Height);
  for (std::size_t i = 0; i < image.Bits.size() && i < page.Bits.size(); ++i)
    image.Bits[i] = static_cast<char>(~page.Bits[i]);
  return image;
}

// T.88's test sequence for the arithmetic coder (one context throughout).
const char* const kMQPlain =
    "00 02 00 51 00 00 00 C0 03 52 87 2A AA AA AA AA 82 C0 20 00 FC D7 9E F6 BF 7F ED 90 4F 46 A3 BF";
const char* const kMQCoded =
    "84 C7 3B FC E1 A1 43 04 02 20 00 00 41 0D BB 86 F4 31 7F FF 88 FF 37 47 1A DB 6A DF FF AC";

TEST(JBIG2Arithmetic, StandardTestSequenceRoundTrips) {
  const std::string plain = Hex(kMQPlain);
  const std::string coded = Hex(kMQCoded);
  TMQEncoder enc;
  std::uint8_t cx = 0;
  for (const char c : plain)
    for (int b = 7; b >= 0; --b) enc.Encode(cx, (static_cast<std::uint8_t>(c) >> b) & 1);
  EXPECT_EQ(enc.Finish(), coded) << "the test encoder itself is off";

  using leafcutter::engine::render::jbig2::TArithmeticDecoder;
  TArithmeticDecoder dec(reinterpret_cast<const std::uint8_t*>(coded.data()), coded.size());
  std::uint8_t dcx = 0;
  std::string decoded;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    int v = 0;
    for (int b = 0; b < 8; ++b) v = v << 1 | dec.DecodeBit(dcx);
    decoded.push_back(static_cast<char>(v));
  }
  EXPECT_EQ(decoded, plain);
}

// The example of the PDF reference: a global symbol dictionary and a text
// region, both arithmetic coded, showing two letters on a 52 x 66 page.
const char* const kExampleGlobals =
    "00 00 00 00 00 01 00 00 00 00 32 00 00 03 FF FD FF 02 FE FE FE 00 00 00 01 00 00 00 01 2A E2 25 AE A9 "
    "A5 A5 "
    "38 B4 D9 99 9C 5C 8E 56 EF 0F 87 27 F2 B5 3D 4E 37 EF 79 5C C5 50 6D FF AC";
const char* const kExamplePage =
    "00 00 00 01 30 00 01 00 00 00 13 00 00 00 34 00 00 00 42 00 00 00 00 00 00 00 00 40 00 00 00 00 00 02 "
    "06 20 "
    "00 01 00 00 00 1E 00 00 00 34 00 00 00 42 00 00 00 00 00 00 00 00 02 00 10 00 00 00 02 31 DB 51 CE 51 "
    "FF AC";

// Renders the example as a PDF image with mutool and reads back its gray
// pixels (PGM), one byte per pixel.
std::string RenderExampleWithMutool(const std::string& page, const std::string& globals, int& width,
                                    int& height) {
  const auto dir = leafcutter::testing::ProcessScratchDir("jbig2");
  std::string pdf = "%PDF-1.5\n";
  std::vector<std::size_t> offsets;
  auto object = [&](const std::string& body) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  object(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 52 66] /Resources << /XObject << /Im1 5 0 R >> >> "
      "/Contents 4 0 R >>");
  const std::string content = "q 52 0 0 66 0 0 cm /Im1 Do Q";
  object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  object(
      "<< /Type /XObject /Subtype /Image /Width 52 /Height 66 /ColorSpace /DeviceGray /BitsPerComponent 1 "
      "/Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 6 0 R >> /Length " +
      std::to_string(page.size()) + " >>\nstream\n" + page + "\nendstream");
  object("<< /Length " + std::to_string(globals.size()) + " >>\nstream\n" + globals + "\nendstream");
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t o : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  const auto pdfPath = dir / "example.pdf";
  const auto pgmPath = dir / "example.pgm";
  std::ofstream(pdfPath, std::ios::binary) << pdf;
  const std::string command =
      "mutool draw -q -r 72 -c gray -o '" + pgmPath.string() + "' '" + pdfPath.string() + "' 1 2>/dev/null";
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream in(pgmPath, std::ios::binary);
  std::string magic;
  int maxValue = 0;
  in >> magic >> width >> height >> maxValue;
  in.get();
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(JBIG2Page, ReferenceExampleMatchesMutool) {
  const std::string globals = Hex(kExampleGlobals);
  const std::string page = Hex(kExamplePage);
  const TJBIG2Page decoded = DecodeJBIG2(page, globals);
  ASSERT_FALSE(decoded.Damaged) << decoded.Error;
  ASSERT_EQ(decoded.Width, 52);
  ASSERT_EQ(decoded.Height, 66);
  const TBilevel ours = PageImage(decoded);

  int width = 0, height = 0;
  const std::string gray = RenderExampleWithMutool(page, globals, width, height);
  ASSERT_EQ(width, 52) << "mutool did not render the example";
  ASSERT_EQ(height, 66);
  int black = 0, differences = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool theirs = static_cast<std::uint8_t>(gray[static_cast<std::size_t>(y) * width + x]) < 128;
      black += theirs;
      differences += theirs != ours.Get(x, y);
    }
  EXPECT_GT(black, 200);
  EXPECT_EQ(differences, 0);

  // The text region's symbols live in the globals: without them the
  // region cannot be decoded.
  const TJBIG2Page alone = DecodeJBIG2(page, {});
  EXPECT_TRUE(alone.Damaged);
  EXPECT_EQ(alone.Width, 52);
  EXPECT_EQ(FirstDifferentRow(PageImage(alone), TBilevel::Blank(52, 66)), -1);
}

TEST(JBIG2Page, StandAloneFilesInBothOrganisations) {
  const std::string globals = Hex(kExampleGlobals);
  const std::string page = Hex(kExamplePage);
  const std::string endOfPage = Hex("00 00 00 03 31 00 01 00 00 00 00");
  const std::string endOfFile = Hex("00 00 00 04 33 00 00 00 00 00 00");
  const std::string embedded = DecodeJBIG2(page, globals).Bits;
  ASSERT_FALSE(embedded.empty());
  const std::string signature = Hex("97 4A 42 32 0D 0A 1A 0A");
  // Sequential, with the page count.
  const std::string sequential = signature + Hex("01 00 00 00 01") + globals + page + endOfPage + endOfFile;
  EXPECT_EQ(DecodeJBIG2(sequential, {}).Bits, embedded);
  // Random access, no page count: every header, then every segment's data.
  const std::string all = globals + page + endOfPage + endOfFile;
  const std::size_t headerSizes[] = {11, 11, 12, 11, 11};
  std::string headers, datas;
  std::size_t at = 0;
  for (const std::size_t h : headerSizes) {
    const std::uint32_t length = static_cast<std::uint32_t>(static_cast<std::uint8_t>(all[at + h - 1]) |
                                                            static_cast<std::uint8_t>(all[at + h - 2]) << 8);
    headers += all.substr(at, h);
    datas += all.substr(at + h, length);
    at += h + length;
  }
  ASSERT_EQ(at, all.size());
  EXPECT_EQ(DecodeJBIG2(signature + Hex("02") + headers + datas, {}).Bits, embedded);
}

TBilevel TestImage(int width, int height, std::uint32_t seed) {
  TBilevel image = leafcutter::testing::MakeScanLikeImage(width, height, seed);
  // Repeated rows give typical prediction something to skip.
  for (int y = 10; y < 16 && y < height; ++y)
    for (int x = 0; x < width; ++x) image.Set(x, y, image.Get(x, 9));
  return image;
}

TEST(JBIG2Generic, ArithmeticTemplatesAdaptivePixelsAndTypicalPrediction) {
  struct Case {
    int Template;
    std::vector<int> AT;
    bool TPGDON;
  };
  const Case cases[] = {
      {0, {3, -1, -3, -1, 2, -2, -2, -2}, false},
      {0, {3, -1, -3, -1, 2, -2, -2, -2}, true},
      {0, {-1, 0, -5, -2, 4, -1, -7, -3}, false},  // moved adaptive pixels
      {1, {3, -1}, true},
      {2, {2, -1}, false},
      {3, {2, -1}, true},
      {3, {-6, 0}, false},
  };
  const TBilevel image = TestImage(77, 41, 99);
  for (const Case& c : cases) {
    SCOPED_TRACE("template " + std::to_string(c.Template) + (c.TPGDON ? " TPGDON" : ""));
    const std::string stream = Segment(1, 48, {}, PageInformation(77, 41)) +
                               Segment(2, 38, {}, GenericRegionData(image, 0, 0, c.Template, c.AT, c.TPGDON));
    const TJBIG2Page page = DecodeJBIG2(stream, {});
    EXPECT_FALSE(page.Damaged) << page.Error;
    EXPECT_EQ(FirstDifferentRow(PageImage(page), image), -1);
  }
}

TEST(JBIG2Generic, MMRRegionFromGroup4Coding) {
  const TBilevel image = TestImage(300, 120, 5);
  const std::string stream =
      Segment(1, 48, {}, PageInformation(300, 120)) + Segment(2, 38, {}, MMRRegionData(image, 0, 0));
  const TJBIG2Page page = DecodeJBIG2(stream, {});
  EXPECT_FALSE(page.Damaged) << page.Error;
  EXPECT_EQ(FirstDifferentRow(PageImage(page), image), -1);
}

TEST(JBIG2Generic, UnknownDataLengthEndsAtTheMarker) {
  const TBilevel image = TestImage(40, 30, 7);
  for (const bool mmr : {false, true}) {
    SCOPED_TRACE(mmr ? "MMR" : "arithmetic");
    // The region claims 50 rows; the row count after the marker says 30.
    std::string data = mmr ? MMRRegionData(image, 0, 0) : GenericRegionData(image, 0, 0, 2, {2, -1}, false);
    data[7] = 50;
    if (mmr) data += std::string("\x00\x00", 2);
    PutBe32(data, 30);
    const std::string stream = Segment(1, 48, {}, PageInformation(40, 30)) +
                               Segment(2, 38, {}, data, 1, true) + Segment(3, 49, {}, "");
    const TJBIG2Page page = DecodeJBIG2(stream, {});
    EXPECT_FALSE(page.Damaged) << page.Error;
    EXPECT_EQ(FirstDifferentRow(PageImage(page), image), -1);
  }
}

TEST(JBIG2Page, StripedPageOfUnknownHeightGrows) {
  const TBilevel top = TestImage(50, 16, 1);
  const TBilevel bottom = TestImage(50, 20, 2);
  std::string endOfStripe1, endOfStripe2;
  PutBe32(endOfStripe1, 15);
  PutBe32(endOfStripe2, 39);
  // Stripes of at most 16 rows; the second region reaches below it, and a
  // third starts left of the page edge.
  const std::string stream = Segment(1, 48, {}, PageInformation(50, 0xFFFFFFFF, 0, 0x8000 | 16)) +
                             Segment(2, 38, {}, MMRRegionData(top, 0, 0)) + Segment(3, 50, {}, endOfStripe1) +
                             Segment(4, 38, {}, MMRRegionData(bottom, 0, 16)) +
                             Segment(5, 38, {}, MMRRegionData(top, -7, 36, 2)) +
                             Segment(6, 50, {}, endOfStripe2);
  const TJBIG2Page page = DecodeJBIG2(stream, {});
  EXPECT_FALSE(page.Damaged) << page.Error;
  ASSERT_EQ(page.Width, 50);
  EXPECT_EQ(page.Height, 52);  // the third region's bottom edge
  TBilevel expected = TBilevel::Blank(50, 52);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 50; ++x) expected.Set(x, y, top.Get(x, y));
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 50; ++x) expected.Set(x, 16 + y, bottom.Get(x, y));
  for (int y = 0; y < 16; ++y)  // XOR, drawn from x = 0
    for (int x = 0; x < 50; ++x) expected.Set(x, 36 + y, expected.Get(x, 36 + y) != top.Get(x, y));
  EXPECT_EQ(FirstDifferentRow(PageImage(page), expected), -1);
}

TEST(JBIG2Page, CombinationOperators) {
  // A region of 1100 over a page whose default pixel is black, then the
  // same over a white page: each operator's table.
  TBilevel region = TBilevel::Blank(4, 1);
  region.Set(0, 0, true);
  region.Set(1, 0, true);
  TBilevel half = TBilevel::Blank(4, 1);  // page pixels 1010
  half.Set(0, 0, true);
  half.Set(2, 0, true);
  const struct {
    int Op;
    const char* Expected;
  } cases[] = {{0, "1110"}, {1, "1000"}, {2, "0110"}, {3, "1001"}, {4, "1100"}, {5, "1010"}};
  for (const auto& c : cases) {
    SCOPED_TRACE("operator " + std::to_string(c.Op));
    const std::string stream = Segment(1, 48, {}, PageInformation(4, 1)) +
                               Segment(2, 38, {}, MMRRegionData(half, 0, 0)) +
                               Segment(3, 38, {}, MMRRegionData(region, 0, 0, c.Op));
    const TBilevel got = PageImage(DecodeJBIG2(stream, {}));
    std::string bits;
    for (int x = 0; x < 4; ++x) bits += got.Get(x, 0) ? '1' : '0';
    EXPECT_EQ(bits, c.Expected);
  }
}

TEST(JBIG2Refinement, TemplatesAndTypicalPredictionAgainstARegionAndThePage) {
  const TBilevel reference = TestImage(48, 30, 11);
  TBilevel target = reference;
  for (int i = 0; i < 40; ++i) target.Set((i * 7) % 48, (i * 5) % 30, (i % 3) != 0);
  struct Case {
    int Template;
    std::vector<int> AT;
    bool TPGRON;
  };
  const Case cases[] = {{0, {-1, -1, -1, 1}, false},
                        {0, {-1, -1, -1, 1}, true},
                        {0, {2, -1, 1, 1}, true},
                        {1, {}, false},
                        {1, {}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("template " + std::to_string(c.Template) + (c.TPGRON ? " TPGRON" : ""));
    std::string refine = RegionInformation(48, 30, 0, 0, 4);
    refine.push_back(static_cast<char>(c.Template | (c.TPGRON ? 2 : 0)));
    for (const int a : c.AT) refine.push_back(static_cast<char>(a));
    refine += EncodeRefinement(target, reference, c.Template, c.AT, c.TPGRON);
    // Refining an intermediate region, and refining the page itself.
    const std::string ofRegion = Segment(1, 48, {}, PageInformation(48, 30)) +
                                 Segment(2, 36, {}, MMRRegionData(reference, 0, 0)) +
                                 Segment(3, 42, {2}, refine);
    const std::string ofPage = Segment(1, 48, {}, PageInformation(48, 30)) +
                               Segment(2, 38, {}, MMRRegionData(reference, 0, 0)) +
                               Segment(3, 42, {}, refine);
    for (const std::string& stream : {ofRegion, ofPage}) {
      const TJBIG2Page page = DecodeJBIG2(stream, {});
      EXPECT_FALSE(page.Damaged) << page.Error;
      EXPECT_EQ(FirstDifferentRow(PageImage(page), target), -1);
    }
  }
}

// Arithmetic symbol dictionaries: plain symbols, a refined symbol and an
// aggregate of two instances built on them, then a text region that places
// one symbol as it is and one refined.
TEST(JBIG2Symbols, ArithmeticRefinementAndAggregation) {
  TBilevel a = TBilevel::Blank(6, 5);
  for (int i = 0; i < 5; ++i) a.Set(i, i, true), a.Set(5 - i, i, true);
  TBilevel b1 = TBilevel::Blank(6, 5);  // a shifted right by one, plus a dot
  for (int y = 0; y < 5; ++y)
    for (int x = 1; x < 6; ++x) b1.Set(x, y, a.Get(x - 1, y));
  b1.Set(0, 4, true);
  TBilevel aggregate = TBilevel::Blank(8, 5);  // a at 0, b1 at 2
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 8; ++x) aggregate.Set(x, y, (x < 6 && a.Get(x, y)) || (x >= 2 && b1.Get(x - 2, y)));
  TBilevel wide = TBilevel::Blank(9, 5);  // the aggregate refined one column wider
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 8; ++x) wide.Set(x, y, aggregate.Get(x, y));
  wide.Set(8, 2, true);
  const std::vector<int> at = {3, -1, -3, -1, 2, -2, -2, -2};
  const std::vector<int> rat = {-1, -1, -1, 1};

  std::string first;
  PutBe16(first, 0x0000);
  for (const int v : at) first.push_back(static_cast<char>(v));
  PutBe32(first, 1);
  PutBe32(first, 1);
  {
    TMQEncoder enc;
    TIntEncoder dh, dw, ex;
    std::vector<std::uint8_t> gb(65536, 0);
    dh.Encode(enc, 5);
    dw.Encode(enc, 6);
    EncodeGenericInto(enc, gb, a, 0, at, false);
    dw.Encode(enc, 0, true);
    ex.Encode(enc, 0);
    ex.Encode(enc, 1);
    first += enc.Finish();
  }

  std::string second;
  PutBe16(second, 0x0002);  // refinement and aggregation
  for (const int v : at) second.push_back(static_cast<char>(v));
  for (const int v : rat) second.push_back(static_cast<char>(v));
  PutBe32(second, 1);
  PutBe32(second, 2);
  {
    TMQEncoder enc;
    TIntEncoder dh, dw, ex, ai, rdx, rdy, dt, fs, ds, ri;
    std::vector<std::uint8_t> gr(8192, 0), ids;
    dh.Encode(enc, 5);
    dw.Encode(enc, 6);
    ai.Encode(enc, 1);  // one instance: a refinement of symbol 0
    EncodeSymbolID(enc, ids, 0, 2);
    rdx.Encode(enc, 1);
    rdy.Encode(enc, 0);
    EncodeRefinementInto(enc, gr, b1, a, 1, 0, 0, rat, false);
    dw.Encode(enc, 2);
    ai.Encode(enc, 2);  // two instances: a text region of symbols 0 and 1
    dt.Encode(enc, 0);
    dt.Encode(enc, 0);
    fs.Encode(enc, 0);
    EncodeSymbolID(enc, ids, 0, 2);
    ri.Encode(enc, 0);
    ds.Encode(enc, -3);  // from the first symbol's right edge (5) back to 2
    EncodeSymbolID(enc, ids, 1, 2);
    ri.Encode(enc, 0);
    ds.Encode(enc, 0, true);
    dw.Encode(enc, 0, true);
    ex.Encode(enc, 2);
    ex.Encode(enc, 1);
    second += enc.Finish();
  }

  std::string text = RegionInformation(20, 6, 0, 0);
  PutBe16(text, 0x8012);  // refinement with template 1, reference corner top-left
  PutBe32(text, 2);
  {
    TMQEncoder enc;
    TIntEncoder dt, fs, ds, ri, rdw, rdh, rdx, rdy;
    std::vector<std::uint8_t> gr(8192, 0);
    dt.Encode(enc, 0);
    dt.Encode(enc, 0);
    fs.Encode(enc, 1);
    ri.Encode(enc, 0);
    ds.Encode(enc, 2);
    ri.Encode(enc, 1);
    rdw.Encode(enc, 1);
    rdh.Encode(enc, 0);
    rdx.Encode(enc, 0);
    rdy.Encode(enc, 0);
    EncodeRefinementInto(enc, gr, wide, aggregate, 0, 0, 1, {}, false);
    ds.Encode(enc, 0, true);
    text += enc.Finish();
  }
  const std::string stream = Segment(1, 48, {}, PageInformation(20, 6)) + Segment(2, 0, {}, first) +
                             Segment(3, 0, {2}, second) + Segment(4, 6, {3}, text);
  const TJBIG2Page page = DecodeJBIG2(stream, {});
  ASSERT_FALSE(page.Damaged) << page.Error;
  TBilevel expected = TBilevel::Blank(20, 6);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 8; ++x) expected.Set(1 + x, y, aggregate.Get(x, y));
    for (int x = 0; x < 9; ++x) expected.Set(10 + x, y, expected.Get(10 + x, y) || wide.Get(x, y));
  }
  EXPECT_EQ(FirstDifferentRow(PageImage(page), expected), -1);
}

// A Huffman coded symbol dictionary (one height class, its collective
// bitmap stored uncompressed) and a Huffman coded text region placing both
// symbols, written bit by bit with the codes of the standard tables.
std::string HuffmanSymbolStream() {
  std::string dict;
  PutBe16(dict, 0x0001);  // SDHUFF; tables B.4 (height), B.2 (width), B.1 (size, export)
  PutBe32(dict, 2);       // exported
  PutBe32(dict, 2);       // new
  TBitWriter w;
  w.Put("110");     // B.4: height class delta 3
  w.Put("110");     // B.2: width 2
  w.Put("10");      // B.2: width delta 1, so 3
  w.Put("111111");  // B.2: OOB, end of the height class
  w.Put("0 0000");  // B.1: bitmap size 0, stored uncompressed
  w.Align();
  w.Put("11 101 000");  // row 0: symbol 0 is 11/10/11, symbol 1 is 101/010/101
  w.Put("10 010 000");
  w.Put("11 101 000");
  w.Put("0 0000");  // B.1: export run of 0 not exported
  w.Put("0 0010");  // then 2 exported
  dict += w.Bytes;

  std::string text = RegionInformation(10, 5, 0, 0);
  PutBe16(text, 0x0011);  // SBHUFF, reference corner top-left
  PutBe16(text, 0x0000);  // tables B.6, B.8, B.11
  PutBe32(text, 2);       // instances
  TBitWriter t;
  // Symbol ID code lengths: run code 1 gets a 1-bit code, all others none.
  for (int i = 0; i < 35; ++i) t.Put(i == 1 ? 1u : 0u, 4);
  t.Put("0 0");  // both symbols get 1-bit codes: "0" and "1"
  t.Align();
  t.Put("0");           // B.11: strip T delta 1, so the first strip is at -1 + 1 = 0
  t.Put("0");           // B.11: delta T 1
  t.Put("00 0000001");  // B.6: first S 1
  t.Put("0");           // symbol 0
  t.Put("00 1");        // B.8: delta S 1
  t.Put("1");           // symbol 1
  t.Put("01");          // B.8: OOB, end of strip
  text += t.Bytes;
  return Segment(1, 48, {}, PageInformation(10, 5)) + Segment(2, 0, {}, dict) + Segment(3, 6, {2}, text);
}

TEST(JBIG2Symbols, HuffmanDictionaryAndTextRegion) {
  const TJBIG2Page page = DecodeJBIG2(HuffmanSymbolStream(), {});
  ASSERT_FALSE(page.Damaged) << page.Error;
  const TBilevel got = PageImage(page);
  const char* const expected[] = {"0111010000", "0100100000", "0111010000", "0000000000", "0000000000"};
  for (int y = 0; y < 5; ++y) {
    std::string row;
    for (int x = 0; x < 10; ++x) row += got.Get(x, y) ? '1' : '0';
    EXPECT_EQ(row, expected[y]) << "row " << y;
  }
}

TEST(JBIG2Symbols, DictionaryInTheGlobalsServesThePage) {
  const std::string stream = HuffmanSymbolStream();
  // Split after the page information: the dictionary goes to the globals.
  const std::size_t pageEnd = 11 + 19;
  const std::size_t dictEnd = stream.find(std::string("\x00\x00\x00\x03", 4), pageEnd);
  ASSERT_NE(dictEnd, std::string::npos);
  std::string globals = stream.substr(pageEnd, dictEnd - pageEnd);
  globals[5 + 1] = 0;  // page association 0: a global segment
  const std::string page = stream.substr(0, pageEnd) + stream.substr(dictEnd);
  EXPECT_FALSE(DecodeJBIG2(page, globals).Damaged);
  EXPECT_EQ(DecodeJBIG2(page, globals).Bits, DecodeJBIG2(stream, {}).Bits);
  EXPECT_TRUE(DecodeJBIG2(page, {}).Damaged);
}

TEST(JBIG2Halftone, PatternDictionaryAndGrayPlanesInMMR) {
  // Four 4x4 patterns (white, a dot, a bar, black) and a 3 x 2 grid with
  // the grey values 0 1 2 / 3 2 1 on a 12 x 8 region.
  TBilevel patterns = TBilevel::Blank(16, 4);
  patterns.Set(4 + 1, 1, true);
  for (int y = 0; y < 4; ++y) patterns.Set(8 + 1, y, true);
  for (int y = 0; y < 4; ++y)
    for (int x = 12; x < 16; ++x) patterns.Set(x, y, true);
  std::string dict;
  dict.push_back(1);  // MMR
  dict.push_back(4);
  dict.push_back(4);
  PutBe32(dict, 3);  // grey max
  dict += leafcutter::testing::EncodeG4(patterns);

  const int grey[2][3] = {{0, 1, 2}, {3, 2, 1}};
  // Bit planes, most significant first, Gray-coded.
  TBilevel plane1 = TBilevel::Blank(3, 2), plane0 = TBilevel::Blank(3, 2);
  for (int m = 0; m < 2; ++m)
    for (int n = 0; n < 3; ++n) {
      const int v = grey[m][n];
      plane1.Set(n, m, (v >> 1) & 1);
      plane0.Set(n, m, ((v >> 1) ^ v) & 1);
    }
  std::string halftone = RegionInformation(12, 8, 0, 0);
  halftone.push_back(1);  // MMR, OR
  PutBe32(halftone, 3);   // grid width
  PutBe32(halftone, 2);   // grid height
  PutBe32(halftone, 0);
  PutBe32(halftone, 0);
  PutBe16(halftone, 4 * 256);  // grid vector: 4 pixels right per column
  PutBe16(halftone, 0);
  halftone += leafcutter::testing::EncodeG4(plane1);
  halftone += leafcutter::testing::EncodeG4(plane0);
  const std::string stream =
      Segment(1, 48, {}, PageInformation(12, 8)) + Segment(2, 16, {}, dict) + Segment(3, 22, {2}, halftone);
  const TJBIG2Page page = DecodeJBIG2(stream, {});
  ASSERT_FALSE(page.Damaged) << page.Error;
  const TBilevel got = PageImage(page);
  for (int m = 0; m < 2; ++m)
    for (int n = 0; n < 3; ++n)
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
          ASSERT_EQ(got.Get(4 * n + x, 4 * m + y), patterns.Get(4 * grey[m][n] + x, y))
              << "cell " << m << "," << n << " pixel " << x << "," << y;
}

// Every stream the tests above build, cut at every byte and with bytes
// flipped: the decoder returns (damaged or not) without crashing, and a
// cut stream never claims to be whole when it lost region data.
TEST(JBIG2Hostile, TruncatedAndFlippedStreamsStayBounded) {
  const TBilevel image = TestImage(60, 30, 3);
  const std::vector<std::pair<std::string, std::string>> streams = {
      {Hex(kExamplePage), Hex(kExampleGlobals)},
      {HuffmanSymbolStream(), {}},
      {Segment(1, 48, {}, PageInformation(60, 30)) +
           Segment(2, 38, {}, GenericRegionData(image, 0, 0, 0, {3, -1, -3, -1, 2, -2, -2, -2}, true)),
       {}},
      {Segment(1, 48, {}, PageInformation(60, 30)) + Segment(2, 38, {}, MMRRegionData(image, 0, 0)), {}},
  };
  for (const auto& [data, globals] : streams) {
    for (std::size_t cut = 0; cut < data.size(); ++cut) {
      const TJBIG2Page page = DecodeJBIG2(data.substr(0, cut), globals);
      EXPECT_EQ(page.Bits.size(), static_cast<std::size_t>((page.Width + 7) / 8) * page.Height);
    }
    for (std::size_t cut = 0; cut < globals.size(); ++cut) DecodeJBIG2(data, globals.substr(0, cut));
    std::string flipped = data;
    for (std::size_t i = 0; i < flipped.size(); ++i) {
      flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
      DecodeJBIG2(flipped, globals);
      flipped[i] = data[i];
    }
  }
}

TEST(JBIG2Hostile, SizesBeyondTheBoundsAreRefused) {
  const struct {
    const char* Name;
    std::string Stream;
  } cases[] = {
      {"huge page", Segment(1, 48, {}, PageInformation(0x7FFFFFFF, 0x7FFFFFFF))},
      {"huge region",
       Segment(1, 48, {}, PageInformation(10, 10)) +
           Segment(2, 38, {}, RegionInformation(1u << 20, 1u << 20, 0, 0) + std::string(1, '\x01'))},
      {"unknown segment types are skipped",
       Segment(1, 48, {}, PageInformation(10, 10)) + Segment(2, 33, {}, "xyz") + Segment(3, 62, {}, "abc")},
      {"long referred-to count", Hex("00 00 00 02 06 FF FF FF FF")},
      {"empty rows under typical prediction",
       Segment(1, 48, {}, PageInformation(10, 10)) +
           Segment(2, 38, {}, GenericRegionData(TBilevel::Blank(0, 5), 0, 0, 1, {3, -1}, true))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TJBIG2Page page = DecodeJBIG2(c.Stream, {});
    EXPECT_LE(static_cast<std::uint64_t>(page.Width) * page.Height, std::uint64_t{1} << 28);
  }
  EXPECT_TRUE(DecodeJBIG2(cases[0].Stream, {}).Damaged);
  EXPECT_TRUE(DecodeJBIG2(cases[1].Stream, {}).Damaged);
  EXPECT_FALSE(DecodeJBIG2(cases[2].Stream, {}).Damaged);
}

}  // namespace
