#include "ui/OutputOptionsDialog.h"

#include "ui/DesktopServices.h"
#include "ui/MessageBoxes.h"
#include "ui/SettingsStore.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace leafcutter::ui {

TFrmNewOptions::TFrmNewOptions(TSettingsStore& store, IMessageBoxes& messages, QWidget* parent)
    : QDialog(parent), m_store(store), m_messages(messages) {
  setObjectName(QStringLiteral("FrmNewOptions"));
  setWindowTitle(QStringLiteral("Options"));
  setModal(true);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(14, 12, 14, 12);
  root->setSpacing(8);

  // Output file name.
  auto* output = new QGroupBox(QStringLiteral("Output"), this);
  auto* outputLayout = new QGridLayout(output);
  auto* suffixLabel = new QLabel(QStringLiteral("Output pdf file name suffix: "), output);
  editSuffix = new QLineEdit(QStringLiteral("-Clean"), output);
  editSuffix->setMaximumWidth(160);
  suffixLabel->setBuddy(editSuffix);
  outputLayout->addWidget(suffixLabel, 0, 0);
  outputLayout->addWidget(editSuffix, 0, 1, Qt::AlignLeft);
  outputLayout->setColumnStretch(2, 1);
  CheckboxDirStruct =
      new QCheckBox(QStringLiteral("Keep output folder structure same as input folder."), output);
  LabelDirStructNote =
      new QLabel(QStringLiteral("Choose this option if you browse pdf from a folder and its subfolders. "
                                "It creates same folder and subfolders at selected output path."),
                 output);
  LabelDirStructNote->setWordWrap(true);
  LabelDirStructNote->setIndent(20);
  LabelDirStructNote->setEnabled(false);  // a note, drawn in the muted colour
  outputLayout->addWidget(CheckboxDirStruct, 1, 0, 1, 3);
  outputLayout->addWidget(LabelDirStructNote, 2, 0, 1, 3);
  root->addWidget(output);

  // Backup of removed pages.
  auto* backup = new QGroupBox(QStringLiteral("Backup"), this);
  auto* backupLayout = new QVBoxLayout(backup);
  CheckBoxSaveRemoved = new QCheckBox(QStringLiteral("Backup deleted page(s):"), backup);
  backupLayout->addWidget(CheckBoxSaveRemoved);
  GroupBackup = new QWidget(backup);
  auto* bl = new QGridLayout(GroupBackup);
  bl->setContentsMargins(20, 0, 0, 0);
  auto* backupDirLabel = new QLabel(QStringLiteral("Backup directory:"), GroupBackup);
  editRemoveSavePath = new QLineEdit(GroupBackup);
  BitBtnBrowse = new QPushButton(QStringLiteral("Browse"), GroupBackup);
  BitBtnOpen = new QPushButton(QStringLiteral("Open"), GroupBackup);
  auto* backupSuffixLabel = new QLabel(QStringLiteral("File Name Suffix:"), GroupBackup);
  edit_del_pg_suffix = new QLineEdit(QStringLiteral("_Deleted"), GroupBackup);
  edit_del_pg_suffix->setMaximumWidth(160);
  backupDirLabel->setBuddy(editRemoveSavePath);
  backupSuffixLabel->setBuddy(edit_del_pg_suffix);
  bl->addWidget(backupDirLabel, 0, 0);
  bl->addWidget(editRemoveSavePath, 0, 1);
  bl->addWidget(BitBtnBrowse, 0, 2);
  bl->addWidget(BitBtnOpen, 0, 3);
  bl->addWidget(backupSuffixLabel, 1, 0);
  bl->addWidget(edit_del_pg_suffix, 1, 1, Qt::AlignLeft);
  bl->setColumnStretch(1, 1);
  backupLayout->addWidget(GroupBackup);
  root->addWidget(backup);

  // Report.
  auto* report = new QGroupBox(QStringLiteral("Report"), this);
  auto* reportLayout = new QVBoxLayout(report);
  CheckBoxLog = new QCheckBox(QStringLiteral("Create Report:"), report);
  reportLayout->addWidget(CheckBoxLog);
  GroupReport = new QWidget(report);
  auto* rl = new QGridLayout(GroupReport);
  rl->setContentsMargins(20, 0, 0, 0);
  rg1 = new QGroupBox(QStringLiteral("Report file format"), GroupReport);
  auto* formats = new QHBoxLayout(rg1);  // two columns
  rg1Text = new QRadioButton(QStringLiteral("Text File Format (*.txt)"), rg1);
  rg1Csv = new QRadioButton(QStringLiteral("CSV File Format (*.csv)"), rg1);
  rg1Text->setChecked(true);
  formats->addWidget(rg1Text, 1);
  formats->addWidget(rg1Csv, 1);
  rl->addWidget(rg1, 0, 0, 1, 4);
  auto* logLabel = new QLabel(QStringLiteral("Report file:"), GroupReport);
  editLogPath = new QLineEdit(GroupReport);
  BitBtnBrowseLog = new QPushButton(QStringLiteral("Browse"), GroupReport);
  BitBtnOpenLog = new QPushButton(QStringLiteral("Open"), GroupReport);
  logLabel->setBuddy(editLogPath);
  rl->addWidget(logLabel, 1, 0);
  rl->addWidget(editLogPath, 1, 1);
  rl->addWidget(BitBtnBrowseLog, 1, 2);
  rl->addWidget(BitBtnOpenLog, 1, 3);
  rl->setColumnStretch(1, 1);
  reportLayout->addWidget(GroupReport);
  root->addWidget(report);

  // Buttons.
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  btnok = new QPushButton(QStringLiteral("OK"), this);
  btnCan = new QPushButton(QStringLiteral("Cancel"), this);
  btnok->setDefault(true);
  for (QPushButton* b : {btnok, btnCan}) b->setMinimumWidth(90);
  buttons->addWidget(btnok);
  buttons->addWidget(btnCan);
  root->addLayout(buttons);

  for (QPushButton* b : {BitBtnBrowse, BitBtnOpen, BitBtnBrowseLog, BitBtnOpenLog}) {
    b->setAutoDefault(false);
    b->setMinimumWidth(70);
  }
  btnCan->setAutoDefault(false);

  connect(CheckBoxSaveRemoved, &QCheckBox::toggled, this, [this] { CheckBoxSaveRemovedClick(); });
  connect(CheckBoxLog, &QCheckBox::toggled, this, [this] { CheckBoxLogClick(); });
  connect(rg1Text, &QRadioButton::clicked, this, [this] { rg1Click(); });
  connect(rg1Csv, &QRadioButton::clicked, this, [this] { rg1Click(); });
  connect(BitBtnBrowse, &QPushButton::clicked, this, [this] { BitBtnBrowseClick(); });
  connect(BitBtnOpen, &QPushButton::clicked, this, [this] { BitBtnOpenClick(); });
  connect(BitBtnBrowseLog, &QPushButton::clicked, this, [this] { BitBtnBrowseLogClick(); });
  connect(BitBtnOpenLog, &QPushButton::clicked, this, [this] { BitBtnOpenLogClick(); });
  connect(btnok, &QPushButton::clicked, this, [this] { btnokClick(); });
  connect(btnCan, &QPushButton::clicked, this, [this] { btnCanClick(); });

  UpdateGroups();
  resize(560, sizeHint().height());
  setFixedSize(size());
}

void TFrmNewOptions::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // After the window is up, so that a conversion message has a visible owner.
  QTimer::singleShot(0, this, [this] { FormActivate(); });
}

void TFrmNewOptions::FormActivate() {
  try {
    QString v = m_store.Read(QStringLiteral("SaveRmvPgYN"));
    if (!v.isEmpty()) CheckBoxSaveRemoved->setChecked(RegToBool(v));
    v = m_store.Read(QStringLiteral("RemovePageSavePath"));
    if (!v.isEmpty()) editRemoveSavePath->setText(v);
    // Initial suffixes stay until a value has been stored (see the main window).
    if (m_store.Exists(QStringLiteral("Backup_suffix")))
      edit_del_pg_suffix->setText(m_store.Read(QStringLiteral("Backup_suffix")));
    if (m_store.Exists(QStringLiteral("Suffix"))) editSuffix->setText(m_store.Read(QStringLiteral("Suffix")));
    v = m_store.Read(QStringLiteral("SaveLOGYN"));
    if (!v.isEmpty()) CheckBoxLog->setChecked(RegToBool(v));
    v = m_store.Read(QStringLiteral("SaveLogAs"));
    if (!v.isEmpty()) SetReportFormatIndex(RegToInt(v));
    v = m_store.Read(QStringLiteral("KeepFolderStructure"));
    if (!v.isEmpty()) CheckboxDirStruct->setChecked(RegToBool(v));
  } catch (const EConvertError& e) {
    m_messages.Error(QString::fromLatin1(kConvertErrorCaption), e.Message());
  }
  UpdateGroups();
}

void TFrmNewOptions::UpdateGroups() {
  GroupBackup->setEnabled(CheckBoxSaveRemoved->isChecked());
  GroupReport->setEnabled(CheckBoxLog->isChecked());
}

void TFrmNewOptions::CheckBoxSaveRemovedClick() { UpdateGroups(); }
void TFrmNewOptions::CheckBoxLogClick() { UpdateGroups(); }

int TFrmNewOptions::ReportFormatIndex() const { return rg1Csv->isChecked() ? 1 : 0; }

void TFrmNewOptions::SetReportFormatIndex(int index) { (index >= 1 ? rg1Csv : rg1Text)->setChecked(true); }

void TFrmNewOptions::rg1Click() {
  const QString path = editLogPath->text();
  if (!DirectoryExists(ExtractFileDir(path))) return;
  editLogPath->setText(
      ChangeFileExt(path, ReportFormatIndex() == 1 ? QStringLiteral(".csv") : QStringLiteral(".txt")));
}

void TFrmNewOptions::BitBtnBrowseClick() {
  QString folder = editRemoveSavePath->text().trimmed();
  if (ChooseFolder(this, folder)) editRemoveSavePath->setText(folder);
}

void TFrmNewOptions::BitBtnOpenClick() {
  const QString folder = editRemoveSavePath->text().trimmed();
  if (DirectoryExists(folder)) OpenWithDesktop(folder);
}

void TFrmNewOptions::BitBtnBrowseLogClick() {
  QFileDialog dialog(this);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  dialog.setNameFilter(ReportFormatIndex() == 1 ? QStringLiteral("CSV File (*.csv)")
                                                : QStringLiteral("Text File (*.txt)"));
  const QString current = editLogPath->text().trimmed();
  const QString dir = ExtractFileDir(current);
  if (DirectoryExists(dir)) dialog.setDirectory(dir);
  const QString name = ExtractFileName(current);
  dialog.selectFile(name.isEmpty() ? QStringLiteral("Report") : name);
  if (dialog.exec() != QDialog::Accepted) return;
  const QStringList chosen = dialog.selectedFiles();
  if (!chosen.isEmpty()) editLogPath->setText(chosen.first());
}

void TFrmNewOptions::BitBtnOpenLogClick() {
  const QString path = editLogPath->text().trimmed();
  if (QFileInfo::exists(path) && !QFileInfo(path).isDir()) OpenWithDesktop(path);
}

void TFrmNewOptions::btnokClick() {
  if (CheckBoxSaveRemoved->isChecked() && !DirectoryExists(editRemoveSavePath->text().trimmed())) {
    m_messages.Error(QStringLiteral("Warning"), QStringLiteral("There must be a valid path for back up!"));
    editRemoveSavePath->setFocus();
    return;
  }
  const QString logPath = editLogPath->text().trimmed();
  if (CheckBoxLog->isChecked() && (logPath.isEmpty() || !DirectoryExists(ExtractFileDir(logPath)))) {
    m_messages.Error(QStringLiteral("Warning"), QStringLiteral("There must be a valid log path!"));
    editLogPath->setFocus();
    return;
  }
  m_store.Write(QStringLiteral("SaveRmvPgYN"), BoolToReg(CheckBoxSaveRemoved->isChecked()));
  m_store.Write(QStringLiteral("SaveLOGYN"), BoolToReg(CheckBoxLog->isChecked()));
  m_store.Write(QStringLiteral("SaveLogAs"), QString::number(ReportFormatIndex()));
  m_store.Write(QStringLiteral("RemovePageSavePath"), editRemoveSavePath->text().trimmed());
  m_store.Write(QStringLiteral("Backup_suffix"), edit_del_pg_suffix->text().trimmed());
  m_store.Write(QStringLiteral("Suffix"), editSuffix->text().trimmed());
  m_store.Write(QStringLiteral("LogPath"), logPath);
  m_store.Write(QStringLiteral("KeepFolderStructure"), BoolToReg(CheckboxDirStruct->isChecked()));
  accept();
}

void TFrmNewOptions::btnCanClick() { reject(); }

}  // namespace leafcutter::ui
