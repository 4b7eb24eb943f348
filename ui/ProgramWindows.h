#pragma once
// The windows of the program, created in the order the program has always
// used (main window, page-selection dialog, crop-area dialog, options dialog,
// folder browser) and wired to the controller. The window program and the
// screenshot tool both start from here.

#include "app/JobListController.h"
#include "ui/FileIntake.h"
#include "ui/MainWindow.h"
#include "ui/MainWindowView.h"

#include <memory>

namespace leafcutter::ui {

class IMessageBoxes;
class TSettingsStore;
class TPageSelectionDialog;
class TOutputOptionsDialog;
class TFolderBrowserDialog;

class TProgramWindows {
 public:
  // Borrows the store, the message boxes and the runner; all must outlive
  // this object. The dialogs are children of the main window.
  TProgramWindows(TSettingsStore& store, IMessageBoxes& messages, app::IJobRunner& runner,
                  TFileIntake intake);
  ~TProgramWindows();

  TMainWindow Window;
  TPageSelectionDialog* PageSelection;
  TOutputOptionsDialog* OutputOptions;
  TFolderBrowserDialog* FolderBrowser;
  // Destroyed before the window: it waits for a busy worker whose calls
  // still reach the window.
  std::unique_ptr<TMainWindowView> View;
};

}  // namespace leafcutter::ui
