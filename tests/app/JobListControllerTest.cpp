/*
 * Drives the job list controller without a window: a recording view, job doubles and a
 * hand-emptied call queue stand around it, so that a test can press a button and then read what
 * happened. A started run goes from StartClicked to a worker thread, which calls the job doubles
 * and changes rows through the job context; the completion is posted to the queue and takes effect
 * when the queue is drained. Hence the order the tests keep: settings and rows first, then start,
 * wait for the worker, drain, and look at the view and the rows. Real files are used where the
 * start checks, reports and saves touch the disk, in a folder that is rebuilt for each test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "app/PageSelection.h"
#include "app/JobListController.h"
#include "platform/FileSystem.h"

using namespace leafcutter::app;
using leafcutter::platform::TBackgroundWorker;
namespace fs = std::filesystem;

namespace {

// One recorded ShowMessage call. With yesNo set it was a question and took its answer from the
// script; otherwise it was a notice and was answered with Ok.
struct Message {
  std::string text, caption;
  MessageIcon icon;
  bool yesNo;
};

// Records what the controller shows; answers questions from a script.
// Thread-safe: some calls arrive on the run's worker thread.
class FakeView : public IJobListView {
 public:
  // Guards the recorded fields below. A job body that reads them during a run must take it too, as
  // the progress test does for panels; after the worker has ended and the queue is drained, tests
  // read them without it.
  std::mutex m;
  std::vector<Message> messages;
  std::deque<MessageAnswer> answers;  // for yes/no questions; No when empty
  // Holds just the latest text of a panel, so a test that needs an intermediate text must copy it
  // while the run is at that point.
  std::map<int, std::string> panels;
  std::vector<std::pair<int, int>> progressRanges;
  std::vector<int> progressPositions;
  std::vector<bool> progressShown, busyShown;
  // Filled as the controller switches commands. Reading a command that was not switched yet
  // inserts it as false.
  std::map<Command, bool> enabled;
  std::vector<Job> shownRows;
  // The start value -2 is neither a row index nor the -1 that means no current row, so it shows
  // that ShowSelection has not been called.
  int current = -2, focused = 0, optionsOpened = 0, hidden = 0, ended = 0;
  std::vector<int> pageDialogRows, timers, selected;
  std::vector<std::pair<int, Job>> rowUpdates;
  // Grows in step with rowUpdates under the same lock: entry i is the thread that delivered update
  // i.
  std::vector<std::thread::id> rowUpdateThreads;

  // Records the message before answering, so a question shows up in messages whatever the answer
  // is. It returns at once, which lets a test ask and answer on one thread without a real dialog.
  MessageAnswer ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon,
                            bool yesNo) override {
    std::lock_guard lock(m);
    messages.push_back({text, caption, icon, yesNo});
    // Notices leave the script untouched, so answers has to list replies to the questions alone,
    // in the order they are asked.
    if (!yesNo) return MessageAnswer::Ok;
    if (answers.empty()) return MessageAnswer::No;
    MessageAnswer a = answers.front();
    answers.pop_front();
    return a;
  }
  void ShowRows(const std::vector<Job>& rows) override {
    std::lock_guard l(m);
    shownRows = rows;
  }
  void ShowSelection(int c, const std::vector<int>& s) override {
    std::lock_guard l(m);
    current = c;
    selected = s;
  }
  void FocusList() override {
    std::lock_guard l(m);
    ++focused;
  }
  void SetCommandEnabled(Command c, bool e) override {
    std::lock_guard l(m);
    enabled[c] = e;
  }
  void OpenOptionsDialog() override {
    std::lock_guard l(m);
    ++optionsOpened;
  }
  void OpenPageSelectionDialog(int row) override {
    std::lock_guard l(m);
    pageDialogRows.push_back(row);
  }
  void ShowBusyIndicator(bool v) override {
    std::lock_guard l(m);
    busyShown.push_back(v);
  }
  // Keeps the whole sequence of switches rather than the last one, so a test can check that the
  // bar was shown and hidden again in that order.
  void ShowProgress(bool v) override {
    std::lock_guard l(m);
    progressShown.push_back(v);
  }
  void SetProgressRange(int lo, int hi) override {
    std::lock_guard l(m);
    progressRanges.emplace_back(lo, hi);
  }
  void HideWindow() override {
    std::lock_guard l(m);
    ++hidden;
  }
  // Records the interval and starts nothing. A test plays the expiry itself by calling
  // TimerAddFilesTimer, which keeps the timing under its control.
  void StartTimer(int ms) override {
    std::lock_guard l(m);
    timers.push_back(ms);
  }
  void EndProgram() override {
    std::lock_guard l(m);
    ++ended;
  }
  // Stores a copy of the row, so the entry keeps the state at the time of the call even when the
  // row changes later.
  void RowUpdated(int i, const Job& row) override {
    std::lock_guard l(m);
    rowUpdates.emplace_back(i, row);
    rowUpdateThreads.push_back(std::this_thread::get_id());
  }
  void RowAdded(int, const Job&) override {}
  void ScrollRowIntoView(int) override {}
  void SetStatusPanel(int panel, const std::string& text) override {
    std::lock_guard l(m);
    panels[panel] = text;
  }
  void SetProgressPosition(int p) override {
    std::lock_guard l(m);
    progressPositions.push_back(p);
  }

  std::vector<std::string> MessageTexts() {
    std::lock_guard l(m);
    std::vector<std::string> t;
    for (auto& msg : messages) t.push_back(msg.text);
    return t;
  }
};

// Job doubles: record the calls and run what the test gives them.
class FakeRunner : public IJobRunner {
 public:
  std::mutex m;
  std::vector<std::string> calls;  // "part 0", "blank 1", ...
  // May stay empty: the double then just records the call and returns, which the controller counts
  // as a finished row with the status it had. Whatever the function throws passes through to the
  // controller, which is how tests make a row fail.
  std::function<void(int, TBackgroundWorker&, IJobContext&)> part, blank;

  // The lock covers the record and is released before the job body runs. With several workers,
  // holding it any longer would make the jobs wait for one another and a parallel run would in
  // fact be sequential.
  JobResult RunSelectedPagesJob(int row, const JobRequest&, TBackgroundWorker& w, IJobContext& ctx) override {
    {
      std::lock_guard l(m);
      calls.push_back("part " + std::to_string(row));
    }
    if (part) part(row, w, ctx);
    return {};
  }
  JobResult RunBlankPagesJob(int row, const JobRequest&, TBackgroundWorker& w, IJobContext& ctx) override {
    {
      std::lock_guard l(m);
      calls.push_back("blank " + std::to_string(row));
    }
    if (blank) blank(row, w, ctx);
    return {};
  }
};

// The user-interface thread's queue of dispatched calls.
struct UiQueue {
  std::mutex m;
  std::deque<std::function<void()>> calls;
  // Can be called from any thread; the function is stored and runs later, on the thread that calls
  // Drain.
  void Post(std::function<void()> f) {
    std::lock_guard l(m);
    calls.push_back(std::move(f));
  }
  // Runs the queued calls in the order they were posted until the queue is empty, including those
  // that are posted by a call it has just run.
  void Drain() {
    for (;;) {
      // The call is moved out under the lock but invoked after the inner block has released it. A
      // call that posts again would otherwise lock a mutex its own thread already holds.
      std::function<void()> f;
      {
        std::lock_guard l(m);
        if (calls.empty()) return;
        f = std::move(calls.front());
        calls.pop_front();
      }
      f();
    }
  }
};

// Reads in binary mode so that the \r\n line ends of a report can be compared byte for byte. A
// file that cannot be opened gives an empty string, not an error.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Common ground of the tests: the doubles, a private folder with in/ and out/, and a fresh
// controller for each test. The helpers add rows, build settings and carry a run to its end.
class appController : public testing::Test {
 protected:
  FakeView view;
  FakeRunner runner;
  UiQueue ui;
  // One folder per test process: CTest runs the tests of this suite in parallel.
  fs::path dir = fs::path(testing::TempDir()) / ("appController-" + std::to_string(::getpid()));
  // Works on view, runner and ui, so it has to be destroyed before them. Being declared last
  // ensures that, and TearDown does it even earlier.
  std::unique_ptr<TJobListController> logic;

  void SetUp() override {
    // The folder name depends on the process alone, so tests that run in one process share it and
    // each has to start by clearing what is there.
    fs::remove_all(dir);
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "out");
    leafcutter::platform::LocalTime t;
    // A clock that stands still makes the date-time column of a report a constant, which the
    // report tests compare literally.
    t.Year = 2026, t.Month = 12, t.Day = 15, t.Hour = 15, t.Minute = 5, t.Second = 9;
    // The first function posts a call for the user-interface thread, the second empties the queue,
    // so that the controller can also run queued calls itself. The formats decide how the date and
    // time of report rows are written.
    logic = std::make_unique<TJobListController>(
        view, runner, [this](std::function<void()> f) { ui.Post(std::move(f)); }, [this] { ui.Drain(); },
        leafcutter::platform::LocaleFormats{".", "/", "%H:%M:%S"}, [t] { return t; });
    logic->WindowCreated();
  }
  void TearDown() override {
    // The controller goes before the folder, so that nothing of it is left that could still use
    // the files. In a test that has already reset it, this does nothing.
    logic.reset();
    fs::remove_all(dir);
  }

  // Puts a small stub file on disk and appends a row for it. The kind follows the exact text:
  // kAllBlankPages gives a blank-page row, anything else a listed selection, readable or not. The
  // returned job is a copy from before the run, useful for its path but without later status
  // changes.
  Job AddRow(const std::string& name, const std::string& pages = "2,5") {
    Job j;
    j.Name = name;
    j.FilePath = (dir / "in" / name).string();
    j.PageCount = "5";
    j.Kind = pages == kAllBlankPages ? JobKind::BlankPages : JobKind::ListedPages;
    j.PagesToRemove = pages;
    std::ofstream(j.FilePath) << "%PDF-1.4";
    logic->AppendRow(j);
    return j;
  }
  // Starts from the defaults. OutputFolder is filled in even when the output goes beside the
  // input, so a test can flip OutputToInputFolder alone. With the default suffix a.pdf becomes
  // a-Clean.pdf.
  RunSettings Settings(bool besideInput, const std::string& suffix = "-Clean") {
    RunSettings s = DefaultRunSettings(".");
    s.OutputToInputFolder = besideInput;
    s.OutputFolder = (dir / "out").string();
    s.OutputSuffix = suffix;
    return s;
  }
  // Presses Start and waits for the run as the window would; true when a
  // run was started.
  bool RunToEnd() {
    // A refused start sets no progress range and a started run sets one, so a longer list after
    // the click means that a run took place. Comparing with the earlier size keeps this right for
    // a second run in the same test.
    const std::size_t before = view.progressRanges.size();
    logic->StartClicked();
    // Waiting ends the worker's part only; the final message and status come from the completion,
    // which is still queued and needs the Drain. After a refused start no worker is running and
    // this returns at once.
    logic->JobWorker().WaitFor();
    ui.Drain();
    return view.progressRanges.size() > before;
  }
  std::vector<std::string> Statuses() {
    std::vector<std::string> s;
    for (const Job& j : logic->Rows()) s.push_back(j.Status);
    return s;
  }
};

// Pins the state right after WindowCreated. The first count text has no space after the colon,
// while the texts set by later list changes do, as in "File Count: 3".
TEST_F(appController, InitialPanelsAndStartupTimer) {
  EXPECT_EQ(view.panels[0], "File Count:0");
  EXPECT_EQ(view.panels[1], "Status: No file.");
  EXPECT_FALSE(view.enabled[Command::Remove]);
  EXPECT_FALSE(view.enabled[Command::ClearAll]);
  EXPECT_EQ(view.timers, std::vector<int>{1000});
  logic->TimerAddFilesTimer();  // nothing busy, not closing: nothing happens
  EXPECT_EQ(view.ended, 0);
  EXPECT_EQ(logic->State(), AppState::Idle);
}

// Presses Start once with an empty list and three times with a row but an unusable output folder,
// which makes 1 + 3 = 4 messages and no run.
TEST_F(appController, StartRefusesEmptyListAndMissingOutputFolder) {
  logic->SetRunSettings(Settings(false));
  logic->StartClicked();
  AddRow("a.pdf");
  // Three ways to have no output folder: blanks only, a path that does not exist, and a path that
  // exists but is a file.
  for (std::string folder :
       {std::string("   "), (dir / "nowhere").string(), (dir / "in" / "a.pdf").string()}) {
    RunSettings s = Settings(false);
    s.OutputFolder = folder;
    logic->SetRunSettings(s);
    logic->StartClicked();
  }
  ASSERT_EQ(view.messages.size(), 4u);
  EXPECT_EQ(view.messages[0].text, "Please add a file to remove page(s).");
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(view.messages[i].caption, "Warning...");
    EXPECT_EQ(view.messages[i].icon, MessageIcon::Error);
    if (i > 0) {
      EXPECT_EQ(view.messages[i].text, "Please specify output location.");
    }
  }
  EXPECT_FALSE(logic->JobWorker().IsWorking());
  EXPECT_TRUE(runner.calls.empty());
  EXPECT_TRUE(view.progressRanges.empty());
}

// Beside the input and without a suffix, the output of a.pdf would be a.pdf itself. The refusal
// concerns the settings, so all rows are marked, but one message is shown and the options are
// opened once.
TEST_F(appController, EmptySuffixBesideInputMarksEveryRowAndOpensOptions) {
  AddRow("a.pdf");
  AddRow("B.pdf");
  logic->SetRunSettings(Settings(true, ""));
  RunToEnd();
  EXPECT_EQ(Statuses(), (std::vector<std::string>{"Error!", "Error!"}));
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(
      view.messages[0].text,
      "Can\u2019t start the process. File name suffix can\u2019t be blank if Source Pdf & Target Pdf folder "
      "path are same.");
  EXPECT_EQ(view.messages[0].caption, "Warning");
  EXPECT_EQ(view.messages[0].icon, MessageIcon::Warning);
  EXPECT_EQ(view.optionsOpened, 1);
  EXPECT_TRUE(runner.calls.empty());
}

// A row marked by a refusal must not keep the mark once a start is accepted. The job double sets
// no status of its own, so the "Ready" seen at the end is the one given by the start.
TEST_F(appController, EmptySuffixWithCustomFolderPassesAndResetsStatuses) {
  AddRow("a.pdf");
  logic->SetRunSettings(Settings(true, ""));
  logic->StartClicked();
  EXPECT_EQ(Statuses(), std::vector<std::string>{"Error!"});
  logic->SetRunSettings(Settings(false, ""));
  EXPECT_TRUE(RunToEnd());
  EXPECT_EQ(Statuses(), std::vector<std::string>{"Ready"});
  EXPECT_EQ(runner.calls, std::vector<std::string>{"part 0"});
}

// Every file a run writes is checked against every input and every other
// file it writes, before anything is written; the message names both.
TEST_F(appController, StartRefusesEveryDestinationClashNamingBothFiles) {
  const std::string in = (dir / "in").string(), out = (dir / "out").string();
  fs::create_directories(dir / "in" / "sub");
  // A second name for in/, used by the report case below. All cases share this folder tree, which
  // is made once.
  fs::create_directory_symlink(dir / "in", dir / "alias");
  // One refused start. The writer is the file that would be written and the victim the one it
  // would replace; both are compared by role and by path.
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> rows;  // file below in/, selection
    std::function<void(RunSettings&)> settings;
    std::vector<std::string> statuses;
    TFileRole writer, victim;
    std::string writerPath, victimPath;
  };
  // Most clashes follow from the naming rule. Beside the input, a.pdf gives in/a-Clean.pdf, which
  // is the second row's input; with one flat output folder, a.pdf and sub/a.pdf both give
  // out/a-Clean.pdf.
  const std::vector<Case> cases = {
      {"output over another row's input",
       {{"a.pdf", "2"}, {"a-Clean.pdf", "2"}},
       [](RunSettings& s) { s.OutputToInputFolder = true; },
       {"Error!", "Error!"},
       TFileRole::Output,
       TFileRole::Input,
       in + "/a-Clean.pdf",
       in + "/a-Clean.pdf"},
      {"report over an input",
       {{"a.pdf", "2"}},
       [&](RunSettings& s) {
         s.CreateReport = true;
         // Names in/a.pdf through the link and a folder x that does not exist, so comparing the
         // texts would find no clash. The check has to resolve the path for the comparison, yet
         // reports the writer in the spelling it was given.
         s.ReportPath = (dir / "alias" / "x" / ".." / "a.pdf").string();
       },
       {"Error!"},
       TFileRole::Report,
       TFileRole::Input,
       (dir / "alias" / "x" / ".." / "a.pdf").string(),
       in + "/a.pdf"},
      {"report over an output",
       {{"a.pdf", "2"}},
       [&](RunSettings& s) {
         s.CreateReport = true;
         // The output of a.pdf with the default suffix, written out by hand as the report path.
         s.ReportPath = out + "/a-Clean.pdf";
       },
       {"Error!"},
       TFileRole::Report,
       TFileRole::Output,
       out + "/a-Clean.pdf",
       out + "/a-Clean.pdf"},
      {"two outputs of the same name",
       {{"a.pdf", "2"}, {"sub/a.pdf", "3"}},
       [](RunSettings&) {},
       {"Error!", "Error!"},
       TFileRole::Output,
       TFileRole::Output,
       out + "/a-Clean.pdf",
       out + "/a-Clean.pdf"},
      {"backup over its own output (equal suffixes)",
       {{"a.pdf", "2"}},
       [&](RunSettings& s) {
         s.BackupDeleted = true;
         s.BackupFolder = out;
         // Backup and output now share folder and suffix, so both of them come out as
         // out/a-Clean.pdf for the same row.
         s.BackupSuffix = "-Clean";
       },
       {"Error!"},
       TFileRole::Backup,
       TFileRole::Output,
       out + "/a-Clean.pdf",
       out + "/a-Clean.pdf"},
      {"backup over another row's input (trimmed suffix of a blank row)",
       {{"x.pdf", kAllBlankPages}, {"x_Deleted.pdf", "2"}},
       [&](RunSettings& s) {
         s.BackupDeleted = true;
         s.BackupFolder = in;
         // The leading blank is dropped when the name is built: x.pdf gives x_Deleted.pdf, not "x
         // _Deleted.pdf", and that is the second row's input.
         s.BackupSuffix = " _Deleted";
       },
       {"Error!", "Error!"},
       TFileRole::Backup,
       TFileRole::Input,
       in + "/x_Deleted.pdf",
       in + "/x_Deleted.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Selects all rows and removes them, so each case starts with an empty list. The messages are
    // cleared afterwards, so that anything shown by the removal is not counted for the case.
    logic->JobListKeyDown(kKeyA, true);
    logic->RemoveFile();
    view.messages.clear();
    view.optionsOpened = 0;
    for (const auto& [file, pages] : c.rows) {
      Job j;
      // Built by hand instead of with AddRow, because the name must be the bare file name while
      // the path keeps the subfolder: sub/a.pdf is named a.pdf.
      j.Name = fs::path(file).filename().string();
      j.FilePath = (dir / "in" / file).string();
      j.Kind = pages == kAllBlankPages ? JobKind::BlankPages : JobKind::ListedPages;
      j.PagesToRemove = pages;
      std::ofstream(j.FilePath) << "%PDF-1.4";
      logic->AppendRow(j);
    }
    RunSettings s = Settings(false);
    c.settings(s);
    logic->SetRunSettings(s);
    EXPECT_FALSE(RunToEnd());
    EXPECT_EQ(Statuses(), c.statuses);
    // The whole list is refused, the victim's row included, since no job is started.
    for (const Job& j : logic->Rows()) {
      EXPECT_EQ(j.Outcome, TRowOutcome::Refused);
      EXPECT_EQ(j.StateIcon, kIconFailed);
    }
    // The check result gives the clash in a form that can be compared exactly; the message is then
    // searched just for the quoted writer path and a fixed phrase, so its other wording may
    // change.
    const TStartCheck check = logic->LastStartCheck();
    EXPECT_EQ(check.Refusal, TStartRefusal::DestinationClash);
    EXPECT_EQ(check.Writer.Role, c.writer);
    EXPECT_EQ(check.Victim.Role, c.victim);
    EXPECT_EQ(check.Writer.Path, c.writerPath);
    EXPECT_EQ(check.Victim.Path, c.victimPath);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].caption, "Warning");
    EXPECT_NE(view.messages[0].text.find("\u201C" + c.writerPath + "\u201D"), std::string::npos)
        << view.messages[0].text;
    EXPECT_NE(view.messages[0].text.find("would replace the"), std::string::npos) << view.messages[0].text;
    EXPECT_EQ(view.optionsOpened, 1);
    EXPECT_TRUE(runner.calls.empty());
    // Also covers the earlier cases, because out/ is not emptied between them.
    EXPECT_TRUE(fs::is_empty(dir / "out"));
  }
}

TEST_F(appController, DestinationsThatDoNotClashPass) {
  // Letter case tells files apart on Linux; a backup naming its own input
  // is left to the job, which skips it and says so in the row.
  AddRow("a.pdf");
  AddRow("b.pdf");
  RunSettings s = Settings(true);
  // With empty suffixes the outputs are out/a.pdf and out/b.pdf, and the backups fall on in/a.pdf
  // and in/b.pdf, each row's own input. The report out/A.pdf differs from the first output by
  // letter case alone.
  s.OutputSuffix = "";
  s.OutputFolder = (dir / "out").string();
  s.OutputToInputFolder = false;
  s.BackupDeleted = true;
  s.BackupFolder = (dir / "in").string();
  s.BackupSuffix = "";
  s.CreateReport = true;
  s.ReportPath = (dir / "out" / "A.pdf").string();
  logic->SetRunSettings(s);
  EXPECT_TRUE(RunToEnd());
  EXPECT_EQ(logic->LastStartCheck().Refusal, TStartRefusal::None);
  EXPECT_EQ(Statuses(), (std::vector<std::string>{"Ready", "Ready"}));
  // A job that sets no outcome counts as done.
  for (const Job& j : logic->Rows()) EXPECT_EQ(j.Outcome, TRowOutcome::Done);
}

// Unlike a clash, a selection that cannot be read marks just its own row; the others stay "Ready"
// although nothing runs. The options stay closed, since the cause lies in the row and not in the
// settings.
TEST_F(appController, MalformedSelectionIsAnErrorRowBeforeTheRun) {
  AddRow("a.pdf", "2,5");
  AddRow("b.pdf", "1-3-9");
  AddRow("c.pdf", kAllBlankPages);
  logic->SetRunSettings(Settings(false));
  EXPECT_FALSE(RunToEnd());
  EXPECT_EQ(Statuses(), (std::vector<std::string>{"Ready", "Error!", "Ready"}));
  EXPECT_EQ(logic->Rows()[1].StateIcon, kIconFailed);
  EXPECT_EQ(logic->Rows()[1].Outcome, TRowOutcome::Refused);
  EXPECT_EQ(logic->LastStartCheck().Refusal, TStartRefusal::MalformedSelection);
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0].text,
            "Can\u2019t start the process. The page selection \u201C1-3-9\u201D of \u201C" +
                (dir / "in" / "b.pdf").string() +
                "\u201D cannot be read: '1-3-9' has more than one '-'; write a range as a-b.");
  EXPECT_EQ(view.optionsOpened, 0);
  EXPECT_TRUE(runner.calls.empty());

  // Mended, the row runs; its failed icon from the refusal is reset.
  logic->SetPagesToRemove(1, PageChoice::Listed("1-3,9"));
  // The row has a page count of 5 and page 9 is selected, yet the start is accepted: it checks how
  // the selection is written, not whether the pages exist.
  EXPECT_TRUE(RunToEnd());
  // The job double sets no icon, so the waiting icon shows what the start itself put there in
  // place of the failed one.
  EXPECT_EQ(logic->Rows()[1].StateIcon, kIconWaiting);
  EXPECT_EQ(runner.calls.size(), 3u);
}

// The exception leaves the job on the worker thread and must be turned into the state of the row.
// The run still counts as started and comes to its normal end.
TEST_F(appController, AFailingJobGivesTheFailedOutcomeAndIcon) {
  AddRow("a.pdf");
  runner.part = [](int row, TBackgroundWorker&, IJobContext& ctx) {
    ctx.BeginRow(row);
    throw std::runtime_error("cannot create out/a-Clean.pdf: No space left on device");
  };
  logic->SetRunSettings(Settings(false));
  EXPECT_TRUE(RunToEnd());
  const Job row = logic->Rows()[0];
  // The status stays a short fixed word and the exception text goes to Reason. The outcome is
  // Failed here and not Refused, because the job had been started.
  EXPECT_EQ(row.Status, "Failed!");
  EXPECT_EQ(row.StateIcon, kIconFailed);
  EXPECT_EQ(row.Outcome, TRowOutcome::Failed);
  EXPECT_EQ(row.Reason, "cannot create out/a-Clean.pdf: No space left on device");
}

TEST_F(appController, RunDispatchesByExactTextAndDrivesTheProgressBar) {
  AddRow("a.pdf", kAllBlankPages);
  AddRow("b.pdf", "all blank page(s)");
  AddRow("c.pdf", "2,5");
  logic->SetRunSettings(Settings(false));
  // Other letter case is no blank-page job but a selection, which cannot be read.
  EXPECT_FALSE(RunToEnd());
  EXPECT_EQ(Statuses(), (std::vector<std::string>{"Ready", "Error!", "Ready"}));
  view.messages.clear();
  // Any readable selection will do: it turns the refused row into a normal listed one, so the next
  // start goes through with one blank-page and two listed jobs.
  logic->SetPagesToRemove(1, PageChoice::Listed("1"));
  std::vector<std::string> begun;
  auto job = [&](int row, TBackgroundWorker&, IJobContext& ctx) {
    EXPECT_NE(std::this_thread::get_id(), std::thread::id{});
    ctx.BeginRow(row);
    {
      // The job runs on the worker, so the panel is read under the view's lock. BeginRow has set
      // the "n/3" text by the time it returns, and copying it here keeps it before the next row
      // replaces it.
      std::lock_guard l(view.m);
      begun.push_back(view.panels[1]);
    }
    ctx.SetStatus(row, "1 Page(s) removed!");
    ctx.SetStateIcon(row, kIconFinished);
  };
  runner.part = job;
  runner.blank = job;
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(runner.calls, (std::vector<std::string>{"blank 0", "part 1", "part 2"}));
  EXPECT_EQ(begun, (std::vector<std::string>{"Status: Processing...1/3", "Status: Processing...2/3",
                                             "Status: Processing...3/3"}));
  // The range ends one step beyond the number of rows: 3 rows give 0 to 4. The bar moves through
  // 1, 2, 3 and 4 and is then set back to 0.
  EXPECT_EQ(view.progressRanges, (std::vector<std::pair<int, int>>{{0, 4}}));
  EXPECT_EQ(view.progressPositions, (std::vector<int>{1, 2, 3, 4, 0}));
  EXPECT_EQ(view.progressShown, (std::vector<bool>{false, true, false}));
  // Switched on once and off once, in that order; the refused start before the run has left no
  // entry.
  EXPECT_EQ(view.busyShown, (std::vector<bool>{true, false}));
  EXPECT_EQ(view.panels[1], "Status: Complete");
  ASSERT_FALSE(view.messages.empty());
  EXPECT_EQ(view.messages.back().text, "Pdf page removal process complete. View report for more details.");
  EXPECT_EQ(view.messages.back().caption, "Done");
  EXPECT_EQ(view.messages.back().icon, MessageIcon::Information);
  for (const Job& j : logic->Rows()) {
    EXPECT_EQ(j.Status, "1 Page(s) removed!");
    EXPECT_EQ(j.StateIcon, kIconFinished);
  }
  EXPECT_EQ(view.ended, 0);
  EXPECT_EQ(logic->State(), AppState::Idle);
}

// Both jobs add their rows to the collector of the run, and the file is read once the run has
// ended. Format 1 gives the comma-separated form.
TEST_F(appController, ReportIsWrittenAfterTheRunFromTheJobsRows) {
  AddRow("a.pdf", kAllBlankPages);
  Job b = AddRow("b.pdf", "1,3");
  RunSettings s = Settings(false);
  s.CreateReport = true;
  s.ReportFormat = 1;
  s.ReportPath = (dir / "out" / "report.csv").string();
  logic->SetRunSettings(s);
  runner.blank = [&](int row, TBackgroundWorker&, IJobContext& ctx) {
    ASSERT_NE(ctx.Report(), nullptr);
    // The count and the pages come from the job, because a blank-page row does not know them
    // beforehand.
    ctx.Report()->AddRow(ReportRow::ForJob(ctx.Row(row), ctx.ReportDateTimeNow(), "2", "2,4"));
  };
  runner.part = [&](int row, TBackgroundWorker&, IJobContext& ctx) {
    // The job reports a failure but returns normally. Such a row gets an empty count and keeps the
    // selection as its pages.
    ctx.Report()->AddRow(ReportRow::Failed(ctx.Row(row), ctx.ReportDateTimeNow()));
  };
  ASSERT_TRUE(RunToEnd());
  // Commas separate the columns, so those inside a page list are written as semicolons: "2,4"
  // becomes 2;4 and the failed row's "1,3" becomes 1;3.
  EXPECT_EQ(ReadAll(s.ReportPath),
            "Date-Time,File Name,Count,Deleted Pages,File\r\n"
            "12/15/26 15:05:09,a.pdf,2,2;4," +
                (dir / "in" / "a.pdf").string() + "\r\n" + "12/15/26 15:05:09,b.pdf,,1;3," + b.FilePath +
                "\r\n");
  EXPECT_EQ(view.panels[1], "Status: Complete");
}

// CreateReport is left at its default, which is off. Jobs then get a null collector and have to
// test for it before adding a row.
TEST_F(appController, ReportSwitchedOffLeavesAnExistingReportAlone) {
  AddRow("a.pdf");
  RunSettings s = Settings(false);
  s.ReportPath = (dir / "out" / "report.txt").string();
  std::ofstream(s.ReportPath) << "previous";
  logic->SetRunSettings(s);
  runner.part = [](int, TBackgroundWorker&, IJobContext& ctx) { EXPECT_EQ(ctx.Report(), nullptr); };
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(ReadAll(s.ReportPath), "previous");
}

TEST_F(appController, ReportWriteFailureIsShownAndTheRunStillCompletes) {
  AddRow("a.pdf");
  RunSettings s = Settings(false);
  s.CreateReport = true;
  // Its folder is there, but a folder stands where the file would go.
  s.ReportPath = (dir / "taken" / "report.txt").string();
  // Makes report.txt itself a folder. Its parent exists, which satisfies the check at the start,
  // so the error appears when the file is written after the jobs.
  fs::create_directories(s.ReportPath);
  logic->SetRunSettings(s);
  ASSERT_TRUE(RunToEnd());
  // The write error comes first and names the path; the normal final message still follows, and
  // the indicators are switched off as after any completed run.
  ASSERT_EQ(view.messages.size(), 2u);
  EXPECT_NE(view.messages[0].text.find(s.ReportPath), std::string::npos);
  EXPECT_EQ(view.messages[0].icon, MessageIcon::Error);
  EXPECT_EQ(view.messages[1].text, kMsgDone);
  EXPECT_EQ(view.panels[1], "Status: Complete");
  EXPECT_EQ(view.busyShown, (std::vector<bool>{true, false}));
  EXPECT_EQ(view.progressShown.back(), false);
  EXPECT_EQ(view.ended, 0);
  EXPECT_EQ(logic->State(), AppState::Idle);
}

// A missing parent folder is found before the first job, so no work is done for a report that
// could not be saved.
TEST_F(appController, StartRefusesAReportFolderThatIsNotThere) {
  AddRow("a.pdf");
  RunSettings s = Settings(false);
  s.CreateReport = true;
  s.ReportPath = (dir / "gone" / "report.txt").string();
  logic->SetRunSettings(s);
  EXPECT_FALSE(RunToEnd());
  EXPECT_TRUE(runner.calls.empty());
  EXPECT_EQ(logic->LastStartCheck().Refusal, TStartRefusal::NoReportFolder);
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0].text, "Can\u2019t start the process. The folder \u201C" + (dir / "gone").string() +
                                       "\u201D of the report file does not exist.");
  EXPECT_EQ(view.optionsOpened, 1);
}

TEST_F(appController, SettingsAreTakenWhenTheRunStarts) {
  AddRow("a.pdf");
  AddRow("b.pdf");
  logic->SetRunSettings(Settings(false));
  std::vector<std::string> suffixes;
  runner.part = [&](int, TBackgroundWorker&, IJobContext& ctx) {
    // Changes the controller's settings from inside the first job. Both rows must still see the
    // old suffix, so a run works on the settings it took at the start. The list of suffixes has no
    // lock and relies on the rows running one after the other.
    if (suffixes.empty()) logic->SetRunSettings(Settings(false, "-Changed"));
    suffixes.push_back(ctx.Settings().OutputSuffix);
  };
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(suffixes, (std::vector<std::string>{"-Clean", "-Clean"}));
}

// A job as the real listed-page job behaves: the selection is expanded with
// sortRange (which throws for "5-"), then the row is finished and reported.
void SelectionJob(int row, TBackgroundWorker&, IJobContext& ctx) {
  ctx.BeginRow(row);
  const Job job = ctx.Row(row);
  // For "5-" this throws, after the row has begun but before it has a status, a report row or an
  // icon, so those are left for the controller to supply. "2,3" gives a count of 2.
  const std::size_t pages = sortRange(job.PagesToRemove).size();
  ctx.SetStatus(row, std::to_string(pages) + " Page(s) removed!");
  if (ReportCollector* report = ctx.Report())
    report->AddRow(ReportRow::ForJob(job, ctx.ReportDateTimeNow(), std::to_string(pages), job.PagesToRemove));
  ctx.SetStateIcon(row, kIconFinished);
}

TEST_F(appController, EscapingJobErrorFailsOnlyItsRowSequentialAndParallel) {
  Job a = AddRow("a.pdf", "1");
  // The start accepts this selection and the job's sortRange rejects it, so the error arises in
  // the middle of a run rather than in the check before it.
  Job b = AddRow("b.pdf", "5-");
  Job c = AddRow("c.pdf", "2,3");
  // The same list runs with one worker and with three, and every expectation below must hold for
  // both.
  for (int parallel : {1, 3}) {
    SCOPED_TRACE(parallel);
    view.messages.clear();
    runner.calls.clear();
    RunSettings s = Settings(false);
    s.CreateReport = true;
    s.ReportFormat = 1;
    // A separate file for each round, so that the second round cannot pass by reading the first
    // one's report.
    s.ReportPath = (dir / "out" / ("report" + std::to_string(parallel) + ".csv")).string();
    logic->SetRunSettings(s);
    logic->SetParallelism(parallel);
    runner.part = SelectionJob;
    ASSERT_TRUE(RunToEnd());
    std::vector<std::string> calls = runner.calls;
    // Three workers may start the rows in any order, so the calls are sorted before they are
    // compared.
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"part 0", "part 1", "part 2"}));
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"1 Page(s) removed!", "Failed!", "2 Page(s) removed!"}));
    for (const Job& j : logic->Rows())
      EXPECT_EQ(j.StateIcon, j.Status == "Failed!" ? kIconFailed : kIconFinished);
    // Every row reported in list order, the failed one with an empty count.
    EXPECT_EQ(ReadAll(s.ReportPath),
              "Date-Time,File Name,Count,Deleted Pages,File\r\n"
              "12/15/26 15:05:09,a.pdf,1,1," +
                  a.FilePath + "\r\n" + "12/15/26 15:05:09,b.pdf,,5-," + b.FilePath + "\r\n" +
                  "12/15/26 15:05:09,c.pdf,2,2;3," + c.FilePath + "\r\n");
    // A failure is kept with the row's index, its path and the exception text, so it can be told
    // to the user after the run has ended.
    const std::vector<FailedRow> failed = logic->FailedRows();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].Row, 1);
    EXPECT_EQ(failed[0].FilePath, b.FilePath);
    EXPECT_EQ(failed[0].Message, "'' is not a valid page number in the range '5-'");
    // One final message naming the failed file; the program stays.
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text, std::string(kMsgDone) +
                                         "\n\nThese files could not be processed:\n"
                                         "b.pdf: '' is not a valid page number in the range '5-'");
    EXPECT_EQ(view.messages[0].caption, "Done");
    EXPECT_EQ(view.panels[1], "Status: Complete");
    EXPECT_EQ(view.ended, 0);
    EXPECT_EQ(logic->State(), AppState::Idle);
  }
  // The next run starts with no failures.
  logic->SetPagesToRemove(1, PageChoice::Listed("4"));
  ASSERT_TRUE(RunToEnd());
  EXPECT_TRUE(logic->FailedRows().empty());
  // With no failures, the final message is the plain text without a list of files.
  EXPECT_EQ(view.messages.back().text, kMsgDone);
}

TEST_F(appController, FailureMessagesAreOneLineBoundedAndTheReportRowIsNotDoubled) {
  // Three rows more than the final message lists, so that it has to be shortened.
  for (int i = 0; i < kMaxFailuresInMessage + 3; ++i) AddRow("f" + std::to_string(i) + ".pdf");
  RunSettings s = Settings(false);
  s.CreateReport = true;
  s.ReportFormat = 1;
  s.ReportPath = (dir / "out" / "report.csv").string();
  logic->SetRunSettings(s);
  runner.part = [](int row, TBackgroundWorker&, IJobContext& ctx) {
    if (row == 0) throw 42;  // not even an exception class
    if (row == 1) {
      // Reported its own row, then failed: still one row for it.
      ctx.Report()->AddRow(ReportRow::ForJob(ctx.Row(row), ctx.ReportDateTimeNow(), "7", "1"));
      throw std::runtime_error("first line\nsecond line");
    }
    // Long enough to exceed kMaxFailureMessageBytes, so the stored text is cut there and gets
    // "..." added.
    throw std::runtime_error(std::string(5000, 'x'));
  };
  ASSERT_TRUE(RunToEnd());
  const std::vector<FailedRow> failed = logic->FailedRows();
  ASSERT_EQ(failed.size(), static_cast<std::size_t>(kMaxFailuresInMessage + 3));
  EXPECT_EQ(failed[0].Message, "Unknown error.");
  // The line break in the exception text is replaced by a blank, because the list in the final
  // message has one line for each file.
  EXPECT_EQ(failed[1].Message, "first line second line");
  EXPECT_EQ(failed[2].Message, std::string(kMaxFailureMessageBytes, 'x') + "...");
  const std::string report = ReadAll(s.ReportPath);
  // One line for each row plus the header. A second entry for f1.pdf, which reported itself before
  // it failed, would make the count too high.
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), kMaxFailuresInMessage + 3 + 1);
  EXPECT_NE(report.find(",f1.pdf,7,1,"), std::string::npos);
  ASSERT_EQ(view.messages.size(), 1u);
  const std::string& text = view.messages[0].text;
  // Two line breaks come before the heading, one before each listed failure and one before the
  // closing "... and 3 more.".
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + kMaxFailuresInMessage + 1);
  EXPECT_NE(text.find("\nf0.pdf: Unknown error.\nf1.pdf: first line second line\n"), std::string::npos);
  // The closing line has 15 characters, and the line break before it makes 16.
  EXPECT_EQ(text.substr(text.size() - 16), "\n... and 3 more.");
  // A run with failures ends with a warning icon, while one without them ends with the information
  // icon.
  EXPECT_EQ(view.messages[0].icon, MessageIcon::Warning);
}

// A save through the atomic writer into a folder that stops being writable
// during the run: that row fails, nothing is left behind, the run goes on.
TEST_F(appController, FailedSaveMarksTheRowFailedAndLeavesNoPartialFile) {
  AddRow("a.pdf");
  AddRow("b.pdf");
  AddRow("c.pdf");
  RunSettings s = Settings(false);
  s.CreateReport = true;
  s.ReportFormat = 1;
  // Kept outside out/, because that folder becomes unusable during the run and the report still
  // has to be written at the end.
  s.ReportPath = (dir / "report.csv").string();
  logic->SetRunSettings(s);
  const fs::path out = dir / "out";
  // Root ignores permission bits: a removed folder stands in for a read-only one.
  const bool root = ::geteuid() == 0;
  // Depends on the rows running in list order: row 0 saves normally, row 1 spoils the folder just
  // before its own save, and row 2 restores it.
  runner.part = [&](int row, TBackgroundWorker&, IJobContext& ctx) {
    ctx.BeginRow(row);
    if (row == 1) {
      if (root)
        fs::remove_all(out);
      else
        fs::permissions(out, fs::perms::owner_read | fs::perms::owner_exec);
    }
    // Creating the folder matters where it was removed, restoring the permissions where it was
    // made read-only. TearDown also needs the write permission to delete what is inside.
    if (row == 2) {
      fs::create_directories(out);
      fs::permissions(out, fs::perms::owner_all);
    }
    const Job job = ctx.Row(row);
    // Throws for row 1, so that row gets no status, report entry or icon from the job; the checks
    // below see what the controller filled in.
    leafcutter::platform::WriteFileAtomically(OutputPath(job, ctx.Settings()), "%PDF-1.4 output");
    ctx.SetStatus(row, "1 Page(s) removed!");
    ctx.Report()->AddRow(ReportRow::ForJob(job, ctx.ReportDateTimeNow(), "1", job.PagesToRemove));
    ctx.SetStateIcon(row, kIconFinished);
  };
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(Statuses(), (std::vector<std::string>{"1 Page(s) removed!", "Failed!", "1 Page(s) removed!"}));
  EXPECT_EQ(logic->Rows()[1].StateIcon, kIconFailed);
  std::vector<std::string> written;
  for (const auto& e : fs::directory_iterator(out)) written.push_back(e.path().filename().string());
  std::sort(written.begin(), written.end());
  // No temporary or partial file of b; a's output went with the folder when it was removed.
  const std::vector<std::string> expected =
      root ? std::vector<std::string>{"c-Clean.pdf"} : std::vector<std::string>{"a-Clean.pdf", "c-Clean.pdf"};
  EXPECT_EQ(written, expected);
  ASSERT_EQ(logic->FailedRows().size(), 1u);
  // The error names the target file, so the user can tell which save failed.
  EXPECT_NE(logic->FailedRows()[0].Message.find("b-Clean.pdf"), std::string::npos);
  // The job threw before it could add its entry, so this one comes from the controller: an empty
  // count, and the selection "2,5" written as 2;5.
  EXPECT_NE(ReadAll(s.ReportPath).find(",b.pdf,,2;5,"), std::string::npos);
  EXPECT_EQ(view.ended, 0);
}

// A job writing its output and backup as the real jobs do.
void WritingJob(int row, TBackgroundWorker&, IJobContext& ctx) {
  ctx.BeginRow(row);
  const Job job = ctx.Row(row);
  // A mirrored path may lie several folders deep, such as out/sub/deep, and the folders must exist
  // before the atomic write.
  EnsureOutputFolder(job, ctx.Settings());
  leafcutter::platform::WriteFileAtomically(OutputPath(job, ctx.Settings()), "out");
  if (ctx.Settings().BackupDeleted) {
    EnsureBackupFolder(job, ctx.Settings());
    leafcutter::platform::WriteFileAtomically(BackupPath(job, ctx.Settings(), false), "bak");
  }
  ctx.SetStatus(row, "1 Page(s) removed!");
  ctx.SetStateIcon(row, kIconFinished);
}

TEST_F(appController, KeepFolderStructureMirrorsAFolderTreeAndLeavesSingleFilesFlat) {
  // in/a.pdf, in/sub/b.pdf, in/sub/deep/c.pdf added from the folder "in";
  // in/sub/d.pdf added as a single file.
  const fs::path in = dir / "in";
  auto add = [&](const fs::path& file, bool fromFolder) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "%PDF-1.4";
    Job j;
    j.Name = file.filename().string();
    j.FilePath = file.string();
    j.PagesToRemove = "1";
    // This alone tells a row that came with a folder from a single file. The part of the path
    // below SourceFolder is repeated under the output folder: in/sub/deep/c.pdf gives
    // out/sub/deep/c-Clean.pdf.
    if (fromFolder) j.SourceFolder = in.string();
    logic->AppendRow(j);
  };
  add(in / "a.pdf", true);
  add(in / "sub" / "b.pdf", true);
  add(in / "sub" / "deep" / "c.pdf", true);
  // Lies in sub/ just like b.pdf, but has no source folder to be relative to, so it goes straight
  // into out/.
  add(in / "sub" / "d.pdf", false);
  fs::create_directories(dir / "bak");
  RunSettings s = Settings(false);
  s.KeepFolderStructure = true;
  s.BackupDeleted = true;
  // The backup suffix is left at its default, so a.pdf is backed up as bak/a_Deleted.pdf. Backups
  // mirror the tree in the same way as outputs.
  s.BackupFolder = (dir / "bak").string();
  logic->SetRunSettings(s);
  runner.part = WritingJob;
  ASSERT_TRUE(RunToEnd());
  EXPECT_TRUE(logic->FailedRows().empty());
  for (const char* f :
       {"out/a-Clean.pdf", "out/sub/b-Clean.pdf", "out/sub/deep/c-Clean.pdf", "out/d-Clean.pdf",
        "bak/a_Deleted.pdf", "bak/sub/b_Deleted.pdf", "bak/sub/deep/c_Deleted.pdf", "bak/d_Deleted.pdf"})
    EXPECT_TRUE(fs::is_regular_file(dir / f)) << f;
  EXPECT_FALSE(fs::exists(dir / "out" / "sub" / "d-Clean.pdf"));

  // Switched off: the same rows go flat into the output folder.
  fs::remove_all(dir / "out");
  fs::create_directories(dir / "out");
  s.KeepFolderStructure = false;
  s.BackupDeleted = false;
  logic->SetRunSettings(s);
  ASSERT_TRUE(RunToEnd());
  for (const char* f : {"out/a-Clean.pdf", "out/b-Clean.pdf", "out/c-Clean.pdf", "out/d-Clean.pdf"})
    EXPECT_TRUE(fs::is_regular_file(dir / f)) << f;
  // The folder was rebuilt empty before this run, so a sub/ in it could have come from this run
  // alone.
  EXPECT_FALSE(fs::exists(dir / "out" / "sub"));
}

TEST_F(appController, StartCheckUsesTheMirroredOutputPath) {
  // Output folder = the folder the row was added from, empty suffix: the
  // mirrored output of in/sub/a.pdf is the input itself.
  const fs::path file = dir / "in" / "sub" / "a.pdf";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "%PDF-1.4";
  Job j;
  j.Name = "a.pdf";
  j.FilePath = file.string();
  j.PagesToRemove = "1";
  j.SourceFolder = (dir / "in").string();
  logic->AppendRow(j);
  RunSettings s = Settings(false, "");
  s.OutputFolder = (dir / "in").string();
  s.KeepFolderStructure = true;
  logic->SetRunSettings(s);
  EXPECT_FALSE(RunToEnd());
  EXPECT_EQ(Statuses(), std::vector<std::string>{"Error!"});
  // The access through at() throws on an empty list, so a missing message fails the test instead
  // of reading beyond the end.
  EXPECT_EQ(view.messages.at(0).text, kMsgSamePath);
  s.KeepFolderStructure = false;  // flat: in/a.pdf, not the input
  logic->SetRunSettings(s);
  EXPECT_TRUE(RunToEnd());
  EXPECT_EQ(Statuses(), std::vector<std::string>{"Ready"});
}

TEST_F(appController, ClosingDuringARunCancelsAndEndsWithoutReport) {
  AddRow("a.pdf", kAllBlankPages);
  AddRow("b.pdf");
  RunSettings s = Settings(false);
  s.CreateReport = true;
  s.ReportPath = (dir / "out" / "report.txt").string();
  logic->SetRunSettings(s);
  // Set by the job after its first status change. The test waits for it, so that the commands
  // below meet a job that is really under way.
  std::atomic<bool> inJob{false};
  runner.blank = [&](int row, TBackgroundWorker& w, IJobContext& ctx) {
    // Has no end of its own; cancellation is the one way out, so the test cannot pass because the
    // job happened to finish early.
    for (int page = 1;; ++page) {  // a long blank-page job, polled per page
      if (w.CancellationPending()) {
        // Tells the worker that the job stopped because it was asked to, before the job returns.
        w.AcceptCancellation();
        return;
      }
      ctx.SetStatus(row, "Scanning " + std::to_string(page) + "/1000000");
      inJob = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  // RunToEnd cannot be used here: it would wait for a job that does not end until the window is
  // closed.
  logic->StartClicked();
  while (!inJob) std::this_thread::yield();
  EXPECT_EQ(logic->State(), AppState::Running);

  // The start-up timer firing during a run leaves the run alone.
  logic->TimerAddFilesTimer();
  EXPECT_TRUE(logic->JobWorker().IsWorking());
  EXPECT_EQ(view.ended, 0);

  // Commands that change the list or start things do nothing while running.
  logic->StartClicked();
  // Names row 0 as the current and selected row, so that the remove, delete and double-click calls
  // would have something to act on if they were not held back by the run.
  logic->JobSelected(0, {0});
  logic->RemoveFile();
  logic->JobListKeyDown(kKeyDelete, false);
  logic->ClearAllClicked();
  logic->JobDoubleClicked();
  logic->OptionsClicked();
  EXPECT_EQ(logic->RowCount(), 2);
  EXPECT_TRUE(view.pageDialogRows.empty());
  EXPECT_EQ(view.optionsOpened, 0);

  // One reply for each of the two close requests. The commands above asked nothing, which the
  // count of two messages at the end confirms.
  view.answers = {MessageAnswer::No, MessageAnswer::Yes};
  EXPECT_FALSE(logic->WindowClosing());  // No: stays
  EXPECT_EQ(view.hidden, 0);
  // The result is false in both cases, as the window must not go while the worker is busy. The
  // difference after Yes is that the window is hidden and the timer takes over the rest.
  EXPECT_FALSE(logic->WindowClosing());  // Yes while busy: hidden, timer armed
  EXPECT_EQ(view.hidden, 1);
  EXPECT_EQ(view.timers.back(), 1000);
  EXPECT_EQ(logic->State(), AppState::Closing);

  // The same handler that does nothing when idle or running finishes the closing here: when it
  // returns, the worker has stopped.
  logic->TimerAddFilesTimer();
  EXPECT_FALSE(logic->JobWorker().IsWorking());
  ui.Drain();
  EXPECT_EQ(view.ended, 1);
  EXPECT_EQ(runner.calls, std::vector<std::string>{"blank 0"});  // the next row never starts
  // The cancelled row keeps its last progress text and gets no finished or failed status.
  EXPECT_EQ(logic->Rows()[0].Status.rfind("Scanning ", 0), 0u);
  EXPECT_FALSE(fs::exists(s.ReportPath));
  EXPECT_EQ(view.messages.size(), 2u);  // the two questions, no "Done"
}

TEST_F(appController, CompletionQueuedPastTheControllersLifeDoesNothing) {
  AddRow("a.pdf");
  logic->SetRunSettings(Settings(false));
  logic->StartClicked();
  logic->JobWorker().WaitFor();
  // The worker is done, but its completion still sits in the queue, which outlives the controller.
  // Running it afterwards must not reach into the destroyed object.
  logic.reset();
  ui.Drain();  // the completion is still queued
  EXPECT_TRUE(view.messages.empty());
  EXPECT_EQ(view.ended, 0);
}

// With no worker busy the result is true and the window can close by itself, so there is no need
// to hide it and wait for the timer.
TEST_F(appController, ClosingWhenIdleEndsAtOnce) {
  view.answers = {MessageAnswer::Yes};
  EXPECT_TRUE(logic->WindowClosing());
  EXPECT_EQ(view.messages[0].text, "Are you sure to exit program?");
  EXPECT_TRUE(view.messages[0].yesNo);
  EXPECT_EQ(view.hidden, 0);
}

TEST_F(appController, AddingStateAndClosingWhileAdding) {
  std::atomic<bool> started{false};
  // Replaces the work of adding files with a loop that lasts until it is cancelled, so the Adding
  // state holds for as long as the test needs it. It has to be set before Start.
  logic->BackgroundWorkerAddFiles().OnWork = [&](TBackgroundWorker& w) {
    started = true;
    while (!w.CancellationPending()) std::this_thread::yield();
    w.AcceptCancellation();
  };
  logic->BackgroundWorkerAddFiles().Start();
  while (!started) std::this_thread::yield();
  EXPECT_EQ(logic->State(), AppState::Adding);
  logic->StartClicked();  // ignored: no message about the empty list
  EXPECT_TRUE(view.messages.empty());
  view.answers = {MessageAnswer::Yes};
  // Adding files holds the window back just as a run does: the closing is refused for now and
  // finished by the timer.
  EXPECT_FALSE(logic->WindowClosing());
  logic->TimerAddFilesTimer();
  ui.Drain();
  EXPECT_EQ(view.ended, 1);
}

TEST_F(appController, RemoveFileFollowsTheSelectionRules) {
  AddRow("a.pdf");
  AddRow("b.pdf");
  AddRow("c.pdf");
  logic->RemoveFile();  // rows but no current row
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0].text, "Please select a file to remove!");
  EXPECT_EQ(view.messages[0].caption, "Warning");
  EXPECT_EQ(view.panels[0], "File Count: 3");

  logic->JobSelected(2, {2});  // the last row
  EXPECT_TRUE(view.enabled[Command::Remove]);
  EXPECT_TRUE(view.enabled[Command::Settings]);
  // The Delete key takes the same path as RemoveFile: the row goes, and a neighbour becomes
  // current.
  logic->JobListKeyDown(kKeyDelete, false);
  EXPECT_EQ(logic->RowCount(), 2);
  EXPECT_EQ(logic->CurrentRow(), 1);  // the new last row
  EXPECT_EQ(view.current, 1);
  EXPECT_EQ(view.selected, std::vector<int>{1});
  // The removal gives the focus back to the list once; the refused attempt before it did not
  // count.
  EXPECT_EQ(view.focused, 1);
  EXPECT_EQ(view.panels[0], "File Count: 2");
  EXPECT_EQ(view.panels[1], "Status: Ready.");

  AddRow("d.pdf");  // a, b, d
  // Two separate rows are removed in one go. Taking row 0 out shifts the later ones, and still it
  // must be b.pdf, between them, that remains.
  logic->JobSelected(0, {0, 2});
  logic->RemoveFile();
  ASSERT_EQ(logic->RowCount(), 1);
  EXPECT_EQ(logic->Rows()[0].Name, "b.pdf");
  EXPECT_EQ(logic->CurrentRow(), 0);
  EXPECT_EQ(view.shownRows.size(), 1u);

  // Works without selecting again, because the removal before has already made the remaining row
  // current.
  logic->JobListKeyDown(kKeyDelete, false);
  EXPECT_EQ(logic->RowCount(), 0);
  EXPECT_EQ(logic->CurrentRow(), -1);
  EXPECT_FALSE(view.enabled[Command::Remove]);
  EXPECT_EQ(view.panels[0], "File Count: 0");
  EXPECT_EQ(view.panels[1], "Status: No file.");
}

TEST_F(appController, CtrlASelectsAllAndDoubleClickOpensTheRow) {
  AddRow("a.pdf");
  AddRow("b.pdf");
  logic->JobDoubleClicked();  // no current row: nothing
  // The letter alone selects nothing; the second argument says whether Ctrl is held.
  logic->JobListKeyDown(kKeyA, false);
  EXPECT_TRUE(logic->SelectedRows().empty());
  logic->JobListKeyDown(kKeyA, true);
  EXPECT_EQ(logic->SelectedRows(), (std::vector<int>{0, 1}));
  logic->JobSelected(1, {1});
  logic->JobDoubleClicked();
  EXPECT_EQ(view.pageDialogRows, std::vector<int>{1});
  // An index of -1 means no current row, and the command that works on a row is disabled with it.
  logic->JobSelected(-1, {});
  EXPECT_FALSE(view.enabled[Command::Settings]);
}

TEST_F(appController, ClearAllAsksFirst) {
  logic->ClearAllClicked();  // empty list: no question
  EXPECT_TRUE(view.messages.empty());
  AddRow("a.pdf");
  AddRow("b.pdf");
  view.answers = {MessageAnswer::No, MessageAnswer::Yes};
  logic->ClearAllClicked();
  EXPECT_EQ(logic->RowCount(), 2);
  EXPECT_EQ(view.messages[0].text, "Are you sure to remove all the items from the list?");
  EXPECT_EQ(view.messages[0].icon, MessageIcon::Confirmation);
  // Set by hand, so that the false expected at the end has to come from the clearing itself.
  view.enabled[Command::ClearAll] = true;
  logic->ClearAllClicked();
  EXPECT_EQ(logic->RowCount(), 0);
  EXPECT_EQ(view.panels[0], "File Count: 0");
  // The wording differs from the "Status: No file." shown when the last row is removed; both texts
  // are pinned by these tests.
  EXPECT_EQ(view.panels[1], "Status: no file");
  EXPECT_FALSE(view.enabled[Command::ClearAll]);
}

}  // namespace
