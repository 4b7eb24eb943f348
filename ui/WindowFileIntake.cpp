/*
 * Turns an intake request from the window into the matching application call. Files and folders go
 * to the Start functions with callbacks that hop to the user-interface thread, while a drop is
 * handled directly.
 */
#include "ui/WindowFileIntake.h"

#include "app/FileIntake.h"
#include "app/JobListController.h"
#include "platform/LocaleFormats.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace leafcutter::ui {

void WindowFileIntake(app::TJobListController& controller, app::IJobListView& view,
                      const TIntakeRequest& request) {
  // Queues the function on the application object, so it runs in that object's thread once its
  // event loop gets to it. Widgets may be used only there.
  const platform::Dispatcher toUiThread = [](std::function<void()> f) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(f), Qt::QueuedConnection);
  };
  const std::string separator = platform::UserLocaleFormats().DecimalSeparator;
  const app::PageChoice pages = PageChoiceOf(request.PagesToRemove);
  switch (request.Source) {
    case TIntakeSource::Files:
      app::StartAddFiles(controller, view, request.Paths, pages, separator,
                         app::DispatchedWarning(view, toUiThread),
                         app::DispatchedPasswordPrompt(view, toUiThread));
      break;
    case TIntakeSource::Folder:
      app::StartAddFolder(controller, view, request.Folder, request.IncludeSubfolders, pages, separator,
                          app::DispatchedWarning(view, toUiThread),
                          app::DispatchedPasswordPrompt(view, toUiThread));
      break;
    case TIntakeSource::Drop:
      // No dispatching here: the call stays on the caller's thread, so the password prompt can ask
      // the view directly.
      app::DropFiles(controller, view, request.Paths, pages, separator,
                     [&view](const std::string& path) { return view.AskPassword(path); });
      break;
  }
}

}  // namespace leafcutter::ui
