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

using OptionsDialog = UiFixture;

TEST_F(OptionsDialog, CaptionsAndInitialValues) {
  TFrmNewOptions& d = *options;
  EXPECT_EQ(d.windowTitle(), "Options");
  EXPECT_EQ(d.editSuffix->text(), "-Clean");
  EXPECT_EQ(d.edit_del_pg_suffix->text(), "_Deleted");
  EXPECT_EQ(d.CheckboxDirStruct->text(), "Keep output folder structure same as input folder.");
  EXPECT_EQ(d.LabelDirStructNote->text(),
            "Choose this option if you browse pdf from a folder and its subfolders. "
            "It creates same folder and subfolders at selected output path.");
  EXPECT_EQ(d.CheckBoxSaveRemoved->text(), "Backup deleted page(s):");
  EXPECT_EQ(d.CheckBoxLog->text(), "Create Report:");
  EXPECT_EQ(d.rg1->title(), "Report file format");
  EXPECT_EQ(d.rg1Text->text(), "Text File Format (*.txt)");
  EXPECT_EQ(d.rg1Csv->text(), "CSV File Format (*.csv)");
  EXPECT_EQ(d.ReportFormatIndex(), 0);
  EXPECT_FALSE(d.GroupBackup->isEnabled());
  EXPECT_FALSE(d.GroupReport->isEnabled());
  d.CheckBoxSaveRemoved->click();
  EXPECT_TRUE(d.GroupBackup->isEnabled());
  EXPECT_FALSE(d.GroupReport->isEnabled());
  d.CheckBoxLog->click();
  EXPECT_TRUE(d.GroupReport->isEnabled());
}

TEST_F(OptionsDialog, OkRefusesMissingFoldersAndStoresNothing) {
  const QString existing = dir.path();
  struct Case {
    bool backup;
    QString backupPath;
    bool report;
    QString reportPath;
    const char* message;
  };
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
    options->setResult(QDialog::Rejected);
    options->CheckBoxSaveRemoved->setChecked(c.backup);
    options->editRemoveSavePath->setText(c.backupPath);
    options->CheckBoxLog->setChecked(c.report);
    options->editLogPath->setText(c.reportPath);
    options->btnokClick();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].kind, "error");
    EXPECT_EQ(messages.shown[0].caption, "Warning");
    EXPECT_EQ(messages.shown[0].text, c.message);
    EXPECT_EQ(options->result(), QDialog::Rejected);
    EXPECT_EQ(Stored("SaveRmvPgYN"), "");
    EXPECT_EQ(Stored("Suffix"), "");
  }
}

TEST_F(OptionsDialog, OkStoresTheValuesTrimmed) {
  options->editSuffix->setText("  -Out  ");
  options->edit_del_pg_suffix->setText(" _Gone");
  options->CheckBoxSaveRemoved->setChecked(true);
  options->editRemoveSavePath->setText(" " + dir.path() + " ");
  options->CheckBoxLog->setChecked(false);
  options->editLogPath->setText("");
  options->btnokClick();
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(options->result(), QDialog::Accepted);
  EXPECT_EQ(Stored("SaveRmvPgYN"), "-1");
  EXPECT_EQ(Stored("SaveLOGYN"), "0");
  EXPECT_EQ(Stored("SaveLogAs"), "0");
  EXPECT_EQ(Stored("RemovePageSavePath"), dir.path());
  EXPECT_EQ(Stored("Backup_suffix"), "_Gone");
  EXPECT_EQ(Stored("Suffix"), "-Out");
  EXPECT_EQ(Stored("LogPath"), "");

  // The report path only needs an existing folder; the file is made by the run.
  options->CheckBoxLog->setChecked(true);
  options->rg1Csv->setChecked(true);
  options->editLogPath->setText(dir.path() + "/r.csv");
  options->btnokClick();
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(Stored("SaveLogAs"), "1");
  EXPECT_EQ(Stored("LogPath"), dir.path() + "/r.csv");
}

TEST_F(OptionsDialog, FormatSwitchChangesTheExtensionOnlyInAnExistingFolder) {
  const QString d = dir.path();
  options->CheckBoxLog->setChecked(true);
  const std::tuple<QString, int, QString> cases[] = {
      {d + "/r.txt", 1, d + "/r.csv"},
      {d + "/r.csv", 0, d + "/r.txt"},
      {d + "/report", 1, d + "/report.csv"},
      {d + "/missing/r.txt", 1, d + "/missing/r.txt"},
      {"r.txt", 1, "r.txt"},
  };
  for (const auto& [before, format, after] : cases) {
    options->editLogPath->setText(before);
    (format == 1 ? options->rg1Csv : options->rg1Text)->click();
    EXPECT_EQ(options->editLogPath->text(), after) << before.toStdString();
  }
}

// Nothing stored: the initial suffixes stay. A stored suffix wins, also an
// empty one.
TEST_F(OptionsDialog, ActivationAppliesStoredValuesAndStoredSuffixesEvenWhenEmpty) {
  options->FormActivate();
  EXPECT_EQ(options->editSuffix->text(), "-Clean");
  EXPECT_EQ(options->edit_del_pg_suffix->text(), "_Deleted");
  Store("SaveRmvPgYN", "-1");
  Store("RemovePageSavePath", "/b");
  Store("Suffix", "-S");
  Store("Backup_suffix", "");
  Store("SaveLOGYN", "false");
  Store("SaveLogAs", "1");
  options->FormActivate();
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_TRUE(options->CheckBoxSaveRemoved->isChecked());
  EXPECT_TRUE(options->GroupBackup->isEnabled());
  EXPECT_EQ(options->editRemoveSavePath->text(), "/b");
  EXPECT_EQ(options->editSuffix->text(), "-S");
  EXPECT_EQ(options->edit_del_pg_suffix->text(), "");
  EXPECT_FALSE(options->CheckBoxLog->isChecked());
  EXPECT_FALSE(options->GroupReport->isEnabled());
  EXPECT_EQ(options->ReportFormatIndex(), 1);

  Store("SaveLOGYN", "maybe");
  Store("SaveLogAs", "0");
  options->FormActivate();
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, "'maybe' is not a valid boolean value");
  EXPECT_EQ(options->ReportFormatIndex(), 1);  // after the bad value: not applied
}

TEST_F(OptionsDialog, KeepFolderStructureRoundTripsThroughTheStore) {
  EXPECT_FALSE(options->CheckboxDirStruct->isChecked());
  options->FormActivate();  // nothing stored: unchanged
  EXPECT_FALSE(options->CheckboxDirStruct->isChecked());
  options->CheckboxDirStruct->setChecked(true);
  options->btnokClick();
  EXPECT_EQ(Stored("KeepFolderStructure"), "-1");
  CreateWindows();  // a new session
  EXPECT_FALSE(options->CheckboxDirStruct->isChecked());
  options->FormActivate();
  EXPECT_TRUE(options->CheckboxDirStruct->isChecked());
  options->CheckboxDirStruct->setChecked(false);
  options->btnokClick();
  EXPECT_EQ(Stored("KeepFolderStructure"), "0");
  options->CheckboxDirStruct->setChecked(true);
  options->btnCanClick();  // Cancel stores nothing; activation re-applies
  options->FormActivate();
  EXPECT_FALSE(options->CheckboxDirStruct->isChecked());
}

TEST_F(OptionsDialog, FolderBrowserReturnsTheChosenFolder) {
  EXPECT_EQ(browse->windowTitle(), "Browse For Folder");
  EXPECT_EQ(browse->CheckBoxSubFolders->text(), "Inlcude Subfolders");
  EXPECT_EQ(browse->BitBtnOK->text(), "OK");
  EXPECT_EQ(browse->BitBtnClose->text(), "Close");
  EXPECT_TRUE(browse->BitBtnOK->isDefault());
  ASSERT_TRUE(QDir(dir.path()).mkpath("sub"));
  ASSERT_TRUE(browse->SelectFolder(dir.filePath("sub")));
  EXPECT_EQ(browse->SelectedFolder(), dir.filePath("sub"));
  EXPECT_FALSE(browse->IncludeSubfolders());
  browse->CheckBoxSubFolders->click();
  EXPECT_TRUE(browse->IncludeSubfolders());
  EXPECT_FALSE(browse->SelectFolder(dir.filePath("leafcutter.ini")));
}

}  // namespace
}  // namespace leafcutter::ui::test
