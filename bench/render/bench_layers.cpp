// Layers and annotations at 72 dpi against mutool and pdftoppm, in the same
// run: a generated 400-page file whose pages draw in three layers (one
// hidden by the default configuration, one behind a membership dictionary)
// and carry 40 annotations each (squares and highlights from appearance
// streams, check boxes chosen by /AS, links with borders). Every page is
// rendered by the engine (one thread, the blank-page job's road), by
// `mutool draw -r 72` and by `pdftoppm -r 72`. Prints pages per second, the
// ratios and peak memory.
//
//   bench_layers [scratch-folder]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/render/RenderBenchSupport.h"
#include "bench/support/BenchChild.h"
#include "bench/support/BenchPdf.h"
#include "engine/document/Document.h"
#include "engine/render/PageRender.h"

namespace fs = std::filesystem;
using namespace leafcutter::engine;

namespace {

constexpr int kPages = 400;
constexpr int kAnnotationsPerPage = 40;

std::string StreamObject(const std::string& data, const std::string& entries) {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Objects: 1 catalog, 2 pages, 3 font, 4-6 groups and membership, 7-10
// shared appearances; then per page its dictionary, content and annotations.
std::string MakeDocument() {
  leafcutter::bench::TBenchPdf pdf;
  const int perPage = 2 + kAnnotationsPerPage;
  std::string kids;
  for (int i = 0; i < kPages; ++i) kids += std::to_string(11 + perPage * i) + " 0 R ";
  pdf.Object(
      "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [4 0 R 5 0 R] /D << /OFF [5 0 R] >> >> >>");
  pdf.Object("<< /Type /Pages /Count " + std::to_string(kPages) + " /Kids [ " + kids + "] >>");
  pdf.Object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  pdf.Object("<< /Type /OCG /Name (Shown) >>");
  pdf.Object("<< /Type /OCG /Name (Hidden) >>");
  pdf.Object("<< /Type /OCMD /OCGs [4 0 R 5 0 R] /P /AnyOff >>");
  pdf.Object(StreamObject("0 0 1 RG 2 w 1 1 38 18 re S 0.9 0.9 1 rg 3 3 34 14 re f",
                          "/Type /XObject /Subtype /Form /BBox [0 0 40 20]"));
  pdf.Object(StreamObject("1 1 0 rg 0 0 40 12 re f", "/Type /XObject /Subtype /Form /BBox [0 0 40 12]"));
  pdf.Object(StreamObject("0 g 1 w 0.5 0.5 11 11 re S 2 6 m 5 3 l 10 10 l S",
                          "/Type /XObject /Subtype /Form /BBox [0 0 12 12]"));
  pdf.Object(StreamObject("0 g 1 w 0.5 0.5 11 11 re S", "/Type /XObject /Subtype /Form /BBox [0 0 12 12]"));
  for (int i = 0; i < kPages; ++i) {
    const int first = 11 + perPage * i;
    std::string annots;
    for (int k = 0; k < kAnnotationsPerPage; ++k) annots += std::to_string(first + 2 + k) + " 0 R ";
    pdf.Object(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
        "/Properties << /S 4 0 R /H 5 0 R /M 6 0 R >> >> /Contents " +
        std::to_string(first + 1) + " 0 R /Annots [" + annots + "] >>");
    std::ostringstream c;
    c << "/OC /S BDC BT /F1 10 Tf 12 TL 72 740 Td\n";
    for (int line = 0; line < 25; ++line)
      c << "(Line " << line << " of page " << i + 1 << ": shown layer) '\n";
    c << "ET EMC /OC /H BDC 0 0 1 rg 0 0 612 792 re f BT /F1 30 Tf 100 300 Td (hidden layer) Tj ET EMC\n";
    c << "/OC /M BDC 1 0 0 RG 3 w 36 36 540 720 re S EMC\n";
    pdf.Object(StreamObject(c.str(), ""));
    for (int k = 0; k < kAnnotationsPerPage; ++k) {
      const int x = 40 + (k % 8) * 68, y = 60 + (k / 8) * 130;
      const std::string rect = "/Rect [" + std::to_string(x) + " " + std::to_string(y) + " " +
                               std::to_string(x + 60) + " " + std::to_string(y + 30) + "]";
      switch (k % 4) {
        case 0:
          pdf.Object("<< /Type /Annot /Subtype /Square " + rect + " /AP << /N 7 0 R >> >>");
          break;
        case 1:
          pdf.Object("<< /Type /Annot /Subtype /Highlight " + rect + " /QuadPoints [" + std::to_string(x) +
                     " " + std::to_string(y + 30) + " " + std::to_string(x + 60) + " " +
                     std::to_string(y + 30) + " " + std::to_string(x) + " " + std::to_string(y) + " " +
                     std::to_string(x + 60) + " " + std::to_string(y) + "] /AP << /N 8 0 R >> >>");
          break;
        case 2:
          pdf.Object("<< /Type /Annot /Subtype /Widget /FT /Btn " + rect + " /AS /" +
                     (i % 2 ? "Yes" : "Off") + " /AP << /N << /Yes 9 0 R /Off 10 0 R >> >> >>");
          break;
        default:
          pdf.Object("<< /Type /Annot /Subtype /Link " + rect + " /Border [0 0 1] /C [0 0.5 0] >>");
          break;
      }
    }
  }
  return pdf.Finish();
}

using Timed = leafcutter::bench::TTimed;

// A peer program in a child process: its wall time and peak memory.
Timed RunChild(const std::string& command) { return leafcutter::bench::RunCommand(command); }

// The engine in a child process, so that its peak memory is its own.
Timed RunEngine(const std::string& bytes) {
  return leafcutter::bench::RunInChild(
      [&] { return leafcutter::bench::DrawEveryPage(bytes, kPages, 1, 612, true); });
}

void Print(const char* who, const Timed& t, double engineSeconds) {
  std::printf("  %-22s %8.2f s %9.1f pages/s %9.1f MiB peak   engine/peer time %.2f%s\n", who, t.Seconds,
              kPages / t.Seconds, t.PeakKiB / 1024.0, engineSeconds / t.Seconds, t.Ok ? "" : "   (FAILED)");
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path dir =
      argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / ("bench-layers-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string bytes = MakeDocument();
  const fs::path file = dir / "layers-annotations.pdf";
  std::ofstream(file, std::ios::binary) << bytes;
  std::printf("layers-annotations.pdf: %d pages, %d annotations a page, %.1f MiB\n", kPages,
              kAnnotationsPerPage, bytes.size() / 1048576.0);
  const Timed engine = RunEngine(bytes);
  const Timed mutool =
      RunChild("mutool draw -q -r 72 -F ppm -o /dev/null '" + file.string() + "' 2>/dev/null");
  const fs::path out = dir / "ppm";
  fs::create_directories(out);
  const Timed poppler =
      RunChild("pdftoppm -r 72 '" + file.string() + "' '" + (out / "p").string() + "' 2>/dev/null");
  fs::remove_all(out);
  Print("engine, 1 thread", engine, engine.Seconds);
  Print("mutool draw -r 72", mutool, engine.Seconds);
  Print("pdftoppm -r 72", poppler, engine.Seconds);
  std::printf("  engine / mutool time: %.2f; engine / pdftoppm time: %.2f\n", engine.Seconds / mutool.Seconds,
              engine.Seconds / poppler.Seconds);
  if (argc <= 1) fs::remove_all(dir);
  return engine.Ok ? 0 : 1;
}
