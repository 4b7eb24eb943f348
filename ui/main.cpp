// The window program: creates the windows, shows the main window, adds the
// files named on the command line (the desktop's "Open with") and runs the
// event loop.

#include "app/SelectedPagesJob.h"
#include "platform/MemorySettings.h"
#include "ui/MessageBoxes.h"
#include "ui/ProgramWindows.h"
#include "ui/SettingsStore.h"
#include "ui/WindowFileIntake.h"

#include <QApplication>
#include <QTimer>

using namespace leafcutter::ui;

int main(int argc, char** argv) {
  leafcutter::platform::SetUpMemoryForPages();
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Quillon"));
  QApplication::setApplicationName(QStringLiteral("leafcutter"));
  QApplication::setApplicationDisplayName(QString::fromLatin1(kMainCaption));
  QApplication::setDesktopFileName(QStringLiteral("leafcutter"));

  leafcutter::app::TEngineJobRunner runner;
  TSettingsStore store;
  TQtMessageBoxes messages;
  TProgramWindows windows(store, messages, runner, WindowFileIntake);
  messages.SetFallbackParent(&windows.Window);
  windows.Window.show();
  // After the first activation (queued by show), so new rows take the stored
  // page selection.
  const QStringList files = QApplication::arguments().mid(1);
  QTimer::singleShot(0, &windows.Window,
                     [&windows, files] { windows.Window.AddFilesFromCommandLine(files); });
  return app.exec();
}
