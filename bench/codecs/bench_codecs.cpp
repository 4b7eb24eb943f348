// Group 4 fax decoding speed: 100 scanned A4 pages at 300 dpi, coded by
// libtiff, decoded by our fax decoder; then the same pages as a PDF made
// by tiff2pdf, rendered by mutool at 72 dpi, for a peer's time.
//   bench_codecs [pages]
#include <tiffio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/render/images/CCITTFaxDecoder.h"
#include "engine/render/images/JBIG2Decoder.h"

namespace {

using Clock = std::chrono::steady_clock;

// A scan-like page: lines of "text" runs, rules and a photo-like block.
std::string MakePage(int width, int height, std::uint32_t seed) {
  // Rows are packed one bit per pixel, highest bit first, and padded to a whole byte, so a width
  // of 2480 gives 310 bytes per row. The TIFF writer in main steps through the string by the same
  // stride.
  const int stride = (width + 7) / 8;
  std::string bits(static_cast<std::size_t>(stride) * height, '\0');
  auto set = [&](int x, int y) {
    bits[static_cast<std::size_t>(y) * stride + x / 8] |= static_cast<char>(0x80 >> (x % 8));
  };
  // The low bits of a generator with a power-of-two modulus repeat after short cycles, so the
  // lowest eight are dropped before the remainders below are taken. Each call advances the
  // by-value seed, so equal seeds give equal pages.
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int y = 300; y < height - 300; ++y) {
    // Bands of 40 rows alternate between text and blank, and a text band uses only its first 28
    // rows. Row 320 (320 / 40 = 8, remainder 0) starts a line, row 348 ends it, and the next
    // starts at 400.
    const bool textLine = (y / 40) % 2 == 0 && y % 40 < 28;
    if (!textLine) continue;
    for (int x = 250; x < width - 250;) {
      const int run = 1 + static_cast<int>(next() % 12);
      // About one run in three is black. The inner loop stops at the right margin because x + run
      // can pass it, and set does no bounds check.
      if (next() % 3 == 0)
        for (int i = x; i < x + run && i < width - 250; ++i) set(i, y);
      x += run;
    }
  }
  // This block ignores the seed, so it is the same on every page. Its fixed coordinates need a
  // page of at least 1400 by 1900 pixels.
  for (int y = 1500; y < 1900; ++y)
    for (int x = 400; x < 1400; ++x)
      if (((x * 7 + y * 3) ^ (x / 5)) % 5 == 0) set(x, y);
  return bits;
}

void PutBe32(std::string& s, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// An embedded JBIG2 stream: page information and one immediate generic
// region holding the page's MMR (Group 4) coding.
std::string JBIG2PageOfMMR(const std::string& mmr, int width, int height) {
  std::string s;
  PutBe32(s, 1);
  // The explicit length is needed because the literal holds a zero byte, at which the plain
  // constructor would stop.
  s += std::string("\x30\x00\x01", 3);
  // The data length must match what follows: four 32-bit fields and three single bytes, 4 * 4 + 3
  // = 19.
  PutBe32(s, 19);
  PutBe32(s, static_cast<std::uint32_t>(width));
  PutBe32(s, static_cast<std::uint32_t>(height));
  PutBe32(s, 0);
  PutBe32(s, 0);
  s += std::string("\x00\x00\x00", 3);
  // The region is built in its own string because its size has to be written ahead of it. That
  // size is 18 bytes of region fields plus the MMR data.
  std::string region;
  PutBe32(region, static_cast<std::uint32_t>(width));
  PutBe32(region, static_cast<std::uint32_t>(height));
  PutBe32(region, 0);
  PutBe32(region, 0);
  region += std::string("\x00\x01", 2);  // OR; MMR
  region += mmr;
  PutBe32(s, 2);
  s += std::string("\x26\x00\x01", 3);
  PutBe32(s, static_cast<std::uint32_t>(region.size()));
  return s + region;
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::atoi(argv[1]) : 100;
  const int width = 2480, height = 3508;
  // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char dirTemplate[] = "/tmp/bench_codecs_XXXXXX";
  if (mkdtemp(dirTemplate) == nullptr) return 1;
  const std::filesystem::path dir = dirTemplate;
  const auto tiffPath = dir / "pages.tif";

  // Write the pages (4 distinct ones, repeated) as one multi-page G4 TIFF.
  std::vector<std::string> distinct;
  for (int i = 0; i < 4; ++i) distinct.push_back(MakePage(width, height, 17 + i));
  TIFF* out = TIFFOpen(tiffPath.c_str(), "w");
  for (int p = 0; p < pages; ++p) {
    // TIFFWriteDirectory closes the current page and starts an empty one, so the tags are set
    // again on each pass, before the first scanline.
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
    // A set bit means black here, which fits the zero-filled background of MakePage and the
    // BlackIs1 setting given to the decoder below.
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    // One strip holds the whole page, so reading strip 0 back gives the complete Group 4 data of
    // that page.
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, height);
    TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(out, TIFFTAG_XRESOLUTION, 300.0);
    TIFFSetField(out, TIFFTAG_YRESOLUTION, 300.0);
    TIFFSetField(out, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    const std::string& page = distinct[static_cast<std::size_t>(p) % distinct.size()];
    for (int y = 0; y < height; ++y)
      TIFFWriteScanline(out, const_cast<char*>(page.data()) + static_cast<std::size_t>(y) * ((width + 7) / 8),
                        static_cast<std::uint32_t>(y), 0);
    TIFFWriteDirectory(out);
  }
  TIFFClose(out);

  // Read the coded strips back.
  std::vector<std::string> coded;
  TIFF* in = TIFFOpen(tiffPath.c_str(), "r");
  // TIFFOpen has already loaded the first directory, so the strip is read before moving on.
  // TIFFReadDirectory returns 0 after the last page and ends the loop.
  do {
    std::string strip(static_cast<std::size_t>(TIFFRawStripSize(in, 0)), '\0');
    // The raw read bypasses libtiff's own decoder and leaves the coded bytes as they are in the
    // file.
    TIFFReadRawStrip(in, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
    coded.push_back(std::move(strip));
  } while (TIFFReadDirectory(in));
  TIFFClose(in);
  std::size_t codedBytes = 0;
  for (const auto& c : coded) codedBytes += c.size();

  leafcutter::engine::render::TCCITTParams params;
  params.K = -1;
  params.Columns = width;
  params.Rows = height;
  params.BlackIs1 = true;
  std::size_t decodedBytes = 0;
  // The strips are already in memory, so this time holds decoding and no file access.
  const auto start = Clock::now();
  for (const auto& c : coded) decodedBytes += leafcutter::engine::render::DecodeCCITTFax(c, params).size();
  const double ours = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf(
      "G4 decode: %d pages %dx%d, %.1f MB coded -> %.1f MB bits in %.3f s: %.0f MB/s decoded, %.1f pages/s\n",
      pages, width, height, codedBytes / 1e6, decodedBytes / 1e6, ours, decodedBytes / 1e6 / ours,
      pages / ours);

  // The same pages as JBIG2 streams of one MMR generic region each.
  std::size_t jbig2Bytes = 0;
  const auto jbigStart = Clock::now();
  for (const auto& c : coded) {
    // The wrapper stream is built inside the timed loop, so its copy of the coded bytes counts
    // towards the JBIG2 time.
    const auto page = leafcutter::engine::render::DecodeJBIG2(JBIG2PageOfMMR(c, width, height), {});
    jbig2Bytes += page.Bits.size();
  }
  const double jbig = std::chrono::duration<double>(Clock::now() - jbigStart).count();
  std::printf("JBIG2 MMR pages: %.3f s: %.0f MB/s decoded, %.1f pages/s\n", jbig, jbig2Bytes / 1e6 / jbig,
              pages / jbig);

  // The peer: the same pages as a PDF, rendered by mutool at 72 dpi.
  const auto pdfPath = dir / "pages.pdf";
  const std::string make = "tiff2pdf -o '" + pdfPath.string() + "' '" + tiffPath.string() + "' 2>/dev/null";
  // The peer is optional: if either tool is absent or fails, its nonzero status skips the
  // comparison, and the results above are already printed.
  if (std::system(make.c_str()) == 0) {
    // mutool replaces %d with the page number, so each page gets its own file.
    const std::string draw = "mutool draw -q -r 72 -o '" + (dir / "page%d.pgm").string() + "' '" +
                             pdfPath.string() + "' 2>/dev/null";
    const auto peerStart = Clock::now();
    const int rc = std::system(draw.c_str());
    const double peer = std::chrono::duration<double>(Clock::now() - peerStart).count();
    if (rc == 0)
      std::printf(
          "mutool draw -r 72 of the tiff2pdf PDF: %.3f s (decode, scale and write; ours decodes only): "
          "ratio ours/mutool %.2f\n",
          peer, ours / peer);
  }
  std::error_code ec;
  // With the error_code overload a failed cleanup neither throws nor changes the exit status.
  std::filesystem::remove_all(dir, ec);
  return 0;
}
