#pragma once
// The page-selection dialog: what to remove from the current row (blank pages
// or a page selection) and the blank-test settings (crop margins, tolerance).
// The page preview sits in PreviewArea, filled by the preview widget.

#include <QDialog>

#include "app/Job.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace leafcutter::ui {

class IMessageBoxes;
class TSettingsStore;
class TUpDown;

// The "Page(s) to remove" text of a blank-page row.
using app::kAllBlankPages;
// Upper bound of every crop margin, in pixels.
inline constexpr int kMaxMargin = 10000;
// Tolerance up-down ranges in thousandths: the first, and the one it widens to
// once the value reaches 0.1.
inline constexpr int kToleranceNarrowMax = 100;
inline constexpr int kToleranceWideMax = 1000;

class TFrmChoosepages : public QDialog {
  Q_OBJECT
public:
  // Borrows the store and the message boxes; both must outlive the dialog.
  TFrmChoosepages(TSettingsStore& store, IMessageBoxes& messages, QWidget* parent = nullptr);

  // The current row's "Page(s) to remove": set before showing, changed by OK.
  void SetRowPagesToRemove(const QString& text) { m_rowPages = text; }
  QString RowPagesToRemove() const { return m_rowPages; }

  // Applies the stored selection, tolerance and crop values, then chooses the
  // mode from the current row and sets the enabling. Runs each time the dialog
  // is shown. A stored value that does not convert is reported and the values
  // after it are skipped; mode and enabling are still set.
  void FormActivate();
  // Sets the row value from the mode, stores every value and accepts; with
  // "Only Part Page(s)" and a blank selection it does nothing.
  void btnOKClick();
  void btnCancelClick();
  void RadioButtonAllClick();
  void RadioButtonPartClick();
  void CheckboxAreaClick();
  void CheckboxToleranceClick();
  void BitBtnSetDefaultClick();
  void BitBtnUpdateClick();

  // Puts `text` into the tolerance field and moves its up-down to the value in
  // thousandths. Raises EConvertError when the text is not a number (the text
  // stays in the field).
  void ApplyToleranceText(const QString& text);
  // Puts `text` into a margin field and moves its up-down; raises EConvertError
  // when the text is not an integer.
  void ApplyMarginText(QLineEdit* edit, const QString& text);
  // Selects a mode without running its click handler.
  void SetModeAll(bool all);
  bool ModeAll() const;

  // Controls, owned by the dialog.
  QRadioButton* RadioButtonAll;
  QWidget* GroupBlank;
  QCheckBox* CheckboxArea;
  QWidget* PanelMargins;
  QLineEdit* editLeft;
  QLineEdit* editTop;
  QLineEdit* editRight;
  QLineEdit* editBottom;
  TUpDown* UpDownLeft;
  TUpDown* UpDownTop;
  TUpDown* UpDownRight;
  TUpDown* UpDownBottom;
  QPushButton* BitBtnUpdate;
  QCheckBox* CheckboxTolerance;
  QLineEdit* edittolerance;
  TUpDown* UpDownTolerance;
  QLabel* LabelTolerance;
  QPushButton* BitBtnSetDefault;
  QRadioButton* RadioButtonPart;
  QWidget* GroupPart;
  QLineEdit* editPart;
  QLabel* LabelPartHint;
  QPushButton* btnOK;
  QPushButton* btnCancel;
  // Empty area on the right that will hold the page preview.
  QFrame* PreviewArea;

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  TUpDown* UpDownOf(QLineEdit* marginEdit) const;
  void UpdateToleranceEnabling();
  void UpDownToleranceClick(int position);
  void edittoleranceEdited();

  TSettingsStore& m_store;
  IMessageBoxes& m_messages;
  QString m_rowPages = QString::fromLatin1(kAllBlankPages);
};

}  // namespace leafcutter::ui
