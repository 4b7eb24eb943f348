// The blank-page removal job: every page of the input is copied on its own
// into memory, rendered at 72 dpi and judged by the blankness test; the blank
// pages are left out of the output (and written into the backup).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/JobRunner.h"
#include "blank/Raster.h"
#include "engine/include/PdfContactSheet.h"

namespace leafcutter::engine {
class PdfFile;
}

namespace leafcutter::app {

// The blankness settings of a run, converted from the texts the user typed.
// A tolerance, fuzz or margin that is not a number (or a fuzz outside 0 to
// 100) makes every page count as not blank (nothing is removed on a setting
// we could not read).
struct BlankJudgeSettings {
  bool ToleranceValid = false;
  double Tolerance = 0;
  bool FuzzValid = true;
  double Fuzz = 0;  // percent; 0 is the exact test
  bool Crop = false;
  bool CropValid = true;
  std::int64_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  // The password the file is opened with (encrypted inputs).
  std::string Password;
};

// The judge's settings of a blank test, with the password files are opened
// with.
BlankJudgeSettings JudgeSettingsOf(const BlankTest& test, const std::string& password);
// The same for the blank test of settings (ReadBlankTest) and its password.
BlankJudgeSettings ParseJudgeSettings(const RunSettings& settings, const std::string& decimalSeparator);

// The verdict on one page.
struct PageVerdict {
  int Page = 0;
  // Share (0 to 1) of the judged pixels that differ from the page's most
  // frequent colour; -1 when the page could not be judged.
  double Share = -1;
  bool Blank = false;
  // What kept the page although it may look blank: what the renderer could
  // not draw, or why the page could not be rendered or judged. Empty when
  // the page was seen whole.
  std::string Missing;
  // The page's picture shrunk for a contact sheet, made from the render
  // that was judged (before the crop); only when asked for.
  engine::SheetThumbnail Thumbnail;
};

// The one-page road: copies page `page` (1-based) of the file into memory,
// loads the copy and renders it at 72 dpi into raster (24-bit, top-down).
// Returns false when no picture could be made, with the reason in missing;
// on success missing says what the renderer could not draw (empty when the
// page was drawn whole). An encrypted file is opened with password (its
// copy keeps the encryption). Never throws.
bool RenderPageAlone(const std::string& path, int page, blank::Raster& raster, std::string& missing,
                     const std::string& password = {});

// Renders page `page` (1-based) of the file at 72 dpi from a one-page copy
// held in memory and judges it. Never throws; a page that cannot be judged
// is kept with the reason in Missing. With thumbnail, also keeps the picture
// shrunk for a contact sheet.
PageVerdict JudgePage(const std::string& path, int page, const BlankJudgeSettings& settings,
                      bool thumbnail = false);

// How many pages are rendered at the same time across a whole run: files
// worked on in parallel share one set of slots, so the machine is never
// asked for more than that many renders at once.
class PageSlots {
 public:
  explicit PageSlots(int count);
  int Count() const { return count_; }
  void Acquire();
  void Release();

 private:
  int count_;
  int free_;
  std::mutex mutex_;
  std::condition_variable freed_;
};

// Judges pages 1..pageCount of the file, up to slots.Count() at a time.
// cancelled is polled before every page; started(P) is called as page P is
// taken, from any thread, with P increasing. Verdicts come in page order,
// identical to a sequential run. Each worker loads the file once and renders
// its pages from it (the same picture as JudgePage's one-page copy); a file
// that does not load whole, or counts its pages differently, is judged page
// by page through JudgePage. With thumbnails, each verdict also keeps the
// page's picture shrunk for a contact sheet. Returns false when cancelled
// (out is then incomplete).
bool JudgePages(const std::string& path, int pageCount, const BlankJudgeSettings& settings, PageSlots& slots,
                const std::function<bool()>& cancelled, const std::function<void(int)>& started,
                std::vector<PageVerdict>& out, bool thumbnails = false);
// The same on a file already opened (with settings.Password), for all of its
// pages: its bytes and cross-reference data are read once for every worker,
// each worker keeps its own document, and a page whose worker has no
// document is copied from the open file.
// Each verdict is also given to judged, on the thread that made it, as soon
// as it is made.
bool JudgePages(engine::PdfFile& file, const BlankJudgeSettings& settings, PageSlots& slots,
                const std::function<bool()>& cancelled, const std::function<void(int)>& started,
                std::vector<PageVerdict>& out, bool thumbnails = false,
                const std::function<void(const PageVerdict&)>& judged = {});

// Opens the file with password for the blank test; throws
// std::runtime_error naming the file and the reason when it cannot be read
// (the texts of AnalysedPageCount).
engine::PdfFile OpenForJudging(const std::string& path, const std::string& password);

// The page count of a file by file analysis (and, when asked, whether it is
// encrypted), opened with password; throws std::runtime_error naming the
// file and the reason when it cannot be read.
int AnalysedPageCount(const std::string& path, bool* encrypted = nullptr, const std::string& password = {});

// Removes row's blank pages by request's blank test: judges every page,
// writes the output (the kept pages) when some but not all pages are blank,
// the backup (the blank pages) when asked for, and adds the report row; the
// result counts the blank pages ("<K> Page(s) Found."). A run stopped midway
// ends with the finished icon, an error with the failed one. An encrypted input is judged with the row's
// password and its output and backup keep its encryption (the same cipher,
// key length and permissions, opened by the same passwords). Throws JobWriteError when the output or backup
// cannot be written and std::runtime_error when the input cannot be
// analysed; a cancelled run returns a Pending result without writing anything.
JobResult RunBlankPagesJob(int row, const JobRequest& request, platform::TBackgroundWorker& worker,
                           IJobContext& ctx, PageSlots& slots);

}  // namespace leafcutter::app
