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
  TFrmDazUrazaz& w = *window;
  EXPECT_EQ(w.windowTitle(), "Quillon Leafcutter 1.5.2");
  EXPECT_EQ(w.minimumSize(), QSize(831, 554));

  const std::tuple<QToolButton*, const char*, bool> buttons[] = {
      {w.ToolButtonAddFiles, "   Add Files   ", true},
      {w.btnAddFolder, "Add Folder", true},
      {w.ToolButtonRemove, "Remove", false},
      {w.ToolButtonClearAll, "Clear All", false},
      {w.ToolButtonSettings, "Settings", false},
      {w.btnOptions, "Options", true},
      {w.ToolButtonHelp, "Help", true}};
  for (const auto& [button, caption, enabled] : buttons) {
    EXPECT_EQ(button->text(), caption);
    EXPECT_EQ(button->isEnabled(), enabled) << caption;
  }

  const std::pair<const char*, int> columns[] = {{"Name", 150}, {"File Size", 100},
                                                 {"Pages", 50}, {"Page(s) to remove", 133},
                                                 {"File", 200}, {"Status", 145}};
  ASSERT_EQ(w.ListView1->columnCount(), 6);
  for (int c = 0; c < 6; ++c) {
    EXPECT_EQ(w.ListView1->horizontalHeaderItem(c)->text(), columns[c].first);
    EXPECT_EQ(w.ListView1->columnWidth(c), columns[c].second);
  }
  EXPECT_TRUE(w.ListView1->showGrid());
  EXPECT_EQ(w.ListView1->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(w.ListView1->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(w.ListView1->editTriggers(), QAbstractItemView::NoEditTriggers);

  EXPECT_EQ(w.LabelOutput->text(), "Output folder:");
  EXPECT_EQ(w.RadioButtonSource->text(), "Output directory = Input directory");
  EXPECT_EQ(w.RadioButtonCustomize->text(), "");
  EXPECT_TRUE(w.RadioButtonSource->isChecked());  // outputs beside the inputs until a folder is chosen
  EXPECT_EQ(w.BitBtnBrowse->text(), "Browse");
  EXPECT_EQ(w.BitBtnOpen->text(), "Open");
  EXPECT_EQ(w.BitBtnStart->text(), "  Start");

  EXPECT_EQ(w.PanelText(0), "File Count:0");
  EXPECT_EQ(w.PanelText(1), "Status: No file.");
  EXPECT_EQ(w.StatusPanel0->width(), 150);
  EXPECT_EQ(w.StatusPanel1->width(), 150);
  EXPECT_FALSE(w.ProgressVisible());
  EXPECT_EQ(w.BusyIndicator->size(), QSize(220, 19));
  EXPECT_FALSE(w.BusyIndicatorVisible());
}

TEST_F(MainWindow, RowsIconsSelectionAndProgress) {
  TFrmDazUrazaz& w = *window;
  w.resize(1000, 600);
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

  EXPECT_EQ(w.CurrentRow(), -1);
  w.SetCurrentRow(2);
  EXPECT_EQ(w.CurrentRow(), 2);
  EXPECT_TRUE(w.ToolButtonRemove->isEnabled());
  EXPECT_TRUE(w.ToolButtonSettings->isEnabled());
  w.SelectAllRows();
  EXPECT_EQ(w.SelectedRows(), QList<int>({0, 1, 2}));
  w.RemoveRow(0);
  EXPECT_EQ(w.RowCount(), 2);
  w.ClearRows();
  EXPECT_EQ(w.CurrentRow(), -1);
  EXPECT_FALSE(w.ToolButtonRemove->isEnabled());
  EXPECT_FALSE(w.ToolButtonSettings->isEnabled());

  w.ShowProgress(0, 4, 1);
  w.StepProgress();
  EXPECT_TRUE(w.ProgressVisible());
  EXPECT_EQ(w.ProgressPosition(), 2);
  EXPECT_EQ(w.ProgressMaximum(), 4);
  w.HideProgress();
  EXPECT_FALSE(w.ProgressVisible());
  EXPECT_EQ(w.ProgressPosition(), 0);

  w.StartBusyIndicator();
  EXPECT_TRUE(w.BusyIndicatorVisible());
  EXPECT_EQ(w.BusyIndicator->x(), (w.width() - 220) / 2);
  w.StopBusyIndicator();
  EXPECT_FALSE(w.BusyIndicatorVisible());
}

TEST_F(MainWindow, CommandsAreHandedOnAsSignals) {
  window->AddRow("a.pdf", "1 KB", "1", "1", "/a.pdf", "Ready");
  QSignalSpy keys(window.get(), &TFrmDazUrazaz::ListKeyPressed);
  QSignalSpy selection(window.get(), &TFrmDazUrazaz::SelectionChanged);
  QSignalSpy settings(window.get(), &TFrmDazUrazaz::SettingsClicked);
  QSignalSpy options(window.get(), &TFrmDazUrazaz::OptionsClicked);
  QTest::keyClick(window->ListView1, Qt::Key_Delete);
  QTest::keyClick(window->ListView1, Qt::Key_A, Qt::ControlModifier);
  ASSERT_EQ(keys.count(), 2);
  EXPECT_EQ(keys.at(0).at(0).toInt(), 46);
  EXPECT_EQ(keys.at(1).at(0).toInt(), 65);
  EXPECT_TRUE(keys.at(1).at(1).toBool());
  EXPECT_TRUE(window->SelectedRows().isEmpty());  // selecting all is the controller's
  window->SetCurrentRow(0);
  ASSERT_GE(selection.count(), 1);
  EXPECT_EQ(selection.last().at(0).toInt(), 0);
  window->ToolButtonSettings->click();
  window->btnOptions->click();
  EXPECT_EQ(settings.count(), 1);
  EXPECT_EQ(options.count(), 1);
  EXPECT_TRUE(messages.shown.empty());
}

// The first start works without a visit to the options: outputs go beside
// the inputs with the initial suffixes, and the folder browser starts at home.
TEST_F(MainWindow, FirstStartOnACleanSettingsFile) {
  const LocaleGuard comma(QLocale(QLocale::German, QLocale::Germany));
  CreateWindows();  // controls made under the comma locale
  window->FormActivate();
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(window->EditSavePath->text(), "");
  EXPECT_TRUE(window->RadioButtonSource->isChecked());
  EXPECT_TRUE(window->CurrentRunSettings().OutputToInputFolder);
  EXPECT_EQ(options->editSuffix->text(), "-Clean");
  EXPECT_EQ(options->edit_del_pg_suffix->text(), "_Deleted");
  EXPECT_EQ(browse->SelectedFolder(), QDir::homePath());
  EXPECT_EQ(choosepages->edittolerance->text(), "0,005");
  EXPECT_EQ(choosepages->UpDownTolerance->Position(), 5);
  EXPECT_TRUE(choosepages->ModeAll());
  EXPECT_FALSE(options->CheckBoxSaveRemoved->isChecked());
  EXPECT_FALSE(options->CheckBoxLog->isChecked());
  EXPECT_EQ(options->ReportFormatIndex(), 0);
  EXPECT_EQ(window->windowTitle(), "Quillon Leafcutter 1.5.2");
}

// Stored values win over the first-start values once present, empty ones too.
TEST_F(MainWindow, StoredOutputChoiceAndSuffixesReplaceTheFirstStartValues) {
  Store("OutputAsCustom", "-1");
  Store("Suffix", "");
  Store("Backup_suffix", "");
  window->FormActivate();
  EXPECT_TRUE(window->RadioButtonCustomize->isChecked());
  EXPECT_EQ(options->editSuffix->text(), "");
  EXPECT_EQ(options->edit_del_pg_suffix->text(), "");
}

// Help.pdf beside the program (a build tree) wins over the installed data
// folders; with none found, the path beside the program is named.
TEST_F(MainWindow, HelpFileIsFoundBesideTheProgramOrInTheDataFolder) {
  const QString bin = dir.filePath("prefix/bin"), data = dir.filePath("prefix/share/leafcutter"),
                other = dir.filePath("other/leafcutter");
  struct Case {
    bool beside, relative, installed;
    QString want;
  };
  const Case cases[] = {{true, true, true, bin + "/Help.pdf"},
                        {false, true, true, data + "/Help.pdf"},
                        {false, false, true, other + "/Help.pdf"},
                        {false, false, false, bin + "/Help.pdf"}};
  for (const Case& c : cases) {
    for (const QString& d : {bin, data, other}) {
      QDir(d).removeRecursively();
      QDir().mkpath(d);
    }
    const std::pair<bool, QString> files[] = {{c.beside, bin}, {c.relative, data}, {c.installed, other}};
    for (const auto& [present, d] : files) {
      QFile f(d + "/Help.pdf");
      if (present) {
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
  Store("SaveRmvPgYN", "True");
  Store("RemovePageSavePath", "/srv/bak");
  Store("Backup_suffix", "_D");
  Store("SaveLOGYN", "1");
  Store("SaveLogAs", "1");
  Store("LogPath", "/srv/log.csv");
  Store("ChkBoxTolerance", "-1");
  Store("ChkBoxSetArea", "-1");
  Store("ToleranceValue", "0.25");
  Store("TopValue", "12");
  Store("BottomValue", "13");
  Store("LeftValue", "14");
  Store("RightValue", "15");
  window->FormActivate();
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(window->EditSavePath->text(), "/srv/out");
  EXPECT_TRUE(window->RadioButtonSource->isChecked());
  EXPECT_TRUE(window->OutputToInputFolder());
  EXPECT_FALSE(choosepages->ModeAll());
  EXPECT_EQ(choosepages->editPart->text(), "2,5");
  EXPECT_EQ(options->editSuffix->text(), "-C");
  EXPECT_TRUE(options->CheckBoxSaveRemoved->isChecked());
  EXPECT_EQ(options->editRemoveSavePath->text(), "/srv/bak");
  EXPECT_EQ(options->edit_del_pg_suffix->text(), "_D");
  EXPECT_TRUE(options->CheckBoxLog->isChecked());
  EXPECT_EQ(options->ReportFormatIndex(), 1);
  EXPECT_EQ(options->editLogPath->text(), "/srv/log.csv");
  EXPECT_TRUE(choosepages->CheckboxTolerance->isChecked());
  EXPECT_TRUE(choosepages->CheckboxArea->isChecked());
  EXPECT_EQ(choosepages->edittolerance->text(), "0.25");
  EXPECT_EQ(choosepages->UpDownTolerance->Position(), 250);
  EXPECT_EQ(choosepages->UpDownTolerance->Max(), 1000);
  const std::pair<QLineEdit*, TUpDown*> margins[] = {{choosepages->editTop, choosepages->UpDownTop},
                                                     {choosepages->editBottom, choosepages->UpDownBottom},
                                                     {choosepages->editLeft, choosepages->UpDownLeft},
                                                     {choosepages->editRight, choosepages->UpDownRight}};
  int expected = 12;
  for (const auto& [edit, upDown] : margins) {
    EXPECT_EQ(edit->text(), QString::number(expected));
    EXPECT_EQ(upDown->Position(), expected);
    ++expected;
  }

  // "PartPages" "0" leaves "All blank page(s)" selected.
  Store("PartPages", "0");
  Store("OutputAsSource", "");
  Store("OutputAsCustom", "-1");
  window->FormActivate();
  EXPECT_TRUE(choosepages->ModeAll());
  EXPECT_TRUE(window->RadioButtonCustomize->isChecked());
}

TEST_F(MainWindow, ConversionErrorIsShownAndStopsTheLaterValues) {
  struct Case {
    const char* badName;
    const char* badValue;
    const char* message;
  };
  const Case cases[] = {{"SaveLogAs", "x", "'x' is not a valid integer value"},
                        {"SaveRmvPgYN", "yes", "'yes' is not a valid boolean value"},
                        {"ToleranceValue", "abc", "'abc' is not a valid floating point value"},
                        {"TopValue", "7px", "'7px' is not a valid integer value"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.badName);
    QFile::remove(SettingsPath());
    CreateWindows();
    messages.shown.clear();
    Store("SaveLocation", "/before");  // before every bad value
    Store(c.badName, c.badValue);
    Store("LogPath", "/srv/report.txt");
    Store("RightValue", "9");  // after every bad value
    window->FormActivate();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].kind, "error");
    EXPECT_EQ(messages.shown[0].text, c.message);
    EXPECT_EQ(window->EditSavePath->text(), "/before");
    EXPECT_EQ(choosepages->editRight->text(), "0");
    EXPECT_EQ(window->windowTitle(), "Quillon Leafcutter 1.5.2");
    if (QString(c.badName) == "SaveLogAs") {
      EXPECT_EQ(options->editLogPath->text(), "");
    }
  }
}

TEST_F(MainWindow, OutputFolderControlsStoreTheirState) {
  bool busy = false;
  window->SetBusyTest([&] { return busy; });
  window->RadioButtonSource->click();
  EXPECT_EQ(Stored("OutputAsSource"), "-1");
  EXPECT_EQ(Stored("OutputAsCustom"), "");
  window->RadioButtonCustomize->click();
  EXPECT_EQ(Stored("OutputAsCustom"), "-1");
  EXPECT_EQ(Stored("OutputAsSource"), "");

  busy = true;  // the radio buttons switch, but store nothing while busy
  window->RadioButtonSource->click();
  EXPECT_TRUE(window->RadioButtonSource->isChecked());
  EXPECT_EQ(Stored("OutputAsSource"), "");
  busy = false;

  // Clicking into the edit selects the custom folder; typing stores each text, trimmed.
  QTest::mouseClick(window->EditSavePath, Qt::LeftButton);
  EXPECT_TRUE(window->RadioButtonCustomize->isChecked());
  EXPECT_EQ(Stored("OutputAsCustom"), "-1");
  QTest::keyClicks(window->EditSavePath, "/o");
  EXPECT_EQ(Stored("SaveLocation"), "/o");
  QTest::keyClicks(window->EditSavePath, "ut ");
  EXPECT_EQ(Stored("SaveLocation"), "/out");
  EXPECT_EQ(window->OutputFolder(), "/out ");
}

TEST_F(MainWindow, ValuesComeBackAfterTheWindowsAreCreatedAgain) {
  const QString folder = dir.path();
  window->RadioButtonSource->click();
  window->EditSavePath->setText(folder);
  options->editSuffix->setText(" -Clean ");
  options->CheckBoxSaveRemoved->setChecked(true);
  options->editRemoveSavePath->setText(folder);
  options->CheckBoxLog->setChecked(true);
  options->rg1Csv->click();
  options->editLogPath->setText(folder + "/report.csv");
  options->btnokClick();
  ASSERT_TRUE(messages.shown.empty());
  choosepages->RadioButtonPart->click();
  choosepages->editPart->setText("2,5");
  choosepages->CheckboxArea->setChecked(true);
  choosepages->UpDownLeft->Step(+1);
  choosepages->btnOKClick();

  CreateWindows();
  window->FormActivate();
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_TRUE(window->RadioButtonSource->isChecked());
  EXPECT_EQ(window->EditSavePath->text(), folder);
  EXPECT_EQ(options->editSuffix->text(), "-Clean");
  EXPECT_TRUE(options->CheckBoxSaveRemoved->isChecked());
  EXPECT_EQ(options->editRemoveSavePath->text(), folder);
  EXPECT_TRUE(options->CheckBoxLog->isChecked());
  EXPECT_EQ(options->ReportFormatIndex(), 1);
  EXPECT_EQ(options->editLogPath->text(), folder + "/report.csv");
  EXPECT_FALSE(choosepages->ModeAll());
  EXPECT_EQ(choosepages->editPart->text(), "2,5");
  EXPECT_TRUE(choosepages->CheckboxArea->isChecked());
  EXPECT_EQ(choosepages->editLeft->text(), "1");
}

TEST(UiHelpFile, IsBuiltBesideTheProgram) {
  QFile help(LEAFCUTTER_BINARY_DIR "/ui/Help.pdf");
  ASSERT_TRUE(help.open(QIODevice::ReadOnly));
  const QByteArray bytes = help.readAll();
  EXPECT_TRUE(bytes.startsWith("%PDF-"));
  EXPECT_TRUE(bytes.trimmed().endsWith("%%EOF"));
  // Its title carries the project's one version.
  FILE* text = ::popen("pdftotext -l 1 '" LEAFCUTTER_BINARY_DIR "/ui/Help.pdf' -", "r");
  ASSERT_NE(text, nullptr);
  char line[256] = {};
  const bool read = std::fgets(line, sizeof line, text) != nullptr;
  ::pclose(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(QString::fromUtf8(line).trimmed(), QStringLiteral("Quillon Leafcutter " LEAFCUTTER_VERSION));
}

}  // namespace
}  // namespace leafcutter::ui::test
