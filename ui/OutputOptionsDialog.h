#pragma once
// The output options dialog: output suffix, backup of removed pages and the
// report. OK checks the chosen folders and stores the values; Cancel closes.

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace leafcutter::ui {

class IMessageBoxes;
class TSettingsStore;

class TOutputOptionsDialog : public QDialog {
  Q_OBJECT
 public:
  // Borrows the store and the message boxes; both must outlive the dialog.
  TOutputOptionsDialog(TSettingsStore& store, IMessageBoxes& messages, QWidget* parent = nullptr);

  // Applies the stored backup, suffix, report and folder-structure values to
  // the controls and sets
  // the enabling of both groups. Runs each time the dialog is shown. A stored
  // value that does not convert is reported and the values after it are skipped.
  void ApplyStoredSettings();
  // Checks the backup folder and the report path; on success stores the values
  // and accepts the dialog. On failure shows the message and keeps it open.
  void OkClicked();
  void CancelClicked();
  // Report format switch: follows the path's extension when its folder exists.
  void ReportFormatClicked();
  void BackupToggled();
  void ReportToggled();
  void BrowseBackupClicked();  // backup folder chooser
  void OpenBackupClicked();    // open the backup folder
  void BrowseReportClicked();  // report file chooser
  void OpenReportClicked();    // open the report file

  // Report format: 0 text, 1 CSV.
  int ReportFormatIndex() const;
  // Selects format 0 or 1; other values are clamped into that range.
  void SetReportFormatIndex(int index);

  // Controls, owned by the dialog.
  QLineEdit* EditSuffix;
  QCheckBox* CheckboxKeepStructure;
  QLabel* LabelKeepStructureNote;
  QCheckBox* CheckboxBackup;
  QWidget* GroupBackup;
  QLineEdit* EditBackupFolder;
  QPushButton* ButtonBrowseBackup;
  QPushButton* ButtonOpenBackup;
  QLineEdit* EditBackupSuffix;
  QCheckBox* CheckboxReport;
  QWidget* GroupReport;
  QGroupBox* GroupReportFormat;
  QRadioButton* RadioReportText;
  QRadioButton* RadioReportCsv;
  QLineEdit* EditReportPath;
  QPushButton* ButtonBrowseReport;
  QPushButton* ButtonOpenReport;
  QPushButton* ButtonOk;
  QPushButton* ButtonCancel;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void UpdateGroups();
  TSettingsStore& m_store;
  IMessageBoxes& m_messages;
};

}  // namespace leafcutter::ui
