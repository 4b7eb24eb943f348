/*
 * Runs the output options dialog and the folder browser through their real widgets against the
 * settings store of UiFixture. A test sets widgets, calls OkClicked or CancelClicked directly,
 * since the dialogs are not opened here, and reads the outcome from messages.shown, the dialog
 * result and the stored strings. Values travel the other way through ApplyStoredSettings, which a
 * newly built dialog does not run by itself. Check boxes are stored as -1 or 0 and the report
 * format as its index, 0 for text and 1 for CSV.
 */
#include "UiFixture.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace leafcutter::ui::test {
namespace {

using OutputOptionsDialog = UiFixture;

TEST_F(OutputOptionsDialog, CaptionsAndInitialValues) {
  TOutputOptionsDialog& d = *outputOptions;
  EXPECT_EQ(d.windowTitle(), "Options");
  EXPECT_EQ(d.EditSuffix->text(), "-Clean");
  EXPECT_EQ(d.EditBackupSuffix->text(), "_Deleted");
  EXPECT_EQ(d.CheckboxKeepStructure->text(), "Keep output folder structure same as input folder.");
  EXPECT_EQ(d.LabelKeepStructureNote->text(),
            "Choose this option if you browse pdf from a folder and its subfolders. "
            "It creates same folder and subfolders at selected output path.");
  EXPECT_EQ(d.CheckboxBackup->text(), "Backup deleted page(s):");
  EXPECT_EQ(d.CheckboxReport->text(), "Create Report:");
  EXPECT_EQ(d.GroupReportFormat->title(), "Report file format");
  EXPECT_EQ(d.RadioReportText->text(), "Text File Format (*.txt)");
  EXPECT_EQ(d.RadioReportCsv->text(), "CSV File Format (*.csv)");
  EXPECT_EQ(d.ReportFormatIndex(), 0);
  EXPECT_FALSE(d.GroupBackup->isEnabled());
  EXPECT_FALSE(d.GroupReport->isEnabled());
  // Each check box opens its own group only: ticking the backup leaves the report group disabled
  // until its own box is ticked.
  d.CheckboxBackup->click();
  EXPECT_TRUE(d.GroupBackup->isEnabled());
  EXPECT_FALSE(d.GroupReport->isEnabled());
  d.CheckboxReport->click();
  EXPECT_TRUE(d.GroupReport->isEnabled());
}

TEST_F(OutputOptionsDialog, OkRefusesMissingFoldersAndStoresNothing) {
  const QString existing = dir.path();
  struct Case {
    bool backup;
    QString backupPath;
    bool report;
    QString reportPath;
    const char* message;
  };
  // Each row breaks one path rule. A backup path has to be an existing folder, so blanks, a
  // missing folder and the file leafcutter.ini are refused; a report path needs an existing folder
  // in front of the file name, so report.txt alone is refused. In the last row the backup is good
  // and the report check still stops OK.
  const Case cases[] = {
      {true, "", false, "", "There must be a valid path for back up!"},
      {true, "   ", false, "", "There must be a valid path for back up!"},
      {true, existing + "/missing", false, "", "There must be a valid path for back up!"},
      {true, existing + "/leafcutter.ini", false, "", "There must be a valid path for back up!"},
      {false, "", true, "", "There must be a valid log path!"},
      {false, "", true, existing + "/missing/report.txt", "There must be a valid log path!"},
      {false, "", true, "report.txt", "There must be a valid log path!"},
      {true, existing, true, " ", "There must be a valid log path!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    messages.shown.clear();
    // Set first, so that an Accepted result could only come from this round's OkClicked.
    outputOptions->setResult(QDialog::Rejected);
    outputOptions->CheckboxBackup->setChecked(c.backup);
    outputOptions->EditBackupFolder->setText(c.backupPath);
    outputOptions->CheckboxReport->setChecked(c.report);
    outputOptions->EditReportPath->setText(c.reportPath);
    outputOptions->OkClicked();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].kind, "error");
    EXPECT_EQ(messages.shown[0].caption, "Warning");
    EXPECT_EQ(messages.shown[0].text, c.message);
    EXPECT_EQ(outputOptions->result(), QDialog::Rejected);
    // The suffix field still holds a usable value here, and yet it is not stored: the paths are
    // checked before anything is written.
    EXPECT_EQ(Stored("SaveRmvPgYN"), "");
    EXPECT_EQ(Stored("Suffix"), "");
  }
}

TEST_F(OutputOptionsDialog, OkStoresTheValuesTrimmed) {
  outputOptions->EditSuffix->setText("  -Out  ");
  outputOptions->EditBackupSuffix->setText(" _Gone");
  outputOptions->CheckboxBackup->setChecked(true);
  // The blanks around the path show that trimming comes before the folder check; untrimmed, the
  // path would name no folder and OK would be refused.
  outputOptions->EditBackupFolder->setText(" " + dir.path() + " ");
  outputOptions->CheckboxReport->setChecked(false);
  outputOptions->EditReportPath->setText("");
  outputOptions->OkClicked();
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(outputOptions->result(), QDialog::Accepted);
  EXPECT_EQ(Stored("SaveRmvPgYN"), "-1");
  EXPECT_EQ(Stored("SaveLOGYN"), "0");
  EXPECT_EQ(Stored("SaveLogAs"), "0");
  EXPECT_EQ(Stored("RemovePageSavePath"), dir.path());
  EXPECT_EQ(Stored("Backup_suffix"), "_Gone");
  EXPECT_EQ(Stored("Suffix"), "-Out");
  // With the report switched off, an empty report path is allowed and stored as it is.
  EXPECT_EQ(Stored("LogPath"), "");

  // The report path only needs an existing folder; the file is made by the run.
  outputOptions->CheckboxReport->setChecked(true);
  outputOptions->RadioReportCsv->setChecked(true);
  outputOptions->EditReportPath->setText(dir.path() + "/r.csv");
  outputOptions->OkClicked();
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(Stored("SaveLogAs"), "1");
  EXPECT_EQ(Stored("LogPath"), dir.path() + "/r.csv");
}

TEST_F(OutputOptionsDialog, FormatSwitchChangesTheExtensionOnlyInAnExistingFolder) {
  const QString d = dir.path();
  outputOptions->CheckboxReport->setChecked(true);
  // Path before the click, format index, path after. The extension is replaced, or added when
  // there is none, as report becomes report.csv; a path with a missing folder, or with no folder
  // at all, stays as typed.
  const std::tuple<QString, int, QString> cases[] = {
      {d + "/r.txt", 1, d + "/r.csv"},
      {d + "/r.csv", 0, d + "/r.txt"},
      {d + "/report", 1, d + "/report.csv"},
      {d + "/missing/r.txt", 1, d + "/missing/r.txt"},
      {"r.txt", 1, "r.txt"},
  };
  for (const auto& [before, format, after] : cases) {
    outputOptions->EditReportPath->setText(before);
    (format == 1 ? outputOptions->RadioReportCsv : outputOptions->RadioReportText)->click();
    EXPECT_EQ(outputOptions->EditReportPath->text(), after) << before.toStdString();
  }
}

// Nothing stored: the initial suffixes stay. A stored suffix wins, also an
// empty one.
TEST_F(OutputOptionsDialog, ActivationAppliesStoredValuesAndStoredSuffixesEvenWhenEmpty) {
  outputOptions->ApplyStoredSettings();
  EXPECT_EQ(outputOptions->EditSuffix->text(), "-Clean");
  EXPECT_EQ(outputOptions->EditBackupSuffix->text(), "_Deleted");
  Store("SaveRmvPgYN", "-1");
  Store("RemovePageSavePath", "/b");
  Store("Suffix", "-S");
  Store("Backup_suffix", "");
  Store("SaveLOGYN", "false");
  Store("SaveLogAs", "1");
  outputOptions->ApplyStoredSettings();
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_TRUE(outputOptions->CheckboxBackup->isChecked());
  EXPECT_TRUE(outputOptions->GroupBackup->isEnabled());
  // Nothing here creates /b, and no message appears: applying stored values does not check the
  // folder, only OK does.
  EXPECT_EQ(outputOptions->EditBackupFolder->text(), "/b");
  EXPECT_EQ(outputOptions->EditSuffix->text(), "-S");
  EXPECT_EQ(outputOptions->EditBackupSuffix->text(), "");
  EXPECT_FALSE(outputOptions->CheckboxReport->isChecked());
  EXPECT_FALSE(outputOptions->GroupReport->isEnabled());
  EXPECT_EQ(outputOptions->ReportFormatIndex(), 1);

  // The format is stored as 0 while the dialog shows 1, so it serves as a marker: still 1
  // afterwards, it proves that applying stopped at the bad boolean, which is read before the
  // format. Swapping that reading order would change the result.
  Store("SaveLOGYN", "maybe");
  Store("SaveLogAs", "0");
  outputOptions->ApplyStoredSettings();
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, "'maybe' is not a valid boolean value");
  EXPECT_EQ(outputOptions->ReportFormatIndex(), 1);  // after the bad value: not applied
}

TEST_F(OutputOptionsDialog, KeepFolderStructureRoundTripsThroughTheStore) {
  EXPECT_FALSE(outputOptions->CheckboxKeepStructure->isChecked());
  outputOptions->ApplyStoredSettings();  // nothing stored: unchanged
  EXPECT_FALSE(outputOptions->CheckboxKeepStructure->isChecked());
  outputOptions->CheckboxKeepStructure->setChecked(true);
  outputOptions->OkClicked();
  EXPECT_EQ(Stored("KeepFolderStructure"), "-1");
  // Builds the windows again over the same store. The new dialog starts with its built-in value,
  // unticked, and takes the stored -1 only when the settings are applied.
  CreateWindows();  // a new session
  EXPECT_FALSE(outputOptions->CheckboxKeepStructure->isChecked());
  outputOptions->ApplyStoredSettings();
  EXPECT_TRUE(outputOptions->CheckboxKeepStructure->isChecked());
  outputOptions->CheckboxKeepStructure->setChecked(false);
  outputOptions->OkClicked();
  EXPECT_EQ(Stored("KeepFolderStructure"), "0");
  outputOptions->CheckboxKeepStructure->setChecked(true);
  outputOptions->CancelClicked();  // Cancel stores nothing; activation re-applies
  outputOptions->ApplyStoredSettings();
  EXPECT_FALSE(outputOptions->CheckboxKeepStructure->isChecked());
}

TEST_F(OutputOptionsDialog, FolderBrowserReturnsTheChosenFolder) {
  EXPECT_EQ(folderBrowser->windowTitle(), "Browse For Folder");
  EXPECT_EQ(folderBrowser->CheckboxSubfolders->text(), "Inlcude Subfolders");
  EXPECT_EQ(folderBrowser->ButtonOk->text(), "OK");
  EXPECT_EQ(folderBrowser->ButtonClose->text(), "Close");
  EXPECT_TRUE(folderBrowser->ButtonOk->isDefault());
  ASSERT_TRUE(QDir(dir.path()).mkpath("sub"));
  ASSERT_TRUE(folderBrowser->SelectFolder(dir.filePath("sub")));
  EXPECT_EQ(folderBrowser->SelectedFolder(), dir.filePath("sub"));
  EXPECT_FALSE(folderBrowser->IncludeSubfolders());
  folderBrowser->CheckboxSubfolders->click();
  EXPECT_TRUE(folderBrowser->IncludeSubfolders());
  // A file is no folder, so the selection fails and returns false.
  EXPECT_FALSE(folderBrowser->SelectFolder(dir.filePath("leafcutter.ini")));
}

}  // namespace
}  // namespace leafcutter::ui::test
