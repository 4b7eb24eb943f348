// The main window's logic without a user-interface toolkit: the job list,
// the Start checks, the run over all jobs on a background worker, its
// completion with the report, row removal and closing. A window (Qt), the
// command-line tool and the tests drive it through the handler methods and
// see its effects through IJobListView.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/Job.h"
#include "app/JobRunner.h"
#include "app/ReportCollector.h"
#include "platform/BackgroundWorker.h"
#include "platform/LocalClock.h"
#include "platform/LocaleFormats.h"

namespace leafcutter::app {

enum class MessageIcon { Error, Warning, Information, Confirmation };
enum class MessageAnswer { Ok, Yes, No };
enum class Command { Remove, ClearAll, Settings };
enum class AppState { Idle, Adding, Running, Closing };

// Texts shown by the controller.
inline constexpr const char* kMsgEmptyList = "Please add a file to remove page(s).";
inline constexpr const char* kMsgNoOutputFolder = "Please specify output location.";
inline constexpr const char* kMsgSamePath =
    "Can\u2019t start the process. File name suffix can\u2019t be blank if Source Pdf & Target Pdf folder "
    "path are same.";
// Start of the messages of the other refusals of Start (see StartRefusalMessage).
inline constexpr const char* kMsgCantStart = "Can\u2019t start the process. ";
inline constexpr const char* kMsgDone = "Pdf page removal process complete. View report for more details.";
// Heading of the list of files that failed, below kMsgDone.
inline constexpr const char* kMsgFailedFiles = "These files could not be processed:";
inline constexpr const char* kMsgSelectToRemove = "Please select a file to remove!";
inline constexpr const char* kMsgClearAll = "Are you sure to remove all the items from the list?";
inline constexpr const char* kMsgExit = "Are you sure to exit program?";
inline constexpr const char* kCaptionWarningDots = "Warning...";
inline constexpr const char* kCaptionWarning = "Warning";
inline constexpr const char* kCaptionDone = "Done";
inline constexpr const char* kCaptionConfirm = "Confirm";
inline constexpr const char* kCaptionError = "Error";

// Key codes of the list's key handler.
inline constexpr int kKeyDelete = 46;
inline constexpr int kKeyA = 65;
// Most rows a run processes at the same time; each one is a thread.
inline constexpr int kMaxParallelRows = 64;
// Failed files listed by name in the final message; the rest are counted, so
// the message box still fits on the screen.
inline constexpr int kMaxFailuresInMessage = 20;
// Longest failure message kept (bytes); a longer one is cut at a character
// boundary and ends in "...".
inline constexpr std::size_t kMaxFailureMessageBytes = 1000;
// Interval of the one-shot timer that cancels a busy worker after closing
// (and fires once after start-up).
inline constexpr int kCloseTimerMs = 1000;

// Why the last Start did not start a run.
enum class TStartRefusal {
  None,                // the run started (or Start did nothing: a worker was busy)
  EmptyList,           // kMsgEmptyList
  NoOutputFolder,      // kMsgNoOutputFolder
  NoReportFolder,      // the report file's folder does not exist (Writer names the report)
  OutputIsInput,       // a row's output would replace its own input (kMsgSamePath)
  DestinationClash,    // a file the run writes would replace an input or another file it writes
  MalformedSelection,  // a row's page selection cannot be read
};

// The files of a run, as named in a refusal.
enum class TFileRole { Input, Output, Backup, Report };

struct TNamedFile {
  TFileRole Role = TFileRole::Input;
  int Row = -1;      // the row the file belongs to; -1 for the report
  std::string Path;  // the path as the run would use it
};

// The outcome of the last Start. For OutputIsInput and DestinationClash,
// Writer is the file that would be written and Victim the file it would
// replace (an input, or another file of the run); for MalformedSelection,
// Writer.Row is the first bad row and Detail the reason.
struct TStartCheck {
  TStartRefusal Refusal = TStartRefusal::None;
  TNamedFile Writer, Victim;
  std::string Detail;
};

// The window's message for a refusal (empty for None).
std::string StartRefusalMessage(const TStartCheck& check, const std::vector<Job>& rows);

// A row whose job failed during the last run (an input that cannot be
// loaded, a selection naming every page, an engine error, an output that
// could not be written): the row reads "Failed!" and the run went on with
// the next row.
struct FailedRow {
  int Row = -1;
  std::string Name;      // the row's Name
  std::string FilePath;  // the row's FilePath
  std::string Message;   // the error's message on one line, at most kMaxFailureMessageBytes
};

// The final message of a run: kMsgDone, and when rows failed a blank line,
// kMsgFailedFiles and one "name: message" line per failed row (at most
// kMaxFailuresInMessage, then "... and N more.").
std::string CompletionMessage(const std::vector<FailedRow>& failed);

// What the controller needs from its window. Unless marked otherwise, calls
// come on the user-interface thread. Calls marked [worker] come on a
// background worker's thread during a run or while adding; the view must hand
// them to its user-interface thread without blocking (for example a queued
// call), because that thread may be waiting for the worker to finish.
class IJobListView {
 public:
  virtual ~IJobListView() = default;

  // A modal message; yesNo asks a question answered Yes or No.
  virtual MessageAnswer ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon,
                                    bool yesNo) = 0;
  // The whole list changed (rows removed or cleared).
  virtual void ShowRows(const std::vector<Job>& rows) = 0;
  virtual void ShowSelection(int current, const std::vector<int>& selected) = 0;
  virtual void FocusList() = 0;
  virtual void SetCommandEnabled(Command command, bool enabled) = 0;
  virtual void OpenOptionsDialog() = 0;
  virtual void OpenPageSelectionDialog(int row) = 0;
  virtual void ShowBusyIndicator(bool visible) = 0;
  virtual void ShowProgress(bool visible) = 0;
  virtual void SetProgressRange(int min, int max) = 0;
  virtual void HideWindow() = 0;
  // Arms the one-shot timer: after ms milliseconds the view calls
  // TimerAddFilesTimer() once.
  virtual void StartTimer(int ms) = 0;
  // Ends the program (called at most once).
  virtual void EndProgram() = 0;
  // Asks for the password of the encrypted file path in a small dialog
  // (masked field, OK and Skip); nullopt when skipped. Front ends that cannot
  // ask skip.
  virtual std::optional<std::string> AskPassword(const std::string& path) { return std::nullopt; }

  // [worker] A row's Status or StateIcon changed.
  virtual void RowUpdated(int index, const Job& row) = 0;
  // [worker] A row was appended (file intake).
  virtual void RowAdded(int index, const Job& row) = 0;
  // [worker]
  virtual void ScrollRowIntoView(int index) = 0;
  // [worker] Status-bar panel 0 (file count) or 1 (activity).
  virtual void SetStatusPanel(int panel, const std::string& text) = 0;
  // [worker]
  virtual void SetProgressPosition(int position) = 0;
};

// The main window's logic. Owns the job rows, the selection state and the
// three background workers (run, add files, add folder); borrows the view
// and the job runner, which must outlive it. Dispatched calls must run on the
// user-interface thread; one still queued when the controller is destroyed
// does nothing.
class TJobListController {
 public:
  TJobListController(IJobListView& view, IJobRunner& runner, platform::Dispatcher dispatch,
                     std::function<void()> processMessages = {},
                     platform::LocaleFormats locale = platform::UserLocaleFormats(),
                     std::function<platform::LocalTime()> clock = platform::LocalNow);
  // Cancels any busy worker and waits for it.
  ~TJobListController();
  TJobListController(const TJobListController&) = delete;
  TJobListController& operator=(const TJobListController&) = delete;

  // --- model ---
  std::vector<Job> Rows() const;
  int RowCount() const;
  int CurrentRow() const { return current_; }
  std::vector<int> SelectedRows() const { return selected_; }
  // Appends a row (file intake; may be called from an adding worker).
  void AppendRow(const Job& job);
  // True when path equals (exact text) the FilePath of a row.
  bool IsDuplicate(const std::string& path) const;
  // The page-selection dialog's result for a row (idle state only).
  void SetPagesToRemove(int row, const PageChoice& pages);
  // The current control values; a run takes a copy when it starts.
  void SetRunSettings(const RunSettings& settings) { settings_ = settings; }
  const RunSettings& CurrentRunSettings() const { return settings_; }
  // How many rows a run may process at the same time, each by its own job
  // call on its own thread (clamped to 1..kMaxParallelRows; 1, the
  // default, is the plain sequential loop). Statuses and the report are
  // those of a sequential run: report rows are added in list order. With
  // more than 1 the job runner must accept concurrent calls. A run takes
  // the value when it starts.
  void SetParallelism(int rows);
  int Parallelism() const { return parallelism_; }
  // The rows of the last run whose jobs ended with an error, in list order.
  // Cleared when a run starts; complete once the run has finished.
  std::vector<FailedRow> FailedRows() const;
  // What the last Start decided (None before the first).
  TStartCheck LastStartCheck() const { return startCheck_; }

  // --- state ---
  AppState State() const;
  bool AnyWorkerBusy() const;
  platform::TBackgroundWorker& JobWorker() { return *run_; }
  platform::TBackgroundWorker& BackgroundWorkerAddFiles() { return *addFiles_; }
  platform::TBackgroundWorker& BackgroundWorkerAddDir() { return *addDir_; }

  // --- handlers ---
  // Initial panel texts and command states; arms the start-up timer.
  void WindowCreated();
  // Start: checks the list and the output settings, then starts the run.
  void StartClicked();
  void RemoveFile();
  void ClearAllClicked();
  void SettingsClicked();
  void OptionsClicked();
  // The view reports the current row (-1 for none) and the selected rows.
  void JobSelected(int current, const std::vector<int>& selected);
  void JobListKeyDown(int key, bool ctrl);
  void JobDoubleClicked();
  // Asks for confirmation. Returns true when the window may close and the
  // program end; false when it stays (No, or Yes while a worker is busy:
  // the window is hidden and the timer will cancel the worker).
  bool WindowClosing();
  // The one-shot timer: cancels the first busy worker (run, add files, add
  // folder) and waits for it, processing messages meanwhile.
  void TimerAddFilesTimer();

 private:
  class RunContext;
  class RowContext;
  void RunJobs(platform::TBackgroundWorker& worker);
  void RunRowsInParallel(platform::TBackgroundWorker& worker, int rowCount);
  void RunRow(int i, platform::TBackgroundWorker& worker, IJobContext& ctx);
  void RowFailed(int i, IJobContext& ctx, const std::string& message, std::size_t reportRowsBefore);
  void RunFinished(bool cancelled);
  void AddingComplete(bool cancelled);
  void UpdateSelectionCommands();
  void SetRowStatus(int i, const std::string& status);
  void SetRowStateIcon(int i, int icon);
  void SetRowOutcome(int i, TRowOutcome outcome, const std::string& reason);
  // Start's checks of the selections and of the files the run would
  // write; mark the rows and fill startCheck_. True when the run may start.
  // CheckSelections also reads every row's request for the run.
  bool CheckSelections(const std::vector<Job>& rows, const RunSettings& settings);
  bool CheckDestinations(const std::vector<Job>& rows, const RunSettings& settings);
  void EndProgram();

  IJobListView& view_;
  IJobRunner& runner_;
  std::function<void()> processMessages_;
  platform::LocaleFormats locale_;
  std::function<platform::LocalTime()> clock_;

  mutable std::mutex rowsMutex_;
  std::vector<Job> rows_;
  int current_ = -1;
  std::vector<int> selected_;
  RunSettings settings_;
  int parallelism_ = 1;
  TStartCheck startCheck_;

  // Run state: written before the run worker starts or on its thread;
  // completion reads it after the worker has finished.
  RunSettings runSettings_;
  std::vector<JobRequest> requests_;  // one per row, read at Start
  int runParallelism_ = 1;
  std::unique_ptr<ReportCollector> report_;
  int progress_ = 0;
  std::unique_ptr<RunContext> context_;
  mutable std::mutex failuresMutex_;
  std::vector<FailedRow> failures_;

  std::atomic<bool> closing_{false};
  std::atomic<bool> ended_{false};
  std::atomic<bool> destroying_{false};
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::unique_ptr<platform::TBackgroundWorker> run_, addFiles_, addDir_;
};

}  // namespace leafcutter::app
