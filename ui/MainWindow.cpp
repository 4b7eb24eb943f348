/*
 * Builds the main window and turns clicks, keys and drops into signals, leaving the work on jobs
 * to their receivers. The table is the store for row data: text in the cells, the state number and
 * path bytes in item roles. Output folder choices are written to the settings store as the user
 * makes them, and ApplyStoredSettings copies the store back into the window and the attached
 * dialogs after the first show and after each dialog run by ExecCentred. CurrentRunSettings then
 * gathers the fields of all three into one snapshot for a run. Dialogs should be attached before
 * the first show, or that first copy passes them by.
 */
#include "ui/MainWindow.h"

#include "app/JobListController.h"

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
// The state number behind the icon, kept on the Name item because a QIcon cannot be turned back
// into its number.
constexpr int kStateRole = Qt::UserRole + 1;
constexpr int kPathRole = Qt::UserRole + 2;  // the file's path bytes

// The entries of kColumns stand in column order: the index that picks a caption and width here
// also picks the text in AddRow, so a new or moved column must change both, along with the column
// constants.
struct ColumnSpec {
  const char* caption;
  int width;
};
// "Pages" keeps the list's default column width.
constexpr ColumnSpec kColumns[kJobColumnCount] = {{"Name", 150}, {"File Size", 100},
                                                  {"Pages", 50}, {"Page(s) to remove", 133},
                                                  {"File", 200}, {"Status", 145}};

}  // namespace

// Creates all widgets first and connects them last, so the initial values set here reach no
// handler and write nothing to the store. The dialogs are not needed yet; they arrive through
// AttachDialogs.
TMainWindow::TMainWindow(TSettingsStore& store, IMessageBoxes& messages, QWidget* parent)
    : QMainWindow(parent), m_store(store), m_messages(messages) {
  setObjectName(QStringLiteral("FrmDazUrazaz"));
  setWindowTitle(QString::fromLatin1(kMainCaption));
  setMinimumSize(kMinWidth, kMinHeight);
  resize(kMinWidth, kMinHeight);
  setAcceptDrops(true);

  // Toolbar.
  ToolBarCommands = addToolBar(QStringLiteral("Commands"));
  ToolBarCommands->setObjectName(QStringLiteral("ToolBar1"));
  ToolBarCommands->setMovable(false);
  ToolBarCommands->setFloatable(false);
  // The toolbar's toggle action would otherwise appear in the window's context menu and let the
  // user hide the commands.
  ToolBarCommands->toggleViewAction()->setVisible(false);
  auto addButton = [this](const QString& caption) {
    auto* button = new QToolButton(ToolBarCommands);
    button->setText(caption);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setMinimumSize(76, 30);
    ToolBarCommands->addWidget(button);
    return button;
  };
  ButtonAddFiles = addButton(QStringLiteral("   Add Files   "));
  ButtonAddFolder = addButton(QStringLiteral("Add Folder"));
  ToolBarCommands->addSeparator();
  ButtonRemove = addButton(QStringLiteral("Remove"));
  ButtonClearAll = addButton(QStringLiteral("Clear All"));
  ToolBarCommands->addSeparator();
  ButtonSettings = addButton(QStringLiteral("Settings"));
  ButtonOptions = addButton(QStringLiteral("Options"));
  ToolBarCommands->addSeparator();
  ButtonHelp = addButton(QStringLiteral("Help"));
  // JobSelectionChanged switches Remove and Settings with the selection; it leaves Clear All
  // alone.
  ButtonRemove->setEnabled(false);
  ButtonClearAll->setEnabled(false);
  ButtonSettings->setEnabled(false);

  auto* central = new QWidget(this);
  setCentralWidget(central);
  auto* root = new QVBoxLayout(central);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  // Job list.
  ListJobs = new QTableWidget(0, kJobColumnCount, central);
  ListJobs->setObjectName(QStringLiteral("ListView1"));
  QStringList captions;
  for (const ColumnSpec& c : kColumns) captions << QString::fromLatin1(c.caption);
  ListJobs->setHorizontalHeaderLabels(captions);
  for (int c = 0; c < kJobColumnCount; ++c) ListJobs->setColumnWidth(c, kColumns[c].width);
  ListJobs->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  ListJobs->horizontalHeader()->setHighlightSections(false);
  ListJobs->horizontalHeader()->setStretchLastSection(false);
  ListJobs->verticalHeader()->setVisible(false);
  ListJobs->verticalHeader()->setDefaultSectionSize(20);
  ListJobs->setShowGrid(true);
  ListJobs->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListJobs->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListJobs->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListJobs->setWordWrap(false);
  ListJobs->setIconSize(QSize(16, 16));
  ListJobs->setTextElideMode(Qt::ElideRight);
  // The filter sees keys before the table does, which lets eventFilter replace the table's own
  // handling of Ctrl+A.
  ListJobs->installEventFilter(this);
  root->addWidget(ListJobs, 1);

  // Output folder and Start.
  PanelOutput = new QWidget(central);
  PanelOutput->setObjectName(QStringLiteral("PanelBottom"));
  auto* grid = new QGridLayout(PanelOutput);
  grid->setContentsMargins(10, 6, 10, 8);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(4);
  LabelOutput = new QLabel(QStringLiteral("Output folder:"), PanelOutput);
  RadioBesideInput = new QRadioButton(QStringLiteral("Output directory = Input directory"), PanelOutput);
  RadioOutputFolder = new QRadioButton(PanelOutput);
  // Beside the input until the user picks a folder: a custom folder with an
  // empty path could only fail the first Start.
  RadioBesideInput->setChecked(true);
  EditOutputFolder = new QLineEdit(PanelOutput);
  EditOutputFolder->setObjectName(QStringLiteral("EditSavePath"));
  // QLineEdit has no clicked signal, so the mouse press is caught by the filter to select the
  // custom folder option.
  EditOutputFolder->installEventFilter(this);
  ButtonBrowseOutput = new QPushButton(QStringLiteral("Browse"), PanelOutput);
  ButtonOpenOutput = new QPushButton(QStringLiteral("Open"), PanelOutput);
  ButtonStart = new QPushButton(QStringLiteral("  Start"), PanelOutput);
  ButtonStart->setMinimumSize(120, 44);
  QFont startFont = ButtonStart->font();
  startFont.setBold(true);
  ButtonStart->setFont(startFont);
  for (QPushButton* b : {ButtonBrowseOutput, ButtonOpenOutput}) b->setMinimumWidth(80);
  grid->addWidget(LabelOutput, 0, 0, 1, 3);
  grid->addWidget(RadioBesideInput, 1, 0, 1, 3);
  auto* pathRow = new QHBoxLayout;
  pathRow->setSpacing(6);
  pathRow->addWidget(RadioOutputFolder);
  pathRow->addWidget(EditOutputFolder, 1);
  pathRow->addWidget(ButtonBrowseOutput);
  pathRow->addWidget(ButtonOpenOutput);
  grid->addLayout(pathRow, 2, 0, 1, 3);
  // Most spare width goes to the path row, which starts in column 0: stretch 5 against 1 for the
  // empty column 3.
  grid->setColumnStretch(0, 5);
  grid->setColumnMinimumWidth(3, 30);
  grid->addWidget(ButtonStart, 1, 4, 2, 1, Qt::AlignRight | Qt::AlignVCenter);
  grid->setColumnStretch(3, 1);
  root->addWidget(PanelOutput);

  // Busy indicator: outside the layout, kept centred horizontally on the window.
  BusyIndicator = new QProgressBar(central);
  BusyIndicator->setObjectName(QStringLiteral("BusyIndicator"));
  // A range of 0 to 0 makes QProgressBar show endless motion instead of a share done.
  BusyIndicator->setRange(0, 0);
  BusyIndicator->setTextVisible(false);
  BusyIndicator->setFixedSize(kBusyIndicatorWidth, kBusyIndicatorHeight);
  BusyIndicator->hide();

  // Status bar: two fixed panels and a third that holds the progress bar.
  StatusFileCount = new QLabel(QStringLiteral("File Count:0"));
  StatusState = new QLabel(QStringLiteral("Status: No file."));
  StatusFileCount->setFixedWidth(150);
  StatusState->setFixedWidth(150);
  // Created without a parent, like the two labels; addWidget on the status bar makes them its
  // children, which also settles who deletes them.
  StatusProgress = new QWidget;
  auto* progressLayout = new QHBoxLayout(StatusProgress);
  progressLayout->setContentsMargins(0, 1, 15, 1);  // the bar is the panel less 15 pixels of width
  ProgressRun = new QProgressBar(StatusProgress);
  ProgressRun->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressRun->setTextVisible(false);
  ProgressRun->setMaximumHeight(16);
  ProgressRun->hide();
  progressLayout->addWidget(ProgressRun, 1);
  StatusProgress->setMinimumWidth(50);
  statusBar()->setObjectName(QStringLiteral("StatusBar1"));
  statusBar()->addWidget(StatusFileCount);
  statusBar()->addWidget(StatusState);
  statusBar()->addWidget(StatusProgress, 1);

  connect(ButtonAddFiles, &QToolButton::clicked, this, [this] { AddFilesClicked(); });
  connect(ButtonAddFolder, &QToolButton::clicked, this, [this] { AddFolderClicked(); });
  connect(ButtonRemove, &QToolButton::clicked, this, [this] { emit RemoveClicked(); });
  connect(ButtonClearAll, &QToolButton::clicked, this, [this] { emit ClearAllClicked(); });
  connect(ButtonSettings, &QToolButton::clicked, this, [this] { emit SettingsClicked(); });
  connect(ButtonOptions, &QToolButton::clicked, this, [this] { emit OptionsClicked(); });
  connect(ButtonHelp, &QToolButton::clicked, this, [this] { HelpClicked(); });
  connect(ButtonStart, &QPushButton::clicked, this, [this] { emit StartClicked(); });
  connect(ButtonBrowseOutput, &QPushButton::clicked, this, [this] { BrowseOutputClicked(); });
  connect(ButtonOpenOutput, &QPushButton::clicked, this, [this] { OpenOutputClicked(); });
  // textChanged fires for setText as well, so a folder picked with Browse is stored without a
  // write of its own. Setting the same text again emits nothing.
  connect(EditOutputFolder, &QLineEdit::textChanged, this, [this] { OutputFolderChanged(); });
  // clicked, unlike toggled, does not fire on setChecked, so restoring the radio buttons from the
  // store does not write to it.
  connect(RadioBesideInput, &QRadioButton::clicked, this, [this] { BesideInputClicked(); });
  connect(RadioOutputFolder, &QRadioButton::clicked, this, [this] { OutputFolderClicked(); });
  connect(ListJobs, &QTableWidget::itemSelectionChanged, this, [this] { JobSelectionChanged(); });
  connect(ListJobs, &QTableWidget::cellDoubleClicked, this, [this] { emit ListDoubleClicked(); });
}

// Keeps plain pointers and does not reparent the dialogs, so they must stay alive while the window
// can use them. Null is allowed: the methods that use a dialog test it first and skip its part or
// report no choice.
void TMainWindow::AttachDialogs(TPageSelectionDialog* pageSelection, TOutputOptionsDialog* outputOptions,
                                TFolderBrowserDialog* folderBrowser) {
  m_pageSelection = pageSelection;
  m_outputOptions = outputOptions;
  m_folderBrowser = folderBrowser;
}

// --- activation ----------------------------------------------------------------

void TMainWindow::ApplyStoredSettings() {
  // A conversion error ends the copy where it happens: values already applied stay and later keys
  // are not read. If SaveLogAs threw, for example, the output folder would be restored but the
  // margins would keep their old text.
  try {
    CopyStoredValuesToControls();
  } catch (const EConvertError& e) {
    m_messages.Error(QString::fromLatin1(kConvertErrorCaption), e.Message());
  }
  setWindowTitle(QString::fromLatin1(kMainCaption));
}

// An empty value generally means "nothing stored" and leaves its control as it is; the suffixes
// and the fuzz value differ. The order of reads matters where two keys set the same control,
// because the later one wins.
void TMainWindow::CopyStoredValuesToControls() {
  auto read = [this](const char* name) { return m_store.Read(QString::fromLatin1(name)); };
  QString v;
  // The default goes in first so that a stored ToleranceValue, read further down, can replace it.
  // Since this runs on each call, a tolerance that was typed but never stored does not survive.
  if (m_pageSelection) m_pageSelection->ApplyToleranceText(DefaultToleranceText());

  v = read("SaveLocation");
  if (!v.isEmpty()) EditOutputFolder->setText(v);
  // The suffixes keep their initial "-Clean" and "_Deleted" until the options
  // dialog has stored them once (then the stored text wins, even when empty),
  // so the first Start works without a visit to the options.
  if (m_outputOptions && m_store.Exists(QStringLiteral("Suffix")))
    m_outputOptions->EditSuffix->setText(read("Suffix"));
  v = read("OutputAsCustom");
  // Checks one button of the pair instead of unchecking the other: the two are auto-exclusive, and
  // Qt does not let the checked one be cleared on its own. With OutputAsCustom true and
  // OutputAsSource empty, the custom folder ends up selected.
  if (!v.isEmpty()) (RegToBool(v) ? RadioOutputFolder : RadioBesideInput)->setChecked(true);
  v = read("OutputAsSource");
  // Read second, so it decides if both keys hold a value. The click handlers avoid that case by
  // emptying the opposite key.
  if (!v.isEmpty()) (RegToBool(v) ? RadioBesideInput : RadioOutputFolder)->setChecked(true);
  if (m_pageSelection) {
    v = read("AllBlankPages");
    if (!v.isEmpty()) m_pageSelection->SetModeAll(RegToBool(v));
    v = read("PartPages");
    // PartPages is the reverse of AllBlankPages, hence the negation: a true value turns the "all"
    // mode off, even if the key before had turned it on.
    if (!v.isEmpty()) m_pageSelection->SetModeAll(!RegToBool(v));
    v = read("PartPagesValue");
    if (!v.isEmpty()) m_pageSelection->EditPartPages->setText(v);
  }
  if (m_outputOptions) {
    v = read("SaveRmvPgYN");
    if (!v.isEmpty()) m_outputOptions->CheckboxBackup->setChecked(RegToBool(v));
    v = read("RemovePageSavePath");
    if (!v.isEmpty()) m_outputOptions->EditBackupFolder->setText(v);
    // Tests for the key, not for text, so a backup suffix deliberately stored as empty is kept.
    if (m_store.Exists(QStringLiteral("Backup_suffix")))
      m_outputOptions->EditBackupSuffix->setText(read("Backup_suffix"));
    v = read("SaveLOGYN");
    if (!v.isEmpty()) m_outputOptions->CheckboxReport->setChecked(RegToBool(v));
    v = read("SaveLogAs");
    if (!v.isEmpty()) m_outputOptions->SetReportFormatIndex(RegToInt(v));
    v = read("LogPath");
    if (!v.isEmpty()) m_outputOptions->EditReportPath->setText(v);
    v = read("KeepFolderStructure");
    if (!v.isEmpty()) m_outputOptions->CheckboxKeepStructure->setChecked(RegToBool(v));
  }
  if (m_pageSelection) {
    v = read("ChkBoxTolerance");
    if (!v.isEmpty()) m_pageSelection->CheckboxTolerance->setChecked(RegToBool(v));
    v = read("ChkBoxSetArea");
    if (!v.isEmpty()) m_pageSelection->CheckboxCrop->setChecked(RegToBool(v));
    v = read("ToleranceValue");
    if (!v.isEmpty()) m_pageSelection->ApplyToleranceText(v);
    v = read("FuzzValue");
    // Unlike the other fields, a missing fuzz value is reset to "0" instead of leaving the typed
    // text in place.
    m_pageSelection->ApplyFuzzText(v.isEmpty() ? QStringLiteral("0") : v);
    const std::pair<const char*, QLineEdit*> margins[] = {{"TopValue", m_pageSelection->EditMarginTop},
                                                          {"BottomValue", m_pageSelection->EditMarginBottom},
                                                          {"LeftValue", m_pageSelection->EditMarginLeft},
                                                          {"RightValue", m_pageSelection->EditMarginRight}};
    for (const auto& [name, edit] : margins) {
      v = read(name);
      if (!v.isEmpty()) m_pageSelection->ApplyMarginText(edit, v);
    }
  }
}

// --- rows ----------------------------------------------------------------------

int TMainWindow::AddRow(const QString& name, const QString& fileSize, const QString& pageCount,
                        const QString& pagesToRemove, const QString& filePath, const QString& status,
                        int stateIcon) {
  // Rows are appended, so the old count is the new index: with three rows present, the new one is
  // row 3. The returned index holds only until a row above it is removed.
  const int row = ListJobs->rowCount();
  ListJobs->insertRow(row);
  const QString texts[kJobColumnCount] = {name, fileSize, pageCount, pagesToRemove, filePath, status};
  for (int c = 0; c < kJobColumnCount; ++c) {
    auto* item = new QTableWidgetItem(texts[c]);
    item->setToolTip(texts[c]);  // the whole text when the column elides it
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    ListJobs->setItem(row, c, item);
  }
  // Icon and path go in after the items exist; both setters look up the item and silently do
  // nothing without one.
  SetRowIcon(row, stateIcon);
  SetRowPath(row, filePath.toUtf8());
  return row;
}

// The bytes are separate from the visible text: SetRowText on the File column changes neither them
// nor what RowPath returns. AddRow starts them as the UTF-8 form of the text, and a caller holding
// the exact bytes can replace them here.
void TMainWindow::SetRowPath(int row, const QByteArray& path) {
  if (QTableWidgetItem* item = ListJobs->item(row, kColFile)) item->setData(kPathRole, path);
}

// Gives an empty array for a row that does not exist, since item() then returns null.
QByteArray TMainWindow::RowPath(int row) const {
  const QTableWidgetItem* item = ListJobs->item(row, kColFile);
  return item ? item->data(kPathRole).toByteArray() : QByteArray();
}

// The tool tip changes together with the text, or an elided cell would show its old content on
// hover.
void TMainWindow::SetRowText(int row, TJobColumn column, const QString& text) {
  if (QTableWidgetItem* item = ListJobs->item(row, column)) {
    item->setText(text);
    item->setToolTip(text);
  }
}

QString TMainWindow::RowText(int row, TJobColumn column) const {
  const QTableWidgetItem* item = ListJobs->item(row, column);
  return item ? item->text() : QString();
}

void TMainWindow::SetRowIcon(int row, int state) {
  QTableWidgetItem* item = ListJobs->item(row, kColName);
  if (!item) return;
  item->setIcon(StateIcon(state));
  item->setData(kStateRole, state);
}

// Returns -1 when the row has no item, which keeps "no row" apart from state 0.
int TMainWindow::RowIcon(int row) const {
  const QTableWidgetItem* item = ListJobs->item(row, kColName);
  return item ? item->data(kStateRole).toInt() : -1;
}

// An index outside the table is ignored. Later rows move up by one, so several rows have to be
// removed from the highest index down: removing row 1 and then 3 would take what used to be row 4.
void TMainWindow::RemoveRow(int row) {
  if (row >= 0 && row < ListJobs->rowCount()) ListJobs->removeRow(row);
}

// Setting the count to zero drops the items but keeps the headers; QTableWidget::clear() would
// wipe the captions too.
void TMainWindow::ClearRows() { ListJobs->setRowCount(0); }

int TMainWindow::RowCount() const { return ListJobs->rowCount(); }

// Qt can keep a current cell that is not selected, so the current row counts only if it is part of
// the selection. Otherwise the topmost selected row stands in: current 5 with rows 2 and 4
// selected gives 2. With no selection the result is -1.
int TMainWindow::CurrentRow() const {
  const int current = ListJobs->currentRow();
  const QList<int> selected = SelectedRows();
  if (current >= 0 && selected.contains(current)) return current;
  return selected.isEmpty() ? -1 : selected.first();
}

void TMainWindow::SetCurrentRow(int row) {
  // Cleared before the range test, so passing -1 or a row past the end means "select nothing".
  ListJobs->clearSelection();
  if (row < 0 || row >= ListJobs->rowCount()) return;
  ListJobs->setCurrentCell(row, kColName, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Qt returns the rows in no promised order; sorting gives callers ascending indexes and makes
// first() the topmost row in CurrentRow.
QList<int> TMainWindow::SelectedRows() const {
  QList<int> rows;
  for (const QModelIndex& index : ListJobs->selectionModel()->selectedRows()) rows << index.row();
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Restores a selection, for instance after rows have changed, and drops indexes that no longer
// fit. With three rows, current 5 and selected 1 and 7, only row 1 is selected and the current
// cell stays where it was.
void TMainWindow::SetSelection(int current, const QList<int>& selected) {
  QItemSelectionModel* model = ListJobs->selectionModel();
  const int rows = ListJobs->rowCount();
  QItemSelection selection;
  for (int row : selected)
    if (row >= 0 && row < rows)
      selection.select(ListJobs->model()->index(row, 0), ListJobs->model()->index(row, kJobColumnCount - 1));
  // The current cell moves first and with NoUpdate, so the selection is untouched until the select
  // call below. JobSelectionChanged, triggered by that call, then already sees the new current
  // row.
  if (current >= 0 && current < rows)
    model->setCurrentIndex(ListJobs->model()->index(current, kColName), QItemSelectionModel::NoUpdate);
  // One call replaces the whole selection; an empty list therefore clears it.
  model->select(selection, QItemSelectionModel::ClearAndSelect);
}

void TMainWindow::SelectAllRows() { ListJobs->selectAll(); }

void TMainWindow::ScrollToLastRow() {
  if (ListJobs->rowCount() > 0) ListJobs->scrollToItem(ListJobs->item(ListJobs->rowCount() - 1, kColName));
}

void TMainWindow::ScrollToRow(int row) {
  if (QTableWidgetItem* item = ListJobs->item(row, kColName)) ListJobs->scrollToItem(item);
}

void TMainWindow::FocusList() { ListJobs->setFocus(); }

// --- status bar, progress, busy indicator -------------------------------------

void TMainWindow::SetPanelText(int panel, const QString& text) {
  // Only panels 0 and 1 hold text. Other numbers are ignored, and PanelText returns an empty
  // string for them.
  if (panel == 0)
    StatusFileCount->setText(text);
  else if (panel == 1)
    StatusState->setText(text);
}

QString TMainWindow::PanelText(int panel) const {
  if (panel == 0) return StatusFileCount->text();
  if (panel == 1) return StatusState->text();
  return {};
}

void TMainWindow::ShowProgress(int minimum, int maximum, int position) {
  // The range must come before the value, because QProgressBar ignores a value outside its present
  // range.
  ProgressRun->setRange(minimum, maximum);
  ProgressRun->setValue(position);
  ProgressRun->show();
}

void TMainWindow::SetProgressPosition(int position) { ProgressRun->setValue(position); }

// If the present value falls outside the new range, Qt resets the bar, so set the position again
// after shrinking the range.
void TMainWindow::SetProgressRange(int minimum, int maximum) { ProgressRun->setRange(minimum, maximum); }

void TMainWindow::SetProgressVisible(bool visible) {
  // Hiding goes through HideProgress so that the position is put back as well.
  if (visible)
    ProgressRun->show();
  else
    HideProgress();
}

void TMainWindow::StepProgress(int delta) {
  // Capped because a value above the maximum would be ignored, not clamped: at 95 of 100, a step
  // of 10 moves to 100 instead of staying at 95.
  ProgressRun->setValue(std::min(ProgressRun->maximum(), ProgressRun->value() + delta));
}

int TMainWindow::ProgressPosition() const { return ProgressRun->value(); }
int TMainWindow::ProgressMaximum() const { return ProgressRun->maximum(); }
// isHidden() reports only whether the bar itself was hidden; isVisible() would also be false while
// the whole window is not on screen. BusyIndicatorVisible relies on the same distinction.
bool TMainWindow::ProgressVisible() const { return !ProgressRun->isHidden(); }

void TMainWindow::HideProgress() {
  ProgressRun->setValue(0);
  ProgressRun->hide();
}

void TMainWindow::StartBusyIndicator() {
  // No layout manages the indicator, so it is positioned before it is shown, then raised above its
  // sibling widgets.
  PlaceBusyIndicator();
  BusyIndicator->show();
  BusyIndicator->raise();
}

void TMainWindow::StopBusyIndicator() { BusyIndicator->hide(); }

bool TMainWindow::BusyIndicatorVisible() const { return !BusyIndicator->isHidden(); }

void TMainWindow::PlaceBusyIndicator() {
  // Centred horizontally on the window, on the "Output folder:" line.
  const int left = (width() - BusyIndicator->width()) / 2;
  // The label sits inside PanelOutput, while move() expects coordinates of the central widget, the
  // indicator's parent; hence the mapping.
  const QPoint labelTop = LabelOutput->mapTo(centralWidget(), QPoint(0, 0));
  const int top = labelTop.y() + (LabelOutput->height() - BusyIndicator->height()) / 2;
  // An indicator taller than the label starts above it: heights 20 and 16 give an offset of -2.
  // The lower bound of 0 stops it from leaving the central widget at the top.
  BusyIndicator->move(left, std::max(0, top));
}

// --- settings read by a run ----------------------------------------------------

bool TMainWindow::OutputToInputFolder() const { return RadioBesideInput->isChecked(); }
QString TMainWindow::OutputFolder() const { return EditOutputFolder->text(); }

// Copies the fields as they stand now, including text not yet stored, so later edits do not reach
// a run that holds this copy. Parts that belong to a missing dialog keep their defaults. Only the
// output folder is trimmed; the other texts go over as typed.
app::RunSettings TMainWindow::CurrentRunSettings() const {
  app::RunSettings s = app::DefaultRunSettings(DecimalSeparator().toStdString());
  s.OutputToInputFolder = OutputToInputFolder();
  s.OutputFolder = OutputFolder().trimmed().toStdString();
  if (m_outputOptions) {
    s.OutputSuffix = m_outputOptions->EditSuffix->text().toStdString();
    s.BackupDeleted = m_outputOptions->CheckboxBackup->isChecked();
    s.BackupFolder = m_outputOptions->EditBackupFolder->text().toStdString();
    s.BackupSuffix = m_outputOptions->EditBackupSuffix->text().toStdString();
    s.CreateReport = m_outputOptions->CheckboxReport->isChecked();
    s.ReportFormat = m_outputOptions->ReportFormatIndex();
    s.ReportPath = m_outputOptions->EditReportPath->text().toStdString();
    s.KeepFolderStructure = m_outputOptions->CheckboxKeepStructure->isChecked();
  }
  if (m_pageSelection) {
    s.CropEnabled = m_pageSelection->CheckboxCrop->isChecked();
    s.CropLeft = m_pageSelection->EditMarginLeft->text().toStdString();
    s.CropTop = m_pageSelection->EditMarginTop->text().toStdString();
    s.CropRight = m_pageSelection->EditMarginRight->text().toStdString();
    s.CropBottom = m_pageSelection->EditMarginBottom->text().toStdString();
    // Used whether or not "Set tolerance value of blank page:" is ticked.
    s.Tolerance = m_pageSelection->EditTolerance->text().toStdString();
    s.Fuzz = m_pageSelection->EditFuzz->text().toStdString();
  }
  // The blank test read once, here, from the fields as typed.
  s.BlankTest = app::ReadBlankTest(s, DecimalSeparator().toStdString());
  return s;
}

QString TMainWindow::NewRowPagesToRemove() const {
  if (!m_pageSelection || m_pageSelection->ModeAll()) return QString::fromLatin1(app::kAllBlankPages);
  // Taken from the store and not from the dialog's field, so page text that was typed but never
  // stored does not get into new rows.
  return m_store.Read(QStringLiteral("PartPagesValue"));
}

// --- dialogs -------------------------------------------------------------------

int TMainWindow::ExecCentred(QDialog* dialog) {
  // Size and style are settled before the dialog is placed, as a later resize would move its
  // centre.
  dialog->adjustSize();
  dialog->ensurePolished();
  CentreOver(dialog, this);
  const int result = dialog->exec();
  // This also runs after a cancelled dialog, so abandoned edits give way to the values in the
  // store.
  ApplyStoredSettings();  // the window is active again: re-read what the dialog stored
  return result;
}

QStringList TMainWindow::ChooseFilesToAdd() {
  // A chooser set from outside replaces the dialog completely, and its list is returned as it is.
  if (m_fileChooser) return m_fileChooser();
  QFileDialog dialog(this, QString(), QString(), QStringLiteral("PDF File (*.pdf)"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

// The two outputs are written only on acceptance. True means that the dialog was accepted, not
// that a path came back: SelectedFolder can still be empty.
bool TMainWindow::ChooseFolderToAdd(QString& folder, bool& includeSubfolders) {
  if (!m_folderBrowser) return false;
  if (ExecCentred(m_folderBrowser) != QDialog::Accepted) return false;
  folder = m_folderBrowser->SelectedFolder();
  includeSubfolders = m_folderBrowser->IncludeSubfolders();
  return true;
}

void TMainWindow::ShowOptionsDialog() {
  if (m_outputOptions) ExecCentred(m_outputOptions);
}

// Runs the dialog for one row: the row's page text, path bytes and password go in, and the edited
// page text comes back into the cell. Returns false, with the row unchanged, on cancel, without a
// dialog or for a row outside the table.
bool TMainWindow::ShowPageSelectionDialog(int row, const std::string& password) {
  if (!m_pageSelection || row < 0 || row >= RowCount()) return false;
  m_pageSelection->SetRowPagesToRemove(RowText(row, kColPagesToRemove));
  m_pageSelection->SetRowFile(RowPath(row));
  m_pageSelection->SetRowPassword(password);
  const int result = ExecCentred(m_pageSelection);
  // Cleared before the result is tested, so the dialog gives up the password on cancel as well as
  // on acceptance.
  m_pageSelection->SetRowPassword({});
  if (result != QDialog::Accepted) return false;
  const QString value = m_pageSelection->RowPagesToRemove();
  SetRowText(row, kColPagesToRemove, value);
  // Sent after the cell is updated, so a receiver that reads the row finds the new value.
  emit PagesToRemoveChanged(row, value);
  return true;
}

void TMainWindow::AddFilesFromCommandLine(const QStringList& arguments) {
  QStringList paths;
  for (const QString& arg : arguments) {
    // Arguments with a leading dash count as switches; a file named that way has to be given as
    // "./-a.pdf".
    if (arg.startsWith(QLatin1Char('-'))) continue;
    const QUrl url(arg);
    const QString local = url.isLocalFile() ? url.toLocalFile() : arg;
    if (!local.isEmpty()) paths << QFileInfo(local).absoluteFilePath();
  }
  if (!paths.isEmpty()) emit AddFilesChosen(paths);
}

// --- command handlers ------------------------------------------------------------

void TMainWindow::AddFilesClicked() {
  // Tested before the dialog opens, so the user is not asked for files that could not be added
  // during a task.
  if (IsBusy()) return;
  const QStringList files = ChooseFilesToAdd();
  if (!files.isEmpty()) emit AddFilesChosen(files);
}

void TMainWindow::AddFolderClicked() {
  if (IsBusy()) return;
  QString folder;
  bool subfolders = false;
  if (ChooseFolderToAdd(folder, subfolders)) emit AddFolderChosen(folder, subfolders);
}

void TMainWindow::HelpClicked() {
  const QString help = HelpFilePath();
  if (!OpenWithDesktop(help))
    m_messages.Warning(QStringLiteral("Warning"), help + QStringLiteral(" not found."));
}

void TMainWindow::JobSelectionChanged() {
  const bool current = CurrentRow() >= 0;
  ButtonRemove->setEnabled(current);
  ButtonSettings->setEnabled(current);
  // Emitted after the buttons are set, so a directly connected receiver can still override their
  // state.
  emit SelectionChanged(CurrentRow(), SelectedRows());
}

void TMainWindow::BrowseOutputClicked() {
  if (IsBusy()) return;
  QString folder = EditOutputFolder->text().trimmed();
  const bool chosen = ChooseFolder(this, folder);
  // setText stores the path through OutputFolderChanged, so the ApplyStoredSettings call that
  // follows reads back the new folder and not the previous one.
  if (chosen) EditOutputFolder->setText(folder);
  ApplyStoredSettings();
}

void TMainWindow::OpenOutputClicked() {
  const QString folder = EditOutputFolder->text().trimmed();
  // An empty or missing folder does nothing, without a message.
  if (DirectoryExists(folder)) OpenWithDesktop(folder);
}

// Runs on each edit, so the store follows the typing. Only the stored copy is trimmed: "/out " is
// saved as "/out", and the field loses its space at the next copy from the store.
void TMainWindow::OutputFolderChanged() {
  m_store.Write(QStringLiteral("SaveLocation"), EditOutputFolder->text().trimmed());
}

void TMainWindow::OutputFolderFieldClicked() {
  // setChecked emits no clicked signal, so the handler is called by hand to store the choice.
  RadioOutputFolder->setChecked(true);
  OutputFolderClicked();
}

// Writes this key and empties its opposite. CopyStoredValuesToControls skips empty values, so just
// one of the two keys decides at the next read. OutputFolderClicked does the same with the roles
// swapped.
void TMainWindow::BesideInputClicked() {
  if (IsBusy()) return;
  m_store.Write(QStringLiteral("OutputAsSource"), BoolToReg(RadioBesideInput->isChecked()));
  m_store.Write(QStringLiteral("OutputAsCustom"), QString());
}

void TMainWindow::OutputFolderClicked() {
  if (IsBusy()) return;
  m_store.Write(QStringLiteral("OutputAsCustom"), BoolToReg(RadioOutputFolder->isChecked()));
  m_store.Write(QStringLiteral("OutputAsSource"), QString());
}

// --- events ----------------------------------------------------------------------

void TMainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Centring and the first settings copy happen once; a window hidden and shown again stays where
  // the user left it.
  if (m_shownOnce) return;
  m_shownOnce = true;
  if (QScreen* s = screen()) {
    const QRect area = s->availableGeometry();
    // Uses the frame size because move() places the frame, title bar included. On a 1920 by 1080
    // area, whose centre is (959, 539), a frame of 831 by 584 goes to (544, 247).
    move(area.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
  }
  // The zero timer waits for the event loop, so an error box for a bad stored value comes up after
  // the show event has finished.
  QTimer::singleShot(0, this, [this] { ApplyStoredSettings(); });
}

void TMainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // The indicator is outside the layout, so each resize has to place it again, even while it is
  // hidden.
  PlaceBusyIndicator();
}

// With no handler set, the window simply closes.
void TMainWindow::closeEvent(QCloseEvent* event) {
  // The handler asks the user; when a task is busy it hides the window and
  // lets the task's cancellation end the program, refusing the close.
  if (!m_closeHandler || m_closeHandler())
    event->accept();
  else
    event->ignore();
}

void TMainWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Without acceptance here Qt would not deliver the drop. Whether the URLs are local files is
  // checked only in dropEvent.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TMainWindow::dropEvent(QDropEvent* event) {
  event->acceptProposedAction();
  if (IsBusy()) return;
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  // Web links are filtered out above; if nothing local remains, no signal is sent.
  if (!paths.isEmpty()) emit FilesDropped(paths);
}

// Returning true consumes the key, so the table's built-in reaction does not run and the receiver
// of ListKeyPressed decides what happens. Delete is reported with or without Ctrl; A only with
// Ctrl, so a plain letter still reaches the table's keyboard search.
bool TMainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ListJobs && event->type() == QEvent::KeyPress) {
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
  // The press is not consumed, so the field still takes focus and places its cursor after the
  // option has been switched.
  if (watched == EditOutputFolder && event->type() == QEvent::MouseButtonPress) OutputFolderFieldClicked();
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace leafcutter::ui
