#include "app/BlankPagesJob.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "app/FileFacts.h"
#include "app/OutputCheck.h"
#include "app/SelectedPagesJob.h"
#include "blank/Blankness.h"
#include "blank/Raster.h"
#include "engine/include/PdfEngine.h"
#include "platform/FileSystem.h"

namespace leafcutter::app {
namespace {

// The resolution pages are judged at: one pixel per point.
constexpr double kJudgeDpi = 72;

std::string JoinPages(const std::vector<int>& pages) {
  std::string text;
  for (int p : pages) {
    if (!text.empty()) text += ',';
    text += std::to_string(p);
  }
  return text;
}

// Sets the finished icon, or the failed one when the job ends by an error;
// a job that returns a result dismisses it and leaves the icon to the
// result (shown after the status).
class FinishedIcon {
 public:
  FinishedIcon(IJobContext& ctx, int row) : ctx_(ctx), row_(row), exceptions_(std::uncaught_exceptions()) {}
  ~FinishedIcon() {
    if (dismissed_) return;
    try {
      ctx_.SetStateIcon(row_, std::uncaught_exceptions() > exceptions_ ? kIconFailed : kIconFinished);
    } catch (...) {
    }
  }
  void Dismiss() { dismissed_ = true; }
  FinishedIcon(const FinishedIcon&) = delete;
  FinishedIcon& operator=(const FinishedIcon&) = delete;

 private:
  IJobContext& ctx_;
  int row_;
  int exceptions_;
  bool dismissed_ = false;
};

// The listed pages of the input as the bytes of a new file, or
// JobWriteError naming the file they were meant for.
// An encrypted input's copy keeps its encryption.
std::string CopiedPages(engine::PdfFile& input, const std::vector<int>& pages, const std::string& path) {
  engine::PdfResult<std::string> bytes = input.CopyPages(pages);
  if (!bytes)
    throw JobWriteError("cannot write " + path + ": the pages could not be copied (engine code " +
                        std::to_string(bytes.Error().EngineCode) + ")");
  return std::move(*bytes);
}

// The output copied while its pages are judged. Nothing is written until a
// blank page shows that there will be an output; from then on, what the
// kept pages bring unchanged is copied on a thread of its own into an
// unnamed file in the output's folder, so that the disk works while the
// judging goes on. Where that cannot be done (the folder is not there yet,
// its file system has no unnamed files, the input is encrypted) the output
// is written whole at the end, as it would be anyway.
class OutputCopiedAhead {
 public:
  OutputCopiedAhead(engine::PdfFile& file, const std::string& input, const std::string& output)
      : file_(file), copy_(file.BeginCopy()) {
    const std::string folder = std::filesystem::path(output).parent_path().string();
    if (!platform::DirectoryExists(folder.empty() ? std::string(".") : folder) || SameFile(output, input)) return;
    try {
      pending_.emplace(output);  // unnamed: nothing shows in the folder
    } catch (const platform::FileWriteError&) {
      return;
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~OutputCopiedAhead() {
    Stop();
    if (thread_.joinable()) thread_.join();
  }
  OutputCopiedAhead(const OutputCopiedAhead&) = delete;
  OutputCopiedAhead& operator=(const OutputCopiedAhead&) = delete;

  // Called by the judging threads with each verdict. The copying thread is
  // woken for a few pages at a time.
  void Judged(const PageVerdict& v) {
    if (!thread_.joinable()) return;
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      if (v.Blank)
        blankSeen_ = true;
      else
        kept_.push_back(v.Page);
      wake = blankSeen_ && kept_.size() >= kPagesPerWake;
    }
    if (wake) wake_.notify_one();
  }

  // Ends the copying ahead (pages still waiting are left to Finish). The
  // copying thread goes on to map what it wrote, for the reading back, while
  // the copy is finished.
  void Stop() {
    if (!thread_.joinable()) return;
    std::unique_lock lock(mutex_);
    stopping_ = true;
    wake_.notify_one();
    done_.wait(lock, [this] { return pagesDone_; });
  }

  // After Stop: the copy of pages (throws JobWriteError naming path). It is
  // returned when it was made in memory whole; when it is also, or only, in
  // the unnamed file begun in the output's folder, that file is given in
  // writtenAhead, to be flushed while the copy is read back and then named.
  std::string Finish(const std::vector<int>& pages, const std::string& path,
                     platform::TPendingFile*& writtenAhead) {
    writtenAhead = nullptr;
    std::size_t prefix = 0;
    engine::PdfResult<std::string> bytes = copy_.Finish(pages, prefix);
    if (!bytes)
      throw JobWriteError("cannot write " + path + ": the pages could not be copied (engine code " +
                          std::to_string(bytes.Error().EngineCode) + ")");
    if (thread_.joinable()) thread_.join();
    // The copy goes on from the start written ahead, or is whole: the file
    // takes it when it holds nothing else.
    if (pending_ && pending_->Size() == prefix) {
      try {
        pending_->Append(*bytes);
        writtenAhead = &*pending_;
      } catch (const platform::FileWriteError&) {
        pending_.reset();  // written whole at the end, as without a file
      }
    }
    if (prefix == 0) return std::move(*bytes);
    // The start is only in the file: without it whole, the copy is made again.
    if (writtenAhead == nullptr) return CopiedPages(file_, pages, path);
    return {};
  }

 private:
  static constexpr std::size_t kPagesPerWake = 8;

  void Run() {
    for (;;) {
      std::deque<int> pages;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || (blankSeen_ && kept_.size() >= kPagesPerWake); });
        if (stopping_) break;
        pages.swap(kept_);
      }
      for (const int page : pages) {
        if (!pending_ || stopping_) break;
        try {
          copy_.PageKept(page, [this](std::string_view bytes) { pending_->Append(bytes); });
          // Once the judging is over the flush waits for the read-back.
          if (!stopping_) pending_->Settle();
        } catch (...) {
          // The output is then written whole at the end.
          pending_.reset();
        }
      }
    }
    {
      std::lock_guard lock(mutex_);
      pagesDone_ = true;
    }
    done_.notify_one();
    if (!pending_) return;
    try {
      pending_->MapAhead();
    } catch (const platform::FileWriteError&) {
      // Read back unmapped until then.
    }
  }

  engine::PdfFile& file_;
  engine::PdfCopyAhead copy_;
  std::optional<platform::TPendingFile> pending_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<int> kept_;
  bool blankSeen_ = false;
  bool pagesDone_ = false;  // the copying thread is done with copy_
  std::atomic<bool> stopping_{false};  // also read between pages
  std::thread thread_;
};

}  // namespace

BlankJudgeSettings JudgeSettingsOf(const BlankTest& test, const std::string& password) {
  BlankJudgeSettings s;
  s.Password = password;
  s.ToleranceValid = test.Tolerance.has_value();
  s.Tolerance = test.Tolerance.value_or(0);
  s.FuzzValid = test.Fuzz && *test.Fuzz >= 0 && *test.Fuzz <= 100;
  s.Fuzz = s.FuzzValid ? *test.Fuzz : 0;
  s.Crop = test.Margins.has_value() || test.MarginsUnreadable;
  if (const auto& m = test.Margins) {
    s.CropValid = m->Left >= 0 && m->Top >= 0 && m->Right >= 0 && m->Bottom >= 0;
    s.Left = m->Left;
    s.Top = m->Top;
    s.Right = m->Right;
    s.Bottom = m->Bottom;
  } else {
    s.CropValid = !test.MarginsUnreadable;
  }
  return s;
}

BlankJudgeSettings ParseJudgeSettings(const RunSettings& settings, const std::string& decimalSeparator) {
  return JudgeSettingsOf(ReadBlankTest(settings, decimalSeparator), settings.Password);
}

namespace {

// Renders page `page` of a loaded document at 72 dpi into raster; missing
// says what the renderer could not draw.
void RenderLoadedPage(engine::PdfDocument& document, int page, blank::Raster& raster, std::string& missing) {
  engine::PdfRenderedPage rendered = document.RenderPage(page, kJudgeDpi);
  missing = rendered.Report.Summary();
  const std::string& message = rendered.Report.Message;
  if (!message.empty() && missing.find(message) == std::string::npos)
    missing = missing.empty() ? message : missing + "; " + message;
  engine::PdfRaster& r = rendered.Raster;
  raster = blank::Raster(r.Width, r.Height, 24, std::move(r.Pixels), r.Stride);
}

// Judges a rendered page; missing is what kept it from being seen whole.
PageVerdict JudgeRaster(int page, blank::Raster& raster, std::string missing,
                        const BlankJudgeSettings& settings, bool thumbnail) {
  PageVerdict v;
  v.Page = page;
  v.Missing = std::move(missing);
  if (thumbnail && raster.Format() == blank::PixelFormat::Bgr24 && raster.PixelCount() > 0)
    v.Thumbnail = engine::MakeSheetThumbnail(raster.Row(0), raster.Width(), raster.Height(), raster.Stride());
  if (settings.Crop) {
    if (!settings.CropValid) {
      if (v.Missing.empty()) v.Missing = "the crop margins are not whole numbers";
      return v;
    }
    blank::CropRasterToMargins(raster, settings.Left, settings.Top, settings.Right, settings.Bottom);
  }
  const double dominant = blank::DominantColorShare(raster, settings.Fuzz);
  if (dominant < 0) {
    if (v.Missing.empty()) v.Missing = "no pixels left to judge";
    return v;
  }
  v.Share = (100.0 - dominant) / 100.0;
  if (!settings.ToleranceValid) {
    if (v.Missing.empty()) v.Missing = "the tolerance is not a number";
    return v;
  }
  if (!settings.FuzzValid) {
    if (v.Missing.empty()) v.Missing = "the colour fuzz is not a number from 0 to 100";
    return v;
  }
  v.Blank = v.Missing.empty() && blank::IsBlankShare(dominant, settings.Tolerance);
  return v;
}

// The verdict on a page that could not be judged: kept, with the reason.
PageVerdict Unjudged(int page, std::string reason) {
  PageVerdict v;
  v.Page = page;
  v.Missing = std::move(reason);
  return v;
}

// A page judged from a document a worker loaded once for all its pages:
// the same picture as the one-page copy gives, without copying the page.
PageVerdict JudgeLoadedPage(engine::PdfDocument& document, int page, const BlankJudgeSettings& settings,
                            bool thumbnail) {
  try {
    blank::Raster raster;
    std::string missing;
    RenderLoadedPage(document, page, raster, missing);
    return JudgeRaster(page, raster, std::move(missing), settings, thumbnail);
  } catch (const std::exception& e) {
    return Unjudged(page, std::string("the page could not be judged: ") + e.what());
  }
}

// Loads a one-page copy and renders its page; false with the reason in
// missing when no picture could be made.
bool RenderCopiedPage(engine::PdfResult<std::string>& copy, const std::string& password,
                      blank::Raster& raster, std::string& missing) {
  if (!copy) {
    missing = "the page could not be copied (engine code " + std::to_string(copy.Error().EngineCode) + ")";
    return false;
  }
  engine::PdfResult<engine::PdfDocument> document =
      engine::PdfDocument::FromBytes(std::move(*copy), password);
  if (!document) {
    missing =
        "the page copy could not be loaded (engine code " + std::to_string(document.Error().EngineCode) + ")";
    return false;
  }
  RenderLoadedPage(*document, 1, raster, missing);
  return true;
}

// The one-page road on an open file: the page copied from it, loaded and
// judged.
PageVerdict JudgeCopiedPage(engine::PdfFile& file, int page, const BlankJudgeSettings& settings,
                            bool thumbnail) {
  try {
    blank::Raster raster;
    std::string missing;
    engine::PdfResult<std::string> copy = file.CopyPages({page});
    if (!RenderCopiedPage(copy, settings.Password, raster, missing))
      return Unjudged(page, std::move(missing));
    return JudgeRaster(page, raster, std::move(missing), settings, thumbnail);
  } catch (const std::exception& e) {
    return Unjudged(page, std::string("the page could not be judged: ") + e.what());
  }
}

// The input loaded whole for one worker, or nothing when it cannot be
// loaded or counts its pages differently from the analysis (the worker then
// takes the one-page road for every page).
std::optional<engine::PdfDocument> LoadForJudging(engine::PdfFile& file, int pageCount) {
  try {
    engine::PdfResult<engine::PdfDocument> document = file.OpenDocument();
    if (!document || document->PageCount() != pageCount) return std::nullopt;
    return std::move(*document);
  } catch (...) {
    return std::nullopt;
  }
}

// Judges pages 1..pageCount, from the open file when there is one, else
// page by page from the file at path.
bool JudgeAll(engine::PdfFile* file, const std::string& path, int pageCount,
              const BlankJudgeSettings& settings, PageSlots& slots, const std::function<bool()>& cancelled,
              const std::function<void(int)>& started, std::vector<PageVerdict>& out, bool thumbnails,
              const std::function<void(const PageVerdict&)>& judged = {});

}  // namespace

bool RenderPageAlone(const std::string& path, int page, blank::Raster& raster, std::string& missing,
                     const std::string& password) {
  missing.clear();
  try {
    engine::PdfResult<std::string> copy = engine::CopyPagesOfFile(path, password, {page});
    return RenderCopiedPage(copy, password, raster, missing);
  } catch (const std::exception& e) {
    missing = std::string("the page could not be rendered: ") + e.what();
  } catch (...) {
    missing = "the page could not be rendered";
  }
  return false;
}

PageVerdict JudgePage(const std::string& path, int page, const BlankJudgeSettings& settings, bool thumbnail) {
  try {
    blank::Raster raster;
    std::string missing;
    if (!RenderPageAlone(path, page, raster, missing, settings.Password))
      return Unjudged(page, std::move(missing));
    return JudgeRaster(page, raster, std::move(missing), settings, thumbnail);
  } catch (const std::exception& e) {
    return Unjudged(page, std::string("the page could not be judged: ") + e.what());
  }
}

PageSlots::PageSlots(int count) : count_(std::max(1, count)), free_(count_) {}

void PageSlots::Acquire() {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [this] { return free_ > 0; });
  --free_;
}

void PageSlots::Release() {
  {
    std::lock_guard lock(mutex_);
    ++free_;
  }
  freed_.notify_one();
}

namespace {

bool JudgeAll(engine::PdfFile* file, const std::string& path, int pageCount,
              const BlankJudgeSettings& settings, PageSlots& slots, const std::function<bool()>& cancelled,
              const std::function<void(int)>& started, std::vector<PageVerdict>& out, bool thumbnails,
              const std::function<void(const PageVerdict&)>& judged) {
  out.assign(static_cast<std::size_t>(std::max(0, pageCount)), PageVerdict{});
  std::atomic<int> next{1};
  std::atomic<bool> stop{false};
  std::mutex startMutex;
  auto work = [&] {
    // Each worker keeps its own document: the object model is not shared
    // between threads, only the file's bytes and cross-reference data are.
    std::optional<engine::PdfDocument> document;
    bool loadTried = false;
    for (;;) {
      if (stop.load()) return;
      if (cancelled && cancelled()) {
        stop.store(true);
        return;
      }
      slots.Acquire();
      int page;
      {
        // Taking the number and announcing it together keeps the
        // announced numbers increasing.
        std::lock_guard lock(startMutex);
        page = next.fetch_add(1);
        if (page <= pageCount && started) started(page);
      }
      if (page > pageCount) {
        slots.Release();
        return;
      }
      if (!loadTried && file != nullptr) {
        loadTried = true;
        document = LoadForJudging(*file, pageCount);
      }
      PageVerdict v = document          ? JudgeLoadedPage(*document, page, settings, thumbnails)
                      : file != nullptr ? JudgeCopiedPage(*file, page, settings, thumbnails)
                                        : JudgePage(path, page, settings, thumbnails);
      slots.Release();
      if (judged) judged(v);
      out[static_cast<std::size_t>(page - 1)] = std::move(v);
    }
  };
  const int threads = std::min(slots.Count(), pageCount);
  if (threads <= 1) {
    work();
  } else {
    std::vector<std::thread> pool;
    pool.reserve(static_cast<std::size_t>(threads));
    for (int t = 0; t < threads; ++t) pool.emplace_back(work);
    for (auto& t : pool) t.join();
  }
  return !stop.load();
}

[[noreturn]] void ThrowUnreadable(const std::string& path, const engine::PdfError& error,
                                  const std::string& password) {
  if (error.Kind == engine::PdfErrorKind::Password)
    throw std::runtime_error("\"" + path + "\" could not be read: it is encrypted and " +
                             (password.empty() ? "needs a password" : "the password does not open it") +
                             " (engine code 404).");
  throw std::runtime_error("\"" + path + "\" could not be read (engine code " +
                           std::to_string(error.EngineCode) + ").");
}

}  // namespace

bool JudgePages(const std::string& path, int pageCount, const BlankJudgeSettings& settings, PageSlots& slots,
                const std::function<bool()>& cancelled, const std::function<void(int)>& started,
                std::vector<PageVerdict>& out, bool thumbnails) {
  engine::PdfResult<engine::PdfFile> file = engine::PdfFile::Open(path, settings.Password);
  return JudgeAll(file ? &*file : nullptr, path, pageCount, settings, slots, cancelled, started, out,
                  thumbnails);
}

bool JudgePages(engine::PdfFile& file, const BlankJudgeSettings& settings, PageSlots& slots,
                const std::function<bool()>& cancelled, const std::function<void(int)>& started,
                std::vector<PageVerdict>& out, bool thumbnails,
                const std::function<void(const PageVerdict&)>& judged) {
  return JudgeAll(&file, {}, file.Facts().PageCount, settings, slots, cancelled, started, out, thumbnails,
                  judged);
}

engine::PdfFile OpenForJudging(const std::string& path, const std::string& password) {
  engine::PdfResult<engine::PdfFile> file = OpenFile(path, password);
  if (!file) ThrowUnreadable(path, file.Error(), password);
  if (file->Facts().PageCount < 0)
    throw std::runtime_error("The page count of \"" + path + "\" could not be read.");
  return std::move(*file);
}

int AnalysedPageCount(const std::string& path, bool* encrypted, const std::string& password) {
  engine::PdfFile file = OpenForJudging(path, password);
  if (encrypted != nullptr) *encrypted = file.Facts().Encrypted;
  return file.Facts().PageCount;
}

JobResult RunBlankPagesJob(int row, const JobRequest& request, platform::TBackgroundWorker& worker,
                           IJobContext& ctx, PageSlots& slots) {
  JobResult result;
  if (worker.CancellationPending()) {
    worker.AcceptCancellation();
    return result;
  }
  FinishedIcon icon(ctx, row);
  ctx.BeginRow(row);
  const Job job = ctx.Row(row);
  const RunSettings& settings = ctx.Settings();
  const std::string& password = PasswordFor(job, settings);
  // The file is read once for the whole row: judged, and the output and
  // backup copied, from this one opening.
  engine::PdfFile file = OpenForJudging(job.FilePath, password);
  const int total = file.Facts().PageCount;
  const BlankJudgeSettings judge = JudgeSettingsOf(request.Blank, password);

  std::vector<PageVerdict> verdicts;
  OutputCopiedAhead ahead(file, job.FilePath, OutputPath(job, settings));
  const bool finished = JudgePages(
      file, judge, slots, [&worker] { return worker.CancellationPending(); },
      [&](int page) { ctx.SetStatus(row, "Scanning " + std::to_string(page) + "/" + std::to_string(total)); },
      verdicts, false, [&ahead](const PageVerdict& v) { ahead.Judged(v); });
  ahead.Stop();
  if (!finished) {
    if (worker.CancellationPending()) worker.AcceptCancellation();
    return result;
  }

  std::vector<int> blankPages, keptPages;
  for (const PageVerdict& v : verdicts) (v.Blank ? blankPages : keptPages).push_back(v.Page);
  const int blankCount = static_cast<int>(blankPages.size());
  const bool write = blankCount > 0 && blankCount < total;

  std::string backupSkipped;
  if (write) {
    const std::string output = OutputPath(job, settings);
    std::error_code ec;
    if (!settings.OutputToInputFolder && !std::filesystem::is_directory(settings.OutputFolder, ec))
      throw JobWriteError("cannot create " + output + ": " + std::strerror(ENOENT) + " (the output folder " +
                          settings.OutputFolder + " has gone)");
    if (SameFile(output, job.FilePath))
      throw JobWriteError("cannot create " + output + ": it would replace its input; nothing was written");
    // Both files are made in memory first, or the output in its file not yet
    // named, so a failed copy names nothing.
    platform::TPendingFile* writtenAhead = nullptr;
    const std::string copied = ahead.Finish(keptPages, output, writtenAhead);
    // Read back from memory when the copy is there whole, else from its file.
    const std::string_view outputBytes = copied.empty() ? writtenAhead->View() : copied;
    // Nothing is written unless both files read back as they should. The
    // output is read back on a second thread while the backup is made and
    // read back; failures are reported in the order the steps come.
    std::future<void> outputRead = std::async(std::launch::async, [&] {
      CheckReadsBack(outputBytes, static_cast<int>(keptPages.size()), output, password);
    });
    if (writtenAhead != nullptr) {
      // Meanwhile the disk takes the rest of the output, so that naming it
      // has little left to wait for.
      try {
        writtenAhead->Flush();
      } catch (const platform::FileWriteError&) {
        // Naming it flushes again and, failing, writes the output anew.
      }
    }
    std::string backupBytes;
    std::exception_ptr backupCopyError, backupReadError;
    const std::string backup = BackupPath(job, settings, /*trimSuffix=*/true);
    if (settings.BackupDeleted) {
      if (SameFile(backup, job.FilePath)) {
        backupSkipped = "no backup written: the backup file " + backup + " would replace the input";
      } else {
        try {
          backupBytes = CopiedPages(file, blankPages, backup);
        } catch (...) {
          backupCopyError = std::current_exception();
        }
      }
    }
    if (!backupBytes.empty()) {
      try {
        CheckReadsBack(backupBytes, blankCount, backup, password);
      } catch (...) {
        backupReadError = std::current_exception();
      }
    }
    outputRead.wait();
    if (backupCopyError) std::rethrow_exception(backupCopyError);
    outputRead.get();
    if (backupReadError) std::rethrow_exception(backupReadError);
    WriteJobOutputs(job, settings, output, outputBytes, backup, backupBytes, result, writtenAhead);
  }
  result.PagesRemoved = blankCount;
  result.Outcome = backupSkipped.empty() ? TRowOutcome::Done : TRowOutcome::DoneWithoutBackup;
  result.Reason = backupSkipped;
  if (ReportCollector* report = ctx.Report())
    report->AddRow(
        ReportRow::ForJob(job, ctx.ReportDateTimeNow(), std::to_string(blankCount), JoinPages(blankPages)));
  icon.Dismiss();
  return result;
}

}  // namespace leafcutter::app
