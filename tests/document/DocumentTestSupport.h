// Test scaffolding: sample documents with distinct page content and runners
// for the external PDF tools that judge what the engine writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "engine/document/Document.h"
#include "tests/objects/PdfFixture.h"
#include "tests/support/PdfObjects.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestFiles.h"

namespace leafcutter::testing {

// Page n's content: a filled rectangle whose place and colour depend on n.
inline std::string PageContent(int n) {
  std::ostringstream s;
  s << "q " << (n % 3) * 0.5 << " " << (n % 2) << " " << (n % 5) * 0.25 << " rg " << 10 + 15 * n << " "
    << 20 + 10 * n << " 60 40 re f Q q 20 0 0 20 120 120 cm /Im0 Do Q";
  return s.str();
}

inline std::string ImageObject(int n) {
  std::string pixels;
  for (int i = 0; i < 4; ++i) {
    pixels += static_cast<char>(40 * n);
    pixels += static_cast<char>(255 - 30 * n);
    pixels += static_cast<char>(i * 60);
  }
  return "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
         "/BitsPerComponent 8 /Length 12 >>\nstream\n" +
         pixels + "\nendstream";
}

// A five-page document in a nested tree: root 2 (MediaBox, Resources) holds
// node 3 (pages 1-3, Rotate 90) and node 4 (pages 4-5). Page k is object
// 9+k, its content 19+k, its image 29+k.
inline std::string NestedFivePages(const std::string& extraCatalog = "") {
  PdfFixture f;
  f.Object(1, "<< /Type /Catalog /Pages 2 0 R " + extraCatalog + " >>");
  f.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 5 /MediaBox [0 0 200 200] >>");
  f.Object(3, "<< /Type /Pages /Parent 2 0 R /Kids [10 0 R 11 0 R 12 0 R] /Count 3 /Rotate 90 >>");
  f.Object(4, "<< /Type /Pages /Parent 2 0 R /Kids [13 0 R 14 0 R] /Count 2 >>");
  for (int k = 1; k <= 5; ++k) {
    f.Object(9 + k, "<< /Type /Page /Parent " + std::string(k <= 3 ? "3" : "4") + " 0 R /Contents " +
                        std::to_string(19 + k) + " 0 R /Resources << /XObject << /Im0 " +
                        std::to_string(29 + k) + " 0 R >> >> >>");
    f.Object(19 + k, StreamObject(PageContent(k)));
    f.Object(29 + k, ImageObject(k));
  }
  return f.Build("/Root 1 0 R");
}

// A per-process scratch folder.
inline std::filesystem::path ScratchDir() {
  static std::filesystem::path dir = ProcessScratchDir("document");
  return dir;
}

inline int PdfInfoPages(const std::filesystem::path& file) {
  std::string out;
  if (Run("pdfinfo '" + file.string() + "'", &out) != 0) return -1;
  std::size_t p = out.find("Pages:");
  return p == std::string::npos ? -1 : std::atoi(out.c_str() + p + 6);
}

// Page n of a file rendered at 20 dpi as PPM bytes.
inline std::string RenderPage(const std::filesystem::path& file, int n) {
  auto base = ScratchDir() / ("render-" + std::to_string(::rand()));
  Run("pdftoppm -r 20 -f " + std::to_string(n) + " -l " + std::to_string(n) + " -singlefile '" +
      file.string() + "' '" + base.string() + "'");
  std::string bytes = ReadBytes(base.string() + ".ppm");
  std::filesystem::remove(base.string() + ".ppm");
  return bytes;
}

}  // namespace leafcutter::testing
