// Helpers of the direct-access tests: sample files with distinct pages,
// scratch files and the outside programs that judge our output.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "tests/document/DocumentTestSupport.h"
#include "tests/objects/PdfFixture.h"
#include "tests/support/ScratchDir.h"

namespace leafcutter::testing {

inline std::string SampleImage(int n) {
  std::string pixels;
  for (int i = 0; i < 4; ++i) {
    pixels += static_cast<char>(40 * n);
    pixels += static_cast<char>(255 - 30 * n);
    pixels += static_cast<char>(i * 60);
  }
  return StreamObject(pixels,
                      " /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                      "/BitsPerComponent 8");
}

// Five pages in a nested tree: root 2 (MediaBox) holds node 3 (pages 1-3,
// Rotate 90, inherited Resources) and node 4 (pages 4-5). Page k is object
// 9+k, its content 19+k, its image 29+k. Info 50 with Title and Author;
// an outline 60 and an /OpenAction.
inline std::string FivePageSample() {
  PdfFixture f;
  f.Object(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 60 0 R /OpenAction [10 0 R /Fit] >>");
  f.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 5 /MediaBox [0 0 200 200] >>");
  f.Object(3,
           "<< /Type /Pages /Parent 2 0 R /Kids [10 0 R 11 0 R 12 0 R] /Count 3 /Rotate 90 "
           "/Resources << /XObject << /Im0 31 0 R >> >> >>");
  f.Object(4, "<< /Type /Pages /Parent 2 0 R /Kids [13 0 R 14 0 R] /Count 2 >>");
  for (int k = 1; k <= 5; ++k) {
    std::string page = "<< /Type /Page /Parent " + std::string(k <= 3 ? "3" : "4") + " 0 R /Contents " +
                       std::to_string(19 + k) + " 0 R";
    // Pages 1-3 take their Resources from node 3 except page 2.
    if (k == 2 || k > 3) page += " /Resources << /XObject << /Im0 " + std::to_string(29 + k) + " 0 R >> >>";
    f.Object(9 + k, page + " >>");
    f.Object(19 + k, StreamObject(PageContent(k)));
    f.Object(29 + k, SampleImage(k));
  }
  f.Object(50, "<< /Title (Five pages) /Author <FEFF004100750074006800f6> /Producer (PdfFixture) >>");
  f.Object(60, "<< /Type /Outlines /Count 0 >>");
  return f.Build(
      "/Root 1 0 R /Info 50 0 R /ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]");
}

inline std::filesystem::path DirectScratch() {
  static std::filesystem::path dir = ProcessScratchDir("direct");
  return dir;
}

inline std::string Quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// A line of pdfinfo's output ("Pages", "PDF version", "Encrypted", "Title").
inline std::string PdfInfoField(const std::filesystem::path& file, const std::string& field) {
  std::string out;
  if (Run("pdfinfo " + Quoted(file), &out) != 0) return "<pdfinfo failed>";
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(field + ":", 0) == 0) {
      std::size_t p = field.size() + 1;
      while (p < line.size() && line[p] == ' ') ++p;
      return line.substr(p);
    }
  }
  return {};
}

// Page n of a file rendered at 20 dpi as PPM bytes (empty when it fails).
inline std::string RenderAt20(const std::filesystem::path& file, int n) {
  static int counter = 0;
  auto base = DirectScratch() / ("render-" + std::to_string(++counter));
  Run("pdftoppm -r 20 -f " + std::to_string(n) + " -l " + std::to_string(n) + " -singlefile " + Quoted(file) +
      " " + Quoted(base));
  std::string bytes = ReadBytes(base.string() + ".ppm");
  std::filesystem::remove(base.string() + ".ppm");
  return bytes;
}

// Three pages with distinct contents, objects 1 (catalog), 2 (tree), 3/5/7
// (pages) and 4/6/8 (their contents).
inline PdfFixture ThreePages(std::string_view version = "1.4") {
  PdfFixture f(version);
  f.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  f.Object(2, "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 3 /MediaBox [0 0 200 200] >>");
  for (int k = 0; k < 3; ++k) {
    f.Object(3 + 2 * k, "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(4 + 2 * k) + " 0 R >>");
    f.Object(4 + 2 * k, StreamObject("0 0 1 rg 10 10 " + std::to_string(40 + 30 * k) + " 50 re f"));
  }
  return f;
}

// value as width bytes, most significant first (cross-reference stream rows).
inline std::string BigEndian(std::uint64_t value, int width) {
  std::string out;
  for (int i = width - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

}  // namespace leafcutter::testing
