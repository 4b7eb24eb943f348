// Speed of the dominant-colour count on a letter page at 72 dpi (612 x 792),
// against a plain memory pass (memcpy of the same bytes) measured in the same
// run; and the near-colour count (colour fuzz) against the exact count of the
// same page in the same run. The rendered text page is a generated PDF drawn by pdftoppm -r 72 at
// benchmark start, anti-aliased as a renderer delivers it.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "blank/Blankness.h"
#include "blank/Raster.h"

namespace {

using leafcutter::blank::DominantColorShare;
using leafcutter::blank::Raster;

constexpr int kWidth = 612;
constexpr int kHeight = 792;

void Put(Raster& r, int x, int y, std::uint32_t bgr) {
  std::uint8_t* p = r.Row(y) + 3 * x;
  p[0] = static_cast<std::uint8_t>(bgr);
  p[1] = static_cast<std::uint8_t>(bgr >> 8);
  p[2] = static_cast<std::uint8_t>(bgr >> 16);
}

// White page with `lines` lines of text: glyph-like dark strokes with
// anti-aliased grey edges.
Raster WithTextLines(int lines) {
  Raster r(kWidth, kHeight, 24);
  std::memset(r.Row(0), 0xFF, r.Stride() * kHeight);
  std::mt19937 rng(1);
  for (int line = 0; line < lines; ++line) {
    const int top = 60 + line * 15;
    for (int x = 72; x < kWidth - 72;) {
      const int word = 3 + static_cast<int>(rng() % 8);
      for (int c = 0; c < word && x < kWidth - 72; ++c, x += 6) {
        for (int s = 0; s < 3; ++s) {  // a few strokes per glyph
          const int sx = x + static_cast<int>(rng() % 5);
          const int sy = top + static_cast<int>(rng() % 3);
          const int len = 3 + static_cast<int>(rng() % 6);
          for (int k = 0; k < len; ++k) {
            Put(r, sx, sy + k, 0x202020);
            const std::uint32_t grey = 0x808080 + 0x101010 * static_cast<std::uint32_t>(rng() % 6);
            Put(r, sx + 1, sy + k, grey);
          }
        }
      }
      x += 5;  // space between words
    }
  }
  return r;
}

// A blank page straight from the renderer: every pixel white.
Raster AllWhite() { return WithTextLines(0); }

// Mostly white: a heading of three lines and a page number, the kind of page
// the blank test has to judge near its border.
Raster MostlyWhite() {
  Raster r = WithTextLines(3);
  for (int x = 300; x < 312; ++x)
    for (int y = 760; y < 768; ++y)
      if ((x + y) % 3 == 0) Put(r, x, y, 0x202020);
  return r;
}

// A full page of text (45 lines); about every fourth pixel of a text row
// starts a new colour run.
Raster TextPage() { return WithTextLines(45); }

// A letter page of 11-point Times text in 52 lines, as a PDF file image.
std::string TextPdf() {
  std::mt19937 rng(4);
  static const char* const kWords[] = {"the",   "page",   "of",      "blank", "document", "removes",
                                       "and",   "a",      "scanner", "with",  "every",    "leaf",
                                       "which", "margin", "is",      "text"};
  std::string content = "BT /F1 11 Tf 13 TL 72 740 Td\n";
  for (int line = 0; line < 52; ++line) {
    std::string text;
    while (text.size() < 88) text += std::string(kWords[rng() % 16]) + " ";
    content += "(" + text + ") Tj T*\n";
  }
  content += "ET\n";
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < std::size(objects); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  char line[32];
  for (std::size_t offset : offsets) {
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// The text page drawn by pdftoppm at 72 dpi, in a private temporary folder;
// an empty raster when pdftoppm is missing or fails.
Raster RenderedTextPage() {
  namespace fs = std::filesystem;
  std::string folder = (fs::temp_directory_path() / "bench-blank-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) return Raster();
  const fs::path pdf = fs::path(folder) / "text.pdf";
  std::ofstream(pdf, std::ios::binary) << TextPdf();
  const std::string command =
      "pdftoppm -r 72 -singlefile '" + pdf.string() + "' '" + folder + "/page' 2>/dev/null";
  Raster raster;
  if (std::system(command.c_str()) == 0) {
    std::ifstream in(fs::path(folder) / "page.ppm", std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxval = 0;
    in >> magic >> width >> height >> maxval;
    in.get();  // the single white-space byte before the pixels
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    if (magic == "P6" && maxval == 255 && in) {
      raster = Raster(width, height, 24);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const std::uint8_t* p = rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
          Put(raster, x, y, std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]);
        }
    }
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  return raster;
}

// A scanned page: paper white with sensor noise in every channel (thousands of
// distinct colours) and a few darker specks.
Raster NoisyScan() {
  Raster r(kWidth, kHeight, 24);
  std::mt19937 rng(2);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      std::uint32_t c = 0;
      for (int ch = 0; ch < 3; ++ch) c |= (236u + rng() % 20) << (8 * ch);
      if (rng() % 500 == 0) c = 0x303030 + (rng() % 16) * 0x010101;
      Put(r, x, y, c);
    }
  return r;
}

// A blank scanned sheet: off-white paper with Gaussian-like sensor noise
// (a sum of uniform draws) in every channel, no marks.
Raster NoisyBlankScan() {
  Raster r(kWidth, kHeight, 24);
  std::mt19937 rng(5);
  const std::uint32_t tone[3] = {226, 235, 238};  // blue, green, red
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      std::uint32_t c = 0;
      for (int ch = 0; ch < 3; ++ch) {
        const int noise = static_cast<int>(rng() % 7 + rng() % 7 + rng() % 7) - 9;
        c |= static_cast<std::uint32_t>(static_cast<int>(tone[ch]) + noise) << (8 * ch);
      }
      Put(r, x, y, c);
    }
  return r;
}

// Every pixel its own colour, in random order: the worst case for the colour
// table (half a million entries, no two neighbours alike).
Raster AllDistinct() {
  std::vector<std::uint32_t> colours(static_cast<std::size_t>(kWidth) * kHeight);
  for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = static_cast<std::uint32_t>(i * 29);
  std::shuffle(colours.begin(), colours.end(), std::mt19937(3));
  Raster r(kWidth, kHeight, 24);
  std::size_t i = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) Put(r, x, y, colours[i++] & 0xFFFFFFu);
  return r;
}

// Thread CPU time in nanoseconds: the machine may be shared, and time spent
// waiting for a core must not count on either side of the ratio.
double CpuNanos() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

// Nanoseconds for one memcpy of `bytes`, best of several timed batches, so the
// ratio is taken against the machine's memory speed in this very run.
double MemcpyNanos(const std::vector<std::uint8_t>& src) {
  std::vector<std::uint8_t> dst(src.size());
  double best = 1e300;
  for (int batch = 0; batch < 20; ++batch) {
    const double start = CpuNanos();
    for (int i = 0; i < 20; ++i) {
      std::memcpy(dst.data(), src.data(), src.size());
      benchmark::ClobberMemory();
    }
    best = std::min(best, (CpuNanos() - start) / 20);
  }
  benchmark::DoNotOptimize(dst.data());
  return best;
}

// Mpix/s: pixels per second. memcpy_us: one memcpy of the page's bytes.
// x_memcpy: time per page over time per memcpy.
void Report(benchmark::State& state, double memcpyNanos, double loopNanos) {
  const double iterations = static_cast<double>(state.iterations());
  const double pixels = static_cast<double>(kWidth) * kHeight;
  state.counters["Mpix/s"] = benchmark::Counter(pixels * iterations / 1e6, benchmark::Counter::kIsRate);
  state.counters["memcpy_us"] = memcpyNanos / 1000;
  state.counters["x_memcpy"] = loopNanos / iterations / memcpyNanos;
}

template <Raster (*Make)()>
void BM_DominantColorShare(benchmark::State& state) {
  const Raster raster = Make();
  if (raster.PixelCount() == 0) {
    state.SkipWithError("no raster (pdftoppm missing?)");
    return;
  }
  const std::vector<std::uint8_t> bytes(raster.Bytes().begin(), raster.Bytes().end());
  const double memcpyNanos = MemcpyNanos(bytes);
  const double start = CpuNanos();
  for (auto _ : state) benchmark::DoNotOptimize(DominantColorShare(raster));
  Report(state, memcpyNanos, CpuNanos() - start);
}

// Nanoseconds for one exact count of the raster, best of several batches.
double ExactNanos(const Raster& raster) {
  double best = 1e300;
  for (int batch = 0; batch < 10; ++batch) {
    const double start = CpuNanos();
    for (int i = 0; i < 10; ++i) benchmark::DoNotOptimize(DominantColorShare(raster));
    best = std::min(best, (CpuNanos() - start) / 10);
  }
  return best;
}

// The near-colour count at the fuzz advised for scans (8 %). x_exact: time
// per page over the exact count's time per page on the same raster, measured
// in this run; exact_us: the exact count's time.
template <Raster (*Make)()>
void BM_FuzzShare(benchmark::State& state) {
  const Raster raster = Make();
  if (raster.PixelCount() == 0) {
    state.SkipWithError("no raster (pdftoppm missing?)");
    return;
  }
  constexpr double kFuzz = 8;
  const double exactNanos = ExactNanos(raster);
  const double start = CpuNanos();
  for (auto _ : state) benchmark::DoNotOptimize(DominantColorShare(raster, kFuzz));
  const double nanos = (CpuNanos() - start) / static_cast<double>(state.iterations());
  state.counters["exact_us"] = exactNanos / 1000;
  state.counters["x_exact"] = nanos / exactNanos;
  state.counters["share_exact"] = 100 - DominantColorShare(raster);
  state.counters["share_fuzz"] = 100 - DominantColorShare(raster, kFuzz);
}

void BM_Memcpy(benchmark::State& state) {
  const Raster raster = TextPage();
  const double memcpyNanos =
      MemcpyNanos(std::vector<std::uint8_t>(raster.Bytes().begin(), raster.Bytes().end()));
  std::vector<std::uint8_t> dst(raster.Bytes().size());
  const double start = CpuNanos();
  for (auto _ : state) {
    std::memcpy(dst.data(), raster.Bytes().data(), dst.size());
    benchmark::ClobberMemory();
  }
  Report(state, memcpyNanos, CpuNanos() - start);
}

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_DominantColorShare<AllWhite>)->Name("DominantColorShare/all_white");
BENCHMARK(BM_DominantColorShare<MostlyWhite>)->Name("DominantColorShare/mostly_white");
BENCHMARK(BM_DominantColorShare<TextPage>)->Name("DominantColorShare/full_text_page");
BENCHMARK(BM_DominantColorShare<RenderedTextPage>)->Name("DominantColorShare/rendered_text_page");
BENCHMARK(BM_DominantColorShare<NoisyScan>)->Name("DominantColorShare/noisy_scan");
BENCHMARK(BM_DominantColorShare<AllDistinct>)->Name("DominantColorShare/all_distinct_photo");
BENCHMARK(BM_FuzzShare<TextPage>)->Name("FuzzShare/full_text_page");
BENCHMARK(BM_FuzzShare<RenderedTextPage>)->Name("FuzzShare/rendered_text_page");
BENCHMARK(BM_FuzzShare<NoisyBlankScan>)->Name("FuzzShare/noisy_blank_page");
BENCHMARK(BM_FuzzShare<NoisyScan>)->Name("FuzzShare/noisy_scan_with_specks");

}  // namespace
