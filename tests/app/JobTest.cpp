/*
 * Checks the path, folder and text rules a job row follows: where its output and backup go, which
 * folders may be created for them, how typed blank-test texts become numbers, and what status text
 * an outcome gives. Many tests change one Job and one RunSettings step by step, so an expectation
 * depends on the assignments above it and can't be reordered freely. Two tests work on real
 * folders under the gtest temp directory, which they clear at the start and remove at the end. The
 * others compare values only.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/Job.h"
#include "platform/FileSystem.h"

using namespace leafcutter::app;

// No suffix is assigned at first, so the expected "-Clean" is the default of a fresh RunSettings.
// Only the part after the last dot is replaced: "Report.v2.PDF" becomes "Report.v2" + "-Clean" +
// ".pdf".
TEST(appOutputPath, FollowsFolderRuleAndSuffix) {
  Job job;
  job.Name = "Report.v2.PDF";
  job.FilePath = "/data/in/Report.v2.PDF";
  RunSettings s;
  s.OutputToInputFolder = true;
  EXPECT_EQ(OutputPath(job, s), "/data/in/Report.v2-Clean.pdf");
  s.OutputToInputFolder = false;
  s.OutputFolder = "/out";
  EXPECT_EQ(OutputPath(job, s), "/out/Report.v2-Clean.pdf");
  // A trailing slash on the folder must not be doubled, and an empty suffix is taken as it is
  // instead of falling back to the default.
  s.OutputFolder = "/out/";
  s.OutputSuffix = "";
  EXPECT_EQ(OutputPath(job, s), "/out/Report.v2.pdf");
  // FilePath still ends in "Report.v2.PDF" here, so "noext.pdf" also shows that with a custom
  // folder the file name comes from Name.
  job.Name = "noext";
  EXPECT_EQ(OutputPath(job, s), "/out/noext.pdf");
}

TEST(appOutputPath, BackupSuffixIsTrimmedOnlyForBlankPageJobs) {
  Job job;
  job.Name = "a.pdf";
  RunSettings s;
  s.BackupFolder = "/bak";
  // Blanks on both sides make trimming visible at either end. The third argument of BackupPath
  // selects the blank-page rule, the only one that trims.
  s.BackupSuffix = " _Deleted ";
  EXPECT_EQ(BackupPath(job, s, true), "/bak/a_Deleted.pdf");
  EXPECT_EQ(BackupPath(job, s, false), "/bak/a _Deleted .pdf");
}

TEST(appOutputPath, SameFileResolvesPathsAndKeepsLetterCase) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(testing::TempDir()) / "appSameFile";
  // The folder name is fixed, so leftovers of an aborted run must go first: creating a link that
  // already exists throws.
  fs::remove_all(dir);
  fs::create_directories(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "link");
  std::ofstream(dir / "real" / "a.pdf") << "x";
  const std::string real = (dir / "real" / "a.pdf").string();
  fs::create_symlink(dir / "real" / "a.pdf", dir / "alias.pdf");
  // Linux file systems tell letter cases apart, and so do we.
  EXPECT_FALSE(SameFile(real, (dir / "real" / "A.PDF").string()));
  // "sub" is never created, so the system could not open this spelling. The comparison still has
  // to cancel "sub/.." to reach a.pdf.
  EXPECT_TRUE(SameFile(real, (dir / "real" / "." / "sub" / ".." / "a.pdf").string()));
  EXPECT_TRUE(SameFile(real, (dir / "link" / "a.pdf").string()));
  EXPECT_TRUE(SameFile(real, (dir / "alias.pdf").string()));
  EXPECT_FALSE(SameFile(real, (dir / "real" / "b.pdf").string()));
  // Files that do not exist yet: the resolved folder decides.
  EXPECT_TRUE(
      SameFile((dir / "link" / "new.pdf").string(), (dir / "real" / "x" / ".." / "new.pdf").string()));
  // The working directory belongs to the whole process. It is put back before the folder is
  // deleted, or later tests in this binary would start in a directory that is gone.
  const fs::path cwd = fs::current_path();
  fs::current_path(dir / "real");
  EXPECT_TRUE(SameFile("a.pdf", real));
  EXPECT_TRUE(SameFile("../link/new.pdf", (dir / "real" / "new.pdf").string()));
  fs::current_path(cwd);
  fs::remove_all(dir);
}

// The tolerance is kept as text, so it must be written with the separator it is later read with; a
// point read under a comma separator counts as unreadable.
TEST(appRunSettings, DefaultToleranceUsesTheDecimalSeparator) {
  EXPECT_EQ(DefaultRunSettings(",").Tolerance, "0,005");
  RunSettings s = DefaultRunSettings(".");
  EXPECT_EQ(s.Tolerance, "0.005");
  EXPECT_EQ(s.OutputSuffix, "-Clean");
  EXPECT_EQ(s.BackupSuffix, "_Deleted");
  EXPECT_FALSE(s.OutputToInputFolder);
}

TEST(appOutputPath, KeepFolderStructureMirrorsOnlyFolderRowsWithACustomFolder) {
  RunSettings s;
  s.OutputFolder = "/out";
  s.BackupFolder = "/bak/";
  s.KeepFolderStructure = true;
  struct Case {
    const char* file;
    const char* source;
    const char* sub;
  };
  // With "/in" as source, "/in/x/y/a.pdf" gives "x/y" and so "/out/x/y/a-Clean.pdf".
  // "/in/../up/a.pdf" begins with "/in" as text but resolves to "/up/a.pdf", so a plain prefix
  // comparison would be wrong.
  const Case cases[] = {
      {"/in/a.pdf", "/in", ""},         {"/in/x/y/a.pdf", "/in", "x/y"},
      {"/in/x/y/a.pdf", "/in/", "x/y"}, {"/in/x/./y/a.pdf", "/in//", "x/y"},
      {"/in/x/a.pdf", "", ""},          // added as a single file
      {"/elsewhere/a.pdf", "/in", ""},  // not below its folder: never ".."
      {"/in/../up/a.pdf", "/in", ""},   {"relative/x/a.pdf", "/in", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Job job;
    job.Name = "a.pdf";
    job.FilePath = c.file;
    job.SourceFolder = c.source;
    EXPECT_EQ(MirroredSubfolder(job, s), c.sub);
    // The slash belongs to the subfolder; with an empty one the expected path would otherwise read
    // "/out//a-Clean.pdf".
    const std::string sub = std::string(c.sub).empty() ? "" : std::string(c.sub) + "/";
    EXPECT_EQ(OutputPath(job, s), "/out/" + sub + "a-Clean.pdf");
    EXPECT_EQ(BackupPath(job, s, true), "/bak/" + sub + "a_Deleted.pdf");
  }
  Job job;
  job.Name = "a.pdf";
  job.FilePath = "/in/x/a.pdf";
  job.SourceFolder = "/in";
  s.OutputToInputFolder = true;  // beside the input: no mirroring
  EXPECT_EQ(MirroredSubfolder(job, s), "");
  EXPECT_EQ(OutputPath(job, s), "/in/x/a-Clean.pdf");
  s.OutputToInputFolder = false;
  // The row still has its source folder, so the flag alone is enough to turn mirroring off.
  s.KeepFolderStructure = false;
  EXPECT_EQ(OutputPath(job, s), "/out/a-Clean.pdf");
}

TEST(appOutputPath, EnsureOutputFolderCreatesOnlyBelowAnExistingRoot) {
  namespace fs = std::filesystem;
  // The process id keeps test processes running side by side out of each other's tree.
  const fs::path dir = fs::path(testing::TempDir()) / ("appEnsureFolder-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "out");
  fs::create_directories(dir / "outside");
  const std::string root = (dir / "out").string();

  // The first argument is the file to be written; only its parent folders are created, here x and
  // x/y, and never the root given second.
  EnsureOutputFolder(root + "/x/y/a.pdf", root);
  EXPECT_TRUE(fs::is_directory(dir / "out" / "x" / "y"));
  EnsureOutputFolder(root + "/x/y/b.pdf", root + "/");  // existing levels are fine
  // The file lies directly in the root, so there is nothing to create and nothing to refuse.
  EnsureOutputFolder(root + "/a.pdf", root);

  // Refused: a missing root is not re-created, nothing leaves the root.
  const std::string refused[][2] = {
      {(dir / "gone" / "x" / "a.pdf").string(), (dir / "gone").string()},
      {root + "/../outside/z/a.pdf", root},
      {(dir / "outside" / "z" / "a.pdf").string(), root},
      {"", ""},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r[0]);
    EXPECT_THROW(EnsureOutputFolder(r[0], r[1]), leafcutter::platform::FileWriteError);
  }
  // Throwing is not enough: a refused call must not leave folders behind that it made before
  // noticing.
  EXPECT_FALSE(fs::exists(dir / "gone"));
  EXPECT_FALSE(fs::exists(dir / "outside" / "z"));

  // A link inside the root that leads out of it is not followed.
  fs::create_directory_symlink(dir / "outside", dir / "out" / "link");
  // As text this path is below the root; only resolving the link shows that z would land in
  // "outside".
  EXPECT_THROW(EnsureOutputFolder(root + "/link/z/a.pdf", root), leafcutter::platform::FileWriteError);
  EXPECT_FALSE(fs::exists(dir / "outside" / "z"));

  // The job-level calls do nothing unless the row is mirrored.
  Job job;
  job.Name = "a.pdf";
  job.FilePath = (dir / "in" / "p" / "q" / "a.pdf").string();
  RunSettings s;
  s.OutputFolder = root;
  s.BackupFolder = (dir / "bak").string();
  EnsureOutputFolder(job, s);
  EnsureBackupFolder(job, s);  // the missing backup folder is not touched
  // With "in" as source, the row in in/p/q mirrors to p/q. The "in" folder is never created, so
  // the input need not exist for this.
  job.SourceFolder = (dir / "in").string();
  s.KeepFolderStructure = true;
  EnsureOutputFolder(job, s);
  EXPECT_TRUE(fs::is_directory(dir / "out" / "p" / "q"));
  // Mirroring now applies, so the missing backup root is an error, and the same call succeeds once
  // the root is there.
  EXPECT_THROW(EnsureBackupFolder(job, s), leafcutter::platform::FileWriteError);
  fs::create_directories(dir / "bak");
  EnsureBackupFolder(job, s);
  EXPECT_TRUE(fs::is_directory(dir / "bak" / "p" / "q"));
  fs::remove_all(dir);
}

// The window's fields are read once into the blank test; a value that cannot
// be read is absent (the job then keeps every page), never a guess.
TEST(appJobRequest, BlankTestIsReadOnceFromTheTypedTexts) {
  struct Case {
    const char* tolerance;
    const char* fuzz;
    const char* left;
    const char* separator;
    std::optional<double> wantTolerance, wantFuzz;
    bool marginsRead;
  };
  // Texts are judged one by one: in the first-comma row "0.01" is absent while fuzz and margins
  // are still read. Blanks around a number are fine, but an exponent, an empty text, a fuzz of 101
  // and a left margin of -1 or 2.5 are not accepted.
  const Case cases[] = {
      {"0,01", "2,5", "3", ",", 0.01, 2.5, true},
      {" 0.02 ", "0", "0", ".", 0.02, 0.0, true},
      {"0.01", "0", "0", ",", std::nullopt, 0.0, true},  // a point where the user's separator is a comma
      {"abc", "101", "-1", ".", std::nullopt, std::nullopt, false},
      {"1e-3", "", "2.5", ".", std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tolerance) + " / " + c.fuzz + " / " + c.left);
    RunSettings s;
    s.Tolerance = c.tolerance;
    s.Fuzz = c.fuzz;
    s.CropEnabled = true;
    s.CropLeft = c.left;
    const BlankTest test = ReadBlankTest(s, c.separator);
    EXPECT_EQ(test.Tolerance, c.wantTolerance);
    EXPECT_EQ(test.Fuzz, c.wantFuzz);
    EXPECT_EQ(test.Margins.has_value(), c.marginsRead);
    // The flag tells a crop that could not be read from no crop at all; both leave Margins empty.
    EXPECT_EQ(test.MarginsUnreadable, !c.marginsRead);
  }
  // Without a crop there are no margins; a test read already wins over the texts.
  RunSettings s;
  EXPECT_FALSE(ReadBlankTest(s, ".").Margins);
  EXPECT_FALSE(ReadBlankTest(s, ".").MarginsUnreadable);
  // Parsing "junk" would leave the tolerance absent, so getting 0.2 back shows that the stored
  // test was used and the text ignored.
  s.Tolerance = "junk";
  s.BlankTest = BlankTest{0.2, 5.0, BlankMargins{1, 2, 3, 4}, false};
  EXPECT_EQ(ReadBlankTest(s, ".").Tolerance, 0.2);
  EXPECT_EQ(ReadBlankTest(s, ".").Margins->Bottom, 4);

  // The request takes the kind from the row, not from its text.
  Job row;
  // The text would not parse as a selection, so the call succeeds only if it is not parsed for
  // this kind.
  row.Kind = JobKind::BlankPages;
  row.PagesToRemove = "not a selection";
  EXPECT_EQ(RequestFor(row, s, ".").Kind, JobKind::BlankPages);
  row = Job{};
  // The reverse case: on a row of the default kind the blank-pages marker is read as a selection
  // and fails.
  row.PagesToRemove = kAllBlankPages;
  EXPECT_THROW(RequestFor(row, s, "."), SelectionError);
  row.PagesToRemove = "2, 5-6";
  // Spans count entries, not pages: "2" and "5-6" are two spans for three pages.
  EXPECT_EQ(RequestFor(row, s, ".").Spans.size(), 2u);
}

TEST(appJobResult, StatusTextsAreTheRowsTexts) {
  auto result = [](TRowOutcome outcome, int pages) {
    JobResult r;
    r.Outcome = outcome;
    r.PagesRemoved = pages;
    return r;
  };
  EXPECT_EQ(StatusText(JobKind::ListedPages, result(TRowOutcome::Done, 3)), "3 Page(s) removed!");
  EXPECT_EQ(StatusText(JobKind::ListedPages, result(TRowOutcome::NothingRemoved, 0)), "0 Page(s) removed!");
  EXPECT_EQ(StatusText(JobKind::ListedPages, result(TRowOutcome::DoneWithoutBackup, 1)),
            "1 Page(s) removed! No backup written: it would replace the input.");
  EXPECT_EQ(StatusText(JobKind::BlankPages, result(TRowOutcome::Done, 2)), "2 Page(s) Found.");
  EXPECT_EQ(StatusText(JobKind::BlankPages, result(TRowOutcome::DoneWithoutBackup, 2)),
            "2 Page(s) Found. No backup written: it would replace the input.");
  // Failed and Pending are given a count of 2 on purpose, to show that it does not reach the text.
  EXPECT_EQ(StatusText(JobKind::BlankPages, result(TRowOutcome::Failed, 2)), "Failed!");
  EXPECT_EQ(StatusText(JobKind::BlankPages, result(TRowOutcome::Pending, 2)), "");
}
