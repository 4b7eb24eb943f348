/*
 * Turns each path argument into entries appended to one shared list, so the order of arguments
 * carries through. ExpandPaths sorts arguments into folders, other existing paths and missing
 * ones; ExpandFolder walks the folders depth first. The file system queries report through error
 * codes, which lets one unreadable folder become an entry while the rest go on.
 */
#include "cli/PathExpansion.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

namespace leafcutter::cli {
namespace fs = std::filesystem;
namespace {

bool HasPdfExtension(const std::string& name) {
  // Guards the subtraction below, which would wrap around for shorter names.
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return ext == ".pdf";
}

std::string Join(const std::string& folder, const std::string& name) {
  return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Adds the PDF files of folder and, when recursive, of its subfolders.
// visited holds the resolved folders already searched (symbolic-link cycles).
void ExpandFolder(const std::string& top, const std::string& folder, bool recursive, int depth,
                  std::set<std::string>& visited, std::vector<PathEntry>& out) {
  std::error_code ec;
  const std::string key = fs::canonical(folder, ec).string();
  // A link back to a parent resolves to a key already in the set, so the walk stops there.
  if (ec || !visited.insert(key).second) return;

  std::vector<std::string> files, subfolders;
  fs::directory_iterator it(folder, ec), end;
  if (ec) {
    out.push_back({folder, "Folder cannot be read: " + ec.message() + ".", {}});
    return;
  }
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    std::error_code typeError;
    if (it->is_directory(typeError)) {
      // Applies to subfolders found here; a folder argument that itself begins with "." is still
      // searched.
      if (recursive && !name.empty() && name[0] != '.') subfolders.push_back(name);
    } else if (it->is_regular_file(typeError) && HasPdfExtension(name)) {
      files.push_back(name);
    }
  }
  // Files are added to out after a complete listing, so a folder that fails partway gives its
  // refusal alone.
  if (ec) {
    out.push_back({folder, "Folder cannot be read: " + ec.message() + ".", {}});
    return;
  }
  // Directory iteration has no fixed order. The comparison is bytewise: "B.pdf" comes before
  // "a.pdf".
  std::sort(files.begin(), files.end());
  std::sort(subfolders.begin(), subfolders.end());
  for (const std::string& f : files) out.push_back({Join(folder, f), {}, top});
  // The folder argument is depth 0, so files at depth 64 are still listed but nothing below them.
  if (depth >= kMaxFolderDepth) return;
  for (const std::string& d : subfolders)
    ExpandFolder(top, Join(folder, d), recursive, depth + 1, visited, out);
}

}  // namespace

std::vector<PathEntry> ExpandPaths(const std::vector<std::string>& paths, bool recursive) {
  std::vector<PathEntry> out;
  for (const std::string& path : paths) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (fs::is_directory(st)) {
      // Fresh for each argument, so a folder named twice is expanded twice.
      std::set<std::string> visited;
      ExpandFolder(path, path, recursive, 0, visited, out);
    } else if (fs::exists(st)) {
      out.push_back({path, {}, {}});
    } else {
      out.push_back({path, kReasonNotFound, {}});
    }
  }
  return out;
}

}  // namespace leafcutter::cli
