/*
 * Runs the file helpers against a real folder, made fresh for each test and removed afterwards.
 * Existence checks tell files from folders; atomic writes and pending files are checked for
 * content, kept permission bits and folder entries, where a count of one shows that no helper file
 * stays behind. A pending file takes appended bytes out of sight until Publish puts them at the
 * target; dropped before that, it leaves nothing.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/FileSystem.h"
#include "tests/support/TestFiles.h"

using namespace leafcutter::platform;
namespace fs = std::filesystem;

namespace {

struct TempDir {
  fs::path path;
  // The process id keeps parallel runs apart, and clearing first removes what a crashed run with
  // the same id left.
  explicit TempDir(const char* name)
      : path(fs::path(testing::TempDir()) / (std::string(name) + "-" + std::to_string(::getpid()))) {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
};

}  // namespace

TEST(platformFiles, ExistenceTests) {
  TempDir dir("platformExists");
  // The unnamed stream closes at the end of the statement, so the file is complete before the
  // checks.
  std::ofstream(dir.path / "f.txt") << "x";
  EXPECT_TRUE(FileExists((dir.path / "f.txt").string()));
  EXPECT_FALSE(FileExists(dir.path.string()));
  EXPECT_FALSE(FileExists((dir.path / "none").string()));
  EXPECT_FALSE(FileExists(""));
  EXPECT_TRUE(DirectoryExists(dir.path.string()));
  EXPECT_FALSE(DirectoryExists((dir.path / "f.txt").string()));
  EXPECT_FALSE(DirectoryExists(""));
}

TEST(platformFiles, AtomicWriteCreatesAndReplacesKeepingPermissions) {
  TempDir dir("platformAtomic");
  const fs::path file = dir.path / "out.txt";
  // The explicit length, 5 + 1 + 5 = 11, carries the bytes past the embedded zero, where a plain
  // literal would stop.
  WriteFileAtomically(file.string(), std::string("first\0bytes", 11));
  EXPECT_EQ(leafcutter::testing::ReadBytes(file), std::string("first\0bytes", 11));
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  WriteFileAtomically(file.string(), "second");
  EXPECT_EQ(leafcutter::testing::ReadBytes(file), "second");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), 1);
}

TEST(platformFiles, AtomicWriteFailuresNameTheFileAndLeaveNoTrace) {
  TempDir dir("platformAtomicFail");
  const std::string missing = (dir.path / "gone" / "r.txt").string();
  try {
    WriteFileAtomically(missing, "x");
    FAIL();
  } catch (const FileWriteError& e) {
    EXPECT_EQ(std::string(e.what()), "cannot create " + missing + ": No such file or directory");
  }
  // A folder in the target's place must make the write fail, stay a folder and gain no sibling.
  fs::create_directory(dir.path / "adir");
  EXPECT_THROW(WriteFileAtomically((dir.path / "adir").string(), "x"), FileWriteError);
  EXPECT_TRUE(fs::is_directory(dir.path / "adir"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), 1);
  EXPECT_THROW(WriteFileAtomically("", "x"), FileWriteError);
}

TEST(platformFiles, PendingFileIsUnseenUntilPublishedAndThenReplacesKeepingPermissions) {
  TempDir dir("platformPending");
  const fs::path target = dir.path / "out.pdf";
  std::ofstream(target) << "old";
  ::chmod(target.c_str(), 0640);
  const std::string big(5u << 20, 'b');  // past one flush
  {
    TPendingFile file(target.string());
    file.Append("head-");
    file.Append(big);
    file.Settle();
    // Mapped before the rest is added: the view made at the end holds it all.
    file.MapAhead();
    file.Append("-tail");
    file.Settle();
    // "head-" and "-tail" add 5 bytes each to the 5242880 in the middle.
    EXPECT_EQ(file.Size(), big.size() + 10);
    // Nothing shows in the folder but the file it will replace.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
    EXPECT_EQ(leafcutter::testing::ReadBytes(target), "old");
    // A plain comparison, since EXPECT_EQ would print both 5 MiB strings on failure.
    EXPECT_TRUE(file.View() == "head-" + big + "-tail");
    file.Publish();
  }
  EXPECT_TRUE(leafcutter::testing::ReadBytes(target) == "head-" + big + "-tail");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(platformFiles, PendingFileDroppedLeavesNothingAndAMissingFolderIsAnError) {
  TempDir dir("platformPendingDrop");
  {
    TPendingFile file((dir.path / "never.pdf").string());
    file.Append("bytes");
  }
  EXPECT_TRUE(fs::is_empty(dir.path));
  try {
    // The constructor itself must throw, before any byte is appended.
    TPendingFile file((dir.path / "no" / "such.pdf").string());
    FAIL() << "made a file in a missing folder";
  } catch (const FileWriteError& e) {
    EXPECT_NE(std::string(e.what()).find("such.pdf"), std::string::npos) << e.what();
  }
}
