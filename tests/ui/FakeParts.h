#pragma once
// Test-only parts for wiring tests that need no PDF files:
// - FakeFileIntake adds a row per existing *.pdf path without opening it
//   (page count "?"), synchronously, so list and commands can be driven at once;
// - FakeJobRunner marks every row "Failed!" and writes no output, so the run
//   loop, progress, completion and report can be checked.

#include "app/JobRunner.h"
#include "ui/FileIntake.h"

namespace leafcutter::ui::test {

// Every candidate that is an existing *.pdf file (any letter case) and not yet
// listed becomes a row: Name, FilePath, size text, PageCount "?", the request's
// PagesToRemove, "Ready", icon 0. A folder request collects the folder's *.pdf
// files (with subfolders when asked) through the application's folder search.
void FakeFileIntake(app::TJobListController& controller, app::IJobListView& view,
                    const TIntakeRequest& request);

// Each row shows "Processing...", then "Failed!" with the failed icon and,
// when a report is collected, a failed report row. A blank-page row that finds
// the run cancelled accepts the cancellation.
class FakeJobRunner final : public app::IJobRunner {
 public:
  app::JobResult RunSelectedPagesJob(int row, const app::JobRequest& request,
                                     platform::TBackgroundWorker& worker, app::IJobContext& ctx) override;
  app::JobResult RunBlankPagesJob(int row, const app::JobRequest& request,
                                  platform::TBackgroundWorker& worker, app::IJobContext& ctx) override;
};

}  // namespace leafcutter::ui::test
