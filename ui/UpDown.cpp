/*
 * Steps an integer with two small arrow buttons and reports only real changes. Clicks go through
 * Step, which clamps and emits Clicked, while SetRange and SetPosition move the value silently, so
 * an owner can sync it without a signal loop.
 */
#include "ui/UpDown.h"

#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace leafcutter::ui {

TUpDown::TUpDown(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  m_up = new QToolButton(this);
  m_down = new QToolButton(this);
  m_up->setArrowType(Qt::UpArrow);
  m_down->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {m_up, m_down}) {
    b->setAutoRepeat(true);
    b->setFixedSize(17, 12);
    // Keyboard focus stays in the field being edited.
    b->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(b);
  }
  setFixedSize(17, 24);
  connect(m_up, &QToolButton::clicked, this, [this] { Step(+1); });
  connect(m_down, &QToolButton::clicked, this, [this] { Step(-1); });
}

void TUpDown::SetRange(int min, int max) {
  m_min = min;
  // std::clamp needs min <= max, so a reversed range collapses to min.
  m_max = std::max(min, max);
  m_position = std::clamp(m_position, m_min, m_max);
}

void TUpDown::SetPosition(int position) { m_position = std::clamp(position, m_min, m_max); }

void TUpDown::Step(int delta) {
  const int next = std::clamp(m_position + delta, m_min, m_max);
  if (next == m_position) return;
  m_position = next;
  emit Clicked(m_position);
}

}  // namespace leafcutter::ui
