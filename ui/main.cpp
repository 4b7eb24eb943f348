// The window program. Creates the main window and the dialogs in the order the
// program has always used, connects the window to the controller, shows the
// main window and runs the event loop.
//
// A hidden developer mode, --screenshot=DIR, starts from a private empty
// settings file, fills the list with sample rows, saves PNG pictures of the
// main window (also after a run) and the dialogs into DIR and exits;
// --demo-rows only adds the sample rows to a normal session.

#include "app/FileIntake.h"
#include "app/PartPageRemove.h"
#include "app/dazurazaz.h"
#include "platform/LocaleFormats.h"
#include "ui/DazUrazazView.h"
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
#include <QRadioButton>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

using namespace leafcutter::ui;

namespace {

// Sample rows, added through the controller like real ones.
void AddDemoRows(TFrmDazUrazaz& window, TDazUrazazView& view) {
  struct Row { const char* name; const char* size; const char* pages; const char* remove; const char* status; int icon; };
  const Row rows[] = {
      {"annual-report-2023.pdf", "2.38 MB", "148", "All blank page(s)", "2 Page(s) Found.", 2},
      {"scanned-contract.pdf", "912.4 KB", "36", "All blank page(s)", "Scanning 14/36", 1},
      {"invoice_0042.pdf", "48.25 KB", "3", "2", "Ready", 0},
      {"thesis-final-with-a-rather-long-file-name.pdf", "7.1 MB", "212", "2,5, 9-10", "4 Page(s) removed!", 2},
      {"empty-form.pdf", "1.5 KB", "1", "1", "Failed!", 2},
  };
  const QString folder = QDir::homePath() + QStringLiteral("/Documents/");
  for (const Row& r : rows) {
    leafcutter::app::Job job;
    job.Name = r.name;
    job.FileSize = r.size;
    job.PageCount = r.pages;
    job.PagesToRemove = r.remove;
    job.FilePath = (folder + QString::fromUtf8(r.name)).toStdString();
    job.Status = r.status;
    job.StateIcon = r.icon;
    view.Logic().AppendRow(job);
  }
  view.SetStatusPanel(0, "File Count: " + std::to_string(view.Logic().RowCount()));
  view.SetStatusPanel(1, "Status: Ready");
  view.SetCommandEnabled(leafcutter::app::Command::ClearAll, true);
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

// Message boxes of the screenshot mode: nothing may wait for a user.
class TLoggedMessages : public IMessageBoxes {
public:
  void Warning(const QString& c, const QString& t) override { Log(c, t); }
  void Error(const QString& c, const QString& t) override { Log(c, t); }
  void Information(const QString& c, const QString& t) override { Log(c, t); }
  bool QuestionYesNo(const QString& c, const QString& t) override {
    Log(c, t);
    return true;
  }

private:
  static void Log(const QString& c, const QString& t) { std::fprintf(stderr, "[%s] %s\n", qPrintable(c), qPrintable(t)); }
};

int TakeScreenshots(TFrmDazUrazaz& window, TDazUrazazView& view, TFrmChoosepages& choosepages,
                    TFrmNewOptions& options, TFormBrowse& browse, const QString& dir, const QString& outputDir) {
  QDir().mkpath(dir);
  bool ok = true;
  window.show();
  Settle();
  window.FormActivate();
  ok &= Save(&window, dir, "main-empty.png");
  AddDemoRows(window, view);
  ok &= Save(&window, dir, "main-rows.png");
  window.ShowProgress(0, window.RowCount() + 1, 3);
  window.StartBusyIndicator();
  window.SetPanelText(1, QStringLiteral("Status: Processing..."));
  ok &= Save(&window, dir, "main-running.png");
  window.StopBusyIndicator();
  window.HideProgress();

  // A real run over the sample rows (their files do not exist, so they fail).
  window.RadioButtonCustomize->setChecked(true);
  window.EditSavePath->setText(outputDir);
  view.Start();
  QElapsedTimer clock;
  clock.start();
  while (window.PanelText(1) != QLatin1String("Status: Complete") && clock.elapsed() < 10000)
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  ok &= window.PanelText(1) == QLatin1String("Status: Complete");
  ok &= Save(&window, dir, "main-after-run.png");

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

// Runs the window program with the given job runner and file intake.
int RunProgram(QApplication& app, leafcutter::app::IJobRunner& runner, TFileIntake intake) {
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
  TQtMessageBoxes qtMessages;
  TLoggedMessages loggedMessages;
  IMessageBoxes& messages = screenshotDir.isEmpty() ? static_cast<IMessageBoxes&>(qtMessages) : loggedMessages;

  TFrmDazUrazaz window(*store, messages);
  auto* choosepages = new TFrmChoosepages(*store, messages, &window);
  new TFrmOptions(&window);  // the crop-area dialog: created, never shown
  auto* options = new TFrmNewOptions(*store, messages, &window);
  auto* browse = new TFormBrowse(&window);
  window.AttachDialogs(choosepages, options, browse);
  qtMessages.SetFallbackParent(&window);
  TDazUrazazView view(window, messages, runner, std::move(intake));

  if (!screenshotDir.isEmpty())
    return TakeScreenshots(window, view, *choosepages, *options, *browse, screenshotDir, privateDir->path());
  if (demoRows) AddDemoRows(window, view);
  window.show();
  return app.exec();
}

// The window's file intake: Add Files and Add Folder run on the controller's
// adding workers (their refusal warnings are shown on the user-interface
// thread while the worker waits), dropped files are analysed at once.
void WindowFileIntake(leafcutter::app::TFrmDazUrazazLogic& logic, leafcutter::app::IDazUrazazView& view,
                      const TIntakeRequest& request) {
  namespace app = leafcutter::app;
  const leafcutter::platform::Dispatcher toUiThread = [](std::function<void()> f) {
    QMetaObject::invokeMethod(qApp, std::move(f), Qt::QueuedConnection);
  };
  const std::string separator = leafcutter::platform::UserLocaleFormats().DecimalSeparator;
  switch (request.Source) {
    case TIntakeSource::Files:
      app::StartAddFiles(logic, view, request.Paths, request.PagesToRemove, separator,
                         app::DispatchedWarning(view, toUiThread));
      break;
    case TIntakeSource::Folder:
      app::StartAddFolder(logic, view, request.Folder, request.IncludeSubfolders, request.PagesToRemove, separator,
                          app::DispatchedWarning(view, toUiThread));
      break;
    case TIntakeSource::Drop:
      app::DropFiles(logic, view, request.Paths, request.PagesToRemove, separator);
      break;
  }
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  leafcutter::app::TEngineJobRunner runner;
  return RunProgram(app, runner, WindowFileIntake);
}
