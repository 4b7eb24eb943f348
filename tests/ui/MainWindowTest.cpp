/*
 * Checks the main window together with its page selection, output options and folder browser
 * windows. Many tests put raw text into the settings with Store, call ApplyStoredSettings and read
 * the controls; others work the controls and read the settings back with Stored. CreateWindows
 * gives a test fresh windows halfway through, which separates what was saved from what a control
 * merely still shows. Error boxes are collected in messages.shown, so an empty list there means
 * that nothing was reported. The last test uses no window and reads the built help file.
 */
#include "UiFixture.h"

#include "ui/DesktopServices.h"
#include "ui/UpDown.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cstdio>

#include "LeafcutterVersion.h"

namespace leafcutter::ui::test {
namespace {

using MainWindow = UiFixture;

TEST_F(MainWindow, StartsWithTheFixedCaptionsAndEnabling) {
  TMainWindow& w = *window;
  // The version is spelled out here and in the first-start and conversion-error tests, so a new
  // version number means editing all three.
  EXPECT_EQ(w.windowTitle(), "Quillon Leafcutter 1.5.2");
  EXPECT_EQ(w.minimumSize(), QSize(831, 554));

  // Captions are compared with their padding blanks, such as the three on each side of "Add
  // Files". Remove, Clear All and Settings are expected disabled while the list is empty.
  const std::tuple<QToolButton*, const char*, bool> buttons[] = {{w.ButtonAddFiles, "   Add Files   ", true},
                                                                 {w.ButtonAddFolder, "Add Folder", true},
                                                                 {w.ButtonRemove, "Remove", false},
                                                                 {w.ButtonClearAll, "Clear All", false},
                                                                 {w.ButtonSettings, "Settings", false},
                                                                 {w.ButtonOptions, "Options", true},
                                                                 {w.ButtonHelp, "Help", true}};
  for (const auto& [button, caption, enabled] : buttons) {
    EXPECT_EQ(button->text(), caption);
    // The caption is added to the failure text because every button goes through this same line.
    EXPECT_EQ(button->isEnabled(), enabled) << caption;
  }

  const std::pair<const char*, int> columns[] = {{"Name", 150}, {"File Size", 100},
                                                 {"Pages", 50}, {"Page(s) to remove", 133},
                                                 {"File", 200}, {"Status", 145}};
  // This has to stop the test on failure: the loop below reads header items 0 to 5, and
  // horizontalHeaderItem returns null for a column that is not there.
  ASSERT_EQ(w.ListJobs->columnCount(), 6);
  for (int c = 0; c < 6; ++c) {
    EXPECT_EQ(w.ListJobs->horizontalHeaderItem(c)->text(), columns[c].first);
    EXPECT_EQ(w.ListJobs->columnWidth(c), columns[c].second);
  }
  EXPECT_TRUE(w.ListJobs->showGrid());
  EXPECT_EQ(w.ListJobs->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(w.ListJobs->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(w.ListJobs->editTriggers(), QAbstractItemView::NoEditTriggers);

  EXPECT_EQ(w.LabelOutput->text(), "Output folder:");
  EXPECT_EQ(w.RadioBesideInput->text(), "Output directory = Input directory");
  EXPECT_EQ(w.RadioOutputFolder->text(), "");
  EXPECT_TRUE(w.RadioBesideInput->isChecked());  // outputs beside the inputs until a folder is chosen
  EXPECT_EQ(w.ButtonBrowseOutput->text(), "Browse");
  EXPECT_EQ(w.ButtonOpenOutput->text(), "Open");
  EXPECT_EQ(w.ButtonStart->text(), "  Start");

  // The initial text has no blank after the colon, while FakeFileIntake writes "File Count: 3"
  // with one.
  EXPECT_EQ(w.PanelText(0), "File Count:0");
  EXPECT_EQ(w.PanelText(1), "Status: No file.");
  EXPECT_EQ(w.StatusFileCount->width(), 150);
  EXPECT_EQ(w.StatusState->width(), 150);
  EXPECT_FALSE(w.ProgressVisible());
  EXPECT_EQ(w.BusyIndicator->size(), QSize(220, 19));
  EXPECT_FALSE(w.BusyIndicatorVisible());
}

TEST_F(MainWindow, RowsIconsSelectionAndProgress) {
  TMainWindow& w = *window;
  // The fixed width makes the centring check further down definite: (1000 - 220) / 2 puts the busy
  // indicator at x = 390.
  w.resize(1000, 600);
  // AddRow returns the index of the new row, so the three calls must give 0, 1 and 2.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(w.AddRow(QString("f%1.pdf").arg(i), "1.5 KB", "3", "All blank page(s)",
                       QString("/d/f%1.pdf").arg(i), "Ready"),
              i);
  EXPECT_EQ(w.RowIcon(1), 0);
  w.SetRowIcon(1, 2);
  w.SetRowText(1, kColStatus, "4 Page(s) removed!");
  EXPECT_EQ(w.RowIcon(1), 2);
  EXPECT_EQ(w.RowText(1, kColStatus), "4 Page(s) removed!");
  EXPECT_EQ(w.RowText(2, kColFile), "/d/f2.pdf");

  // Adding rows selects none of them; -1 stands for no current row.
  EXPECT_EQ(w.CurrentRow(), -1);
  w.SetCurrentRow(2);
  EXPECT_EQ(w.CurrentRow(), 2);
  // These two buttons follow the selection: enabled once a row is current, and disabled again
  // after ClearRows.
  EXPECT_TRUE(w.ButtonRemove->isEnabled());
  EXPECT_TRUE(w.ButtonSettings->isEnabled());
  w.SelectAllRows();
  EXPECT_EQ(w.SelectedRows(), QList<int>({0, 1, 2}));
  w.RemoveRow(0);
  EXPECT_EQ(w.RowCount(), 2);
  w.ClearRows();
  EXPECT_EQ(w.CurrentRow(), -1);
  EXPECT_FALSE(w.ButtonRemove->isEnabled());
  EXPECT_FALSE(w.ButtonSettings->isEnabled());

  w.ShowProgress(0, 4, 1);
  w.StepProgress();
  EXPECT_TRUE(w.ProgressVisible());
  // One step after ShowProgress(0, 4, 1) must read 2, so the bar begins at position 1 and not at
  // the minimum.
  EXPECT_EQ(w.ProgressPosition(), 2);
  EXPECT_EQ(w.ProgressMaximum(), 4);
  w.HideProgress();
  EXPECT_FALSE(w.ProgressVisible());
  // Hiding also puts the position back to 0, so no old progress is left in the bar.
  EXPECT_EQ(w.ProgressPosition(), 0);

  w.StartBusyIndicator();
  EXPECT_TRUE(w.BusyIndicatorVisible());
  EXPECT_EQ(w.BusyIndicator->x(), (w.width() - 220) / 2);
  w.StopBusyIndicator();
  EXPECT_FALSE(w.BusyIndicatorVisible());
}

TEST_F(MainWindow, CommandsAreHandedOnAsSignals) {
  window->AddRow("a.pdf", "1 KB", "1", "1", "/a.pdf", "Ready");
  // A spy records only what is emitted after it is made, so all four come before the first key or
  // click.
  QSignalSpy keys(window.get(), &TMainWindow::ListKeyPressed);
  QSignalSpy selection(window.get(), &TMainWindow::SelectionChanged);
  QSignalSpy settings(window.get(), &TMainWindow::SettingsClicked);
  QSignalSpy options(window.get(), &TMainWindow::OptionsClicked);
  QTest::keyClick(window->ListJobs, Qt::Key_Delete);
  QTest::keyClick(window->ListJobs, Qt::Key_A, Qt::ControlModifier);
  ASSERT_EQ(keys.count(), 2);
  // Delete arrives as 46, which is not the value of Qt::Key_Delete, so listeners must not compare
  // this argument with Qt's key constants. For the letter A both numbers are 65.
  EXPECT_EQ(keys.at(0).at(0).toInt(), 46);
  EXPECT_EQ(keys.at(1).at(0).toInt(), 65);
  // The second argument tells whether Ctrl was held.
  EXPECT_TRUE(keys.at(1).at(1).toBool());
  EXPECT_TRUE(window->SelectedRows().isEmpty());  // selecting all is the controller's
  window->SetCurrentRow(0);
  // One change of row may be signalled more than once, so only the last signal is judged.
  ASSERT_GE(selection.count(), 1);
  EXPECT_EQ(selection.last().at(0).toInt(), 0);
  // A disabled button ignores click(), so this relies on the row selected above having enabled
  // Settings.
  window->ButtonSettings->click();
  window->ButtonOptions->click();
  EXPECT_EQ(settings.count(), 1);
  EXPECT_EQ(options.count(), 1);
  EXPECT_TRUE(messages.shown.empty());
}

// The first start works without a visit to the options: outputs go beside
// the inputs with the initial suffixes, and the folder browser starts at home.
TEST_F(MainWindow, FirstStartOnACleanSettingsFile) {
  const LocaleGuard comma(QLocale(QLocale::German, QLocale::Germany));
  CreateWindows();  // controls made under the comma locale
  window->ApplyStoredSettings();
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(window->EditOutputFolder->text(), "");
  EXPECT_TRUE(window->RadioBesideInput->isChecked());
  EXPECT_TRUE(window->CurrentRunSettings().OutputToInputFolder);
  EXPECT_EQ(outputOptions->EditSuffix->text(), "-Clean");
  EXPECT_EQ(outputOptions->EditBackupSuffix->text(), "_Deleted");
  EXPECT_EQ(folderBrowser->SelectedFolder(), QDir::homePath());
  // The text uses the German decimal comma, while the up-down control counts in thousandths:
  // position 5 belongs to 0,005.
  EXPECT_EQ(pageSelection->EditTolerance->text(), "0,005");
  EXPECT_EQ(pageSelection->UpDownTolerance->Position(), 5);
  EXPECT_TRUE(pageSelection->ModeAll());
  EXPECT_FALSE(outputOptions->CheckboxBackup->isChecked());
  EXPECT_FALSE(outputOptions->CheckboxReport->isChecked());
  EXPECT_EQ(outputOptions->ReportFormatIndex(), 0);
  EXPECT_EQ(window->windowTitle(), "Quillon Leafcutter 1.5.2");
}

// Stored values win over the first-start values once present, empty ones too.
TEST_F(MainWindow, StoredOutputChoiceAndSuffixesReplaceTheFirstStartValues) {
  // A chosen radio button is stored as "-1" and the other one as an empty string, as the click
  // test below shows.
  Store("OutputAsCustom", "-1");
  Store("Suffix", "");
  Store("Backup_suffix", "");
  window->ApplyStoredSettings();
  EXPECT_TRUE(window->RadioOutputFolder->isChecked());
  EXPECT_EQ(outputOptions->EditSuffix->text(), "");
  EXPECT_EQ(outputOptions->EditBackupSuffix->text(), "");
}

// Help.pdf beside the program (a build tree) wins over the installed data
// folders; with none found, the path beside the program is named.
TEST_F(MainWindow, HelpFileIsFoundBesideTheProgramOrInTheDataFolder) {
  // The data folder is where "../share/leafcutter" leads from bin. The expected path has no ".."
  // in it, so FindHelpFile has to return a cleaned path, not the two parts simply joined.
  const QString bin = dir.filePath("prefix/bin"), data = dir.filePath("prefix/share/leafcutter"),
                other = dir.filePath("other/leafcutter");
  struct Case {
    bool beside, relative, installed;
    QString want;
  };
  // Each case takes away the best place left, so the next one in order must win. In the last case
  // no file exists, and the path beside the program is still returned.
  const Case cases[] = {{true, true, true, bin + "/Help.pdf"},
                        {false, true, true, data + "/Help.pdf"},
                        {false, false, true, other + "/Help.pdf"},
                        {false, false, false, bin + "/Help.pdf"}};
  for (const Case& c : cases) {
    for (const QString& d : {bin, data, other}) {
      // The folders are emptied for each case, or a Help.pdf from the case before would decide the
      // result.
      QDir(d).removeRecursively();
      QDir().mkpath(d);
    }
    const std::pair<bool, QString> files[] = {{c.beside, bin}, {c.relative, data}, {c.installed, other}};
    for (const auto& [present, d] : files) {
      QFile f(d + "/Help.pdf");
      if (present) {
        // Opening for writing creates an empty file, which is enough because only its presence
        // matters here.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      }
    }
    EXPECT_EQ(FindHelpFile(bin, "../share/leafcutter", other), c.want);
  }
}

// Folder choosers open in the folder already given when it exists, else at home.
TEST_F(MainWindow, FolderChoosersStartInTheGivenFolderOrAtHome) {
  QFile file(dir.filePath("file.pdf"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The last hint does exist but is a file, so existence alone must not be accepted as a starting
  // folder.
  const std::pair<QString, QString> cases[] = {{dir.path(), dir.path()},
                                               {"", QDir::homePath()},
                                               {dir.filePath("missing"), QDir::homePath()},
                                               {dir.filePath("file.pdf"), QDir::homePath()}};
  for (const auto& [hint, want] : cases) EXPECT_EQ(StartFolder(hint), want) << hint.toStdString();
}

TEST_F(MainWindow, ActivationAppliesStoredValuesToEveryWindow) {
  Store("SaveLocation", "/srv/out");
  Store("Suffix", "-C");
  Store("OutputAsCustom", "");
  Store("OutputAsSource", "-1");
  Store("AllBlankPages", "");
  Store("PartPages", "-1");
  Store("PartPagesValue", "2,5");
  // True values come in several spellings: "True" here, "1" for SaveLOGYN and "-1" for the check
  // boxes and radio buttons.
  Store("SaveRmvPgYN", "True");
  Store("RemovePageSavePath", "/srv/bak");
  Store("Backup_suffix", "_D");
  Store("SaveLOGYN", "1");
  // Format 1 is CSV: the round-trip test below clicks RadioReportCsv and reads back the same
  // index.
  Store("SaveLogAs", "1");
  Store("LogPath", "/srv/log.csv");
  Store("ChkBoxTolerance", "-1");
  Store("ChkBoxSetArea", "-1");
  Store("ToleranceValue", "0.25");
  // The four margins get different numbers, so a value that lands in the wrong edit is noticed.
  Store("TopValue", "12");
  Store("BottomValue", "13");
  Store("LeftValue", "14");
  Store("RightValue", "15");
  window->ApplyStoredSettings();
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(window->EditOutputFolder->text(), "/srv/out");
  EXPECT_TRUE(window->RadioBesideInput->isChecked());
  EXPECT_TRUE(window->OutputToInputFolder());
  EXPECT_FALSE(pageSelection->ModeAll());
  EXPECT_EQ(pageSelection->EditPartPages->text(), "2,5");
  EXPECT_EQ(outputOptions->EditSuffix->text(), "-C");
  EXPECT_TRUE(outputOptions->CheckboxBackup->isChecked());
  EXPECT_EQ(outputOptions->EditBackupFolder->text(), "/srv/bak");
  EXPECT_EQ(outputOptions->EditBackupSuffix->text(), "_D");
  EXPECT_TRUE(outputOptions->CheckboxReport->isChecked());
  EXPECT_EQ(outputOptions->ReportFormatIndex(), 1);
  EXPECT_EQ(outputOptions->EditReportPath->text(), "/srv/log.csv");
  EXPECT_TRUE(pageSelection->CheckboxTolerance->isChecked());
  EXPECT_TRUE(pageSelection->CheckboxCrop->isChecked());
  EXPECT_EQ(pageSelection->EditTolerance->text(), "0.25");
  // The stored 0.25 becomes position 250 on a scale that ends at 1000, which stands for 1.
  EXPECT_EQ(pageSelection->UpDownTolerance->Position(), 250);
  EXPECT_EQ(pageSelection->UpDownTolerance->Max(), 1000);
  const std::pair<QLineEdit*, TUpDown*> margins[] = {
      {pageSelection->EditMarginTop, pageSelection->UpDownMarginTop},
      {pageSelection->EditMarginBottom, pageSelection->UpDownMarginBottom},
      {pageSelection->EditMarginLeft, pageSelection->UpDownMarginLeft},
      {pageSelection->EditMarginRight, pageSelection->UpDownMarginRight}};
  // The pairs are listed in the order top, bottom, left, right, matching the stored 12, 13, 14 and
  // 15, so one running number serves for both the edit and its up-down control.
  int expected = 12;
  for (const auto& [edit, upDown] : margins) {
    EXPECT_EQ(edit->text(), QString::number(expected));
    EXPECT_EQ(upDown->Position(), expected);
    ++expected;
  }

  // "PartPages" "0" leaves "All blank page(s)" selected.
  Store("PartPages", "0");
  // The same windows are loaded a second time, so the new values must undo the choices made by the
  // first load. Both output keys are changed, since each radio button has its own.
  Store("OutputAsSource", "");
  Store("OutputAsCustom", "-1");
  window->ApplyStoredSettings();
  EXPECT_TRUE(pageSelection->ModeAll());
  EXPECT_TRUE(window->RadioOutputFolder->isChecked());
}

TEST_F(MainWindow, ConversionErrorIsShownAndStopsTheLaterValues) {
  struct Case {
    const char* badName;
    const char* badValue;
    const char* message;
  };
  // The whole text must convert: "7px" is refused even though it starts with a number.
  const Case cases[] = {{"SaveLogAs", "x", "'x' is not a valid integer value"},
                        {"SaveRmvPgYN", "yes", "'yes' is not a valid boolean value"},
                        {"ToleranceValue", "abc", "'abc' is not a valid floating point value"},
                        {"TopValue", "7px", "'7px' is not a valid integer value"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.badName);
    // Each case starts with no settings file and new windows; otherwise values loaded in an
    // earlier case could pass for ones loaded in this one.
    QFile::remove(SettingsPath());
    CreateWindows();
    messages.shown.clear();
    Store("SaveLocation", "/before");  // before every bad value
    Store(c.badName, c.badValue);
    Store("LogPath", "/srv/report.txt");
    Store("RightValue", "9");  // after every bad value
    window->ApplyStoredSettings();
    // Exactly one message is wanted, since loading ends at the first bad value. The test stops
    // here on failure because the next lines read element 0.
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].kind, "error");
    EXPECT_EQ(messages.shown[0].text, c.message);
    EXPECT_EQ(window->EditOutputFolder->text(), "/before");
    // The stored 9 must not arrive; "0" is what the edit holds before anything is loaded.
    EXPECT_EQ(pageSelection->EditMarginRight->text(), "0");
    EXPECT_EQ(window->windowTitle(), "Quillon Leafcutter 1.5.2");
    // LogPath is read after SaveLogAs, so a bad SaveLogAs must leave the report path empty. For
    // the other cases nothing is claimed about the path.
    if (QString(c.badName) == "SaveLogAs") {
      EXPECT_EQ(outputOptions->EditReportPath->text(), "");
    }
  }
}

TEST_F(MainWindow, OutputFolderControlsStoreTheirState) {
  bool busy = false;
  // The flag is captured by reference, so setting busy further down changes the answer without
  // installing a new test.
  window->SetBusyTest([&] { return busy; });
  // This button is already chosen in a new window, so the click changes no state and must store
  // all the same: saving depends on the click, not on a toggle. Each click writes both keys, which
  // keeps only one of them at "-1".
  window->RadioBesideInput->click();
  EXPECT_EQ(Stored("OutputAsSource"), "-1");
  EXPECT_EQ(Stored("OutputAsCustom"), "");
  window->RadioOutputFolder->click();
  EXPECT_EQ(Stored("OutputAsCustom"), "-1");
  EXPECT_EQ(Stored("OutputAsSource"), "");

  busy = true;  // the radio buttons switch, but store nothing while busy
  window->RadioBesideInput->click();
  EXPECT_TRUE(window->RadioBesideInput->isChecked());
  EXPECT_EQ(Stored("OutputAsSource"), "");
  busy = false;

  // Clicking into the edit selects the custom folder; typing stores each text, trimmed.
  QTest::mouseClick(window->EditOutputFolder, Qt::LeftButton);
  EXPECT_TRUE(window->RadioOutputFolder->isChecked());
  EXPECT_EQ(Stored("OutputAsCustom"), "-1");
  QTest::keyClicks(window->EditOutputFolder, "/o");
  EXPECT_EQ(Stored("SaveLocation"), "/o");
  QTest::keyClicks(window->EditOutputFolder, "ut ");
  // Only the stored copy is trimmed. The edit keeps the blank just typed, so that typing can go on
  // after it, and OutputFolder() returns the text with the blank.
  EXPECT_EQ(Stored("SaveLocation"), "/out");
  EXPECT_EQ(window->OutputFolder(), "/out ");
}

TEST_F(MainWindow, ValuesComeBackAfterTheWindowsAreCreatedAgain) {
  const QString folder = dir.path();
  window->RadioBesideInput->click();
  // setText moves no focus, so unlike a mouse click into the edit it leaves RadioBesideInput
  // chosen. The new text must be saved even so, as the checks after the reload show.
  window->EditOutputFolder->setText(folder);
  // The blanks around the suffix are there to be lost: it must come back as "-Clean".
  outputOptions->EditSuffix->setText(" -Clean ");
  outputOptions->CheckboxBackup->setChecked(true);
  outputOptions->EditBackupFolder->setText(folder);
  outputOptions->CheckboxReport->setChecked(true);
  outputOptions->RadioReportCsv->click();
  outputOptions->EditReportPath->setText(folder + "/report.csv");
  outputOptions->OkClicked();
  // If OK had been refused with a message, the checks after the reload would say nothing about
  // saving, so the test ends here in that case.
  ASSERT_TRUE(messages.shown.empty());
  pageSelection->RadioPartPages->click();
  pageSelection->EditPartPages->setText("2,5");
  pageSelection->CheckboxCrop->setChecked(true);
  // One step up from the initial 0 gives the "1" expected in the left margin after the reload.
  pageSelection->UpDownMarginLeft->Step(+1);
  pageSelection->OkClicked();

  // New windows hold none of the values entered above, so whatever they show after loading has
  // come from the settings.
  CreateWindows();
  window->ApplyStoredSettings();
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_TRUE(window->RadioBesideInput->isChecked());
  EXPECT_EQ(window->EditOutputFolder->text(), folder);
  EXPECT_EQ(outputOptions->EditSuffix->text(), "-Clean");
  EXPECT_TRUE(outputOptions->CheckboxBackup->isChecked());
  EXPECT_EQ(outputOptions->EditBackupFolder->text(), folder);
  EXPECT_TRUE(outputOptions->CheckboxReport->isChecked());
  EXPECT_EQ(outputOptions->ReportFormatIndex(), 1);
  EXPECT_EQ(outputOptions->EditReportPath->text(), folder + "/report.csv");
  EXPECT_FALSE(pageSelection->ModeAll());
  EXPECT_EQ(pageSelection->EditPartPages->text(), "2,5");
  EXPECT_TRUE(pageSelection->CheckboxCrop->isChecked());
  EXPECT_EQ(pageSelection->EditMarginLeft->text(), "1");
}

TEST(UiHelpFile, IsBuiltBesideTheProgram) {
  QFile help(LEAFCUTTER_BINARY_DIR "/ui/Help.pdf");
  ASSERT_TRUE(help.open(QIODevice::ReadOnly));
  const QByteArray bytes = help.readAll();
  EXPECT_TRUE(bytes.startsWith("%PDF-"));
  // Trimming allows for a line break after the end marker.
  EXPECT_TRUE(bytes.trimmed().endsWith("%%EOF"));
  // Its title carries the project's one version.
  FILE* text = ::popen("pdftotext -l 1 '" LEAFCUTTER_BINARY_DIR "/ui/Help.pdf' -", "r");
  // popen starts a shell, so a missing pdftotext does not give null here; it shows up as no line
  // read below.
  ASSERT_NE(text, nullptr);
  char line[256] = {};
  const bool read = std::fgets(line, sizeof line, text) != nullptr;
  ::pclose(text);
  // Judged only after the pipe is closed, because a failed ASSERT leaves the function at once and
  // would skip the pclose.
  ASSERT_TRUE(read);
  // fgets keeps the line break, which trimmed() removes. The version comes from the build's own
  // constant, so this check follows a version change by itself.
  EXPECT_EQ(QString::fromUtf8(line).trimmed(), QStringLiteral("Quillon Leafcutter " LEAFCUTTER_VERSION));
}

}  // namespace
}  // namespace leafcutter::ui::test
