// The filter chain, and a cross-check of every decoder against qpdf, which
// decodes the same streams from a generated PDF file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/objects/FilterChain.h"
#include "engine/objects/Flate.h"
#include "engine/objects/TextFilters.h"
#include "tests/filters/FilterTestSupport.h"

using namespace leafcutter::engine;
using namespace filters_test;

namespace {

// Checks DecodeFilterChain in two ways. The first tests encode known data, run it through a list
// of FilterStep values and compare the result with the input, including pass-through names and the
// size bound. The last test fills a table of OracleStream entries, writes them into one generated
// PDF with BuildPdf, lets qpdf decode each stream object, and compares those bytes with our own
// decoding. Each entry describes its filters twice, as PDF dictionary text and as steps, and the
// two must agree.
FilterStep Step(const char* name) { return FilterStep{name}; }

// The literal true marks the step as having a parameter dictionary; without it the predictor is
// ignored, as PredictorNeedsParameters checks. The default earlyChange of 1 matches the PDF
// default.
FilterStep WithParms(const char* name, int predictor, int colors, int bpc, int columns, int earlyChange = 1) {
  return FilterStep{name, true, predictor, colors, bpc, columns, earlyChange};
}

// Textbook run-length writer: runs of 3 or more repeat, the rest are literals.
std::string EncodeRunLength(std::string_view data) {
  std::string out;
  std::size_t i = 0;
  while (i < data.size()) {
    // Runs stop at 128, the longest one a length byte can express. 300 equal bytes become runs of
    // 128, 128 and 44.
    std::size_t run = 1;
    while (i + run < data.size() && run < 128 && data[i + run] == data[i]) ++run;
    if (run >= 3) {
      // The decoder repeats a byte 257 minus the length byte times, so runs of 3 to 128 give 254
      // down to 129. The value 128 is thus never written here, which matters because it is the end
      // marker.
      out += static_cast<char>(257 - run);
      out += data[i];
      i += run;
      continue;
    }
    // A literal ends just before three equal bytes, so that the next round can write them as a
    // run. It holds at least one byte, since a run of 3 at i was ruled out above, and lit - 1
    // therefore stays within 0 to 127.
    std::size_t lit = 0;
    while (i + lit < data.size() && lit < 128 &&
           !(i + lit + 2 < data.size() && data[i + lit] == data[i + lit + 1] &&
             data[i + lit] == data[i + lit + 2]))
      ++lit;
    out += static_cast<char>(lit - 1);
    out.append(data.substr(i, lit));
    i += lit;
  }
  return out + '\x80';
}

TEST(filtersChain, AppliesFiltersInOrder) {
  const std::string text = TextLike(20000);
  const std::string z = DeflateData(text);
  const std::string a85z = EncodeASCII85(z);

  // Steps are listed in decoding order, the reverse of encoding: the text was deflated first and
  // wrapped in ASCII85 last, so ASCII85Decode comes first.
  EXPECT_EQ(DecodeFilterChain(a85z, {Step("ASCII85Decode"), Step("FlateDecode")}), text);
  EXPECT_EQ(DecodeFilterChain(a85z, {Step("A85"), Step("Fl")}), text);
  EXPECT_EQ(DecodeFilterChain(z, {}), z);
  // Image codecs are not ours to run: JPEG data passes through untouched.
  const std::string jpeg = Bytes({0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3});
  EXPECT_EQ(DecodeFilterChain(jpeg, {Step("DCTDecode")}), jpeg);
  EXPECT_EQ(DecodeFilterChain(DeflateData(jpeg), {Step("FlateDecode"), Step("DCTDecode")}), jpeg);
  // Names compare exactly; unlisted abbreviations pass data on.
  for (const char* other : {"flatedecode", "AHx", "LZW", "Crypt", "JBIG2Decode", ""})
    EXPECT_EQ(DecodeFilterChain(z, {Step(other)}), z) << other;
  EXPECT_EQ(DecodeFilterChain("<48 69>", {Step("ASCIIHexDecode")}), "Hi");
  // Length byte 1 announces two literal bytes, and 128 ends the data.
  EXPECT_EQ(DecodeFilterChain(Bytes({1, 'o', 'k', 128}), {Step("RL")}), "ok");
  // Late code-width change has to be requested through parameters; predictor 1 leaves the decoded
  // bytes alone. The next check shows that a step without parameters decodes with the early
  // change.
  EXPECT_EQ(DecodeFilterChain(EncodeLZW(text, false), {WithParms("LZWDecode", 1, 1, 8, 1, 0)}), text);
  EXPECT_EQ(DecodeFilterChain(EncodeLZW(text, true), {Step("LZWDecode")}), text);
}

TEST(filtersChain, PredictorNeedsParameters) {
  // Four rows of 30 bytes: 10 columns of 3 colors at 8 bits. PngFilter puts a type byte before
  // each row, so the stored form has 124 bytes.
  const std::string raw = Noise(4 * 30, 11);
  const std::string stored = PngFilter(raw, 30, 3, {4, 1, 2, 3});
  // Predictor 12 only selects the PNG family. The rows use types 4, 1, 2 and 3, and each row's own
  // type byte decides how it is undone.
  EXPECT_EQ(DecodeFilterChain(DeflateData(stored), {WithParms("FlateDecode", 12, 3, 8, 10)}), raw);
  // Predictor 1 means no prediction, so the row type bytes stay in the output.
  EXPECT_EQ(DecodeFilterChain(DeflateData(stored), {WithParms("FlateDecode", 1, 3, 8, 10)}), stored);
  FilterStep noParms = Step("FlateDecode");
  noParms.predictor = 12;  // ignored without a parameter dictionary
  EXPECT_EQ(DecodeFilterChain(DeflateData(stored), {noParms}), stored);
}

TEST(filtersChain, EveryStepIsBounded) {
  const std::string bomb = DeflateData(std::string(4u << 20, 'b'));
  EXPECT_EQ(DecodeFilterChain(bomb, {Step("FlateDecode")}, 5000), std::string(5000, 'b'));
  std::string runs;
  // Each pair expands to 257 - 129 = 128 bytes. The 200 bytes that leave Flate fit under the limit
  // of 1000, so it is the second step, with 12800 bytes to give, that has to stop.
  for (int i = 0; i < 100; ++i) runs += Bytes({0x81, 'r'});
  EXPECT_EQ(DecodeFilterChain(DeflateData(runs), {Step("FlateDecode"), Step("RunLengthDecode")}, 1000).size(),
            1000u);
}

// --- Cross-check against qpdf --------------------------------------------

struct OracleStream {
  std::string what;
  std::string dictEntries;  // /Filter and /DecodeParms
  // The encoded bytes, written between stream and endstream exactly as they are.
  std::string data;
  // Must say the same as dictEntries: qpdf sees only the dictionary, our decoder only these steps.
  std::vector<FilterStep> steps;
};

// Objects 1 and 2 are the catalog and an empty page tree, so streams[i] becomes object i + 3, the
// number the test asks qpdf for. Objects are written in number order, which lets offsets[k] stand
// for object k + 1 in the cross-reference table.
std::string BuildPdf(const std::vector<OracleStream>& streams) {
  std::ostringstream pdf;
  std::vector<long> offsets;
  // The comment line with four bytes above 127 is the usual hint to tools that the file is binary.
  pdf << "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  offsets.push_back(pdf.tellp());
  pdf << "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  offsets.push_back(pdf.tellp());
  pdf << "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
  for (std::size_t i = 0; i < streams.size(); ++i) {
    offsets.push_back(pdf.tellp());
    // /Length counts the data alone; the newline before endstream is not part of it.
    pdf << i + 3 << " 0 obj\n<< /Length " << streams[i].data.size() << " " << streams[i].dictEntries
        << " >>\nstream\n"
        << streams[i].data << "\nendstream\nendobj\n";
  }
  // Taken before the keyword is written, because startxref must give the position of "xref"
  // itself.
  const long xref = pdf.tellp();
  // The count is one more than the objects written, for the entry of object 0, which heads the
  // free list.
  pdf << "xref\n0 " << offsets.size() + 1 << "\n0000000000 65535 f \n";
  for (long off : offsets) {
    char line[32];
    // A cross-reference entry must be exactly 20 bytes: 10 digits, a space, 5 digits, a space, the
    // letter, and a two-byte line end, here space and newline.
    std::snprintf(line, sizeof line, "%010ld 00000 n \n", off);
    pdf << line;
  }
  pdf << "trailer\n<< /Size " << offsets.size() + 1 << " /Root 1 0 R >>\nstartxref\n" << xref << "\n%%EOF\n";
  return pdf.str();
}

// Returns what the command prints on standard output. The exit status is dropped, so a command
// that fails shows up only as empty or short output.
std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(filtersOracle, QpdfDecodesTheSameBytes) {
  if (std::system("qpdf --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "qpdf not installed";

  const std::string text = TextLike(150000, 21);
  const std::string rgb = Noise(3 * 20 * 12, 4) + std::string(3 * 20 * 12, 'q');  // 24 rows
  const std::string rgb16 = Noise(6 * 9 * 10, 6);                                 // 10 rows
  const std::string gray4 = Noise(10 * 12, 8);                                    // 12 rows of 20 samples
  std::string mono = Noise(4 * 16, 9);  // 16 rows of 30 samples; qpdf clears the 2 padding bits
  // 30 one-bit samples fill 30 of a row's 32 bits; 0xFC clears the two lowest bits of its fourth
  // byte.
  for (std::size_t r = 3; r < mono.size(); r += 4) mono[r] = static_cast<char>(mono[r] & 0xFC);
  // An entry's position fixes its object number, so entries can be added or moved freely as long
  // as BuildPdf and the loop below keep the same offset of 3.
  std::vector<OracleStream> streams = {
      {"Flate", "/Filter /FlateDecode", DeflateData(text), {Step("FlateDecode")}},
      {"Flate PNG",
       "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Colors 3 /Columns 20 >>",
       DeflateData(PngFilter(rgb, 60, 3, {0, 1, 2, 3, 4, 4, 2})),
       {WithParms("FlateDecode", 12, 3, 8, 20)}},
      {"Flate PNG 16-bit",
       "/Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors 3 /BitsPerComponent 16 /Columns 9 >>",
       DeflateData(PngFilter(rgb16, 54, 6, {4, 3, 1, 2})),
       {WithParms("FlateDecode", 15, 3, 16, 9)}},
      {"Flate TIFF 8-bit",
       "/Filter /FlateDecode /DecodeParms << /Predictor 2 /Colors 3 /Columns 20 >>",
       DeflateData(TiffDifference(rgb, 3, 8, 20)),
       {WithParms("FlateDecode", 2, 3, 8, 20)}},
      {"Flate TIFF 4-bit",
       "/Filter /FlateDecode /DecodeParms << /Predictor 2 /BitsPerComponent 4 /Columns 20 >>",
       DeflateData(TiffDifference(gray4, 1, 4, 20)),
       {WithParms("FlateDecode", 2, 1, 4, 20)}},
      {"Flate TIFF 1-bit",
       "/Filter /FlateDecode /DecodeParms << /Predictor 2 /BitsPerComponent 1 /Columns 30 >>",
       DeflateData(TiffDifference(mono, 1, 1, 30)),
       {WithParms("FlateDecode", 2, 1, 1, 30)}},
      {"LZW early", "/Filter /LZWDecode", EncodeLZW(text, true), {Step("LZWDecode")}},
      {"LZW late",
       "/Filter /LZWDecode /DecodeParms << /EarlyChange 0 >>",
       EncodeLZW(text, false),
       {WithParms("LZWDecode", 1, 1, 8, 1, 0)}},
      {"LZW TIFF",
       "/Filter /LZWDecode /DecodeParms << /Predictor 2 /Colors 3 /Columns 20 >>",
       EncodeLZW(TiffDifference(rgb, 3, 8, 20), true),
       {WithParms("LZWDecode", 2, 3, 8, 20)}},
      {"ASCII85 + Flate",
       "/Filter [/ASCII85Decode /FlateDecode]",
       EncodeASCII85(DeflateData(text)),
       {Step("ASCII85Decode"), Step("FlateDecode")}},
      {"ASCIIHex", "/Filter /ASCIIHexDecode", "48656c6c 6F2C20776F726C64>", {Step("ASCIIHexDecode")}},
      {"RunLength",
       "/Filter /RunLengthDecode",
       EncodeRunLength(std::string(300, 'a') + text.substr(0, 5000)),
       {Step("RunLengthDecode")}},
  };

  // mkstemp overwrites the six X's in place, so this has to be a writable array.
  char path[] = "/tmp/leafcutter-filters-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Only the unique name is needed; the file is reopened by name, and the temporary stream closes
  // it before qpdf reads it.
  close(fd);
  { std::ofstream(path, std::ios::binary) << BuildPdf(streams); }
  for (std::size_t i = 0; i < streams.size(); ++i) {
    SCOPED_TRACE(streams[i].what);
    const std::string theirs = RunCommand("qpdf --show-object=" + std::to_string(i + 3) +
                                          " --filtered-stream-data " + path + " 2>/dev/null");
    const std::string ours = DecodeFilterChain(streams[i].data, streams[i].steps);
    // Guards against agreement on nothing, such as two empty results. The shortest stream,
    // ASCIIHex, decodes to 12 bytes.
    EXPECT_GT(ours.size(), 10u);
    EXPECT_EQ(ours.size(), theirs.size());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing up to 150000 bytes of binary
    // data; the size check above still reports both lengths.
    EXPECT_TRUE(ours == theirs);
  }
  std::remove(path);
}

}  // namespace
