/*
 * Builds an empty modal dialog with a fixed object name and title.
 */
#include "ui/CropAreaDialog.h"

namespace leafcutter::ui {

TCropAreaDialog::TCropAreaDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FrmOptions"));
  setWindowTitle(QStringLiteral("Crop Area"));
  setModal(true);
}

}  // namespace leafcutter::ui
