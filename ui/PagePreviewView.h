#pragma once
// The page preview of the page-selection dialog: one rendered page shown at a
// zoom in percent, scrolled by dragging or with the scroll bars, or, in
// selection mode, with a rectangle drawn by the mouse. The selection is kept
// in page pixels, so it does not depend on the zoom. The way the page is
// sized (whole page, page width, page height, or a zoom the user chose)
// holds until the user picks another: a new page and a resized view (also
// one resized by its own scroll bars) keep it.

#include <QAbstractScrollArea>
#include <QImage>
#include <QRect>

namespace leafcutter::ui {

// Zoom bounds in percent; the step of "Zoom In" and "Zoom Out".
inline constexpr double kMinZoom = 1;
inline constexpr double kMaxZoom = 1600;
inline constexpr double kZoomStep = 10;

class TPagePreviewView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit TPagePreviewView(QWidget* parent = nullptr);

  // How the zoom is chosen.
  enum class Sizing { WholePage, PageWidth, PageHeight, Zoom };

  // Shows `image`, sized as before (the whole page at first); a null image
  // empties the preview.
  void SetImage(const QImage& image);
  bool HasImage() const { return !m_image.isNull(); }
  int PageWidth() const { return m_image.width(); }
  int PageHeight() const { return m_image.height(); }
  const QImage& Image() const { return m_image; }

  double Zoom() const { return m_zoom; }
  Sizing CurrentSizing() const { return m_sizing; }
  // A zoom of the user's, kept until the next choice.
  void SetZoom(double percent);
  void ZoomIn() { SetZoom(m_zoom + kZoomStep); }
  void ZoomOut() { SetZoom(m_zoom - kZoomStep); }
  // Whole page in the view; page width, page height in the view.
  void Fit();
  void FitWidth();
  void FitHeight();

  // Drawing a selection with the mouse (true) or scrolling by dragging.
  void SetSelectionMode(bool on);
  bool SelectionMode() const { return m_selectionMode; }

  // The selection in page pixels: columns left()..right(), rows top()..
  // bottom(), clipped to the page; null when there is none. Setting it
  // programmatically does not emit SelectionChanged.
  QRect Selection() const { return m_selection; }
  void SetSelection(const QRect& pixels);
  void ClearSelection();

  // Centre of page pixel `pixel` in viewport coordinates (for tests and
  // for keeping the view on a spot).
  QPoint ViewportPointOfPixel(QPoint pixel) const;

 signals:
  // The user drew, changed or removed the selection.
  void SelectionChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  double Scale() const { return m_zoom / 100.0; }
  QSize ScaledSize() const;
  // Top-left of the page in viewport coordinates (centred when smaller).
  QPoint PageOrigin() const;
  QPoint PixelAt(QPoint viewportPoint) const;
  // Applies m_sizing to the current view size.
  void ApplySizing();
  // Sets the zoom, keeping the page point at the view's centre there.
  void ApplyZoom(double percent);
  void UpdateScrollBars();
  void UpdateCursor();

  QImage m_image;
  double m_zoom = 100;
  Sizing m_sizing = Sizing::WholePage;
  bool m_selectionMode = false;
  QRect m_selection;
  enum class Drag { None, Select, Scroll } m_drag = Drag::None;
  QPoint m_anchor;       // page pixel where a selection drag started
  QPoint m_scrollFrom;   // viewport point where a scroll drag started
  QPoint m_scrollStart;  // scroll bar values then
  bool m_moved = false;
};

}  // namespace leafcutter::ui
