#include "ui/MainWindow.h"

#include "app/dazurazaz.h"

#include "ui/DesktopServices.h"
#include "ui/FolderBrowserDialog.h"
#include "ui/MessageBoxes.h"
#include "ui/OutputOptionsDialog.h"
#include "ui/PageSelectionDialog.h"
#include "ui/SettingsStore.h"
#include "ui/StateIcons.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace leafcutter::ui {

namespace {

constexpr int kMinWidth = 831;
constexpr int kMinHeight = 554;
constexpr int kStateRole = Qt::UserRole + 1;
constexpr int kPathRole = Qt::UserRole + 2;  // the file's path bytes

struct ColumnSpec {
  const char* caption;
  int width;
};
// "Pages" keeps the list's default column width.
constexpr ColumnSpec kColumns[kJobColumnCount] = {{"Name", 150}, {"File Size", 100},
                                                  {"Pages", 50}, {"Page(s) to remove", 133},
                                                  {"File", 200}, {"Status", 145}};

}  // namespace

TFrmDazUrazaz::TFrmDazUrazaz(TSettingsStore& store, IMessageBoxes& messages, QWidget* parent)
    : QMainWindow(parent), m_store(store), m_messages(messages) {
  setObjectName(QStringLiteral("FrmDazUrazaz"));
  setWindowTitle(QString::fromLatin1(kMainCaption));
  setMinimumSize(kMinWidth, kMinHeight);
  resize(kMinWidth, kMinHeight);
  setAcceptDrops(true);

  // Toolbar.
  ToolBar1 = addToolBar(QStringLiteral("Commands"));
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setMovable(false);
  ToolBar1->setFloatable(false);
  ToolBar1->toggleViewAction()->setVisible(false);
  auto addButton = [this](const QString& caption) {
    auto* button = new QToolButton(ToolBar1);
    button->setText(caption);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setMinimumSize(76, 30);
    ToolBar1->addWidget(button);
    return button;
  };
  ToolButtonAddFiles = addButton(QStringLiteral("   Add Files   "));
  btnAddFolder = addButton(QStringLiteral("Add Folder"));
  ToolBar1->addSeparator();
  ToolButtonRemove = addButton(QStringLiteral("Remove"));
  ToolButtonClearAll = addButton(QStringLiteral("Clear All"));
  ToolBar1->addSeparator();
  ToolButtonSettings = addButton(QStringLiteral("Settings"));
  btnOptions = addButton(QStringLiteral("Options"));
  ToolBar1->addSeparator();
  ToolButtonHelp = addButton(QStringLiteral("Help"));
  ToolButtonRemove->setEnabled(false);
  ToolButtonClearAll->setEnabled(false);
  ToolButtonSettings->setEnabled(false);

  auto* central = new QWidget(this);
  setCentralWidget(central);
  auto* root = new QVBoxLayout(central);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  // Job list.
  ListView1 = new QTableWidget(0, kJobColumnCount, central);
  ListView1->setObjectName(QStringLiteral("ListView1"));
  QStringList captions;
  for (const ColumnSpec& c : kColumns) captions << QString::fromLatin1(c.caption);
  ListView1->setHorizontalHeaderLabels(captions);
  for (int c = 0; c < kJobColumnCount; ++c) ListView1->setColumnWidth(c, kColumns[c].width);
  ListView1->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  ListView1->horizontalHeader()->setHighlightSections(false);
  ListView1->horizontalHeader()->setStretchLastSection(false);
  ListView1->verticalHeader()->setVisible(false);
  ListView1->verticalHeader()->setDefaultSectionSize(20);
  ListView1->setShowGrid(true);
  ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView1->setWordWrap(false);
  ListView1->setIconSize(QSize(16, 16));
  ListView1->setTextElideMode(Qt::ElideRight);
  ListView1->installEventFilter(this);
  root->addWidget(ListView1, 1);

  // Output folder and Start.
  PanelBottom = new QWidget(central);
  PanelBottom->setObjectName(QStringLiteral("PanelBottom"));
  auto* grid = new QGridLayout(PanelBottom);
  grid->setContentsMargins(10, 6, 10, 8);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(4);
  LabelOutput = new QLabel(QStringLiteral("Output folder:"), PanelBottom);
  RadioButtonSource = new QRadioButton(QStringLiteral("Output directory = Input directory"), PanelBottom);
  RadioButtonCustomize = new QRadioButton(PanelBottom);
  // Beside the input until the user picks a folder: a custom folder with an
  // empty path could only fail the first Start.
  RadioButtonSource->setChecked(true);
  EditSavePath = new QLineEdit(PanelBottom);
  EditSavePath->setObjectName(QStringLiteral("EditSavePath"));
  EditSavePath->installEventFilter(this);
  BitBtnBrowse = new QPushButton(QStringLiteral("Browse"), PanelBottom);
  BitBtnOpen = new QPushButton(QStringLiteral("Open"), PanelBottom);
  BitBtnStart = new QPushButton(QStringLiteral("  Start"), PanelBottom);
  BitBtnStart->setMinimumSize(120, 44);
  QFont startFont = BitBtnStart->font();
  startFont.setBold(true);
  BitBtnStart->setFont(startFont);
  for (QPushButton* b : {BitBtnBrowse, BitBtnOpen}) b->setMinimumWidth(80);
  grid->addWidget(LabelOutput, 0, 0, 1, 3);
  grid->addWidget(RadioButtonSource, 1, 0, 1, 3);
  auto* pathRow = new QHBoxLayout;
  pathRow->setSpacing(6);
  pathRow->addWidget(RadioButtonCustomize);
  pathRow->addWidget(EditSavePath, 1);
  pathRow->addWidget(BitBtnBrowse);
  pathRow->addWidget(BitBtnOpen);
  grid->addLayout(pathRow, 2, 0, 1, 3);
  grid->setColumnStretch(0, 5);
  grid->setColumnMinimumWidth(3, 30);
  grid->addWidget(BitBtnStart, 1, 4, 2, 1, Qt::AlignRight | Qt::AlignVCenter);
  grid->setColumnStretch(3, 1);
  root->addWidget(PanelBottom);

  // Busy indicator: outside the layout, kept centred horizontally on the window.
  BusyIndicator = new QProgressBar(central);
  BusyIndicator->setObjectName(QStringLiteral("BusyIndicator"));
  BusyIndicator->setRange(0, 0);
  BusyIndicator->setTextVisible(false);
  BusyIndicator->setFixedSize(kBusyIndicatorWidth, kBusyIndicatorHeight);
  BusyIndicator->hide();

  // Status bar: two fixed panels and a third that holds the progress bar.
  StatusPanel0 = new QLabel(QStringLiteral("File Count:0"));
  StatusPanel1 = new QLabel(QStringLiteral("Status: No file."));
  StatusPanel0->setFixedWidth(150);
  StatusPanel1->setFixedWidth(150);
  StatusPanel2 = new QWidget;
  auto* p2 = new QHBoxLayout(StatusPanel2);
  p2->setContentsMargins(0, 1, 15, 1);  // the bar is the panel less 15 pixels of width
  ProgressBar1 = new QProgressBar(StatusPanel2);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setMaximumHeight(16);
  ProgressBar1->hide();
  p2->addWidget(ProgressBar1, 1);
  StatusPanel2->setMinimumWidth(50);
  statusBar()->setObjectName(QStringLiteral("StatusBar1"));
  statusBar()->addWidget(StatusPanel0);
  statusBar()->addWidget(StatusPanel1);
  statusBar()->addWidget(StatusPanel2, 1);

  connect(ToolButtonAddFiles, &QToolButton::clicked, this, [this] { ToolButtonAddFilesClick(); });
  connect(btnAddFolder, &QToolButton::clicked, this, [this] { btnAddFolderClick(); });
  connect(ToolButtonRemove, &QToolButton::clicked, this, [this] { emit RemoveClicked(); });
  connect(ToolButtonClearAll, &QToolButton::clicked, this, [this] { emit ClearAllClicked(); });
  connect(ToolButtonSettings, &QToolButton::clicked, this, [this] { ToolButtonSettingsClick(); });
  connect(btnOptions, &QToolButton::clicked, this, [this] { btnOptionsClick(); });
  connect(ToolButtonHelp, &QToolButton::clicked, this, [this] { ToolButtonHelpClick(); });
  connect(BitBtnStart, &QPushButton::clicked, this, [this] { emit StartClicked(); });
  connect(BitBtnBrowse, &QPushButton::clicked, this, [this] { BitBtnBrowseClick(); });
  connect(BitBtnOpen, &QPushButton::clicked, this, [this] { BitBtnOpenClick(); });
  connect(EditSavePath, &QLineEdit::textChanged, this, [this] { EditSavePathChange(); });
  connect(RadioButtonSource, &QRadioButton::clicked, this, [this] { RadioButtonSourceClick(); });
  connect(RadioButtonCustomize, &QRadioButton::clicked, this, [this] { RadioButtonCustomizeClick(); });
  connect(ListView1, &QTableWidget::itemSelectionChanged, this, [this] { ListView1SelectItem(); });
  connect(ListView1, &QTableWidget::cellDoubleClicked, this, [this] { ListView1DblClick(); });
}

void TFrmDazUrazaz::AttachDialogs(TFrmChoosepages* choosepages, TFrmNewOptions* options,
                                  TFormBrowse* browse) {
  m_choosepages = choosepages;
  m_options = options;
  m_browse = browse;
}

// --- activation ----------------------------------------------------------------

void TFrmDazUrazaz::FormActivate() {
  try {
    ApplyStoredValues();
  } catch (const EConvertError& e) {
    m_messages.Error(QString::fromLatin1(kConvertErrorCaption), e.Message());
  }
  setWindowTitle(QString::fromLatin1(kMainCaption));
}

void TFrmDazUrazaz::ApplyStoredValues() {
  auto read = [this](const char* name) { return m_store.Read(QString::fromLatin1(name)); };
  QString v;
  if (m_choosepages) m_choosepages->ApplyToleranceText(DefaultToleranceText());

  v = read("SaveLocation");
  if (!v.isEmpty()) EditSavePath->setText(v);
  // The suffixes keep their initial "-Clean" and "_Deleted" until the options
  // dialog has stored them once (then the stored text wins, even when empty),
  // so the first Start works without a visit to the options.
  if (m_options && m_store.Exists(QStringLiteral("Suffix"))) m_options->editSuffix->setText(read("Suffix"));
  v = read("OutputAsCustom");
  if (!v.isEmpty()) (RegToBool(v) ? RadioButtonCustomize : RadioButtonSource)->setChecked(true);
  v = read("OutputAsSource");
  if (!v.isEmpty()) (RegToBool(v) ? RadioButtonSource : RadioButtonCustomize)->setChecked(true);
  if (m_choosepages) {
    v = read("AllBlankPages");
    if (!v.isEmpty()) m_choosepages->SetModeAll(RegToBool(v));
    v = read("PartPages");
    if (!v.isEmpty()) m_choosepages->SetModeAll(!RegToBool(v));
    v = read("PartPagesValue");
    if (!v.isEmpty()) m_choosepages->editPart->setText(v);
  }
  if (m_options) {
    v = read("SaveRmvPgYN");
    if (!v.isEmpty()) m_options->CheckBoxSaveRemoved->setChecked(RegToBool(v));
    v = read("RemovePageSavePath");
    if (!v.isEmpty()) m_options->editRemoveSavePath->setText(v);
    if (m_store.Exists(QStringLiteral("Backup_suffix")))
      m_options->edit_del_pg_suffix->setText(read("Backup_suffix"));
    v = read("SaveLOGYN");
    if (!v.isEmpty()) m_options->CheckBoxLog->setChecked(RegToBool(v));
    v = read("SaveLogAs");
    if (!v.isEmpty()) m_options->SetReportFormatIndex(RegToInt(v));
    v = read("LogPath");
    if (!v.isEmpty()) m_options->editLogPath->setText(v);
    v = read("KeepFolderStructure");
    if (!v.isEmpty()) m_options->CheckboxDirStruct->setChecked(RegToBool(v));
  }
  if (m_choosepages) {
    v = read("ChkBoxTolerance");
    if (!v.isEmpty()) m_choosepages->CheckboxTolerance->setChecked(RegToBool(v));
    v = read("ChkBoxSetArea");
    if (!v.isEmpty()) m_choosepages->CheckboxArea->setChecked(RegToBool(v));
    v = read("ToleranceValue");
    if (!v.isEmpty()) m_choosepages->ApplyToleranceText(v);
    v = read("FuzzValue");
    m_choosepages->ApplyFuzzText(v.isEmpty() ? QStringLiteral("0") : v);
    const std::pair<const char*, QLineEdit*> margins[] = {{"TopValue", m_choosepages->editTop},
                                                          {"BottomValue", m_choosepages->editBottom},
                                                          {"LeftValue", m_choosepages->editLeft},
                                                          {"RightValue", m_choosepages->editRight}};
    for (const auto& [name, edit] : margins) {
      v = read(name);
      if (!v.isEmpty()) m_choosepages->ApplyMarginText(edit, v);
    }
  }
}

// --- rows ----------------------------------------------------------------------

int TFrmDazUrazaz::AddRow(const QString& name, const QString& fileSize, const QString& pageCount,
                          const QString& pagesToRemove, const QString& filePath, const QString& status,
                          int stateIcon) {
  const int row = ListView1->rowCount();
  ListView1->insertRow(row);
  const QString texts[kJobColumnCount] = {name, fileSize, pageCount, pagesToRemove, filePath, status};
  for (int c = 0; c < kJobColumnCount; ++c) {
    auto* item = new QTableWidgetItem(texts[c]);
    item->setToolTip(texts[c]);  // the whole text when the column elides it
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    ListView1->setItem(row, c, item);
  }
  SetRowIcon(row, stateIcon);
  SetRowPath(row, filePath.toUtf8());
  return row;
}

void TFrmDazUrazaz::SetRowPath(int row, const QByteArray& path) {
  if (QTableWidgetItem* item = ListView1->item(row, kColFile)) item->setData(kPathRole, path);
}

QByteArray TFrmDazUrazaz::RowPath(int row) const {
  const QTableWidgetItem* item = ListView1->item(row, kColFile);
  return item ? item->data(kPathRole).toByteArray() : QByteArray();
}

void TFrmDazUrazaz::SetRowText(int row, TJobColumn column, const QString& text) {
  if (QTableWidgetItem* item = ListView1->item(row, column)) {
    item->setText(text);
    item->setToolTip(text);
  }
}

QString TFrmDazUrazaz::RowText(int row, TJobColumn column) const {
  const QTableWidgetItem* item = ListView1->item(row, column);
  return item ? item->text() : QString();
}

void TFrmDazUrazaz::SetRowIcon(int row, int state) {
  QTableWidgetItem* item = ListView1->item(row, kColName);
  if (!item) return;
  item->setIcon(StateIcon(state));
  item->setData(kStateRole, state);
}

int TFrmDazUrazaz::RowIcon(int row) const {
  const QTableWidgetItem* item = ListView1->item(row, kColName);
  return item ? item->data(kStateRole).toInt() : -1;
}

void TFrmDazUrazaz::RemoveRow(int row) {
  if (row >= 0 && row < ListView1->rowCount()) ListView1->removeRow(row);
}

void TFrmDazUrazaz::ClearRows() { ListView1->setRowCount(0); }

int TFrmDazUrazaz::RowCount() const { return ListView1->rowCount(); }

int TFrmDazUrazaz::CurrentRow() const {
  const int current = ListView1->currentRow();
  const QList<int> selected = SelectedRows();
  if (current >= 0 && selected.contains(current)) return current;
  return selected.isEmpty() ? -1 : selected.first();
}

void TFrmDazUrazaz::SetCurrentRow(int row) {
  ListView1->clearSelection();
  if (row < 0 || row >= ListView1->rowCount()) return;
  ListView1->setCurrentCell(row, kColName, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QList<int> TFrmDazUrazaz::SelectedRows() const {
  QList<int> rows;
  for (const QModelIndex& index : ListView1->selectionModel()->selectedRows()) rows << index.row();
  std::sort(rows.begin(), rows.end());
  return rows;
}

void TFrmDazUrazaz::SetSelection(int current, const QList<int>& selected) {
  QItemSelectionModel* model = ListView1->selectionModel();
  const int rows = ListView1->rowCount();
  QItemSelection selection;
  for (int row : selected)
    if (row >= 0 && row < rows)
      selection.select(ListView1->model()->index(row, 0),
                       ListView1->model()->index(row, kJobColumnCount - 1));
  if (current >= 0 && current < rows)
    model->setCurrentIndex(ListView1->model()->index(current, kColName), QItemSelectionModel::NoUpdate);
  model->select(selection, QItemSelectionModel::ClearAndSelect);
}

void TFrmDazUrazaz::SelectAllRows() { ListView1->selectAll(); }

void TFrmDazUrazaz::ScrollToLastRow() {
  if (ListView1->rowCount() > 0)
    ListView1->scrollToItem(ListView1->item(ListView1->rowCount() - 1, kColName));
}

void TFrmDazUrazaz::ScrollToRow(int row) {
  if (QTableWidgetItem* item = ListView1->item(row, kColName)) ListView1->scrollToItem(item);
}

void TFrmDazUrazaz::FocusList() { ListView1->setFocus(); }

// --- status bar, progress, busy indicator -------------------------------------

void TFrmDazUrazaz::SetPanelText(int panel, const QString& text) {
  if (panel == 0)
    StatusPanel0->setText(text);
  else if (panel == 1)
    StatusPanel1->setText(text);
}

QString TFrmDazUrazaz::PanelText(int panel) const {
  if (panel == 0) return StatusPanel0->text();
  if (panel == 1) return StatusPanel1->text();
  return {};
}

void TFrmDazUrazaz::ShowProgress(int minimum, int maximum, int position) {
  ProgressBar1->setRange(minimum, maximum);
  ProgressBar1->setValue(position);
  ProgressBar1->show();
}

void TFrmDazUrazaz::SetProgressPosition(int position) { ProgressBar1->setValue(position); }

void TFrmDazUrazaz::SetProgressRange(int minimum, int maximum) { ProgressBar1->setRange(minimum, maximum); }

void TFrmDazUrazaz::SetProgressVisible(bool visible) {
  if (visible)
    ProgressBar1->show();
  else
    HideProgress();
}

void TFrmDazUrazaz::StepProgress(int delta) {
  ProgressBar1->setValue(std::min(ProgressBar1->maximum(), ProgressBar1->value() + delta));
}

int TFrmDazUrazaz::ProgressPosition() const { return ProgressBar1->value(); }
int TFrmDazUrazaz::ProgressMaximum() const { return ProgressBar1->maximum(); }
bool TFrmDazUrazaz::ProgressVisible() const { return !ProgressBar1->isHidden(); }

void TFrmDazUrazaz::HideProgress() {
  ProgressBar1->setValue(0);
  ProgressBar1->hide();
}

void TFrmDazUrazaz::StartBusyIndicator() {
  PlaceBusyIndicator();
  BusyIndicator->show();
  BusyIndicator->raise();
}

void TFrmDazUrazaz::StopBusyIndicator() { BusyIndicator->hide(); }

bool TFrmDazUrazaz::BusyIndicatorVisible() const { return !BusyIndicator->isHidden(); }

void TFrmDazUrazaz::PlaceBusyIndicator() {
  // Centred horizontally on the window, on the "Output folder:" line.
  const int left = (width() - BusyIndicator->width()) / 2;
  const QPoint labelTop = LabelOutput->mapTo(centralWidget(), QPoint(0, 0));
  const int top = labelTop.y() + (LabelOutput->height() - BusyIndicator->height()) / 2;
  BusyIndicator->move(left, std::max(0, top));
}

// --- settings read by a run ----------------------------------------------------

bool TFrmDazUrazaz::OutputToInputFolder() const { return RadioButtonSource->isChecked(); }
QString TFrmDazUrazaz::OutputFolder() const { return EditSavePath->text(); }

app::RunSettings TFrmDazUrazaz::CurrentRunSettings() const {
  app::RunSettings s = app::DefaultRunSettings(DecimalSeparator().toStdString());
  s.OutputToInputFolder = OutputToInputFolder();
  s.OutputFolder = OutputFolder().trimmed().toStdString();
  if (m_options) {
    s.OutputSuffix = m_options->editSuffix->text().toStdString();
    s.BackupDeleted = m_options->CheckBoxSaveRemoved->isChecked();
    s.BackupFolder = m_options->editRemoveSavePath->text().toStdString();
    s.BackupSuffix = m_options->edit_del_pg_suffix->text().toStdString();
    s.CreateReport = m_options->CheckBoxLog->isChecked();
    s.ReportFormat = m_options->ReportFormatIndex();
    s.ReportPath = m_options->editLogPath->text().toStdString();
    s.KeepFolderStructure = m_options->CheckboxDirStruct->isChecked();
  }
  if (m_choosepages) {
    s.CropEnabled = m_choosepages->CheckboxArea->isChecked();
    s.CropLeft = m_choosepages->editLeft->text().toStdString();
    s.CropTop = m_choosepages->editTop->text().toStdString();
    s.CropRight = m_choosepages->editRight->text().toStdString();
    s.CropBottom = m_choosepages->editBottom->text().toStdString();
    // Used whether or not "Set tolerance value of blank page:" is ticked.
    s.Tolerance = m_choosepages->edittolerance->text().toStdString();
    s.Fuzz = m_choosepages->editfuzz->text().toStdString();
  }
  return s;
}

QString TFrmDazUrazaz::NewRowPagesToRemove() const {
  if (!m_choosepages || m_choosepages->ModeAll()) return QString::fromLatin1(app::kAllBlankPages);
  return m_store.Read(QStringLiteral("PartPagesValue"));
}

// --- dialogs -------------------------------------------------------------------

int TFrmDazUrazaz::ExecCentred(QDialog* dialog) {
  dialog->adjustSize();
  dialog->ensurePolished();
  CentreOver(dialog, this);
  const int result = dialog->exec();
  FormActivate();  // the window is active again: re-read what the dialog stored
  return result;
}

QStringList TFrmDazUrazaz::ChooseFilesToAdd() {
  if (m_fileChooser) return m_fileChooser();
  QFileDialog dialog(this, QString(), QString(), QStringLiteral("PDF File (*.pdf)"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

bool TFrmDazUrazaz::ChooseFolderToAdd(QString& folder, bool& includeSubfolders) {
  if (!m_browse) return false;
  if (ExecCentred(m_browse) != QDialog::Accepted) return false;
  folder = m_browse->SelectedFolder();
  includeSubfolders = m_browse->IncludeSubfolders();
  return true;
}

void TFrmDazUrazaz::ShowOptionsDialog() {
  if (m_options) ExecCentred(m_options);
}

bool TFrmDazUrazaz::ShowPageSelectionDialog(int row, const std::string& password) {
  if (!m_choosepages || row < 0 || row >= RowCount()) return false;
  m_choosepages->SetRowPagesToRemove(RowText(row, kColPagesToRemove));
  m_choosepages->SetRowFile(RowPath(row));
  m_choosepages->SetRowPassword(password);
  const int result = ExecCentred(m_choosepages);
  m_choosepages->SetRowPassword({});
  if (result != QDialog::Accepted) return false;
  const QString value = m_choosepages->RowPagesToRemove();
  SetRowText(row, kColPagesToRemove, value);
  emit PagesToRemoveChanged(row, value);
  return true;
}

void TFrmDazUrazaz::AddFilesFromCommandLine(const QStringList& arguments) {
  QStringList paths;
  for (const QString& arg : arguments) {
    if (arg.startsWith(QLatin1Char('-'))) continue;
    const QUrl url(arg);
    const QString local = url.isLocalFile() ? url.toLocalFile() : arg;
    if (!local.isEmpty()) paths << QFileInfo(local).absoluteFilePath();
  }
  if (!paths.isEmpty()) emit AddFilesChosen(paths);
}

// --- command handlers ------------------------------------------------------------

void TFrmDazUrazaz::ToolButtonAddFilesClick() {
  if (IsBusy()) return;
  const QStringList files = ChooseFilesToAdd();
  if (!files.isEmpty()) emit AddFilesChosen(files);
}

void TFrmDazUrazaz::btnAddFolderClick() {
  if (IsBusy()) return;
  QString folder;
  bool subfolders = false;
  if (ChooseFolderToAdd(folder, subfolders)) emit AddFolderChosen(folder, subfolders);
}

void TFrmDazUrazaz::ToolButtonSettingsClick() { emit SettingsClicked(); }

void TFrmDazUrazaz::ListView1DblClick() { emit ListDoubleClicked(); }

void TFrmDazUrazaz::btnOptionsClick() { emit OptionsClicked(); }

void TFrmDazUrazaz::ToolButtonHelpClick() {
  const QString help = HelpFilePath();
  if (!OpenWithDesktop(help))
    m_messages.Warning(QStringLiteral("Warning"), help + QStringLiteral(" not found."));
}

void TFrmDazUrazaz::ListView1SelectItem() {
  const bool current = CurrentRow() >= 0;
  ToolButtonRemove->setEnabled(current);
  ToolButtonSettings->setEnabled(current);
  emit SelectionChanged(CurrentRow(), SelectedRows());
}

void TFrmDazUrazaz::BitBtnBrowseClick() {
  if (IsBusy()) return;
  QString folder = EditSavePath->text().trimmed();
  const bool chosen = ChooseFolder(this, folder);
  if (chosen) EditSavePath->setText(folder);
  FormActivate();
}

void TFrmDazUrazaz::BitBtnOpenClick() {
  const QString folder = EditSavePath->text().trimmed();
  if (DirectoryExists(folder)) OpenWithDesktop(folder);
}

void TFrmDazUrazaz::EditSavePathChange() {
  m_store.Write(QStringLiteral("SaveLocation"), EditSavePath->text().trimmed());
}

void TFrmDazUrazaz::EditSavePathClick() {
  RadioButtonCustomize->setChecked(true);
  RadioButtonCustomizeClick();
}

void TFrmDazUrazaz::RadioButtonSourceClick() {
  if (IsBusy()) return;
  m_store.Write(QStringLiteral("OutputAsSource"), BoolToReg(RadioButtonSource->isChecked()));
  m_store.Write(QStringLiteral("OutputAsCustom"), QString());
}

void TFrmDazUrazaz::RadioButtonCustomizeClick() {
  if (IsBusy()) return;
  m_store.Write(QStringLiteral("OutputAsCustom"), BoolToReg(RadioButtonCustomize->isChecked()));
  m_store.Write(QStringLiteral("OutputAsSource"), QString());
}

// --- events ----------------------------------------------------------------------

void TFrmDazUrazaz::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (m_shownOnce) return;
  m_shownOnce = true;
  if (QScreen* s = screen()) {
    const QRect area = s->availableGeometry();
    move(area.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
  }
  QTimer::singleShot(0, this, [this] { FormActivate(); });
}

void TFrmDazUrazaz::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  PlaceBusyIndicator();
}

void TFrmDazUrazaz::closeEvent(QCloseEvent* event) {
  // The handler asks the user; when a task is busy it hides the window and
  // lets the task's cancellation end the program, refusing the close.
  if (!m_closeHandler || m_closeHandler())
    event->accept();
  else
    event->ignore();
}

void TFrmDazUrazaz::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TFrmDazUrazaz::dropEvent(QDropEvent* event) {
  event->acceptProposedAction();
  if (IsBusy()) return;
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  if (!paths.isEmpty()) emit FilesDropped(paths);
}

bool TFrmDazUrazaz::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ListView1 && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    if (key->key() == Qt::Key_Delete) {
      emit ListKeyPressed(app::kKeyDelete, ctrl);
      return true;
    }
    if (key->key() == Qt::Key_A && ctrl) {
      emit ListKeyPressed(app::kKeyA, true);
      return true;
    }
  }
  if (watched == EditSavePath && event->type() == QEvent::MouseButtonPress) EditSavePathClick();
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace leafcutter::ui
