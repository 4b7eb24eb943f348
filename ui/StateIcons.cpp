/*
 * Paints the row icons at run time with QPainter, so no image files are needed. StateIcon checks
 * the state number, then has Draw paint the same picture at two sizes and puts both pixmaps into
 * one QIcon. Draw keeps no state between calls.
 */
#include "ui/StateIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace leafcutter::ui {

namespace {

QPixmap Draw(int state, int size) {
  QPixmap pm(size, size);
  // A new QPixmap has undefined contents, so it is cleared first; the corners outside the disc
  // stay see-through.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // Shapes use a 16-unit grid: at size 32 the factor is 2, and the 13-unit disc becomes 26 pixels
  // wide.
  p.scale(size / 16.0, size / 16.0);
  const QRectF disc(1.5, 1.5, 13, 13);
  switch (state) {
    case kIconProcessing: {
      // blue disc with a white play arrow
      p.setPen(QPen(QColor(0x1f, 0x5f, 0xb0), 1));
      p.setBrush(QColor(0x3a, 0x86, 0xe0));
      p.drawEllipse(disc);
      QPainterPath arrow;
      arrow.moveTo(6.2, 4.6);
      arrow.lineTo(11.4, 8);
      arrow.lineTo(6.2, 11.4);
      arrow.closeSubpath();
      // Without this the arrow would keep the disc's blue outline.
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::white);
      p.drawPath(arrow);
      break;
    }
    case kIconFinished: {
      // green disc with a white tick
      p.setPen(QPen(QColor(0x2b, 0x7a, 0x2b), 1));
      p.setBrush(QColor(0x4c, 0xaf, 0x50));
      p.drawEllipse(disc);
      QPen tick(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
      p.setPen(tick);
      p.setBrush(Qt::NoBrush);
      p.drawPolyline(QPolygonF({QPointF(4.6, 8.3), QPointF(7, 10.7), QPointF(11.4, 5.6)}));
      break;
    }
    case kIconFailed: {
      // red disc with a white cross
      p.setPen(QPen(QColor(0x9a, 0x1c, 0x1c), 1));
      p.setBrush(QColor(0xd9, 0x3a, 0x3a));
      p.drawEllipse(disc);
      QPen cross(Qt::white, 2, Qt::SolidLine, Qt::RoundCap);
      p.setPen(cross);
      p.drawLine(QPointF(5.4, 5.4), QPointF(10.6, 10.6));
      p.drawLine(QPointF(10.6, 5.4), QPointF(5.4, 10.6));
      break;
    }
    // The waiting state has no case of its own and lands here.
    default: {
      // grey clock face
      p.setPen(QPen(QColor(0x70, 0x70, 0x70), 1.2));
      p.setBrush(QColor(0xf4, 0xf4, 0xf4));
      p.drawEllipse(disc);
      p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1.4, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(8, 8), QPointF(8, 4.4));
      p.drawLine(QPointF(8, 8), QPointF(10.6, 9.6));
      break;
    }
  }
  return pm;
}

}  // namespace

QIcon StateIcon(int state) {
  if (state < kIconWaiting || state > kIconFailed) state = kIconWaiting;
  QIcon icon;
  icon.addPixmap(Draw(state, 16));
  // Qt picks the pixmap that suits the requested size.
  icon.addPixmap(Draw(state, 32));
  return icon;
}

}  // namespace leafcutter::ui
