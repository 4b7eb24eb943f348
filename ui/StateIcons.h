#pragma once
// The three row icons of the job list, drawn in code: waiting, being
// processed, finished.

#include <QIcon>

namespace leafcutter::ui {

enum TStateIcon { kIconWaiting = 0, kIconProcessing = 1, kIconFinished = 2 };

// Icon for a row state (0, 1 or 2); an out-of-range index gives the waiting icon.
QIcon StateIcon(int state);

}  // namespace leafcutter::ui
