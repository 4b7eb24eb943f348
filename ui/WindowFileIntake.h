#pragma once
// The window program's file intake: the application's Add Files, Add Folder
// and dropping, with refusal warnings shown on the user-interface thread.

#include "ui/FileIntake.h"

namespace leafcutter::ui {

// A TFileIntake: Add Files and Add Folder run on the controller's adding
// workers (a refusal warning, and the password dialog of an encrypted file,
// is queued to the user-interface thread while the worker waits for it to be
// answered); dropped files are analysed at once on the calling thread. Needs a running QApplication; the
// decimal separator of the size texts is the user's.
void WindowFileIntake(app::TJobListController& controller, app::IJobListView& view,
                      const TIntakeRequest& request);

}  // namespace leafcutter::ui
