/*
 * Builds the page-selection dialog in code and moves its values between the controls, the settings
 * store and the current row. Each showing queues FormActivate, which loads the stored texts and
 * then lets the row's text pick the mode; OK writes the row text and the settings back. The
 * tolerance and margin fields are each paired with an up-down, and the code keeps text and
 * position in step by hand. Enabling is layered: a group follows the mode, and the controls inside
 * it follow their own check box.
 */
#include "ui/choosepages.h"

#include "app/PageSelection.h"

#include "ui/MessageBoxes.h"
#include "ui/SettingsStore.h"
#include "ui/UpDown.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace leafcutter::ui {

namespace {

constexpr int kIndent = 20;

// Margin fields are read-only, so their text changes through the arrows or ApplyMarginText.
QLineEdit* MakeMarginEdit(QWidget* parent) {
  auto* edit = new QLineEdit(QStringLiteral("0"), parent);
  edit->setReadOnly(true);
  edit->setFixedWidth(56);
  edit->setAlignment(Qt::AlignRight);
  return edit;
}

// Tolerance in thousandths, halves to the even neighbour, kept inside int range.
int Thousandths(double value) {
  // A value of 0.005 gives 5 and 0.25 gives 250, the units of the tolerance up-down.
  const double scaled = std::nearbyint(value * 1000.0);
  // Clamp before the cast: converting a double that does not fit into int is undefined behaviour.
  return static_cast<int>(std::clamp(scaled, -1.0e9, 1.0e9));
}

}  // namespace

TFrmChoosepages::TFrmChoosepages(TSettingsStore& store, IMessageBoxes& messages, QWidget* parent)
    : QDialog(parent), m_store(store), m_messages(messages) {
  setObjectName(QStringLiteral("FrmChoosepages"));
  setWindowTitle(QStringLiteral("Settings"));
  setModal(true);

  auto* left = new QWidget(this);
  left->setFixedWidth(350);
  auto* ll = new QVBoxLayout(left);
  ll->setContentsMargins(0, 0, 0, 0);
  ll->setSpacing(6);

  // Blank pages.
  RadioButtonAll = new QRadioButton(QString::fromLatin1(kAllBlankPages), left);
  // Both mode buttons are children of the same widget, which makes them exclusive: checking one
  // unchecks the other.
  RadioButtonAll->setChecked(true);
  ll->addWidget(RadioButtonAll);
  GroupBlank = new QWidget(left);
  auto* bl = new QVBoxLayout(GroupBlank);
  bl->setContentsMargins(kIndent, 0, 0, 0);
  bl->setSpacing(6);
  CheckboxArea = new QCheckBox(QStringLiteral("Crop scanned pdf pages to cut the dark edges:"), GroupBlank);
  bl->addWidget(CheckboxArea);

  PanelMargins = new QWidget(GroupBlank);
  auto* ml = new QGridLayout(PanelMargins);
  ml->setContentsMargins(kIndent, 0, 0, 0);
  ml->setHorizontalSpacing(4);
  editLeft = MakeMarginEdit(PanelMargins);
  editTop = MakeMarginEdit(PanelMargins);
  editRight = MakeMarginEdit(PanelMargins);
  editBottom = MakeMarginEdit(PanelMargins);
  UpDownLeft = new TUpDown(PanelMargins);
  UpDownTop = new TUpDown(PanelMargins);
  UpDownRight = new TUpDown(PanelMargins);
  UpDownBottom = new TUpDown(PanelMargins);
  struct Margin { const char* caption; QLineEdit* edit; TUpDown* upDown; int row; int col; };
  // Each margin takes four grid columns: caption, field, arrows and unit. Left and Right start at
  // column 0, Top and Bottom at column 4.
  const Margin margins[] = {{"Left:", editLeft, UpDownLeft, 0, 0},
                            {"Top:", editTop, UpDownTop, 0, 4},
                            {"Right:", editRight, UpDownRight, 1, 0},
                            {"Bottom:", editBottom, UpDownBottom, 1, 4}};
  for (const Margin& m : margins) {
    m.upDown->SetRange(0, kMaxMargin);
    auto* caption = new QLabel(QString::fromLatin1(m.caption), PanelMargins);
    caption->setBuddy(m.edit);
    ml->addWidget(caption, m.row, m.col);
    ml->addWidget(m.edit, m.row, m.col + 1);
    ml->addWidget(m.upDown, m.row, m.col + 2);
    ml->addWidget(new QLabel(QStringLiteral("Px"), PanelMargins), m.row, m.col + 3);
    // The handler copies this pointer because `m` refers to a local array that is gone once the
    // constructor returns.
    QLineEdit* edit = m.edit;
    connect(m.upDown, &TUpDown::Clicked, this, [this, edit](int position) {
      edit->setText(QString::number(position));
      BitBtnUpdate->setEnabled(true);
    });
  }
  // Column 3 is widened to set the two margin blocks apart; the empty column 8 takes up the spare
  // width so they stay to the left.
  ml->setColumnMinimumWidth(3, 28);
  ml->setColumnStretch(8, 1);
  BitBtnUpdate = new QPushButton(QStringLiteral("Update->"), PanelMargins);
  BitBtnUpdate->setEnabled(false);
  // Buttons in a dialog are auto-default unless told otherwise and could take the Enter key from
  // OK. The other push buttons here are switched off for the same reason.
  BitBtnUpdate->setAutoDefault(false);
  ml->addWidget(BitBtnUpdate, 2, 4, 1, 4, Qt::AlignLeft);
  bl->addWidget(PanelMargins);

  CheckboxTolerance = new QCheckBox(QStringLiteral("Set tolerance value of blank page:"), GroupBlank);
  bl->addWidget(CheckboxTolerance);
  auto* tol = new QHBoxLayout;
  tol->setContentsMargins(kIndent, 0, 0, 0);
  tol->setSpacing(4);
  edittolerance = new QLineEdit(DefaultToleranceText(), GroupBlank);
  edittolerance->setFixedWidth(70);
  UpDownTolerance = new TUpDown(GroupBlank);
  UpDownTolerance->SetRange(0, kToleranceNarrowMax);
  // Position 5 stands for 0.005, as the up-down counts in thousandths.
  UpDownTolerance->SetPosition(5);
  BitBtnSetDefault = new QPushButton(QStringLiteral("Default"), GroupBlank);
  BitBtnSetDefault->setAutoDefault(false);
  tol->addWidget(edittolerance);
  tol->addWidget(UpDownTolerance);
  tol->addSpacing(8);
  tol->addWidget(BitBtnSetDefault);
  tol->addStretch(1);
  bl->addLayout(tol);
  LabelTolerance = new QLabel(QStringLiteral("Value between 0.0 to 1.0"), GroupBlank);
  LabelTolerance->setIndent(kIndent);
  bl->addWidget(LabelTolerance);
  ll->addWidget(GroupBlank);
  ll->addSpacing(10);

  // Listed pages.
  RadioButtonPart = new QRadioButton(QStringLiteral("Only Part Page(s)"), left);
  ll->addWidget(RadioButtonPart);
  GroupPart = new QWidget(left);
  auto* pl = new QHBoxLayout(GroupPart);
  pl->setContentsMargins(kIndent, 0, 0, 0);
  editPart = new QLineEdit(GroupPart);
  editPart->setToolTip(QStringLiteral("[e.g. 2,5, 9-10]"));
  // Sends the field's key presses through eventFilter before the field handles them.
  editPart->installEventFilter(this);
  LabelPartHint = new QLabel(QStringLiteral("[e.g. 2,5, 9-10]"), GroupPart);
  pl->addWidget(editPart, 1);
  pl->addWidget(LabelPartHint);
  ll->addWidget(GroupPart);
  ll->addStretch(1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  btnOK = new QPushButton(QStringLiteral("OK"), left);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), left);
  btnOK->setDefault(true);
  btnCancel->setAutoDefault(false);
  for (QPushButton* b : {btnOK, btnCancel}) b->setMinimumWidth(90);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  ll->addLayout(buttons);

  PreviewArea = new QFrame(this);
  PreviewArea->setObjectName(QStringLiteral("PreviewArea"));
  PreviewArea->setFrameShape(QFrame::StyledPanel);
  PreviewArea->setFrameShadow(QFrame::Sunken);
  PreviewArea->setMinimumSize(420, 440);
  auto* previewLayout = new QVBoxLayout(PreviewArea);
  previewLayout->setContentsMargins(0, 0, 0, 0);

  auto* root = new QHBoxLayout(this);
  root->setContentsMargins(12, 12, 12, 12);
  root->setSpacing(12);
  root->addWidget(left);
  root->addWidget(PreviewArea, 1);

  // `clicked` fires for user action but not for setChecked, so code that sets the mode must also
  // set the enabling. The check boxes below use `toggled`, which fires in both cases when the
  // state changes.
  connect(RadioButtonAll, &QRadioButton::clicked, this, [this] { RadioButtonAllClick(); });
  connect(RadioButtonPart, &QRadioButton::clicked, this, [this] { RadioButtonPartClick(); });
  connect(CheckboxArea, &QCheckBox::toggled, this, [this] { CheckboxAreaClick(); });
  connect(CheckboxTolerance, &QCheckBox::toggled, this, [this] { CheckboxToleranceClick(); });
  connect(BitBtnSetDefault, &QPushButton::clicked, this, [this] { BitBtnSetDefaultClick(); });
  connect(BitBtnUpdate, &QPushButton::clicked, this, [this] { BitBtnUpdateClick(); });
  connect(UpDownTolerance, &TUpDown::Clicked, this, [this](int p) { UpDownToleranceClick(p); });
  // `textEdited` is not emitted by setText, so writing the field from an arrow click does not come
  // back through this handler.
  connect(edittolerance, &QLineEdit::textEdited, this, [this] { edittoleranceEdited(); });
  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });

  // Initial state: blank pages, no crop, tolerance fixed.
  PanelMargins->setEnabled(false);
  GroupPart->setEnabled(false);
  UpdateToleranceEnabling();
  resize(820, 560);
}

void TFrmChoosepages::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Queued, so the stored values are loaded after control returns to the event loop and not inside
  // the show event. With `this` as context, the call is dropped if the dialog is destroyed first.
  QTimer::singleShot(0, this, [this] { FormActivate(); });
}

bool TFrmChoosepages::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editPart && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    // Only typed characters are filtered; editing keys and Ctrl chords
    // (copy, paste, select all) keep working. A character outside the basic
    // plane arrives as two UTF-16 units and is judged as one.
    const bool chord = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    bool refused = false;
    // Control codes such as Backspace and Delete (0x7f) are let through; a printable character is
    // refused when editPartKeyPress returns 0 for it.
    for (char32_t c : text.toUcs4())
      if (c >= 0x20 && c != 0x7f && app::editPartKeyPress(c) == 0) refused = true;
    if (!chord && refused)
      return true;  // swallowed
  }
  return QDialog::eventFilter(watched, event);
}

// Finds the up-down paired with a margin field, or null for another field; ApplyMarginText then
// sets the text alone.
TUpDown* TFrmChoosepages::UpDownOf(QLineEdit* edit) const {
  if (edit == editLeft) return UpDownLeft;
  if (edit == editTop) return UpDownTop;
  if (edit == editRight) return UpDownRight;
  if (edit == editBottom) return UpDownBottom;
  return nullptr;
}

void TFrmChoosepages::ApplyMarginText(QLineEdit* edit, const QString& text) {
  edit->setText(text);
  // The position follows the text so that the arrows continue from it: after "30" is loaded, the
  // up arrow gives 31. SetPosition emits nothing, so the Update button is not enabled by loading.
  if (TUpDown* upDown = UpDownOf(edit)) upDown->SetPosition(RegToInt(text));
}

void TFrmChoosepages::ApplyToleranceText(const QString& text) {
  edittolerance->setText(text);
  const double value = RegToFloat(text);
  // Widen before setting the position: 0.25 is position 250, which the first range of 0 to 100
  // would clamp to 100. The range is not narrowed again for smaller values.
  if (value >= 0.1) UpDownTolerance->SetRange(0, kToleranceWideMax);
  UpDownTolerance->SetPosition(Thousandths(value));
}

void TFrmChoosepages::edittoleranceEdited() {
  // While the user types, a text that is not (yet) a number leaves the up-down
  // where it is instead of interrupting with a message per keystroke.
  try {
    const QString text = edittolerance->text();
    const double value = RegToFloat(text);
    // Same widening as in ApplyToleranceText, but the field's text is not rewritten, which would
    // disturb the cursor while the user types.
    if (value >= 0.1) UpDownTolerance->SetRange(0, kToleranceWideMax);
    UpDownTolerance->SetPosition(Thousandths(value));
  } catch (const EConvertError&) {
  }
}

void TFrmChoosepages::UpDownToleranceClick(int position) {
  const double value = position / 1000.0;
  edittolerance->setText(FloatToText(value));
  // Stepping from 99 to 100 gives 0.1 and opens the range up to 1000, so the next click can reach
  // 0.101 and does not stop at the old limit.
  if (value >= 0.1) UpDownTolerance->SetRange(0, kToleranceWideMax);
}

// Checks the wanted button instead of unchecking the other, since an exclusive radio button cannot
// be unchecked directly.
void TFrmChoosepages::SetModeAll(bool all) { (all ? RadioButtonAll : RadioButtonPart)->setChecked(true); }

bool TFrmChoosepages::ModeAll() const { return RadioButtonAll->isChecked(); }

// These controls sit inside GroupBlank, so while that group is disabled they stay disabled
// whatever is set here; the setting takes effect once the group is enabled again.
void TFrmChoosepages::UpdateToleranceEnabling() {
  const bool on = CheckboxTolerance->isChecked();
  edittolerance->setEnabled(on);
  UpDownTolerance->setEnabled(on);
  BitBtnSetDefault->setEnabled(on);
}

void TFrmChoosepages::RadioButtonAllClick() {
  GroupBlank->setEnabled(true);
  // RadioButtonPartClick disables this panel explicitly, and enabling its parent does not undo
  // that, so the state is worked out again from the check box.
  PanelMargins->setEnabled(CheckboxArea->isChecked());
  GroupPart->setEnabled(false);
  UpdateToleranceEnabling();
}

void TFrmChoosepages::RadioButtonPartClick() {
  PanelMargins->setEnabled(false);
  GroupBlank->setEnabled(false);
  GroupPart->setEnabled(true);
}

void TFrmChoosepages::CheckboxAreaClick() {
  PanelMargins->setEnabled(CheckboxArea->isChecked());
  // Changing the crop option drops a pending update; the next click on a margin arrow enables the
  // button again.
  BitBtnUpdate->setEnabled(false);
}

void TFrmChoosepages::CheckboxToleranceClick() { UpdateToleranceEnabling(); }

void TFrmChoosepages::BitBtnSetDefaultClick() {
  edittolerance->setText(DefaultToleranceText());
  UpDownTolerance->SetPosition(5);
  // Unticking disables the tolerance controls, this button included, until the box is ticked
  // again.
  CheckboxTolerance->setChecked(false);
  // Needed when the box was already unticked, as setChecked then emits no signal.
  UpdateToleranceEnabling();
}

void TFrmChoosepages::BitBtnUpdateClick() {
  // Drawing the margins on the preview belongs to the preview widget.
  BitBtnUpdate->setEnabled(false);
}

void TFrmChoosepages::FormActivate() {
  try {
    QString v = m_store.Read(QStringLiteral("PartPagesValue"));
    // Here and below, an empty stored value leaves the control as it was: the constructor's value
    // on the first showing, or what an earlier showing left there.
    if (!v.isEmpty()) editPart->setText(v);
    v = m_store.Read(QStringLiteral("ChkBoxTolerance"));
    // A change of state runs CheckboxToleranceClick through the `toggled` connection; the crop box
    // below behaves likewise.
    if (!v.isEmpty()) CheckboxTolerance->setChecked(RegToBool(v));
    v = m_store.Read(QStringLiteral("ChkBoxSetArea"));
    if (!v.isEmpty()) CheckboxArea->setChecked(RegToBool(v));
    v = m_store.Read(QStringLiteral("ToleranceValue"));
    if (!v.isEmpty()) ApplyToleranceText(v);
    const std::pair<const char*, QLineEdit*> margins[] = {
        {"TopValue", editTop}, {"BottomValue", editBottom}, {"LeftValue", editLeft}, {"RightValue", editRight}};
    for (const auto& [name, edit] : margins) {
      v = m_store.Read(QString::fromLatin1(name));
      if (!v.isEmpty()) ApplyMarginText(edit, v);
    }
  } catch (const EConvertError& e) {
    m_messages.Error(QString::fromLatin1(kConvertErrorCaption), e.Message());
  }
  // The row decides the mode, not the store: a text other than the blank-page text selects part
  // pages. This comes after the catch so that a bad stored value cannot skip it.
  if (m_rowPages != QLatin1String(kAllBlankPages)) {
    SetModeAll(false);
    // Called by hand because SetModeAll does not run the click handler.
    RadioButtonPartClick();
  } else {
    SetModeAll(true);
    GroupBlank->setEnabled(true);
    PanelMargins->setEnabled(CheckboxArea->isChecked());
    GroupPart->setEnabled(false);
    BitBtnUpdate->setEnabled(false);
  }
  // Comes last, so the enabling matches the check box after all loading, even when an exception
  // cut the loading short.
  UpdateToleranceEnabling();
}

void TFrmChoosepages::btnOKClick() {
  if (ModeAll()) {
    m_rowPages = QString::fromLatin1(kAllBlankPages);
  } else {
    // Leaves the dialog open with the row text and the store untouched.
    if (editPart->text().trimmed().isEmpty()) return;
    // The row receives the text as typed, while the stored copy below is trimmed.
    m_rowPages = editPart->text();
  }
  m_store.Write(QStringLiteral("AllBlankPages"), BoolToReg(RadioButtonAll->isChecked()));
  m_store.Write(QStringLiteral("PartPages"), QString());
  m_store.Write(QStringLiteral("AllBlankPages"), QString());
  m_store.Write(QStringLiteral("PartPages"), BoolToReg(RadioButtonPart->isChecked()));
  m_store.Write(QStringLiteral("PartPagesValue"), editPart->text().trimmed());
  m_store.Write(QStringLiteral("ChkBoxTolerance"), BoolToReg(CheckboxTolerance->isChecked()));
  m_store.Write(QStringLiteral("ToleranceValue"), edittolerance->text().trimmed());
  m_store.Write(QStringLiteral("ChkBoxSetArea"), BoolToReg(CheckboxArea->isChecked()));
  m_store.Write(QStringLiteral("TopValue"), editTop->text().trimmed());
  m_store.Write(QStringLiteral("BottomValue"), editBottom->text().trimmed());
  m_store.Write(QStringLiteral("LeftValue"), editLeft->text().trimmed());
  m_store.Write(QStringLiteral("RightValue"), editRight->text().trimmed());
  // Closes the dialog last, when the row text and the stored values are already in place for the
  // caller.
  accept();
}

// Leaves the row text and the store unchanged.
void TFrmChoosepages::btnCancelClick() { reject(); }

}  // namespace leafcutter::ui
