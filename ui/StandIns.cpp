/*
 * Turns a request for files into rows of the job list, and gives job rows a failed result when
 * they are run. TemporaryFileIntake takes paths from a folder walk or straight from the request,
 * appends a row for each one that passes its checks, then updates the view once. The runner's
 * methods process no pages; they report through MarkFailed, which changes the row and adds to the
 * report if there is one.
 */
#include "ui/StandIns.h"

#include "app/dazurazaz.h"
#include "platform/LocaleFormats.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace leafcutter::ui {

namespace fs = std::filesystem;

namespace {

// Files of one folder (and, when asked, of its subfolders, depth first) whose
// names end in ".pdf" in any letter case.
void CollectPdfFiles(const fs::path& folder, bool subfolders, int depth, std::vector<std::string>& out) {
  // The starting folder has depth 0. Reaching either limit ends the walk quietly and keeps what
  // was found so far.
  if (depth > kMaxTemporaryIntakeDepth || out.size() >= kMaxTemporaryIntakeFiles) return;
  std::vector<fs::path> files, folders;
  // With error codes in place of exceptions, a folder that cannot be listed ends its own loop, and
  // the entries already found still count.
  std::error_code ec;
  for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::path& p = it->path();
    // Kept apart from ec, so an entry whose type cannot be read does not end the loop. Folders
    // whose names begin with a dot are left out of the walk.
    std::error_code typeEc;
    if (it->is_directory(typeEc)) {
      // Links to folders are not followed: they could lead back up the tree.
      if (subfolders && !it->is_symlink(typeEc) && p.filename().string().rfind('.', 0) != 0) folders.push_back(p);
    } else if (IsPdfCandidate(p.string())) {
      files.push_back(p);
    }
  }
  // Directory order is unspecified, so sorting makes the rows come out the same each time: a
  // folder's own files first, then each subfolder in turn.
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  for (const fs::path& f : files) {
    if (out.size() >= kMaxTemporaryIntakeFiles) return;
    out.push_back(f.string());
  }
  for (const fs::path& f : folders) CollectPdfFiles(f, subfolders, depth + 1, out);
}

}  // namespace

std::string TemporarySizeText(std::uintmax_t bytes, const std::string& decimalSeparator) {
  struct Unit { double size; const char* name; };
  const Unit units[] = {{1073741824.0, " GB"}, {1048576.0, " MB"}, {1024.0, " KB"}};
  double value = static_cast<double>(bytes);
  const char* name = " bytes";
  for (const Unit& u : units) {
    // Units run from large to small and the comparison is strict: 1536 becomes 1.5 in KB, while
    // exactly 1024 stays in bytes.
    if (value > u.size) {
      value /= u.size;
      name = u.name;
      break;
    }
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string s = text;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s == "0") s.clear();
  const std::size_t dot = s.find('.');
  if (dot != std::string::npos) s.replace(dot, 1, decimalSeparator);
  return s + name;
}

void TemporaryFileIntake(app::TFrmDazUrazazLogic& logic, app::IDazUrazazView& view, const TIntakeRequest& request) {
  std::vector<std::string> candidates;
  if (request.Source == TIntakeSource::Folder) {
    if (!request.Folder.empty()) CollectPdfFiles(request.Folder, request.IncludeSubfolders, 0, candidates);
  } else {
    candidates = request.Paths;
  }
  const std::string separator = platform::UserLocaleFormats().DecimalSeparator;
  for (const std::string& path : candidates) {
    // Paths from the folder walk have already passed IsPdfCandidate; the test is for those taken
    // directly from the request.
    if (!IsPdfCandidate(path) || logic.IsDuplicate(path)) continue;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    app::Job job;
    job.Name = fs::path(path).filename().string();
    // A file whose size cannot be read still gets its row, with a question mark for the size.
    job.FileSize = ec ? std::string("?") : TemporarySizeText(size, separator);
    job.PageCount = "?";
    job.PagesToRemove = request.PagesToRemove;
    job.FilePath = path;
    // Recorded for "Keep output folder structure same as input folder.".
    if (request.Source == TIntakeSource::Folder) job.SourceFolder = request.Folder;
    logic.AppendRow(job);
  }
  // Counted after the loop, so rows that were already in the list are included and ClearAll can be
  // enabled even if this request added none.
  const int rows = logic.RowCount();
  view.ScrollRowIntoView(rows - 1);
  view.SetStatusPanel(0, "File Count: " + std::to_string(rows));
  view.SetStatusPanel(1, "Status: Ready");
  if (rows > 0) view.SetCommandEnabled(app::Command::ClearAll, true);
}

namespace {

// BeginRow comes before the status and icon changes. The report line is added only when the
// context has a collector.
void MarkFailed(int row, app::IJobContext& ctx) {
  ctx.BeginRow(row);
  ctx.SetStatus(row, "Failed!");
  ctx.SetStateIcon(row, app::kIconFinished);
  if (app::ReportCollector* report = ctx.Report())
    report->AddRow(app::ReportRow::Failed(ctx.Row(row), ctx.ReportDateTimeNow()));
}

}  // namespace

void TTemporaryJobRunner::PART_PAGE_REMOVE(int row, platform::TBackgroundWorker&, app::IJobContext& ctx) {
  MarkFailed(row, ctx);
}

void TTemporaryJobRunner::BLANK_PAGE_REMOVE(int row, platform::TBackgroundWorker& worker, app::IJobContext& ctx) {
  // A pending cancellation is accepted before the row is touched, so the row is not marked failed
  // and gets no report line.
  if (worker.CancellationPending()) {
    worker.AcceptCancellation();
    return;
  }
  MarkFailed(row, ctx);
}

}  // namespace leafcutter::ui
