// Font work of the blank-page job against mutool, in the same run: a
// generated text file (an embedded TrueType font and a standard font, 50
// lines a page) is judged page by page the way the job does it: every page
// gets a fresh document and font collection, as its one-page copy would,
// and all its text is split, measured and outlined. Three runs: faces shared
// through the process cache (what the engine does), the cache emptied before
// every page (every copy parses its fonts again), and `mutool draw -r 72` of
// the whole file (a complete render, so the ratio is an upper bound of the
// share fonts may take of our page time).
//
//   bench_fonts [pages] [scratch-folder]
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/BenchPdf.h"
#include "engine/document/Document.h"
#include "engine/render/fonts/FontCollection.h"
#include "engine/render/fonts/FontFace.h"

namespace fs = std::filesystem;
using namespace leafcutter::engine;
using namespace leafcutter::engine::render;

namespace {

constexpr int kLines = 50;

std::string LineText(int page, int line) {
  return "Page " + std::to_string(page) + " line " + std::to_string(line) +
         ": the quick brown fox jumps over the lazy dog";
}

std::string MakeDocument(int pages) {
  std::ifstream in("/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf", std::ios::binary);
  const std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  leafcutter::bench::TBenchPdf pdf;
  auto object = [&pdf](const std::string& body) { pdf.Object(body); };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(7 + 2 * i) + " 0 R ";
  object("<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [ " + kids + "] >>");
  object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  object(
      "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSerif /Encoding /WinAnsiEncoding "
      "/FontDescriptor 5 0 R >>");
  object(
      "<< /Type /FontDescriptor /FontName /LiberationSerif /Flags 34 /FontBBox [-177 -303 1007 981] "
      "/ItalicAngle 0 /Ascent 891 /Descent -216 /CapHeight 662 /StemV 80 /FontFile2 6 0 R >>");
  object("<< /Length " + std::to_string(program.size()) + " >>\nstream\n" + program + "\nendstream");
  for (int i = 0; i < pages; ++i) {
    object(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R /F2 4 0 R >> "
        ">> "
        "/Contents " +
        std::to_string(8 + 2 * i) + " 0 R >>");
    std::string content = "BT 11 TL 40 760 Td\n";
    for (int line = 0; line < kLines; ++line)
      content += std::string(line % 2 ? "/F1" : "/F2") + " 10 Tf (" + LineText(i + 1, line) + ") Tj T*\n";
    content += "ET\n";
    object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  return pdf.Finish();
}

using leafcutter::bench::Seconds;

// Every page as the blank job sees it: own document, own collection.
double JudgePages(const std::string& bytes, int pages, bool shareFaces, bool loadOnly = false) {
  const auto start = std::chrono::steady_clock::now();
  double checksum = 0;
  for (int page = 1; page <= pages; ++page) {
    if (!shareFaces) TPDFFontFace::ClearCache();
    TPDFDocument doc;
    if (doc.LoadFromBytes(bytes, u"") != kLoadOk) return -1;
    TPDFDictionary* pageDict = doc.PageTree().FindPage(page);
    if (loadOnly) {
      checksum += pageDict != nullptr;
      continue;
    }
    TPDFFontCollection fonts(doc);
    TPDFRenderReport report;
    auto* resources = As<TPDFDictionary>(doc.Resolve(pageDict->Lookup("Resources")));
    auto* fontRes = As<TPDFDictionary>(doc.Resolve(resources->Lookup("Font")));
    TPDFRenderFont* f[2] = {fonts.FontFor(As<TPDFDictionary>(doc.Resolve(fontRes->Lookup("F1"))), report),
                            fonts.FontFor(As<TPDFDictionary>(doc.Resolve(fontRes->Lookup("F2"))), report)};
    std::vector<TPDFCharCode> codes;
    for (int line = 0; line < kLines; ++line) {
      TPDFRenderFont* font = f[line % 2 ? 0 : 1];
      if (font == nullptr) return -1;
      codes.clear();
      font->SplitCodes(LineText(page, line), codes);
      for (const auto& c : codes) {
        checksum += font->Advance(c);
        if (const TPDFPathData* p = font->GlyphPath(c)) checksum += static_cast<double>(p->Points.size());
      }
    }
  }
  if (checksum == 0) std::cerr << "no glyphs\n";
  return Seconds(start);
}

double RunMutool(const fs::path& file) {
  const auto start = std::chrono::steady_clock::now();
  const std::string command = "mutool draw -q -r 72 -o /dev/null '" + file.string() + "' > /dev/null 2>&1";
  if (std::system(command.c_str()) != 0) std::cerr << "mutool failed\n";
  return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  const fs::path scratch = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
  const std::string bytes = MakeDocument(pages);
  const fs::path file = scratch / ("bench-fonts-" + std::to_string(::getpid()) + ".pdf");
  std::ofstream(file, std::ios::binary) << bytes;

  // The document load each page repeats is not font work: measured apart
  // and taken off.
  const double load = JudgePages(bytes, pages, true, true);
  const double shared = JudgePages(bytes, pages, true) - load;
  const double unshared = JudgePages(bytes, pages, false) - load;
  const double mutool = RunMutool(file);
  fs::remove(file);
  std::printf("pages %d, %d text lines each\n", pages, kLines);
  std::printf("document loads (taken off): %6.3f s\n", load);
  std::printf("fonts, faces shared:      %8.3f s  %8.1f pages/s\n", shared, pages / shared);
  std::printf("fonts, faces per page:    %8.3f s  %8.1f pages/s\n", unshared, pages / unshared);
  std::printf("mutool draw -r 72 (all):  %8.3f s  %8.1f pages/s\n", mutool, pages / mutool);
  std::printf("ratio shared/mutool %.3f, per-page/mutool %.3f\n", shared / mutool, unshared / mutool);
  return 0;
}
