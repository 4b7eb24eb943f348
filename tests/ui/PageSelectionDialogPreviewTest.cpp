// The page-selection dialog's preview with real pages: the page-load worker,
// navigation, zoom, the crop rectangle and its margins, and "Auto".
#include "tests/ui/support/PageSelectionDialogFixture.h"

#include "tests/app/BlankFixtures.h"
#include "ui/PagePreviewView.h"
#include "ui/UpDown.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <string>
#include <vector>

namespace leafcutter::ui::test {
namespace {

namespace fs = std::filesystem;
using namespace leafcutter::testing;

// Letter-size pages (612 x 792 pixels at 72 dpi). The media box text has the
// same length as the fixture's, so the cross-reference offsets stay right.
std::string LetterPages(const std::vector<std::string>& pages) {
  std::string pdf = PagesWith(pages);
  const std::string from = "/MediaBox [0 0 200 200]", to = "/MediaBox [0 0 612 792]";
  pdf.replace(pdf.find(from), from.size(), to);
  return pdf;
}

// 40 x 50 = 2 000 marked pixels: 0.413 % of the page.
const std::string kLetterMarks = "0 g 100 100 40 50 re f";

class PageSelectionDialogPreview : public PageSelectionDialogFixture {
 protected:
  void SetUp() override {
    PageSelectionDialogFixture::SetUp();
    files = ProcessScratchDir("ui-preview");
    letter = files / "letter.pdf";
    WriteBytes(letter, LetterPages({kLetterMarks, kEmpty, kBrokenImage}));
    damaged = files / "damaged.pdf";
    WriteBytes(damaged, "%PDF-1.4\nnot a PDF body at all\n");
  }
  void ShowPage(const QString& number, int expected) {
    pageSelection->EditPageNumber->setText(number);
    ASSERT_TRUE(WaitUntil(
        [&] { return !pageSelection->PageLoading() && pageSelection->PreviewedPage() == expected; }));
  }
  void Drag(QPoint fromPixel, QPoint toPixel) {
    TPagePreviewView* view = pageSelection->Preview;
    QWidget* vp = view->viewport();
    view->horizontalScrollBar()->setValue(0);
    view->verticalScrollBar()->setValue(0);
    QTest::mousePress(vp, Qt::LeftButton, {}, view->ViewportPointOfPixel(fromPixel));
    // The far corner may lie outside the view: scroll there first.
    view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum());
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    QTest::mouseMove(vp, view->ViewportPointOfPixel(toPixel));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, view->ViewportPointOfPixel(toPixel));
  }
  QString Margins() const {
    return pageSelection->EditMarginLeft->text() + "," + pageSelection->EditMarginTop->text() + "," +
           pageSelection->EditMarginRight->text() + "," + pageSelection->EditMarginBottom->text();
  }
  QString Panels() const {
    return pageSelection->PanelX1->text() + " " + pageSelection->PanelY1->text() + " " +
           pageSelection->PanelX2->text() + " " + pageSelection->PanelY2->text();
  }

  fs::path files, letter, damaged;
};

TEST_F(PageSelectionDialogPreview, PreviewsTheRowsPagesAndNavigates) {
  EXPECT_EQ(pageSelection->PanelDimension->text(), "Dimension: 0X0");
  OpenOn(letter);
  EXPECT_EQ(pageSelection->windowTitle(), "letter.pdf - Settings");
  EXPECT_EQ(pageSelection->PanelDimension->text(), "Dimension: 612 X 792");
  EXPECT_EQ(Panels(), "X1: 0 Y1: 0 X2: 0 Y2: 0");
  EXPECT_FALSE(pageSelection->BusyIndicator->isVisible());
  // Fitted: the whole page in the view.
  TPagePreviewView* view = pageSelection->Preview;
  const QSize room = view->maximumViewportSize();
  EXPECT_LE(792 * view->Zoom() / 100, room.height() + 1);
  EXPECT_LE(612 * view->Zoom() / 100, room.width() + 1);
  // The page itself: the mark at (100..139, 642..691) from the top.
  EXPECT_EQ(view->Image().pixelColor(120, 660), QColor(Qt::black));
  EXPECT_EQ(view->Image().pixelColor(300, 300), QColor(Qt::white));

  EXPECT_EQ(pageSelection->LabelPageCount->text(), "of 3");

  const double fitted = view->Zoom();
  pageSelection->ButtonZoomIn->click();
  EXPECT_DOUBLE_EQ(view->Zoom(), fitted + 10);
  // The larger page brings a scroll bar, which resizes the view: the zoom
  // holds, also through a resize by the user.
  QCoreApplication::processEvents();
  EXPECT_TRUE(view->verticalScrollBar()->isVisible());
  EXPECT_GT(view->verticalScrollBar()->maximum(), 0);
  EXPECT_DOUBLE_EQ(view->Zoom(), fitted + 10);
  pageSelection->resize(1300, 760);
  QCoreApplication::processEvents();
  EXPECT_DOUBLE_EQ(view->Zoom(), fitted + 10);
  pageSelection->resize(1200, 700);
  QCoreApplication::processEvents();
  pageSelection->ButtonZoomOut->click();
  pageSelection->ButtonZoomOut->click();
  QCoreApplication::processEvents();
  EXPECT_DOUBLE_EQ(view->Zoom(), fitted - 10);
  // Fit to width holds with the scroll bar it brings.
  pageSelection->ButtonFitWidth->click();
  QCoreApplication::processEvents();
  const double width = view->Zoom();
  EXPECT_NEAR(612 * width / 100, room.width() - view->verticalScrollBar()->sizeHint().width(), 1);
  EXPECT_TRUE(view->verticalScrollBar()->isVisible());
  EXPECT_NEAR(612 * width / 100, view->viewport()->width(), 1);
  EXPECT_GT(width, fitted);
  pageSelection->ButtonFitHeight->click();
  QCoreApplication::processEvents();
  EXPECT_NEAR(792 * view->Zoom() / 100, room.height(), 1);
  pageSelection->resize(1100, 640);
  QCoreApplication::processEvents();
  EXPECT_NEAR(792 * view->Zoom() / 100, view->maximumViewportSize().height(), 1);  // fitted again

  pageSelection->ButtonPreviousPage->click();  // already on page 1
  EXPECT_EQ(pageSelection->EditPageNumber->text(), "1");
  pageSelection->ButtonNextPage->click();
  EXPECT_EQ(pageSelection->EditPageNumber->text(), "2");
  ASSERT_TRUE(
      WaitUntil([&] { return pageSelection->PreviewedPage() == 2 && !pageSelection->PageLoading(); }));
  EXPECT_EQ(view->Image().pixelColor(120, 660), QColor(Qt::white));
  // The next page is sized as the user chose.
  EXPECT_NEAR(792 * view->Zoom() / 100, view->maximumViewportSize().height(), 1);
  EXPECT_EQ(view->CurrentSizing(), TPagePreviewView::Sizing::PageHeight);
  pageSelection->ButtonNextPage->click();
  ASSERT_TRUE(
      WaitUntil([&] { return pageSelection->PreviewedPage() == 3 && !pageSelection->PageLoading(); }));
  pageSelection->ButtonNextPage->click();  // the last page
  EXPECT_EQ(pageSelection->EditPageNumber->text(), "3");
  // The broken image is not drawn: the status bar says so, and the page is kept.
  EXPECT_TRUE(pageSelection->PanelNote->text().contains("Not drawn:"))
      << pageSelection->PanelNote->text().toStdString();
  EXPECT_TRUE(pageSelection->PanelNote->text().contains(", kept"));

  // A number outside the file leaves the preview; an empty field means page 1.
  pageSelection->EditPageNumber->setText("9");
  ASSERT_TRUE(WaitUntil([&] { return !pageSelection->PageLoading(); }));
  EXPECT_EQ(pageSelection->PreviewedPage(), 3);
  EXPECT_EQ(pageSelection->PanelDimension->text(), "Dimension: 612 X 792");
  QTest::keyClicks(pageSelection->EditPageNumber, "x");  // digits only
  EXPECT_EQ(pageSelection->EditPageNumber->text(), "9");
  pageSelection->EditPageNumber->clear();
  EXPECT_EQ(pageSelection->EditPageNumber->text(), "1");
  ASSERT_TRUE(
      WaitUntil([&] { return pageSelection->PreviewedPage() == 1 && !pageSelection->PageLoading(); }));
}

// A file name is the file system's bytes: one that is not UTF-8 is opened as
// it stands and shown with U+FFFD.
TEST_F(PageSelectionDialogPreview, PreviewsAFileNamedWithLatin1Bytes) {
  const fs::path odd = files / "lat\xe9.pdf";
  WriteBytes(odd, LetterPages({kLetterMarks, kEmpty}));
  pageSelection->SetRowFile(QByteArray::fromStdString(odd.string()));
  pageSelection->resize(1000, 700);
  pageSelection->show();
  ASSERT_TRUE(
      WaitUntil([&] { return pageSelection->PreviewedPage() == 1 && !pageSelection->PageLoading(); }));
  EXPECT_EQ(pageSelection->windowTitle(), QString::fromUtf8("lat\xef\xbf\xbd.pdf - Settings"));
  EXPECT_EQ(pageSelection->LabelPageCount->text(), "of 2");
  EXPECT_EQ(pageSelection->Preview->Image().pixelColor(120, 660), QColor(Qt::black));
}

TEST_F(PageSelectionDialogPreview, CropRectangleAndMarginsFollowEachOtherInPagePixels) {
  OpenOn(letter);
  TPagePreviewView* view = pageSelection->Preview;
  pageSelection->CheckboxCrop->setChecked(true);
  EXPECT_TRUE(view->SelectionMode());
  view->SetZoom(100);
  Drag({10, 20}, {601, 300});
  EXPECT_EQ(Margins(), "10,20,10,491");
  EXPECT_EQ(Panels(), "X1: 10 Y1: 20 X2: 602 Y2: 301");
  // At another zoom the same rectangle covers the same page pixels.
  view->SetZoom(230);
  EXPECT_EQ(view->Selection(), QRect(QPoint(10, 20), QPoint(601, 300)));
  Drag({5, 6}, {606, 785});
  EXPECT_EQ(Margins(), "5,6,5,6");

  // "Update->" draws the margins; any margin of 0 draws nothing.
  const std::pair<const char*, QRect> updates[] = {{"30,20,20,20", QRect(QPoint(30, 20), QPoint(591, 771))},
                                                   {"0,20,20,20", QRect()}};
  for (const auto& [margins, rect] : updates) {
    SCOPED_TRACE(margins);
    const QStringList m = QString::fromLatin1(margins).split(',');
    pageSelection->ApplyMarginText(pageSelection->EditMarginLeft, m[0]);
    pageSelection->ApplyMarginText(pageSelection->EditMarginTop, m[1]);
    pageSelection->ApplyMarginText(pageSelection->EditMarginRight, m[2]);
    pageSelection->ApplyMarginText(pageSelection->EditMarginBottom, m[3]);
    pageSelection->UpDownMarginLeft->Step(+1);
    pageSelection->UpDownMarginLeft->Step(-1);
    ASSERT_TRUE(pageSelection->ButtonUpdateSelection->isEnabled());
    pageSelection->ButtonUpdateSelection->click();
    EXPECT_EQ(view->Selection(), rect);
    EXPECT_FALSE(pageSelection->ButtonUpdateSelection->isEnabled());
  }
  EXPECT_EQ(Panels(), "X1: 0 Y1: 0 X2: 0 Y2: 0");

  // Unticking removes the rectangle but keeps the margins; ticking brings it back.
  pageSelection->ApplyMarginText(pageSelection->EditMarginLeft, "30");
  pageSelection->UpdateSelectionClicked();
  pageSelection->CheckboxCrop->setChecked(false);
  EXPECT_TRUE(view->Selection().isNull());
  EXPECT_FALSE(view->SelectionMode());
  EXPECT_EQ(Margins(), "30,20,20,20");
  pageSelection->CheckboxCrop->setChecked(true);
  EXPECT_EQ(Panels(), "X1: 30 Y1: 20 X2: 592 Y2: 772");
  // A click without dragging removes the rectangle and zeroes the margins.
  view->horizontalScrollBar()->setValue(0);
  view->verticalScrollBar()->setValue(0);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->ViewportPointOfPixel({40, 40}));
  EXPECT_EQ(Margins(), "0,0,0,0");
  EXPECT_TRUE(view->Selection().isNull());
}

TEST_F(PageSelectionDialogPreview, AutoFindsTheSmallestBlankToleranceAndTheStatusFollows) {
  OpenOn(letter);
  pageSelection->ApplyToleranceText("0.004");
  EXPECT_TRUE(pageSelection->PanelNote->text().contains("0.413 % non-dominant pixels, not blank at 0.004"))
      << pageSelection->PanelNote->text().toStdString();
  ASSERT_TRUE(pageSelection->AutoInFront());
  pageSelection->ButtonAuto->click();
  EXPECT_FALSE(pageSelection->AutoInFront());
  ASSERT_TRUE(WaitUntil([&] { return !pageSelection->AutoRunning() && pageSelection->AutoInFront(); }));
  EXPECT_EQ(pageSelection->EditTolerance->text(), "0.005");
  EXPECT_EQ(pageSelection->UpDownTolerance->Position(), 5);
  EXPECT_TRUE(pageSelection->PanelNote->text().contains("blank at 0.005"));
  EXPECT_FALSE(pageSelection->PanelNote->text().contains("not blank"));

  // A crop that cuts the marks away: the share follows without a new render.
  pageSelection->CheckboxCrop->setChecked(true);
  pageSelection->ApplyMarginText(pageSelection->EditMarginLeft, "150");
  EXPECT_TRUE(pageSelection->PanelNote->text().contains("0.000 % non-dominant pixels"));

  // "Stop!" abandons the search: the result is not used.
  pageSelection->ApplyToleranceText("0.2");
  pageSelection->ButtonAuto->click();
  pageSelection->ButtonAutoStop->click();
  EXPECT_TRUE(pageSelection->AutoInFront());
  ASSERT_TRUE(
      WaitUntil([&] { return !pageSelection->AutoRunning() && pageSelection->ButtonAuto->isEnabled(); }));
  EXPECT_EQ(pageSelection->EditTolerance->text(), "0.2");
}

TEST_F(PageSelectionDialogPreview, TheShareLineAndAutoFollowTheColourFuzz) {
  OpenOn(letter);
  pageSelection->ApplyToleranceText("0.004");
  pageSelection->ApplyFuzzText("8");
  EXPECT_TRUE(pageSelection->PanelNote->text().contains(
      "0.413 % non-dominant pixels (colour fuzz 8 %), not blank at 0.004"))
      << pageSelection->PanelNote->text().toStdString();
  pageSelection->ButtonAuto->click();
  ASSERT_TRUE(WaitUntil([&] { return !pageSelection->AutoRunning() && pageSelection->AutoInFront(); }));
  EXPECT_EQ(pageSelection->EditTolerance->text(), "0.005");

  for (const char* bad : {"abc", "101"}) {
    pageSelection->EditFuzz->setText(bad);
    EXPECT_TRUE(pageSelection->PanelNote->text().contains("the colour fuzz is not a number from 0 to 100"))
        << pageSelection->PanelNote->text().toStdString();
  }
  pageSelection->ApplyToleranceText("0.02");
  pageSelection->ButtonAuto->click();
  EXPECT_TRUE(pageSelection->AutoInFront());
  EXPECT_FALSE(pageSelection->AutoRunning());
  EXPECT_TRUE(
      pageSelection->PanelNote->text().contains("Auto: the colour fuzz is not a number from 0 to 100."));
  EXPECT_EQ(pageSelection->EditTolerance->text(), "0.02");
}

TEST_F(PageSelectionDialogPreview, AutoOnADamagedFilePutsAutoBackAndKeepsTheTolerance) {
  OpenOn(letter);
  pageSelection->hide();
  // Another row's file that shows nothing: the previous file's page goes.
  OpenOn(damaged, /*expectPage=*/false);
  ASSERT_TRUE(WaitUntil([&] { return pageSelection->PanelNote->text().contains("cannot be shown"); }));
  EXPECT_EQ(pageSelection->PanelDimension->text(), "Dimension: 0X0");
  EXPECT_EQ(pageSelection->PreviewedPage(), 0);
  EXPECT_FALSE(pageSelection->Preview->HasImage());
  pageSelection->ApplyToleranceText("0.02");
  pageSelection->ButtonAuto->click();
  ASSERT_TRUE(WaitUntil([&] { return !pageSelection->AutoRunning() && pageSelection->AutoInFront(); }));
  EXPECT_EQ(pageSelection->EditTolerance->text(), "0.02");
  EXPECT_TRUE(pageSelection->PanelNote->text().contains("Auto found no tolerance"));
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(PageSelectionDialogPreview, CancelRestoresTheStoredToleranceAtTheNextActivation) {
  Store("ToleranceValue", "0.02");
  window->ApplyStoredSettings();
  EXPECT_EQ(pageSelection->EditTolerance->text(), "0.02");
  OpenOn(letter);
  pageSelection->ButtonAuto->click();
  pageSelection->ButtonCancel->click();  // also abandons the running Auto
  ASSERT_TRUE(WaitUntil([&] { return !pageSelection->AutoRunning(); }));
  window->ApplyStoredSettings();
  EXPECT_EQ(pageSelection->EditTolerance->text(), "0.02");
  EXPECT_EQ(Stored("ToleranceValue"), "0.02");
}

}  // namespace
}  // namespace leafcutter::ui::test
