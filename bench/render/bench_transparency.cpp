// Transparency at 72 dpi against mutool and pdftoppm, in the same run: a
// generated 500-page file whose pages carry text under constant alpha,
// shapes in blend modes, a luminosity soft mask over a drawing, a masked
// image, an isolated group under alpha and a knockout group. Every page is
// rendered by the engine (one and two threads), by `mutool draw -r 72` and
// by `pdftoppm -r 72`. Prints pages per second, the ratios and peak memory.
//
//   bench_transparency [scratch-folder]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/render/RenderBenchSupport.h"
#include "bench/support/BenchChild.h"
#include "bench/support/BenchPdf.h"
#include "engine/document/Document.h"
#include "engine/render/PageRender.h"

namespace fs = std::filesystem;
using namespace leafcutter::engine;

namespace {

constexpr int kPages = 500;

std::string PageContent(int page) {
  std::ostringstream c;
  c << "q /Half gs BT /F1 11 Tf 14 TL 72 740 Td\n";
  for (int line = 0; line < 20; ++line)
    c << "(Line " << line << " of page " << page << ", drawn at half opacity over the paper) '\n";
  c << "ET Q\n";
  const char* modes[] = {"/Mul", "/Scr", "/Dif", "/Lum"};
  for (int i = 0; i < 8; ++i)
    c << "q " << modes[(i + page) % 4] << " gs " << (i % 3) * 0.4 << " 0.3 " << (i % 2) * 0.8 << " rg "
      << 60 + 60 * i << " 380 50 120 re f Q\n";
  c << "q /Mask gs 0 0 0.6 rg 72 72 220 220 re f 0 g 4 w 80 80 m 280 280 l S Q\n";
  c << "q /Mask gs 200 0 0 100 320 72 cm /Im Do Q\n";
  c << "q /Half gs /Iso Do Q /Ko Do\n";
  return c.str();
}

std::string Stream(const std::string& entries, const std::string& data) {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

std::string MakeDocument() {
  leafcutter::bench::TBenchPdf pdf;
  auto object = [&pdf](const std::string& body) { pdf.Object(body); };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < kPages; ++i) kids += std::to_string(10 + 2 * i) + " 0 R ";
  object(
      "<< /Type /Pages /Count " + std::to_string(kPages) + " /Kids [ " + kids +
      "] /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> /ExtGState << /Half << /ca 0.5 /CA 0.5 "
      ">> /Mul << /BM /Multiply >> /Scr << /BM /Screen >> /Dif << /BM /Difference >> /Lum << /BM /Luminosity "
      ">> /Mask << /SMask << /S /Luminosity /G 4 0 R >> >> >> /XObject << /Im 5 0 R /Iso 6 0 R /Ko 7 0 R >> "
      ">> >>");
  object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  const std::string group = "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Group << /S /Transparency";
  object(Stream(group + " >>", "1 g 60 60 200 240 re f 0.5 g 300 60 260 120 re f"));
  std::string pixels;
  for (int i = 0; i < 64 * 32; ++i)
    pixels += static_cast<char>(i % 251), pixels += static_cast<char>(i % 13 * 19),
        pixels += static_cast<char>(200);
  object(
      Stream("/Type /XObject /Subtype /Image /Width 64 /Height 32 /ColorSpace /DeviceRGB /BitsPerComponent 8",
             pixels));
  object(Stream(group + " /I true >>", "1 0 0 rg 320 200 120 120 re f 0 0 1 rg 380 260 120 120 re f"));
  object(Stream(group + " /K true >> /Resources << /ExtGState << /H << /ca 0.6 >> >> >>",
                "/H gs 0 0.5 0 rg 100 560 150 100 re f 0.5 0 0.5 rg 180 600 150 100 re f"));
  object("<< >>");
  object("<< >>");
  for (int i = 0; i < kPages; ++i) {
    object("<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(11 + 2 * i) + " 0 R >>");
    object(Stream("", PageContent(i + 1)));
  }
  return pdf.Finish();
}

using Timed = leafcutter::bench::TTimed;

// A peer program in a child process: its wall time and peak memory.
Timed RunChild(const std::string& command) { return leafcutter::bench::RunCommand(command); }

// The engine in a child process: every page drawn by `threads` threads;
// a page that is not drawn whole counts as a failure.
Timed RunEngine(const std::string& bytes, int threads) {
  return leafcutter::bench::RunInChild(
      [&] { return leafcutter::bench::DrawEveryPage(bytes, kPages, threads, 612, true); });
}

void Print(const char* who, const Timed& t, double engineSeconds) {
  std::printf("  %-26s %8.2f s %9.1f pages/s %9.1f MiB peak   engine/peer time %.2f%s\n", who, t.Seconds,
              kPages / t.Seconds, t.PeakKiB / 1024.0, engineSeconds / t.Seconds, t.Ok ? "" : "   (FAILED)");
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = argc > 1
                           ? fs::path(argv[1])
                           : fs::temp_directory_path() / ("bench-transparency-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string bytes = MakeDocument();
  const fs::path file = dir / "transparency-500.pdf";
  std::ofstream(file, std::ios::binary) << bytes;
  std::printf("transparency-500.pdf: %d pages, %.1f MiB\n", kPages, bytes.size() / 1048576.0);

  const Timed one = RunEngine(bytes, 1);
  const Timed two = RunEngine(bytes, 2);
  const Timed mutool =
      RunChild("mutool draw -q -r 72 -F ppm -o /dev/null '" + file.string() + "' 2>/dev/null");
  Timed poppler;
  const fs::path out = dir / "ppm";
  for (int first = 1; first <= kPages; first += 100) {
    fs::create_directories(out);
    const int last = std::min(kPages, first + 99);
    const Timed batch =
        RunChild("pdftoppm -r 72 -f " + std::to_string(first) + " -l " + std::to_string(last) + " '" +
                 file.string() + "' '" + (out / "p").string() + "'");
    poppler.Seconds += batch.Seconds;
    poppler.PeakKiB = std::max(poppler.PeakKiB, batch.PeakKiB);
    poppler.Ok = poppler.Ok && batch.Ok;
    fs::remove_all(out);
  }
  Print("engine, 1 thread", one, one.Seconds);
  Print("engine, 2 threads", two, two.Seconds);
  Print("mutool draw -r 72", mutool, one.Seconds);
  Print("pdftoppm -r 72", poppler, one.Seconds);
  std::printf("  engine (1 thread) / mutool time: %.2f; engine (1 thread) / pdftoppm: %.2f\n",
              one.Seconds / mutool.Seconds, one.Seconds / poppler.Seconds);
  if (argc <= 1) fs::remove_all(dir);
  return 0;
}
