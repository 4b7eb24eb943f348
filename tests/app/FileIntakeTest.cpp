// File intake: size texts, folder search, candidate analysis on real files,
// and the add workers through the controller.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>

#include "app/FileFacts.h"
#include "app/FileIntake.h"
#include "app/JobListController.h"
#include "app/SelectedPagesJob.h"
#include "engine/document/FileAnalysis.h"
#include "engine/include/PdfEngine.h"
#include "engine/objects/StandardSecurity.h"
#include "tests/app/JobFixtures.h"

using namespace leafcutter;
using namespace leafcutter::app;
using namespace leafcutter::testing;
namespace fs = std::filesystem;

namespace {

// A unit takes over only when the size is strictly above its limit: 1024 still reads "1024 bytes"
// and 1025 is the first "1 KB". The same edge is checked at 1048576 and 1073741824. At most two
// decimals remain and trailing zeros go: 2500000 / 1048576 = 2.384 gives "2,38 MB", while 1025 /
// 1024 gives plain "1 KB". Zero is the odd case, a unit without a number.
TEST(appFormatByteSize, UnitsDecimalsAndSeparator) {
  const std::vector<std::tuple<std::uint64_t, std::string, std::string>> cases = {
      {0, ".", " bytes"},
      {1, ".", "1 bytes"},
      {1024, ".", "1024 bytes"},
      {1025, ".", "1 KB"},
      {1536, ".", "1.5 KB"},
      {1536, ",", "1,5 KB"},
      {1048576, ".", "1024 KB"},
      {2500000, ",", "2,38 MB"},
      {1073741824, ".", "1024 MB"},
      {1073741825, ".", "1 GB"},
      {2147483648ULL, ".", "2 GB"},  // past the 32-bit limit
      {5ULL * 1073741824ULL + 536870912ULL, ".", "5.5 GB"},
  };
  for (const auto& [size, sep, text] : cases) EXPECT_EQ(FormatByteSize(size, sep), text) << size;
}

void WriteFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  WriteBytes(p, bytes);
}

TEST(appFindFiles, OwnFilesFirstThenSubfoldersSkippingDotFolders) {
  const fs::path dir = JobTestDir("find");
  // The file system promises no listing order, so the sorted lists expected below must come from
  // the search itself. The upper-case a.PDF has to match the mask too, and c.txt must not.
  for (const char* f :
       {"b.pdf", "a.PDF", "c.txt", "sub/x.pdf", "sub/deeper/y.pdf", ".hidden/z.pdf", "zz/w.pdf"})
    WriteFile(dir / f, "x");
  fs::create_directories(dir / "folder.pdf");  // a folder is never a candidate
  std::vector<std::string> own, all;
  FindFileInDir(own, dir.string(), kPdfMask);
  EXPECT_EQ(own, (std::vector<std::string>{(dir / "a.PDF").string(), (dir / "b.pdf").string()}));
  // The recursive search lists a folder's own files before going down: sub/x.pdf comes ahead of
  // sub/deeper/y.pdf, although "deeper" sorts before "x".
  FindFiles(all, dir.string(), kPdfMask);
  EXPECT_EQ(all, (std::vector<std::string>{(dir / "a.PDF").string(), (dir / "b.pdf").string(),
                                           (dir / "sub/x.pdf").string(), (dir / "sub/deeper/y.pdf").string(),
                                           (dir / "zz/w.pdf").string()}));
  // A folder that does not exist yields an empty list; an exception here would fail the test.
  std::vector<std::string> none;
  FindFiles(none, (dir / "missing").string(), kPdfMask);
  EXPECT_TRUE(none.empty());
}

// The opening an analysis keeps is taken by the next opening of the same
// file; a file changed, replaced or opened with another password since is
// read again.
TEST(appOpenFile, TakesTheAnalysedOpeningOnlyForTheSameUnchangedFile) {
  const fs::path dir = JobTestDir("open-kept");
  const fs::path a = dir / "a.pdf", b = dir / "b.pdf", locked = dir / "locked.pdf";
  WriteFile(a, PagesDocument(3));
  // The two files differ in page count, so the count alone tells which file, or which state of it,
  // an opening has read.
  WriteFile(b, PagesDocument(4));
  ASSERT_EQ(leafcutter::testing::Run("qpdf --encrypt user owner 256 -- " + Quote(a) + " " + Quote(locked)), 0);
  // The cases run in order on shared files and build on each other: a.pdf has 3 pages, then 5 once
  // rewritten, then 4 once b.pdf is copied over it, which is why the fourth case expects 4. The
  // removal of b.pdf must stay last, because two earlier cases still need that file. Reordering
  // the cases changes the expected counts.
  struct Case {
    const char* name;
    fs::path analysed;
    std::string analysedWith;
    std::function<void()> between;
    fs::path opened;
    std::string openedWith;
    int pages;  // -1: the opening fails
  } cases[] = {
      {"same file", a, "", [] {}, a, "", 3},
      {"rewritten in place", a, "", [&] { WriteFile(a, PagesDocument(5)); }, a, "", 5},
      {"replaced by another", a, "", [&] { fs::copy_file(b, a, fs::copy_options::overwrite_existing); }, a, "", 4},
      {"another file analysed last", a, "", [&] { AnalyseFileFacts(b.string(), ""); }, a, "", 4},
      {"another password", locked, "user", [] {}, locked, "wrong", -1},
      {"removed", b, "", [&] { fs::remove(b); }, b, "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The analysis must have succeeded, or the case would say nothing about whether a kept opening
    // is reused.
    ASSERT_TRUE(AnalyseFileFacts(c.analysed.string(), c.analysedWith).NumbersRead);
    // Runs between the analysis and the opening, the moment in which a kept opening can become out
    // of date.
    c.between();
    auto file = OpenFile(c.opened.string(), c.openedWith);
    // In the password case the file was analysed with "user", so handing out that opening to a
    // caller who gives "wrong" would show up here as a success. There is no second opening to
    // compare after a failure.
    if (c.pages < 0) {
      EXPECT_FALSE(file);
      continue;
    }
    ASSERT_TRUE(file) << file.Error().Message;
    EXPECT_EQ(file->Facts().PageCount, c.pages);
    // Taken once: the next opening reads the file again.
    auto again = OpenFile(c.opened.string(), c.openedWith);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Facts().PageCount, c.pages);
  }
}

TEST(appAnalyseCandidate, AcceptsReadablePdfsAndRefusesTheRest) {
  const fs::path dir = JobTestDir("analyse");
  WriteFile(dir / "ok.pdf", PagesDocument(7));
  WriteFile(dir / "text.pdf", "just some text\n");
  fs::create_directories(dir / "folder.pdf");
  ASSERT_EQ(leafcutter::testing::Run("qpdf --encrypt user owner 256 -- " + Quote(dir / "ok.pdf") + " " +
                                     Quote(dir / "locked.pdf")),
            0);
  // With an empty user password the file is encrypted although a reader can open it without typing
  // anything.
  ASSERT_EQ(leafcutter::testing::Run("qpdf --encrypt '' owner 256 -- " + Quote(dir / "ok.pdf") + " " +
                                     Quote(dir / "open.pdf")),
            0);

  const TCandidateAnalysis ok = AnalyseCandidate((dir / "ok.pdf").string());
  EXPECT_TRUE(ok.Ok);
  EXPECT_EQ(ok.PageCount, 7);
  EXPECT_EQ(ok.FileSize, fs::file_size(dir / "ok.pdf"));
  // The row is made from the analysis result: the page count becomes text, the size is formatted
  // with the given decimal separator, and the listed pages stay as typed.
  const Job row = MakeIntakeRow((dir / "ok.pdf").string(), ok, PageChoice::Listed("2,5"), ",");
  EXPECT_EQ(row.Name, "ok.pdf");
  EXPECT_EQ(row.PageCount, "7");
  EXPECT_EQ(row.FileSize, FormatByteSize(ok.FileSize, ","));
  EXPECT_EQ(row.PagesToRemove, "2,5");
  EXPECT_EQ(row.Status, "Ready");
  EXPECT_EQ(row.StateIcon, 0);

  // folder.pdf has the right extension but is a directory. open.pdf is refused as well, because no
  // password is passed here, not even an empty one.
  for (const char* bad : {"text.pdf", "folder.pdf", "missing.pdf", "locked.pdf", "open.pdf"})
    EXPECT_FALSE(AnalyseCandidate((dir / bad).string()).Ok) << bad;
  // Both refusals carry the Encrypted flag, whether or not the user password is empty.
  EXPECT_TRUE(AnalyseCandidate((dir / "locked.pdf").string()).Encrypted);
  EXPECT_TRUE(AnalyseCandidate((dir / "open.pdf").string()).Encrypted);
}

// The rights of encrypted files, as our analysis reads them with the user
// password, judged against qpdf's reading of the same files: revision 2
// (RC4 40-bit) has no assembly, form or accessibility bits of its own, so
// the modify, annotate and copy bits grant those rights there; from revision
// 3 on each has its bit. A file whose pages may not be changed is refused as
// protected against page changes, any other is taken.
TEST(appFileIntake, PermissionsOfEveryRevisionAgreeWithQpdf) {
  const fs::path dir = JobTestDir("intake-permissions");
  WriteFile(dir / "plain.pdf", PagesDocument(3));
  struct Case {
    std::string handler;       // qpdf's key length and cipher options
    std::string restrictions;  // qpdf's permission options
  };
  // Each constant is named after the security handler revision that qpdf writes for these options.
  // A 256-bit key implies AES, so r6 needs no cipher option.
  const std::string r2 = "40", r3 = "128 --use-aes=n", r4 = "128 --use-aes=y", r6 = "256";
  const Case cases[] = {
      {r2, ""},
      {r2, "--modify=n"},
      {r2, "--extract=n --annotate=n"},
      {r2, "--print=n --modify=n --extract=n --annotate=n"},
      {r3, ""},
      {r3, "--assemble=n"},
      {r3, "--modify=none"},
      {r3, "--form=n --accessibility=n --modify-other=n"},
      {r4, ""},
      {r4, "--assemble=n --extract=n"},
      {r4, "--modify=assembly"},
      {r6, ""},
      {r6, "--assemble=n"},
      {r6, "--modify=form --annotate=n"},
  };
  // qpdf's line for each right -> the security query of our analysis record.
  const std::pair<const char*, int> rights[] = {
      {"modify other", 4}, {"extract for any purpose", 5},   {"modify annotations", 6},
      {"modify forms", 7}, {"extract for accessibility", 8}, {"modify document assembly", 9},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets a file of its own, so no result can come from a file written for an earlier
    // case.
    const std::string name = "case" + std::to_string(++n) + ".pdf";
    SCOPED_TRACE(name + ": " + c.handler + " " + c.restrictions);
    const fs::path file = dir / name;
    // Newer qpdf releases refuse to write RC4 files, as the 40-bit and non-AES cases need, unless
    // --allow-weak-crypto is given.
    ASSERT_EQ(
        leafcutter::testing::Run("qpdf --allow-weak-crypto --encrypt user owner " + c.handler + " " +
                                 c.restrictions + " -- " + Quote(dir / "plain.pdf") + " " + Quote(file)),
        0);
    std::string shown;
    ASSERT_EQ(leafcutter::testing::Run(
                  "(qpdf --show-encryption --password=user " + Quote(file) + " 2>/dev/null)", &shown),
              0);
    engine::TFileAnalysisRecord record;
    ASSERT_EQ(engine::AnalyseFile(file.string(), u"user", record), 0);
    // Takes qpdf's verdict on page assembly from the loop below; the checks after the loop use it
    // as the expected value for the intake.
    bool assembly = false;
    for (const auto& [right, query] : rights) {
      // The colon belongs to the search text: ": allowed" does not occur within ": not allowed",
      // so a denied right cannot be read as granted.
      const bool allowed = shown.find(std::string(right) + ": allowed") != std::string::npos;
      // One of the two wordings must be present. Otherwise a line that qpdf words differently
      // would silently count as denied.
      ASSERT_TRUE(allowed || shown.find(std::string(right) + ": not allowed") != std::string::npos) << shown;
      const std::string& ours = record.Items[engine::AnalysisItemOfSecurityQuery(query)];
      // The record keeps its items as text, so the expected constant is turned into a string
      // before comparing.
      EXPECT_EQ(ours, std::to_string(allowed ? engine::kSecAllowed : engine::kSecDenied)) << right << "\n"
                                                                                          << shown;
      if (engine::AnalysisItemOfSecurityQuery(query) == engine::kAnalysisAssembly) assembly = allowed;
    }
    // The typed facts the intake reads say the same of page assembly.
    auto opened = engine::PdfFile::Open(file.string(), "user");
    ASSERT_TRUE(opened) << opened.Error().Message;
    EXPECT_EQ(opened->Facts().AssemblyDenied, !assembly);
    EXPECT_FALSE(opened->Facts().OwnerPassword);
    const TCandidateAnalysis analysis = AnalyseCandidate(file.string(), "user");
    // Only the assembly right decides. The revision 3 file made with "--form=n --accessibility=n
    // --modify-other=n" lacks three rights and is still taken, while "--assemble=n" alone is
    // enough for a refusal.
    EXPECT_EQ(analysis.Ok, assembly);
    EXPECT_EQ(analysis.AssemblyForbidden, !assembly);
    // The owner password grants every right.
    EXPECT_TRUE(AnalyseCandidate(file.string(), "owner").Ok);
  }
}

// A view that records what the intake shows.
class IntakeView : public IJobListView {
 public:
  // Guards the recorded lists, since the add workers may call the view from their own threads. The
  // tests read the lists without it, but only after WaitFor or a direct call has returned.
  std::mutex m;
  std::vector<std::string> warnings, panel0, panel1;
  std::vector<int> progress;
  // Answers at once, so a worker that shows a warning is never held up by the test.
  MessageAnswer ShowMessage(const std::string& text, const std::string& caption, MessageIcon, bool) override {
    std::lock_guard l(m);
    warnings.push_back(caption + ": " + text);
    return MessageAnswer::Ok;
  }
  // The calls from here on that do nothing are not judged by these tests; they read the rows from
  // the controller instead.
  void ShowRows(const std::vector<Job>&) override {}
  void ShowSelection(int, const std::vector<int>&) override {}
  void FocusList() override {}
  void SetCommandEnabled(Command, bool) override {}
  void OpenOptionsDialog() override {}
  void OpenPageSelectionDialog(int) override {}
  void ShowBusyIndicator(bool) override {}
  void ShowProgress(bool) override {}
  void SetProgressRange(int, int) override {}
  void HideWindow() override {}
  void StartTimer(int) override {}
  void EndProgram() override {}
  void RowUpdated(int, const Job&) override {}
  void RowAdded(int, const Job&) override {}
  void ScrollRowIntoView(int) override {}
  void SetStatusPanel(int panel, const std::string& text) override {
    std::lock_guard l(m);
    (panel == 0 ? panel0 : panel1).push_back(text);
  }
  void SetProgressPosition(int p) override {
    std::lock_guard l(m);
    progress.push_back(p);
  }
  // Answers of the password dialog, in order (nullopt: Skip); the paths asked about.
  std::vector<std::optional<std::string>> passwords;
  std::vector<std::string> asked;
  // Hands out the prepared answers from the front. Once they are used up, any further question
  // counts as Skip, so a test that prepares none never supplies a password by accident. An empty
  // string is a real answer and differs from nullopt.
  std::optional<std::string> AskPassword(const std::string& path) override {
    std::lock_guard l(m);
    asked.push_back(path);
    if (passwords.empty()) return std::nullopt;
    std::optional<std::string> answer = passwords.front();
    passwords.erase(passwords.begin());
    return answer;
  }
};

class IntakeTest : public ::testing::Test {
 protected:
  // The folder is named after the running test, so tests of this fixture do not share files. The
  // set holds one example of each kind the intake must tell apart: readable files, one in a
  // subfolder, one in a dot folder, a PDF in name only, another extension and an upper-case
  // extension.
  IntakeTest() : dir(JobTestDir(::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    WriteFile(dir / "ok.pdf", PagesDocument(3));
    WriteFile(dir / "sub/two.pdf", PagesDocument(2));
    WriteFile(dir / ".hidden/no.pdf", PagesDocument(2));
    WriteFile(dir / "text.pdf", "not a pdf\n");
    WriteFile(dir / "note.txt", "text\n");
    WriteFile(dir / "CAPS.PDF", PagesDocument(4));
  }
  std::string P(const std::string& name) const { return (dir / name).string(); }
  // Reads the fixture's own controller; tests that build another one check that one's RowCount
  // instead.
  std::vector<std::string> Paths() const {
    std::vector<std::string> v;
    for (const Job& j : logic.Rows()) v.push_back(j.FilePath);
    return v;
  }
  std::string Refused(const std::string& name) const {
    return std::string("Warning: ") + P(name) + kMsgRefusedTail;
  }

  // The order of these members matters: logic is built from view, runner and direct, so it comes
  // after them and, since members are destroyed in reverse, goes before them.
  fs::path dir;
  IntakeView view;
  TEngineJobRunner runner;
  // Runs a posted function immediately on the calling thread, so the tests need no event loop.
  platform::Dispatcher direct = [](std::function<void()> f) { f(); };
  TJobListController logic{view, runner, direct};
};

TEST_F(IntakeTest, AddFilesAppendsAcceptedFilesOnceAndWarnsAboutTheRest) {
  // ok.pdf is given twice; the second one is dropped without a warning, unlike the unreadable and
  // the missing file.
  StartAddFiles(logic, view, {P("ok.pdf"), P("text.pdf"), P("ok.pdf"), P("missing.pdf"), P("CAPS.PDF")},
                PageChoice::Listed("2,5"), ".", DispatchedWarning(view, direct));
  logic.BackgroundWorkerAddFiles().WaitFor();
  EXPECT_EQ(Paths(), (std::vector<std::string>{P("ok.pdf"), P("CAPS.PDF")}));
  EXPECT_EQ(logic.Rows()[0].PageCount, "3");
  EXPECT_EQ(logic.Rows()[1].PagesToRemove, "2,5");
  EXPECT_EQ(view.warnings, (std::vector<std::string>{Refused("text.pdf"), Refused("missing.pdf")}));
  // Progress starts at 0 and moves once per path given, refused and repeated ones included: five
  // paths give six positions.
  EXPECT_EQ(view.progress, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(view.panel0.back(), "File Count: 2");
  EXPECT_EQ(view.panel1.front(), "Status: Wait...");
  EXPECT_EQ(view.panel1.back(), "Status: Ready");
}

TEST_F(IntakeTest, AddFolderWithSubfoldersSkipsDotFoldersAndDuplicates) {
  // Puts ok.pdf in the list beforehand, so that the folder run meets a file that is already there.
  StartAddFiles(logic, view, {P("ok.pdf")}, PageChoice::Listed("1"), ".", DispatchedWarning(view, direct));
  logic.BackgroundWorkerAddFiles().WaitFor();
  // Drops the texts of the first run, because the list compared below must hold those of the
  // folder run alone.
  view.panel1.clear();
  StartAddFolder(logic, view, dir.string(), true, PageChoice::Listed("1"), ".",
                 DispatchedWarning(view, direct));
  logic.BackgroundWorkerAddDir().WaitFor();
  EXPECT_EQ(Paths(), (std::vector<std::string>{P("ok.pdf"), P("CAPS.PDF"), P("sub/two.pdf")}));
  EXPECT_EQ(view.warnings, (std::vector<std::string>{Refused("text.pdf")}));
  // The total of 4 counts candidates, not added rows: CAPS.PDF, the duplicate ok.pdf, the refused
  // text.pdf and sub/two.pdf. note.txt and the file in the dot folder are left out before
  // counting.
  EXPECT_EQ(view.panel1,
            (std::vector<std::string>{"Status: wait...1/4", "Status: wait...2/4", "Status: wait...3/4",
                                      "Status: wait...4/4", "Status: Ready.", "Status: Ready"}));

  // Without subfolders only the folder's own files are candidates.
  TJobListController other{view, runner, direct};
  StartAddFolder(other, view, dir.string(), false, PageChoice::Listed("1"), ".",
                 DispatchedWarning(view, direct));
  other.BackgroundWorkerAddDir().WaitFor();
  // This controller starts with an empty list, so ok.pdf is no duplicate here and counts along
  // with CAPS.PDF; text.pdf is refused again.
  EXPECT_EQ(other.RowCount(), 2);
}

TEST_F(IntakeTest, DroppedFilesAreFilteredByExtensionOnly) {
  // No wait follows, since the rows are expected to be there when DropFiles returns. note.txt and
  // the folder are passed over silently, whereas text.pdf passes the extension filter, fails its
  // analysis and gets a warning.
  DropFiles(logic, view, {P("note.txt"), P("sub"), P("CAPS.PDF"), P("ok.pdf"), P("CAPS.PDF"), P("text.pdf")},
            PageChoice::Listed("1"), ".");
  EXPECT_EQ(Paths(), (std::vector<std::string>{P("CAPS.PDF"), P("ok.pdf")}));
  EXPECT_EQ(view.warnings, (std::vector<std::string>{Refused("text.pdf")}));
  EXPECT_EQ(view.panel0.back(), "File Count: 2");
}

TEST_F(IntakeTest, CancellationStopsTheAddingAndEndsTheProgram) {
  bool ended = false;
  struct EndingView : IntakeView {
    bool* ended;
    void EndProgram() override { *ended = true; }
  } ending;
  // Must be set before the worker starts, because EndProgram writes through this pointer.
  ending.ended = &ended;
  // A controller of its own is needed, since the fixture's logic reports to a view whose
  // EndProgram does nothing.
  TJobListController cancelling{ending, runner, direct};
  // Closing the program while the warning is up: the warning returns on
  // the cancellation and the next file is not analysed.
  StartAddFiles(cancelling, ending, {P("text.pdf"), P("ok.pdf")}, PageChoice::Listed("1"), ".",
                [](const std::string&, platform::TBackgroundWorker& w) { w.Cancel(); });
  cancelling.BackgroundWorkerAddFiles().WaitFor();
  // ok.pdf would have been accepted, so an empty list shows that the adding stopped at the
  // cancellation.
  EXPECT_EQ(cancelling.RowCount(), 0);
  EXPECT_TRUE(ended);
}

// Encrypted files added through the window's prompt: the right password goes
// with the row, a wrong one is said on the row, a skipped file is left out
// without a warning, a file with an empty user password is taken without a
// question, and the owner password lifts a ban on page changes.
TEST_F(IntakeTest, EncryptedFilesAskForTheirPassword) {
  // ASSERT_EQ can stand here because the lambda returns nothing. A failure leaves only the lambda:
  // the test is marked failed but runs on.
  auto encrypt = [&](const std::string& name, const std::string& args) {
    ASSERT_EQ(leafcutter::testing::Run("qpdf --encrypt " + args + " -- " + Quote(dir / "ok.pdf") + " " +
                                       Quote(dir / name)),
              0);
  };
  encrypt("right.pdf", "secret owner 256");
  encrypt("wrong.pdf", "secret owner 256");
  encrypt("skipped.pdf", "secret owner 256");
  encrypt("open.pdf", "'' owner 256");
  // These two open with the empty user password but forbid page assembly, so they lead to a
  // question where open.pdf does not.
  encrypt("fixed.pdf", "'' owner 256 --assemble=n");
  encrypt("fixed-again.pdf", "'' owner 256 --assemble=n");
  // The answers pair up only with the files that ask, in the order added: right.pdf gets "secret",
  // wrong.pdf "guess", skipped.pdf a Skip, fixed.pdf "owner" and fixed-again.pdf the empty string.
  // ok.pdf and open.pdf use up none. Adding or moving a file that asks shifts every later answer.
  view.passwords = {"secret", "guess", std::nullopt, "owner", ""};
  StartAddFiles(logic, view,
                {P("ok.pdf"), P("right.pdf"), P("wrong.pdf"), P("skipped.pdf"), P("open.pdf"), P("fixed.pdf"),
                 P("fixed-again.pdf")},
                PageChoice::Listed("2"), ".", DispatchedWarning(view, direct),
                DispatchedPasswordPrompt(view, direct));
  logic.BackgroundWorkerAddFiles().WaitFor();
  // Each path appears once: a wrong answer does not bring up the question again.
  EXPECT_EQ(view.asked, (std::vector<std::string>{P("right.pdf"), P("wrong.pdf"), P("skipped.pdf"),
                                                  P("fixed.pdf"), P("fixed-again.pdf")}));
  // The answer for fixed-again.pdf is merely its user password, which opens the file but leaves
  // the ban in place, so the warning names the ban and no row is added.
  EXPECT_EQ(view.warnings, (std::vector<std::string>{std::string("Warning: ") + P("fixed-again.pdf") +
                                                     kMsgAssemblyForbiddenTail}));
  const std::vector<Job> rows = logic.Rows();
  EXPECT_EQ(Paths(), (std::vector<std::string>{P("ok.pdf"), P("right.pdf"), P("wrong.pdf"), P("open.pdf"),
                                               P("fixed.pdf")}));
  // Stops the test before the indexing below could run past the end of a shorter list.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_FALSE(rows[0].Password.has_value());
  EXPECT_EQ(rows[1].Password, std::optional<std::string>("secret"));
  EXPECT_EQ(rows[1].PageCount, "3");
  EXPECT_EQ(rows[1].Status, "Ready");
  // A wrong password keeps the file in the list, marked as failed and with no password stored; a
  // skipped file gets no row at all.
  EXPECT_EQ(rows[2].Status, kStatusWrongPassword);
  EXPECT_EQ(rows[2].StateIcon, kIconFailed);
  EXPECT_FALSE(rows[2].Password.has_value());
  // An empty password is stored as such, which sets this row apart from the unencrypted one, whose
  // Password has no value.
  EXPECT_EQ(rows[3].Password, std::optional<std::string>(""));
  EXPECT_EQ(rows[4].Password, std::optional<std::string>("owner"));

  // Without a prompt (the command line's intake) encrypted files stay refused.
  TJobListController plain{view, runner, direct};
  // The view is shared with the run above, whose warning about fixed-again.pdf would otherwise
  // stay in the list compared below.
  view.warnings.clear();
  DropFiles(plain, view, {P("right.pdf"), P("open.pdf")}, PageChoice::Listed("2"), ".");
  EXPECT_EQ(plain.RowCount(), 0);
  // open.pdf is refused here although the run with a prompt took it without asking: leaving out
  // the prompt also rules out the empty password.
  EXPECT_EQ(view.warnings, (std::vector<std::string>{Refused("right.pdf"), Refused("open.pdf")}));
}

}  // namespace
