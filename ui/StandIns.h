#pragma once
// TEMPORARY stand-ins used by the window program until the PDF engine's file
// analysis and the two removal jobs exist. Both are replaced, not extended:
// - TemporaryFileIntake adds a row per PDF file without opening it (page count
//   "?"), so the list, selection and commands can be used;
// - TTemporaryJobRunner marks every row "Failed!" and writes no output, so the
//   run loop, progress bar, completion and report can be exercised.

#include "app/JobRunner.h"
#include "ui/FileIntake.h"

#include <cstdint>
#include <string>

namespace leafcutter::ui {

// Bounds of the temporary folder search: candidates collected per request and
// folder depth below the chosen folder (guards against huge or looping trees).
inline constexpr std::size_t kMaxTemporaryIntakeFiles = 100000;
inline constexpr int kMaxTemporaryIntakeDepth = 64;

// Size text "#.## KB" style (bytes, KB, MB, GB with at most two decimals and the
// given decimal separator). TEMPORARY until the intake's own size format exists.
std::string TemporarySizeText(std::uintmax_t bytes, const std::string& decimalSeparator);

// TEMPORARY intake: every candidate that is an existing *.pdf file (any letter
// case) and not yet in the list becomes a row: Name, FilePath, size text,
// PageCount "?", the request's PagesToRemove, "Ready", icon 0. A folder
// request collects the folder's *.pdf files (sorted by name), and with
// subfolders those of every subfolder whose name does not begin with ".".
void TemporaryFileIntake(app::TFrmDazUrazazLogic& logic, app::IDazUrazazView& view, const TIntakeRequest& request);

// TEMPORARY job runner: each row shows "Processing...", then "Failed!" with
// the finished icon and, when a report is collected, a failed report row.
// A blank-page row that finds the run cancelled accepts the cancellation.
class TTemporaryJobRunner final : public app::IJobRunner {
public:
  void PART_PAGE_REMOVE(int row, platform::TBackgroundWorker& worker, app::IJobContext& ctx) override;
  void BLANK_PAGE_REMOVE(int row, platform::TBackgroundWorker& worker, app::IJobContext& ctx) override;
};

}  // namespace leafcutter::ui
