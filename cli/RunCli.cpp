#include "cli/RunCli.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <string_view>
#include <thread>

#include "LeafcutterVersion.h"
#include "app/JobListController.h"
#include "cli/CliArgs.h"
#include "cli/CliIntake.h"
#include "cli/CommandTable.h"
#include "cli/Commands.h"
#include "cli/PathExpansion.h"
#include "platform/FileSystem.h"

namespace leafcutter::cli {
namespace {

constexpr std::string_view kVersion = LEAFCUTTER_VERSION;

// Set by the signal handlers, polled by the main loop. Lock-free, so
// setting it from a handler is safe.
std::atomic<int> gInterrupt{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnStopSignal(int) { gInterrupt.store(1); }

// Installs the SIGINT and SIGTERM handlers for the life of a run. Each
// handler resets itself to the default, so a second signal ends the
// process even if the run does not stop.
class StopSignals {
 public:
  StopSignals() {
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &sa, &oldInt_);
    sigaction(SIGTERM, &sa, &oldTerm_);
  }
  ~StopSignals() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct sigaction oldInt_ {
  }, oldTerm_{};
};

// The user-interface thread's queue: the run's worker hands its calls here
// and the main thread runs them.
class UiQueue {
 public:
  void Post(std::function<void()> f) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(f));
  }
  void Drain() {
    for (;;) {
      std::function<void()> f;
      {
        std::lock_guard lock(mutex_);
        if (calls_.empty()) return;
        f = std::move(calls_.front());
        calls_.pop_front();
      }
      f();
    }
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> calls_;
};

// One output line: a refused path, or a row of the list.
struct Line {
  std::string Path;  // as the user named the file
  int Row = -1;
  std::string Refusal;
};

// The command-line window: prints status lines in list order as rows finish,
// progress and messages on the error stream, and answers the only question
// of a command-line run (closing) with Yes. Calls marked [worker] in the
// view interface are queued for the main thread.
class CliView final : public app::IJobListView {
 public:
  CliView(UiQueue& queue, std::ostream& out, std::ostream& err, bool progress, std::vector<Line> lines)
      : queue_(queue), out_(out), err_(err), progress_(progress), lines_(std::move(lines)) {}

  void SetRowCount(int n) {
    statuses_.assign(static_cast<std::size_t>(n), "Ready");
    finished_.assign(static_cast<std::size_t>(n), false);
    names_.assign(static_cast<std::size_t>(n), "");
  }
  void SetRowName(int row, const std::string& name) { names_.at(static_cast<std::size_t>(row)) = name; }

  // Prints the lines not printed yet that are settled: refusals and
  // finished rows, stopping at the first row still open. With all, every
  // remaining line is printed with the row's current status.
  void FlushLines(bool all) {
    for (; next_ < lines_.size(); ++next_) {
      const Line& l = lines_[next_];
      if (l.Row < 0) {
        out_ << l.Path << '\t' << l.Refusal << '\n';
        continue;
      }
      const auto r = static_cast<std::size_t>(l.Row);
      if (!all && !finished_[r]) break;
      out_ << l.Path << '\t' << statuses_[r] << '\n';
    }
    out_.flush();
  }
  void SetStatuses(const std::vector<app::Job>& rows) {
    for (std::size_t i = 0; i < rows.size() && i < statuses_.size(); ++i) statuses_[i] = rows[i].Status;
  }

  int FinishedCount() const { return static_cast<int>(std::count(finished_.begin(), finished_.end(), true)); }

  // errorAfterStart: a message shown once the run had started (the report
  // could not be written). While holdMessages is set (Start), messages are
  // kept for the caller, which words a refusal for the command line.
  bool started = false, doneShown = false, ended = false, errorAfterStart = false, holdMessages = false;
  std::string lastMessage;

  // --- IJobListView, main thread ---
  app::MessageAnswer ShowMessage(const std::string& text, const std::string&, app::MessageIcon,
                                 bool yesNo) override {
    if (yesNo) return text == app::kMsgExit ? app::MessageAnswer::Yes : app::MessageAnswer::No;
    // The final message, which may go on with the failed files; those
    // are printed from the controller's list instead.
    if (text.rfind(app::kMsgDone, 0) == 0) {
      doneShown = true;
      return app::MessageAnswer::Ok;
    }
    lastMessage = text;
    if (holdMessages) return app::MessageAnswer::Ok;
    errorAfterStart = errorAfterStart || started;
    err_ << kProgramName << ": " << text << '\n';
    return app::MessageAnswer::Ok;
  }
  void ShowRows(const std::vector<app::Job>&) override {}
  void ShowSelection(int, const std::vector<int>&) override {}
  void FocusList() override {}
  void SetCommandEnabled(app::Command, bool) override {}
  void OpenOptionsDialog() override {}
  void OpenPageSelectionDialog(int) override {}
  void ShowBusyIndicator(bool visible) override { started = started || visible; }
  void ShowProgress(bool) override {}
  void SetProgressRange(int, int) override {}
  void HideWindow() override {}
  void StartTimer(int) override {}  // the main loop cancels at once instead
  void EndProgram() override { ended = true; }

  // --- [worker] ---
  void RowUpdated(int index, const app::Job& row) override {
    queue_.Post(
        [this, index, status = row.Status, icon = row.StateIcon] { OnRowUpdated(index, status, icon); });
  }
  void RowAdded(int, const app::Job&) override {}
  void ScrollRowIntoView(int) override {}
  void SetStatusPanel(int, const std::string&) override {}
  void SetProgressPosition(int) override {}

 private:
  void OnRowUpdated(int index, const std::string& status, int icon) {
    if (index < 0 || index >= static_cast<int>(statuses_.size())) return;
    const auto i = static_cast<std::size_t>(index);
    if (progress_ && status == "Processing..." && statuses_[i] != status)
      err_ << '[' << index + 1 << '/' << statuses_.size() << "] " << names_[i] << std::endl;
    statuses_[i] = status;
    const bool settled = icon == app::kIconFinished || icon == app::kIconFailed;
    if (settled && status != "Processing..." && !finished_[i]) {
      finished_[i] = true;
      FlushLines(false);
    }
  }

  UiQueue& queue_;
  std::ostream& out_;
  std::ostream& err_;
  bool progress_;
  std::vector<Line> lines_;
  std::size_t next_ = 0;
  std::vector<std::string> statuses_, names_;
  std::vector<bool> finished_;
};

bool EndsWithCsv(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return ext == ".csv";
}

app::RunSettings MakeSettings(const RemoveArgs& a, const platform::LocaleFormats& locale) {
  app::RunSettings s = app::DefaultRunSettings(locale.DecimalSeparator);
  s.OutputToInputFolder = a.OutputDir.empty();
  s.OutputFolder = a.OutputDir;
  s.OutputSuffix = a.Suffix;
  s.BackupDeleted = !a.BackupDir.empty();
  s.BackupFolder = a.BackupDir;
  s.BackupSuffix = a.BackupSuffix;
  s.CreateReport = !a.Report.empty();
  s.ReportFormat = EndsWithCsv(a.Report) ? app::ReportCollector::kCsv : app::ReportCollector::kText;
  s.ReportPath = a.Report;
  s.KeepFolderStructure = a.KeepStructure;
  s.Password = a.Password.value_or(std::string());
  ApplyBlanknessOptions(a.Blankness, locale.DecimalSeparator, s);
  return s;
}

std::string RoleName(app::TFileRole role) {
  switch (role) {
    case app::TFileRole::Input:
      return "input";
    case app::TFileRole::Output:
      return "output";
    case app::TFileRole::Backup:
      return "backup";
    case app::TFileRole::Report:
      return "report";
  }
  return "file";
}

// "the output out/a-Clean.pdf of tree/a.pdf", with the file as the user named it.
std::string FileText(const app::TNamedFile& f, const std::vector<Line>& lines) {
  auto named = [&](int row) {
    for (const Line& l : lines)
      if (l.Row == row) return l.Path;
    return std::string();
  };
  if (f.Role == app::TFileRole::Input) return "the input " + named(f.Row);
  std::string text = "the " + RoleName(f.Role) + " " + f.Path;
  if (f.Role != app::TFileRole::Report) text += " of " + named(f.Row);
  return text;
}

// The one-line reason of a refused Start, worded for the command line.
std::string RefusalLine(const app::TStartCheck& check, const std::vector<app::Job>& rows,
                        const std::vector<Line>& lines, const RemoveArgs& a) {
  using app::TFileRole;
  switch (check.Refusal) {
    case app::TStartRefusal::None:
      return {};
    case app::TStartRefusal::EmptyList:
      return app::kMsgEmptyList;
    case app::TStartRefusal::NoOutputFolder:
      return app::kMsgNoOutputFolder;
    case app::TStartRefusal::NoReportFolder: {
      const std::filesystem::path folder = std::filesystem::path(check.Writer.Path).parent_path();
      return "report folder not found: " + folder.string() + "; nothing was written";
    }
    case app::TStartRefusal::MalformedSelection:
      return "--pages: " + check.Detail;
    case app::TStartRefusal::OutputIsInput:
      return FileText(check.Writer, lines) + " would replace that input; give a --suffix or an --output-dir";
    case app::TStartRefusal::DestinationClash:
      break;
  }
  const app::TNamedFile& w = check.Writer;
  const app::TNamedFile& v = check.Victim;
  std::string hint;
  if (w.Role == TFileRole::Report || v.Role == TFileRole::Report) {
    hint = "choose another --report file";
  } else if (v.Role == TFileRole::Input) {
    hint = "choose another suffix or folder";
  } else if (w.Row == v.Row) {
    hint = "give --suffix and --backup-suffix different values, or a --backup-dir apart from the outputs";
  } else {
    const bool fromFolders = w.Row >= 0 && v.Row >= 0 &&
                             !rows[static_cast<std::size_t>(w.Row)].SourceFolder.empty() &&
                             !rows[static_cast<std::size_t>(v.Row)].SourceFolder.empty();
    hint = fromFolders && !a.KeepStructure && !a.OutputDir.empty()
               ? "use --keep-structure to keep files of different subfolders apart"
               : "files of the same name need different output folders";
  }
  return FileText(w, lines) + " would replace " + FileText(v, lines) + "; " + hint;
}

int DefaultJobs() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(static_cast<int>(cores == 0 ? 1 : cores), 1, kMaxJobs);
}

int RunRemove(const RemoveArgs& a, app::IJobRunner& runner, std::ostream& out, std::ostream& err) {
  gInterrupt.store(0);
  if (!a.BackupDir.empty() && !platform::DirectoryExists(a.BackupDir)) {
    err << kProgramName << ": backup folder not found: " << a.BackupDir << '\n';
    return kExitUsage;
  }
  const app::PageChoice pages = a.Blank ? app::PageChoice::Blank() : app::PageChoice::Listed(a.Pages);

  // Rows in the order given; refusals keep their place among them.
  std::vector<Line> lines;
  std::vector<app::Job> rows;
  std::vector<std::string> keys;
  bool refused = false;
  for (const PathEntry& e : ExpandPaths(a.Paths, a.Recursive)) {
    if (!e.Refusal.empty()) {
      lines.push_back({e.Path, -1, e.Refusal});
      refused = true;
      continue;
    }
    IntakeResult intake = MakeRow(e.Path, pages, a.Password);
    if (!intake.Row) {
      lines.push_back({e.Path, -1, intake.Refusal});
      refused = true;
      continue;
    }
    // The same file named twice is worked on once, as in the window.
    if (std::find(keys.begin(), keys.end(), intake.Row->FilePath) != keys.end()) continue;
    keys.push_back(intake.Row->FilePath);
    if (!e.Folder.empty()) {
      // Absolute like the row's FilePath, so the file's place below it
      // can be mirrored by --keep-structure.
      std::error_code ec;
      const std::filesystem::path folder = std::filesystem::absolute(e.Folder, ec).lexically_normal();
      if (!ec) intake.Row->SourceFolder = folder.string();
    }
    lines.push_back({e.Path, static_cast<int>(rows.size()), {}});
    rows.push_back(*intake.Row);
  }

  const bool progress = a.Progress == ProgressMode::Shown ||
                        (a.Progress == ProgressMode::Auto && &err == &std::cerr && ::isatty(STDERR_FILENO));
  UiQueue queue;
  CliView view(queue, out, err, progress, lines);
  view.SetRowCount(static_cast<int>(rows.size()));
  for (std::size_t i = 0; i < rows.size(); ++i) view.SetRowName(static_cast<int>(i), rows[i].Name);

  if (rows.empty() && refused) {
    view.FlushLines(true);
    return kExitFailed;
  }

  const platform::LocaleFormats locale = platform::UserLocaleFormats();
  app::TJobListController logic(
      view, runner, [&queue](std::function<void()> f) { queue.Post(std::move(f)); },
      [&queue] { queue.Drain(); }, locale);
  for (const app::Job& row : rows) logic.AppendRow(row);
  logic.SetRunSettings(MakeSettings(a, locale));
  logic.SetParallelism(a.Jobs > 0 ? a.Jobs : DefaultJobs());
  runner.SetParallelism(a.Jobs > 0 ? a.Jobs : DefaultJobs());

  StopSignals signals;
  view.holdMessages = true;
  logic.StartClicked();
  view.holdMessages = false;
  queue.Drain();
  if (const app::TStartCheck check = logic.LastStartCheck(); check.Refusal != app::TStartRefusal::None) {
    // Refused before anything was written: the statuses of the rows and
    // one line saying why.
    const std::vector<app::Job> finalRows = logic.Rows();
    if (check.Refusal != app::TStartRefusal::EmptyList &&
        check.Refusal != app::TStartRefusal::NoOutputFolder &&
        check.Refusal != app::TStartRefusal::NoReportFolder) {
      view.SetStatuses(finalRows);
      view.FlushLines(true);
    }
    err << kProgramName << ": " << RefusalLine(check, finalRows, lines, a) << '\n';
    return kExitUsage;
  }
  if (!view.started) {
    // Start did not run for another reason; say what it said.
    err << kProgramName << ": " << (view.lastMessage.empty() ? "the run did not start" : view.lastMessage)
        << '\n';
    return kExitFailed;
  }

  bool stopping = false;
  logic.JobWorker().WaitFor([&] {
    queue.Drain();
    if (!stopping && gInterrupt.load() != 0) {
      stopping = true;
      // As closing the window during a run: confirmed, then the run is
      // cancelled before its next file and ends without a report.
      if (!logic.WindowClosing()) logic.TimerAddFilesTimer();
    }
  });
  queue.Drain();

  // Every file not done in full: "<file>: <reason>", the file as the user
  // named it. The exit status comes from these outcomes, not the texts.
  const std::vector<app::Job> finalRows = logic.Rows();
  bool allDone = true;
  auto printFailures = [&] {
    for (const Line& l : lines) {
      if (l.Row < 0) continue;
      const app::Job& row = finalRows[static_cast<std::size_t>(l.Row)];
      switch (row.Outcome) {
        case app::TRowOutcome::Done:
          break;
        case app::TRowOutcome::Pending:
          allDone = false;
          break;
        case app::TRowOutcome::NothingRemoved:
          allDone = false;
          err << l.Path << ": warning: " << row.Reason << '\n';
          break;
        case app::TRowOutcome::DoneWithoutBackup:
        case app::TRowOutcome::Failed:
        case app::TRowOutcome::Refused:
          allDone = false;
          err << l.Path << ": " << row.Reason << '\n';
          break;
      }
    }
    err.flush();
  };
  if (view.ended) {
    // Cancelled by a signal, or ended by a failure whose message is printed.
    view.FlushLines(false);
    printFailures();
    if (stopping) {
      err << kProgramName << ": interrupted: " << view.FinishedCount() << " of " << rows.size()
          << " file(s) done, no report written\n";
      return kExitInterrupted;
    }
    return kExitFailed;
  }
  view.SetStatuses(finalRows);
  view.FlushLines(true);
  printFailures();
  if (!view.doneShown || view.errorAfterStart) return kExitFailed;  // the report could not be written
  return !refused && allDone ? kExitOk : kExitFailed;
}

int Dispatch(const std::vector<std::string>& args, app::IJobRunner& runner, std::ostream& out,
             std::ostream& err) {
  if (args.empty()) {
    err << kProgramName << ": a command is required (see --help)\n";
    return kExitUsage;
  }
  const std::string& cmd = args[0];
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    PrintHelp(kVersion, out);
    return kExitOk;
  }
  if (cmd == "--version") {
    out << kProgramName << ' ' << kVersion << '\n';
    return kExitOk;
  }
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  try {
    if (cmd == "remove") return RunRemove(ParseRemoveArgs(rest), runner, out, err);
    if (cmd == "scan") return RunScan(ParseScanArgs(rest), out, err);
    if (cmd == "info") return RunInfo(ParseInfoArgs(rest), out, err);
    if (cmd == "copy-pages") return RunCopyPages(ParseCopyPagesArgs(rest), out, err);
    if (cmd == "render") return RunRender(ParseRenderArgs(rest), out, err);
  } catch (const HelpRequested& help) {
    PrintCommandHelp(help.Command, out);
    return kExitOk;
  } catch (const UsageError& e) {
    err << kProgramName << ": " << e.what() << '\n';
    return kExitUsage;
  }
  err << kProgramName << ": unknown command '" << cmd << "'\n";
  return kExitUsage;
}

}  // namespace

void RequestInterrupt() { gInterrupt.store(1); }
bool InterruptRequested() { return gInterrupt.load() != 0; }

int RunCli(const std::vector<std::string>& args, app::IJobRunner& runner, std::ostream& out,
           std::ostream& err) {
  try {
    return Dispatch(args, runner, out, err);
  } catch (const std::exception& e) {
    err << kProgramName << ": " << e.what() << '\n';
    return kExitFailed;
  }
}

int RunCli(int argc, char** argv, app::IJobRunner& runner, std::ostream& out, std::ostream& err) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return RunCli(args, runner, out, err);
}

}  // namespace leafcutter::cli
