/*
 * Drives the page-selection dialog through its own widgets and checks the resulting field texts,
 * enabling, row value, stored settings and messages. Values travel two ways: ApplyStoredSettings
 * loads the store into the fields but takes the mode from the row, while OkClicked writes the
 * fields back to the row and the store. The row therefore has to be set with SetRowPagesToRemove
 * before the settings are applied. Numeric fields are paired with up-downs that hold integer
 * positions, and the tests check that text and position stay in step.
 */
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
  pageSelection->RadioPartPages->click();
  // Typing drops a, the space, b, x and the point, which leaves 2,5-9. The filter looks at
  // characters, not at the syntax of the list, so the edits below can leave an unfinished text
  // such as ,5- in the field.
  QTest::keyClicks(pageSelection->EditPartPages, "2a,5 b-9x.");
  EXPECT_EQ(pageSelection->EditPartPages->text(), "2,5-9");
  QTest::keyClick(pageSelection->EditPartPages, Qt::Key_Backspace);
  EXPECT_EQ(pageSelection->EditPartPages->text(), "2,5-");
  QTest::keyClick(pageSelection->EditPartPages, Qt::Key_Home);
  QTest::keyClick(pageSelection->EditPartPages, Qt::Key_Delete);
  EXPECT_EQ(pageSelection->EditPartPages->text(), ",5-");
  EXPECT_EQ(pageSelection->LabelPartHint->text(), "[e.g. 2,5, 9-10]");
}

TEST_F(PageSelectionDialog, OkWithPartPagesStoresTheModeAndSelection) {
  pageSelection->SetRowPagesToRemove("All blank page(s)");
  pageSelection->RadioPartPages->click();
  // Setting the text directly, unlike typing, keeps the spaces, so they reach OkClicked. It trims
  // them for the store but not for the row.
  pageSelection->EditPartPages->setText(" 2,5 ");
  pageSelection->EditTolerance->setText(" 0.02 ");
  pageSelection->OkClicked();
  EXPECT_EQ(pageSelection->result(), QDialog::Accepted);
  EXPECT_EQ(pageSelection->RowPagesToRemove(), " 2,5 ");  // the row takes the text as typed
  // PartPages alone tells the two modes apart in the store: -1 for a page list, 0 for all blank
  // pages. AllBlankPages stays empty in both cases.
  EXPECT_EQ(Stored("PartPages"), "-1");
  EXPECT_EQ(Stored("AllBlankPages"), "");
  EXPECT_EQ(Stored("PartPagesValue"), "2,5");
  EXPECT_EQ(Stored("ToleranceValue"), "0.02");
  EXPECT_EQ(Stored("ChkBoxTolerance"), "0");
  EXPECT_EQ(Stored("ChkBoxSetArea"), "0");
  for (const char* margin : {"TopValue", "BottomValue", "LeftValue", "RightValue"})
    EXPECT_EQ(Stored(margin), "0");

  pageSelection->RadioAllBlank->click();
  pageSelection->OkClicked();
  EXPECT_EQ(pageSelection->RowPagesToRemove(), "All blank page(s)");
  EXPECT_EQ(Stored("PartPages"), "0");
  EXPECT_EQ(Stored("AllBlankPages"), "");
}

// Three spaces count as no selection: OkClicked then returns without accepting the dialog,
// changing the row, storing the mode or showing a message.
TEST_F(PageSelectionDialog, OkWithABlankSelectionDoesNothing) {
  pageSelection->SetRowPagesToRemove("7");
  pageSelection->RadioPartPages->click();
  pageSelection->EditPartPages->setText("   ");
  // Gives the result a known value, so that the check after OkClicked shows whether the dialog was
  // accepted.
  pageSelection->setResult(QDialog::Rejected);
  pageSelection->OkClicked();
  EXPECT_EQ(pageSelection->result(), QDialog::Rejected);
  EXPECT_EQ(pageSelection->RowPagesToRemove(), "7");
  EXPECT_EQ(Stored("PartPages"), "");
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(PageSelectionDialog, ModeFollowsTheRowAndSetsTheEnabling) {
  Store("PartPages", "-1");  // the stored mode does not decide
  // The match with the row text is exact, case included: the lower-case spelling and the empty row
  // both select the page-list mode, just as 2,5 does.
  const std::pair<const char*, bool> rows[] = {
      {"All blank page(s)", true}, {"2,5", false}, {"all blank page(s)", false}, {"", false}};
  for (const auto& [row, all] : rows) {
    SCOPED_TRACE(row);
    pageSelection->SetRowPagesToRemove(row);
    pageSelection->ApplyStoredSettings();
    EXPECT_EQ(pageSelection->ModeAll(), all);
    EXPECT_EQ(pageSelection->GroupBlank->isEnabled(), all);
    EXPECT_EQ(pageSelection->GroupPart->isEnabled(), !all);
    EXPECT_FALSE(pageSelection->PanelMargins->isEnabled());  // crop is off
    EXPECT_FALSE(pageSelection->ButtonUpdateSelection->isEnabled());
  }

  pageSelection->SetRowPagesToRemove("All blank page(s)");
  // Stored check boxes use -1 for checked. With the row in all-blank mode, the crop flag opens the
  // margin panel, and the tolerance flag opens the field and its Default button.
  Store("ChkBoxSetArea", "-1");
  Store("ChkBoxTolerance", "-1");
  pageSelection->ApplyStoredSettings();
  EXPECT_TRUE(pageSelection->PanelMargins->isEnabled());
  EXPECT_TRUE(pageSelection->EditTolerance->isEnabled());
  EXPECT_TRUE(pageSelection->ButtonDefaultTolerance->isEnabled());

  // Changing the mode shuts the other mode's controls but does not lose the crop setting: the
  // margin field goes off here and comes back with RadioAllBlank, although nothing checks the crop
  // box again.
  pageSelection->RadioPartPages->click();
  EXPECT_FALSE(pageSelection->EditMarginTop->isEnabled());
  EXPECT_FALSE(pageSelection->CheckboxCrop->isEnabled());
  EXPECT_TRUE(pageSelection->EditPartPages->isEnabled());
  pageSelection->RadioAllBlank->click();
  EXPECT_TRUE(pageSelection->EditMarginTop->isEnabled());
  EXPECT_FALSE(pageSelection->EditPartPages->isEnabled());
}

TEST_F(PageSelectionDialog, MarginUpDownsWriteTheFieldsWithinTheirRange) {
  pageSelection->CheckboxCrop->setChecked(true);
  // The update button follows margin changes, not crop itself: it stays off when crop is checked,
  // goes on once a step takes the top margin from 0 to 1, and goes off again after its own click.
  EXPECT_FALSE(pageSelection->ButtonUpdateSelection->isEnabled());
  pageSelection->UpDownMarginTop->Step(+1);
  EXPECT_EQ(pageSelection->EditMarginTop->text(), "1");
  EXPECT_TRUE(pageSelection->ButtonUpdateSelection->isEnabled());
  pageSelection->ButtonUpdateSelection->click();
  EXPECT_FALSE(pageSelection->ButtonUpdateSelection->isEnabled());
  pageSelection->UpDownMarginTop->Step(-1);
  // This second step down starts from 0 and is clamped there. The left margin below is clamped in
  // the same way at the upper end, 10000.
  pageSelection->UpDownMarginTop->Step(-1);
  EXPECT_EQ(pageSelection->EditMarginTop->text(), "0");
  pageSelection->ApplyMarginText(pageSelection->EditMarginLeft, "10000");
  pageSelection->UpDownMarginLeft->Step(+1);
  EXPECT_EQ(pageSelection->EditMarginLeft->text(), "10000");
  EXPECT_EQ(pageSelection->UpDownMarginLeft->Max(), 10000);
  EXPECT_TRUE(pageSelection->EditMarginLeft->isReadOnly());
  // Changes a margin while crop is still on, so the last check shows that clearing crop disables
  // the update button even after a fresh change.
  pageSelection->UpDownMarginTop->Step(+1);
  pageSelection->CheckboxCrop->setChecked(false);
  EXPECT_FALSE(pageSelection->PanelMargins->isEnabled());
  EXPECT_FALSE(pageSelection->ButtonUpdateSelection->isEnabled());
}

TEST_F(PageSelectionDialog, ToleranceUpDownWidensItsRangeAtOneTenth) {
  // Positions count thousandths, so 0.099 is 99. The range ends at 100 until the tolerance reaches
  // 0.1; it must then grow to 1000, or the next step could not go from 100 to 101 and show 0.101.
  EXPECT_EQ(pageSelection->UpDownTolerance->Max(), 100);
  pageSelection->ApplyToleranceText("0.099");
  EXPECT_EQ(pageSelection->UpDownTolerance->Position(), 99);
  pageSelection->UpDownTolerance->Step(+1);
  EXPECT_EQ(pageSelection->EditTolerance->text(), "0.1");
  EXPECT_EQ(pageSelection->UpDownTolerance->Max(), 1000);
  pageSelection->UpDownTolerance->Step(+1);
  EXPECT_EQ(pageSelection->EditTolerance->text(), "0.101");
  pageSelection->ApplyToleranceText("0.01");
  pageSelection->UpDownTolerance->Step(-1);
  EXPECT_EQ(pageSelection->EditTolerance->text(), "0.009");

  // Typing moves the up-down; a half-typed number leaves it alone without a message.
  pageSelection->CheckboxTolerance->setChecked(true);
  pageSelection->EditTolerance->clear();
  QTest::keyClicks(pageSelection->EditTolerance, "0.3");
  EXPECT_EQ(pageSelection->UpDownTolerance->Position(), 300);
  // The field now holds 0.3x, which does not convert, so the up-down stays at 300. Typing keeps
  // quiet about the failure, whereas a direct call of ApplyToleranceText lets EConvertError
  // through to its caller.
  QTest::keyClicks(pageSelection->EditTolerance, "x");
  EXPECT_EQ(pageSelection->UpDownTolerance->Position(), 300);
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_THROW(pageSelection->ApplyToleranceText("abc"), EConvertError);
}

TEST_F(PageSelectionDialog, DefaultResetsAndLocksTheTolerance) {
  const LocaleGuard comma(QLocale(QLocale::French, QLocale::France));
  pageSelection->CheckboxTolerance->setChecked(true);
  EXPECT_TRUE(pageSelection->EditTolerance->isEnabled());
  // The French decimal separator is the comma, so 0,5 becomes position 500, and the default is
  // shown as 0,005, position 5.
  pageSelection->ApplyToleranceText("0,5");
  EXPECT_EQ(pageSelection->UpDownTolerance->Position(), 500);
  pageSelection->ButtonDefaultTolerance->click();
  EXPECT_EQ(pageSelection->EditTolerance->text(), "0,005");
  EXPECT_EQ(pageSelection->UpDownTolerance->Position(), 5);
  // Default also clears the check box, which disables the field, the up-down and the button
  // itself.
  EXPECT_FALSE(pageSelection->CheckboxTolerance->isChecked());
  EXPECT_FALSE(pageSelection->EditTolerance->isEnabled());
  EXPECT_FALSE(pageSelection->UpDownTolerance->isEnabled());
  EXPECT_FALSE(pageSelection->ButtonDefaultTolerance->isEnabled());
}

TEST_F(PageSelectionDialog, ActivationReportsABadStoredMarginAndStillSetsTheMode) {
  Store("ToleranceValue", "0.2");
  Store("TopValue", "-");
  Store("LeftValue", "5");
  pageSelection->SetRowPagesToRemove("1-3");
  pageSelection->ApplyStoredSettings();
  // An ASSERT, because the next line indexes the list and must not run when it is empty.
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, "'-' is not a valid integer value");
  EXPECT_EQ(pageSelection->EditTolerance->text(), "0.2");
  // The bad top margin stops the loading before the left one, so the stored 5 is not applied. The
  // tolerance was applied earlier and stays.
  EXPECT_EQ(pageSelection->EditMarginLeft->text(), "0");
  EXPECT_FALSE(pageSelection->ModeAll());
}

TEST_F(PageSelectionDialog, ScannedPaperFillsTheAdvisedValuesAndDefaultKeepsTheFuzz) {
  const LocaleGuard comma(QLocale(QLocale::French, QLocale::France));
  EXPECT_EQ(pageSelection->LabelFuzz->text(), "Colour fuzz (%)");
  EXPECT_EQ(pageSelection->EditFuzz->text(), "0");
  EXPECT_FALSE(pageSelection->CheckboxCrop->isChecked());
  pageSelection->ButtonScannedPaper->click();
  EXPECT_EQ(pageSelection->EditFuzz->text(), "8");
  EXPECT_EQ(pageSelection->UpDownFuzz->Position(), 8);
  EXPECT_EQ(pageSelection->EditTolerance->text(), "0,001");
  EXPECT_EQ(pageSelection->UpDownTolerance->Position(), 1);
  EXPECT_TRUE(pageSelection->CheckboxCrop->isChecked());
  EXPECT_TRUE(pageSelection->PanelMargins->isEnabled());
  for (QLineEdit* e : {pageSelection->EditMarginLeft, pageSelection->EditMarginTop,
                       pageSelection->EditMarginRight, pageSelection->EditMarginBottom})
    EXPECT_EQ(e->text(), "30");
  EXPECT_EQ(pageSelection->UpDownMarginBottom->Position(), 30);

  // The up-down steps whole percents; typing a decimal moves it to the nearest.
  pageSelection->UpDownFuzz->Step(+1);
  EXPECT_EQ(pageSelection->EditFuzz->text(), "9");
  // The keys are appended to 9, giving 9,6, whose nearest whole position is 10.
  QTest::keyClicks(pageSelection->EditFuzz, ",6");
  EXPECT_EQ(pageSelection->UpDownFuzz->Position(), 10);
  pageSelection->UpDownFuzz->SetPosition(kFuzzMax);
  pageSelection->UpDownFuzz->Step(+1);
  EXPECT_EQ(pageSelection->UpDownFuzz->Position(), kFuzzMax);
  // Puts a fraction back in the field, so the checks below can tell the kept text 9,6 from one
  // rebuilt out of the whole-percent position, which would read 10.
  pageSelection->ApplyFuzzText("9,6");

  // "Default" resets the tolerance only.
  pageSelection->CheckboxTolerance->setChecked(true);
  pageSelection->ButtonDefaultTolerance->click();
  EXPECT_EQ(pageSelection->EditTolerance->text(), "0,005");
  EXPECT_EQ(pageSelection->EditFuzz->text(), "9,6");
  EXPECT_TRUE(pageSelection->CheckboxCrop->isChecked());
  pageSelection->OkClicked();
  // The store receives the field's text with its decimal comma, not a locale-neutral number.
  EXPECT_EQ(Stored("FuzzValue"), "9,6");
  EXPECT_EQ(Stored("ChkBoxSetArea"), "-1");
  EXPECT_EQ(Stored("LeftValue"), "30");
}

TEST_F(PageSelectionDialog, ActivationAppliesTheStoredFuzzAndAMissingOneIsZero) {
  // Starts from a value other than 0, so that the reset by ApplyStoredSettings is visible.
  pageSelection->EditFuzz->setText("7");
  pageSelection->ApplyStoredSettings();  // nothing stored: the exact test
  EXPECT_EQ(pageSelection->EditFuzz->text(), "0");
  EXPECT_EQ(pageSelection->UpDownFuzz->Position(), 0);
  Store("FuzzValue", "12.5");
  pageSelection->ApplyStoredSettings();
  EXPECT_EQ(pageSelection->EditFuzz->text(), "12.5");
  // 12.5 lies halfway between two positions and gives 12, not 13, while the text keeps its
  // fraction.
  EXPECT_EQ(pageSelection->UpDownFuzz->Position(), 12);
  EXPECT_TRUE(messages.shown.empty());
  // A stored fuzz that is not a number is reported; the margins after it
  // are not applied.
  Store("FuzzValue", "x");
  Store("LeftValue", "5");
  pageSelection->ApplyStoredSettings();
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, "'x' is not a valid floating point value");
  EXPECT_EQ(pageSelection->EditMarginLeft->text(), "0");
}

}  // namespace
}  // namespace leafcutter::ui::test
