#pragma once
// The seam between the window's three ways of adding files ("Add Files", "Add
// Folder", dropping) and the code that analyses candidates and appends rows.
// Toolkit-free on purpose: the real intake lives below the window and is
// handed in as a function object when the program starts.

#include <functional>
#include <string>
#include <vector>

#include "app/Job.h"

namespace leafcutter::app {
class IJobListView;
class TJobListController;
}  // namespace leafcutter::app

namespace leafcutter::ui {

enum class TIntakeSource { Files, Folder, Drop };

// What a "Page(s) to remove" text of the window asks for: its caption "All
// blank page(s)" is the blank-page job, any other text a page selection.
app::PageChoice PageChoiceOf(const std::string& pagesToRemove);

// One request to add files to the job list, made on the user-interface thread
// while no background task is busy.
struct TIntakeRequest {
  TIntakeSource Source = TIntakeSource::Files;
  // Files and Drop: candidate paths in the order chosen or dropped. Dropped
  // paths arrive already filtered: existing non-folder paths ending in ".pdf"
  // (any letter case).
  std::vector<std::string> Paths;
  // Folder: the folder chosen in the browser and its "Inlcude Subfolders" box.
  // The intake records Folder in every row it adds from it (Job::SourceFolder),
  // which "Keep output folder structure same as input folder." mirrors.
  std::string Folder;
  bool IncludeSubfolders = false;
  // "Page(s) to remove" of new rows: "All blank page(s)" when that choice is
  // selected in the page-selection dialog, otherwise the stored selection.
  std::string PagesToRemove;
};

// Adds the request's files: appends rows through the controller (AppendRow,
// IsDuplicate, its add-files/add-folder workers) and updates the panels and
// commands through the view. Failures are reported to the user, not thrown.
using TFileIntake = std::function<void(app::TJobListController& controller, app::IJobListView& view,
                                       const TIntakeRequest& request)>;

// True when path names an existing file or other non-folder whose extension,
// in lower case, is ".pdf" (how dropped paths are filtered).
bool IsPdfCandidate(const std::string& path);

}  // namespace leafcutter::ui
