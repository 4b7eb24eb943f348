/*
 * Shows one page image in a scrollable view and turns mouse drags into either scrolling or a
 * rectangle in page pixels. A change of fit, image or view size goes through ApplySizing, which
 * picks a percentage, and ApplyZoom, which stores it and then sets the scroll bars. Painting and
 * mouse handling both read the result back through PageOrigin and Scale, so the picture and the
 * hit test agree. A press fixes the kind of drag and its starting point, moves are measured from
 * that point, and the release ends it. Only the mouse handlers emit SelectionChanged.
 */
#include "ui/PagePreviewView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace leafcutter::ui {

TPagePreviewView::TPagePreviewView(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName(QStringLiteral("PagePreview"));
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setMouseTracking(false);
  UpdateCursor();
}

void TPagePreviewView::SetImage(const QImage& image) {
  m_image = image;
  // The old selection is cut to the new page: on a page 100 pixels wide, columns 50 to 149 become
  // 50 to 99. A null image has size 0 by 0 and leaves no selection. No signal is sent for this.
  m_selection = m_selection.intersected(QRect(QPoint(0, 0), m_image.size()));
  ApplySizing();
}

QSize TPagePreviewView::ScaledSize() const {
  if (m_image.isNull()) return {0, 0};
  // At least one pixel each way, so a small page at a low zoom still has something to draw: 30
  // pixels at 1 percent round to 0 and become 1.
  return {std::max(1, static_cast<int>(std::lround(m_image.width() * Scale()))),
          std::max(1, static_cast<int>(std::lround(m_image.height() * Scale())))};
}

void TPagePreviewView::SetZoom(double percent) {
  m_sizing = Sizing::Zoom;
  ApplyZoom(percent);
}

void TPagePreviewView::Fit() {
  m_sizing = Sizing::WholePage;
  ApplySizing();
}

void TPagePreviewView::FitWidth() {
  m_sizing = Sizing::PageWidth;
  ApplySizing();
}

void TPagePreviewView::FitHeight() {
  m_sizing = Sizing::PageHeight;
  ApplySizing();
}

void TPagePreviewView::ApplySizing() {
  // Without an image the fits below would divide by zero. m_sizing is kept, so the next image is
  // still fitted as chosen.
  if (m_image.isNull() || m_sizing == Sizing::Zoom) {
    ApplyZoom(m_zoom);
    return;
  }
  // The room without scroll bars; a fit that makes the page longer than
  // the view across leaves room for the bar it brings. The room does not
  // change when a bar comes or goes, so the fit is the same after that
  // resize.
  const QSize room = maximumViewportSize();
  const double w = m_image.width(), h = m_image.height();
  double zoom = 100;
  switch (m_sizing) {
    case Sizing::WholePage:
      zoom = 100.0 * std::min(room.width() / w, room.height() / h);
      break;
    case Sizing::PageWidth:
      // A page of 1000 by 2000 in a room of 800 by 600 gets 80 percent and is then 1600 high, more
      // than 600. With a bar 20 wide the zoom becomes 78.
      zoom = 100.0 * room.width() / w;
      if (h * zoom / 100.0 > room.height())
        zoom = 100.0 * (room.width() - verticalScrollBar()->sizeHint().width()) / w;
      break;
    case Sizing::PageHeight:
      zoom = 100.0 * room.height() / h;
      if (w * zoom / 100.0 > room.width())
        zoom = 100.0 * (room.height() - horizontalScrollBar()->sizeHint().height()) / h;
      break;
    case Sizing::Zoom:
      break;
  }
  ApplyZoom(zoom);
}

void TPagePreviewView::ApplyZoom(double percent) {
  // The page point at the centre of the view stays there.
  const QSize view = viewport()->size();
  // The centre must be worked out before m_zoom changes. In a view 400 wide at 100 percent,
  // scrolled to 100, cx is 300; at 200 percent the bar goes to 300 * 2 - 200 = 400.
  const double oldScale = Scale();
  const QPoint origin = PageOrigin();
  const double cx = (view.width() / 2.0 - origin.x()) / oldScale;
  const double cy = (view.height() / 2.0 - origin.y()) / oldScale;
  m_zoom = std::clamp(percent, kMinZoom, kMaxZoom);
  // Must come before the values are set: a scroll bar clamps a value to its range, and the old
  // range may be too short for the new zoom.
  UpdateScrollBars();
  if (!m_image.isNull()) {
    horizontalScrollBar()->setValue(static_cast<int>(std::lround(cx * Scale() - view.width() / 2.0)));
    verticalScrollBar()->setValue(static_cast<int>(std::lround(cy * Scale() - view.height() / 2.0)));
  }
  viewport()->update();
}

void TPagePreviewView::SetSelectionMode(bool on) {
  m_selectionMode = on;
  // A drag begun in the other mode must not go on with a starting point that means nothing in this
  // one.
  m_drag = Drag::None;
  UpdateCursor();
}

void TPagePreviewView::SetSelection(const QRect& pixels) {
  m_selection = pixels.normalized().intersected(QRect(QPoint(0, 0), m_image.size()));
  viewport()->update();
}

void TPagePreviewView::ClearSelection() {
  m_selection = QRect();
  viewport()->update();
}

QPoint TPagePreviewView::PageOrigin() const {
  const QSize scaled = ScaledSize();
  const QSize view = viewport()->size();
  // Each axis is decided alone: a page 300 wide in a view of 500 starts at 100, while one 800 wide
  // starts at minus the scroll value.
  const int x =
      scaled.width() < view.width() ? (view.width() - scaled.width()) / 2 : -horizontalScrollBar()->value();
  const int y =
      scaled.height() < view.height() ? (view.height() - scaled.height()) / 2 : -verticalScrollBar()->value();
  return {x, y};
}

QPoint TPagePreviewView::PixelAt(QPoint p) const {
  const QPoint o = PageOrigin();
  const int x = static_cast<int>(std::floor((p.x() - o.x()) / Scale()));
  const int y = static_cast<int>(std::floor((p.y() - o.y()) / Scale()));
  // Points beside the page go to the nearest edge pixel, so a drag may leave the page. The inner
  // max keeps the upper bound at 0 without an image, as std::clamp needs a low bound not above the
  // high one.
  return {std::clamp(x, 0, std::max(0, m_image.width() - 1)),
          std::clamp(y, 0, std::max(0, m_image.height() - 1))};
}

QPoint TPagePreviewView::ViewportPointOfPixel(QPoint pixel) const {
  const QPoint o = PageOrigin();
  // At 400 percent pixel 2 covers the points 8 to 11 from the origin, and 2.5 * 4 = 10 lies in its
  // middle.
  return {o.x() + static_cast<int>(std::floor((pixel.x() + 0.5) * Scale())),
          o.y() + static_cast<int>(std::floor((pixel.y() + 0.5) * Scale()))};
}

void TPagePreviewView::UpdateScrollBars() {
  const QSize scaled = ScaledSize();
  const QSize view = viewport()->size();
  horizontalScrollBar()->setRange(0, std::max(0, scaled.width() - view.width()));
  verticalScrollBar()->setRange(0, std::max(0, scaled.height() - view.height()));
  horizontalScrollBar()->setPageStep(view.width());
  verticalScrollBar()->setPageStep(view.height());
  horizontalScrollBar()->setSingleStep(20);
  verticalScrollBar()->setSingleStep(20);
}

void TPagePreviewView::UpdateCursor() {
  viewport()->setCursor(m_selectionMode ? Qt::CrossCursor : Qt::OpenHandCursor);
}

void TPagePreviewView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // The user's choice holds: a fit is made again for the new size, a zoom
  // stays and only the scroll bars follow.
  ApplySizing();
}

// Called by QAbstractScrollArea when a scroll bar moves. A repaint is enough, since PageOrigin
// reads the bars' values.
void TPagePreviewView::scrollContentsBy(int, int) { viewport()->update(); }

void TPagePreviewView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), palette().color(QPalette::Dark));
  if (m_image.isNull()) return;
  const QRect target(PageOrigin(), ScaledSize());
  // Reduced pages read better smoothed; enlarged ones show their pixels.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, m_zoom < 100);
  painter.drawImage(target, m_image);
  painter.setPen(palette().color(QPalette::Shadow));
  painter.drawRect(QRectF(target).adjusted(-0.5, -0.5, 0.5, 0.5));
  if (m_selection.isNull()) return;
  const double s = Scale();
  const QRectF sel(target.x() + m_selection.left() * s, target.y() + m_selection.top() * s,
                   m_selection.width() * s, m_selection.height() * s);
  // Shade what the crop cuts away, then outline what stays.
  QPainterPath outside;
  outside.addRect(QRectF(target));
  QPainterPath inside;
  inside.addRect(sel);
  painter.fillPath(outside.subtracted(inside), QColor(0, 60, 160, 45));
  QPen pen(QColor(0, 90, 220), 1, Qt::DashLine);
  pen.setCosmetic(true);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // One less each way, because a pen one pixel wide draws its right and bottom lines just outside
  // the given size.
  painter.drawRect(sel.adjusted(0, 0, -1, -1));
}

void TPagePreviewView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || m_image.isNull())
    return QAbstractScrollArea::mousePressEvent(event);
  setFocus(Qt::MouseFocusReason);
  m_moved = false;
  if (m_selectionMode) {
    m_drag = Drag::Select;
    m_anchor = PixelAt(event->position().toPoint());
  } else {
    m_drag = Drag::Scroll;
    m_scrollFrom = event->position().toPoint();
    m_scrollStart = {horizontalScrollBar()->value(), verticalScrollBar()->value()};
    viewport()->setCursor(Qt::ClosedHandCursor);
  }
}

void TPagePreviewView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (m_drag == Drag::Select) {
    const QRect next = QRect(m_anchor, PixelAt(at)).normalized();
    // Until the pointer leaves the anchor pixel nothing is drawn, so the release can still count
    // as a click. Once m_moved is set, the rectangle may shrink back to a single pixel.
    if (!m_moved && next.size() == QSize(1, 1)) return;
    m_moved = true;
    if (next != m_selection) {
      m_selection = next;
      viewport()->update();
      emit SelectionChanged();
    }
  } else if (m_drag == Drag::Scroll) {
    // Measured from the press and not from the last move, so movement beyond the end of a scroll
    // bar does not shift the page against the pointer on the way back.
    const QPoint d = at - m_scrollFrom;
    horizontalScrollBar()->setValue(m_scrollStart.x() - d.x());
    verticalScrollBar()->setValue(m_scrollStart.y() - d.y());
  } else {
    QAbstractScrollArea::mouseMoveEvent(event);
  }
}

void TPagePreviewView::mouseReleaseEvent(QMouseEvent* event) {
  if (m_drag == Drag::Select) {
    if (!m_moved) {
      // A click without dragging removes the selection.
      const bool had = !m_selection.isNull();
      m_selection = QRect();
      viewport()->update();
      if (had) emit SelectionChanged();
    } else {
      // The release point is taken as a last move, in case the pointer travelled on after the last
      // move event.
      mouseMoveEvent(event);
    }
  }
  const bool scrolled = m_drag == Drag::Scroll;
  m_drag = Drag::None;
  if (scrolled) UpdateCursor();
  if (!scrolled && !m_moved) QAbstractScrollArea::mouseReleaseEvent(event);
}

}  // namespace leafcutter::ui
