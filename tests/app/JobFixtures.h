// Sample PDFs with distinct pages and document information, and the outside
// programs (qpdf, pdfinfo, pdftoppm) that judge what the jobs write.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/document/DocumentTestSupport.h"
#include "tests/support/ScratchDir.h"

namespace leafcutter::testing {

inline constexpr const char* kFixtureInfo =
    "<< /Author (Ann Author) /Title (A Title) /Subject (The Subject) /Keywords (k1 k2) "
    "/Creator (Fixture Creator) /Producer (Fixture Producer) >>";

// An n-page document in two page-tree levels (groups of four pages under
// intermediate nodes), header version 1.6 and a full information
// dictionary. Page k shows PageContent(k) and its own image.
inline std::string PagesDocument(int n) {
  PdfFixture f("1.6");
  const int groups = (n + 3) / 4;
  f.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int g = 0; g < groups; ++g) kids += std::to_string(3 + g) + " 0 R ";
  f.Object(
      2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " /MediaBox [0 0 200 200] >>");
  const int firstPage = 3 + groups;
  for (int g = 0; g < groups; ++g) {
    std::string gk;
    int count = 0;
    for (int k = g * 4 + 1; k <= std::min(n, g * 4 + 4); ++k, ++count)
      gk += std::to_string(firstPage + 3 * (k - 1)) + " 0 R ";
    f.Object(3 + g,
             "<< /Type /Pages /Parent 2 0 R /Kids [" + gk + "] /Count " + std::to_string(count) + " >>");
  }
  for (int k = 1; k <= n; ++k) {
    const int page = firstPage + 3 * (k - 1);
    f.Object(page, "<< /Type /Page /Parent " + std::to_string(3 + (k - 1) / 4) + " 0 R /Contents " +
                       std::to_string(page + 1) + " 0 R /Resources << /XObject << /Im0 " +
                       std::to_string(page + 2) + " 0 R >> >> >>");
    f.Object(page + 1, StreamObject(PageContent(k)));
    f.Object(page + 2, ImageObject(k));
  }
  const int info = firstPage + 3 * n;
  f.Object(info, kFixtureInfo);
  return f.Build("/Root 1 0 R /Info " + std::to_string(info) + " 0 R");
}

// A per-test folder holding the process id (tests run in parallel processes).
inline std::filesystem::path JobTestDir(const std::string& name) { return ProcessScratchDir("jobs-" + name); }

inline std::string Quote(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// One pdfinfo field ("Author:", "PDF version:"), trimmed; "" when absent.
inline std::string PdfInfoField(const std::filesystem::path& file, const std::string& field) {
  std::string out;
  Run("pdfinfo " + Quote(file), &out);
  const std::size_t p = out.find("\n" + field);
  const std::size_t start =
      p == std::string::npos ? (out.rfind(field, 0) == 0 ? 0 : std::string::npos) : p + 1;
  if (start == std::string::npos) return {};
  std::size_t v = start + field.size();
  while (v < out.size() && out[v] == ' ') ++v;
  return out.substr(v, out.find('\n', v) - v);
}

inline bool QpdfCheckPasses(const std::filesystem::path& file) {
  std::string out;
  return Run("qpdf --check " + Quote(file), &out) == 0;
}

// Hex SHA-256 of a file (sha256sum), to prove inputs stay unchanged.
inline std::string Checksum(const std::filesystem::path& file) {
  std::string out;
  Run("sha256sum " + Quote(file), &out);
  return out.substr(0, 64);
}

}  // namespace leafcutter::testing
