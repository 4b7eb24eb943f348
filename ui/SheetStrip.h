#pragma once
// The page-selection dialog's strip of thumbnails: every page of the row's
// file, marked as the blank-page run would treat it under the dialog's
// current tolerance, fuzz and crop. The pages are rendered and judged off
// the user-interface thread and kept per file and per fuzz and crop, so a
// new tolerance only changes the marks.

#include <QWidget>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/BlankPagesJob.h"
#include "app/Job.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace leafcutter::ui {

class TSheetStrip : public QWidget {
  Q_OBJECT
 public:
  explicit TSheetStrip(QWidget* parent = nullptr);
  ~TSheetStrip() override;

  // The file whose pages are shown; an empty path clears the strip.
  void SetFile(const QString& path);
  // The test the marks follow (judge) and the texts the sheet's header
  // names (settings). A new fuzz or crop judges the pages again.
  void SetJudging(const app::BlankJudgeSettings& judge, const app::RunSettings& settings);
  // True while pages are being rendered.
  bool Busy() const { return m_worker.joinable() && !m_done.load(); }
  // Writes the contact sheet of the pages shown to path (.pdf or .png);
  // the reason when it was not written.
  QString SaveSheet(const QString& path) const;

  QListWidget* List;
  QLabel* Status;
  QPushButton* BtnSaveSheet;

 signals:
  void PageClicked(int page);

 private:
  void Restart();
  void Finished(std::vector<app::PageVerdict> verdicts, const std::string& key);
  void ShowMarks();
  void StopWorker();
  void SaveSheetClick();
  std::string JudgingKey() const;

  QString m_file;
  app::BlankJudgeSettings m_judge;
  app::RunSettings m_settings;
  std::vector<app::PageVerdict> m_verdicts;  // under m_shownKey
  std::string m_shownKey;
  std::thread m_worker;
  std::atomic<bool> m_cancel{false};
  std::atomic<bool> m_done{true};
};

}  // namespace leafcutter::ui
