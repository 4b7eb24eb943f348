/*
 * Puts one question to the user in a modal box and hands back the typed text. Ask builds the
 * dialog on the stack, blocks in exec, reads the field through Password only after an Accepted
 * result, and returns an empty optional for other outcomes, so a caller can tell an empty password
 * from a skipped one.
 */
#include "ui/PasswordDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace leafcutter::ui {

TPasswordDialog::TPasswordDialog(const QString& caption, const QString& text, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(caption);
  setModal(true);
  labelText = new QLabel(text, this);
  labelText->setWordWrap(true);
  editPassword = new QLineEdit(this);
  editPassword->setObjectName(QStringLiteral("editPassword"));
  editPassword->setEchoMode(QLineEdit::Password);
  // Input methods and completion would keep or show what is typed.
  editPassword->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
  auto* buttons = new QDialogButtonBox(this);
  buttonOk = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  buttonSkip = buttons->addButton(QStringLiteral("Skip"), QDialogButtonBox::RejectRole);
  buttonOk->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  // Escape and the window's close button also end in reject, so Ask sees them exactly as it sees
  // Skip.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(labelText);
  layout->addWidget(editPassword);
  layout->addWidget(buttons);
  editPassword->setFocus();
}

QString TPasswordDialog::Password() const { return editPassword->text(); }

std::optional<QString> TPasswordDialog::Ask(QWidget* parent, const QString& caption, const QString& text) {
  TPasswordDialog dialog(caption, text, parent);
  const bool ok = dialog.exec() == QDialog::Accepted;
  std::optional<QString> answer;
  if (ok) answer = dialog.Password();
  // The answer is taken before this line, because clearing first would leave nothing to return.
  dialog.editPassword->clear();
  return answer;
}

}  // namespace leafcutter::ui
