// One row of the job list, the settings a run works with, and the output
// and backup file names derived from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/PageSelection.h"

namespace leafcutter::platform {
class TPendingFile;
}

namespace leafcutter::app {

// The "Page(s) to remove" text shown for a blank-page job.
inline constexpr const char* kAllBlankPages = "All blank page(s)";

// Row status texts of the jobs.
inline constexpr const char* kStatusFailed = "Failed!";
inline constexpr const char* kStatusRemovedTail = " Page(s) removed!";
inline constexpr const char* kStatusFoundTail = " Page(s) Found.";
// Follows the count when the backup was not written because its path names
// the input.
inline constexpr const char* kStatusNoBackupTail = " No backup written: it would replace the input.";

// Which job a row runs.
enum class JobKind {
  ListedPages,  // removes the pages of a selection
  BlankPages,   // removes every blank page
};

// What a row asks for, as its front end read it: the window maps its choice
// (the caption "All blank page(s)", or a selection field), the command line
// its options. Text is what the list and the report show.
struct PageChoice {
  JobKind Kind = JobKind::ListedPages;
  std::string Text;
  static PageChoice Blank() { return {JobKind::BlankPages, kAllBlankPages}; }
  static PageChoice Listed(std::string selection) { return {JobKind::ListedPages, std::move(selection)}; }
};

// Row icons. A row whose status is "Failed!" or "Error!" shows kIconFailed.
enum StateIcon : int { kIconWaiting = 0, kIconProcessing = 1, kIconFinished = 2, kIconFailed = 3 };

// How a row's last Start or run ended, for front ends that must not read it
// from the status text (the command line's exit status).
enum class TRowOutcome {
  Pending,            // not run (yet): "Ready", or a run that was stopped before it
  Done,               // processed, everything asked for was written
  DoneWithoutBackup,  // processed, but the backup was not written (Reason says why)
  NothingRemoved,     // the selection names no page of the file; nothing written
  Failed,             // "Failed!": nothing or not everything was written (Reason says why)
  Refused,            // "Error!": refused by the Start check (Reason says why)
};

// One list row.
struct Job {
  std::string Name;       // file name with extension
  std::string FileSize;   // size text
  std::string PageCount;  // page count as decimal text
  JobKind Kind = JobKind::ListedPages;
  std::string PagesToRemove;  // the selection as typed, or kAllBlankPages for a blank-page job
  std::string FilePath;       // full input path, unique within the list
  std::string Status = "Ready";
  int StateIcon = kIconWaiting;
  // The folder the row was found under when it came from a folder walk
  // ("Add Folder", or a folder argument of the command line); empty for
  // rows added as single files (Add Files, dropping, file arguments).
  // With KeepFolderStructure the output mirrors FilePath's place below it.
  std::string SourceFolder;
  // Set by Start and by the row's job; Reason is a one-line explanation for
  // every outcome but Pending and Done.
  TRowOutcome Outcome = TRowOutcome::Pending;
  std::string Reason;
  // The password the window was given for this encrypted file. Held in
  // memory for the run only: never shown, saved, reported or logged.
  std::optional<std::string> Password;
};

// Crop margins in whole pixels of the 72 dpi picture, cut away before a page
// is judged.
struct BlankMargins {
  std::int64_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// The blank test of a run, read once where the user gave it. A value that
// could not be read is absent: every page is then kept, with the reason
// (nothing is removed on a setting we could not read).
struct BlankTest {
  std::optional<double> Tolerance = 0.005;  // share of differing pixels, 0 to 1
  std::optional<double> Fuzz = 0.0;         // colour fuzz in percent, 0 to 100 (0: the exact test)
  std::optional<BlankMargins> Margins;      // cut when present
  bool MarginsUnreadable = false;           // a crop was asked for with margins that are not whole numbers
};

// One row's job as the run hands it over: what to remove, read from the
// row and the run's settings when the run starts.
struct JobRequest {
  JobKind Kind = JobKind::ListedPages;
  std::vector<TPageSpan> Spans;  // ListedPages: the selection
  BlankTest Blank;               // BlankPages: the test
};

// How a job ended, for the row's status and outcome.
struct JobResult {
  // Pending: the job did not finish the row (the run was stopped); the row
  // keeps what it shows.
  TRowOutcome Outcome = TRowOutcome::Pending;
  std::string Reason;  // for every outcome but Pending and Done
  // ListedPages: the pages removed. BlankPages: the blank pages found
  // (removed unless every page is blank).
  int PagesRemoved = 0;
  std::vector<std::string> OutputsWritten;  // the output, then the backup
};

// The status text of a finished job: "Failed!", "N Page(s) removed!" or
// "N Page(s) Found.", with kStatusNoBackupTail when the backup was skipped.
// Empty for Pending.
std::string StatusText(JobKind kind, const JobResult& result);

// The settings a run takes when it starts. Margins, tolerance and fuzz are texts
// as the user typed them, for showing; the blank test is read from them once
// (BlankTest) where they are given.
struct RunSettings {
  bool OutputToInputFolder = false;
  std::string OutputFolder;
  std::string OutputSuffix = "-Clean";
  bool BackupDeleted = false;
  std::string BackupFolder;
  std::string BackupSuffix = "_Deleted";
  bool CreateReport = false;
  int ReportFormat = 0;  // 0 text table, 1 CSV
  std::string ReportPath;
  bool CropEnabled = false;
  std::string CropLeft = "0", CropTop = "0", CropRight = "0", CropBottom = "0";
  std::string Tolerance = "0.005";  // with the user's decimal separator
  // Colour fuzz in percent (0 to 100) for the near-colour rule of scanned
  // paper, with the user's decimal separator; "0" is the exact test.
  std::string Fuzz = "0";
  // Outputs and backups of rows added from a folder go into the same
  // subfolders below OutputFolder and BackupFolder as below the folder
  // they were added from. Has no effect with OutputToInputFolder.
  bool KeepFolderStructure = false;
  // The password encrypted inputs are opened with (command line; the window
  // keeps one per row). Outputs keep the input's encryption.
  std::string Password;
  // The blank test as read from the window's fields or the command line's
  // options; a run started without it reads the texts above once.
  std::optional<app::BlankTest> BlankTest;
};

// The blank test of the texts of settings (tolerance and fuzz with the given
// decimal separator, the margins when CropEnabled), or settings.BlankTest
// when it is set.
BlankTest ReadBlankTest(const RunSettings& settings, const std::string& decimalSeparator);

// The request of row in a run with settings: its kind, its selection read
// strictly (SelectionError for a malformed one) and the run's blank test.
JobRequest RequestFor(const Job& row, const RunSettings& settings, const std::string& decimalSeparator);

// The password a job opens the row's file with: the row's own, else the
// run's.
const std::string& PasswordFor(const Job& job, const RunSettings& settings);

// RunSettings with the initial control values; the tolerance is written
// with decimalSeparator.
RunSettings DefaultRunSettings(const std::string& decimalSeparator);

// The file name without its extension: everything before the last ".".
std::string BaseName(const std::string& name);

// The folder part of a full path ("" when it has none).
std::string FolderOf(const std::string& path);

// folder + "/" + base name + suffix + ".pdf"; a folder already ending in
// "/" gets no second one.
std::string JoinOutputName(const std::string& folder, const std::string& name, const std::string& suffix);

// The subfolder, relative and "/"-separated, that a row's output and backup
// go into below OutputFolder and BackupFolder: FilePath's folder relative to
// SourceFolder when KeepFolderStructure is on, OutputToInputFolder is off and
// the row was added from a folder. Empty otherwise, and also when the input
// does not lie below SourceFolder or the relative path would hold a ".."
// part (it then goes into the folder itself, never outside it).
std::string MirroredSubfolder(const Job& job, const RunSettings& settings);

// The output path of a job: beside the input when OutputToInputFolder is
// on, otherwise in OutputFolder (plus MirroredSubfolder), named base name +
// OutputSuffix + ".pdf".
std::string OutputPath(const Job& job, const RunSettings& settings);

// The backup path of a job: BackupFolder (plus MirroredSubfolder) + "/" +
// base name + BackupSuffix + ".pdf". The blank-page job trims blanks from the
// suffix, the listed-page job uses it as typed.
std::string BackupPath(const Job& job, const RunSettings& settings, bool trimSuffix);

// Creates the missing folders between root and the folder of the file path,
// one level at a time, so a job can save there. Nothing is created when root
// itself is missing (a custom folder removed during the run stays an error)
// or when the file's folder does not lie below root (a "..", or an unrelated
// path). Throws platform::FileWriteError naming the folder on any of these
// failures or when a folder cannot be created.
void EnsureOutputFolder(const std::string& path, const std::string& root);

// What a job calls before saving: creates the mirrored subfolders of its
// output (or backup) below OutputFolder (BackupFolder). Does nothing when
// MirroredSubfolder is empty. Throws platform::FileWriteError as above.
void EnsureOutputFolder(const Job& job, const RunSettings& settings);
void EnsureBackupFolder(const Job& job, const RunSettings& settings);

// Writes a job's checked output, then its backup when backupBytes is not
// empty (each after creating its mirrored subfolders), and adds each path
// written to result.OutputsWritten. Throws platform::FileWriteError. An
// output already written whole into a file not yet named (the blank job
// copies kept pages while it judges) is given its name instead, when that
// file is meant for output and holds outputBytes' count of bytes.
void WriteJobOutputs(const Job& job, const RunSettings& settings, const std::string& output,
                     std::string_view outputBytes, const std::string& backup, const std::string& backupBytes,
                     JobResult& result, platform::TPendingFile* writtenAhead = nullptr);

// A comparable form of a path: absolute, with ".", "..", repeated "/" and
// symbolic links (of existing folders, and of the file itself when it exists)
// resolved. Letter case is kept: Linux file systems tell "A.pdf" from "a.pdf".
std::string PathKey(const std::string& path);

// True when two paths name the same file: equal keys, or, for existing
// files, the same file by identity (hard links, or a file system that
// ignores letter case).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace leafcutter::app
