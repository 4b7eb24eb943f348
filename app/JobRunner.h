// The seam between the run loop and the two removal jobs. The run loop calls
// an IJobRunner for every row; the job reaches the rows, the settings of the
// run and the report through the IJobContext it is given.
#pragma once

#include <string>

#include "app/Job.h"
#include "app/ReportCollector.h"
#include "platform/BackgroundWorker.h"
#include "platform/LocaleFormats.h"

namespace leafcutter::app {

// What a job may see and change during a run. All calls are made on the
// run's worker thread; row and status updates are forwarded to the view.
class IJobContext {
 public:
  virtual ~IJobContext() = default;

  virtual int RowCount() const = 0;
  // A copy of row i.
  virtual Job Row(int i) const = 0;
  virtual void SetStatus(int i, const std::string& status) = 0;
  virtual void SetStateIcon(int i, int icon) = 0;
  // How row i ended and why (see TRowOutcome). A job that returns without
  // setting one counts as Done.
  virtual void SetOutcome(int i, TRowOutcome outcome, const std::string& reason) = 0;
  virtual void ScrollIntoView(int i) = 0;
  // Status-bar panel 1.
  virtual void SetStatusText(const std::string& text) = 0;
  // The settings taken when the run started.
  virtual const RunSettings& Settings() const = 0;
  // The report of the run, or null when CreateReport is off.
  virtual ReportCollector* Report() = 0;
  // The user's formats (tolerance decimal separator) and the report's
  // date-time text of now.
  virtual const platform::LocaleFormats& Locale() const = 0;
  virtual std::string ReportDateTimeNow() const = 0;

  // The common start of both jobs for row i: panel 1 shows
  // "Status: Processing..." + (i+1) + "/" + n, the row gets the processing
  // icon, is scrolled into view and reads "Processing...".
  void BeginRow(int i) {
    SetStatusText("Status: Processing..." + std::to_string(i + 1) + "/" + std::to_string(RowCount()));
    SetStateIcon(i, kIconProcessing);
    ScrollIntoView(i);
    SetStatus(i, "Processing...");
  }
};

// The two removal jobs. Each handles one row on the worker thread, as the
// request the run read for it says, and returns how it ended (the failures
// it expects, such as an input that cannot be loaded, too); the run turns
// the result into the row's outcome and status (ShowJobResult). A result
// left Pending changes neither (a job stopped by a cancellation, or one
// that set them itself). Any other error may be thrown: a malformed selection, an
// engine error, an input that changed or vanished since it was added. A job
// that cannot write its output or backup (disk full, folder removed or not
// writable, permission denied, a custom output folder gone during the run)
// throws; the run marks the row "Failed!" with the failed icon, adds a
// report row with an empty count unless the job added one, keeps the error's
// message (TJobListController::FailedRows) and goes on with the next row.
// Saves must replace files atomically, so nothing half-written stays under
// an output name. Before saving into the output or backup folder a job calls
// EnsureOutputFolder / EnsureBackupFolder (Job.h), which create the mirrored
// subfolders of KeepFolderStructure.
// Shows a job's result in row i: its outcome, its status text, then the
// finished icon (the failed one for Failed). Nothing for Pending.
inline void ShowJobResult(IJobContext& ctx, int i, JobKind kind, const JobResult& result) {
  if (result.Outcome == TRowOutcome::Pending) return;
  ctx.SetOutcome(i, result.Outcome, result.Reason);
  ctx.SetStatus(i, StatusText(kind, result));
  ctx.SetStateIcon(i, result.Outcome == TRowOutcome::Failed ? kIconFailed : kIconFinished);
}

class IJobRunner {
 public:
  virtual ~IJobRunner() = default;
  // Removes the pages of request.Spans.
  virtual JobResult RunSelectedPagesJob(int row, const JobRequest& request,
                                        platform::TBackgroundWorker& worker, IJobContext& ctx) = 0;
  // Removes the blank pages by request.Blank; polls worker.CancellationPending().
  virtual JobResult RunBlankPagesJob(int row, const JobRequest& request, platform::TBackgroundWorker& worker,
                                     IJobContext& ctx) = 0;
  // How much work may run at once during the next run (rows and the pages
  // of blank-page jobs together); called between runs.
  virtual void SetParallelism(int workers) {}
};

}  // namespace leafcutter::app
