// The main window driving the controller: commands, Start checks, a run with
// a fake job runner, file intake and closing, all through real widgets.
#include "UiFixture.h"

#include "FakeParts.h"
#include "ui/MainWindowView.h"
#include "ui/StateIcons.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <thread>

namespace leafcutter::ui::test {
namespace {

constexpr int kWaitMs = 10000;  // bound of every wait for a background run

// Jobs that hold the run until released or cancelled (bounded by kWaitMs).
class GateRunner : public app::IJobRunner {
 public:
  // Both kinds of job go through Job, so the gate holds a row whether its selection is a list of
  // pages or the blank pages.
  app::JobResult RunSelectedPagesJob(int row, const app::JobRequest&, platform::TBackgroundWorker& w,
                                     app::IJobContext& ctx) override {
    Job(row, w, ctx);
    return {};
  }
  app::JobResult RunBlankPagesJob(int row, const app::JobRequest&, platform::TBackgroundWorker& w,
                                  app::IJobContext& ctx) override {
    Job(row, w, ctx);
    return {};
  }
  // Set by the test while the job thread polls it, which is why it is atomic. Once true it stays
  // true, so a later row would pass without waiting.
  std::atomic<bool> release{false};
  // Counts the jobs that have entered Job, so a test can wait for the first one and check
  // afterwards that no second row was started.
  std::atomic<int> started{0};

 private:
  // Polls every 5 ms until release, cancellation or the time bound. A cancelled job accepts the
  // cancellation and leaves the row status alone; otherwise the row ends with "Done here", also
  // when the time simply ran out.
  void Job(int row, platform::TBackgroundWorker& w, app::IJobContext& ctx) {
    ++started;
    ctx.BeginRow(row);
    // kWaitMs / 5 gives 10000 / 5 = 2000 turns of at least 5 ms, so a job that is never released
    // holds its thread for about ten seconds and not for good.
    for (int i = 0; i < kWaitMs / 5 && !release && !w.CancellationPending(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (w.CancellationPending()) {
      w.AcceptCancellation();
      return;
    }
    ctx.SetStatus(row, "Done here");
  }
};

// Adds the view under test to the windows of UiFixture. A click on a real widget travels through
// the view into the controller and the job runner, and comes back as row texts, panel texts and
// entries in messages.shown.
class MainWindowView : public UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    Wire(stand_in);
  }
  // Replaces the view by one that uses the given runner. Call it before adding files: the
  // controller is reached through the view and is replaced along with it.
  void Wire(app::IJobRunner& runner) {
    // Destroys the old view before the new one is built. Without this, make_unique would finish
    // first and two views would be attached to the same window for a moment.
    view.reset();
    view = std::make_unique<TMainWindowView>(*window, messages, runner, FakeFileIntake, [this] { ++ended; });
  }
  app::TJobListController& Controller() { return view->Controller(); }

  // Writes a small file into the test folder and returns its full path. The content is 9 + 6 = 15
  // bytes, which the file size check relies on. The name may hold subfolders, but they have to
  // exist already, as open does not create them.
  QString MakeFile(const QString& name) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.4\n%%EOF\n");
    return path;
  }
  // Swaps the file chooser for one that answers with paths, then clicks the real button, so the
  // intake runs without a dialog. The lambda holds its own copy of the list because the window
  // keeps the chooser after this call.
  void AddFiles(const QStringList& paths) {
    window->SetFileChooser([paths] { return paths; });
    window->ButtonAddFiles->click();
  }
  // A valid output folder (the test folder) and a non-empty suffix.
  void UsableOutput() {
    window->RadioOutputFolder->setChecked(true);
    window->EditOutputFolder->setText(dir.path() + "/out");
    QDir(dir.path()).mkpath("out");
    outputOptions->EditSuffix->setText("-Clean");
  }
  QString Status(int row) const { return window->RowText(row, kColStatus); }

  // Declared before view: members are destroyed in reverse order, so the view goes before the
  // runner it uses.
  FakeJobRunner stand_in;
  int ended = 0;
  std::unique_ptr<TMainWindowView> view;
};

TEST_F(MainWindowView, StartChecksTheListAndTheOutputFolder) {
  view->Start();
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].kind, "error");
  EXPECT_EQ(messages.shown[0].caption, "Warning...");
  EXPECT_EQ(messages.shown[0].text, "Please add a file to remove page(s).");

  AddFiles({MakeFile("a.pdf")});
  // Nothing, blanks only and a path that does not exist are one case to Start: the same message
  // each time, and the run is refused before a worker starts or the progress bar appears.
  for (const QString& folder : {QString(), QString("   "), dir.filePath("missing")}) {
    SCOPED_TRACE(folder.toStdString());
    messages.shown.clear();
    window->RadioOutputFolder->setChecked(true);
    window->EditOutputFolder->setText(folder);
    window->ButtonStart->click();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].kind, "error");
    EXPECT_EQ(messages.shown[0].caption, "Warning...");
    EXPECT_EQ(messages.shown[0].text, "Please specify output location.");
    EXPECT_FALSE(Controller().AnyWorkerBusy());
    EXPECT_FALSE(window->ProgressVisible());
  }
}

// Beside the input and with no suffix, the output of a.pdf would be a.pdf itself. Start finds this
// for both rows and marks each of them, but shows a single warning.
TEST_F(MainWindowView, EmptySuffixBesideTheInputMarksRowsAndOpensTheOptions) {
  AddFiles({MakeFile("a.pdf"), MakeFile("b.pdf")});
  window->RadioBesideInput->setChecked(true);
  outputOptions->EditSuffix->setText("");
  bool optionsShown = false;
  // The click below returns only after the options dialog has closed, so the timer is armed
  // beforehand. It fires inside the dialog's own event loop, notes that the dialog is visible and
  // rejects it.
  QTimer::singleShot(100, outputOptions, [&] {
    optionsShown = outputOptions->isVisible();
    outputOptions->reject();
  });
  window->ButtonStart->click();
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].kind, "warning");
  EXPECT_EQ(messages.shown[0].caption, "Warning");
  EXPECT_EQ(messages.shown[0].text.toStdString(), app::kMsgSamePath);
  EXPECT_TRUE(optionsShown);
  EXPECT_EQ(Status(0), "Error!");
  EXPECT_EQ(Status(1), "Error!");
  EXPECT_FALSE(Controller().AnyWorkerBusy());
}

// Start refuses a run whose files would clash before anything is written:
// the report file of the options dialog naming an input, two outputs of the
// same name, a selection that cannot be read.
TEST_F(MainWindowView, StartRefusesClashingFilesAndUnreadableSelections) {
  QDir(dir.path()).mkpath("in/sub");
  const QString a = MakeFile("in/a.pdf"), b = MakeFile("in/sub/a.pdf");
  emit window->AddFolderChosen(dir.filePath("in"), true);
  ASSERT_EQ(window->RowCount(), 2);
  Controller().SetPagesToRemove(0, app::PageChoice::Listed("2"));
  Controller().SetPagesToRemove(1, app::PageChoice::Listed("3"));
  UsableOutput();
  outputOptions->CheckboxReport->setChecked(true);
  // Resolves to in/a.pdf, the input of row 0. The detour through sub makes the spelling differ, so
  // comparing the texts alone would not find the clash.
  outputOptions->EditReportPath->setText(dir.filePath("in/sub/../a.pdf"));
  // One refused start, returning the message text. At the first call both clashes exist, the equal
  // outputs and the report over an input, and the message tells only of the outputs; the second
  // call finds the report clash left over.
  auto start = [&] {
    messages.shown.clear();
    // Armed before the click, so that an options dialog opened by the refusal is closed again and
    // the click can return.
    QTimer::singleShot(100, outputOptions, [&] { outputOptions->reject(); });
    window->ButtonStart->click();
    EXPECT_FALSE(Controller().AnyWorkerBusy());
    EXPECT_FALSE(window->ProgressVisible());
    EXPECT_EQ(Controller().LastStartCheck().Refusal, app::TStartRefusal::DestinationClash);
    EXPECT_EQ(Status(0), "Error!");
    EXPECT_EQ(window->RowIcon(0), kIconFailed);
    // EXPECT and an early return are used because ASSERT_EQ returns without a value and does not
    // compile in a lambda that returns a QString.
    EXPECT_EQ(messages.shown.size(), 1u);
    if (messages.shown.empty()) return QString();
    EXPECT_EQ(messages.shown[0].kind, "warning");
    EXPECT_EQ(messages.shown[0].caption, "Warning");
    return messages.shown[0].text;
  };
  // Both outputs are out/a-Clean.pdf; the message names both inputs.
  QString text = start();
  const QString out = dir.filePath("out/a-Clean.pdf");
  // The later row, in/sub/a.pdf, is named as the one that would replace the output of the earlier
  // row. The arg call with three values fills the places in one pass, so a percent sign in a path
  // is left alone.
  EXPECT_EQ(text, QString::fromUtf8(
                      "Can\u2019t start the process. The output file \u201C%1\u201D of \u201C%2\u201D "
                      "would replace the output file \u201C%1\u201D of \u201C%3\u201D. Change the file "
                      "name suffixes, the folders or the report file.")
                      .arg(out, b, a));
  EXPECT_EQ(Status(1), "Error!");
  // Kept apart by their folders, the report over the first input remains.
  outputOptions->CheckboxKeepStructure->setChecked(true);
  text = start();
  EXPECT_EQ(text,
            QString::fromUtf8("Can\u2019t start the process. The report file \u201C%1\u201D would replace "
                              "the input file \u201C%2\u201D. Change the file name suffixes, the folders or "
                              "the report file.")
                .arg(dir.filePath("in/sub/../a.pdf"), a));
  // Each start sets the row states anew: row 1 loses the error mark of the first call, since only
  // row 0 is involved in the report clash.
  EXPECT_EQ(Status(1), "Ready");
  EXPECT_EQ(window->RowIcon(1), kIconWaiting);
  EXPECT_EQ(QDir(dir.filePath("out")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());

  // A stored selection the field could not have produced is an error row.
  outputOptions->CheckboxReport->setChecked(false);
  Controller().SetPagesToRemove(1, app::PageChoice::Listed("1-3-9"));
  messages.shown.clear();
  // No timer rejects the options dialog here, so this refusal has to return from the click without
  // opening it.
  window->ButtonStart->click();
  EXPECT_EQ(Controller().LastStartCheck().Refusal, app::TStartRefusal::MalformedSelection);
  EXPECT_EQ(Status(0), "Ready");
  EXPECT_EQ(Status(1), "Error!");
  EXPECT_EQ(window->RowIcon(1), kIconFailed);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_TRUE(messages.shown[0].text.contains("'1-3-9' has more than one '-'"))
      << messages.shown[0].text.toStdString();
  EXPECT_FALSE(Controller().AnyWorkerBusy());
}

TEST_F(MainWindowView, FailedRowsHaveAnIconOfTheirOwn) {
  const QImage failed = StateIcon(kIconFailed).pixmap(16, 16).toImage();
  for (int other : {kIconWaiting, kIconProcessing, kIconFinished})
    EXPECT_NE(failed, StateIcon(other).pixmap(16, 16).toImage()) << other;
  const QColor centre = failed.pixelColor(4, 8);  // the disc beside the cross
  // Tests for red without fixing the shade: red 200 with green 60 passes as 200 > 120, while white
  // fails because 255 is not above 510.
  EXPECT_GT(centre.red(), 2 * centre.green());
}

// The fake runner fails both rows, and the run still goes to its end: the status becomes complete,
// one message lists the failures and the report is written. Finishing a run does not call the end
// callback.
TEST_F(MainWindowView, RunWithTheFakeRunnerCompletesAndWritesTheReport) {
  AddFiles({MakeFile("a.pdf"), MakeFile("b.pdf")});
  UsableOutput();
  outputOptions->CheckboxReport->setChecked(true);
  outputOptions->EditReportPath->setText(dir.filePath("report.txt"));
  // One listed-page row and one blank-page row.
  Controller().SetPagesToRemove(1, app::PageChoice::Listed("2"));
  window->ButtonStart->click();
  EXPECT_TRUE(window->ProgressVisible());
  EXPECT_EQ(window->ProgressMaximum(), 3);
  EXPECT_TRUE(window->BusyIndicatorVisible());
  // qWaitFor keeps processing events while it waits. A plain sleep would block this thread, and
  // updates queued for the window would not arrive.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->PanelText(1) == "Status: Complete"; }, kWaitMs));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].kind, "warning");
  EXPECT_EQ(messages.shown[0].caption, "Done");
  EXPECT_EQ(messages.shown[0].text.toStdString(),
            std::string(app::kMsgDone) +
                "\n\nThese files could not be processed:\na.pdf: failed on "
                "purpose\nb.pdf: failed on purpose");
  for (int row : {0, 1}) {
    EXPECT_EQ(Status(row), "Failed!");
    EXPECT_EQ(window->RowIcon(row), kIconFailed);
  }
  EXPECT_FALSE(window->ProgressVisible());
  EXPECT_FALSE(window->BusyIndicatorVisible());
  EXPECT_TRUE(QFile::exists(dir.filePath("report.txt")));
  EXPECT_EQ(ended, 0);
}

TEST_F(MainWindowView, AddFilesTakesPdfFilesOnceWithTheDefaultSelection) {
  const QString a = MakeFile("a.pdf"), b = MakeFile("B.PDF"), txt = MakeFile("notes.txt");
  // Four paths give two rows: the second a.pdf is a duplicate and notes.txt is no PDF. B.PDF is
  // taken, so the extension is compared without regard to case.
  AddFiles({a, b, a, txt});
  ASSERT_EQ(window->RowCount(), 2);
  EXPECT_EQ(Controller().RowCount(), 2);
  EXPECT_EQ(window->RowText(0, kColName), "a.pdf");
  EXPECT_EQ(window->RowText(0, kColFile), a);
  EXPECT_EQ(window->RowText(0, kColFileSize), "15 bytes");
  EXPECT_EQ(window->RowText(0, kColPages), "?");
  EXPECT_EQ(window->RowText(0, kColPagesToRemove), "All blank page(s)");
  EXPECT_EQ(Status(0), "Ready");
  EXPECT_EQ(window->RowIcon(0), 0);
  EXPECT_EQ(window->RowText(1, kColName), "B.PDF");
  EXPECT_EQ(window->PanelText(0), "File Count: 2");
  EXPECT_TRUE(window->ButtonClearAll->isEnabled());
  EXPECT_TRUE(messages.shown.empty());

  // With "Only Part Page(s)" chosen, new rows take the stored selection.
  pageSelection->SetModeAll(false);
  Store("PartPagesValue", "2,5");
  AddFiles({MakeFile("c.pdf")});
  ASSERT_EQ(window->RowCount(), 3);
  EXPECT_EQ(window->RowText(2, kColPagesToRemove), "2,5");
  EXPECT_EQ(Controller().Rows()[2].PagesToRemove, "2,5");
}

// "Open with" of the desktop entry: paths and file: URLs enter the list like
// "Add Files"; options are skipped.
TEST_F(MainWindowView, FilesOnTheCommandLineAreAdded) {
  const QString a = MakeFile("a.pdf"), b = MakeFile("b c.pdf");
  window->AddFilesFromCommandLine({a, "--some-option", QUrl::fromLocalFile(b).toString()});
  ASSERT_EQ(window->RowCount(), 2);
  EXPECT_EQ(window->RowText(0, kColFile), a);
  EXPECT_EQ(window->RowText(1, kColFile), b);
  window->AddFilesFromCommandLine({"-x"});
  EXPECT_EQ(window->RowCount(), 2);
}

TEST_F(MainWindowView, DroppingKeepsOnlyPdfFiles) {
  const QString pdf = MakeFile("Scan.PDF"), txt = MakeFile("notes.txt");
  // A folder with the name of a PDF file, so looking at the extension alone would let it in.
  QDir(dir.path()).mkpath("folder.pdf");
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(txt), QUrl::fromLocalFile(pdf),
                QUrl::fromLocalFile(dir.filePath("folder.pdf")), QUrl::fromLocalFile(dir.path())});
  auto dropOnce = [&] {
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
  };
  window->show();
  dropOnce();
  ASSERT_EQ(window->RowCount(), 1);
  EXPECT_EQ(window->RowText(0, kColFile), pdf);
  EXPECT_TRUE(messages.shown.empty());
  dropOnce();  // the same file again
  EXPECT_EQ(window->RowCount(), 1);
}

TEST_F(MainWindowView, AddFolderTakesItsPdfFilesAndVisibleSubfolders) {
  QDir root(dir.path());
  root.mkpath("in/sub");
  root.mkpath("in/.hidden");
  for (const char* name : {"in/x.pdf", "in/sub/y.Pdf", "in/.hidden/z.pdf", "in/w.txt"}) MakeFile(name);
  emit window->AddFolderChosen(dir.filePath("in"), false);
  ASSERT_EQ(window->RowCount(), 1);
  emit window->AddFolderChosen(dir.filePath("in"), true);  // x.pdf is already listed
  ASSERT_EQ(window->RowCount(), 2);
  EXPECT_EQ(window->RowText(0, kColName), "x.pdf");
  EXPECT_EQ(window->RowText(1, kColName), "y.Pdf");
  // Rows remember the folder they were added from; added files do not.
  AddFiles({MakeFile("single.pdf")});
  const std::vector<app::Job> rows = Controller().Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].SourceFolder, dir.filePath("in").toStdString());
  // y.Pdf lies in in/sub, yet its row holds the folder that was chosen, in, and not the subfolder
  // it was found in.
  EXPECT_EQ(rows[1].SourceFolder, dir.filePath("in").toStdString());
  EXPECT_EQ(rows[2].SourceFolder, "");
}

TEST_F(MainWindowView, KeepFolderStructureReachesTheRunSettings) {
  EXPECT_FALSE(window->CurrentRunSettings().KeepFolderStructure);
  outputOptions->CheckboxKeepStructure->setChecked(true);
  EXPECT_TRUE(window->CurrentRunSettings().KeepFolderStructure);
  // A stored value is applied when the main window becomes active.
  Store("KeepFolderStructure", "0");
  window->ApplyStoredSettings();
  EXPECT_FALSE(outputOptions->CheckboxKeepStructure->isChecked());
  Store("KeepFolderStructure", "-1");
  window->ApplyStoredSettings();
  EXPECT_TRUE(window->CurrentRunSettings().KeepFolderStructure);
}

TEST_F(MainWindowView, ColourFuzzReachesTheRunSettings) {
  EXPECT_EQ(window->CurrentRunSettings().Fuzz, "0");
  pageSelection->EditFuzz->setText("8");
  EXPECT_EQ(window->CurrentRunSettings().Fuzz, "8");
  Store("FuzzValue", "5");
  window->ApplyStoredSettings();
  EXPECT_EQ(window->CurrentRunSettings().Fuzz, "5");
  // A settings file from before the fuzz: the exact test.
  Store("FuzzValue", "");
  // An empty stored value has to replace the 5 still in use, not leave it there.
  window->ApplyStoredSettings();
  EXPECT_EQ(window->CurrentRunSettings().Fuzz, "0");
}

// A job error fails that row only; the final message lists it.
class ThrowingRunner : public app::IJobRunner {
 public:
  // Row 0 throws after BeginRow and sets no status, so its "Failed!" text and failed icon can only
  // come from the code that calls the runner. Row 1 reports its own success.
  app::JobResult RunSelectedPagesJob(int row, const app::JobRequest&, platform::TBackgroundWorker&,
                                     app::IJobContext& ctx) override {
    ctx.BeginRow(row);
    if (row == 0) throw std::runtime_error("engine error");
    ctx.SetStatus(row, "1 Page(s) removed!");
    ctx.SetStateIcon(row, app::kIconFinished);
    return {};
  }
  app::JobResult RunBlankPagesJob(int row, const app::JobRequest& request, platform::TBackgroundWorker& w,
                                  app::IJobContext& ctx) override {
    return RunSelectedPagesJob(row, request, w, ctx);
  }
};

TEST_F(MainWindowView, AFailingJobLeavesTheWindowRunningAndIsListedInOneMessage) {
  ThrowingRunner throwing;
  Wire(throwing);
  AddFiles({MakeFile("a.pdf"), MakeFile("b.pdf")});
  UsableOutput();
  window->ButtonStart->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->PanelText(1) == "Status: Complete"; }, kWaitMs));
  EXPECT_EQ(Status(0), "Failed!");
  EXPECT_EQ(window->RowIcon(0), kIconFailed);
  EXPECT_EQ(Status(1), "1 Page(s) removed!");
  EXPECT_EQ(window->RowIcon(1), kIconFinished);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].caption, "Done");
  EXPECT_EQ(messages.shown[0].text.toStdString(),
            std::string(app::kMsgDone) + "\n\nThese files could not be processed:\na.pdf: engine error");
  EXPECT_FALSE(window->BusyIndicatorVisible());
  EXPECT_EQ(ended, 0);
  view.reset();  // before the runner it borrows
}

TEST_F(MainWindowView, ClearAllAsksFirst) {
  AddFiles({MakeFile("a.pdf"), MakeFile("b.pdf")});
  messages.answerYes = false;
  window->ButtonClearAll->click();
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].kind, "question");
  EXPECT_EQ(messages.shown[0].caption, "Confirm");
  EXPECT_EQ(messages.shown[0].text, "Are you sure to remove all the items from the list?");
  EXPECT_EQ(window->RowCount(), 2);
  EXPECT_EQ(Controller().RowCount(), 2);

  messages.answerYes = true;
  window->ButtonClearAll->click();
  EXPECT_EQ(window->RowCount(), 0);
  EXPECT_EQ(Controller().RowCount(), 0);
  EXPECT_EQ(window->PanelText(0), "File Count: 0");
  EXPECT_EQ(window->PanelText(1), "Status: no file");
  EXPECT_FALSE(window->ButtonClearAll->isEnabled());
}

TEST_F(MainWindowView, RemovingAndSelectingGoThroughTheController) {
  AddFiles({MakeFile("a.pdf"), MakeFile("b.pdf"), MakeFile("c.pdf")});
  // click() does nothing on a disabled button, so the button is enabled by hand to reach the
  // message for an empty selection.
  window->ButtonRemove->setEnabled(true);
  window->ButtonRemove->click();  // nothing selected
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, "Please select a file to remove!");

  QTest::keyClick(window->ListJobs, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(window->SelectedRows(), QList<int>({0, 1, 2}));
  EXPECT_EQ(Controller().SelectedRows(), std::vector<int>({0, 1, 2}));
  EXPECT_TRUE(window->ButtonRemove->isEnabled());

  // Making row 2 current also replaces the selection of all three rows, so Delete removes c.pdf
  // alone.
  window->SetCurrentRow(2);
  EXPECT_EQ(Controller().CurrentRow(), 2);
  QTest::keyClick(window->ListJobs, Qt::Key_Delete);
  ASSERT_EQ(window->RowCount(), 2);
  EXPECT_EQ(Controller().RowCount(), 2);
  EXPECT_EQ(window->CurrentRow(), 1);  // the new last row
  EXPECT_EQ(Controller().CurrentRow(), 1);
  EXPECT_EQ(window->RowText(1, kColName), "b.pdf");
  EXPECT_EQ(window->PanelText(0), "File Count: 2");
  EXPECT_EQ(window->PanelText(1), "Status: Ready.");

  QTest::keyClick(window->ListJobs, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(window->ListJobs, Qt::Key_Delete);
  EXPECT_EQ(window->RowCount(), 0);
  EXPECT_EQ(window->PanelText(1), "Status: No file.");
  EXPECT_FALSE(window->ButtonRemove->isEnabled());
  EXPECT_FALSE(window->ButtonSettings->isEnabled());
}

TEST_F(MainWindowView, SettingsAndDoubleClickStoreTheChosenPagesInTheController) {
  AddFiles({MakeFile("a.pdf"), MakeFile("b.pdf")});
  window->SetCurrentRow(1);
  // Prepares the answer to the next settings dialog and has to be called before the action that
  // opens it, because that action blocks until the dialog closes. The timer captures pages by
  // value, as the parameter is gone when it fires.
  auto answer = [&](const char* pages) {
    QTimer::singleShot(100, pageSelection, [this, pages] {
      pageSelection->RadioPartPages->click();
      pageSelection->EditPartPages->setText(pages);
      pageSelection->OkClicked();
    });
  };
  answer("3-4");
  window->ButtonSettings->click();
  EXPECT_EQ(window->RowText(1, kColPagesToRemove), "3-4");
  EXPECT_EQ(Controller().Rows()[1].PagesToRemove, "3-4");
  EXPECT_EQ(Controller().Rows()[0].PagesToRemove, "All blank page(s)");

  window->SetCurrentRow(0);
  answer("7");
  emit window->ListJobs->cellDoubleClicked(0, 0);
  EXPECT_EQ(Controller().Rows()[0].PagesToRemove, "7");
  EXPECT_EQ(Stored("PartPagesValue"), "7");
}

TEST_F(MainWindowView, CommandsWaitWhileARunIsBusy) {
  GateRunner gate;
  Wire(gate);
  AddFiles({MakeFile("a.pdf")});
  UsableOutput();
  window->ButtonStart->click();
  ASSERT_TRUE(Controller().AnyWorkerBusy());
  window->SetCurrentRow(0);
  QTest::keyClick(window->ListJobs, Qt::Key_Delete);
  window->ButtonClearAll->click();
  AddFiles({MakeFile("b.pdf")});
  window->ButtonOptions->click();  // would block in exec() if it opened
  EXPECT_EQ(Controller().RowCount(), 1);
  EXPECT_EQ(window->RowCount(), 1);
  EXPECT_TRUE(messages.shown.empty());

  // The timer armed at start-up (one second) leaves a run alone.
  QTest::qWait(1300);
  EXPECT_TRUE(Controller().AnyWorkerBusy());
  EXPECT_EQ(ended, 0);
  gate.release = true;
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->PanelText(1) == "Status: Complete"; }, kWaitMs));
  EXPECT_EQ(Status(0), "Done here");
}

TEST_F(MainWindowView, ClosingAsksAndEndsTheProgramWhenIdle) {
  window->show();
  messages.answerYes = false;
  // A close event starts out accepted, so finding it unaccepted shows that it was turned down.
  // Sending it directly lets the test read the flag afterwards.
  QCloseEvent no;
  QApplication::sendEvent(window.get(), &no);
  EXPECT_FALSE(no.isAccepted());
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].kind, "question");
  EXPECT_EQ(messages.shown[0].caption, "Confirm");
  EXPECT_EQ(messages.shown[0].text, "Are you sure to exit program?");
  messages.answerYes = true;
  QCloseEvent yes;
  QApplication::sendEvent(window.get(), &yes);
  EXPECT_TRUE(yes.isAccepted());
}

TEST_F(MainWindowView, ClosingDuringARunHidesTheWindowCancelsAndEndsTheProgram) {
  GateRunner gate;
  Wire(gate);
  AddFiles({MakeFile("a.pdf"), MakeFile("b.pdf")});
  UsableOutput();
  window->show();
  window->ButtonStart->click();
  // The first job has to be running before the window closes; otherwise the cancellation could
  // arrive before any row began and the count below would be 0.
  ASSERT_TRUE(QTest::qWaitFor([&] { return gate.started > 0; }, kWaitMs));
  messages.shown.clear();
  QCloseEvent close;
  QApplication::sendEvent(window.get(), &close);
  EXPECT_FALSE(close.isAccepted());
  // sendEvent only delivers the event and hides nothing, so the hidden window is the work of the
  // handler. The close itself is refused; the program ends later, through the callback.
  EXPECT_FALSE(window->isVisible());
  // The gate sees the cancellation at its next 5 ms turn and returns, and the end callback follows
  // while this wait keeps the event loop running.
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended > 0; }, kWaitMs));
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(gate.started, 1);  // the second row never ran
  EXPECT_FALSE(Controller().AnyWorkerBusy());
  ASSERT_EQ(messages.shown.size(), 1u);  // only the question: no "Done"
  EXPECT_EQ(messages.shown[0].kind, "question");
  EXPECT_NE(window->PanelText(1), "Status: Complete");
}

}  // namespace
}  // namespace leafcutter::ui::test
