/*
 * Runs the dialog that chooses a file's pages: either the blank ones, judged by crop margins,
 * tolerance and colour fuzz, or a typed list. The edit fields hold the values; the up-downs and
 * the rectangle in the preview are set from them or write to them, and their textChanged signals
 * refresh the figures and the strip. Rendering a page and searching for a tolerance run on two
 * background workers, whose results are taken over in completions on the dialog's thread. The row
 * members name the file and its page choice and are read after the dialog is shown; OK writes the
 * choice back and stores the values.
 */
#include "ui/PageSelectionDialog.h"

#include "app/BlankPagesJob.h"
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

// Left indent in pixels of controls that belong to the radio button or check box above them.
constexpr int kIndent = 20;

// The field is read-only, so its text comes from code: the up-down, the stored settings, the drawn
// rectangle or the scanned paper preset.
QLineEdit* MakeMarginEdit(QWidget* parent) {
  auto* edit = new QLineEdit(QStringLiteral("0"), parent);
  edit->setReadOnly(true);
  edit->setFixedWidth(56);
  edit->setAlignment(Qt::AlignRight);
  return edit;
}

// Tolerance in thousandths, halves to the even neighbour, kept inside int range.
int Thousandths(double value) {
  // Rounded rather than cut off, as a decimal fraction times 1000 may land just below the whole
  // number. The clamp precedes the cast because casting a double beyond the int range is
  // undefined.
  const double scaled = std::nearbyint(value * 1000.0);
  return static_cast<int>(std::clamp(scaled, -1.0e9, 1.0e9));
}

// A margin field's whole number of pixels; false for anything else.
bool MarginValue(const QLineEdit* edit, std::int64_t& value) {
  bool ok = false;
  // An empty or non-numeric text clears ok. A negative number converts, and is refused by the test
  // below, so callers must look at the result before they use value.
  value = edit->text().trimmed().toLongLong(&ok);
  return ok && value >= 0;
}

QImage ToImage(const blank::Raster& raster) {
  if (raster.PixelCount() == 0) return {};
  // This QImage only borrows the raster's rows, with their stride and blue-first byte order. The
  // copy() gives the result its own pixels, so it stays valid when the raster is moved or freed.
  return QImage(raster.Row(0), raster.Width(), raster.Height(), static_cast<qsizetype>(raster.Stride()),
                QImage::Format_BGR888)
      .copy();
}

QToolButton* MakeToolButton(QWidget* parent, QStyle::StandardPixmap icon, const QString& text,
                            const QString& hint) {
  auto* b = new QToolButton(parent);
  // SP_CustomBase serves as the mark for "no icon": such a button shows its text, the others show
  // only the icon.
  if (icon != QStyle::SP_CustomBase) b->setIcon(parent->style()->standardIcon(icon));
  b->setText(text);
  b->setToolTip(hint);
  b->setToolButtonStyle(icon != QStyle::SP_CustomBase ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextOnly);
  b->setAutoRaise(true);
  return b;
}

}  // namespace

TPageSelectionDialog::TPageSelectionDialog(TSettingsStore& store, IMessageBoxes& messages, QWidget* parent)
    : QDialog(parent), m_store(store), m_messages(messages) {
  setObjectName(QStringLiteral("FrmChoosepages"));
  setWindowTitle(QStringLiteral("Settings"));
  setModal(true);

  auto* left = new QWidget(this);
  left->setFixedWidth(350);
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->setSpacing(6);

  // Blank pages.
  RadioAllBlank = new QRadioButton(QString::fromLatin1(kAllBlankPages), left);
  RadioAllBlank->setChecked(true);
  leftLayout->addWidget(RadioAllBlank);
  GroupBlank = new QWidget(left);
  auto* blankLayout = new QVBoxLayout(GroupBlank);
  blankLayout->setContentsMargins(kIndent, 0, 0, 0);
  blankLayout->setSpacing(6);
  CheckboxCrop = new QCheckBox(QStringLiteral("Crop scanned pdf pages to cut the dark edges:"), GroupBlank);
  blankLayout->addWidget(CheckboxCrop);

  PanelMargins = new QWidget(GroupBlank);
  auto* marginsLayout = new QGridLayout(PanelMargins);
  marginsLayout->setContentsMargins(kIndent, 0, 0, 0);
  marginsLayout->setHorizontalSpacing(4);
  EditMarginLeft = MakeMarginEdit(PanelMargins);
  EditMarginTop = MakeMarginEdit(PanelMargins);
  EditMarginRight = MakeMarginEdit(PanelMargins);
  EditMarginBottom = MakeMarginEdit(PanelMargins);
  UpDownMarginLeft = new TUpDown(PanelMargins);
  UpDownMarginTop = new TUpDown(PanelMargins);
  UpDownMarginRight = new TUpDown(PanelMargins);
  UpDownMarginBottom = new TUpDown(PanelMargins);
  struct Margin {
    const char* caption;
    QLineEdit* edit;
    TUpDown* upDown;
    int row;
    int col;
  };
  const Margin margins[] = {{"Left:", EditMarginLeft, UpDownMarginLeft, 0, 0},
                            {"Top:", EditMarginTop, UpDownMarginTop, 0, 4},
                            {"Right:", EditMarginRight, UpDownMarginRight, 1, 0},
                            {"Bottom:", EditMarginBottom, UpDownMarginBottom, 1, 4}};
  for (const Margin& m : margins) {
    // The range goes in before any position is set, so stored or drawn margins meet the final
    // limits.
    m.upDown->SetRange(0, kMaxMargin);
    auto* caption = new QLabel(QString::fromLatin1(m.caption), PanelMargins);
    caption->setBuddy(m.edit);
    marginsLayout->addWidget(caption, m.row, m.col);
    marginsLayout->addWidget(m.edit, m.row, m.col + 1);
    marginsLayout->addWidget(m.upDown, m.row, m.col + 2);
    marginsLayout->addWidget(new QLabel(QStringLiteral("Px"), PanelMargins), m.row, m.col + 3);
    QLineEdit* edit = m.edit;
    // The edit pointer is captured by value because m refers to an element of a local array that
    // is gone when the signal comes. ButtonUpdateSelection does not exist yet at this point; it is
    // looked up through this at the time of the click.
    connect(m.upDown, &TUpDown::Clicked, this, [this, edit](int position) {
      edit->setText(QString::number(position));
      // A step changes the field and, through textChanged, the figures at once. The rectangle
      // waits until the user presses this button.
      ButtonUpdateSelection->setEnabled(true);
    });
  }
  marginsLayout->setColumnMinimumWidth(3, 28);
  marginsLayout->setColumnStretch(8, 1);
  ButtonUpdateSelection = new QPushButton(QStringLiteral("Update->"), PanelMargins);
  ButtonUpdateSelection->setEnabled(false);
  // Push buttons in a QDialog are auto-default, so a focused one would take the Enter key. It is
  // switched off here and on the other buttons to leave Enter to OK.
  ButtonUpdateSelection->setAutoDefault(false);
  marginsLayout->addWidget(ButtonUpdateSelection, 2, 4, 1, 4, Qt::AlignLeft);
  blankLayout->addWidget(PanelMargins);

  CheckboxTolerance = new QCheckBox(QStringLiteral("Set tolerance value of blank page:"), GroupBlank);
  blankLayout->addWidget(CheckboxTolerance);
  auto* toleranceRow = new QHBoxLayout;
  toleranceRow->setContentsMargins(kIndent, 0, 0, 0);
  toleranceRow->setSpacing(4);
  EditTolerance = new QLineEdit(DefaultToleranceText(), GroupBlank);
  EditTolerance->setFixedWidth(70);
  UpDownTolerance = new TUpDown(GroupBlank);
  UpDownTolerance->SetRange(0, kToleranceNarrowMax);
  // Positions count thousandths: ToleranceStepped divides by 1000, so 5 stands for 0.005.
  UpDownTolerance->SetPosition(5);
  ButtonDefaultTolerance = new QPushButton(QStringLiteral("Default"), GroupBlank);
  ButtonDefaultTolerance->setAutoDefault(false);
  toleranceRow->addWidget(EditTolerance);
  toleranceRow->addWidget(UpDownTolerance);
  toleranceRow->addSpacing(8);
  toleranceRow->addWidget(ButtonDefaultTolerance);
  // "Auto" and "Stop!" share one place; one is in front of the other.
  auto* autoPlace = new QWidget(GroupBlank);
  m_autoStack = new QStackedLayout(autoPlace);
  ButtonAuto = new QPushButton(QStringLiteral("Auto"), autoPlace);
  ButtonAutoStop = new QPushButton(QStringLiteral("Stop!"), autoPlace);
  // QStackedLayout makes the first widget added the current one, so Auto must come first in this
  // list to be in front at the start.
  for (QPushButton* b : {ButtonAuto, ButtonAutoStop}) {
    b->setAutoDefault(false);
    m_autoStack->addWidget(b);
  }
  toleranceRow->addWidget(autoPlace);
  toleranceRow->addStretch(1);
  blankLayout->addLayout(toleranceRow);
  LabelTolerance = new QLabel(QStringLiteral("Value between 0.0 to 1.0"), GroupBlank);
  LabelTolerance->setIndent(kIndent);
  blankLayout->addWidget(LabelTolerance);
  auto* fuzzRow = new QHBoxLayout;
  fuzzRow->setSpacing(4);
  LabelFuzz = new QLabel(QStringLiteral("Colour fuzz (%)"), GroupBlank);
  EditFuzz = new QLineEdit(QStringLiteral("0"), GroupBlank);
  EditFuzz->setFixedWidth(70);
  LabelFuzz->setBuddy(EditFuzz);
  UpDownFuzz = new TUpDown(GroupBlank);
  UpDownFuzz->SetRange(0, kFuzzMax);
  // Unlike the tolerance, the fuzz moves in whole percent, so position and value are the same
  // number.
  UpDownFuzz->SetPosition(0);
  ButtonScannedPaper = new QPushButton(QStringLiteral("Scanned paper"), GroupBlank);
  ButtonScannedPaper->setAutoDefault(false);
  fuzzRow->addWidget(LabelFuzz);
  fuzzRow->addWidget(EditFuzz);
  fuzzRow->addWidget(UpDownFuzz);
  fuzzRow->addSpacing(8);
  fuzzRow->addWidget(ButtonScannedPaper);
  fuzzRow->addStretch(1);
  blankLayout->addLayout(fuzzRow);
  leftLayout->addWidget(GroupBlank);
  leftLayout->addSpacing(10);

  // Listed pages.
  RadioPartPages = new QRadioButton(QStringLiteral("Only Part Page(s)"), left);
  leftLayout->addWidget(RadioPartPages);
  GroupPart = new QWidget(left);
  auto* partLayout = new QHBoxLayout(GroupPart);
  partLayout->setContentsMargins(kIndent, 0, 0, 0);
  EditPartPages = new QLineEdit(GroupPart);
  EditPartPages->setToolTip(QStringLiteral("[e.g. 2,5, 9-10]"));
  // Sends the field's key presses through eventFilter, which drops characters that a page list
  // cannot hold.
  EditPartPages->installEventFilter(this);
  LabelPartHint = new QLabel(QStringLiteral("[e.g. 2,5, 9-10]"), GroupPart);
  partLayout->addWidget(EditPartPages, 1);
  partLayout->addWidget(LabelPartHint);
  leftLayout->addWidget(GroupPart);
  leftLayout->addStretch(1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  ButtonOk = new QPushButton(QStringLiteral("OK"), left);
  ButtonCancel = new QPushButton(QStringLiteral("Cancel"), left);
  ButtonOk->setDefault(true);
  ButtonCancel->setAutoDefault(false);
  for (QPushButton* b : {ButtonOk, ButtonCancel}) b->setMinimumWidth(90);
  buttons->addWidget(ButtonOk);
  buttons->addWidget(ButtonCancel);
  leftLayout->addLayout(buttons);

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
  ButtonPreviousPage = MakeToolButton(PreviewArea, QStyle::SP_ArrowLeft, QStringLiteral("<"),
                                      QStringLiteral("Previous Image"));
  ButtonNextPage =
      MakeToolButton(PreviewArea, QStyle::SP_ArrowRight, QStringLiteral(">"), QStringLiteral("Next Image"));
  EditPageNumber = new QLineEdit(QStringLiteral("1"), PreviewArea);
  EditPageNumber->setObjectName(QStringLiteral("editpageNumber"));
  // Zero digits are allowed so that the user can clear the field; PageNumberChanged then puts 1
  // back. The pattern also keeps out signs and spaces.
  EditPageNumber->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(kPageNumberMaxDigits)), EditPageNumber));
  EditPageNumber->setMaxLength(kPageNumberMaxDigits);
  EditPageNumber->setFixedWidth(60);
  EditPageNumber->setAlignment(Qt::AlignRight);
  LabelPageCount = new QLabel(PreviewArea);
  LabelPageCount->setObjectName(QStringLiteral("LabelPageCount"));
  ButtonZoomIn =
      MakeToolButton(PreviewArea, QStyle::SP_CustomBase, QStringLiteral("+"), QStringLiteral("Zoom In"));
  ButtonZoomOut = MakeToolButton(PreviewArea, QStyle::SP_CustomBase, QStringLiteral("\u2212"),
                                 QStringLiteral("Zoom Out"));
  ButtonFitWidth = MakeToolButton(PreviewArea, QStyle::SP_CustomBase, QStringLiteral("\u2194"),
                                  QStringLiteral("Fit to Width"));
  ButtonFitHeight = MakeToolButton(PreviewArea, QStyle::SP_CustomBase, QStringLiteral("\u2195"),
                                   QStringLiteral("Fit to Height"));
  for (QToolButton* b : {ButtonZoomIn, ButtonZoomOut, ButtonFitWidth, ButtonFitHeight})
    b->setMinimumWidth(28);
  bar->addWidget(ButtonPreviousPage);
  bar->addWidget(EditPageNumber);
  bar->addWidget(LabelPageCount);
  bar->addWidget(ButtonNextPage);
  bar->addSpacing(10);
  bar->addWidget(ButtonZoomIn);
  bar->addWidget(ButtonZoomOut);
  bar->addWidget(ButtonFitWidth);
  bar->addWidget(ButtonFitHeight);
  bar->addStretch(1);
  BusyIndicator = new QProgressBar(PreviewArea);
  BusyIndicator->setObjectName(QStringLiteral("PreviewBusyIndicator"));
  // An empty range makes QProgressBar show a moving busy bar instead of a percentage.
  BusyIndicator->setRange(0, 0);
  BusyIndicator->setTextVisible(false);
  BusyIndicator->setFixedSize(120, 14);
  QSizePolicy keep = BusyIndicator->sizePolicy();
  // The hidden bar keeps its place, so the tool bar does not shift each time a page load starts or
  // ends.
  keep.setRetainSizeWhenHidden(true);
  BusyIndicator->setSizePolicy(keep);
  BusyIndicator->hide();
  bar->addWidget(BusyIndicator);
  previewLayout->addLayout(bar);

  Preview = new TPagePreviewView(PreviewArea);
  previewLayout->addWidget(Preview, 1);

  StatusBar = new QWidget(PreviewArea);
  StatusBar->setObjectName(QStringLiteral("PreviewStatusBar"));
  auto* statusLayout = new QVBoxLayout(StatusBar);
  statusLayout->setContentsMargins(0, 0, 0, 0);
  statusLayout->setSpacing(1);
  auto* panels = new QHBoxLayout;
  panels->setSpacing(2);
  // The width serves twice, as the minimum in pixels and as the stretch factor, so spare room is
  // shared in the same proportions: 150 to 60 for the first two panels.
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
  statusLayout->addLayout(panels);
  PanelNote = new QLabel(StatusBar);
  PanelNote->setObjectName(QStringLiteral("PanelNote"));
  PanelNote->setFrameShape(QFrame::Panel);
  PanelNote->setFrameShadow(QFrame::Sunken);
  PanelNote->setWordWrap(true);
  PanelNote->setTextInteractionFlags(Qt::TextSelectableByMouse);
  statusLayout->addWidget(PanelNote);
  previewLayout->addWidget(StatusBar);

  TimerFirstPreview = new QTimer(this);
  // Fires once per start; ApplyStoredSettings starts it each time the dialog is shown, and
  // FirstPreviewDue then loads the page.
  TimerFirstPreview->setSingleShot(true);
  TimerFirstPreview->setInterval(kFirstPreviewDelayMs);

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
  // Two workers, so a search for a tolerance does not hold up page loads. Each writes its own
  // result member, m_loadResult or m_autoResult.
  m_pageLoad = std::make_unique<platform::TBackgroundWorker>("bgwrkrPageLoad", toUiThread, showError);
  m_auto = std::make_unique<platform::TBackgroundWorker>("bgwrkrAuto", toUiThread, showError);

  auto* root = new QHBoxLayout(this);
  root->setContentsMargins(12, 12, 12, 12);
  root->setSpacing(12);
  root->addWidget(left);
  Strip = new TSheetStrip(this);
  root->addWidget(Strip);
  root->addWidget(PreviewArea, 1);

  // The connections come after all the widgets are built, because the handlers reach many of them.
  // The radio buttons use clicked, which setChecked does not emit, so code that changes the mode
  // must set the enabling of the groups itself.
  connect(RadioAllBlank, &QRadioButton::clicked, this, [this] { AllBlankClicked(); });
  connect(RadioPartPages, &QRadioButton::clicked, this, [this] { PartPagesClicked(); });
  // toggled is emitted for changes by code too, so ticking the box from stored settings or from
  // the scanned paper preset also runs CropToggled. It is not emitted when the state stays the
  // same.
  connect(CheckboxCrop, &QCheckBox::toggled, this, [this] { CropToggled(); });
  connect(CheckboxTolerance, &QCheckBox::toggled, this, [this] { ToleranceCheckToggled(); });
  connect(ButtonDefaultTolerance, &QPushButton::clicked, this, [this] { DefaultToleranceClicked(); });
  connect(ButtonUpdateSelection, &QPushButton::clicked, this, [this] { UpdateSelectionClicked(); });
  connect(UpDownTolerance, &TUpDown::Clicked, this, [this](int p) { ToleranceStepped(p); });
  // textEdited reports typing only. Text set by ApplyToleranceText or ToleranceStepped does not
  // come back here, where it would set the up-down a second time.
  connect(EditTolerance, &QLineEdit::textEdited, this, [this] { ToleranceEdited(); });
  connect(UpDownFuzz, &TUpDown::Clicked, this,
          [this](int p) { EditFuzz->setText(FloatToText(static_cast<double>(p))); });
  connect(EditFuzz, &QLineEdit::textEdited, this, [this] { FuzzEdited(); });
  connect(ButtonScannedPaper, &QPushButton::clicked, this, [this] { ScannedPaperClicked(); });
  connect(ButtonOk, &QPushButton::clicked, this, [this] { OkClicked(); });
  connect(ButtonCancel, &QPushButton::clicked, this, [this] { CancelClicked(); });
  connect(ButtonAuto, &QPushButton::clicked, this, [this] { AutoClicked(); });
  connect(ButtonAutoStop, &QPushButton::clicked, this, [this] { AutoStopClicked(); });
  connect(TimerFirstPreview, &QTimer::timeout, this, [this] { FirstPreviewDue(); });
  // textChanged and not textEdited: the arrow buttons and the strip turn the page just by setting
  // this text.
  connect(EditPageNumber, &QLineEdit::textChanged, this, [this] { PageNumberChanged(); });
  connect(ButtonPreviousPage, &QToolButton::clicked, this, [this] { PreviousPageClicked(); });
  connect(ButtonNextPage, &QToolButton::clicked, this, [this] { NextPageClicked(); });
  connect(ButtonZoomIn, &QToolButton::clicked, Preview, &TPagePreviewView::ZoomIn);
  connect(ButtonZoomOut, &QToolButton::clicked, Preview, &TPagePreviewView::ZoomOut);
  connect(ButtonFitWidth, &QToolButton::clicked, Preview, &TPagePreviewView::FitWidth);
  connect(ButtonFitHeight, &QToolButton::clicked, Preview, &TPagePreviewView::FitHeight);
  connect(Preview, &TPagePreviewView::SelectionChanged, this, [this] { PreviewSelectionChanged(); });
  connect(Strip, &TSheetStrip::PageClicked, this,
          [this](int page) { EditPageNumber->setText(QString::number(page)); });
  // The blankness figures follow the tolerance, the fuzz and the margins.
  for (QLineEdit* e :
       {EditTolerance, EditFuzz, EditMarginLeft, EditMarginTop, EditMarginRight, EditMarginBottom})
    connect(e, &QLineEdit::textChanged, this, [this] { UpdatePreviewNote(); });

  // Initial state: blank pages, no crop, tolerance fixed.
  PanelMargins->setEnabled(false);
  GroupPart->setEnabled(false);
  UpdateToleranceEnabling();
  resize(900, 600);
}

TPageSelectionDialog::~TPageSelectionDialog() {
  // Join the workers while the members their work writes still exist.
  m_auto.reset();
  m_pageLoad.reset();
}

void TPageSelectionDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The zero timer lets the show event finish first. The settings are applied from the event loop,
  // so a message box about a bad stored value does not open in the middle of showing the dialog.
  QTimer::singleShot(0, this, [this] { ApplyStoredSettings(); });
}

bool TPageSelectionDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == EditPartPages && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    // Only typed characters are filtered; editing keys and Ctrl chords
    // (copy, paste, select all) keep working. A character outside the basic
    // plane arrives as two UTF-16 units and is judged as one.
    const bool chord = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // One refused character drops the whole key press. Control characters below 0x20 and 0x7f are
    // let through, since Backspace, Tab, Enter and Delete can arrive as such text.
    bool refused = false;
    for (char32_t c : text.toUcs4())
      if (c >= 0x20 && c != 0x7f && app::editPartKeyPress(c) == 0) refused = true;
    if (!chord && refused) return true;  // swallowed
  }
  return QDialog::eventFilter(watched, event);
}

// Pairs a margin field with its up-down; any other field gives null, which ApplyMarginText checks
// for.
TUpDown* TPageSelectionDialog::UpDownOf(QLineEdit* edit) const {
  if (edit == EditMarginLeft) return UpDownMarginLeft;
  if (edit == EditMarginTop) return UpDownMarginTop;
  if (edit == EditMarginRight) return UpDownMarginRight;
  if (edit == EditMarginBottom) return UpDownMarginBottom;
  return nullptr;
}

// Sets the field and its up-down together. The text goes in first and stays even when RegToInt
// throws EConvertError; the up-down then keeps its position and the caller has to handle the
// exception.
void TPageSelectionDialog::ApplyMarginText(QLineEdit* edit, const QString& text) {
  edit->setText(text);
  if (TUpDown* upDown = UpDownOf(edit)) upDown->SetPosition(RegToInt(text));
}

// Shows the text exactly as given and moves the up-down to match. If the text is not a number the
// exception leaves through here, with the field already changed and the up-down untouched.
void TPageSelectionDialog::ApplyToleranceText(const QString& text) {
  EditTolerance->setText(text);
  const double value = RegToFloat(text);
  // Widened before the position is set, so that 0.25, which is position 250, is measured against
  // the wide range. The range is not narrowed again during the life of the dialog.
  if (value >= 0.1) UpDownTolerance->SetRange(0, kToleranceWideMax);
  UpDownTolerance->SetPosition(Thousandths(value));
}

void TPageSelectionDialog::ToleranceEdited() {
  // While the user types, a text that is not (yet) a number leaves the up-down
  // where it is instead of interrupting with a message per keystroke.
  try {
    const QString text = EditTolerance->text();
    const double value = RegToFloat(text);
    if (value >= 0.1) UpDownTolerance->SetRange(0, kToleranceWideMax);
    UpDownTolerance->SetPosition(Thousandths(value));
  } catch (const EConvertError&) {
  }
}

void TPageSelectionDialog::ApplyFuzzText(const QString& text) {
  EditFuzz->setText(text);
  // Rounded to a whole percent and held between 0 and kFuzzMax for the up-down only. The field
  // keeps the text as given, so 12.3 stays in the field while the up-down stands at 12.
  UpDownFuzz->SetPosition(
      static_cast<int>(std::clamp(std::nearbyint(RegToFloat(text)), 0.0, double{kFuzzMax})));
}

void TPageSelectionDialog::FuzzEdited() {
  // As with the tolerance, a text that is not a number leaves the up-down where it is.
  try {
    UpDownFuzz->SetPosition(
        static_cast<int>(std::clamp(std::nearbyint(RegToFloat(EditFuzz->text())), 0.0, double{kFuzzMax})));
  } catch (const EConvertError&) {
  }
}

// False for a text that is not a number and for one outside 0 to kFuzzMax. In the second case fuzz
// has already been assigned, so it may be used only when the result is true.
bool TPageSelectionDialog::CurrentFuzz(double& fuzz) const {
  try {
    fuzz = RegToFloat(EditFuzz->text().trimmed());
  } catch (const EConvertError&) {
    return false;
  }
  return fuzz >= 0 && fuzz <= kFuzzMax;
}

void TPageSelectionDialog::ScannedPaperClicked() {
  ApplyFuzzText(QString::number(kScannedPaperFuzz));
  ApplyToleranceText(FloatToText(kScannedPaperToleranceThousandths / 1000.0));
  // The margins are filled in before the crop box is ticked, because ticking it runs CropToggled,
  // which draws the rectangle from these fields.
  for (QLineEdit* e : {EditMarginLeft, EditMarginTop, EditMarginRight, EditMarginBottom})
    ApplyMarginText(e, QString::number(kScannedPaperMargin));
  if (CheckboxCrop->isChecked()) {
    // Already ticked: the toggle handler will not draw the new margins.
    DrawSelectionFromMargins();
    UpdateSelectionPanels();
  } else {
    CheckboxCrop->setChecked(true);
  }
}

// Turns a step into text: position 7 gives 7 / 1000 = 0.007. When position 100 is reached the
// value is 0.1 and the wide range opens, so that stepping can go on from there.
void TPageSelectionDialog::ToleranceStepped(int position) {
  const double value = position / 1000.0;
  EditTolerance->setText(FloatToText(value));
  if (value >= 0.1) UpDownTolerance->SetRange(0, kToleranceWideMax);
}

// Checking one radio button unchecks the other, as both have the same parent. The groups are not
// enabled or disabled here; callers do that.
void TPageSelectionDialog::SetModeAll(bool all) { (all ? RadioAllBlank : RadioPartPages)->setChecked(true); }

bool TPageSelectionDialog::ModeAll() const { return RadioAllBlank->isChecked(); }

// Covers only the three controls that set the tolerance by hand; Auto and the fuzz controls do not
// depend on the check box. A disabled GroupBlank overrules the result, since a child of a disabled
// widget is disabled too.
void TPageSelectionDialog::UpdateToleranceEnabling() {
  const bool on = CheckboxTolerance->isChecked();
  EditTolerance->setEnabled(on);
  UpDownTolerance->setEnabled(on);
  ButtonDefaultTolerance->setEnabled(on);
}

void TPageSelectionDialog::AllBlankClicked() {
  GroupBlank->setEnabled(true);
  // PartPagesClicked switched this panel off by itself, and a widget disabled that way stays off
  // when its parent is enabled. It has to be set again from the crop box.
  PanelMargins->setEnabled(CheckboxCrop->isChecked());
  GroupPart->setEnabled(false);
  UpdateToleranceEnabling();
}

void TPageSelectionDialog::PartPagesClicked() {
  PanelMargins->setEnabled(false);
  GroupBlank->setEnabled(false);
  GroupPart->setEnabled(true);
}

void TPageSelectionDialog::CropToggled() {
  const bool on = CheckboxCrop->isChecked();
  PanelMargins->setEnabled(on);
  // The rectangle is drawn from the current margins below, so no step is left waiting for the
  // Update button.
  ButtonUpdateSelection->setEnabled(false);
  Preview->SetSelectionMode(on);
  // Unticking hides the rectangle but keeps the margins, so ticking again
  // brings the same crop back.
  if (on)
    DrawSelectionFromMargins();
  else
    Preview->ClearSelection();
  UpdateSelectionPanels();
  // Needed here because ticking the box changes no text, so none of the textChanged connections
  // refreshes the figures.
  UpdatePreviewNote();
}

void TPageSelectionDialog::ToleranceCheckToggled() { UpdateToleranceEnabling(); }

void TPageSelectionDialog::DefaultToleranceClicked() {
  EditTolerance->setText(DefaultToleranceText());
  UpDownTolerance->SetPosition(5);
  // The default counts as not setting a tolerance, so the box is unticked, which also disables
  // this button along with the field.
  CheckboxTolerance->setChecked(false);
  UpdateToleranceEnabling();
}

// Brings the rectangle up to the margins that were stepped since it was last drawn. The figures
// need no refresh, as each change of a margin's text has already done that.
void TPageSelectionDialog::UpdateSelectionClicked() {
  ButtonUpdateSelection->setEnabled(false);
  DrawSelectionFromMargins();
  UpdateSelectionPanels();
}

void TPageSelectionDialog::ApplyStoredSettings() {
  // Starting a timer that is still running begins its wait again, so showing the dialog twice in
  // quick succession gives one preview.
  TimerFirstPreview->start();
  try {
    QString v = m_store.Read(QStringLiteral("PartPagesValue"));
    // An empty value counts as not stored, here and for the values below except the fuzz: the
    // control then keeps what it holds.
    if (!v.isEmpty()) EditPartPages->setText(v);
    v = m_store.Read(QStringLiteral("ChkBoxTolerance"));
    if (!v.isEmpty()) CheckboxTolerance->setChecked(RegToBool(v));
    // Ticking the box draws from the margins the fields hold at this moment, as theirs are read
    // further down. PageLoaded draws the rectangle again from the final ones when the page
    // arrives.
    v = m_store.Read(QStringLiteral("ChkBoxSetArea"));
    if (!v.isEmpty()) CheckboxCrop->setChecked(RegToBool(v));
    v = m_store.Read(QStringLiteral("ToleranceValue"));
    if (!v.isEmpty()) ApplyToleranceText(v);
    // Stored by later versions only: a missing value is the exact test.
    v = m_store.Read(QStringLiteral("FuzzValue"));
    ApplyFuzzText(v.isEmpty() ? QStringLiteral("0") : v);
    const std::pair<const char*, QLineEdit*> margins[] = {{"TopValue", EditMarginTop},
                                                          {"BottomValue", EditMarginBottom},
                                                          {"LeftValue", EditMarginLeft},
                                                          {"RightValue", EditMarginRight}};
    // Read one after the other within the same try, so a bad TopValue is reported once and leaves
    // the other three fields as they were.
    for (const auto& [name, edit] : margins) {
      v = m_store.Read(QString::fromLatin1(name));
      if (!v.isEmpty()) ApplyMarginText(edit, v);
    }
  } catch (const EConvertError& e) {
    m_messages.Error(QString::fromLatin1(kConvertErrorCaption), e.Message());
  }
  // The mode comes from the row the dialog was opened for and not from the store. Whatever differs
  // from the kAllBlankPages text counts as a page list.
  if (m_rowPages != QLatin1String(kAllBlankPages)) {
    SetModeAll(false);
    PartPagesClicked();
  } else {
    SetModeAll(true);
    GroupBlank->setEnabled(true);
    PanelMargins->setEnabled(CheckboxCrop->isChecked());
    GroupPart->setEnabled(false);
    ButtonUpdateSelection->setEnabled(false);
  }
  UpdateToleranceEnabling();
}

void TPageSelectionDialog::OkClicked() {
  if (ModeAll()) {
    m_rowPages = QString::fromLatin1(kAllBlankPages);
  } else {
    // A page list with nothing but spaces is not accepted: the dialog stays open, and neither the
    // row nor the store is changed.
    if (EditPartPages->text().trimmed().isEmpty()) return;
    m_rowPages = EditPartPages->text();
  }
  m_store.Write(QStringLiteral("AllBlankPages"), BoolToReg(RadioAllBlank->isChecked()));
  m_store.Write(QStringLiteral("PartPages"), QString());
  m_store.Write(QStringLiteral("AllBlankPages"), QString());
  m_store.Write(QStringLiteral("PartPages"), BoolToReg(RadioPartPages->isChecked()));
  // The store gets the trimmed list, while m_rowPages above keeps it as typed.
  m_store.Write(QStringLiteral("PartPagesValue"), EditPartPages->text().trimmed());
  m_store.Write(QStringLiteral("ChkBoxTolerance"), BoolToReg(CheckboxTolerance->isChecked()));
  // Stored as text without converting it. ApplyStoredSettings does the conversion the next time
  // the dialog is shown, and reports a text that is not a number.
  m_store.Write(QStringLiteral("ToleranceValue"), EditTolerance->text().trimmed());
  m_store.Write(QStringLiteral("FuzzValue"), EditFuzz->text().trimmed());
  m_store.Write(QStringLiteral("ChkBoxSetArea"), BoolToReg(CheckboxCrop->isChecked()));
  m_store.Write(QStringLiteral("TopValue"), EditMarginTop->text().trimmed());
  m_store.Write(QStringLiteral("BottomValue"), EditMarginBottom->text().trimmed());
  m_store.Write(QStringLiteral("LeftValue"), EditMarginLeft->text().trimmed());
  m_store.Write(QStringLiteral("RightValue"), EditMarginRight->text().trimmed());
  accept();
}

void TPageSelectionDialog::CancelClicked() { reject(); }

// accept() and reject() both end here, so OK, Cancel, Escape and closing the window all stop a
// running search.
void TPageSelectionDialog::done(int result) {
  // An Auto result arriving after the dialog closed would change the
  // tolerance the next run uses behind the user's back.
  if (AutoRunning()) AutoStopClicked();
  QDialog::done(result);
}

// --- preview ---------------------------------------------------------------------

bool TPageSelectionDialog::PageLoading() const { return m_pageLoad->IsWorking(); }

void TPageSelectionDialog::FirstPreviewDue() {
  TimerFirstPreview->stop();
  // No file in the row means nothing to preview; the values in the dialog can still be edited.
  if (m_rowFile.isEmpty()) return;
  setWindowTitle(QFileInfo(m_rowFile).fileName() + QStringLiteral(" - Settings"));
  // m_shownFile is the path of the last page rendered. The page count belonged to that file, so it
  // is cleared until the new load reports its own.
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
  // Gives the strip the current values after its file; otherwise it would hear of them only at the
  // next change of a field.
  UpdateStrip();
  // The worker is still busy with an earlier page. The flag makes its completion start the load
  // for the new row.
  if (PageLoading()) {
    m_reloadWanted = true;
    return;
  }
  StartPageLoad();
}

void TPageSelectionDialog::PageNumberChanged() {
  if (EditPageNumber->text().isEmpty()) {
    EditPageNumber->setText(QStringLiteral("1"));  // comes back here
    return;
  }
  // Without a file the number is kept and used when a load does start.
  if (m_rowFile.isEmpty()) return;
  if (PageLoading()) {
    // Shown once the current page is in, so the field and the preview agree.
    m_reloadWanted = true;
    return;
  }
  StartPageLoad();
}

// Starts a load of the page number now in the field; callers make sure that none is running. Path,
// page and password are copied into the work, because the row and the field may change while the
// worker renders.
void TPageSelectionDialog::StartPageLoad() {
  // Cleared before the start, so a request that arrives during this load is not lost.
  m_reloadWanted = false;
  const std::string path = m_rowPath;
  const int page = EditPageNumber->text().trimmed().toInt();
  BusyIndicator->show();
  m_pageLoad->OnWork = [this, path, page, password = m_rowPassword](platform::TBackgroundWorker&) {
    // Runs on the worker's thread and touches no widget. The result is handed over in a member
    // that the dialog's thread reads only in the completion.
    m_loadResult = app::RenderPagePreview(path, page, password);
  };
  m_pageLoad->OnWorkComplete = [this, path](bool) {
    BusyIndicator->hide();
    // Read before the result is moved away in the call to PageLoaded. m_shownFile changes only
    // with a rendered page, so it keeps matching what the preview shows.
    if (m_loadResult.Rendered) m_shownFile = path;
    // If the row changed during the load, this count belongs to another file and is not shown.
    if (m_loadResult.PageCount > 0 && path == m_rowPath)
      LabelPageCount->setText(QStringLiteral("of %1").arg(m_loadResult.PageCount));
    PageLoaded(std::move(m_loadResult));
    m_loadResult = {};
    // Several changes during one load lead to a single further load: typing 1, 2 and 5 meanwhile
    // loads page 125 only. This stays the last statement, as StartPageLoad replaces the callback
    // that is running, and nothing captured may be used after it.
    if (m_reloadWanted && !m_rowFile.isEmpty()) StartPageLoad();
  };
  m_pageLoad->Start();
}

void TPageSelectionDialog::PageLoaded(app::PagePreview page) {
  // The note describes the latest load only, so a success wipes the reason left by an earlier
  // failure.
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
  // Kept as well as the image, because UpdatePreviewNote judges the raster again whenever a value
  // changes, without rendering the page anew.
  m_shown = std::move(page);
  // The image goes in before the selection: DrawSelectionFromMargins needs the size of the new
  // page.
  Preview->SetImage(ToImage(m_shown.Raster));
  Preview->SetSelectionMode(CheckboxCrop->isChecked());
  Preview->ClearSelection();
  // The margins decide, not the old rectangle. Right and bottom margins count from the far edges,
  // so the same margins give another rectangle on a page of another size.
  if (CheckboxCrop->isChecked() && ModeAll()) DrawSelectionFromMargins();
  PanelDimension->setText(
      QStringLiteral("Dimension: %1 X %2").arg(Preview->PageWidth()).arg(Preview->PageHeight()));
  UpdateSelectionPanels();
  UpdatePreviewNote();
}

// Setting the number is all it takes; PageNumberChanged loads the page. Clicks during a load are
// ignored rather than queued, and page 1 is the lower end.
void TPageSelectionDialog::PreviousPageClicked() {
  if (!PageLoading()) {
    const int page = EditPageNumber->text().trimmed().toInt();
    if (page > 1) EditPageNumber->setText(QString::number(page - 1));
  }
  Preview->setFocus();
}

void TPageSelectionDialog::NextPageClicked() {
  if (!PageLoading() && !m_rowFile.isEmpty()) {
    try {
      // The count is asked for at each click, so the button does not depend on a load having
      // reported one. The call throws when the file cannot be read, and the page number then
      // stays.
      const int count = app::AnalysedPageCount(m_rowPath, nullptr, m_rowPassword);
      const int page = EditPageNumber->text().trimmed().toInt();
      if (page < count) EditPageNumber->setText(QString::number(page + 1));
    } catch (const std::exception&) {
      // An unreadable file has no next page.
    }
  }
  Preview->setFocus();
}

void TPageSelectionDialog::DrawSelectionFromMargins() {
  std::int64_t left, top, right, bottom;
  // The first field that fails ends the chain and leaves the later variables unassigned. That is
  // why the test below begins with !numbers: nothing unassigned is read.
  const bool numbers = MarginValue(EditMarginLeft, left) && MarginValue(EditMarginTop, top) &&
                       MarginValue(EditMarginRight, right) && MarginValue(EditMarginBottom, bottom);
  // Both are 0 without an image, so the tests below are met and the selection is cleared.
  const std::int64_t w = Preview->PageWidth(), h = Preview->PageHeight();
  // A margin of 0 means "no rectangle", as does one that leaves nothing.
  // (Each margin is compared alone first, so the sums cannot overflow.)
  if (!numbers || left == 0 || top == 0 || right == 0 || bottom == 0 || left >= w || right >= w || top >= h ||
      bottom >= h || left + right >= w || top + bottom >= h) {
    Preview->ClearSelection();
    return;
  }
  // QRect takes its last column and row as included, hence the - 1. On a page 1000 wide, left 10
  // and right 20 give columns 10 to 979, which is 970 columns.
  Preview->SetSelection(QRect(QPoint(static_cast<int>(left), static_cast<int>(top)),
                              QPoint(static_cast<int>(w - right - 1), static_cast<int>(h - bottom - 1))));
}

// The reverse of DrawSelectionFromMargins, run when the user draws or removes the rectangle.
// Setting a selection from code emits no signal, so the two do not call each other in a circle.
void TPageSelectionDialog::PreviewSelectionChanged() {
  const QRect sel = Preview->Selection();
  if (sel.isNull()) {
    // Removing the rectangle by a click sets the margins to 0, unlike unticking the crop box,
    // which keeps them.
    for (QLineEdit* e : {EditMarginLeft, EditMarginTop, EditMarginRight, EditMarginBottom})
      ApplyMarginText(e, QStringLiteral("0"));
  } else {
    ApplyMarginText(EditMarginLeft, QString::number(sel.left()));
    ApplyMarginText(EditMarginTop, QString::number(sel.top()));
    // On a page 1000 wide a last column of 979 gives 1000 - 979 - 1 = 20, the margin that would
    // draw the same edge.
    ApplyMarginText(EditMarginRight, QString::number(Preview->PageWidth() - sel.right() - 1));
    ApplyMarginText(EditMarginBottom, QString::number(Preview->PageHeight() - sel.bottom() - 1));
  }
  UpdateSelectionPanels();
}

void TPageSelectionDialog::UpdateSelectionPanels() {
  const QRect sel = Preview->Selection();
  const bool has = !sel.isNull();
  PanelX1->setText(QStringLiteral("X1: %1").arg(has ? sel.left() : 0));
  PanelY1->setText(QStringLiteral("Y1: %1").arg(has ? sel.top() : 0));
  // X2 and Y2 are one past the last pixel, so X2 minus X1 is the width: columns 10 to 979 show as
  // 10 and 980.
  PanelX2->setText(QStringLiteral("X2: %1").arg(has ? sel.right() + 1 : 0));
  PanelY2->setText(QStringLiteral("Y2: %1").arg(has ? sel.bottom() + 1 : 0));
}

// False only when cropping is on and a margin is not a whole number of 0 or more. With cropping
// off the margin fields are not read at all. After a false result crop may be partly filled.
bool TPageSelectionDialog::CurrentCrop(app::CropMargins& crop) const {
  crop = {};
  crop.Enabled = CheckboxCrop->isChecked();
  if (!crop.Enabled) return true;
  return MarginValue(EditMarginLeft, crop.Left) && MarginValue(EditMarginTop, crop.Top) &&
         MarginValue(EditMarginRight, crop.Right) && MarginValue(EditMarginBottom, crop.Bottom);
}

// Builds the status text from the page shown, the last load's failure and the last Auto outcome,
// one line each. It runs for every change of a value field and hands the values on to the strip as
// well.
void TPageSelectionDialog::UpdatePreviewNote() {
  QStringList parts;
  if (m_shown.Rendered) {
    app::CropMargins crop;
    double tolerance = 0;
    bool toleranceOk = true;
    try {
      tolerance = RegToFloat(EditTolerance->text().trimmed());
    } catch (const EConvertError&) {
      // The share of pixels does not need a readable tolerance for display, so it is still shown;
      // only the verdict is replaced by a message.
      toleranceOk = false;
    }
    double fuzz = 0;
    const bool fuzzOk = CurrentFuzz(fuzz);
    QString line = QStringLiteral("Page %1: ").arg(m_shown.Page);
    // A bad margin or fuzz leaves nothing to judge by, so the reason takes the place of the
    // figures. If both are wrong, only the margins are named.
    if (!CurrentCrop(crop)) {
      line += QStringLiteral("the crop margins are not whole numbers");
    } else if (!fuzzOk) {
      line += QStringLiteral("the colour fuzz is not a number from 0 to 100");
    } else {
      const app::PreviewJudgement j =
          app::JudgePreview(m_shown.Raster, crop, tolerance, m_shown.Missing, fuzz);
      // A negative share is the mark for a crop that leaves no pixels, and must be tested before
      // the value is shown as a percentage.
      if (j.Share < 0) {
        line += QStringLiteral("no pixels left inside the crop margins, kept");
      } else {
        // The share is a fraction of 1: 0.00123 is shown as 0.123 percent.
        line += QStringLiteral("%1 % non-dominant pixels").arg(QLocale().toString(j.Share * 100, 'f', 3));
        if (fuzz > 0) line += QStringLiteral(" (colour fuzz %1 %)").arg(EditFuzz->text().trimmed());
        if (!toleranceOk)
          line += QStringLiteral(", the tolerance is not a number");
        else if (!m_shown.Missing.empty())
          line += QStringLiteral(", kept");
        else
          line += j.Blank ? QStringLiteral(", blank at %1").arg(EditTolerance->text().trimmed())
                          : QStringLiteral(", not blank at %1").arg(EditTolerance->text().trimmed());
      }
    }
    parts << line;
    // A rendered page can still have parts that could not be drawn. Such a page is reported as
    // kept above, whatever its share, and this line gives the reason.
    if (!m_shown.Missing.empty())
      parts << QStringLiteral("Not drawn: %1").arg(QString::fromStdString(m_shown.Missing));
  }
  if (!m_loadNote.isEmpty()) parts << m_loadNote;
  if (!m_autoNote.isEmpty()) parts << m_autoNote;
  PanelNote->setText(parts.join(QLatin1Char('\n')));
  UpdateStrip();
}

// Hands the strip the converted values together with a flag for each that says whether it may be
// used, so a half-typed number is passed on as invalid instead of being held back. The texts go
// along as typed, apart from outer spaces.
void TPageSelectionDialog::UpdateStrip() {
  app::BlankJudgeSettings judge;
  app::RunSettings texts;
  try {
    judge.Tolerance = RegToFloat(EditTolerance->text().trimmed());
    judge.ToleranceValid = true;
  } catch (const EConvertError&) {
  }
  judge.FuzzValid = CurrentFuzz(judge.Fuzz);
  app::CropMargins crop;
  judge.Crop = CheckboxCrop->isChecked();
  judge.CropValid = CurrentCrop(crop);
  judge.Left = crop.Left;
  judge.Top = crop.Top;
  judge.Right = crop.Right;
  judge.Bottom = crop.Bottom;
  texts.Tolerance = EditTolerance->text().trimmed().toStdString();
  texts.Fuzz = EditFuzz->text().trimmed().toStdString();
  Strip->SetJudging(judge, texts);
}

// --- Auto --------------------------------------------------------------------------

bool TPageSelectionDialog::AutoRunning() const { return m_auto->IsWorking(); }

bool TPageSelectionDialog::AutoInFront() const { return m_autoStack->currentWidget() == ButtonAuto; }

void TPageSelectionDialog::ShowAutoInFront(bool autoInFront) {
  m_autoStack->setCurrentWidget(autoInFront ? static_cast<QWidget*>(ButtonAuto) : ButtonAutoStop);
}

void TPageSelectionDialog::AutoClicked() {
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
  // An empty or unreadable number converts to 0 and is raised to the first page.
  const int page = std::max(1, EditPageNumber->text().trimmed().toInt());
  // Margins, fuzz, page and password are captured by value, so the search works with the settings
  // at the time of the click even if the user edits them meanwhile.
  m_auto->OnWork = [this, path, page, crop, fuzz,
                    password = m_rowPassword](platform::TBackgroundWorker& worker) {
    m_autoResult = app::ComputeAutoTolerance(path, page, crop, fuzz, password);
    // The search is not given the worker and cannot be interrupted. A stop is noticed only here,
    // after it has run to its end.
    if (worker.CancellationPending()) worker.AcceptCancellation();
  };
  m_auto->OnWorkComplete = [this](bool cancelled) {
    // AutoStopClicked disabled the button until this moment. It is enabled before the early
    // return, or it would stay off after a stop.
    ButtonAuto->setEnabled(true);
    const app::AutoTolerance result = std::move(m_autoResult);
    m_autoResult = {};
    // m_autoStopped covers a stop pressed after the work made its cancellation check but before
    // this completion ran; the result is dropped then too.
    if (cancelled || m_autoStopped) return;
    ShowAutoInFront(true);
    // Only a positive number is a result: 12 becomes 12 / 1000 = 0.012 in the field and position
    // 12 on the up-down.
    if (result.Thousandths > 0) {
      ApplyToleranceText(FloatToText(result.Thousandths / 1000.0));
    } else {
      // The field keeps its value; say why nothing was found.
      m_autoNote = QStringLiteral("Auto found no tolerance: %1.").arg(QString::fromStdString(result.Missing));
    }
    // Needed for the failure note, and when the tolerance found equals the text already there, as
    // textChanged is not emitted then.
    UpdatePreviewNote();
  };
  m_auto->Start();
}

// Gives the user the dialog back at once by dropping the result in advance, while the worker
// finishes in the background.
void TPageSelectionDialog::AutoStopClicked() {
  // Set before the worker is asked to cancel, and also when it is no longer working, since its
  // completion may still be waiting in the event queue.
  m_autoStopped = true;
  if (AutoRunning()) {
    m_auto->Cancel();
    ButtonAuto->setEnabled(false);  // until the abandoned render is finished
  }
  ShowAutoInFront(true);
}

}  // namespace leafcutter::ui
