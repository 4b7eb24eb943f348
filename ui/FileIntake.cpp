/*
 * Checks dropped paths by extension and file status, and turns the pages-to-remove text into a
 * page choice.
 */
#include "ui/FileIntake.h"

#include <algorithm>
#include <filesystem>

namespace leafcutter::ui {

bool IsPdfCandidate(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path p(path);
  std::string ext = p.extension().string();
  // Changes only A to Z, so the locale has no effect.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
  if (ext != ".pdf") return false;
  // With ec a failed query is reported, not thrown, and makes the answer false.
  const fs::file_status status = fs::status(p, ec);
  return !ec && fs::exists(status) && !fs::is_directory(status);
}

app::PageChoice PageChoiceOf(const std::string& pagesToRemove) {
  return pagesToRemove == app::kAllBlankPages ? app::PageChoice::Blank()
                                              : app::PageChoice::Listed(pagesToRemove);
}

}  // namespace leafcutter::ui
