/*
 * Supplies window tests with list rows and job outcomes without parsing a PDF. FakeFileIntake
 * turns a request into rows on the controller, then brings the view's scrolling, status panels and
 * Clear All command up to date. Both FakeJobRunner methods end in one helper that reports the row
 * as failed through the job context; the blank-page job first looks for a pending cancellation.
 */
#include "FakeParts.h"

#include "app/FileIntake.h"
#include "app/JobListController.h"

#include <filesystem>

namespace leafcutter::ui::test {

namespace fs = std::filesystem;

void FakeFileIntake(app::TJobListController& controller, app::IJobListView& view,
                    const TIntakeRequest& request) {
  std::vector<std::string> candidates;
  if (request.Source == TIntakeSource::Folder) {
    if (request.IncludeSubfolders)
      app::FindFiles(candidates, request.Folder, app::kPdfMask);
    else
      app::FindFileInDir(candidates, request.Folder, app::kPdfMask);
  } else {
    candidates = request.Paths;
  }
  for (const std::string& path : candidates) {
    if (!IsPdfCandidate(path) || controller.IsDuplicate(path)) continue;
    // With an error code, file_size does not throw on a file it cannot measure; the row is still
    // added, with "?" as its size.
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    app::Job job;
    job.Name = fs::path(path).filename().string();
    job.FileSize = ec ? std::string("?") : app::FormatByteSize(size, ".");
    job.PageCount = "?";
    job.Kind = PageChoiceOf(request.PagesToRemove).Kind;
    job.PagesToRemove = request.PagesToRemove;
    job.FilePath = path;
    if (request.Source == TIntakeSource::Folder) job.SourceFolder = request.Folder;
    controller.AppendRow(job);
  }
  const int rows = controller.RowCount();
  view.ScrollRowIntoView(rows - 1);
  view.SetStatusPanel(0, "File Count: " + std::to_string(rows));
  view.SetStatusPanel(1, "Status: Ready");
  if (rows > 0) view.SetCommandEnabled(app::Command::ClearAll, true);
}

namespace {

void MarkFailed(int row, app::IJobContext& ctx) {
  ctx.BeginRow(row);
  ctx.SetOutcome(row, app::TRowOutcome::Failed, "failed on purpose");
  ctx.SetStatus(row, "Failed!");
  ctx.SetStateIcon(row, app::kIconFailed);
  // The collector is null when the run keeps no report, and the row is then only marked in the
  // list.
  if (app::ReportCollector* report = ctx.Report())
    report->AddRow(app::ReportRow::Failed(ctx.Row(row), ctx.ReportDateTimeNow()));
}

}  // namespace

app::JobResult FakeJobRunner::RunSelectedPagesJob(int row, const app::JobRequest&,
                                                  platform::TBackgroundWorker&, app::IJobContext& ctx) {
  MarkFailed(row, ctx);
  return {};
}

app::JobResult FakeJobRunner::RunBlankPagesJob(int row, const app::JobRequest&,
                                               platform::TBackgroundWorker& worker, app::IJobContext& ctx) {
  // Tested before the row is begun, so a cancelled run leaves this row's status and icon as they
  // were.
  if (worker.CancellationPending()) {
    worker.AcceptCancellation();
    return {};
  }
  MarkFailed(row, ctx);
  return {};
}

}  // namespace leafcutter::ui::test
