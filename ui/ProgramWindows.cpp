/*
 * Creates the main window with its dialogs, hands three of them to the window and only then builds
 * the view that works on it.
 */
#include "ui/ProgramWindows.h"

#include "ui/CropAreaDialog.h"
#include "ui/FolderBrowserDialog.h"
#include "ui/OutputOptionsDialog.h"
#include "ui/PageSelectionDialog.h"

namespace leafcutter::ui {

TProgramWindows::TProgramWindows(TSettingsStore& store, IMessageBoxes& messages, app::IJobRunner& runner,
                                 TFileIntake intake)
    : Window(store, messages) {
  PageSelection = new TPageSelectionDialog(store, messages, &Window);
  // Window is the parent and deletes this dialog, so no pointer is kept.
  new TCropAreaDialog(&Window);  // the crop-area dialog: created, never shown
  OutputOptions = new TOutputOptionsDialog(store, messages, &Window);
  FolderBrowser = new TFolderBrowserDialog(&Window);
  Window.AttachDialogs(PageSelection, OutputOptions, FolderBrowser);
  View = std::make_unique<TMainWindowView>(Window, messages, runner, std::move(intake));
}

// Resetting here runs before any member is destroyed, whatever order the members are declared in.
TProgramWindows::~TProgramWindows() { View.reset(); }

}  // namespace leafcutter::ui
