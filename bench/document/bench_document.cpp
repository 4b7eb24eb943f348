// Whole-document page removal against qpdf, in the same run: a generated
// 2,000-page file loses pages 2 to 1,000, once through RemovePages and once
// through KeepPages (the listed-page job's two roads), and
// qpdf does the same cut. Prints wall times, peak memory and the ratios.
// Then the output size: page 2 removed from the generated file, from the same
// file with object streams (made by qpdf) and from any PDF files named on the
// command line, or found in folders named there (real manuals; see
// manuals.sh beside this file), against
// `qpdf in.pdf --pages in.pdf 1,3-z -- out.pdf`; prints sizes, times and ratios
// per file, the largest ratio and the ratio of the totals, for the named
// files apart from the generated ones.
//
//   bench_document [pages] [scratch-folder] [file.pdf | folder ...]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/BenchPdf.h"
#include "engine/include/PdfEngine.h"

namespace fs = std::filesystem;
namespace engine = leafcutter::engine;

namespace {

// A document of `pages` pages, each with its own content stream and a shared
// font, written with a classic cross-reference table.
std::string MakeDocument(int pages) {
  leafcutter::bench::TBenchPdf pdf;
  auto object = [&pdf](const std::string& body) { pdf.Object(body); };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  object("<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [ " + kids + "] >>");
  object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int i = 0; i < pages; ++i) {
    object(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
        "/Contents " +
        std::to_string(5 + 2 * i) + " 0 R >>");
    std::string content = "BT /F1 24 Tf 72 700 Td (Page " + std::to_string(i + 1) + ") Tj ET\n";
    for (int line = 0; line < 20; ++line)
      content +=
          "72 " + std::to_string(100 + line * 25) + " m 540 " + std::to_string(100 + line * 25) + " l S\n";
    object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  return pdf.Finish();
}

using leafcutter::bench::Seconds;

// Saves document and writes its bytes to path.
bool SaveTo(engine::PdfDocument& document, const fs::path& path) {
  engine::PdfResult<std::string> bytes = document.Save();
  if (!bytes) return false;
  std::ofstream out(path, std::ios::binary);
  out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
  return static_cast<bool>(out.flush());
}

// Runs a command in a child; returns wall seconds and the child's peak RSS (KiB).
std::pair<double, long> RunChild(const std::vector<std::string>& args) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 3))
    std::cerr << "command failed: " << args[0] << "\n";
  return {Seconds(start), usage.ru_maxrss};
}

// Runs fn in a child process so that its peak memory is its own.
template <class Fn>
std::pair<double, long> RunOurs(Fn fn) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) _exit(fn() ? 0 : 1);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::cerr << "our run failed\n";
  return {Seconds(start), usage.ru_maxrss};
}

void Report(const char* what, std::pair<double, long> ours, std::pair<double, long> peer) {
  std::printf("%-34s ours %7.3f s %7.1f MiB | qpdf %7.3f s %7.1f MiB | time ratio ours/qpdf %.2f\n", what,
              ours.first, ours.second / 1024.0, peer.first, peer.second / 1024.0, ours.first / peer.first);
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::atoi(argv[1]) : 2000;
  const fs::path dir = argc > 2 ? fs::path(argv[2])
                                : fs::temp_directory_path() / ("bench-document-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path input = dir / "in.pdf";
  std::ofstream(input, std::ios::binary) << MakeDocument(pages);
  std::printf("input: %d pages, %.1f MiB\n", pages, fs::file_size(input) / 1048576.0);

  const std::string half = std::to_string(pages / 2);
  auto removePages = RunOurs([&] {
    engine::PdfResult<engine::PdfDocument> pdf = engine::LoadDocumentFile(input.string(), "");
    if (!pdf) return false;
    // The listed-page job removes its whole list in one call.
    std::vector<int> list;
    for (int i = 2; i <= pages / 2; ++i) list.push_back(i);
    engine::PdfResult<int> removed = pdf->RemovePages(list);
    if (!removed || *removed != static_cast<int>(list.size())) return false;
    return SaveTo(*pdf, dir / "ours-remove.pdf");
  });
  auto keepRanges = RunOurs([&] {
    engine::PdfResult<engine::PdfDocument> pdf = engine::LoadDocumentFile(input.string(), "");
    if (!pdf) return false;
    std::vector<int> list{1};
    for (int i = pages / 2 + 1; i <= pages; ++i) list.push_back(i);
    engine::PdfResult<engine::PdfDocument> kept = pdf->KeepPages(list);
    if (!kept) return false;
    return SaveTo(*kept, dir / "ours-keep.pdf");
  });
  auto qpdf = RunChild({"qpdf", input.string(), "--pages", input.string(),
                        "1," + std::to_string(pages / 2 + 1) + "-z", "--", (dir / "qpdf.pdf").string()});
  Report(("RemovePages 2-" + half + ", save").c_str(), removePages, qpdf);
  Report("KeepPages, save", keepRanges, qpdf);

  // Output sizes: remove page 2 only.
  std::vector<fs::path> inputs{input};
  const fs::path packed = dir / "in-objstm.pdf";
  RunChild({"qpdf", "--object-streams=generate", input.string(), packed.string()});
  if (fs::exists(packed)) inputs.push_back(packed);
  const std::size_t generated = inputs.size();
  for (int i = 3; i < argc; ++i) {
    const fs::path named(argv[i]);
    if (!fs::is_directory(named)) {
      inputs.push_back(named);
      continue;
    }
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(named)) {
      std::string ext = entry.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
      if (entry.is_regular_file() && ext == ".pdf") found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    inputs.insert(inputs.end(), found.begin(), found.end());
  }
  std::printf("\n%-40s %10s %10s %10s %8s %8s\n", "remove page 2 from", "input", "ours", "qpdf", "size",
              "time");
  double worst = 0;
  std::uintmax_t totalOurs = 0, totalTheirs = 0;
  for (std::size_t index = 0; index < inputs.size(); ++index) {
    const fs::path& file = inputs[index];
    if (index == generated) {
      // The named files are summed apart from the generated ones.
      if (totalTheirs > 0)
        std::printf("generated files: largest size ratio %.3f, total %ju / %ju = %.3f\n", worst, totalOurs,
                    totalTheirs, static_cast<double>(totalOurs) / static_cast<double>(totalTheirs));
      worst = 0;
      totalOurs = totalTheirs = 0;
    }
    const fs::path ours = dir / "size-ours.pdf";
    const fs::path theirs = dir / "size-qpdf.pdf";
    auto mine = RunOurs([&] {
      engine::PdfResult<engine::PdfDocument> pdf = engine::LoadDocumentFile(file.string(), "");
      if (!pdf) return false;
      engine::PdfResult<int> removed = pdf->RemovePages({2});
      if (!removed || *removed != 1) return false;
      return SaveTo(*pdf, ours);
    });
    auto peer = RunChild(
        {"qpdf", "--no-warn", file.string(), "--pages", file.string(), "1,3-z", "--", theirs.string()});
    if (!fs::exists(ours) || !fs::exists(theirs)) {
      std::printf("%-40s (no output)\n", file.filename().c_str());
      continue;
    }
    const double ratio =
        static_cast<double>(fs::file_size(ours)) / static_cast<double>(fs::file_size(theirs));
    worst = std::max(worst, ratio);
    totalOurs += fs::file_size(ours);
    totalTheirs += fs::file_size(theirs);
    std::printf("%-40s %10ju %10ju %10ju %7.3fx %7.2fx\n", file.filename().c_str(),
                static_cast<std::uintmax_t>(fs::file_size(file)),
                static_cast<std::uintmax_t>(fs::file_size(ours)),
                static_cast<std::uintmax_t>(fs::file_size(theirs)), ratio, mine.first / peer.first);
    fs::remove(ours);
    fs::remove(theirs);
  }
  const char* what = inputs.size() > generated ? "named files" : "generated files";
  std::printf("%s: largest size ratio ours/qpdf %.3f\n", what, worst);
  if (totalTheirs > 0)
    std::printf("%s: total size ours/qpdf %ju / %ju = %.3f\n", what, totalOurs, totalTheirs,
                static_cast<double>(totalOurs) / static_cast<double>(totalTheirs));
  fs::remove_all(dir);
  return 0;
}
