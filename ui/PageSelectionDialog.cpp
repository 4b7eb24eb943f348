#include "ui/PageSelectionDialog.h"

#include "app/BlankPageRemove.h"
#include "app/PageSelection.h"

#include "platform/BackgroundWorker.h"

#include "ui/MessageBoxes.h"
#include "ui/PagePreviewView.h"
#include "ui/SettingsStore.h"
#include "ui/SheetStrip.h"
#include "ui/UpDown.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QStackedLayout>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace leafcutter::ui {

namespace {

constexpr int kIndent = 20;

QLineEdit* MakeMarginEdit(QWidget* parent) {
  auto* edit = new QLineEdit(QStringLiteral("0"), parent);
  edit->setReadOnly(true);
  edit->setFixedWidth(56);
  edit->setAlignment(Qt::AlignRight);
  return edit;
}

// Tolerance in thousandths, halves to the even neighbour, kept inside int range.
int Thousandths(double value) {
  const double scaled = std::nearbyint(value * 1000.0);
  return static_cast<int>(std::clamp(scaled, -1.0e9, 1.0e9));
}

// A margin field's whole number of pixels; false for anything else.
bool MarginValue(const QLineEdit* edit, std::int64_t& value) {
  bool ok = false;
  value = edit->text().trimmed().toLongLong(&ok);
  return ok && value >= 0;
}

QImage ToImage(const blank::Raster& raster) {
  if (raster.PixelCount() == 0) return {};
  return QImage(raster.Row(0), raster.Width(), raster.Height(), static_cast<qsizetype>(raster.Stride()),
                QImage::Format_BGR888)
      .copy();
}

QToolButton* MakeToolButton(QWidget* parent, QStyle::StandardPixmap icon, const QString& text,
                            const QString& hint) {
  auto* b = new QToolButton(parent);
  if (icon != QStyle::SP_CustomBase) b->setIcon(parent->style()->standardIcon(icon));
  b->setText(text);
  b->setToolTip(hint);
  b->setToolButtonStyle(icon != QStyle::SP_CustomBase ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextOnly);
  b->setAutoRaise(true);
  return b;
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
  struct Margin {
    const char* caption;
    QLineEdit* edit;
    TUpDown* upDown;
    int row;
    int col;
  };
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
    QLineEdit* edit = m.edit;
    connect(m.upDown, &TUpDown::Clicked, this, [this, edit](int position) {
      edit->setText(QString::number(position));
      BitBtnUpdate->setEnabled(true);
    });
  }
  ml->setColumnMinimumWidth(3, 28);
  ml->setColumnStretch(8, 1);
  BitBtnUpdate = new QPushButton(QStringLiteral("Update->"), PanelMargins);
  BitBtnUpdate->setEnabled(false);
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
  UpDownTolerance->SetPosition(5);
  BitBtnSetDefault = new QPushButton(QStringLiteral("Default"), GroupBlank);
  BitBtnSetDefault->setAutoDefault(false);
  tol->addWidget(edittolerance);
  tol->addWidget(UpDownTolerance);
  tol->addSpacing(8);
  tol->addWidget(BitBtnSetDefault);
  // "Auto" and "Stop!" share one place; one is in front of the other.
  auto* autoPlace = new QWidget(GroupBlank);
  m_autoStack = new QStackedLayout(autoPlace);
  btnAuto = new QPushButton(QStringLiteral("Auto"), autoPlace);
  BitBtnAutoStop = new QPushButton(QStringLiteral("Stop!"), autoPlace);
  for (QPushButton* b : {btnAuto, BitBtnAutoStop}) {
    b->setAutoDefault(false);
    m_autoStack->addWidget(b);
  }
  tol->addWidget(autoPlace);
  tol->addStretch(1);
  bl->addLayout(tol);
  LabelTolerance = new QLabel(QStringLiteral("Value between 0.0 to 1.0"), GroupBlank);
  LabelTolerance->setIndent(kIndent);
  bl->addWidget(LabelTolerance);
  auto* fuzz = new QHBoxLayout;
  fuzz->setSpacing(4);
  LabelFuzz = new QLabel(QStringLiteral("Colour fuzz (%)"), GroupBlank);
  editfuzz = new QLineEdit(QStringLiteral("0"), GroupBlank);
  editfuzz->setFixedWidth(70);
  LabelFuzz->setBuddy(editfuzz);
  UpDownFuzz = new TUpDown(GroupBlank);
  UpDownFuzz->SetRange(0, kFuzzMax);
  UpDownFuzz->SetPosition(0);
  BitBtnScannedPaper = new QPushButton(QStringLiteral("Scanned paper"), GroupBlank);
  BitBtnScannedPaper->setAutoDefault(false);
  fuzz->addWidget(LabelFuzz);
  fuzz->addWidget(editfuzz);
  fuzz->addWidget(UpDownFuzz);
  fuzz->addSpacing(8);
  fuzz->addWidget(BitBtnScannedPaper);
  fuzz->addStretch(1);
  bl->addLayout(fuzz);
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
  PreviewArea->setMinimumSize(460, 440);
  auto* previewLayout = new QVBoxLayout(PreviewArea);
  previewLayout->setContentsMargins(2, 2, 2, 2);
  previewLayout->setSpacing(2);

  auto* bar = new QHBoxLayout;
  bar->setSpacing(2);
  btnGoBack = MakeToolButton(PreviewArea, QStyle::SP_ArrowLeft, QStringLiteral("<"),
                             QStringLiteral("Previous Image"));
  btnGoNext =
      MakeToolButton(PreviewArea, QStyle::SP_ArrowRight, QStringLiteral(">"), QStringLiteral("Next Image"));
  editpageNumber = new QLineEdit(QStringLiteral("1"), PreviewArea);
  editpageNumber->setObjectName(QStringLiteral("editpageNumber"));
  editpageNumber->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(kPageNumberMaxDigits)), editpageNumber));
  editpageNumber->setMaxLength(kPageNumberMaxDigits);
  editpageNumber->setFixedWidth(60);
  editpageNumber->setAlignment(Qt::AlignRight);
  LabelPageCount = new QLabel(PreviewArea);
  LabelPageCount->setObjectName(QStringLiteral("LabelPageCount"));
  btnZoomIn =
      MakeToolButton(PreviewArea, QStyle::SP_CustomBase, QStringLiteral("+"), QStringLiteral("Zoom In"));
  btnZoomOut = MakeToolButton(PreviewArea, QStyle::SP_CustomBase, QStringLiteral("\u2212"),
                              QStringLiteral("Zoom Out"));
  btnFitowidth = MakeToolButton(PreviewArea, QStyle::SP_CustomBase, QStringLiteral("\u2194"),
                                QStringLiteral("Fit to Width"));
  btnFitHeight = MakeToolButton(PreviewArea, QStyle::SP_CustomBase, QStringLiteral("\u2195"),
                                QStringLiteral("Fit to Height"));
  for (QToolButton* b : {btnZoomIn, btnZoomOut, btnFitowidth, btnFitHeight}) b->setMinimumWidth(28);
  bar->addWidget(btnGoBack);
  bar->addWidget(editpageNumber);
  bar->addWidget(LabelPageCount);
  bar->addWidget(btnGoNext);
  bar->addSpacing(10);
  bar->addWidget(btnZoomIn);
  bar->addWidget(btnZoomOut);
  bar->addWidget(btnFitowidth);
  bar->addWidget(btnFitHeight);
  bar->addStretch(1);
  BusyIndicator = new QProgressBar(PreviewArea);
  BusyIndicator->setObjectName(QStringLiteral("PreviewBusyIndicator"));
  BusyIndicator->setRange(0, 0);
  BusyIndicator->setTextVisible(false);
  BusyIndicator->setFixedSize(120, 14);
  QSizePolicy keep = BusyIndicator->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  BusyIndicator->setSizePolicy(keep);
  BusyIndicator->hide();
  bar->addWidget(BusyIndicator);
  previewLayout->addLayout(bar);

  Preview = new TPagePreviewView(PreviewArea);
  previewLayout->addWidget(Preview, 1);

  StatusBar = new QWidget(PreviewArea);
  StatusBar->setObjectName(QStringLiteral("PreviewStatusBar"));
  auto* sl = new QVBoxLayout(StatusBar);
  sl->setContentsMargins(0, 0, 0, 0);
  sl->setSpacing(1);
  auto* panels = new QHBoxLayout;
  panels->setSpacing(2);
  const auto panel = [this, panels](const char* text, int width) {
    auto* label = new QLabel(QString::fromLatin1(text), StatusBar);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    label->setMinimumWidth(width);
    panels->addWidget(label, width);
    return label;
  };
  PanelDimension = panel("Dimension: 0X0", 150);
  PanelX1 = panel("Left: ", 60);
  PanelY1 = panel("Top", 60);
  PanelX2 = panel("Rght:", 60);
  PanelY2 = panel("Bottom: ", 60);
  sl->addLayout(panels);
  PanelNote = new QLabel(StatusBar);
  PanelNote->setObjectName(QStringLiteral("PanelNote"));
  PanelNote->setFrameShape(QFrame::Panel);
  PanelNote->setFrameShadow(QFrame::Sunken);
  PanelNote->setWordWrap(true);
  PanelNote->setTextInteractionFlags(Qt::TextSelectableByMouse);
  sl->addWidget(PanelNote);
  previewLayout->addWidget(StatusBar);

  Timer1 = new QTimer(this);
  Timer1->setSingleShot(true);
  Timer1->setInterval(kFirstPreviewDelayMs);

  // Worker completions run on this dialog's thread; a call still queued when
  // the dialog is gone is dropped.
  const platform::Dispatcher toUiThread = [this](std::function<void()> f) {
    QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
  };
  // The work reports its failures in its results; anything escaping it is a
  // fault worth showing.
  const platform::ErrorShower showError = [this](const std::string& text) {
    m_messages.Error(QStringLiteral("Error"), QString::fromStdString(text));
  };
  m_pageLoad = std::make_unique<platform::TBackgroundWorker>("bgwrkrPageLoad", toUiThread, showError);
  m_auto = std::make_unique<platform::TBackgroundWorker>("bgwrkrAuto", toUiThread, showError);

  auto* root = new QHBoxLayout(this);
  root->setContentsMargins(12, 12, 12, 12);
  root->setSpacing(12);
  root->addWidget(left);
  Strip = new TSheetStrip(this);
  root->addWidget(Strip);
  root->addWidget(PreviewArea, 1);

  connect(RadioButtonAll, &QRadioButton::clicked, this, [this] { RadioButtonAllClick(); });
  connect(RadioButtonPart, &QRadioButton::clicked, this, [this] { RadioButtonPartClick(); });
  connect(CheckboxArea, &QCheckBox::toggled, this, [this] { CheckboxAreaClick(); });
  connect(CheckboxTolerance, &QCheckBox::toggled, this, [this] { CheckboxToleranceClick(); });
  connect(BitBtnSetDefault, &QPushButton::clicked, this, [this] { BitBtnSetDefaultClick(); });
  connect(BitBtnUpdate, &QPushButton::clicked, this, [this] { BitBtnUpdateClick(); });
  connect(UpDownTolerance, &TUpDown::Clicked, this, [this](int p) { UpDownToleranceClick(p); });
  connect(edittolerance, &QLineEdit::textEdited, this, [this] { edittoleranceEdited(); });
  connect(UpDownFuzz, &TUpDown::Clicked, this,
          [this](int p) { editfuzz->setText(FloatToText(static_cast<double>(p))); });
  connect(editfuzz, &QLineEdit::textEdited, this, [this] { editfuzzEdited(); });
  connect(BitBtnScannedPaper, &QPushButton::clicked, this, [this] { BitBtnScannedPaperClick(); });
  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
  connect(btnAuto, &QPushButton::clicked, this, [this] { btnAutoClick(); });
  connect(BitBtnAutoStop, &QPushButton::clicked, this, [this] { BitBtnAutoStopClick(); });
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  connect(editpageNumber, &QLineEdit::textChanged, this, [this] { editpageNumberChange(); });
  connect(btnGoBack, &QToolButton::clicked, this, [this] { btnGoBackClick(); });
  connect(btnGoNext, &QToolButton::clicked, this, [this] { btnGoNextClick(); });
  connect(btnZoomIn, &QToolButton::clicked, Preview, &TPagePreviewView::ZoomIn);
  connect(btnZoomOut, &QToolButton::clicked, Preview, &TPagePreviewView::ZoomOut);
  connect(btnFitowidth, &QToolButton::clicked, Preview, &TPagePreviewView::FitWidth);
  connect(btnFitHeight, &QToolButton::clicked, Preview, &TPagePreviewView::FitHeight);
  connect(Preview, &TPagePreviewView::SelectionChanged, this, [this] { PreviewSelectionChange(); });
  connect(Strip, &TSheetStrip::PageClicked, this,
          [this](int page) { editpageNumber->setText(QString::number(page)); });
  // The blankness figures follow the tolerance, the fuzz and the margins.
  for (QLineEdit* e : {edittolerance, editfuzz, editLeft, editTop, editRight, editBottom})
    connect(e, &QLineEdit::textChanged, this, [this] { UpdatePreviewNote(); });

  // Initial state: blank pages, no crop, tolerance fixed.
  PanelMargins->setEnabled(false);
  GroupPart->setEnabled(false);
  UpdateToleranceEnabling();
  resize(900, 600);
}

TFrmChoosepages::~TFrmChoosepages() {
  // Join the workers while the members their work writes still exist.
  m_auto.reset();
  m_pageLoad.reset();
}

void TFrmChoosepages::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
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
    for (char32_t c : text.toUcs4())
      if (c >= 0x20 && c != 0x7f && app::editPartKeyPress(c) == 0) refused = true;
    if (!chord && refused) return true;  // swallowed
  }
  return QDialog::eventFilter(watched, event);
}

TUpDown* TFrmChoosepages::UpDownOf(QLineEdit* edit) const {
  if (edit == editLeft) return UpDownLeft;
  if (edit == editTop) return UpDownTop;
  if (edit == editRight) return UpDownRight;
  if (edit == editBottom) return UpDownBottom;
  return nullptr;
}

void TFrmChoosepages::ApplyMarginText(QLineEdit* edit, const QString& text) {
  edit->setText(text);
  if (TUpDown* upDown = UpDownOf(edit)) upDown->SetPosition(RegToInt(text));
}

void TFrmChoosepages::ApplyToleranceText(const QString& text) {
  edittolerance->setText(text);
  const double value = RegToFloat(text);
  if (value >= 0.1) UpDownTolerance->SetRange(0, kToleranceWideMax);
  UpDownTolerance->SetPosition(Thousandths(value));
}

void TFrmChoosepages::edittoleranceEdited() {
  // While the user types, a text that is not (yet) a number leaves the up-down
  // where it is instead of interrupting with a message per keystroke.
  try {
    const QString text = edittolerance->text();
    const double value = RegToFloat(text);
    if (value >= 0.1) UpDownTolerance->SetRange(0, kToleranceWideMax);
    UpDownTolerance->SetPosition(Thousandths(value));
  } catch (const EConvertError&) {
  }
}

void TFrmChoosepages::ApplyFuzzText(const QString& text) {
  editfuzz->setText(text);
  UpDownFuzz->SetPosition(
      static_cast<int>(std::clamp(std::nearbyint(RegToFloat(text)), 0.0, double{kFuzzMax})));
}

void TFrmChoosepages::editfuzzEdited() {
  try {
    UpDownFuzz->SetPosition(
        static_cast<int>(std::clamp(std::nearbyint(RegToFloat(editfuzz->text())), 0.0, double{kFuzzMax})));
  } catch (const EConvertError&) {
  }
}

bool TFrmChoosepages::CurrentFuzz(double& fuzz) const {
  try {
    fuzz = RegToFloat(editfuzz->text().trimmed());
  } catch (const EConvertError&) {
    return false;
  }
  return fuzz >= 0 && fuzz <= kFuzzMax;
}

void TFrmChoosepages::BitBtnScannedPaperClick() {
  ApplyFuzzText(QString::number(kScannedPaperFuzz));
  ApplyToleranceText(FloatToText(kScannedPaperToleranceThousandths / 1000.0));
  for (QLineEdit* e : {editLeft, editTop, editRight, editBottom})
    ApplyMarginText(e, QString::number(kScannedPaperMargin));
  if (CheckboxArea->isChecked()) {
    // Already ticked: the toggle handler will not draw the new margins.
    DrawSelectionFromMargins();
    UpdateSelectionPanels();
  } else {
    CheckboxArea->setChecked(true);
  }
}

void TFrmChoosepages::UpDownToleranceClick(int position) {
  const double value = position / 1000.0;
  edittolerance->setText(FloatToText(value));
  if (value >= 0.1) UpDownTolerance->SetRange(0, kToleranceWideMax);
}

void TFrmChoosepages::SetModeAll(bool all) { (all ? RadioButtonAll : RadioButtonPart)->setChecked(true); }

bool TFrmChoosepages::ModeAll() const { return RadioButtonAll->isChecked(); }

void TFrmChoosepages::UpdateToleranceEnabling() {
  const bool on = CheckboxTolerance->isChecked();
  edittolerance->setEnabled(on);
  UpDownTolerance->setEnabled(on);
  BitBtnSetDefault->setEnabled(on);
}

void TFrmChoosepages::RadioButtonAllClick() {
  GroupBlank->setEnabled(true);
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
  const bool on = CheckboxArea->isChecked();
  PanelMargins->setEnabled(on);
  BitBtnUpdate->setEnabled(false);
  Preview->SetSelectionMode(on);
  // Unticking hides the rectangle but keeps the margins, so ticking again
  // brings the same crop back.
  if (on)
    DrawSelectionFromMargins();
  else
    Preview->ClearSelection();
  UpdateSelectionPanels();
  UpdatePreviewNote();
}

void TFrmChoosepages::CheckboxToleranceClick() { UpdateToleranceEnabling(); }

void TFrmChoosepages::BitBtnSetDefaultClick() {
  edittolerance->setText(DefaultToleranceText());
  UpDownTolerance->SetPosition(5);
  CheckboxTolerance->setChecked(false);
  UpdateToleranceEnabling();
}

void TFrmChoosepages::BitBtnUpdateClick() {
  BitBtnUpdate->setEnabled(false);
  DrawSelectionFromMargins();
  UpdateSelectionPanels();
}

void TFrmChoosepages::FormActivate() {
  Timer1->start();
  try {
    QString v = m_store.Read(QStringLiteral("PartPagesValue"));
    if (!v.isEmpty()) editPart->setText(v);
    v = m_store.Read(QStringLiteral("ChkBoxTolerance"));
    if (!v.isEmpty()) CheckboxTolerance->setChecked(RegToBool(v));
    v = m_store.Read(QStringLiteral("ChkBoxSetArea"));
    if (!v.isEmpty()) CheckboxArea->setChecked(RegToBool(v));
    v = m_store.Read(QStringLiteral("ToleranceValue"));
    if (!v.isEmpty()) ApplyToleranceText(v);
    // Stored by later versions only: a missing value is the exact test.
    v = m_store.Read(QStringLiteral("FuzzValue"));
    ApplyFuzzText(v.isEmpty() ? QStringLiteral("0") : v);
    const std::pair<const char*, QLineEdit*> margins[] = {{"TopValue", editTop},
                                                          {"BottomValue", editBottom},
                                                          {"LeftValue", editLeft},
                                                          {"RightValue", editRight}};
    for (const auto& [name, edit] : margins) {
      v = m_store.Read(QString::fromLatin1(name));
      if (!v.isEmpty()) ApplyMarginText(edit, v);
    }
  } catch (const EConvertError& e) {
    m_messages.Error(QString::fromLatin1(kConvertErrorCaption), e.Message());
  }
  if (m_rowPages != QLatin1String(kAllBlankPages)) {
    SetModeAll(false);
    RadioButtonPartClick();
  } else {
    SetModeAll(true);
    GroupBlank->setEnabled(true);
    PanelMargins->setEnabled(CheckboxArea->isChecked());
    GroupPart->setEnabled(false);
    BitBtnUpdate->setEnabled(false);
  }
  UpdateToleranceEnabling();
}

void TFrmChoosepages::btnOKClick() {
  if (ModeAll()) {
    m_rowPages = QString::fromLatin1(kAllBlankPages);
  } else {
    if (editPart->text().trimmed().isEmpty()) return;
    m_rowPages = editPart->text();
  }
  m_store.Write(QStringLiteral("AllBlankPages"), BoolToReg(RadioButtonAll->isChecked()));
  m_store.Write(QStringLiteral("PartPages"), QString());
  m_store.Write(QStringLiteral("AllBlankPages"), QString());
  m_store.Write(QStringLiteral("PartPages"), BoolToReg(RadioButtonPart->isChecked()));
  m_store.Write(QStringLiteral("PartPagesValue"), editPart->text().trimmed());
  m_store.Write(QStringLiteral("ChkBoxTolerance"), BoolToReg(CheckboxTolerance->isChecked()));
  m_store.Write(QStringLiteral("ToleranceValue"), edittolerance->text().trimmed());
  m_store.Write(QStringLiteral("FuzzValue"), editfuzz->text().trimmed());
  m_store.Write(QStringLiteral("ChkBoxSetArea"), BoolToReg(CheckboxArea->isChecked()));
  m_store.Write(QStringLiteral("TopValue"), editTop->text().trimmed());
  m_store.Write(QStringLiteral("BottomValue"), editBottom->text().trimmed());
  m_store.Write(QStringLiteral("LeftValue"), editLeft->text().trimmed());
  m_store.Write(QStringLiteral("RightValue"), editRight->text().trimmed());
  accept();
}

void TFrmChoosepages::btnCancelClick() { reject(); }

void TFrmChoosepages::done(int result) {
  // An Auto result arriving after the dialog closed would change the
  // tolerance the next run uses behind the user's back.
  if (AutoRunning()) BitBtnAutoStopClick();
  QDialog::done(result);
}

// --- preview ---------------------------------------------------------------------

bool TFrmChoosepages::PageLoading() const { return m_pageLoad->IsWorking(); }

void TFrmChoosepages::Timer1Timer() {
  Timer1->stop();
  if (m_rowFile.isEmpty()) return;
  setWindowTitle(QFileInfo(m_rowFile).fileName() + QStringLiteral(" - Settings"));
  if (m_rowPath != m_shownFile) LabelPageCount->clear();
  if (m_rowPath != m_shownFile && m_shown.Rendered) {
    // Another row's file: its figures must not stand beside this one's name
    // when this file has no page of that number.
    m_shown = {};
    Preview->SetImage({});
    Preview->ClearSelection();
    PanelDimension->setText(QStringLiteral("Dimension: 0X0"));
    UpdateSelectionPanels();
    UpdatePreviewNote();
  }
  Strip->SetFile(m_rowFile);
  UpdateStrip();
  if (PageLoading()) {
    m_reloadWanted = true;
    return;
  }
  StartPageLoad();
}

void TFrmChoosepages::editpageNumberChange() {
  if (editpageNumber->text().isEmpty()) {
    editpageNumber->setText(QStringLiteral("1"));  // comes back here
    return;
  }
  if (m_rowFile.isEmpty()) return;
  if (PageLoading()) {
    // Shown once the current page is in, so the field and the preview agree.
    m_reloadWanted = true;
    return;
  }
  StartPageLoad();
}

void TFrmChoosepages::StartPageLoad() {
  m_reloadWanted = false;
  const std::string path = m_rowPath;
  const int page = editpageNumber->text().trimmed().toInt();
  BusyIndicator->show();
  m_pageLoad->OnWork = [this, path, page, password = m_rowPassword](platform::TBackgroundWorker&) {
    m_loadResult = app::RenderPagePreview(path, page, password);
  };
  m_pageLoad->OnWorkComplete = [this, path](bool) {
    BusyIndicator->hide();
    if (m_loadResult.Rendered) m_shownFile = path;
    if (m_loadResult.PageCount > 0 && path == m_rowPath)
      LabelPageCount->setText(QStringLiteral("of %1").arg(m_loadResult.PageCount));
    PageLoaded(std::move(m_loadResult));
    m_loadResult = {};
    if (m_reloadWanted && !m_rowFile.isEmpty()) StartPageLoad();
  };
  m_pageLoad->Start();
}

void TFrmChoosepages::PageLoaded(app::PagePreview page) {
  m_loadNote.clear();
  if (!page.Rendered) {
    // A page outside the file, or one that cannot be rendered, leaves the
    // preview as it was; the reason is worth a line in the status bar.
    if (!page.Missing.empty())
      m_loadNote = QStringLiteral("Page %1 cannot be shown: %2")
                       .arg(page.Page)
                       .arg(QString::fromStdString(page.Missing));
    UpdatePreviewNote();
    return;
  }
  m_shown = std::move(page);
  Preview->SetImage(ToImage(m_shown.Raster));
  Preview->SetSelectionMode(CheckboxArea->isChecked());
  Preview->ClearSelection();
  if (CheckboxArea->isChecked() && ModeAll()) DrawSelectionFromMargins();
  PanelDimension->setText(
      QStringLiteral("Dimension: %1 X %2").arg(Preview->PageWidth()).arg(Preview->PageHeight()));
  UpdateSelectionPanels();
  UpdatePreviewNote();
}

void TFrmChoosepages::btnGoBackClick() {
  if (!PageLoading()) {
    const int page = editpageNumber->text().trimmed().toInt();
    if (page > 1) editpageNumber->setText(QString::number(page - 1));
  }
  Preview->setFocus();
}

void TFrmChoosepages::btnGoNextClick() {
  if (!PageLoading() && !m_rowFile.isEmpty()) {
    try {
      const int count = app::AnalysedPageCount(m_rowPath, nullptr, m_rowPassword);
      const int page = editpageNumber->text().trimmed().toInt();
      if (page < count) editpageNumber->setText(QString::number(page + 1));
    } catch (const std::exception&) {
      // An unreadable file has no next page.
    }
  }
  Preview->setFocus();
}

void TFrmChoosepages::DrawSelectionFromMargins() {
  std::int64_t left, top, right, bottom;
  const bool numbers = MarginValue(editLeft, left) && MarginValue(editTop, top) &&
                       MarginValue(editRight, right) && MarginValue(editBottom, bottom);
  const std::int64_t w = Preview->PageWidth(), h = Preview->PageHeight();
  // A margin of 0 means "no rectangle", as does one that leaves nothing.
  // (Each margin is compared alone first, so the sums cannot overflow.)
  if (!numbers || left == 0 || top == 0 || right == 0 || bottom == 0 || left >= w || right >= w || top >= h ||
      bottom >= h || left + right >= w || top + bottom >= h) {
    Preview->ClearSelection();
    return;
  }
  Preview->SetSelection(QRect(QPoint(static_cast<int>(left), static_cast<int>(top)),
                              QPoint(static_cast<int>(w - right - 1), static_cast<int>(h - bottom - 1))));
}

void TFrmChoosepages::PreviewSelectionChange() {
  const QRect sel = Preview->Selection();
  if (sel.isNull()) {
    for (QLineEdit* e : {editLeft, editTop, editRight, editBottom}) ApplyMarginText(e, QStringLiteral("0"));
  } else {
    ApplyMarginText(editLeft, QString::number(sel.left()));
    ApplyMarginText(editTop, QString::number(sel.top()));
    ApplyMarginText(editRight, QString::number(Preview->PageWidth() - sel.right() - 1));
    ApplyMarginText(editBottom, QString::number(Preview->PageHeight() - sel.bottom() - 1));
  }
  UpdateSelectionPanels();
}

void TFrmChoosepages::UpdateSelectionPanels() {
  const QRect sel = Preview->Selection();
  const bool has = !sel.isNull();
  PanelX1->setText(QStringLiteral("X1: %1").arg(has ? sel.left() : 0));
  PanelY1->setText(QStringLiteral("Y1: %1").arg(has ? sel.top() : 0));
  PanelX2->setText(QStringLiteral("X2: %1").arg(has ? sel.right() + 1 : 0));
  PanelY2->setText(QStringLiteral("Y2: %1").arg(has ? sel.bottom() + 1 : 0));
}

bool TFrmChoosepages::CurrentCrop(app::CropMargins& crop) const {
  crop = {};
  crop.Enabled = CheckboxArea->isChecked();
  if (!crop.Enabled) return true;
  return MarginValue(editLeft, crop.Left) && MarginValue(editTop, crop.Top) &&
         MarginValue(editRight, crop.Right) && MarginValue(editBottom, crop.Bottom);
}

void TFrmChoosepages::UpdatePreviewNote() {
  QStringList parts;
  if (m_shown.Rendered) {
    app::CropMargins crop;
    double tolerance = 0;
    bool toleranceOk = true;
    try {
      tolerance = RegToFloat(edittolerance->text().trimmed());
    } catch (const EConvertError&) {
      toleranceOk = false;
    }
    double fuzz = 0;
    const bool fuzzOk = CurrentFuzz(fuzz);
    QString line = QStringLiteral("Page %1: ").arg(m_shown.Page);
    if (!CurrentCrop(crop)) {
      line += QStringLiteral("the crop margins are not whole numbers");
    } else if (!fuzzOk) {
      line += QStringLiteral("the colour fuzz is not a number from 0 to 100");
    } else {
      const app::PreviewJudgement j =
          app::JudgePreview(m_shown.Raster, crop, tolerance, m_shown.Missing, fuzz);
      if (j.Share < 0) {
        line += QStringLiteral("no pixels left inside the crop margins, kept");
      } else {
        line += QStringLiteral("%1 % non-dominant pixels").arg(QLocale().toString(j.Share * 100, 'f', 3));
        if (fuzz > 0) line += QStringLiteral(" (colour fuzz %1 %)").arg(editfuzz->text().trimmed());
        if (!toleranceOk)
          line += QStringLiteral(", the tolerance is not a number");
        else if (!m_shown.Missing.empty())
          line += QStringLiteral(", kept");
        else
          line += j.Blank ? QStringLiteral(", blank at %1").arg(edittolerance->text().trimmed())
                          : QStringLiteral(", not blank at %1").arg(edittolerance->text().trimmed());
      }
    }
    parts << line;
    if (!m_shown.Missing.empty())
      parts << QStringLiteral("Not drawn: %1").arg(QString::fromStdString(m_shown.Missing));
  }
  if (!m_loadNote.isEmpty()) parts << m_loadNote;
  if (!m_autoNote.isEmpty()) parts << m_autoNote;
  PanelNote->setText(parts.join(QLatin1Char('\n')));
  UpdateStrip();
}

void TFrmChoosepages::UpdateStrip() {
  app::BlankJudgeSettings judge;
  app::RunSettings texts;
  try {
    judge.Tolerance = RegToFloat(edittolerance->text().trimmed());
    judge.ToleranceValid = true;
  } catch (const EConvertError&) {
  }
  judge.FuzzValid = CurrentFuzz(judge.Fuzz);
  app::CropMargins crop;
  judge.Crop = CheckboxArea->isChecked();
  judge.CropValid = CurrentCrop(crop);
  judge.Left = crop.Left;
  judge.Top = crop.Top;
  judge.Right = crop.Right;
  judge.Bottom = crop.Bottom;
  texts.Tolerance = edittolerance->text().trimmed().toStdString();
  texts.Fuzz = editfuzz->text().trimmed().toStdString();
  Strip->SetJudging(judge, texts);
}

// --- Auto --------------------------------------------------------------------------

bool TFrmChoosepages::AutoRunning() const { return m_auto->IsWorking(); }

bool TFrmChoosepages::AutoInFront() const { return m_autoStack->currentWidget() == btnAuto; }

void TFrmChoosepages::ShowAutoInFront(bool autoInFront) {
  m_autoStack->setCurrentWidget(autoInFront ? static_cast<QWidget*>(btnAuto) : BitBtnAutoStop);
}

void TFrmChoosepages::btnAutoClick() {
  // After "Stop!" the abandoned render may still be finishing.
  if (AutoRunning()) return;
  m_autoNote.clear();
  app::CropMargins crop;
  if (!CurrentCrop(crop)) {
    m_autoNote = QStringLiteral("Auto: the crop margins are not whole numbers.");
    UpdatePreviewNote();
    return;
  }
  double fuzz = 0;
  if (!CurrentFuzz(fuzz)) {
    m_autoNote = QStringLiteral("Auto: the colour fuzz is not a number from 0 to 100.");
    UpdatePreviewNote();
    return;
  }
  ShowAutoInFront(false);
  m_autoStopped = false;
  const std::string path = m_rowPath;
  const int page = std::max(1, editpageNumber->text().trimmed().toInt());
  m_auto->OnWork = [this, path, page, crop, fuzz,
                    password = m_rowPassword](platform::TBackgroundWorker& worker) {
    m_autoResult = app::ComputeAutoTolerance(path, page, crop, fuzz, password);
    if (worker.CancellationPending()) worker.AcceptCancellation();
  };
  m_auto->OnWorkComplete = [this](bool cancelled) {
    btnAuto->setEnabled(true);
    const app::AutoTolerance result = std::move(m_autoResult);
    m_autoResult = {};
    if (cancelled || m_autoStopped) return;
    ShowAutoInFront(true);
    if (result.Thousandths > 0) {
      ApplyToleranceText(FloatToText(result.Thousandths / 1000.0));
    } else {
      // The field keeps its value; say why nothing was found.
      m_autoNote = QStringLiteral("Auto found no tolerance: %1.").arg(QString::fromStdString(result.Missing));
    }
    UpdatePreviewNote();
  };
  m_auto->Start();
}

void TFrmChoosepages::BitBtnAutoStopClick() {
  m_autoStopped = true;
  if (AutoRunning()) {
    m_auto->Cancel();
    btnAuto->setEnabled(false);  // until the abandoned render is finished
  }
  ShowAutoInFront(true);
}

}  // namespace leafcutter::ui
