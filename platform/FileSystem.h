// File services of the app layer: existence tests and atomic replacement.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace leafcutter::platform {

// A file could not be written; the message names the file and the reason.
class FileWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// True when path names an existing regular file (symbolic links followed).
bool FileExists(const std::string& path);
// True when path names an existing folder (symbolic links followed).
bool DirectoryExists(const std::string& path);

// Replaces the file at path by bytes so that readers see either the old or
// the new content, never a part: writes a temporary file created exclusively
// in the same folder, flushes it to disk, then renames it over path. An
// existing file keeps its permission bits. Throws FileWriteError on failure;
// the temporary file is removed then and path is left as it was.
void WriteFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace leafcutter::platform
