// Page copy by direct access against qpdf: copying page 1000 of a generated
// 2,000-page file (the ratio is printed), and the peak memory of copying one
// page out of a file with 200,000 objects.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/document/FileAnalysis.h"
#include "tests/objects/PdfFixture.h"

namespace {

namespace fs = std::filesystem;
using leafcutter::testing::PdfFixture;

fs::path Scratch() {
  // The static initializer runs once, so all callers share one folder, and the process id keeps
  // parallel runs apart.
  static fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("bench-direct-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// pages pages in nodes of 100 (objects: catalog 1, root 2, nodes, pages,
// contents), plus filler objects referenced from nowhere.
std::string MakeFile(int pages, int filler) {
  PdfFixture f;
  // Rounds up, so a last node with fewer than 100 pages still gets its number. For 2,000 pages
  // this gives 20 nodes, objects 3 to 22, and the first page is object 23.
  const int nodes = (pages + 99) / 100;
  f.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int k = 0; k < nodes; ++k) kids += std::to_string(3 + k) + " 0 R ";
  f.Object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) +
                  " /MediaBox [0 0 200 200] >>");
  const int firstPage = 3 + nodes;
  for (int k = 0; k < nodes; ++k) {
    std::string list;
    // The last node takes what is left: 250 pages split into 100, 100 and 50.
    const int count = std::min(100, pages - 100 * k);
    for (int i = 0; i < count; ++i) list += std::to_string(firstPage + 2 * (100 * k + i)) + " 0 R ";
    f.Object(3 + k,
             "<< /Type /Pages /Parent 2 0 R /Kids [" + list + "] /Count " + std::to_string(count) + " >>");
  }
  // Pages and contents alternate in number, and the Kids lists above rely on this same formula. In
  // the 2,000-page file, page 1000 (p = 999) is object 23 + 1998 = 2021, its content is 2022 and
  // its parent is node 3 + 9 = 12.
  for (int p = 0; p < pages; ++p) {
    const int node = 3 + p / 100;
    const std::string content = "0 0 1 rg " + std::to_string(10 + p % 150) + " 20 30 30 re f";
    f.Object(firstPage + 2 * p, "<< /Type /Page /Parent " + std::to_string(node) + " 0 R /Contents " +
                                    std::to_string(firstPage + 2 * p + 1) + " 0 R >>");
    f.Object(firstPage + 2 * p + 1,
             "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  // The first number after the last content stream. With one page there is one node, the page is
  // object 4, its content 5, and the filler starts at 6.
  const int next = firstPage + 2 * pages;
  for (int i = 0; i < filler; ++i) f.Object(next + i, "<< /Filler " + std::to_string(i) + " >>");
  return f.Build();
}

// Both benchmarks call this before their timed loops, so writing the input is in neither time.
const fs::path& TwoThousandPages() {
  static fs::path path = [] {
    fs::path p = Scratch() / "pages2000.pdf";
    std::ofstream(p, std::ios::binary) << MakeFile(2000, 0);
    return p;
  }();
  return path;
}

// Seconds of the latest iteration of each benchmark. They stay 0 when a benchmark did not run, for
// example because of a command-line filter, and main then prints no ratio.
double g_ours = 0, g_qpdf = 0;

void BM_DirectCopyPage1000(benchmark::State& state) {
  const std::string in = TwoThousandPages().string();
  for (auto _ : state) {
    std::string out;
    // The time covers the copy and the writing of the result, since the qpdf command also writes
    // its output file.
    const auto t0 = std::chrono::steady_clock::now();
    if (leafcutter::engine::CopyPagesToBytes(in, u"", u"1000", out) != 0) state.SkipWithError("copy failed");
    std::ofstream(Scratch() / "ours.pdf", std::ios::binary) << out;
    g_ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
}
BENCHMARK(BM_DirectCopyPage1000)->Unit(benchmark::kMillisecond);

void BM_QpdfCopyPage1000(benchmark::State& state) {
  const std::string cmd = "qpdf --empty --pages '" + TwoThousandPages().string() + "' 1000 -- '" +
                          (Scratch() / "qpdf.pdf").string() + "'";
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    // This time includes starting the shell and the qpdf process.
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("qpdf failed");
    g_qpdf = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
}
BENCHMARK(BM_QpdfCopyPage1000)->Unit(benchmark::kMillisecond);

// Peak resident memory (KiB) of a child that copies page 1 out of a file
// with about 200,000 objects, and of a child that only maps the file.
void PeakMemory() {
  // The inner block destroys the 200,000-object string before the forks, so it is not a live
  // buffer in the children whose memory is measured.
  const fs::path big = Scratch() / "objects200k.pdf";
  {
    const std::string bytes = MakeFile(1, 200000);
    std::ofstream(big, std::ios::binary) << bytes;
  }
  // Each measurement runs in its own process because peak memory never goes down within one. With
  // copy false the child exits at once, so its figure is the floor that the process itself costs.
  auto child = [&](bool copy) -> long {
    const pid_t pid = ::fork();
    if (pid == 0) {
      int rc = 0;
      if (copy) {
        std::string out;
        rc = leafcutter::engine::CopyPagesToBytes(big.string(), u"", u"1", out);
      }
      // _exit skips the static destructors and the flushing of stdio buffers inherited from the
      // parent, which could print pending text twice.
      _exit(rc == 0 ? 0 : 1);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    // Linux reports this value in KiB, the unit used in the output line.
    return usage.ru_maxrss;
  };
  const long base = child(false);
  const long copy = child(true);
  std::printf(
      "peak RSS copying 1 page of a 200,000-object file (%.1f MiB): %ld KiB (child without copy: %ld KiB)\n",
      static_cast<double>(fs::file_size(big)) / (1 << 20), copy, base);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (g_ours > 0 && g_qpdf > 0)
    std::printf("page 1000 of 2000: ours %.2f ms, qpdf %.2f ms, qpdf/ours = %.1fx\n", g_ours * 1e3,
                g_qpdf * 1e3, g_qpdf / g_ours);
  // Must come before the folder is removed, since it writes its large input file there.
  PeakMemory();
  fs::remove_all(Scratch());
  benchmark::Shutdown();
  return 0;
}
