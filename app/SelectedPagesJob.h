// The listed-page removal job and the real job runner of a run: it loads the
// input twice through the engine's typed API, writes the selected pages into
// the backup and the rest into the output, and reports the result in the row.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "app/JobRunner.h"

namespace leafcutter::app {
class PageSlots;
}

namespace leafcutter::app {

// A job failure that the run must not pass over silently: an output or
// backup that could not be written, a custom output folder that has gone,
// or an output path that names the input. The message names the file.
class JobWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Why a file could not be loaded, for messages: "cannot open PATH: " and the
// operating system's reason when the file cannot be opened at all, otherwise
// what the engine's code says; the code follows in parentheses.
std::string LoadFailureReason(const std::string& path, int engineCode);

// Removes the pages of request's selection from row's file. The selection is
// expanded once against the input's page count; that one list decides the
// backup (exactly those pages), the output (every other page) and the count,
// which is always input pages minus output pages. Returns the outcome and
// the count (ShowJobResult shows them, with the finished or failed icon) and
// adds the report row. Nothing is written when the input cannot be
// loaded or the selection names every page (Failed, report count empty) or
// no page of the file (NothingRemoved, "0 Page(s) removed!"). A backup whose path names the input is
// skipped and the status says so. Throws JobWriteError (or
// platform::FileWriteError) naming the file and the reason when the output
// or backup cannot be made or written, and std::runtime_error with the
// engine's message when a page operation fails.
// Stateless: rows may run on several threads at once.
JobResult RunSelectedPagesJob(int row, const JobRequest& request, IJobContext& ctx);

// The job runner used by the window and leafcutter-cli. It holds only the
// page slots that bound how many pages are rendered at once (shared by rows
// run in parallel), so the run may call it for several rows at once.
class TEngineJobRunner final : public IJobRunner {
 public:
  // pageSlots: pages rendered at once across the run; 0 gives the number
  // of cores.
  explicit TEngineJobRunner(int pageSlots = 0);
  ~TEngineJobRunner() override;
  JobResult RunSelectedPagesJob(int row, const JobRequest& request, platform::TBackgroundWorker& worker,
                                IJobContext& ctx) override;
  JobResult RunBlankPagesJob(int row, const JobRequest& request, platform::TBackgroundWorker& worker,
                             IJobContext& ctx) override;
  // Pages rendered at once across the run (0: the number of cores).
  void SetParallelism(int workers) override;

 private:
  std::unique_ptr<PageSlots> slots_;
};

}  // namespace leafcutter::app
