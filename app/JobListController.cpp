#include "app/JobListController.h"

#include <sys/stat.h>
#include <algorithm>
#include <chrono>
#include <condition_variable>

#include <exception>
#include <filesystem>
#include <map>
#include <unordered_map>

#include "app/PageSelection.h"
#include "platform/FileSystem.h"

namespace leafcutter::app {
namespace {

std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

// The folder a report file goes into: "." for a bare file name.
std::string ReportFolder(const std::string& reportPath) {
  const std::filesystem::path parent = std::filesystem::path(reportPath).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

// A message fit for one line of a list: line breaks and tabs become blanks,
// and a very long text is cut at a UTF-8 character boundary.
std::string OneLineMessage(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  if (text.size() > kMaxFailureMessageBytes) {
    std::size_t cut = kMaxFailureMessageBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text = text.substr(0, cut) + "...";
  }
  return text.empty() ? std::string("Unknown error.") : text;
}

}  // namespace

// The job's view of the running controller; all calls on the run's thread.
class TJobListController::RunContext final : public IJobContext {
 public:
  explicit RunContext(TJobListController& owner) : owner_(owner) {}
  int RowCount() const override { return owner_.RowCount(); }
  Job Row(int i) const override {
    std::lock_guard lock(owner_.rowsMutex_);
    return owner_.rows_.at(static_cast<std::size_t>(i));
  }
  void SetStatus(int i, const std::string& status) override { owner_.SetRowStatus(i, status); }
  void SetStateIcon(int i, int icon) override { owner_.SetRowStateIcon(i, icon); }
  void SetOutcome(int i, TRowOutcome outcome, const std::string& reason) override {
    owner_.SetRowOutcome(i, outcome, reason);
  }
  void ScrollIntoView(int i) override { owner_.view_.ScrollRowIntoView(i); }
  void SetStatusText(const std::string& text) override { owner_.view_.SetStatusPanel(1, text); }
  const RunSettings& Settings() const override { return owner_.runSettings_; }
  ReportCollector* Report() override { return owner_.report_.get(); }
  const platform::LocaleFormats& Locale() const override { return owner_.locale_; }
  std::string ReportDateTimeNow() const override { return ReportDateTime(owner_.clock_(), owner_.locale_); }

 private:
  TJobListController& owner_;
};

// The context of one row processed beside others: the run's context, except
// that report rows go to a collector of the row's own, so the run can add
// them in list order whatever order the rows finish in.
class TJobListController::RowContext final : public IJobContext {
 public:
  RowContext(IJobContext& run, bool report, int format)
      : run_(run), report_(report ? std::make_unique<ReportCollector>(format) : nullptr) {}
  int RowCount() const override { return run_.RowCount(); }
  Job Row(int i) const override { return run_.Row(i); }
  void SetStatus(int i, const std::string& status) override { run_.SetStatus(i, status); }
  void SetStateIcon(int i, int icon) override { run_.SetStateIcon(i, icon); }
  void SetOutcome(int i, TRowOutcome outcome, const std::string& reason) override {
    run_.SetOutcome(i, outcome, reason);
  }
  void ScrollIntoView(int i) override { run_.ScrollIntoView(i); }
  void SetStatusText(const std::string& text) override { run_.SetStatusText(text); }
  const RunSettings& Settings() const override { return run_.Settings(); }
  ReportCollector* Report() override { return report_.get(); }
  const platform::LocaleFormats& Locale() const override { return run_.Locale(); }
  std::string ReportDateTimeNow() const override { return run_.ReportDateTimeNow(); }

 private:
  IJobContext& run_;
  std::unique_ptr<ReportCollector> report_;
};

TJobListController::TJobListController(IJobListView& view, IJobRunner& runner,
                                       platform::Dispatcher dispatch, std::function<void()> processMessages,
                                       platform::LocaleFormats locale,
                                       std::function<platform::LocalTime()> clock)
    : view_(view),
      runner_(runner),
      processMessages_(std::move(processMessages)),
      locale_(std::move(locale)),
      clock_(clock ? std::move(clock) : platform::LocalNow),
      settings_(DefaultRunSettings(locale_.DecimalSeparator)) {
  context_ = std::make_unique<RunContext>(*this);
  // Dispatched calls may still be queued when the controller goes away;
  // they check that it is alive and not being destroyed before they act.
  std::weak_ptr<int> alive = alive_;
  auto guard = [this, alive](auto&& call) {
    return [this, alive, call](auto... args) {
      if (!alive.expired() && !destroying_) (this->*call)(args...);
    };
  };
  auto showError = [this, alive](const std::string& message) {
    if (!alive.expired() && !destroying_)
      view_.ShowMessage(message, kCaptionError, MessageIcon::Error, false);
  };
  run_ = std::make_unique<platform::TBackgroundWorker>("BackgroundWorker1", dispatch, showError);
  addFiles_ = std::make_unique<platform::TBackgroundWorker>("BackgroundWorkerAddFiles", dispatch, showError);
  addDir_ = std::make_unique<platform::TBackgroundWorker>("BackgroundWorkerAddDir", dispatch, showError);
  run_->OnWork = [this](platform::TBackgroundWorker& w) { RunJobs(w); };
  run_->OnWorkComplete = guard(&TJobListController::RunFinished);
  addFiles_->OnWorkComplete = guard(&TJobListController::AddingComplete);
  addDir_->OnWorkComplete = guard(&TJobListController::AddingComplete);
}

TJobListController::~TJobListController() {
  destroying_ = true;  // the program is going away; completions have nothing to finish
  for (auto* w : {run_.get(), addFiles_.get(), addDir_.get()}) {
    w->Cancel();
    w->WaitFor();
  }
}

// ---- model ----

std::vector<Job> TJobListController::Rows() const {
  std::lock_guard lock(rowsMutex_);
  return rows_;
}

int TJobListController::RowCount() const {
  std::lock_guard lock(rowsMutex_);
  return static_cast<int>(rows_.size());
}

void TJobListController::AppendRow(const Job& job) {
  int index;
  {
    std::lock_guard lock(rowsMutex_);
    rows_.push_back(job);
    index = static_cast<int>(rows_.size()) - 1;
  }
  view_.RowAdded(index, job);
}

bool TJobListController::IsDuplicate(const std::string& path) const {
  std::lock_guard lock(rowsMutex_);
  return std::any_of(rows_.begin(), rows_.end(), [&](const Job& j) { return j.FilePath == path; });
}

void TJobListController::SetPagesToRemove(int row, const PageChoice& pages) {
  if (AnyWorkerBusy()) return;
  std::lock_guard lock(rowsMutex_);
  if (row >= 0 && row < static_cast<int>(rows_.size())) {
    rows_[static_cast<std::size_t>(row)].Kind = pages.Kind;
    rows_[static_cast<std::size_t>(row)].PagesToRemove = pages.Text;
  }
}

void TJobListController::SetRowStatus(int i, const std::string& status) {
  Job copy;
  {
    std::lock_guard lock(rowsMutex_);
    Job& row = rows_.at(static_cast<std::size_t>(i));
    row.Status = status;
    copy = row;
  }
  view_.RowUpdated(i, copy);
}

void TJobListController::SetRowStateIcon(int i, int icon) {
  Job copy;
  {
    std::lock_guard lock(rowsMutex_);
    Job& row = rows_.at(static_cast<std::size_t>(i));
    row.StateIcon = icon;
    copy = row;
  }
  view_.RowUpdated(i, copy);
}

void TJobListController::SetRowOutcome(int i, TRowOutcome outcome, const std::string& reason) {
  std::lock_guard lock(rowsMutex_);
  Job& row = rows_.at(static_cast<std::size_t>(i));
  row.Outcome = outcome;
  row.Reason = reason;
}

// ---- state ----

bool TJobListController::AnyWorkerBusy() const {
  return run_->IsWorking() || addFiles_->IsWorking() || addDir_->IsWorking();
}

AppState TJobListController::State() const {
  if (closing_) return AppState::Closing;
  if (run_->IsWorking()) return AppState::Running;
  if (addFiles_->IsWorking() || addDir_->IsWorking()) return AppState::Adding;
  return AppState::Idle;
}

void TJobListController::EndProgram() {
  if (!ended_.exchange(true)) view_.EndProgram();
}

// ---- handlers ----

void TJobListController::WindowCreated() {
  view_.SetStatusPanel(0, "File Count:0");
  view_.SetStatusPanel(1, "Status: No file.");
  view_.SetCommandEnabled(Command::Remove, false);
  view_.SetCommandEnabled(Command::ClearAll, false);
  view_.SetCommandEnabled(Command::Settings, false);
  view_.ShowProgress(false);
  view_.StartTimer(kCloseTimerMs);
}

void TJobListController::StartClicked() {
  if (AnyWorkerBusy() || closing_) return;
  startCheck_ = {};
  std::vector<Job> rows = Rows();
  if (rows.empty()) {
    startCheck_.Refusal = TStartRefusal::EmptyList;
    view_.ShowMessage(kMsgEmptyList, kCaptionWarningDots, MessageIcon::Error, false);
    return;
  }
  const RunSettings settings = settings_;
  if (!settings.OutputToInputFolder &&
      (Trim(settings.OutputFolder).empty() || !platform::DirectoryExists(settings.OutputFolder))) {
    startCheck_.Refusal = TStartRefusal::NoOutputFolder;
    view_.ShowMessage(kMsgNoOutputFolder, kCaptionWarningDots, MessageIcon::Error, false);
    return;
  }
  if (!CheckSelections(rows, settings)) {
    view_.ShowMessage(StartRefusalMessage(startCheck_, rows), kCaptionWarning, MessageIcon::Warning, false);
    return;
  }
  if (!CheckDestinations(rows, settings)) {
    view_.ShowMessage(StartRefusalMessage(startCheck_, rows), kCaptionWarning, MessageIcon::Warning, false);
    if (!AnyWorkerBusy()) view_.OpenOptionsDialog();
    return;
  }
  // The report is written last; a folder that is not there would fail it
  // only after every output was written.
  if (settings.CreateReport && !Trim(settings.ReportPath).empty() &&
      !platform::DirectoryExists(ReportFolder(settings.ReportPath))) {
    startCheck_.Refusal = TStartRefusal::NoReportFolder;
    startCheck_.Writer = {TFileRole::Report, -1, settings.ReportPath};
    view_.ShowMessage(StartRefusalMessage(startCheck_, rows), kCaptionWarning, MessageIcon::Warning, false);
    view_.OpenOptionsDialog();
    return;
  }

  runSettings_ = settings;
  runParallelism_ = parallelism_;
  report_.reset();
  {
    std::lock_guard lock(failuresMutex_);
    failures_.clear();
  }
  progress_ = 1;
  view_.SetProgressRange(0, static_cast<int>(rows.size()) + 1);
  view_.SetProgressPosition(progress_);
  view_.ShowProgress(true);
  view_.ShowBusyIndicator(true);
  run_->Start();
}

namespace {

// Identity of an existing file (hard links, a file system ignoring case).
struct FileId {
  dev_t Device = 0;
  ino_t Inode = 0;
  bool operator<(const FileId& o) const { return Device != o.Device ? Device < o.Device : Inode < o.Inode; }
};

bool IdOf(const std::string& path, FileId& id) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  id = {st.st_dev, st.st_ino};
  return true;
}

std::string RoleText(TFileRole role) {
  switch (role) {
    case TFileRole::Input:
      return "input file";
    case TFileRole::Output:
      return "output file";
    case TFileRole::Backup:
      return "backup file";
    case TFileRole::Report:
      return "report file";
  }
  return "file";
}

std::string Describe(const TNamedFile& f, const std::vector<Job>& rows) {
  std::string text = "the " + RoleText(f.Role) + " \u201C" + f.Path + "\u201D";
  if (f.Role != TFileRole::Input && f.Role != TFileRole::Report && f.Row >= 0 &&
      f.Row < static_cast<int>(rows.size()))
    text += " of \u201C" + rows[static_cast<std::size_t>(f.Row)].FilePath + "\u201D";
  return text;
}

}  // namespace

std::string StartRefusalMessage(const TStartCheck& check, const std::vector<Job>& rows) {
  switch (check.Refusal) {
    case TStartRefusal::None:
      return {};
    case TStartRefusal::EmptyList:
      return kMsgEmptyList;
    case TStartRefusal::NoOutputFolder:
      return kMsgNoOutputFolder;
    case TStartRefusal::NoReportFolder:
      return std::string(kMsgCantStart) + "The folder " + "\u201C" + ReportFolder(check.Writer.Path) +
             "\u201D of the report file does not exist.";
    case TStartRefusal::OutputIsInput:
      return kMsgSamePath;
    case TStartRefusal::MalformedSelection: {
      const Job* row = check.Writer.Row >= 0 && check.Writer.Row < static_cast<int>(rows.size())
                           ? &rows[static_cast<std::size_t>(check.Writer.Row)]
                           : nullptr;
      return std::string(kMsgCantStart) + "The page selection \u201C" + (row ? row->PagesToRemove : "") +
             "\u201D of \u201C" + (row ? row->FilePath : "") + "\u201D cannot be read: " + check.Detail + ".";
    }
    case TStartRefusal::DestinationClash: {
      std::string text = Describe(check.Writer, rows);
      text[0] = 'T';
      return std::string(kMsgCantStart) + text + " would replace " + Describe(check.Victim, rows) +
             ". Change the file name suffixes, the folders or the report file.";
    }
  }
  return {};
}

bool TJobListController::CheckSelections(const std::vector<Job>& rows, const RunSettings& settings) {
  bool ok = true;
  std::vector<bool> bad(rows.size(), false);
  requests_.assign(rows.size(), {});
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int row = static_cast<int>(i);
    try {
      // The one reading of the row's selection and the run's blank test.
      requests_[i] = RequestFor(rows[i], settings, locale_.DecimalSeparator);
    } catch (const SelectionError& e) {
      bad[i] = true;
      if (ok) {
        startCheck_.Refusal = TStartRefusal::MalformedSelection;
        startCheck_.Writer = {TFileRole::Input, row, rows[i].FilePath};
        startCheck_.Detail = e.what();
      }
      ok = false;
      SetRowOutcome(row, TRowOutcome::Refused, std::string("the page selection cannot be read: ") + e.what());
      SetRowStatus(row, "Error!");
      SetRowStateIcon(row, kIconFailed);
    }
  }
  if (ok) return true;
  // The other rows are fine; they read "Ready" again.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int row = static_cast<int>(i);
    if (bad[i]) continue;
    SetRowOutcome(row, TRowOutcome::Pending, {});
    SetRowStatus(row, "Ready");
  }
  return false;
}

// Every file the run would write (each row's output, its backup when asked
// for, the report) is checked against every input and every other file it
// writes, before anything is written. The only exception is a backup that
// names its own input: the job skips that backup and says so in the row.
bool TJobListController::CheckDestinations(const std::vector<Job>& rows, const RunSettings& settings) {
  std::unordered_map<std::string, TNamedFile> byKey;
  std::map<FileId, TNamedFile> inputIds;
  std::vector<std::string> inputKeys(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TNamedFile input{TFileRole::Input, static_cast<int>(i), rows[i].FilePath};
    inputKeys[i] = PathKey(rows[i].FilePath);
    byKey.emplace(inputKeys[i], input);
    FileId id;
    if (IdOf(rows[i].FilePath, id)) inputIds.emplace(id, input);
  }

  std::vector<bool> refused(rows.size(), false);
  bool ownInput = false, clash = false;
  auto refuse = [&](const TNamedFile& writer, const TNamedFile& victim) {
    for (int r : {writer.Row, victim.Row})
      if (r >= 0) refused[static_cast<std::size_t>(r)] = true;
    if (startCheck_.Refusal == TStartRefusal::None) {
      startCheck_.Refusal = TStartRefusal::DestinationClash;
      startCheck_.Writer = writer;
      startCheck_.Victim = victim;
    }
    clash = true;
  };
  // Enters a destination, or refuses it when it names a file already entered.
  auto enter = [&](const TNamedFile& file) {
    const std::string key = PathKey(file.Path);
    if (auto it = byKey.find(key); it != byKey.end()) {
      refuse(file, it->second);
      return;
    }
    FileId id;
    if (IdOf(file.Path, id)) {
      if (auto it = inputIds.find(id); it != inputIds.end()) {
        refuse(file, it->second);
        return;
      }
    }
    byKey.emplace(key, file);
  };

  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Job& r = rows[i];
    const int row = static_cast<int>(i);
    const TNamedFile output{TFileRole::Output, row, OutputPath(r, settings)};
    if (PathKey(output.Path) == inputKeys[i] || SameFile(output.Path, r.FilePath)) {
      ownInput = true;
      refused[i] = true;
    } else {
      enter(output);
    }
    if (settings.BackupDeleted) {
      const TNamedFile backup{TFileRole::Backup, row, BackupPath(r, settings, r.Kind == JobKind::BlankPages)};
      if (PathKey(backup.Path) != inputKeys[i] && !SameFile(backup.Path, r.FilePath)) enter(backup);
    }
  }
  if (settings.CreateReport && !Trim(settings.ReportPath).empty())
    enter({TFileRole::Report, -1, settings.ReportPath});

  if (ownInput) {
    // The same-path message of the window names the usual cause; it wins
    // over other clashes of the same Start.
    startCheck_ = {};
    startCheck_.Refusal = TStartRefusal::OutputIsInput;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::string out = OutputPath(rows[i], settings);
      if (PathKey(out) == inputKeys[i] || SameFile(out, rows[i].FilePath)) {
        startCheck_.Writer = {TFileRole::Output, static_cast<int>(i), out};
        startCheck_.Victim = {TFileRole::Input, static_cast<int>(i), rows[i].FilePath};
        break;
      }
    }
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int row = static_cast<int>(i);
    if (refused[i]) {
      SetRowOutcome(row, TRowOutcome::Refused, StartRefusalMessage(startCheck_, rows));
      SetRowStatus(row, "Error!");
      SetRowStateIcon(row, kIconFailed);
    } else {
      SetRowOutcome(row, TRowOutcome::Pending, {});
      SetRowStatus(row, "Ready");
      if (rows[i].StateIcon == kIconFailed) SetRowStateIcon(row, kIconWaiting);
    }
  }
  return !ownInput && !clash;
}

void TJobListController::SetParallelism(int rows) { parallelism_ = std::clamp(rows, 1, kMaxParallelRows); }

// An error escaping a job fails that row only: the rest of the list is still
// worked on, and the final message names the rows that failed.
void TJobListController::RunRow(int i, platform::TBackgroundWorker& worker, IJobContext& ctx) {
  const std::size_t reportRowsBefore = ctx.Report() ? ctx.Report()->RowCount() : 0;
  try {
    const JobRequest& request = requests_.at(static_cast<std::size_t>(i));
    const JobResult result = request.Kind == JobKind::BlankPages
                                 ? runner_.RunBlankPagesJob(i, request, worker, ctx)
                                 : runner_.RunSelectedPagesJob(i, request, worker, ctx);
    ShowJobResult(ctx, i, request.Kind, result);
    // A job that stopped for a cancellation did not finish its row.
    const Job row = ctx.Row(i);
    if (!worker.IsCancelled() && row.Outcome == TRowOutcome::Pending)
      ctx.SetOutcome(i, TRowOutcome::Done, {});
    // A row the job failed itself is listed in the final message too.
    if (row.Outcome == TRowOutcome::Failed) {
      std::lock_guard lock(failuresMutex_);
      failures_.push_back({i, row.Name, row.FilePath, OneLineMessage(row.Reason)});
    }
  } catch (const std::exception& e) {
    RowFailed(i, ctx, e.what(), reportRowsBefore);
  } catch (...) {
    RowFailed(i, ctx, "Unknown error.", reportRowsBefore);
  }
}

void TJobListController::RowFailed(int i, IJobContext& ctx, const std::string& message,
                                   std::size_t reportRowsBefore) {
  ctx.SetOutcome(i, TRowOutcome::Failed, OneLineMessage(message));
  ctx.SetStatus(i, "Failed!");
  ctx.SetStateIcon(i, kIconFailed);
  const Job row = ctx.Row(i);
  // One report row per job: the job may have added its own before failing.
  if (ReportCollector* report = ctx.Report(); report && report->RowCount() == reportRowsBefore)
    report->AddRow(ReportRow::Failed(row, ctx.ReportDateTimeNow()));
  std::lock_guard lock(failuresMutex_);
  failures_.push_back({i, row.Name, row.FilePath, OneLineMessage(message)});
}

std::vector<FailedRow> TJobListController::FailedRows() const {
  std::lock_guard lock(failuresMutex_);
  std::vector<FailedRow> rows = failures_;
  std::stable_sort(rows.begin(), rows.end(),
                   [](const FailedRow& a, const FailedRow& b) { return a.Row < b.Row; });
  return rows;
}

std::string CompletionMessage(const std::vector<FailedRow>& failed) {
  std::string text = kMsgDone;
  if (failed.empty()) return text;
  text += "\n\n";
  text += kMsgFailedFiles;
  const std::size_t shown = std::min(failed.size(), static_cast<std::size_t>(kMaxFailuresInMessage));
  for (std::size_t k = 0; k < shown; ++k) text += "\n" + failed[k].Name + ": " + failed[k].Message;
  if (failed.size() > shown) text += "\n... and " + std::to_string(failed.size() - shown) + " more.";
  return text;
}

void TJobListController::RunJobs(platform::TBackgroundWorker& worker) {
  if (runSettings_.CreateReport) report_ = std::make_unique<ReportCollector>(runSettings_.ReportFormat);
  const int n = RowCount();
  if (runParallelism_ > 1 && n > 1) {
    RunRowsInParallel(worker, n);
    return;
  }
  for (int i = 0; i < n; ++i) {
    if (worker.CancellationPending()) {
      worker.AcceptCancellation();
      break;
    }
    if (worker.IsCancelled()) break;  // a job accepted the cancellation
    RunRow(i, worker, *context_);
    view_.SetProgressPosition(++progress_);
  }
}

// Up to runParallelism_ rows at once, each in a worker slot of its own: a job
// polls and accepts cancellation on the worker it is given, and that must be
// the worker whose thread it runs on. The run's cancellation is checked
// before each row is started and passed on to the running rows, as a
// sequential job would see it. A failing job fails its own row only (RunRow).
void TJobListController::RunRowsInParallel(platform::TBackgroundWorker& worker, int n) {
  struct Slot {
    std::unique_ptr<platform::TBackgroundWorker> worker;
    std::unique_ptr<RowContext> context;
    int row = -1;
  };
  // Declared before the slots: a slot's completion uses them on its thread.
  std::mutex finishedMutex;
  std::condition_variable finished;
  std::vector<std::unique_ptr<RowContext>> rowReports(static_cast<std::size_t>(n));
  std::vector<Slot> slots(static_cast<std::size_t>(std::min(runParallelism_, n)));
  const auto direct = [](std::function<void()> f) { f(); };
  for (Slot& slot : slots) {
    slot.worker = std::make_unique<platform::TBackgroundWorker>(worker.Name(), direct, nullptr);
    slot.worker->OnWork = [this, &slot](platform::TBackgroundWorker& w) {
      RunRow(slot.row, w, *slot.context);
    };
    slot.worker->OnWorkComplete = [&finishedMutex, &finished](bool) {
      std::lock_guard lock(finishedMutex);
      finished.notify_all();
    };
  }

  int next = 0;
  bool stop = false, rowCancelled = false;
  for (;;) {
    // Collect the rows that have finished.
    for (Slot& slot : slots) {
      if (slot.row < 0 || slot.worker->IsWorking()) continue;
      slot.worker->WaitFor();
      rowCancelled = rowCancelled || slot.worker->IsCancelled();
      rowReports[static_cast<std::size_t>(slot.row)] = std::move(slot.context);
      slot.row = -1;
      view_.SetProgressPosition(++progress_);
    }
    if (rowCancelled) stop = true;
    // Start the next rows in list order.
    for (Slot& slot : slots) {
      if (stop || next >= n) break;
      if (slot.row >= 0) continue;
      if (worker.CancellationPending()) {
        worker.AcceptCancellation();
        stop = true;
        break;
      }
      slot.row = next++;
      slot.context =
          std::make_unique<RowContext>(*context_, runSettings_.CreateReport, runSettings_.ReportFormat);
      slot.worker->Start();
    }
    const bool anyRunning = std::any_of(slots.begin(), slots.end(), [](const Slot& s) { return s.row >= 0; });
    if (!anyRunning && (stop || next >= n)) break;
    if (worker.CancellationPending() || worker.IsCancelled())
      for (Slot& slot : slots)
        if (slot.row >= 0) slot.worker->Cancel();
    std::unique_lock lock(finishedMutex);
    finished.wait_for(lock, std::chrono::milliseconds(20), [&] {
      return std::any_of(slots.begin(), slots.end(),
                         [](const Slot& s) { return s.row >= 0 && !s.worker->IsWorking(); });
    });
  }

  // A job that accepted the cancellation ends the run as cancelled, as it
  // would have on the run's own worker.
  if (rowCancelled && !worker.IsCancelled()) worker.AcceptCancellation();
  if (report_ && !worker.IsCancelled())
    for (const auto& rowReport : rowReports)
      if (rowReport && rowReport->Report())
        for (const ReportRow& r : rowReport->Report()->Rows()) report_->AddRow(r);
}

void TJobListController::RunFinished(bool cancelled) {
  std::unique_ptr<ReportCollector> report = std::move(report_);
  // Closing during a run ends the program without a report, also when the
  // run happened to finish before the timer could cancel it.
  if (cancelled || closing_) {
    EndProgram();
    return;
  }
  if (runSettings_.CreateReport && report) {
    view_.SetStatusPanel(1, "Status: Reporting...");
    // A report that cannot be written is told, and the run still
    // finishes: the outputs are written and the window must not stay busy.
    try {
      report->Save(runSettings_.ReportPath);
    } catch (const std::exception& e) {
      view_.ShowMessage(e.what(), kCaptionError, MessageIcon::Error, false);
    }
  }
  const std::vector<FailedRow> failed = FailedRows();
  view_.ShowBusyIndicator(false);
  view_.SetStatusPanel(1, "Status: Complete");
  view_.ShowMessage(CompletionMessage(failed), kCaptionDone,
                    failed.empty() ? MessageIcon::Information : MessageIcon::Warning, false);
  view_.SetProgressPosition(0);
  view_.ShowProgress(false);
}

void TJobListController::AddingComplete(bool cancelled) {
  if (cancelled || closing_) {
    EndProgram();
    return;
  }
  if (RowCount() > 0) view_.SetCommandEnabled(Command::ClearAll, true);
  view_.ShowProgress(false);
  view_.SetStatusPanel(1, "Status: Ready");
}

void TJobListController::UpdateSelectionCommands() {
  view_.SetCommandEnabled(Command::Remove, current_ >= 0);
  view_.SetCommandEnabled(Command::Settings, current_ >= 0);
}

void TJobListController::JobSelected(int current, const std::vector<int>& selected) {
  const int n = RowCount();
  current_ = current >= 0 && current < n ? current : -1;
  selected_.clear();
  for (int s : selected)
    if (s >= 0 && s < n) selected_.push_back(s);
  std::sort(selected_.begin(), selected_.end());
  selected_.erase(std::unique(selected_.begin(), selected_.end()), selected_.end());
  UpdateSelectionCommands();
}

void TJobListController::RemoveFile() {
  if (AnyWorkerBusy()) return;
  std::vector<Job> rows = Rows();
  if (!rows.empty() && current_ < 0) {
    view_.ShowMessage(kMsgSelectToRemove, kCaptionWarning, MessageIcon::Warning, false);
  } else if (!rows.empty()) {
    const int remembered = current_;
    for (auto it = selected_.rbegin(); it != selected_.rend(); ++it) rows.erase(rows.begin() + *it);
    selected_.clear();
    current_ = -1;
    if (!rows.empty()) {
      current_ = std::min(remembered, static_cast<int>(rows.size()) - 1);
      selected_.push_back(current_);
    }
    {
      std::lock_guard lock(rowsMutex_);
      rows_ = rows;
    }
    view_.ShowRows(rows);
    view_.ShowSelection(current_, selected_);
    view_.FocusList();
    UpdateSelectionCommands();
  }
  view_.SetStatusPanel(0, "File Count: " + std::to_string(rows.size()));
  view_.SetStatusPanel(1, rows.empty() ? "Status: No file." : "Status: Ready.");
}

void TJobListController::ClearAllClicked() {
  if (AnyWorkerBusy() || RowCount() == 0) return;
  if (view_.ShowMessage(kMsgClearAll, kCaptionConfirm, MessageIcon::Confirmation, true) != MessageAnswer::Yes)
    return;
  {
    std::lock_guard lock(rowsMutex_);
    rows_.clear();
  }
  current_ = -1;
  selected_.clear();
  view_.ShowRows({});
  view_.ShowSelection(current_, selected_);
  UpdateSelectionCommands();
  view_.SetStatusPanel(0, "File Count: 0");
  view_.SetStatusPanel(1, "Status: no file");
  view_.SetCommandEnabled(Command::ClearAll, false);
}

void TJobListController::SettingsClicked() {
  if (AnyWorkerBusy() || current_ < 0) return;
  view_.OpenPageSelectionDialog(current_);
}

void TJobListController::OptionsClicked() {
  if (AnyWorkerBusy()) return;
  view_.OpenOptionsDialog();
}

void TJobListController::JobListKeyDown(int key, bool ctrl) {
  if (AnyWorkerBusy()) return;
  if (key == kKeyDelete) {
    RemoveFile();
  } else if (key == kKeyA && ctrl) {
    const int n = RowCount();
    selected_.clear();
    for (int i = 0; i < n; ++i) selected_.push_back(i);
    if (current_ < 0 && n > 0) current_ = 0;
    view_.ShowSelection(current_, selected_);
    UpdateSelectionCommands();
  }
}

void TJobListController::JobDoubleClicked() {
  if (AnyWorkerBusy() || current_ < 0) return;
  SettingsClicked();
}

bool TJobListController::WindowClosing() {
  if (view_.ShowMessage(kMsgExit, kCaptionConfirm, MessageIcon::Confirmation, true) != MessageAnswer::Yes)
    return false;
  if (!AnyWorkerBusy()) return true;
  closing_ = true;
  view_.HideWindow();
  view_.StartTimer(kCloseTimerMs);
  return false;
}

void TJobListController::TimerAddFilesTimer() {
  // The same timer also fires once a second after start-up; a run or an
  // add started in that second must not be cancelled by it. Only a close
  // the user confirmed cancels the busy worker.
  if (!closing_) return;
  for (auto* w : {run_.get(), addFiles_.get(), addDir_.get()}) {
    if (!w->IsWorking()) continue;
    w->Cancel();
    w->WaitFor(processMessages_);
    return;
  }
  // The task ended on its own between closing and this timer.
  EndProgram();
}

}  // namespace leafcutter::app
