// Generated documents for the blank-page job: 200 x 200 pages with marks of
// known pixel counts, an empty page and a page whose only mark is an image
// that cannot be decoded.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/JobFixtures.h"

namespace leafcutter::testing {

// Marks drawn on 200 x 200 pages (shares of 40 000 pixels).
inline const std::string kEmpty;
inline const std::string kMark = "0 0 1 rg 30 40 40 30 re f";  // 1 200 pixels, 3 %
inline const std::string kSpeck = "0 g 100 100 3 3 re f";      // 9 pixels
inline const std::string kDarkEdge = "0.2 g 0 0 5 200 re f";   // 1 000 pixels on the left edge
// Paper of two near tones (levels 245 and 247, half of the page each) with
// the 9-pixel speck: no exact colour dominates, a colour fuzz joins them.
inline const std::string kTwoTonePaper = "0.96 g 0 0 100 200 re f 0.97 g 100 0 100 200 re f " + kSpeck;
// An image XObject whose data cannot be decoded.
inline const std::string kBrokenImage = "q 50 0 0 50 20 20 cm /Bad Do Q";

// A document whose page k has content pages[k-1] on a 200 x 200 MediaBox.
inline std::string PagesWith(const std::vector<std::string>& pages) {
  PdfFixture f("1.6");
  const int n = static_cast<int>(pages.size());
  f.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int k = 0; k < n; ++k) kids += std::to_string(10 + 2 * k) + " 0 R ";
  f.Object(
      2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " /MediaBox [0 0 200 200] >>");
  f.Object(3,
           "<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB "
           "/BitsPerComponent 8 /Filter /DCTDecode /Length 10 >>\nstream\nnot a jpeg\nendstream");
  for (int k = 0; k < n; ++k) {
    const std::string& content = pages[static_cast<std::size_t>(k)];
    const bool usesImage = content.find("/Bad") != std::string::npos;
    f.Object(10 + 2 * k, "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(11 + 2 * k) + " 0 R" +
                             (usesImage ? " /Resources << /XObject << /Bad 3 0 R >> >>" : "") + " >>");
    f.Object(11 + 2 * k, StreamObject(pages[static_cast<std::size_t>(k)]));
  }
  return f.Build("/Root 1 0 R");
}

inline std::filesystem::path WriteDoc(const std::filesystem::path& dir, const std::string& name,
                                      const std::vector<std::string>& pages) {
  std::filesystem::create_directories(dir);
  const std::filesystem::path p = dir / name;
  WriteBytes(p, PagesWith(pages));
  return p;
}

}  // namespace leafcutter::testing
