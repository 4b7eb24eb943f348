// The PATH arguments of a command turned into the files to work on: files
// as given, folders as their PDF files. A path that cannot be used stays in
// the list with the reason, so the caller reports it in its place.
#pragma once

#include <string>
#include <vector>

namespace leafcutter::cli {

// Subfolder levels searched below a folder given with --recursive; deeper
// levels (and symbolic-link cycles) are not entered.
inline constexpr int kMaxFolderDepth = 64;

inline constexpr const char* kReasonNotFound = "No such file or folder.";

// One file to work on, or a path refused before any work.
struct PathEntry {
  std::string Path;     // as given, or folder + "/" + file name
  std::string Refusal;  // empty for a usable file
  // The folder argument the file was found under, as given; empty for a
  // file named directly.
  std::string Folder;
};

// Expands the paths in the order given. A file is taken as it stands; a
// folder gives its regular files whose names end in ".pdf" in any letter
// case, sorted by name; with recursive also those of its subfolders (after
// the folder's own files, subfolders sorted by name, each with its own
// subtree), skipping subfolders whose names begin with ".". A path that does
// not exist, or a folder that cannot be read, becomes a refused entry.
std::vector<PathEntry> ExpandPaths(const std::vector<std::string>& paths, bool recursive);

}  // namespace leafcutter::cli
