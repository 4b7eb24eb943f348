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

class TFrmNewOptions : public QDialog {
  Q_OBJECT
 public:
  // Borrows the store and the message boxes; both must outlive the dialog.
  TFrmNewOptions(TSettingsStore& store, IMessageBoxes& messages, QWidget* parent = nullptr);

  // Applies the stored backup, suffix, report and folder-structure values to
  // the controls and sets
  // the enabling of both groups. Runs each time the dialog is shown. A stored
  // value that does not convert is reported and the values after it are skipped.
  void FormActivate();
  // Checks the backup folder and the report path; on success stores the values
  // and accepts the dialog. On failure shows the message and keeps it open.
  void btnokClick();
  void btnCanClick();
  // Report format switch: follows the path's extension when its folder exists.
  void rg1Click();
  void CheckBoxSaveRemovedClick();
  void CheckBoxLogClick();
  void BitBtnBrowseClick();     // backup folder chooser
  void BitBtnOpenClick();       // open the backup folder
  void BitBtnBrowseLogClick();  // report file chooser
  void BitBtnOpenLogClick();    // open the report file

  // Report format: 0 text, 1 CSV.
  int ReportFormatIndex() const;
  // Selects format 0 or 1; other values are clamped into that range.
  void SetReportFormatIndex(int index);

  // Controls, owned by the dialog.
  QLineEdit* editSuffix;
  QCheckBox* CheckboxDirStruct;
  QLabel* LabelDirStructNote;
  QCheckBox* CheckBoxSaveRemoved;
  QWidget* GroupBackup;
  QLineEdit* editRemoveSavePath;
  QPushButton* BitBtnBrowse;
  QPushButton* BitBtnOpen;
  QLineEdit* edit_del_pg_suffix;
  QCheckBox* CheckBoxLog;
  QWidget* GroupReport;
  QGroupBox* rg1;
  QRadioButton* rg1Text;
  QRadioButton* rg1Csv;
  QLineEdit* editLogPath;
  QPushButton* BitBtnBrowseLog;
  QPushButton* BitBtnOpenLog;
  QPushButton* btnok;
  QPushButton* btnCan;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void UpdateGroups();
  TSettingsStore& m_store;
  IMessageBoxes& m_messages;
};

}  // namespace leafcutter::ui
