/*
 * Builds the options dialog in code and moves its values between the controls and the settings
 * store. The constructor sets initial texts; every show event then queues ApplyStoredSettings,
 * which copies stored values over them. Editing changes only the controls, until OkClicked has
 * checked the chosen folders and writes the values in one go, whereas Cancel writes nothing. Both
 * check boxes that govern a group lead to UpdateGroups, the single place that enables or greys the
 * dependent controls.
 */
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

TOutputOptionsDialog::TOutputOptionsDialog(TSettingsStore& store, IMessageBoxes& messages, QWidget* parent)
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
  EditSuffix = new QLineEdit(QStringLiteral("-Clean"), output);
  EditSuffix->setMaximumWidth(160);
  suffixLabel->setBuddy(EditSuffix);
  outputLayout->addWidget(suffixLabel, 0, 0);
  outputLayout->addWidget(EditSuffix, 0, 1, Qt::AlignLeft);
  outputLayout->setColumnStretch(2, 1);
  CheckboxKeepStructure =
      new QCheckBox(QStringLiteral("Keep output folder structure same as input folder."), output);
  LabelKeepStructureNote =
      new QLabel(QStringLiteral("Choose this option if you browse pdf from a folder and its subfolders. "
                                "It creates same folder and subfolders at selected output path."),
                 output);
  LabelKeepStructureNote->setWordWrap(true);
  LabelKeepStructureNote->setIndent(20);
  LabelKeepStructureNote->setEnabled(false);  // a note, drawn in the muted colour
  outputLayout->addWidget(CheckboxKeepStructure, 1, 0, 1, 3);
  outputLayout->addWidget(LabelKeepStructureNote, 2, 0, 1, 3);
  root->addWidget(output);

  // Backup of removed pages.
  auto* backup = new QGroupBox(QStringLiteral("Backup"), this);
  auto* backupLayout = new QVBoxLayout(backup);
  CheckboxBackup = new QCheckBox(QStringLiteral("Backup deleted page(s):"), backup);
  backupLayout->addWidget(CheckboxBackup);
  // One widget holds what depends on the check box, so a single setEnabled greys it all. The check
  // box stays outside, or it could not be ticked again once the widget is disabled.
  GroupBackup = new QWidget(backup);
  auto* backupGrid = new QGridLayout(GroupBackup);
  backupGrid->setContentsMargins(20, 0, 0, 0);
  auto* backupDirLabel = new QLabel(QStringLiteral("Backup directory:"), GroupBackup);
  EditBackupFolder = new QLineEdit(GroupBackup);
  ButtonBrowseBackup = new QPushButton(QStringLiteral("Browse"), GroupBackup);
  ButtonOpenBackup = new QPushButton(QStringLiteral("Open"), GroupBackup);
  auto* backupSuffixLabel = new QLabel(QStringLiteral("File Name Suffix:"), GroupBackup);
  EditBackupSuffix = new QLineEdit(QStringLiteral("_Deleted"), GroupBackup);
  EditBackupSuffix->setMaximumWidth(160);
  backupDirLabel->setBuddy(EditBackupFolder);
  backupSuffixLabel->setBuddy(EditBackupSuffix);
  backupGrid->addWidget(backupDirLabel, 0, 0);
  backupGrid->addWidget(EditBackupFolder, 0, 1);
  backupGrid->addWidget(ButtonBrowseBackup, 0, 2);
  backupGrid->addWidget(ButtonOpenBackup, 0, 3);
  backupGrid->addWidget(backupSuffixLabel, 1, 0);
  backupGrid->addWidget(EditBackupSuffix, 1, 1, Qt::AlignLeft);
  backupGrid->setColumnStretch(1, 1);
  backupLayout->addWidget(GroupBackup);
  root->addWidget(backup);

  // Report.
  auto* report = new QGroupBox(QStringLiteral("Report"), this);
  auto* reportLayout = new QVBoxLayout(report);
  CheckboxReport = new QCheckBox(QStringLiteral("Create Report:"), report);
  reportLayout->addWidget(CheckboxReport);
  GroupReport = new QWidget(report);
  auto* reportGrid = new QGridLayout(GroupReport);
  reportGrid->setContentsMargins(20, 0, 0, 0);
  GroupReportFormat = new QGroupBox(QStringLiteral("Report file format"), GroupReport);
  auto* formats = new QHBoxLayout(GroupReportFormat);  // two columns
  // Radio buttons with the same parent exclude one another, so checking either of these clears the
  // other.
  RadioReportText = new QRadioButton(QStringLiteral("Text File Format (*.txt)"), GroupReportFormat);
  RadioReportCsv = new QRadioButton(QStringLiteral("CSV File Format (*.csv)"), GroupReportFormat);
  RadioReportText->setChecked(true);
  formats->addWidget(RadioReportText, 1);
  formats->addWidget(RadioReportCsv, 1);
  reportGrid->addWidget(GroupReportFormat, 0, 0, 1, 4);
  auto* reportLabel = new QLabel(QStringLiteral("Report file:"), GroupReport);
  EditReportPath = new QLineEdit(GroupReport);
  ButtonBrowseReport = new QPushButton(QStringLiteral("Browse"), GroupReport);
  ButtonOpenReport = new QPushButton(QStringLiteral("Open"), GroupReport);
  reportLabel->setBuddy(EditReportPath);
  reportGrid->addWidget(reportLabel, 1, 0);
  reportGrid->addWidget(EditReportPath, 1, 1);
  reportGrid->addWidget(ButtonBrowseReport, 1, 2);
  reportGrid->addWidget(ButtonOpenReport, 1, 3);
  reportGrid->setColumnStretch(1, 1);
  reportLayout->addWidget(GroupReport);
  root->addWidget(report);

  // Buttons.
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  ButtonOk = new QPushButton(QStringLiteral("OK"), this);
  ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
  ButtonOk->setDefault(true);
  for (QPushButton* b : {ButtonOk, ButtonCancel}) b->setMinimumWidth(90);
  buttons->addWidget(ButtonOk);
  buttons->addWidget(ButtonCancel);
  root->addLayout(buttons);

  // A focused auto-default button takes over as the dialog's default; with that switched off, OK
  // keeps the role while one of these has the focus.
  for (QPushButton* b : {ButtonBrowseBackup, ButtonOpenBackup, ButtonBrowseReport, ButtonOpenReport}) {
    b->setAutoDefault(false);
    b->setMinimumWidth(70);
  }
  ButtonCancel->setAutoDefault(false);

  // toggled also fires when code changes the box, so loading a stored value updates the groups
  // too.
  connect(CheckboxBackup, &QCheckBox::toggled, this, [this] { BackupToggled(); });
  connect(CheckboxReport, &QCheckBox::toggled, this, [this] { ReportToggled(); });
  // clicked fires for the user's click but not for setChecked, so loading a stored format does not
  // rewrite the report path's extension.
  connect(RadioReportText, &QRadioButton::clicked, this, [this] { ReportFormatClicked(); });
  connect(RadioReportCsv, &QRadioButton::clicked, this, [this] { ReportFormatClicked(); });
  connect(ButtonBrowseBackup, &QPushButton::clicked, this, [this] { BrowseBackupClicked(); });
  connect(ButtonOpenBackup, &QPushButton::clicked, this, [this] { OpenBackupClicked(); });
  connect(ButtonBrowseReport, &QPushButton::clicked, this, [this] { BrowseReportClicked(); });
  connect(ButtonOpenReport, &QPushButton::clicked, this, [this] { OpenReportClicked(); });
  connect(ButtonOk, &QPushButton::clicked, this, [this] { OkClicked(); });
  connect(ButtonCancel, &QPushButton::clicked, this, [this] { CancelClicked(); });

  // Nothing called UpdateGroups while the controls were built, so the groups of the unticked boxes
  // are still enabled at this point.
  UpdateGroups();
  // The height comes from the layouts, so this has to follow the last added control; setFixedSize
  // then freezes it.
  resize(560, sizeHint().height());
  setFixedSize(size());
}

void TOutputOptionsDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // After the window is up, so that a conversion message has a visible owner.
  QTimer::singleShot(0, this, [this] { ApplyStoredSettings(); });
}

// One try block covers the whole sequence: the first value that does not convert ends it, with a
// message. If that is SaveLogAs, the backup, suffix and report controls read before it keep their
// new values, and KeepFolderStructure is not read.
void TOutputOptionsDialog::ApplyStoredSettings() {
  try {
    QString v = m_store.Read(QStringLiteral("SaveRmvPgYN"));
    if (!v.isEmpty()) CheckboxBackup->setChecked(RegToBool(v));
    v = m_store.Read(QStringLiteral("RemovePageSavePath"));
    if (!v.isEmpty()) EditBackupFolder->setText(v);
    // Initial suffixes stay until a value has been stored (see the main window).
    if (m_store.Exists(QStringLiteral("Backup_suffix")))
      EditBackupSuffix->setText(m_store.Read(QStringLiteral("Backup_suffix")));
    // Asks Exists instead of testing for empty text: a suffix the user stored as empty must
    // replace the initial one.
    if (m_store.Exists(QStringLiteral("Suffix"))) EditSuffix->setText(m_store.Read(QStringLiteral("Suffix")));
    v = m_store.Read(QStringLiteral("SaveLOGYN"));
    if (!v.isEmpty()) CheckboxReport->setChecked(RegToBool(v));
    v = m_store.Read(QStringLiteral("SaveLogAs"));
    if (!v.isEmpty()) SetReportFormatIndex(RegToInt(v));
    v = m_store.Read(QStringLiteral("KeepFolderStructure"));
    if (!v.isEmpty()) CheckboxKeepStructure->setChecked(RegToBool(v));
  } catch (const EConvertError& e) {
    m_messages.Error(QString::fromLatin1(kConvertErrorCaption), e.Message());
  }
  // Also runs after a failed conversion, so the groups match the boxes as far as they were set.
  UpdateGroups();
}

void TOutputOptionsDialog::UpdateGroups() {
  GroupBackup->setEnabled(CheckboxBackup->isChecked());
  GroupReport->setEnabled(CheckboxReport->isChecked());
}

void TOutputOptionsDialog::BackupToggled() { UpdateGroups(); }
void TOutputOptionsDialog::ReportToggled() { UpdateGroups(); }

// The index is what SaveLogAs stores: 0 for text, 1 for CSV.
int TOutputOptionsDialog::ReportFormatIndex() const { return RadioReportCsv->isChecked() ? 1 : 0; }

// Out-of-range values fall to the nearer format: -1 selects text, 5 selects CSV, and the next OK
// stores 0 or 1 accordingly.
void TOutputOptionsDialog::SetReportFormatIndex(int index) {
  (index >= 1 ? RadioReportCsv : RadioReportText)->setChecked(true);
}

void TOutputOptionsDialog::ReportFormatClicked() {
  const QString path = EditReportPath->text();
  // A path whose folder does not exist, perhaps still being typed, is left alone.
  if (!DirectoryExists(ExtractFileDir(path))) return;
  // With an existing folder /data, a click on CSV turns /data/Report.txt into /data/Report.csv.
  EditReportPath->setText(
      ChangeFileExt(path, ReportFormatIndex() == 1 ? QStringLiteral(".csv") : QStringLiteral(".txt")));
}

void TOutputOptionsDialog::BrowseBackupClicked() {
  QString folder = EditBackupFolder->text().trimmed();
  // folder goes in as the current choice and comes back as the new one; the field changes only on
  // a true result.
  if (ChooseFolder(this, folder)) EditBackupFolder->setText(folder);
}

void TOutputOptionsDialog::OpenBackupClicked() {
  const QString folder = EditBackupFolder->text().trimmed();
  if (DirectoryExists(folder)) OpenWithDesktop(folder);
}

void TOutputOptionsDialog::BrowseReportClicked() {
  QFileDialog dialog(this);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  dialog.setNameFilter(ReportFormatIndex() == 1 ? QStringLiteral("CSV File (*.csv)")
                                                : QStringLiteral("Text File (*.txt)"));
  const QString current = EditReportPath->text().trimmed();
  const QString dir = ExtractFileDir(current);
  if (DirectoryExists(dir)) dialog.setDirectory(dir);
  const QString name = ExtractFileName(current);
  dialog.selectFile(name.isEmpty() ? QStringLiteral("Report") : name);
  // Only the path is taken over; no report is written here, and cancelling leaves the field as it
  // was.
  if (dialog.exec() != QDialog::Accepted) return;
  const QStringList chosen = dialog.selectedFiles();
  if (!chosen.isEmpty()) EditReportPath->setText(chosen.first());
}

void TOutputOptionsDialog::OpenReportClicked() {
  const QString path = EditReportPath->text().trimmed();
  // exists is true for a folder as well, hence the second test.
  if (QFileInfo::exists(path) && !QFileInfo(path).isDir()) OpenWithDesktop(path);
}

// Both checks come before the first write, so a refused OK leaves the store untouched and the
// dialog open, with the focus on the field at fault. A folder is checked only when its box is
// ticked, but it is stored either way.
void TOutputOptionsDialog::OkClicked() {
  if (CheckboxBackup->isChecked() && !DirectoryExists(EditBackupFolder->text().trimmed())) {
    m_messages.Error(QStringLiteral("Warning"), QStringLiteral("There must be a valid path for back up!"));
    EditBackupFolder->setFocus();
    return;
  }
  const QString logPath = EditReportPath->text().trimmed();
  // Only the folder has to exist; the report file itself may be new.
  if (CheckboxReport->isChecked() && (logPath.isEmpty() || !DirectoryExists(ExtractFileDir(logPath)))) {
    m_messages.Error(QStringLiteral("Warning"), QStringLiteral("There must be a valid log path!"));
    EditReportPath->setFocus();
    return;
  }
  m_store.Write(QStringLiteral("SaveRmvPgYN"), BoolToReg(CheckboxBackup->isChecked()));
  m_store.Write(QStringLiteral("SaveLOGYN"), BoolToReg(CheckboxReport->isChecked()));
  m_store.Write(QStringLiteral("SaveLogAs"), QString::number(ReportFormatIndex()));
  m_store.Write(QStringLiteral("RemovePageSavePath"), EditBackupFolder->text().trimmed());
  // Surrounding blanks are dropped, and an empty suffix is stored as empty, which Exists later
  // tells apart from one that was not stored.
  m_store.Write(QStringLiteral("Backup_suffix"), EditBackupSuffix->text().trimmed());
  m_store.Write(QStringLiteral("Suffix"), EditSuffix->text().trimmed());
  m_store.Write(QStringLiteral("LogPath"), logPath);
  m_store.Write(QStringLiteral("KeepFolderStructure"), BoolToReg(CheckboxKeepStructure->isChecked()));
  // After the writes, because the main window re-reads the store once the dialog has closed.
  accept();
}

void TOutputOptionsDialog::CancelClicked() { reject(); }

}  // namespace leafcutter::ui
