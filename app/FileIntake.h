// File intake: analysing candidate files, turning accepted ones into job
// rows, searching folders for them, and the add-files / add-folder work that
// runs on the controller's adding workers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/Job.h"
#include "platform/BackgroundWorker.h"

namespace leafcutter::app {

class IJobListView;
class TJobListController;

// Shown after the path of a refused candidate (caption "Warning").
inline constexpr const char* kMsgRefusedTail = " is secured or not a valid pdf file.";
// Folder search mask for candidates.
inline constexpr const char* kPdfMask = "*.pdf";
// Bounds of a folder search: subfolder levels entered below the chosen
// folder, and candidates collected by one search (a huge or looping tree
// must not exhaust memory or run forever).
inline constexpr int kMaxIntakeDepth = 64;
inline constexpr std::size_t kMaxIntakeFiles = 1'000'000;

// The facts of a candidate file the list needs.
struct TCandidateAnalysis {
  bool Ok = false;             // a readable, unencrypted PDF
  std::uint64_t FileSize = 0;  // bytes
  int PageCount = 0;
  bool Encrypted = false;          // refused because it needs a password
  bool AssemblyForbidden = false;  // encrypted, and its permissions forbid page changes
  int ErrorCode = 0;               // the engine's code when not Ok
};

// Analyses path with a facade instance of its own (empty password). Never
// throws; Ok is false for a missing, unreadable, damaged beyond repair or
// password-protected file.
TCandidateAnalysis AnalyseCandidate(const std::string& path);
// With a password (command line): an encrypted file that opens with it is
// accepted, unless its permissions forbid page assembly and the password is
// not the owner's (AssemblyForbidden). The empty password given explicitly
// accepts files whose user password is empty.
TCandidateAnalysis AnalyseCandidate(const std::string& path, const std::string& password);
// Shown after the path of a file whose permissions forbid page changes.
inline constexpr const char* kMsgAssemblyForbiddenTail = " is protected against page changes.";
// The status of a row whose password did not open its file.
inline constexpr const char* kStatusWrongPassword = "Wrong password!";

// "#.## bytes/KB/MB/GB": the size in the largest unit it exceeds, with at
// most two decimals, trailing zeros and a bare separator dropped, and the
// user's decimal separator; 0 gives " bytes". Takes 64-bit sizes, so files
// above 2 GiB are shown correctly.
std::string FormatByteSize(std::uint64_t size, const std::string& decimalSeparator);

// Appends to list the full paths of the regular files of folder whose names
// match mask ('*' and '?' wildcards, ASCII letter case ignored). A folder
// that cannot be read adds nothing. Stops at kMaxIntakeFiles entries.
void FindFileInDir(std::vector<std::string>& list, const std::string& folder, const std::string& mask);
// The same, then every subfolder depth first (the folder's own files first,
// subfolders sorted by name). Subfolders whose names begin with "." and
// symbolic links to folders are not entered; at most kMaxIntakeDepth levels.
void FindFiles(std::vector<std::string>& list, const std::string& folder, const std::string& mask);

// The row of an accepted candidate: Name, FileSize (FormatByteSize),
// PageCount, PagesToRemove, FilePath, "Ready", icon 0.
Job MakeIntakeRow(const std::string& path, const TCandidateAnalysis& analysis,
                  const PageChoice& pagesToRemove, const std::string& decimalSeparator);

// Shows a refusal warning and returns when it has been dismissed, or earlier
// when worker is cancelled. Called on the adding worker's thread.
using TWorkerWarning = std::function<void(const std::string& text, platform::TBackgroundWorker& worker)>;
// Asks for the password of an encrypted file: the answer, or nullopt when
// skipped (or when worker is cancelled meanwhile). Called on the adding
// worker's thread.
using TWorkerPasswordPrompt =
    std::function<std::optional<std::string>(const std::string& path, platform::TBackgroundWorker& worker)>;

// A TWorkerWarning that hands view.ShowMessage(text, "Warning", Warning) to
// the user-interface thread through dispatch and waits for it, polling the
// worker's cancellation so a closing program never waits for a dialog.
TWorkerWarning DispatchedWarning(IJobListView& view, platform::Dispatcher dispatch);
// A TWorkerPasswordPrompt that hands view.AskPassword(path) to the
// user-interface thread in the same way.
TWorkerPasswordPrompt DispatchedPasswordPrompt(IJobListView& view, platform::Dispatcher dispatch);

// Add Files: shows the progress bar (0..paths.size()) and starts the
// controller's add-files worker, which analyses each path in order: a
// duplicate is skipped, a refused file is warned about, an accepted one
// appended; panels and progress follow each file. Does nothing while any
// worker is busy. Must be called on the user-interface thread.
// With ask, an encrypted file is not refused: one whose user password is
// empty is added as it is, for any other ask is called. A password that
// opens it goes with its row (in memory only), one that does not adds the
// row with the status kStatusWrongPassword; a skipped file is left out
// without a warning.
void StartAddFiles(TJobListController& logic, IJobListView& view, std::vector<std::string> paths,
                   PageChoice pagesToRemove, std::string decimalSeparator, TWorkerWarning warn,
                   TWorkerPasswordPrompt ask = {});
// Add Folder: starts the add-folder worker, which collects the folder's
// *.pdf files (with subfolders when asked) and adds them as Add Files does.
void StartAddFolder(TJobListController& logic, IJobListView& view, std::string folder, bool includeSubfolders,
                    PageChoice pagesToRemove, std::string decimalSeparator, TWorkerWarning warn,
                    TWorkerPasswordPrompt ask = {});
// Dropped files, on the user-interface thread: paths not ending in ".pdf"
// (any letter case) and folders are skipped silently, duplicates too;
// refusals are shown with view.ShowMessage; with ask, passwords are asked
// for as Add Files does. Ignored while a worker is busy.
void DropFiles(TJobListController& logic, IJobListView& view, const std::vector<std::string>& paths,
               const PageChoice& pagesToRemove, const std::string& decimalSeparator,
               const std::function<std::optional<std::string>(const std::string& path)>& ask = {});

}  // namespace leafcutter::app
