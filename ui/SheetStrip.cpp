/*
 * Shows a file's pages as marked thumbnails and keeps the marks in step with the judging settings.
 * SetFile and SetJudging lead to Restart, which takes verdicts from a cache shared by all strips
 * or starts one worker thread to render and judge. The worker uses captured copies and posts its
 * result to the widget's thread, where Finished stores it and ShowMarks rebuilds the list.
 * Verdicts belong to one judging key made of fuzz and crop; a change of tolerance alone recomputes
 * the marks without rendering.
 */
#include "ui/SheetStrip.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <map>
#include <mutex>

#include "app/ScanSheet.h"
#include "blank/Blankness.h"

namespace leafcutter::ui {
namespace {


// Files whose verdicts are kept for the life of the program, newest last;
// their thumbnails take about 56 KB a letter page.
constexpr std::size_t kCachedFiles = 4;
// The thumbnails are shown smaller than on the sheet, in pixels.
constexpr int kStripIconSide = 80;
// Pages rendered at the same time for the strip.
constexpr int kStripRenders = 2;

// Key holds the text made by JudgingKey, so a stored result is reused only for the same file under
// the same fuzz and crop.
struct CachedFile {
  std::string File, Key;
  std::vector<app::PageVerdict> Verdicts;
};

// Guards gCache, which worker threads fill while the user-interface thread looks results up.
std::mutex gCacheMutex;
std::vector<CachedFile> gCache;

// Copies the verdicts out under the lock. A hit does not move the entry, so the order in gCache is
// that of storing, not of use.
bool FromCache(const std::string& file, const std::string& key, std::vector<app::PageVerdict>& out) {
  std::lock_guard lock(gCacheMutex);
  for (const CachedFile& c : gCache)
    if (c.File == file && c.Key == key) {
      out = c.Verdicts;
      return true;
    }
  return false;
}

void ToCache(const std::string& file, const std::string& key, const std::vector<app::PageVerdict>& verdicts) {
  std::lock_guard lock(gCacheMutex);
  // The file's older entry goes first, so a file holds one slot and a new fuzz or crop replaces
  // its earlier result. A fifth file then pushes out the entry at the front.
  std::erase_if(gCache, [&](const CachedFile& c) { return c.File == file; });
  gCache.push_back({file, key, verdicts});
  if (gCache.size() > kCachedFiles) gCache.erase(gCache.begin());
}

// Paints in layers on a white square: the page, a thin grey frame, the crop rectangle, then the
// mark's frame on top. A page without pixels gets a grey 90 by 120 block instead.
QPixmap MarkedThumbnail(const engine::SheetPage& page, const app::BlankJudgeSettings& judge) {
  const engine::SheetThumbnail& t = page.Thumbnail;
  constexpr int kPad = 5, kBox = engine::kSheetThumbnailSide + 2 * kPad;
  QPixmap pixmap(kBox, kBox);
  pixmap.fill(Qt::white);
  QPainter p(&pixmap);
  const int w = t.Rgb.empty() ? 90 : t.Width, h = t.Rgb.empty() ? 120 : t.Height;
  const int x = (kBox - w) / 2, y = (kBox - h) / 2;
  if (t.Rgb.empty()) {
    p.fillRect(x, y, w, h, QColor(230, 230, 230));
  } else {
    // The rows are packed at three bytes a pixel, so the line length is given; QImage would
    // otherwise expect lines padded to four bytes. The image only borrows the pixels of t.Rgb,
    // which outlive it here.
    const QImage image(t.Rgb.data(), t.Width, t.Height, t.Width * 3, QImage::Format_RGB888);
    p.drawImage(x, y, image);
  }
  p.setPen(QColor(200, 200, 200));
  p.drawRect(x - 1, y - 1, w + 1, h + 1);
  if (judge.Crop && judge.CropValid && !t.Rgb.empty() && t.SourceWidth > 0 && t.SourceHeight > 0) {
    const double sx = double(w) / t.SourceWidth, sy = double(h) / t.SourceHeight;
    const QRectF crop(QPointF(x + judge.Left * sx, y + judge.Top * sy),
                      QPointF(x + w - judge.Right * sx, y + h - judge.Bottom * sy));
    // Margins that meet or overlap give a rectangle without area, and no crop line is drawn.
    if (crop.isValid()) {
      p.setPen(QColor(26, 102, 230, 140));
      p.drawRect(crop);
    }
  }
  // Removed pages get a red frame, other pages that are not kept an orange one. The pen reaches 4
  // pixels beyond the page's left and top edges, which fits within kPad.
  if (page.Mark != engine::SheetMark::Kept) {
    QPen pen(page.Mark == engine::SheetMark::Removed ? QColor(219, 13, 13) : QColor(245, 158, 0));
    pen.setWidth(3);
    p.setPen(pen);
    p.drawRect(x - 3, y - 3, w + 5, h + 5);
  }
  return pixmap;
}

}  // namespace

TSheetStrip::TSheetStrip(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SheetStrip"));
  List = new QListWidget(this);
  List->setObjectName(QStringLiteral("SheetStripList"));
  List->setViewMode(QListView::IconMode);
  List->setFlow(QListView::TopToBottom);
  List->setWrapping(false);
  List->setMovement(QListView::Static);
  List->setIconSize(QSize(kStripIconSide, kStripIconSide));
  Status = new QLabel(this);
  Status->setWordWrap(true);
  // A fixed size: the preview beside the strip keeps its room as the
  // status text comes and goes.
  Status->setFixedHeight(Status->fontMetrics().lineSpacing() * 4);
  Status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  BtnSaveSheet = new QPushButton(QStringLiteral("Save sheet..."), this);
  BtnSaveSheet->setObjectName(QStringLiteral("BtnSaveSheet"));
  BtnSaveSheet->setEnabled(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(List, 1);
  layout->addWidget(Status);
  layout->addWidget(BtnSaveSheet);
  // Narrow, so that the preview keeps most of the dialog's width.
  setFixedWidth(kStripIconSide + 36);
  connect(List, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { emit PageClicked(item->data(Qt::UserRole).toInt()); });
  connect(BtnSaveSheet, &QPushButton::clicked, this, [this] { SaveSheetClick(); });
}

// The worker holds this pointer, and destroying a std::thread that is still joinable ends the
// program, so it must be joined first.
TSheetStrip::~TSheetStrip() { StopWorker(); }

// Blocks the caller until the worker has returned. The flag is lowered again only after the join,
// or the next worker would be cancelled from the start.
void TSheetStrip::StopWorker() {
  m_cancel.store(true);
  if (m_worker.joinable()) m_worker.join();
  m_cancel.store(false);
}

std::string TSheetStrip::JudgingKey() const {
  // What the shares depend on: the fuzz and the crop (the tolerance only
  // decides the marks).
  std::string key = std::to_string(m_judge.FuzzValid) + "/" + std::to_string(m_judge.Fuzz);
  // With cropping off the margins stay out of the key, so editing them then causes no new
  // rendering.
  if (m_judge.Crop)
    key += "/" + std::to_string(m_judge.CropValid) + "/" + std::to_string(m_judge.Left) + "," +
           std::to_string(m_judge.Top) + "," + std::to_string(m_judge.Right) + "," +
           std::to_string(m_judge.Bottom);
  return key;
}

void TSheetStrip::SetFile(const QString& path) {
  if (path == m_file) return;
  m_file = path;
  m_verdicts.clear();
  // JudgingKey always contains a slash, so the empty key matches no settings and the next
  // SetJudging goes to Restart instead of marking an empty list.
  m_shownKey.clear();
  List->clear();
  Restart();
}

void TSheetStrip::SetJudging(const app::BlankJudgeSettings& judge, const app::RunSettings& settings) {
  m_judge = judge;
  m_settings = settings;
  // The members are stored first because JudgingKey reads m_judge. Below, a Share of 0.996 is
  // turned into 100 - 99.6 = 0.4 percent for the tolerance test; a page with a Missing text or a
  // negative Share is not marked blank.
  if (JudgingKey() == m_shownKey) {
    // Only the tolerance changed: the shares stand, the marks follow.
    for (app::PageVerdict& v : m_verdicts)
      v.Blank = v.Missing.empty() && v.Share >= 0 && judge.ToleranceValid && judge.FuzzValid &&
                blank::IsBlankShare(100.0 - v.Share * 100.0, judge.Tolerance);
    ShowMarks();
    return;
  }
  Restart();
}

void TSheetStrip::Restart() {
  // Assigning to m_worker while it is still joinable would end the program, so the old run is
  // always stopped first.
  StopWorker();
  BtnSaveSheet->setEnabled(false);
  if (m_file.isEmpty()) {
    Status->clear();
    return;
  }
  const std::string file = m_file.toStdString(), key = JudgingKey();
  std::vector<app::PageVerdict> cached;
  if (FromCache(file, key, cached)) {
    // Already on the widget's thread and with the key just computed, so the result can be handed
    // over directly.
    Finished(std::move(cached), key);
    return;
  }
  Status->setText(QStringLiteral("Rendering the pages..."));
  // Lowered before the thread starts, so that Busy is true from the first moment.
  m_done.store(false);
  // The shares do not depend on the tolerance; judged with a valid one, no
  // page carries a tolerance fault that a later tolerance would not clear.
  app::BlankJudgeSettings judge = m_judge;
  judge.ToleranceValid = true;
  // Blank flags judged with this value do not last: Finished goes through SetJudging, which sets
  // them again from the shares and the current tolerance.
  judge.Tolerance = 0;
  m_worker = std::thread([this, file, key, judge] {
    std::vector<app::PageVerdict> verdicts;
    bool finished = false;
    try {
      app::PageSlots renders(kStripRenders);
      finished = app::JudgePages(
          file, app::AnalysedPageCount(file), judge, renders, [this] { return m_cancel.load(); }, {},
          verdicts, true);
    } catch (const std::exception&) {
      verdicts.clear();
      // A failure counts as a finished run without verdicts, so the strip leaves its rendering
      // text and says that there are no pages to show.
      finished = true;
    }
    m_done.store(true);
    // When JudgePages reports that it did not finish, its verdicts are neither cached nor shown.
    if (!finished) return;
    ToCache(file, key, verdicts);
    // The queued call runs Finished on the widget's thread, where widgets may be changed and where
    // joining the worker does not make it wait for itself.
    QMetaObject::invokeMethod(
        this, [this, v = std::move(verdicts), key]() mutable { Finished(std::move(v), key); },
        Qt::QueuedConnection);
  });
}

void TSheetStrip::Finished(std::vector<app::PageVerdict> verdicts, const std::string& key) {
  if (key != JudgingKey()) return;  // the settings moved on meanwhile
  if (m_worker.joinable()) m_worker.join();
  m_verdicts = std::move(verdicts);
  // Set before the call below, so that SetJudging finds equal keys and only redoes the marks
  // instead of starting over.
  m_shownKey = key;
  // The tolerance may have changed while the pages were rendered.
  SetJudging(m_judge, m_settings);
}

void TSheetStrip::ShowMarks() {
  const engine::ContactSheet sheet =
      app::BuildScanSheet(m_file.toStdString(), m_settings, m_judge, m_verdicts);
  // Clearing the list loses the current row, so it is remembered and set again if the new list
  // still has it. Setting it does not emit itemClicked, so PageClicked stays silent.
  const int current = List->currentRow();
  List->clear();
  for (const engine::SheetPage& page : sheet.Pages) {
    QString text = QStringLiteral("Page %1: %2")
                       .arg(page.Page)
                       .arg(page.Mark == engine::SheetMark::Removed    ? QStringLiteral("removed")
                            : page.Mark == engine::SheetMark::NotWhole ? QStringLiteral("not drawn whole")
                                                                       : QStringLiteral("kept"));
    auto* item = new QListWidgetItem(QIcon(MarkedThumbnail(page, m_judge)), text, List);
    item->setData(Qt::UserRole, page.Page);
    if (!page.Note.empty()) item->setToolTip(QString::fromStdString(page.Note));
  }
  if (current >= 0 && current < List->count()) List->setCurrentRow(current);
  Status->setText(m_verdicts.empty()        ? QStringLiteral("No pages to show.")
                  : sheet.Header.size() > 1 ? QString::fromStdString(sheet.Header[1])
                                            : QString());
  BtnSaveSheet->setEnabled(!m_verdicts.empty());
}

// Returns an empty text on success and the reason otherwise. The number of verdicts helps decide
// which file names the sheet takes, and each is compared with the input before writing starts.
QString TSheetStrip::SaveSheet(const QString& path) const {
  const std::string out = path.toStdString(), input = m_file.toStdString();
  app::SheetFormat format;
  if (!app::SheetFormatOf(out, format)) return QStringLiteral("The sheet's name must end in .pdf or .png.");
  for (const std::string& name : app::SheetFileNames(out, format, m_verdicts.size()))
    if (app::PathKey(name) == app::PathKey(input) || app::SameFile(name, input))
      return QStringLiteral("The sheet %1 would replace the file it shows.")
          .arg(QString::fromStdString(name));
  try {
    app::WriteScanSheet(app::BuildScanSheet(input, m_settings, m_judge, m_verdicts), out, format);
  } catch (const std::exception& e) {
    return QString::fromStdString(e.what());
  }
  return {};
}

void TSheetStrip::SaveSheetClick() {
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save sheet"), QString(),
                                                    QStringLiteral("PDF (*.pdf);;PNG (*.png)"));
  if (path.isEmpty()) return;
  const QString reason = SaveSheet(path);
  Status->setText(reason.isEmpty() ? QStringLiteral("Sheet written: %1").arg(path) : reason);
}

}  // namespace leafcutter::ui
