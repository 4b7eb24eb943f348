#include "UiFixture.h"

#include "ui/UpDown.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace leafcutter::ui::test {
namespace {

using PageSelectionDialog = UiFixture;

TEST_F(PageSelectionDialog, TypingKeepsOnlySelectionCharacters) {
  choosepages->RadioButtonPart->click();
  QTest::keyClicks(choosepages->editPart, "2a,5 b-9x.");
  EXPECT_EQ(choosepages->editPart->text(), "2,5-9");
  QTest::keyClick(choosepages->editPart, Qt::Key_Backspace);
  EXPECT_EQ(choosepages->editPart->text(), "2,5-");
  QTest::keyClick(choosepages->editPart, Qt::Key_Home);
  QTest::keyClick(choosepages->editPart, Qt::Key_Delete);
  EXPECT_EQ(choosepages->editPart->text(), ",5-");
  EXPECT_EQ(choosepages->LabelPartHint->text(), "[e.g. 2,5, 9-10]");
}

TEST_F(PageSelectionDialog, OkWithPartPagesStoresTheModeAndSelection) {
  choosepages->SetRowPagesToRemove("All blank page(s)");
  choosepages->RadioButtonPart->click();
  choosepages->editPart->setText(" 2,5 ");
  choosepages->edittolerance->setText(" 0.02 ");
  choosepages->btnOKClick();
  EXPECT_EQ(choosepages->result(), QDialog::Accepted);
  EXPECT_EQ(choosepages->RowPagesToRemove(), " 2,5 ");  // the row takes the text as typed
  EXPECT_EQ(Stored("PartPages"), "-1");
  EXPECT_EQ(Stored("AllBlankPages"), "");
  EXPECT_EQ(Stored("PartPagesValue"), "2,5");
  EXPECT_EQ(Stored("ToleranceValue"), "0.02");
  EXPECT_EQ(Stored("ChkBoxTolerance"), "0");
  EXPECT_EQ(Stored("ChkBoxSetArea"), "0");
  for (const char* margin : {"TopValue", "BottomValue", "LeftValue", "RightValue"})
    EXPECT_EQ(Stored(margin), "0");

  choosepages->RadioButtonAll->click();
  choosepages->btnOKClick();
  EXPECT_EQ(choosepages->RowPagesToRemove(), "All blank page(s)");
  EXPECT_EQ(Stored("PartPages"), "0");
  EXPECT_EQ(Stored("AllBlankPages"), "");
}

TEST_F(PageSelectionDialog, OkWithABlankSelectionDoesNothing) {
  choosepages->SetRowPagesToRemove("7");
  choosepages->RadioButtonPart->click();
  choosepages->editPart->setText("   ");
  choosepages->setResult(QDialog::Rejected);
  choosepages->btnOKClick();
  EXPECT_EQ(choosepages->result(), QDialog::Rejected);
  EXPECT_EQ(choosepages->RowPagesToRemove(), "7");
  EXPECT_EQ(Stored("PartPages"), "");
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(PageSelectionDialog, ModeFollowsTheRowAndSetsTheEnabling) {
  Store("PartPages", "-1");  // the stored mode does not decide
  const std::pair<const char*, bool> rows[] = {
      {"All blank page(s)", true}, {"2,5", false}, {"all blank page(s)", false}, {"", false}};
  for (const auto& [row, all] : rows) {
    SCOPED_TRACE(row);
    choosepages->SetRowPagesToRemove(row);
    choosepages->FormActivate();
    EXPECT_EQ(choosepages->ModeAll(), all);
    EXPECT_EQ(choosepages->GroupBlank->isEnabled(), all);
    EXPECT_EQ(choosepages->GroupPart->isEnabled(), !all);
    EXPECT_FALSE(choosepages->PanelMargins->isEnabled());  // crop is off
    EXPECT_FALSE(choosepages->BitBtnUpdate->isEnabled());
  }

  choosepages->SetRowPagesToRemove("All blank page(s)");
  Store("ChkBoxSetArea", "-1");
  Store("ChkBoxTolerance", "-1");
  choosepages->FormActivate();
  EXPECT_TRUE(choosepages->PanelMargins->isEnabled());
  EXPECT_TRUE(choosepages->edittolerance->isEnabled());
  EXPECT_TRUE(choosepages->BitBtnSetDefault->isEnabled());

  choosepages->RadioButtonPart->click();
  EXPECT_FALSE(choosepages->editTop->isEnabled());
  EXPECT_FALSE(choosepages->CheckboxArea->isEnabled());
  EXPECT_TRUE(choosepages->editPart->isEnabled());
  choosepages->RadioButtonAll->click();
  EXPECT_TRUE(choosepages->editTop->isEnabled());
  EXPECT_FALSE(choosepages->editPart->isEnabled());
}

TEST_F(PageSelectionDialog, MarginUpDownsWriteTheFieldsWithinTheirRange) {
  choosepages->CheckboxArea->setChecked(true);
  EXPECT_FALSE(choosepages->BitBtnUpdate->isEnabled());
  choosepages->UpDownTop->Step(+1);
  EXPECT_EQ(choosepages->editTop->text(), "1");
  EXPECT_TRUE(choosepages->BitBtnUpdate->isEnabled());
  choosepages->BitBtnUpdate->click();
  EXPECT_FALSE(choosepages->BitBtnUpdate->isEnabled());
  choosepages->UpDownTop->Step(-1);
  choosepages->UpDownTop->Step(-1);
  EXPECT_EQ(choosepages->editTop->text(), "0");
  choosepages->ApplyMarginText(choosepages->editLeft, "10000");
  choosepages->UpDownLeft->Step(+1);
  EXPECT_EQ(choosepages->editLeft->text(), "10000");
  EXPECT_EQ(choosepages->UpDownLeft->Max(), 10000);
  EXPECT_TRUE(choosepages->editLeft->isReadOnly());
  choosepages->UpDownTop->Step(+1);
  choosepages->CheckboxArea->setChecked(false);
  EXPECT_FALSE(choosepages->PanelMargins->isEnabled());
  EXPECT_FALSE(choosepages->BitBtnUpdate->isEnabled());
}

TEST_F(PageSelectionDialog, ToleranceUpDownWidensItsRangeAtOneTenth) {
  EXPECT_EQ(choosepages->UpDownTolerance->Max(), 100);
  choosepages->ApplyToleranceText("0.099");
  EXPECT_EQ(choosepages->UpDownTolerance->Position(), 99);
  choosepages->UpDownTolerance->Step(+1);
  EXPECT_EQ(choosepages->edittolerance->text(), "0.1");
  EXPECT_EQ(choosepages->UpDownTolerance->Max(), 1000);
  choosepages->UpDownTolerance->Step(+1);
  EXPECT_EQ(choosepages->edittolerance->text(), "0.101");
  choosepages->ApplyToleranceText("0.01");
  choosepages->UpDownTolerance->Step(-1);
  EXPECT_EQ(choosepages->edittolerance->text(), "0.009");

  // Typing moves the up-down; a half-typed number leaves it alone without a message.
  choosepages->CheckboxTolerance->setChecked(true);
  choosepages->edittolerance->clear();
  QTest::keyClicks(choosepages->edittolerance, "0.3");
  EXPECT_EQ(choosepages->UpDownTolerance->Position(), 300);
  QTest::keyClicks(choosepages->edittolerance, "x");
  EXPECT_EQ(choosepages->UpDownTolerance->Position(), 300);
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_THROW(choosepages->ApplyToleranceText("abc"), EConvertError);
}

TEST_F(PageSelectionDialog, DefaultResetsAndLocksTheTolerance) {
  const LocaleGuard comma(QLocale(QLocale::French, QLocale::France));
  choosepages->CheckboxTolerance->setChecked(true);
  EXPECT_TRUE(choosepages->edittolerance->isEnabled());
  choosepages->ApplyToleranceText("0,5");
  EXPECT_EQ(choosepages->UpDownTolerance->Position(), 500);
  choosepages->BitBtnSetDefault->click();
  EXPECT_EQ(choosepages->edittolerance->text(), "0,005");
  EXPECT_EQ(choosepages->UpDownTolerance->Position(), 5);
  EXPECT_FALSE(choosepages->CheckboxTolerance->isChecked());
  EXPECT_FALSE(choosepages->edittolerance->isEnabled());
  EXPECT_FALSE(choosepages->UpDownTolerance->isEnabled());
  EXPECT_FALSE(choosepages->BitBtnSetDefault->isEnabled());
}

TEST_F(PageSelectionDialog, ActivationReportsABadStoredMarginAndStillSetsTheMode) {
  Store("ToleranceValue", "0.2");
  Store("TopValue", "-");
  Store("LeftValue", "5");
  choosepages->SetRowPagesToRemove("1-3");
  choosepages->FormActivate();
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, "'-' is not a valid integer value");
  EXPECT_EQ(choosepages->edittolerance->text(), "0.2");
  EXPECT_EQ(choosepages->editLeft->text(), "0");
  EXPECT_FALSE(choosepages->ModeAll());
}

TEST_F(PageSelectionDialog, ScannedPaperFillsTheAdvisedValuesAndDefaultKeepsTheFuzz) {
  const LocaleGuard comma(QLocale(QLocale::French, QLocale::France));
  EXPECT_EQ(choosepages->LabelFuzz->text(), "Colour fuzz (%)");
  EXPECT_EQ(choosepages->editfuzz->text(), "0");
  EXPECT_FALSE(choosepages->CheckboxArea->isChecked());
  choosepages->BitBtnScannedPaper->click();
  EXPECT_EQ(choosepages->editfuzz->text(), "8");
  EXPECT_EQ(choosepages->UpDownFuzz->Position(), 8);
  EXPECT_EQ(choosepages->edittolerance->text(), "0,001");
  EXPECT_EQ(choosepages->UpDownTolerance->Position(), 1);
  EXPECT_TRUE(choosepages->CheckboxArea->isChecked());
  EXPECT_TRUE(choosepages->PanelMargins->isEnabled());
  for (QLineEdit* e :
       {choosepages->editLeft, choosepages->editTop, choosepages->editRight, choosepages->editBottom})
    EXPECT_EQ(e->text(), "30");
  EXPECT_EQ(choosepages->UpDownBottom->Position(), 30);

  // The up-down steps whole percents; typing a decimal moves it to the nearest.
  choosepages->UpDownFuzz->Step(+1);
  EXPECT_EQ(choosepages->editfuzz->text(), "9");
  QTest::keyClicks(choosepages->editfuzz, ",6");
  EXPECT_EQ(choosepages->UpDownFuzz->Position(), 10);
  choosepages->UpDownFuzz->SetPosition(kFuzzMax);
  choosepages->UpDownFuzz->Step(+1);
  EXPECT_EQ(choosepages->UpDownFuzz->Position(), kFuzzMax);
  choosepages->ApplyFuzzText("9,6");

  // "Default" resets the tolerance only.
  choosepages->CheckboxTolerance->setChecked(true);
  choosepages->BitBtnSetDefault->click();
  EXPECT_EQ(choosepages->edittolerance->text(), "0,005");
  EXPECT_EQ(choosepages->editfuzz->text(), "9,6");
  EXPECT_TRUE(choosepages->CheckboxArea->isChecked());
  choosepages->btnOKClick();
  EXPECT_EQ(Stored("FuzzValue"), "9,6");
  EXPECT_EQ(Stored("ChkBoxSetArea"), "-1");
  EXPECT_EQ(Stored("LeftValue"), "30");
}

TEST_F(PageSelectionDialog, ActivationAppliesTheStoredFuzzAndAMissingOneIsZero) {
  choosepages->editfuzz->setText("7");
  choosepages->FormActivate();  // nothing stored: the exact test
  EXPECT_EQ(choosepages->editfuzz->text(), "0");
  EXPECT_EQ(choosepages->UpDownFuzz->Position(), 0);
  Store("FuzzValue", "12.5");
  choosepages->FormActivate();
  EXPECT_EQ(choosepages->editfuzz->text(), "12.5");
  EXPECT_EQ(choosepages->UpDownFuzz->Position(), 12);
  EXPECT_TRUE(messages.shown.empty());
  // A stored fuzz that is not a number is reported; the margins after it
  // are not applied.
  Store("FuzzValue", "x");
  Store("LeftValue", "5");
  choosepages->FormActivate();
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, "'x' is not a valid floating point value");
  EXPECT_EQ(choosepages->editLeft->text(), "0");
}

}  // namespace
}  // namespace leafcutter::ui::test
