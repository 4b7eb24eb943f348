// Page rendering at 72 dpi against mutool and pdftoppm, in the same run:
// every page of a generated 2,000-page vector/text file and of a 300-page
// file of denser drawings is rendered by the engine (the raster road of the
// blank-page job, one and two threads), by `mutool draw -r 72` and by
// `pdftoppm -r 72`. Prints pages per second, the ratios and peak memory.
//
//   bench_render [scratch-folder]
//   bench_render --profile     (engine only, one thread, for perf or callgrind)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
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

// Page content: a heading and body text in Helvetica, ruled lines, filled
// and stroked shapes, curves, a dashed frame, a clipped block and a form.
std::string PageContent(int page, int density) {
  std::ostringstream c;
  c << "BT /F1 18 Tf 72 740 Td (Chapter " << page << ") Tj ET\n";
  c << "BT /F1 10 Tf 12 TL 72 710 Td\n";
  for (int line = 0; line < 30; ++line)
    c << "(Line " << line << " of page " << page << ": the quick brown fox jumps over the lazy dog) '\n";
  c << "ET\n0.5 w 0 0 1 RG\n";
  for (int i = 0; i < 10 * density; ++i) {
    const int y = 60 + (i * 37) % 300, x = 60 + (i * 53) % 420;
    c << x << " " << y << " m " << x + 80 << " " << y + 40 << " " << x + 20 << " " << y + 90 << " " << x + 120
      << " " << y + 20 << " c S\n";
    c << (i % 3) * 0.3 << " " << (i % 5) * 0.2 << " 0.5 rg " << x << " " << y << " 30 12 re f\n";
  }
  c << "[4 2] 0 d 2 w 36 36 540 720 re S [] 0 d\n";
  c << "q 300 400 200 150 re W n 0.9 g 0 0 612 792 re f 1 0 0 rg 320 420 m 480 530 l 480 420 l h f Q\n";
  c << "q 1 0 0 1 400 600 cm /Fm1 Do Q\n";
  return c.str();
}

std::string MakeDocument(int pages, int density) {
  leafcutter::bench::TBenchPdf pdf;
  auto object = [&pdf](const std::string& body) { pdf.Object(body); };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(5 + 2 * i) + " 0 R ";
  object("<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [ " + kids + "] >>");
  object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  const std::string form = "0 0.6 0 rg 0 0 m 60 0 l 30 50 l h f 0 g 1 w 0 0 60 50 re S";
  object("<< /Type /XObject /Subtype /Form /BBox [0 0 60 50] /Length " + std::to_string(form.size()) +
         " >>\nstream\n" + form + "\nendstream");
  for (int i = 0; i < pages; ++i) {
    object(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
        "/XObject << /Fm1 4 0 R >> >> /Contents " +
        std::to_string(6 + 2 * i) + " 0 R >>");
    const std::string content = PageContent(i + 1, density);
    object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  return pdf.Finish();
}

using Timed = leafcutter::bench::TTimed;

// A peer program in a child process: its wall time and peak memory.
Timed RunChild(const std::string& command) { return leafcutter::bench::RunCommand(command); }

// The engine in a child process (so that its peak memory is its own): every
// page drawn to 24-bit rows by `threads` threads, each with its own document.
Timed RunEngine(const std::string& bytes, int pages, int threads) {
  return leafcutter::bench::RunInChild(
      [&] { return leafcutter::bench::DrawEveryPage(bytes, pages, threads, 612, false); });
}

void Print(const char* who, const Timed& t, int pages, double engineSeconds) {
  std::printf("  %-26s %8.2f s %9.1f pages/s %9.1f MiB peak   engine/peer time %.2f%s\n", who, t.Seconds,
              pages / t.Seconds, t.PeakKiB / 1024.0, engineSeconds / t.Seconds, t.Ok ? "" : "   (FAILED)");
}

void Bench(const fs::path& dir, const char* name, int pages, int density) {
  const std::string bytes = MakeDocument(pages, density);
  const fs::path file = dir / name;
  std::ofstream(file, std::ios::binary) << bytes;
  std::printf("%s: %d pages, %.1f MiB\n", name, pages, bytes.size() / 1048576.0);

  const Timed one = RunEngine(bytes, pages, 1);
  const Timed two = RunEngine(bytes, pages, 2);
  const Timed mutool =
      RunChild("mutool draw -q -r 72 -F ppm -o /dev/null '" + file.string() + "' 2>/dev/null");
  const Timed mutoolP =
      RunChild("mutool draw -q -P -r 72 -F ppm -o /dev/null '" + file.string() + "' 2>/dev/null");
  // pdftoppm writes one file per page: batches of 100 pages, removed as they go.
  Timed poppler;
  const fs::path out = dir / "ppm";
  for (int first = 1; first <= pages; first += 100) {
    fs::create_directories(out);
    const int last = std::min(pages, first + 99);
    const Timed batch =
        RunChild("pdftoppm -r 72 -f " + std::to_string(first) + " -l " + std::to_string(last) + " '" +
                 file.string() + "' '" + (out / "p").string() + "'");
    poppler.Seconds += batch.Seconds;
    poppler.PeakKiB = std::max(poppler.PeakKiB, batch.PeakKiB);
    poppler.Ok = poppler.Ok && batch.Ok;
    fs::remove_all(out);
  }
  Print("engine, 1 thread", one, pages, one.Seconds);
  Print("engine, 2 threads", two, pages, two.Seconds);
  Print("mutool draw -r 72", mutool, pages, two.Seconds);
  Print("mutool draw -P -r 72", mutoolP, pages, two.Seconds);
  Print("pdftoppm -r 72", poppler, pages, two.Seconds);
  std::printf(
      "  engine (2 threads) / mutool time: %.2f; engine (1 thread) / mutool: %.2f; "
      "engine (2 threads) / pdftoppm: %.2f\n\n",
      two.Seconds / mutool.Seconds, one.Seconds / mutool.Seconds, two.Seconds / poppler.Seconds);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--profile") {
    const std::string bytes = MakeDocument(2000, 1);
    TPDFDocument doc;
    if (doc.LoadFromBytes(bytes, u"") != kLoadOk) return 1;
    const auto start = std::chrono::steady_clock::now();
    for (int page = 1; page <= 2000; ++page) render::DrawPage(doc, page, 72);
    std::printf("%.2f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
  }
  const fs::path dir =
      argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / ("bench-render-" + std::to_string(getpid()));
  fs::create_directories(dir);
  Bench(dir, "vector-text-2000.pdf", 2000, 1);
  Bench(dir, "drawings-300.pdf", 300, 12);
  if (argc <= 1) fs::remove_all(dir);
  return 0;
}
