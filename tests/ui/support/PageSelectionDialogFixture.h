#pragma once
// The page-selection dialog opened on a real file: tests open it on a path,
// wait for its background work (the preview's page load, "Auto", the strip's
// renders) with WaitUntil, and leave it closed and idle after each test.

#include "tests/ui/UiFixture.h"
#include "ui/PageSelectionDialog.h"
#include "ui/SheetStrip.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QThread>

#include <filesystem>

namespace leafcutter::ui::test {

// Runs the event loop until done() holds; false after 30 seconds.
template <class Done>
bool WaitUntil(Done done) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > 30000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  QCoreApplication::processEvents();
  return true;
}

class PageSelectionDialogFixture : public UiFixture {
 protected:
  void TearDown() override {
    pageSelection->hide();
    ASSERT_TRUE(WaitUntil([&] {
      return !pageSelection->PageLoading() && !pageSelection->AutoRunning() && !pageSelection->Strip->Busy();
    }));
  }

  // Shows the dialog on `file`, wide enough for the strip beside the preview;
  // with expectPage, waits until the file's first page is in the preview.
  void OpenOn(const std::filesystem::path& file, bool expectPage = true) {
    pageSelection->SetRowFile(QString::fromStdString(file.string()));
    pageSelection->resize(1200, 700);
    pageSelection->show();
    if (expectPage) {
      ASSERT_TRUE(WaitUntil([&] { return pageSelection->PreviewedPage() == 1; }));
    }
  }
};

}  // namespace leafcutter::ui::test
