// File services of the app layer: existence tests and atomic replacement.
#pragma once

#include <cstdint>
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

// A file written before it is given its name, for an output whose bytes come
// in parts over a long run. It is made unnamed in the folder of the path it
// is meant for, so that dropping it (or a crash) leaves nothing behind; the
// disk starts on each part as it is added; Publish then gives it its name as
// WriteFileAtomically would. Throws FileWriteError on failure, also when the
// folder cannot hold an unnamed file (not every file system can).
class TPendingFile {
 public:
  explicit TPendingFile(const std::string& path);
  ~TPendingFile();
  TPendingFile(const TPendingFile&) = delete;
  TPendingFile& operator=(const TPendingFile&) = delete;

  const std::string& Path() const { return path_; }
  std::uint64_t Size() const { return size_; }
  void Append(std::string_view bytes);
  // Once a few megabytes were added since the last time, waits for the disk
  // to take them: the flush that Publish makes then has little left (a disk
  // with a cache of its own takes long to flush many megabytes at once).
  // For a writer that has time while other work goes on.
  void Settle();
  // Waits for the disk to take what was added.
  void Flush();
  // Maps what the file holds now with its pages in place, so that reading
  // them through View later costs no fault per page. For a thread that has
  // time while other work goes on.
  void MapAhead();
  // The bytes the file holds, mapped; valid while the file object lives and
  // until the next View or MapAhead (a mapping that grows may move).
  std::string_view View();
  // Flushes the file to disk, then names it path, replacing a file there
  // (whose permission bits it takes), and flushes the folder. Once; nothing
  // can be added after.
  void Publish();

 private:
  static constexpr std::uint64_t kSettleBytes = 4u << 20;

  void Map(bool populate);

  std::string path_;
  std::string dir_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::uint64_t flushed_ = 0;
  void* map_ = nullptr;
  std::size_t mapped_ = 0;
};

}  // namespace leafcutter::platform
