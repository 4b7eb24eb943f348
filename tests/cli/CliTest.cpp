/*
 * Runs the whole command line inside the test process, with job doubles in place of the jobs that
 * edit PDFs, and checks exit codes, both output streams, reports and the order of lines.
 * RunCommand hands the arguments to RunCli and collects the streams as strings. FakeRunner records
 * each job it is given and lets a test's hook delay, cancel or break a row on the job's own
 * thread; WritingRunner really writes files, for the tests of output folders. A hook and the rows
 * to fail must be set before the run starts, because jobs may read them from several threads. The
 * interrupt request is shared by the whole process and not tied to one run.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "app/Job.h"
#include "app/PageSelection.h"
#include "app/JobListController.h"
#include "cli/CommandTable.h"
#include "cli/PathExpansion.h"
#include "cli/RunCli.h"
#include "platform/FileSystem.h"
#include "tests/app/JobFixtures.h"
#include "tests/support/ScratchDir.h"

using namespace leafcutter;
using namespace leafcutter::cli;
namespace fs = std::filesystem;

namespace {

// One folder per test process: CTest runs the tests in parallel processes.
fs::path TestDir(const std::string& name) { return leafcutter::testing::ProcessScratchDir("cli-" + name); }

// Parent folders are made first because a stream cannot create them. The stream is a temporary, so
// the file is flushed and closed by the end of its statement.
void Touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  // A real PDF: the intake analyses every file it is given.
  std::ofstream(p, std::ios::binary) << leafcutter::testing::PagesDocument(3);
}

// A file that cannot be opened reads as empty text.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The line break that ends the text starts no further line: "a\nb\n" gives two lines, and empty
// text gives none.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Waits (bounded) until pred holds; true when it did.
bool WaitUntil(const std::function<bool()>& pred) {
  // At most 1000 pauses of 5 ms, so about five seconds. The limit turns a run that would hang into
  // a failed expectation.
  for (int i = 0; i < 1000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One more look, as the condition may have come true during the last pause.
  return pred();
}

// A job double behaving like the real jobs from the outside: begins the
// row, sets a final status, adds a report row with a fixed date and marks
// the row finished. before(row, worker) runs first, on the job's thread.
class FakeRunner : public app::IJobRunner {
 public:
  // Guards the records below, which jobs on several threads write and hooks of other rows read
  // while they wait.
  std::mutex m;
  // Rows in the order their jobs started, which can differ from list order when jobs run in
  // parallel. Its size tells how many files were really worked on.
  std::vector<int> calls;
  std::set<int> finished;
  // Only the key decides that a row fails; the text stored with it is not read.
  std::map<int, std::string> failRows;  // row -> status "Failed!"
  // One copy per job, taken in the same locked step as calls and pages, so the same index in all
  // three belongs to the same job.
  std::vector<app::RunSettings> settings;
  std::vector<std::string> pages;
  // May be empty. An exception from it leaves the job as well, which is how a test makes a job
  // break down.
  std::function<void(int, platform::TBackgroundWorker&)> before;

  // The outcome reaches the run through the context; the returned result stays at its defaults.
  app::JobResult RunSelectedPagesJob(int row, const app::JobRequest&, platform::TBackgroundWorker& w,
                                     app::IJobContext& ctx) override {
    Run(row, w, ctx, " Page(s) removed!");
    return {};
  }
  app::JobResult RunBlankPagesJob(int row, const app::JobRequest&, platform::TBackgroundWorker& w,
                                  app::IJobContext& ctx) override {
    Run(row, w, ctx, " Page(s) Found.");
    return {};
  }
  // Meant for hooks that wait for another row. It takes the lock, so it must not be called with m
  // already held.
  bool Finished(int row) {
    std::lock_guard l(m);
    return finished.count(row) > 0;
  }

 private:
  // The order matters to the tests: record the call, begin the row, run the hook, publish status
  // and report row, and only then mark the row finished.
  void Run(int row, platform::TBackgroundWorker& w, app::IJobContext& ctx, const std::string& tail) {
    {
      // The lock ends with this block, before the hook runs. A hook waiting on Finished needs the
      // same mutex, and holding it here would block every job.
      std::lock_guard l(m);
      calls.push_back(row);
      settings.push_back(ctx.Settings());
      pages.push_back(ctx.Row(row).PagesToRemove);
    }
    ctx.BeginRow(row);
    // Runs before any outcome is set, so a hook that throws leaves the row without a status, a
    // report row or a finished mark from this double.
    if (before) before(row, w);
    bool failed;
    {
      std::lock_guard l(m);
      failed = failRows.count(row) > 0;
    }
    const app::Job job = ctx.Row(row);
    // Derived from the row so that every line is different: row 0 reports 1 page and row 6 reports
    // 7. A swapped or repeated line therefore shows up in the comparison. A failed row has no
    // count.
    const std::string count = failed ? "" : std::to_string(row + 1);
    if (failed) ctx.SetOutcome(row, app::TRowOutcome::Failed, "failed on purpose");
    ctx.SetStatus(row, failed ? "Failed!" : count + tail);
    // There is no collector when the run was started without a report.
    if (auto* report = ctx.Report())
      report->AddRow(app::ReportRow::ForJob(job, "01/02/26 03:04:05", count, job.PagesToRemove));
    ctx.SetStateIcon(row, app::kIconFinished);
    // Last of all, so that whoever sees Finished(row) return true can rely on the row's status and
    // report row being in place.
    std::lock_guard l(m);
    finished.insert(row);
  }
};

// What a caller of the program would see: the exit status and the two streams, kept apart.
struct Result {
  int code;
  std::string out, err;
};

// The streams are strings and not a terminal, so progress lines appear only when a test asks for
// them.
Result RunCommand(app::IJobRunner& runner, const std::vector<std::string>& args) {
  std::ostringstream out, err;
  int code = RunCli(args, runner, out, err);
  return {code, out.str(), err.str()};
}

// ---- command line ----

TEST(cliArgs, UsageErrorsExitTwoWithOneLineReason) {
  // The file exists, so a refusal comes from the option under test and not from a missing input.
  const std::string f = (TestDir("args") / "a.pdf").string();
  Touch(f);
  struct Case {
    std::vector<std::string> args;
    std::string reason;
  };
  // A reason is a part of the expected message, often cut short where several cases share one
  // rule. Values just outside a limit stand beside wrongly written ones, such as 65 for --jobs,
  // whose range ends at 64.
  const std::vector<Case> cases = {
      {{}, "a command is required"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"remove", f}, "exactly one of --pages SEL and --blank"},
      {{"remove", "--pages", "2", "--blank", f}, "exactly one of"},
      {{"remove", "--pages", " ", f}, "--pages needs a page selection"},
      {{"remove", "--pages", "2,x", f}, "--pages: 'x' is not a page number"},
      {{"remove", "--pages", "2 5", f}, "--pages: '2 5' is not a page number"},
      {{"remove", "--pages", "1-3-9", f}, "--pages: '1-3-9' has more than one '-'"},
      {{"remove", "--pages", "12-1", f}, "--pages: '12-1' runs backwards; write it as 1-12"},
      {{"remove", "--pages", "2,,5", f}, "--pages: an empty entry"},
      {{"copy-pages", f, "abc,2", "o.pdf"}, "RANGES: 'abc' is not a page number"},
      {{"copy-pages", f, "2x", "o.pdf"}, "RANGES: '2x' is not a page number"},
      {{"remove", "--blank"}, "no PATH given"},
      {{"remove", "--blank", "--frob", f}, "unknown option '--frob'"},
      {{"remove", "--blank", "-x", f}, "unknown option '-x'"},
      {{"remove", "--blank", f, "--suffix"}, "--suffix needs a value"},
      {{"remove", "--blank=yes", f}, "--blank takes no value"},
      {{"remove", "--blank", "--tolerance", "1.5", f}, "--tolerance must be"},
      {{"remove", "--blank", "--tolerance", "-0.1", f}, "--tolerance must be"},
      {{"remove", "--blank", "--tolerance", "0,5", f}, "--tolerance must be"},
      {{"remove", "--blank", "--tolerance", "1e-3", f}, "--tolerance must be"},
      {{"remove", "--blank", "--tolerance", "nan", f}, "--tolerance must be"},
      {{"remove", "--blank", "--tolerance", ".", f}, "--tolerance must be"},
      {{"remove", "--blank", "--crop", "1,2,3", f}, "--crop must be four whole numbers"},
      {{"remove", "--blank", "--crop", "1,2,3,-4", f}, "--crop must be"},
      {{"remove", "--blank", "--crop", "1,2,3,4,5", f}, "--crop must be"},
      {{"remove", "--blank", "--crop", "1,,3,4", f}, "--crop must be"},
      {{"remove", "--blank", "--crop", "1,2,3,100001", f}, "--crop must be"},
      {{"remove", "--pages", "2", "--tolerance", "0.1", f}, "apply only with --blank"},
      {{"remove", "--pages", "2", "--fuzz", "8", f},
       "--tolerance, --crop and --fuzz apply only with --blank"},
      {{"remove", "--blank", "--fuzz", "100.5", f}, "--fuzz must be a decimal number from 0 to 100"},
      {{"remove", "--blank", "--fuzz", "-1", f}, "--fuzz must be"},
      {{"remove", "--blank", "--fuzz", "8%", f}, "--fuzz must be"},
      {{"remove", "--blank", "--fuzz", "8,5", f}, "--fuzz must be"},
      {{"remove", "--blank", "--fuzz", "1e1", f}, "--fuzz must be"},
      {{"remove", "--blank", "--fuzz", "inf", f}, "--fuzz must be"},
      {{"remove", "--blank", "--fuzz=", f}, "--fuzz must be"},
      {{"scan", "--fuzz", "eight", f}, "--fuzz must be"},
      {{"remove", "--blank", "--jobs", "0", f}, "--jobs must be a whole number from 1 to 64"},
      {{"remove", "--blank", "--jobs", "65", f}, "--jobs must be"},
      {{"remove", "--blank", "--jobs", "2x", f}, "--jobs must be"},
      {{"remove", "--blank", "--quiet", "--progress", f}, "exclude each other"},
      {{"remove", "--blank", "--output-dir=", f}, "--output-dir needs a folder"},
      {{"remove", "--blank", "--backup-dir", "/nonexistent-leafcutter", f}, "backup folder not found"},
      {{"scan", "--tolerance", "2", f}, "--tolerance must be"},
      {{"info"}, "no PATH given"},
      {{"copy-pages", f, "1-2"}, "copy-pages needs exactly IN RANGES OUT"},
      {{"render", f, "--output", "o.bmp"}, "render needs --page N"},
      {{"render", f, "--page", "1"}, "render needs --output"},
      {{"render", f, "--page", "1", "--dpi", "0", "--output", "o.bmp"}, "--dpi must be"},
      {{"render", f, "--page", "0", "--output", "o.bmp"}, "--page must be"},
      {{"render", f, "--page", "1", "--output", "o.jpg"}, "unknown picture type '.jpg'"},
      {{"render", f, "--page", "1", "--output", "page"}, "--output page has no extension"},
      {{"render", f, "--page", "1", "--output", "o.png", "--format", "gif"}, "--format must be png or bmp"},
      {{"scan", "--help=x", f}, "unknown option '--help'"},
  };
  for (const Case& c : cases) {
    FakeRunner runner;
    Result r = RunCommand(runner, c.args);
    std::string joined;
    for (auto& a : c.args) joined += a + " ";
    EXPECT_EQ(r.code, kExitUsage) << joined;
    // Searching backwards from position 0 can match only at the very start of the text.
    EXPECT_EQ(r.err.rfind("leafcutter-cli: ", 0), 0u) << joined;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << joined << "-> " << r.err;
    EXPECT_EQ(LinesOf(r.err).size(), 1u) << joined << "-> " << r.err;
    EXPECT_EQ(r.out, "") << joined;
    // A usage error must be found before any job starts, even where the given file is a good one.
    EXPECT_TRUE(runner.calls.empty()) << joined;
  }
}

TEST(cliArgs, EachCommandHasItsHelp) {
  FakeRunner runner;
  // An option's line as the help prints it.
  auto row = [](const OptionSpec& o) {
    // The leading line break ties the match to the start of a line, so an option merely mentioned
    // in running text does not count. Help is the one option listed with its short form.
    return "\n  " + std::string(o.Name == "--help" ? "-h, --help" : o.Name);
  };
  // The expectations come from the command table itself, so a command or option added there is
  // checked without a change here.
  for (const CommandSpec& command : Commands()) {
    const std::string name(command.Name);
    for (const char* ask : {"--help", "-h"}) {
      // Help wins over whatever else stands on the line, also a missing operand.
      const Result r = RunCommand(runner, {name, "--recursive", ask, "--bogus"});
      EXPECT_EQ(r.code, kExitOk) << name << ' ' << ask << ": " << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out.rfind("Usage: leafcutter-cli " + name + ' ', 0), 0u) << r.out;
      for (const OptionSpec& o : command.Options)
        EXPECT_NE(r.out.find(row(o)), std::string::npos) << name << ": " << o.Name;
      for (const std::string& line : LinesOf(r.out)) EXPECT_LE(line.size(), 79u) << line;
    }
    // The program's help lists every command with every option.
    const Result all = RunCommand(runner, {"--help"});
    // The synopsis has to follow the name and end its line, which also catches a usage line that
    // was wrapped or cut.
    EXPECT_NE(all.out.find("  leafcutter-cli " + name + ' ' + std::string(command.Synopsis) + '\n'),
              std::string::npos);
    for (const OptionSpec& o : command.Options) EXPECT_NE(all.out.find(row(o)), std::string::npos) << o.Name;
  }
  // "-h" as the value of an option is that value.
  const Result r = RunCommand(runner, {"remove", "--pages", "1", "--suffix", "-h"});
  EXPECT_EQ(r.code, kExitUsage);
  // Read as a request for help, "-h" would have ended with status 0. The complaint about the path
  // shows that --suffix took it and that nothing was left to work on.
  EXPECT_NE(r.err.find("no PATH given"), std::string::npos) << r.err;
  EXPECT_TRUE(runner.calls.empty());
}

// ---- paths ----

TEST(cliPaths, FoldersGiveTheirPdfFilesSortedInAnyLetterCase) {
  // The tree mixes spellings of the extension with near misses: "pdf" has no extension at all, and
  // .hidden/z.pdf lies in a hidden folder, which a recursive search leaves out.
  const fs::path d = TestDir("paths");
  for (const char* f : {"b.pdf", "A.PDF", "c.Pdf", "notes.txt", "pdf", "sub/x.pdf", "sub/deeper/y.pdf",
                        ".hidden/z.pdf", "zz/w.pdf", "loose.dat"})
    Touch(d / f);
  fs::create_directories(d / "folder.pdf");  // a folder is never a file to work on
  const std::string top = d.string();

  // Joins path and refusal into one text, so that a single comparison covers order, paths and
  // messages.
  auto paths = [](const std::vector<PathEntry>& entries) {
    std::vector<std::string> p;
    for (const auto& e : entries) p.push_back(e.Path + (e.Refusal.empty() ? "" : " ! " + e.Refusal));
    return p;
  };
  // Without recursion the subfolders are not entered, and the folder named folder.pdf is not
  // listed as a file.
  EXPECT_EQ(paths(ExpandPaths({top}, false)),
            (std::vector<std::string>{top + "/A.PDF", top + "/b.pdf", top + "/c.Pdf"}));
  // The trailing "/" must not be doubled in the results. A folder's own files come before those of
  // its subfolders: sub/x.pdf stands ahead of sub/deeper/y.pdf.
  EXPECT_EQ(paths(ExpandPaths({top + "/"}, true)),
            (std::vector<std::string>{top + "/A.PDF", top + "/b.pdf", top + "/c.Pdf", top + "/sub/x.pdf",
                                      top + "/sub/deeper/y.pdf", top + "/zz/w.pdf"}));
  // Files are taken as given, whatever their name; missing paths keep their place.
  EXPECT_EQ(paths(ExpandPaths({top + "/loose.dat", top + "/gone.pdf", top + "/sub"}, false)),
            (std::vector<std::string>{top + "/loose.dat", top + "/gone.pdf ! No such file or folder.",
                                      top + "/sub/x.pdf"}));
}

TEST(cliPaths, SymbolicLinkCycleIsSearchedOnce) {
  const fs::path d = TestDir("cycle");
  Touch(d / "a" / "f.pdf");
  // The link leads back to the folder that holds it. Followed blindly it would give a/loop/f.pdf,
  // a/loop/loop/f.pdf and so on.
  fs::create_directory_symlink(d / "a", d / "a" / "loop");
  auto entries = ExpandPaths({(d / "a").string()}, true);
  ASSERT_EQ(entries.size(), 1u);
  // The one entry has the direct path, not one that leads through the link.
  EXPECT_EQ(entries[0].Path, (d / "a" / "f.pdf").string());
}

// ---- remove ----

class cliRemove : public ::testing::Test {
 protected:
  fs::path dir;
  FakeRunner runner;
  // Inputs in the order they are given. As long as no file is named twice or refused, files[i] is
  // row i of the run.
  std::vector<std::string> files;

  // Named after the running test, so tests do not meet in one folder.
  void SetUp() override { dir = TestDir(::testing::UnitTest::GetInstance()->current_test_info()->name()); }
  void TearDown() override { fs::remove_all(dir); }

  // Adds f0.pdf, f1.pdf and so on to files, each with three pages. Numbering starts at 0 on every
  // call, so a second call in one test would repeat the names.
  void MakeFiles(int n) {
    for (int i = 0; i < n; ++i) {
      files.push_back((dir / "in" / ("f" + std::to_string(i) + ".pdf")).string());
      Touch(files.back());
    }
  }
  // Puts the files after the given options; head is a copy, so the caller's list stays as it was.
  std::vector<std::string> Args(std::vector<std::string> head) {
    head.insert(head.end(), files.begin(), files.end());
    return head;
  }
};

TEST_F(cliRemove, StatusLinesComeInInputOrderWhenLaterFilesFinishFirst) {
  MakeFiles(6);
  // The first file finishes only after the fourth: the lines must still
  // come in the order the files were given.
  runner.before = [this](int row, platform::TBackgroundWorker&) {
    // Row 0 keeps one of the four slots while the others go on to row 3. With a single job row 3
    // could never finish first and the wait would run out.
    if (row == 0) {
      ASSERT_TRUE(WaitUntil([&] { return runner.Finished(3); }));
    }
  };
  Result r = RunCommand(runner, Args({"remove", "--pages", "1", "--jobs", "4", "--quiet"}));
  EXPECT_EQ(r.code, kExitOk) << r.err;
  std::vector<std::string> expected;
  for (int i = 0; i < 6; ++i)
    expected.push_back(files[static_cast<std::size_t>(i)] + "\t" + std::to_string(i + 1) +
                       " Page(s) removed!");
  // Line i must name file i and carry the count i + 1, so neither the paths nor the statuses may
  // follow the order of finishing.
  EXPECT_EQ(LinesOf(r.out), expected);
  EXPECT_EQ(r.err, "");
}

TEST_F(cliRemove, ReportAndLinesAreTheSameWithOneOrFourJobs) {
  MakeFiles(7);
  for (const char* ext : {".csv", ".txt"}) {
    const std::string one = (dir / (std::string("one") + ext)).string();
    const std::string four = (dir / (std::string("four") + ext)).string();
    FakeRunner sequential, parallel;
    // The same row fails in both runs, so the comparison also covers a failed line and its report
    // row.
    sequential.failRows = parallel.failRows = {{2, "Failed!"}};
    // Run four at a time, the rows of each group finish in reverse order.
    parallel.before = [&parallel](int row, platform::TBackgroundWorker&) {
      // Rows 0 to 2 each wait for the next one and row 3 does not, so they finish as 3, 2, 1, 0.
      // Rows 4 and 5 wait likewise, and row 6 is the last of the seven and has no successor: 6, 5,
      // 4.
      if (row % 4 != 3 && row + 1 < 7) {
        EXPECT_TRUE(WaitUntil([&] { return parallel.Finished(row + 1); }));
      }
    };
    Result r1 = RunCommand(sequential, Args({"remove", "--blank", "--jobs", "1", "--report", one}));
    Result r4 = RunCommand(parallel, Args({"remove", "--blank", "--jobs=4", "--report", four}));
    // One failed file is enough for this status, although the other six were processed.
    EXPECT_EQ(r1.code, kExitFailed);
    EXPECT_EQ(r4.code, kExitFailed);
    EXPECT_EQ(r1.out, r4.out);
    ASSERT_EQ(LinesOf(r4.out).size(), 7u);
    EXPECT_EQ(LinesOf(r4.out)[2], files[2] + "\tFailed!");
    EXPECT_EQ(LinesOf(r4.out)[6], files[6] + "\t7 Page(s) Found.");
    const std::string report = ReadAll(one);
    // The texts can be equal to the byte because the double gives every report row the same date.
    EXPECT_EQ(report, ReadAll(four)) << ext;
    // Every file once, in list order.
    std::size_t at = 0;
    for (int i = 0; i < 7; ++i) {
      // Each search begins at the previous hit, so a file listed too early is not found again and
      // the test stops there.
      std::size_t found = report.find("f" + std::to_string(i) + ".pdf", at);
      ASSERT_NE(found, std::string::npos) << ext << i;
      at = found;
    }
  }
}

TEST_F(cliRemove, SettingsAndRowsComeFromTheOptions) {
  MakeFiles(1);
  // Both folders must exist beforehand, as the start check refuses missing ones.
  fs::create_directories(dir / "out");
  fs::create_directories(dir / "bak");
  // The empty suffix is allowed here because the output goes to a folder other than the input's.
  // The report's upper-case .CSV must still select the CSV format.
  Result r = RunCommand(runner, Args({"remove",          "--blank",
                                      "--tolerance",     "0.25",
                                      "--crop",          "1,2,3,4",
                                      "--fuzz",          "8.5",
                                      "--output-dir",    (dir / "out").string(),
                                      "--suffix",        "",
                                      "--backup-dir",    (dir / "bak").string(),
                                      "--backup-suffix", " b ",
                                      "--report",        (dir / "r.CSV").string(),
                                      "--jobs",          "1"}));
  ASSERT_EQ(r.code, kExitOk) << r.err;
  // Exactly one job must have run before its settings are looked at by index.
  ASSERT_EQ(runner.settings.size(), 1u);
  const app::RunSettings& s = runner.settings[0];
  EXPECT_FALSE(s.OutputToInputFolder);
  EXPECT_EQ(s.OutputFolder, (dir / "out").string());
  EXPECT_EQ(s.OutputSuffix, "");
  EXPECT_TRUE(s.BackupDeleted);
  EXPECT_EQ(s.BackupFolder, (dir / "bak").string());
  EXPECT_EQ(s.BackupSuffix, " b ");
  EXPECT_TRUE(s.CreateReport);
  EXPECT_EQ(s.ReportFormat, app::ReportCollector::kCsv);
  EXPECT_TRUE(s.CropEnabled);
  EXPECT_EQ(std::vector<std::string>({s.CropLeft, s.CropTop, s.CropRight, s.CropBottom}),
            (std::vector<std::string>{"1", "2", "3", "4"}));
  // The jobs read the tolerance with the user's decimal separator.
  EXPECT_EQ(s.Tolerance.front(), '0');
  // Only the two ends are compared, since "0.25" and "0,25" are both right, depending on the
  // user's locale. What lies between them, the length less three characters, is the separator that
  // the fuzz must show too.
  EXPECT_EQ(s.Tolerance.substr(s.Tolerance.size() - 2), "25");
  // The fuzz the same way: "8" + the separator the tolerance got + "5".
  EXPECT_EQ(s.Fuzz, "8" + s.Tolerance.substr(1, s.Tolerance.size() - 3) + "5");
  // With --blank the row holds this fixed marker instead of a list of page numbers.
  EXPECT_EQ(runner.pages, std::vector<std::string>{app::kAllBlankPages});

  // Defaults: beside the input, the usual suffixes, no backup, no report.
  FakeRunner plain;
  ASSERT_EQ(RunCommand(plain, Args({"remove", "--pages", "2,5, 9-10"})).code, kExitOk);
  // If no job had run, at(0) would throw and fail the test instead of reading past the end.
  const app::RunSettings& d = plain.settings.at(0);
  EXPECT_TRUE(d.OutputToInputFolder);
  EXPECT_EQ(d.OutputSuffix, "-Clean");
  EXPECT_EQ(d.BackupSuffix, "_Deleted");
  EXPECT_FALSE(d.BackupDeleted);
  EXPECT_FALSE(d.CreateReport);
  EXPECT_FALSE(d.CropEnabled);
  // The selection reaches the job exactly as typed, with the space after the second comma.
  EXPECT_EQ(plain.pages, std::vector<std::string>{"2,5, 9-10"});
}

TEST_F(cliRemove, ExitStatusAndRefusedFiles) {
  MakeFiles(2);
  // All processed.
  EXPECT_EQ(RunCommand(runner, Args({"remove", "--pages", "1"})).code, kExitOk);

  // A missing path is refused in its place, the others still run.
  FakeRunner r2;
  const std::string gone = (dir / "gone.pdf").string();
  Result r = RunCommand(r2, {"remove", "--pages", "1", files[0], gone, files[1], files[0]});
  EXPECT_EQ(r.code, kExitFailed);
  // The refused path has a line but takes no row: files[1] is row 1 and therefore reports 2 pages,
  // not 3. The repeated files[0] adds neither a line nor a job.
  EXPECT_EQ(LinesOf(r.out),
            (std::vector<std::string>{files[0] + "\t1 Page(s) removed!", gone + "\tNo such file or folder.",
                                      files[1] + "\t2 Page(s) removed!"}));
  EXPECT_EQ(r2.calls.size(), 2u);  // the file named twice runs once

  // Only refused files: nothing runs.
  FakeRunner r3;
  r = RunCommand(r3, {"remove", "--pages", "1", gone});
  EXPECT_EQ(r.code, kExitFailed);
  // A refused path is a result and goes to standard output, with the status of a failed file and
  // not that of a usage error.
  EXPECT_EQ(r.out, gone + "\tNo such file or folder.\n");
  EXPECT_TRUE(r3.calls.empty());

  // An empty folder: the controller's empty-list message, a usage error.
  fs::create_directories(dir / "empty");
  // The folder exists, so no path is refused, yet it yields no file and the list stays empty.
  r = RunCommand(r3, {"remove", "--pages", "1", (dir / "empty").string()});
  EXPECT_EQ(r.code, kExitUsage);
  EXPECT_EQ(r.err, "leafcutter-cli: Please add a file to remove page(s).\n");
}

TEST_F(cliRemove, StartChecksMissingOutputFolderAndSamePath) {
  MakeFiles(2);
  // Only the folder is wrong here; the run stops before any file gets a status line.
  Result r = RunCommand(runner, Args({"remove", "--pages", "1", "--output-dir", (dir / "nowhere").string()}));
  EXPECT_EQ(r.code, kExitUsage);
  EXPECT_EQ(r.err, "leafcutter-cli: Please specify output location.\n");
  EXPECT_EQ(r.out, "");

  // Refused before anything is written: a usage error naming the file.
  r = RunCommand(runner, Args({"remove", "--pages", "1", "--suffix", ""}));
  EXPECT_EQ(r.code, kExitUsage);
  EXPECT_EQ(r.err, "leafcutter-cli: the output " + files[0] + " of " + files[0] +
                       " would replace that input; give a --suffix or an --output-dir\n");
  // The message names only the first clash, but both rows are marked, because with an empty suffix
  // and no output folder each output would be its own input.
  EXPECT_EQ(LinesOf(r.out), (std::vector<std::string>{files[0] + "\tError!", files[1] + "\tError!"}));
  EXPECT_TRUE(runner.calls.empty());

  // The report's folder is checked with the other destinations.
  r = RunCommand(runner, Args({"remove", "--pages", "1", "--report", (dir / "gone" / "r.csv").string()}));
  EXPECT_EQ(r.code, kExitUsage);
  EXPECT_EQ(r.err, "leafcutter-cli: report folder not found: " + (dir / "gone").string() +
                       "; nothing was written\n");
  // Unlike the clash above, a missing report folder concerns no single file, so there are no
  // status lines.
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(runner.calls.empty());
}

TEST_F(cliRemove, ProgressLinesOnlyWhenAsked) {
  MakeFiles(2);
  // One job at a time makes the order of the progress lines certain.
  Result r = RunCommand(runner, Args({"remove", "--pages", "1", "--progress", "--jobs", "1"}));
  // Progress shows the bare file name and goes to the error stream, which leaves the status lines
  // on standard output undisturbed.
  EXPECT_EQ(r.err, "[1/2] f0.pdf\n[2/2] f1.pdf\n");
  // Not a terminal, or --quiet: none.
  EXPECT_EQ(RunCommand(runner, Args({"remove", "--pages", "1"})).err, "");
  EXPECT_EQ(RunCommand(runner, Args({"remove", "--pages", "1", "--quiet"})).err, "");
}

TEST_F(cliRemove, InterruptStopsBeforeTheNextFileWithoutReport) {
  MakeFiles(5);
  for (const std::string jobs : {"1", "2"}) {
    FakeRunner r;
    // Row 1 is interrupted while it runs and waits until the run has
    // asked it to stop; with two jobs row 0 runs beside it and waits too,
    // so no further row can start before the request.
    const int waiting = jobs == "1" ? 1 : 0;
    // With one job row 0 is over before row 1 asks for the interrupt, so it must not wait, or its
    // wait would run out. With two jobs both rows hold their slots until each has seen the
    // cancellation on its own worker.
    r.before = [waiting](int row, platform::TBackgroundWorker& w) {
      if (row == 1) RequestInterrupt();
      if (row >= waiting && row <= 1) {
        EXPECT_TRUE(WaitUntil([&] { return w.CancellationPending(); }));
      }
    };
    const std::string report = (dir / ("r" + jobs + ".csv")).string();
    Result res = RunCommand(r, Args({"remove", "--pages", "1", "--jobs", jobs, "--report", report}));
    EXPECT_EQ(res.code, kExitInterrupted) << jobs;
    // Rows already running are not cut off: both end normally and keep their lines, and the three
    // others have none.
    EXPECT_EQ(LinesOf(res.out), (std::vector<std::string>{files[0] + "\t1 Page(s) removed!",
                                                          files[1] + "\t2 Page(s) removed!"}))
        << jobs;
    EXPECT_EQ(r.calls.size(), 2u) << jobs;
    EXPECT_NE(res.err.find("interrupted: 2 of 5 file(s) done, no report written"), std::string::npos)
        << res.err;
    // A report of a part of the files could be taken for a full one, so none may be left behind.
    EXPECT_FALSE(fs::exists(report)) << jobs;
  }
  // The next run starts afresh.
  FakeRunner again;
  EXPECT_EQ(RunCommand(again, Args({"remove", "--pages", "1"})).code, kExitOk);
  // The request must not carry over; otherwise every later run in the same process would stop at
  // once.
  EXPECT_FALSE(InterruptRequested());
}

TEST_F(cliRemove, BlankJobAcceptingCancellationOnItsOwnWorkerEndsTheRun) {
  MakeFiles(4);
  // A blank-page job accepts the cancellation on the worker it was given,
  // which in a parallel run is its own slot.
  runner.before = [](int row, platform::TBackgroundWorker& w) {
    if (row == 1) RequestInterrupt();
    // The conditions are read from left to right: rows 0 and 1 wait for the cancellation, and then
    // only row 1 accepts it. Row 0 goes on and finishes as usual.
    if (row <= 1 && WaitUntil([&] { return w.CancellationPending(); }) && row == 1) w.AcceptCancellation();
  };
  Result r = RunCommand(runner, Args({"remove", "--blank", "--jobs", "2"}));
  EXPECT_EQ(r.code, kExitInterrupted) << r.err;
  // Rows 2 and 3 never started, so accepting on one slot's worker ended the whole run and not just
  // that slot.
  EXPECT_EQ(runner.calls.size(), 2u);
}

TEST_F(cliRemove, FailureEscapingAJobFailsThatFileOnly) {
  MakeFiles(3);
  for (const std::string jobs : {"1", "3"}) {
    FakeRunner r;
    // The second file's job meets a malformed selection, as sortRange reports it.
    r.before = [](int row, platform::TBackgroundWorker&) {
      // The range "5-" has no end, so sortRange throws. The exception passes through the hook and
      // the job into the run, on the job's own thread.
      if (row == 1) app::sortRange("5-");
    };
    const std::string report = (dir / ("r" + jobs + ".csv")).string();
    Result res = RunCommand(r, Args({"remove", "--pages", "1", "--jobs", jobs, "--report", report}));
    EXPECT_EQ(res.code, kExitFailed) << jobs;
    // The double never reached its own status for row 1, so this "Failed!" was set by the run that
    // caught the exception. Row 2 is still processed after it.
    EXPECT_EQ(LinesOf(res.out),
              (std::vector<std::string>{files[0] + "\t1 Page(s) removed!", files[1] + "\tFailed!",
                                        files[2] + "\t3 Page(s) removed!"}))
        << jobs;
    // The error stream gives the file together with the reason; the status line has only the short
    // word.
    EXPECT_EQ(res.err, files[1] + ": '' is not a valid page number in the range '5-'\n") << jobs;
    const std::vector<std::string> lines = LinesOf(ReadAll(report));
    // One header line and three rows. The failed file keeps its place as the second row, which is
    // lines[2].
    ASSERT_EQ(lines.size(), 4u) << jobs;
    // The count between the two commas is empty, while the requested selection "1" is still
    // recorded.
    EXPECT_NE(lines[2].find(",f1.pdf,,1,"), std::string::npos) << lines[2];
  }
}

// Writes the output where the run's settings put it, creating mirrored folders.
class WritingRunner : public app::IJobRunner {
 public:
  // Follows the path rules of the real output without editing anything: the file holds only the
  // word "out". The test can thus check where outputs land.
  app::JobResult RunSelectedPagesJob(int row, const app::JobRequest&, platform::TBackgroundWorker&,
                                     app::IJobContext& ctx) override {
    ctx.BeginRow(row);
    const app::Job job = ctx.Row(row);
    // Must come before the write, as a mirrored folder such as out/sub/deep does not exist yet.
    app::EnsureOutputFolder(job, ctx.Settings());
    const std::string output = app::OutputPath(job, ctx.Settings());
    platform::WriteFileAtomically(output, "out");
    ctx.SetStateIcon(row, app::kIconFinished);
    // Here the returned result carries the outcome, the page count and the written path; no status
    // text is set through the context.
    app::JobResult result;
    result.Outcome = app::TRowOutcome::Done;
    result.PagesRemoved = 1;
    result.OutputsWritten = {output};
    return result;
  }
  app::JobResult RunBlankPagesJob(int row, const app::JobRequest& request, platform::TBackgroundWorker& w,
                                  app::IJobContext& ctx) override {
    return RunSelectedPagesJob(row, request, w, ctx);
  }
};

TEST_F(cliRemove, KeepStructureMirrorsFolderArgumentsOnly) {
  Touch(dir / "tree" / "a.pdf");
  Touch(dir / "tree" / "sub" / "b.pdf");
  Touch(dir / "tree" / "sub" / "deep" / "c.pdf");
  Touch(dir / "single" / "s.pdf");
  fs::create_directories(dir / "out");
  fs::create_directories(dir / "flat");
  // Relative folder argument with a trailing "/": still mirrored from it.
  const fs::path cwd = fs::current_path();
  // The working folder belongs to the whole process. It is put back right after the two runs and
  // before the checks.
  fs::current_path(dir);
  WritingRunner runner;
  Result r = RunCommand(runner, {"remove", "--pages", "1", "--recursive", "--keep-structure", "--output-dir",
                                 (dir / "out").string(), "tree/", (dir / "single" / "s.pdf").string()});
  Result flat = RunCommand(
      runner, {"remove", "--pages", "1", "--recursive", "--output-dir", (dir / "flat").string(), "tree"});
  fs::current_path(cwd);
  EXPECT_EQ(r.code, kExitOk) << r.err;
  // The single file was named directly, so it has no folder to mirror and lands at the top of out.
  // Without --keep-structure the files of all levels end up side by side in flat.
  for (const char* f : {"out/a-Clean.pdf", "out/sub/b-Clean.pdf", "out/sub/deep/c-Clean.pdf",
                        "out/s-Clean.pdf", "flat/a-Clean.pdf", "flat/b-Clean.pdf", "flat/c-Clean.pdf"})
    EXPECT_TRUE(fs::is_regular_file(dir / f)) << f;
  EXPECT_EQ(flat.code, kExitOk) << flat.err;
  // The same tree without the option must not create any subfolder.
  EXPECT_FALSE(fs::exists(dir / "flat" / "sub"));

  // The expansion records the folder argument of every file found below it.
  const std::vector<PathEntry> entries =
      ExpandPaths({(dir / "tree").string(), (dir / "single" / "s.pdf").string()}, true);
  // Three files come from the tree, followed by the one named directly, in the order of the
  // arguments.
  ASSERT_EQ(entries.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(entries[i].Folder, (dir / "tree").string());
  // An empty Folder marks a file that was named itself, so nothing is mirrored for it.
  EXPECT_EQ(entries[3].Folder, "");
}

TEST_F(cliRemove, ReportThatCannotBeWrittenFailsTheRunAfterAllFiles) {
  MakeFiles(2);
  // Its folder is there, but a folder stands where the file would go.
  fs::create_directories(dir / "r.txt");
  Result r = RunCommand(runner, Args({"remove", "--pages", "1", "--report", (dir / "r.txt").string()}));
  // The folder check at the start passes, so this is a failed run and not a usage error.
  EXPECT_EQ(r.code, kExitFailed);
  // Both files have their status lines, which shows that the report's failure did not hold back
  // the work on them.
  EXPECT_EQ(LinesOf(r.out).size(), 2u);
  EXPECT_NE(r.err.find("r.txt"), std::string::npos) << r.err;
}

}  // namespace
