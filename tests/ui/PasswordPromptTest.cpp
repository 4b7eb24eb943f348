// Encrypted files in the window: the password dialog, the row that keeps the
// password for the run, and a blank-page run that writes encrypted outputs.
// The dialog's answers are injected through the fake message boxes.
#include "UiFixture.h"

#include "app/FileIntake.h"
#include "app/SelectedPagesJob.h"
#include "tests/app/BlankFixtures.h"
#include "tests/app/JobFixtures.h"
#include "ui/MainWindowView.h"
#include "ui/PasswordDialog.h"
#include "ui/WindowFileIntake.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <filesystem>

namespace leafcutter::ui::test {
namespace {

namespace fs = std::filesystem;
using leafcutter::testing::Quote;
using leafcutter::testing::ReadBytes;
using leafcutter::testing::WriteDoc;

constexpr int kWaitMs = 60000;  // bound of every wait for background work

// What qpdf says of a file's encryption opened with password.
std::string QpdfEncryption(const fs::path& file, const std::string& password) {
  std::string out;
  if (leafcutter::testing::Run(
          "(qpdf --show-encryption --password=" + password + " " + Quote(file) + " 2>/dev/null)", &out) != 0)
    return {};
  return out;
}

// The dialog itself: a masked field, OK gives what was typed, Skip nothing.
TEST(PasswordDialog, MaskedFieldWithOkAndSkip) {
  for (const bool ok : {true, false}) {
    QTimer::singleShot(0, [ok] {
      auto* dialog = qobject_cast<TPasswordDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->editPassword->echoMode(), QLineEdit::Password);
      EXPECT_EQ(dialog->buttonOk->text(), "OK");
      EXPECT_EQ(dialog->buttonSkip->text(), "Skip");
      EXPECT_EQ(dialog->labelText->text(), "a.pdf is protected");
      QTest::keyClicks(dialog->editPassword, "ses");
      dialog->editPassword->insert(QString::fromUtf8("\xc3\xa9"));  // typed through an input method
      QTest::keyClicks(dialog->editPassword, "ame");
      (ok ? dialog->buttonOk : dialog->buttonSkip)->click();
    });
    const std::optional<QString> answer = TPasswordDialog::Ask(nullptr, "Password", "a.pdf is protected");
    if (ok) {
      ASSERT_TRUE(answer.has_value());
      EXPECT_EQ(*answer, QString::fromUtf8("ses\xc3\xa9"
                                           "ame"));
    } else {
      EXPECT_FALSE(answer.has_value());
    }
  }
}

class PasswordPrompt : public UiFixture {};

// Add Files with three encrypted files: the right password, a wrong one and
// Skip. The blank-page run judges the first with its password and writes its
// output and backup under the input's encryption; the second fails; the
// password reaches neither the settings file nor the report.
TEST_F(PasswordPrompt, EncryptedFileIsAddedWithItsPasswordAndCleanedEncrypted) {
  const fs::path root = dir.path().toStdString();
  const fs::path plain = WriteDoc(root, "plain.pdf",
                                  {leafcutter::testing::kMark, leafcutter::testing::kEmpty,
                                   leafcutter::testing::kMark, leafcutter::testing::kSpeck});
  for (const char* name : {"locked.pdf", "wrong.pdf", "skipped.pdf"})
    ASSERT_EQ(leafcutter::testing::Run("qpdf --encrypt secret owner 128 --use-aes=y -- " + Quote(plain) +
                                       " " + Quote(root / name)),
              0);
  fs::create_directories(root / "out");
  fs::create_directories(root / "bak");

  app::TEngineJobRunner runner;
  int ended = 0;
  TMainWindowView view(*window, messages, runner, WindowFileIntake, [&] { ++ended; });
  messages.passwords = {QStringLiteral("secret"), QStringLiteral("guess"), QString()};
  QStringList chosen;
  for (const char* name : {"locked.pdf", "wrong.pdf", "skipped.pdf"})
    chosen << QString::fromStdString((root / name).string());
  window->SetFileChooser([chosen] { return chosen; });
  window->ButtonAddFiles->click();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return window->RowCount() == 2 && !view.Controller().AnyWorkerBusy() && messages.shown.size() == 3;
      },
      kWaitMs));
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(messages.shown[i].kind, "password");
    EXPECT_EQ(messages.shown[i].caption, kPasswordCaption);
    EXPECT_EQ(messages.shown[i].text.toStdString(),
              chosen[static_cast<int>(i)].toStdString() + kPasswordPromptTail);
  }
  EXPECT_EQ(window->RowText(0, kColPages), "4");
  EXPECT_EQ(window->RowText(0, kColStatus), "Ready");
  EXPECT_EQ(window->RowText(1, kColFile), chosen[1]);
  EXPECT_EQ(window->RowText(1, kColStatus), app::kStatusWrongPassword);
  messages.shown.clear();

  view.Controller().SetPagesToRemove(0, app::PageChoice::Blank());
  view.Controller().SetPagesToRemove(1, app::PageChoice::Blank());
  window->RadioOutputFolder->setChecked(true);
  window->EditOutputFolder->setText(QString::fromStdString((root / "out").string()));
  outputOptions->EditSuffix->setText("-Clean");
  outputOptions->CheckboxBackup->setChecked(true);
  outputOptions->EditBackupFolder->setText(QString::fromStdString((root / "bak").string()));
  outputOptions->EditBackupSuffix->setText("_Deleted");
  outputOptions->CheckboxReport->setChecked(true);
  outputOptions->RadioReportCsv->setChecked(true);
  outputOptions->EditReportPath->setText(QString::fromStdString((root / "report.csv").string()));
  window->ButtonStart->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->PanelText(1) == "Status: Complete"; }, kWaitMs));
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(window->RowText(0, kColStatus), "2 Page(s) Found.");
  EXPECT_EQ(window->RowText(1, kColStatus), "Failed!");

  const std::string encryption = QpdfEncryption(root / "locked.pdf", "secret");
  ASSERT_FALSE(encryption.empty());
  for (const fs::path& written : {root / "out/locked-Clean.pdf", root / "bak/locked_Deleted.pdf"}) {
    SCOPED_TRACE(written.string());
    EXPECT_EQ(QpdfEncryption(written, "secret"), encryption);
    std::string log;
    EXPECT_EQ(leafcutter::testing::Run("qpdf --check --password=secret " + Quote(written), &log), 0) << log;
    std::string pages;
    leafcutter::testing::Run("qpdf --show-npages --password=secret " + Quote(written), &pages);
    EXPECT_EQ(pages, "2\n");
  }
  EXPECT_FALSE(fs::exists(root / "out/wrong-Clean.pdf"));
  const std::string report = ReadBytes(root / "report.csv");
  EXPECT_NE(report.find("locked.pdf,2,2;4,"), std::string::npos) << report;
  EXPECT_EQ(report.find("secret"), std::string::npos) << report;
  EXPECT_EQ(ReadBytes(SettingsPath().toStdString()).find("secret"), std::string::npos);
}

}  // namespace
}  // namespace leafcutter::ui::test
