// The window program. Creates the main window and the dialogs in the order the
// program has always used, shows the main window and runs the event loop.
//
// A hidden developer mode, --screenshot=DIR, starts from a private empty
// settings file, fills the list with sample rows, saves PNG pictures of the
// main window and the dialogs into DIR and exits; --demo-rows only adds the
// sample rows to a normal session.

#include "ui/FrmDazUrazaz.h"
#include "ui/MessageBoxes.h"
#include "ui/NewOptions.h"
#include "ui/Options.h"
#include "ui/SettingsStore.h"
#include "ui/UnitBrowse.h"
#include "ui/choosepages.h"

#include <QApplication>
#include <QCheckBox>
#include <QToolButton>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

using namespace leafcutter::ui;

namespace {

void AddDemoRows(TFrmDazUrazaz& window) {
  struct Row { const char* name; const char* size; const char* pages; const char* remove; const char* status; int icon; };
  const Row rows[] = {
      {"annual-report-2023.pdf", "2.38 MB", "148", "All blank page(s)", "2 Page(s) Found.", 2},
      {"scanned-contract.pdf", "912.4 KB", "36", "All blank page(s)", "Scanning 14/36", 1},
      {"invoice_0042.pdf", "48.25 KB", "3", "2", "Ready", 0},
      {"thesis-final-with-a-rather-long-file-name.pdf", "7.1 MB", "212", "2,5, 9-10", "4 Page(s) removed!", 2},
      {"empty-form.pdf", "1.5 KB", "1", "1", "Failed!", 2},
  };
  const QString folder = QDir::homePath() + QStringLiteral("/Documents/");
  for (const Row& r : rows)
    window.AddRow(QString::fromUtf8(r.name), QString::fromUtf8(r.size), QString::fromUtf8(r.pages),
                  QString::fromUtf8(r.remove), folder + QString::fromUtf8(r.name), QString::fromUtf8(r.status), r.icon);
  window.SetPanelText(0, QStringLiteral("File Count: %1").arg(window.RowCount()));
  window.SetPanelText(1, QStringLiteral("Status: Ready"));
  window.ToolButtonClearAll->setEnabled(true);
  window.SetCurrentRow(2);
}

void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

bool Save(QWidget* widget, const QString& dir, const char* name) {
  Settle();
  const QString path = QDir(dir).filePath(QString::fromLatin1(name));
  const bool ok = widget->grab().save(path, "PNG");
  std::fprintf(stderr, "%s %s (%dx%d)\n", ok ? "saved" : "FAILED", qPrintable(path), widget->width(), widget->height());
  return ok;
}

int TakeScreenshots(TFrmDazUrazaz& window, TFrmChoosepages& choosepages, TFrmNewOptions& options,
                    TFormBrowse& browse, const QString& dir) {
  QDir().mkpath(dir);
  bool ok = true;
  window.show();
  Settle();
  window.FormActivate();
  ok &= Save(&window, dir, "main-empty.png");
  AddDemoRows(window);
  ok &= Save(&window, dir, "main-rows.png");
  window.ShowProgress(0, window.RowCount() + 1, 3);
  window.StartBusyIndicator();
  window.SetPanelText(1, QStringLiteral("Status: Processing..."));
  ok &= Save(&window, dir, "main-running.png");
  window.StopBusyIndicator();
  window.HideProgress();

  options.show();
  Settle();
  ok &= Save(&options, dir, "options.png");
  options.CheckBoxSaveRemoved->setChecked(true);
  options.CheckBoxLog->setChecked(true);
  ok &= Save(&options, dir, "options-enabled.png");
  options.hide();

  choosepages.SetRowPagesToRemove(QString::fromLatin1(kAllBlankPages));
  choosepages.show();
  Settle();
  choosepages.CheckboxArea->setChecked(true);
  choosepages.CheckboxTolerance->setChecked(true);
  ok &= Save(&choosepages, dir, "choosepages-blank.png");
  choosepages.hide();
  choosepages.SetRowPagesToRemove(QStringLiteral("2,5, 9-10"));
  choosepages.show();
  Settle();
  choosepages.editPart->setText(QStringLiteral("2,5, 9-10"));
  ok &= Save(&choosepages, dir, "choosepages-part.png");
  choosepages.hide();

  browse.show();
  Settle();
  ok &= Save(&browse, dir, "browse.png");
  browse.hide();
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Quillon"));
  QApplication::setApplicationName(QStringLiteral("leafcutter"));
  QApplication::setApplicationDisplayName(QString::fromLatin1(kMainCaption));

  QString screenshotDir;
  bool demoRows = false;
  for (const QString& arg : QApplication::arguments().mid(1)) {
    if (arg.startsWith(QLatin1String("--screenshot="))) screenshotDir = arg.mid(13);
    else if (arg == QLatin1String("--demo-rows")) demoRows = true;
  }

  std::unique_ptr<QTemporaryDir> privateDir;
  std::unique_ptr<TSettingsStore> store;
  if (!screenshotDir.isEmpty()) {
    privateDir = std::make_unique<QTemporaryDir>();
    store = std::make_unique<TSettingsStore>(privateDir->filePath(QStringLiteral("leafcutter.ini")));
  } else {
    store = std::make_unique<TSettingsStore>();
  }
  TQtMessageBoxes messages;

  TFrmDazUrazaz window(*store, messages);
  auto* choosepages = new TFrmChoosepages(*store, messages, &window);
  new TFrmOptions(&window);  // the crop-area dialog: created, never shown
  auto* options = new TFrmNewOptions(*store, messages, &window);
  auto* browse = new TFormBrowse(&window);
  window.AttachDialogs(choosepages, options, browse);
  messages.SetFallbackParent(&window);

  if (!screenshotDir.isEmpty()) return TakeScreenshots(window, *choosepages, *options, *browse, screenshotDir);
  if (demoRows) AddDemoRows(window);
  window.show();
  return app.exec();
}
