/*
 * Shows messages as modal QMessageBox windows and the password question as a TPasswordDialog, all
 * parented through Parent().
 */
#include "ui/MessageBoxes.h"

#include "ui/PasswordDialog.h"

#include <QApplication>
#include <QMessageBox>

namespace leafcutter::ui {

QWidget* TQtMessageBoxes::Parent() const {
  // Looked up afresh for each box; it is null while no window of the program is active.
  QWidget* active = QApplication::activeWindow();
  return active ? active : m_parent;
}

void TQtMessageBoxes::Warning(const QString& caption, const QString& text) {
  QMessageBox::warning(Parent(), caption, text);
}

void TQtMessageBoxes::Error(const QString& caption, const QString& text) {
  QMessageBox::critical(Parent(), caption, text);
}

void TQtMessageBoxes::Information(const QString& caption, const QString& text) {
  QMessageBox::information(Parent(), caption, text);
}

bool TQtMessageBoxes::QuestionYesNo(const QString& caption, const QString& text) {
  // No is the default button, so a hasty Enter, like Escape, does not confirm.
  return QMessageBox::question(Parent(), caption, text, QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

std::optional<QString> TQtMessageBoxes::Password(const QString& caption, const QString& text) {
  return TPasswordDialog::Ask(Parent(), caption, text);
}

}  // namespace leafcutter::ui
