#pragma once
// The crop-area dialog. It is created at start-up with the other windows so
// that the start-up order stays as the program has always had it, and is not
// shown by any command; crop margins are edited in the page-selection dialog.

#include <QDialog>

namespace leafcutter::ui {

class TCropAreaDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TCropAreaDialog(QWidget* parent = nullptr);
};

}  // namespace leafcutter::ui
