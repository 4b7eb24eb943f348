// The page-selection dialog's strip of thumbnails: marks under the dialog's
// tolerance, changed without a new render, a click shows the page, and
// "Save sheet..." writes the contact sheet of the command line.
#include "tests/ui/support/PageSelectionDialogFixture.h"

#include "tests/app/BlankFixtures.h"
#include "ui/SheetStrip.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <filesystem>
#include <string>

namespace leafcutter::ui::test {
namespace {

namespace fs = std::filesystem;
using namespace leafcutter::testing;

class SheetStrip : public PageSelectionDialogFixture {
 protected:
  QStringList Marks() const {
    QStringList marks;
    for (int i = 0; i < pageSelection->Strip->List->count(); ++i)
      marks << pageSelection->Strip->List->item(i)->text();
    return marks;
  }
};

TEST_F(SheetStrip, MarksFollowTheToleranceWithoutANewRenderAndSaveTheSheet) {
  const fs::path dir = ProcessScratchDir("ui-strip");
  // Blank, 3 % marked, not drawn whole, a 9-pixel speck (0.0225 %).
  const fs::path file = WriteDoc(dir, "four.pdf", {kEmpty, kMark, kBrokenImage, kSpeck});
  OpenOn(file, /*expectPage=*/false);
  pageSelection->EditTolerance->setText(QStringLiteral("0.005"));
  ASSERT_TRUE(
      WaitUntil([&] { return pageSelection->Strip->List->count() == 4 && !pageSelection->Strip->Busy(); }));
  EXPECT_EQ(Marks(),
            QStringList({"Page 1: removed", "Page 2: kept", "Page 3: not drawn whole", "Page 4: removed"}));

  // A tolerance below the speck's share keeps page 4, at once.
  pageSelection->EditTolerance->setText(QStringLiteral("0.0001"));
  EXPECT_FALSE(pageSelection->Strip->Busy());
  EXPECT_EQ(Marks(),
            QStringList({"Page 1: removed", "Page 2: kept", "Page 3: not drawn whole", "Page 4: kept"}));

  QListWidget* list = pageSelection->Strip->List;
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
  EXPECT_EQ(pageSelection->EditPageNumber->text(), QStringLiteral("2"));

  const fs::path sheet = dir / "four-sheet.pdf";
  EXPECT_EQ(pageSelection->Strip->SaveSheet(QString::fromStdString(sheet.string())), QString());
  std::string text;
  ASSERT_EQ(leafcutter::testing::Run("pdftotext " + Quote(sheet) + " -", &text), 0);
  for (const char* mark : {"Page 1: removed", "Page 2: kept", "Page 3: not drawn whole", "Page 4: kept"})
    EXPECT_NE(text.find(mark), std::string::npos) << mark << "\n" << text;
  EXPECT_NE(text.find("tolerance 0.0001"), std::string::npos) << text;
  const std::string before = Checksum(file);
  EXPECT_FALSE(pageSelection->Strip->SaveSheet(QString::fromStdString(file.string())).isEmpty());
  EXPECT_EQ(Checksum(file), before);
}

}  // namespace
}  // namespace leafcutter::ui::test
