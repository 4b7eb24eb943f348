#pragma once
// The page-selection dialog: what to remove from the current row (blank pages
// or a page selection) and the blank-test settings (crop margins, tolerance,
// colour fuzz).
// The page preview sits in PreviewArea, filled by the preview widget.

#include <QDialog>

#include <memory>
#include <string>

#include "app/Job.h"
#include "app/PagePreview.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedLayout;
class QTimer;
class QToolButton;

namespace leafcutter::platform {
class TBackgroundWorker;
}

namespace leafcutter::ui {

class IMessageBoxes;
class TSettingsStore;
class TUpDown;
class TPagePreviewView;
class TSheetStrip;

// The "Page(s) to remove" text of a blank-page row.
using app::kAllBlankPages;
// Upper bound of every crop margin, in pixels.
inline constexpr int kMaxMargin = 10000;
// Tolerance up-down ranges in thousandths: the first, and the one it widens to
// once the value reaches 0.1.
inline constexpr int kToleranceNarrowMax = 100;
inline constexpr int kToleranceWideMax = 1000;
// Colour fuzz up-down range in whole percent.
inline constexpr int kFuzzMax = 100;
// The values "Scanned paper" fills in: a fuzz in percent, a tolerance in
// thousandths and one margin for all four sides, in pixels.
inline constexpr int kScannedPaperFuzz = 8;
inline constexpr int kScannedPaperToleranceThousandths = 1;
inline constexpr int kScannedPaperMargin = 30;
// Digits accepted in the page-number field: any page number fits an int.
inline constexpr int kPageNumberMaxDigits = 9;
// Delay between showing the dialog and rendering its first preview, so the
// dialog appears at once.
inline constexpr int kFirstPreviewDelayMs = 100;

class TPageSelectionDialog : public QDialog {
  Q_OBJECT
 public:
  // Borrows the store and the message boxes; both must outlive the dialog.
  TPageSelectionDialog(TSettingsStore& store, IMessageBoxes& messages, QWidget* parent = nullptr);

  // The current row's "Page(s) to remove": set before showing, changed by OK.
  void SetRowPagesToRemove(const QString& text) { m_rowPages = text; }
  QString RowPagesToRemove() const { return m_rowPages; }
  // The current row's file, previewed by the dialog; set before showing.
  // The path is the file system's bytes (not always UTF-8); RowFile() shows
  // it, with U+FFFD for bytes that are not UTF-8.
  void SetRowFile(const QByteArray& path) {
    m_rowPath = path.toStdString();
    m_rowFile = QString::fromUtf8(path);
  }
  void SetRowFile(const QString& path) { SetRowFile(path.toUtf8()); }
  // The password the row's file is opened with (encrypted files; held in
  // memory only).
  void SetRowPassword(std::string password) { m_rowPassword = std::move(password); }
  QString RowFile() const { return m_rowFile; }

  // Applies the stored selection, tolerance and crop values, then chooses the
  // mode from the current row and sets the enabling. Runs each time the dialog
  // is shown. A stored value that does not convert is reported and the values
  // after it are skipped; mode and enabling are still set.
  void ApplyStoredSettings();
  // Sets the row value from the mode, stores every value and accepts; with
  // "Only Part Page(s)" and a blank selection it does nothing.
  void OkClicked();
  void CancelClicked();
  void AllBlankClicked();
  void PartPagesClicked();
  void CropToggled();
  void ToleranceCheckToggled();
  void DefaultToleranceClicked();
  // Fills in the values advised for scans (fuzz, tolerance, crop margins)
  // and ticks the crop.
  void ScannedPaperClicked();
  void UpdateSelectionClicked();

  // Preview: the first page load after activation, the page-number field,
  // navigation, and the selection drawn on the preview.
  void FirstPreviewDue();
  void PageNumberChanged();
  void PreviousPageClicked();
  void NextPageClicked();
  void PreviewSelectionChanged();
  // "Auto" renders the previewed page off the user-interface thread and puts
  // the smallest tolerance at which it counts as blank into the field;
  // "Stop!" abandons it.
  void AutoClicked();
  void AutoStopClicked();
  bool PageLoading() const;
  // The page number in the preview; 0 before the first page is shown.
  int PreviewedPage() const { return m_shown.Rendered ? m_shown.Page : 0; }
  bool AutoRunning() const;
  // True while "Auto" (not "Stop!") is in front.
  bool AutoInFront() const;

  // Puts `text` into the tolerance field and moves its up-down to the value in
  // thousandths. Raises EConvertError when the text is not a number (the text
  // stays in the field).
  void ApplyToleranceText(const QString& text);
  // Puts `text` into a margin field and moves its up-down; raises EConvertError
  // when the text is not an integer.
  void ApplyMarginText(QLineEdit* edit, const QString& text);
  // Puts `text` into the colour fuzz field and moves its up-down to the
  // whole percent nearest to it; raises EConvertError when the text is not a
  // number (the text stays in the field).
  void ApplyFuzzText(const QString& text);
  // Selects a mode without running its click handler.
  void SetModeAll(bool all);
  bool ModeAll() const;

  // Controls, owned by the dialog.
  QRadioButton* RadioAllBlank;
  QWidget* GroupBlank;
  QCheckBox* CheckboxCrop;
  QWidget* PanelMargins;
  QLineEdit* EditMarginLeft;
  QLineEdit* EditMarginTop;
  QLineEdit* EditMarginRight;
  QLineEdit* EditMarginBottom;
  TUpDown* UpDownMarginLeft;
  TUpDown* UpDownMarginTop;
  TUpDown* UpDownMarginRight;
  TUpDown* UpDownMarginBottom;
  QPushButton* ButtonUpdateSelection;
  QCheckBox* CheckboxTolerance;
  QLineEdit* EditTolerance;
  TUpDown* UpDownTolerance;
  QLabel* LabelTolerance;
  QPushButton* ButtonDefaultTolerance;
  QLabel* LabelFuzz;
  QLineEdit* EditFuzz;
  TUpDown* UpDownFuzz;
  QPushButton* ButtonScannedPaper;
  QRadioButton* RadioPartPages;
  QWidget* GroupPart;
  QLineEdit* EditPartPages;
  QLabel* LabelPartHint;
  QPushButton* ButtonOk;
  QPushButton* ButtonCancel;
  QPushButton* ButtonAuto;
  QPushButton* ButtonAutoStop;
  // Right side: the page preview with its toolbar and status bar.
  QFrame* PreviewArea;
  QToolButton* ButtonPreviousPage;
  QToolButton* ButtonNextPage;
  QLineEdit* EditPageNumber;
  QLabel* LabelPageCount;  // "of N" once the file's page count is known
  QToolButton* ButtonZoomIn;
  QToolButton* ButtonZoomOut;
  QToolButton* ButtonFitWidth;
  QToolButton* ButtonFitHeight;
  TPagePreviewView* Preview;
  QProgressBar* BusyIndicator;
  QWidget* StatusBar;
  QLabel* PanelDimension;
  QLabel* PanelX1;
  QLabel* PanelY1;
  QLabel* PanelX2;
  QLabel* PanelY2;
  // The previewed page's blankness figures and anything that was not drawn.
  QLabel* PanelNote;
  // Every page of the row's file as a marked thumbnail, beside the preview.
  TSheetStrip* Strip;
  QTimer* TimerFirstPreview;

  ~TPageSelectionDialog() override;
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TUpDown* UpDownOf(QLineEdit* marginEdit) const;
  void UpdateToleranceEnabling();
  void ToleranceStepped(int position);
  void ToleranceEdited();
  void FuzzEdited();
  // The colour fuzz in the field; false when it is not a number from 0 to 100.
  bool CurrentFuzz(double& fuzz) const;
  void StartPageLoad();
  void PageLoaded(app::PagePreview page);
  void ShowAutoInFront(bool autoInFront);
  // Draws the selection from the four margins when all of them are above 0.
  void DrawSelectionFromMargins();
  void UpdateSelectionPanels();
  void UpdatePreviewNote();
  // Gives the strip the test the fields describe now.
  void UpdateStrip();
  // The crop the blank test would apply now; false when a margin is not a
  // whole number.
  bool CurrentCrop(app::CropMargins& crop) const;

  TSettingsStore& m_store;
  IMessageBoxes& m_messages;
  QString m_rowPages = QString::fromLatin1(kAllBlankPages);
  QString m_rowFile;      // shown
  std::string m_rowPath;  // opened
  std::string m_rowPassword;
  QStackedLayout* m_autoStack = nullptr;

  std::unique_ptr<platform::TBackgroundWorker> m_pageLoad;
  app::PagePreview m_loadResult;  // written by the page-load worker
  bool m_reloadWanted = false;    // the page number changed during a load
  app::PagePreview m_shown;       // the page in the preview
  std::string m_shownFile;        // and the file it comes from
  QString m_loadNote;             // why the last page could not be shown

  std::unique_ptr<platform::TBackgroundWorker> m_auto;
  app::AutoTolerance m_autoResult;  // written by the Auto worker
  bool m_autoStopped = false;
  QString m_autoNote;
};

}  // namespace leafcutter::ui
