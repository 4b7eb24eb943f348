#pragma once
// The small dialog that asks for the password of an encrypted file when it is
// added: the file named, a masked field, OK and Skip.

#include <QDialog>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace leafcutter::ui {

class TPasswordDialog : public QDialog {
  Q_OBJECT
 public:
  TPasswordDialog(const QString& caption, const QString& text, QWidget* parent = nullptr);

  // The password typed (the field is cleared when the dialog closes).
  QString Password() const;

  // Shows the dialog modally: the password on OK, nullopt on Skip or when
  // the dialog is closed.
  static std::optional<QString> Ask(QWidget* parent, const QString& caption, const QString& text);

  QLabel* labelText;
  QLineEdit* editPassword;
  QPushButton* buttonOk;
  QPushButton* buttonSkip;
};

}  // namespace leafcutter::ui
