#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>

namespace leafcutter::platform {
namespace fs = std::filesystem;

bool FileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

bool DirectoryExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

namespace {

// Exclusive creation attempts before giving up on finding a free name.
constexpr int kMaxTempNameAttempts = 100;

// "cannot create out/a.pdf: No such file or directory": the verb, the path
// the caller asked for and the operating system's reason.
[[noreturn]] void Fail(const std::string& path, const std::string& verb, int err) {
  throw FileWriteError(verb + " " + path + ": " + std::strerror(err));
}

std::string RandomSuffix(std::mt19937_64& rng) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string s(8, 'x');
  for (char& c : s) c = kChars[rng() % (sizeof kChars - 1)];
  return s;
}

// The folder a new file at path is made in ("." for a bare name); throws
// for a path that names no file.
std::string FolderFor(const std::string& path) {
  if (path.empty()) throw FileWriteError("cannot create a file without a name");
  const fs::path target(path);
  if (!target.has_filename()) Fail(path, "cannot create", EISDIR);
  const fs::path folder = target.parent_path();
  return folder.empty() ? std::string(".") : folder.string();
}

// Finds a free hidden name beside path and calls make(name) with it until it
// succeeds; make returns an errno value (0 done, EEXIST to try another name).
// Returns the name taken; throws on any other failure.
template <class Make>
std::string TakeTempName(const std::string& path, const std::string& dir, Make&& make) {
  std::random_device seed;
  std::mt19937_64 rng((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
  const std::string name = fs::path(path).filename().string();
  for (int attempt = 0; attempt < kMaxTempNameAttempts; ++attempt) {
    std::string temp = dir + "/." + name + "." + RandomSuffix(rng) + ".tmp";
    const int err = make(temp);
    if (err == 0) return temp;
    if (err != EEXIST) Fail(path, "cannot create", err);
  }
  Fail(path, "cannot create", EEXIST);
}

// Writes all of bytes at fd's position; an errno value on failure, else 0.
int WriteAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

// A file replacing another takes its permission bits.
void KeepModeOf(const std::string& path, int fd) {
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) (void)::fchmod(fd, old.st_mode & 07777);
}

// Renames the flushed temp file over path, then makes the rename durable.
void NameFlushedFile(const std::string& temp, const std::string& path, const std::string& dir) {
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    Fail(path, "cannot replace", err);
  }
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace

void WriteFileAtomically(const std::string& path, std::string_view bytes) {
  const std::string dir = FolderFor(path);
  int fd = -1;
  const std::string temp = TakeTempName(path, dir, [&](const std::string& name) {
    // 0666 less the umask, as any newly created file.
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    return fd < 0 ? errno : 0;
  });
  auto abandon = [&](const std::string& what, int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    Fail(path, what, err);
  };
  KeepModeOf(path, fd);
  if (const int err = WriteAll(fd, bytes); err != 0) abandon("cannot write", err);
  if (::fsync(fd) != 0) abandon("cannot write", errno);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    Fail(path, "cannot write", err);
  }
  NameFlushedFile(temp, path, dir);
}

TPendingFile::TPendingFile(const std::string& path) : path_(path), dir_(FolderFor(path)) {
  // 0666 less the umask, as any newly created file.
  fd_ = ::open(dir_.c_str(), O_TMPFILE | O_RDWR | O_APPEND | O_CLOEXEC, 0666);
  if (fd_ < 0) Fail(path_, "cannot create", errno);
}

TPendingFile::~TPendingFile() {
  if (map_ != nullptr) ::munmap(map_, mapped_);
  if (fd_ >= 0) ::close(fd_);
}

void TPendingFile::Append(std::string_view bytes) {
  if (fd_ < 0) Fail(path_, "cannot write", EBADF);
  if (const int err = WriteAll(fd_, bytes); err != 0) Fail(path_, "cannot write", err);
  size_ += bytes.size();
}

void TPendingFile::Settle() {
  if (size_ - flushed_ >= kSettleBytes) Flush();
}

void TPendingFile::Flush() {
  if (fd_ < 0 || flushed_ == size_) return;
  if (::fdatasync(fd_) != 0) Fail(path_, "cannot write", errno);
  flushed_ = size_;
}

void TPendingFile::Map(bool populate) {
  if (fd_ < 0 || size_ == 0 || mapped_ == size_) return;
  // A mapping made before grows in place or moves, keeping the pages it had.
  void* map = map_ == nullptr
                  ? ::mmap(nullptr, size_, PROT_READ, MAP_SHARED | (populate ? MAP_POPULATE : 0), fd_, 0)
                  : ::mremap(map_, mapped_, size_, MREMAP_MAYMOVE);
  if (map == MAP_FAILED) Fail(path_, "cannot read back", errno);
  map_ = map;
  mapped_ = size_;
}

void TPendingFile::MapAhead() { Map(true); }

std::string_view TPendingFile::View() {
  Map(false);
  return {static_cast<const char*>(map_), mapped_};
}

void TPendingFile::Publish() {
  if (fd_ < 0) Fail(path_, "cannot write", EBADF);
  KeepModeOf(path_, fd_);
  if (::fsync(fd_) != 0) Fail(path_, "cannot write", errno);
  // An unnamed file is given a name through its descriptor's entry in /proc.
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  const std::string temp = TakeTempName(path_, dir_, [&](const std::string& name) {
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
  });
  ::close(fd_);
  fd_ = -1;
  NameFlushedFile(temp, path_, dir_);
}

}  // namespace leafcutter::platform
