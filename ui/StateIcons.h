#pragma once
// The row icons of the job list, drawn in code: waiting, being processed,
// finished, and failed ("Failed!" or "Error!").

#include <QIcon>

namespace leafcutter::ui {

enum TStateIcon { kIconWaiting = 0, kIconProcessing = 1, kIconFinished = 2, kIconFailed = 3 };

// Icon for a row state (0 to 3); an out-of-range index gives the waiting icon.
QIcon StateIcon(int state);

}  // namespace leafcutter::ui
