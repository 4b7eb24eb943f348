#pragma once
// A pair of arrow buttons that step an integer position within a range; it
// keeps no text of its own and is paired with an edit field by its owner.

#include <QWidget>

class QToolButton;

namespace leafcutter::ui {

class TUpDown : public QWidget {
  Q_OBJECT
 public:
  explicit TUpDown(QWidget* parent = nullptr);

  int Min() const { return m_min; }
  int Max() const { return m_max; }
  int Position() const { return m_position; }
  // Sets the range and clamps the position into it.
  void SetRange(int min, int max);
  // Sets the position, clamped into the range; emits nothing.
  void SetPosition(int position);
  // Steps as a click on the up (+1) or down (-1) arrow does, emitting Clicked.
  void Step(int delta);

  QToolButton* UpButton() const { return m_up; }
  QToolButton* DownButton() const { return m_down; }

 signals:
  // A user step changed the position (already clamped).
  void Clicked(int position);

 private:
  QToolButton* m_up;
  QToolButton* m_down;
  int m_min = 0;
  int m_max = 100;
  int m_position = 0;
};

}  // namespace leafcutter::ui
