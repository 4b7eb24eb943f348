// Shadings and patterns at 72 dpi against mutool and pdftoppm, in the same
// run: a generated 300-page file whose pages each hold an extended axial
// gradient, a radial one, a mesh of 400 Coons patches, a tiling-pattern fill
// and text filled with a gradient, rendered by the engine (the raster road
// of the blank-page job, one thread), by `mutool draw -r 72` and by
// `pdftoppm -r 72`. Prints pages per second, the time ratios and peak memory.
//
//   bench_shading [scratch-folder]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/render/RenderBenchSupport.h"
#include "bench/support/BenchChild.h"
#include "bench/support/BenchPdf.h"
#include "engine/document/Document.h"
#include "engine/render/PageRender.h"

namespace fs = std::filesystem;
using namespace leafcutter::engine;

namespace {

constexpr int kPages = 300;

// Coons patches on a 20 x 20 grid over 400 x 300 points, coordinates and
// colours in 16 bits; every patch flag 0, sides slightly bent.
std::string MeshData() {
  std::string data;
  // Coordinates run from -10 to size + 10 (the bent sides reach past the
  // grid), colours from 0 to 1.
  auto put16 = [&data](double v, double size) {
    const double low = size > 1 ? -10 : 0, high = size > 1 ? size + 10 : 1;
    const auto u = static_cast<unsigned>((v - low) / (high - low) * 65535.0 + 0.5);
    data += static_cast<char>(u >> 8);
    data += static_cast<char>(u & 0xFF);
  };
  for (int gy = 0; gy < 20; ++gy)
    for (int gx = 0; gx < 20; ++gx) {
      data += '\0';
      const double x0 = gx * 20.0, y0 = gy * 15.0, x1 = x0 + 20, y1 = y0 + 15;
      const double pts[12][2] = {{x0, y0},         {x0 - 2, y0 + 5},  {x0 + 2, y0 + 10}, {x0, y1},
                                 {x0 + 7, y1 + 2}, {x0 + 13, y1 - 2}, {x1, y1},          {x1 + 2, y0 + 10},
                                 {x1 - 2, y0 + 5}, {x1, y0},          {x0 + 13, y0 - 2}, {x0 + 7, y0 + 2}};
      for (const auto& p : pts) {
        put16(p[0], 400);
        put16(p[1], 300);
      }
      for (int c = 0; c < 4; ++c) {
        put16((gx + c) % 7 / 6.0, 1);
        put16((gy + c) % 5 / 4.0, 1);
        put16((gx * gy + c) % 3 / 2.0, 1);
      }
    }
  return data;
}

std::string MakeDocument() {
  leafcutter::bench::TBenchPdf pdf;
  auto object = [&pdf](const std::string& body) { pdf.Object(body); };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < kPages; ++i) kids += std::to_string(9 + 2 * i) + " 0 R ";
  object("<< /Type /Pages /Count " + std::to_string(kPages) + " /Kids [ " + kids + "] >>");
  const std::string redToBlue = "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>";
  // 3: axial, 4: radial, 5: mesh, 6: tiling pattern, 7: gradient pattern, 8: font
  object(
      "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 612 792] /Extend [true true] /Function "
      "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions [" +
      redToBlue + " << /FunctionType 2 /Domain [0 1] /C0 [0 0 1] /C1 [1 1 0] /N 2 >>] >> >>");
  object(
      "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [300 600 10 320 620 150] /Extend [false true] "
      "/Function " +
      redToBlue + " >>");
  const std::string mesh = MeshData();
  object(
      "<< /ShadingType 6 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 16 /BitsPerFlag 8 "
      "/Decode [-10 410 -10 310 0 1 0 1 0 1] /Length " +
      std::to_string(mesh.size()) + " >>\nstream\n" + mesh + "\nendstream");
  const std::string cell = "0 0 0.6 rg 0 0 4 4 re f 1 0 0 RG 0.5 w 0 8 m 8 0 l S";
  object(
      "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 8 8] /XStep 9 /YStep 9 /Resources << >> "
      "/Length " +
      std::to_string(cell.size()) + " >>\nstream\n" + cell + "\nendstream");
  object(
      "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 612 0] "
      "/Extend [true true] /Function " +
      redToBlue + " >> >>");
  object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>");
  const std::string content =
      "q 0 0 612 250 re W n /Ax sh Q q 0 250 612 542 re W n /Rad sh Q "
      "q 1 0 0 1 100 300 cm /Mesh sh Q /Pattern cs /Tile scn 50 50 250 150 re f "
      "BT /F1 48 Tf /Grad scn 60 700 Td (Shaded heading) Tj ET";
  for (int i = 0; i < kPages; ++i) {
    object(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 8 0 R >> "
        "/Shading << /Ax 3 0 R /Rad 4 0 R /Mesh 5 0 R >> /Pattern << /Tile 6 0 R /Grad 7 0 R >> >> "
        "/Contents " +
        std::to_string(10 + 2 * i) + " 0 R >>");
    object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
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
  std::printf("  %-22s %7.2f s %8.1f pages/s %8.1f MiB peak   engine/peer time %.2f%s\n", who, t.Seconds,
              kPages / t.Seconds, t.PeakKiB / 1024.0, engineSeconds / t.Seconds, t.Ok ? "" : "   (FAILED)");
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = argc > 1 ? fs::path(argv[1])
                                : fs::temp_directory_path() / ("bench-shading-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string bytes = MakeDocument();
  const fs::path file = dir / "shadings-300.pdf";
  std::ofstream(file, std::ios::binary) << bytes;
  std::printf("shadings-300.pdf: %d pages, %.1f MiB\n", kPages, bytes.size() / 1048576.0);
  const Timed engine = RunEngine(bytes);
  const Timed mutool =
      RunChild("mutool draw -q -r 72 -F ppm -o /dev/null '" + file.string() + "' 2>/dev/null");
  const fs::path out = dir / "ppm";
  fs::create_directories(out);
  const Timed poppler = RunChild("pdftoppm -r 72 '" + file.string() + "' '" + (out / "p").string() + "'");
  fs::remove_all(out);
  Print("engine, 1 thread", engine, engine.Seconds);
  Print("mutool draw -r 72", mutool, engine.Seconds);
  Print("pdftoppm -r 72", poppler, engine.Seconds);
  std::printf("  engine / mutool time: %.2f; engine / pdftoppm time: %.2f\n", engine.Seconds / mutool.Seconds,
              engine.Seconds / poppler.Seconds);
  if (argc <= 1) fs::remove_all(dir);
  return engine.Ok ? 0 : 1;
}
