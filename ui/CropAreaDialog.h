#pragma once
// The crop-area dialog. It is created at start-up with the other windows so
// that the start-up order stays as the program has always had it, and is not
// shown by any command; crop margins are edited in the page-selection dialog.

#include <QDialog>

namespace leafcutter::ui {

class TFrmOptions : public QDialog {
  Q_OBJECT
 public:
  explicit TFrmOptions(QWidget* parent = nullptr);
};

}  // namespace leafcutter::ui
