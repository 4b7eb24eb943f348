#pragma once
// The one way the windows talk to the user in message boxes, so that tests can
// answer them with a fake and the real program with QMessageBox.

#include <QString>

#include <optional>

class QWidget;

namespace leafcutter::ui {

// Modal message boxes. Caption and icon are independent, as the program's
// messages pair them freely ("Warning..." with an error icon).
class IMessageBoxes {
 public:
  virtual ~IMessageBoxes() = default;
  virtual void Warning(const QString& caption, const QString& text) = 0;      // warning icon
  virtual void Error(const QString& caption, const QString& text) = 0;        // error icon
  virtual void Information(const QString& caption, const QString& text) = 0;  // information icon
  // Yes/No confirmation; true when the user answers Yes.
  virtual bool QuestionYesNo(const QString& caption, const QString& text) = 0;
  // Asks for a password in a masked field with OK and Skip: the password on
  // OK, nullopt on Skip. Boxes that cannot ask skip.
  virtual std::optional<QString> Password(const QString& caption, const QString& text) {
    return std::nullopt;
  }
};

// QMessageBox implementation. Boxes are parented to the active window (or the
// given fallback) so they stay in front of the dialog that raised them.
class TQtMessageBoxes : public IMessageBoxes {
 public:
  explicit TQtMessageBoxes(QWidget* fallbackParent = nullptr) : m_parent(fallbackParent) {}
  void SetFallbackParent(QWidget* parent) { m_parent = parent; }
  void Warning(const QString& caption, const QString& text) override;
  void Error(const QString& caption, const QString& text) override;
  void Information(const QString& caption, const QString& text) override;
  bool QuestionYesNo(const QString& caption, const QString& text) override;
  std::optional<QString> Password(const QString& caption, const QString& text) override;

 private:
  QWidget* Parent() const;
  QWidget* m_parent;
};

// Caption of the box that reports a stored value which does not convert.
inline constexpr const char* kConvertErrorCaption = "Error";

}  // namespace leafcutter::ui
