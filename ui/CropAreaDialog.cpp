#include "ui/CropAreaDialog.h"

namespace leafcutter::ui {

TFrmOptions::TFrmOptions(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FrmOptions"));
  setWindowTitle(QStringLiteral("Crop Area"));
  setModal(true);
}

}  // namespace leafcutter::ui
