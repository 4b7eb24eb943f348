#pragma once
// The main window: toolbar, job list, output-folder controls, Start, status bar
// with its progress bar, and a busy indicator. It owns no job logic: the
// controller (through TMainWindowView) fills the list through the row methods,
// reacts to the command signals, answers the close request and tells the
// window whether a background task is busy. The window itself handles what
// only concerns its controls and the dialogs: the output-folder edit and radio
// buttons with their stored values, the file and folder choosers, "Help", and
// the activation that copies the stored settings into all windows' controls.

#include <QMainWindow>
#include <QStringList>

#include "LeafcutterVersion.h"
#include "app/Job.h"

#include <functional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QToolBar;
class QToolButton;

namespace leafcutter::ui {

class IMessageBoxes;
class TSettingsStore;
class TPageSelectionDialog;
class TOutputOptionsDialog;
class TFolderBrowserDialog;

// Columns of the job list.
enum TJobColumn {
  kColName = 0,
  kColFileSize,
  kColPages,
  kColPagesToRemove,
  kColFile,
  kColStatus,
  kJobColumnCount
};

inline constexpr const char* kMainCaption = "Quillon Leafcutter " LEAFCUTTER_VERSION;
inline constexpr int kBusyIndicatorWidth = 220;
inline constexpr int kBusyIndicatorHeight = 19;

class TMainWindow : public QMainWindow {
  Q_OBJECT
 public:
  // Borrows the store and the message boxes; both must outlive the window.
  TMainWindow(TSettingsStore& store, IMessageBoxes& messages, QWidget* parent = nullptr);

  // The dialogs the window opens and whose controls its activation fills.
  // Borrowed; they are created after the window, as the program starts.
  void AttachDialogs(TPageSelectionDialog* pageSelection, TOutputOptionsDialog* outputOptions,
                     TFolderBrowserDialog* folderBrowser);

  // The controller's busy test (any background task running). Commands that
  // open dialogs or store the radio state act only when it returns false.
  void SetBusyTest(std::function<bool()> busy) { m_busy = std::move(busy); }
  bool IsBusy() const { return m_busy && m_busy(); }
  // Answers a close request: true lets the window close. Without a handler the
  // window closes without asking.
  void SetCloseHandler(std::function<bool()> handler) { m_closeHandler = std::move(handler); }
  // Replaces the "Add Files" file dialog (tests); it returns the chosen paths.
  void SetFileChooser(std::function<QStringList()> chooser) { m_fileChooser = std::move(chooser); }

  // Copies the stored settings into this window's and the dialogs' controls,
  // in the fixed order; a value that does not convert is reported and the rest
  // skipped. Runs when the window is first shown and after each modal dialog.
  void ApplyStoredSettings();

  // --- job list rows ---------------------------------------------------------
  // Appends a row with state icon `stateIcon`; returns its index.
  int AddRow(const QString& name, const QString& fileSize, const QString& pageCount,
             const QString& pagesToRemove, const QString& filePath, const QString& status, int stateIcon = 0);
  void SetRowText(int row, TJobColumn column, const QString& text);
  QString RowText(int row, TJobColumn column) const;
  // The row's file as the file system's bytes, which the file column shows
  // with U+FFFD where they are not UTF-8 (AddRow takes the shown text's).
  void SetRowPath(int row, const QByteArray& path);
  QByteArray RowPath(int row) const;
  void SetRowIcon(int row, int state);
  int RowIcon(int row) const;
  void RemoveRow(int row);
  void ClearRows();
  int RowCount() const;
  // The current row: the focused row when it is selected, else the first
  // selected row; -1 when no row is selected.
  int CurrentRow() const;
  // Makes `row` the current and only selected row (-1 clears the selection).
  void SetCurrentRow(int row);
  // Selects exactly `selected` and makes `current` the current row (when valid).
  void SetSelection(int current, const QList<int>& selected);
  // Selected rows in ascending order.
  QList<int> SelectedRows() const;
  void SelectAllRows();
  void ScrollToLastRow();
  void ScrollToRow(int row);
  void FocusList();

  // --- status bar, progress, busy indicator ----------------------------------
  void SetPanelText(int panel, const QString& text);  // panels 0 and 1
  QString PanelText(int panel) const;
  // Shows the progress bar with the given range and position.
  void ShowProgress(int minimum, int maximum, int position);
  void SetProgressPosition(int position);
  void SetProgressRange(int minimum, int maximum);
  // Shows the bar, or resets it to 0 and hides it.
  void SetProgressVisible(bool visible);
  void StepProgress(int delta = 1);
  int ProgressPosition() const;
  int ProgressMaximum() const;
  bool ProgressVisible() const;
  // Resets the progress bar to 0 and hides it.
  void HideProgress();
  void StartBusyIndicator();
  void StopBusyIndicator();
  bool BusyIndicatorVisible() const;

  // --- settings read by a run --------------------------------------------------
  bool OutputToInputFolder() const;
  QString OutputFolder() const;
  // The current control values of this window and the dialogs (the defaults
  // for a dialog that is not attached); the output folder is trimmed.
  app::RunSettings CurrentRunSettings() const;
  // "Page(s) to remove" of rows added now: "All blank page(s)" when that
  // choice is selected in the page-selection dialog, else the stored
  // "PartPagesValue" as it stands.
  QString NewRowPagesToRemove() const;

  // --- dialogs -----------------------------------------------------------------
  // The file dialog of "Add Files" (or the chooser set for tests); empty when
  // cancelled.
  QStringList ChooseFilesToAdd();
  // The folder browser, centred and modal; false when closed without "OK".
  bool ChooseFolderToAdd(QString& folder, bool& includeSubfolders);
  // The options dialog, centred and modal; the stored values are re-applied after.
  void ShowOptionsDialog();
  // The page-selection dialog for `row`; on OK the row's "Page(s) to remove" is
  // set and PagesToRemoveChanged emitted. Returns whether OK was pressed. The
  // preview opens an encrypted file with password (forgotten when it closes).
  bool ShowPageSelectionDialog(int row, const std::string& password = {});

  // Files named on the program's command line ("Open with" of the desktop
  // entry): local paths or file: URLs, relative to the working folder; options
  // are skipped. They enter the list as "Add Files" would add them.
  void AddFilesFromCommandLine(const QStringList& arguments);

  // --- command handlers ----------------------------------------------------------
  // Remove, Clear All, Settings, Options, Start and a double click in the list
  // only emit their command signal and leave the busy test to the controller.
  void AddFilesClicked();
  void AddFolderClicked();
  void HelpClicked();
  void JobSelectionChanged();
  void BrowseOutputClicked();
  void OpenOutputClicked();
  void OutputFolderChanged();
  void OutputFolderFieldClicked();
  void BesideInputClicked();
  void OutputFolderClicked();

  // Controls, owned by the window.
  QToolBar* ToolBarCommands;
  QToolButton* ButtonAddFiles;
  QToolButton* ButtonAddFolder;
  QToolButton* ButtonRemove;
  QToolButton* ButtonClearAll;
  QToolButton* ButtonSettings;
  QToolButton* ButtonOptions;
  QToolButton* ButtonHelp;
  QTableWidget* ListJobs;
  QWidget* PanelOutput;
  QLabel* LabelOutput;
  QRadioButton* RadioBesideInput;
  QRadioButton* RadioOutputFolder;
  QLineEdit* EditOutputFolder;
  QPushButton* ButtonBrowseOutput;
  QPushButton* ButtonOpenOutput;
  QPushButton* ButtonStart;
  QProgressBar* BusyIndicator;
  QLabel* StatusFileCount;
  QLabel* StatusState;
  QWidget* StatusProgress;
  QProgressBar* ProgressRun;

 signals:
  void AddFilesChosen(const QStringList& paths);                        // after "Add Files"
  void AddFolderChosen(const QString& folder, bool includeSubfolders);  // after the browser's OK
  void RemoveClicked();                                                 // toolbar "Remove"
  void ClearAllClicked();
  void StartClicked();
  void SettingsClicked();
  void OptionsClicked();
  void ListDoubleClicked();
  // The list's selection changed: the current row (-1 for none) and the
  // selected rows in ascending order.
  void SelectionChanged(int current, const QList<int>& selected);
  // Delete (app::kKeyDelete) or Ctrl+A (app::kKeyA) in the list.
  void ListKeyPressed(int key, bool ctrl);
  void FilesDropped(const QStringList& paths);  // local paths, while idle
  void PagesToRemoveChanged(int row, const QString& pagesToRemove);

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void PlaceBusyIndicator();
  void CopyStoredValuesToControls();
  int ExecCentred(QDialog* dialog);

  TSettingsStore& m_store;
  IMessageBoxes& m_messages;
  TPageSelectionDialog* m_pageSelection = nullptr;
  TOutputOptionsDialog* m_outputOptions = nullptr;
  TFolderBrowserDialog* m_folderBrowser = nullptr;
  std::function<bool()> m_busy;
  std::function<bool()> m_closeHandler;
  std::function<QStringList()> m_fileChooser;
  bool m_shownOnce = false;
};

}  // namespace leafcutter::ui
