#include "app/SelectedPagesJob.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "app/BlankPagesJob.h"
#include "app/OutputCheck.h"
#include "app/PageSelection.h"
#include "engine/include/PdfEngine.h"
#include "platform/FileSystem.h"

namespace leafcutter::app {
namespace {

// The value of an engine edit; its failure reaches the run as an error
// with the engine's message.
template <class T>
T Checked(engine::PdfResult<T> result) {
  if (!result) throw std::runtime_error(result.Error().Message);
  return std::move(*result);
}

// The info texts carried into a document about to be saved, then its bytes,
// or JobWriteError naming the file they were meant for.
std::string SavedBytes(engine::PdfDocument& document, const engine::PdfDocumentInfo& info,
                       const std::string& path) {
  Checked(document.SetInfo(info));
  engine::PdfResult<std::string> bytes = document.Save();
  if (!bytes)
    throw JobWriteError("cannot write " + path + ": the document could not be saved (engine code " +
                        std::to_string(bytes.Error().EngineCode) + ")");
  return std::move(*bytes);
}

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

// Sets the finished icon when the job ends by an error (the run then marks
// the row failed); a job that returns leaves the icon to its result.
class FinishedIconGuard {
 public:
  FinishedIconGuard(IJobContext& ctx, int row)
      : ctx_(ctx), row_(row), exceptions_(std::uncaught_exceptions()) {}
  ~FinishedIconGuard() {
    if (std::uncaught_exceptions() <= exceptions_) return;
    try {
      ctx_.SetStateIcon(row_, kIconFinished);
    } catch (...) {
    }
  }
  FinishedIconGuard(const FinishedIconGuard&) = delete;
  FinishedIconGuard& operator=(const FinishedIconGuard&) = delete;

 private:
  IJobContext& ctx_;
  int row_;
  int exceptions_;
};

}  // namespace

std::string LoadFailureReason(const std::string& path, int code) {
  // The engine's code says little about a file that cannot be opened at
  // all; the operating system's reason says more.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    return "cannot open " + path + ": " + std::strerror(error) + " (engine code " + std::to_string(code) +
           ")";
  }
  ::close(fd);
  if (code == engine::kPdfCodePassword)
    return "cannot open " + path + ": encrypted, a password is required (engine code " +
           std::to_string(code) + ")";
  return "cannot read " + path + ": not a valid pdf file (engine code " + std::to_string(code) + ")";
}

JobResult RunSelectedPagesJob(int row, const JobRequest& request, IJobContext& ctx) {
  ctx.BeginRow(row);
  FinishedIconGuard icon(ctx, row);
  const Job job = ctx.Row(row);
  const RunSettings& settings = ctx.Settings();
  const std::string& input = job.FilePath;  // the file system's bytes
  const std::vector<TPageSpan>& spans = request.Spans;
  JobResult result;
  auto report = [&](const std::string& count) {
    if (ReportCollector* r = ctx.Report()) {
      const std::string now = ctx.ReportDateTimeNow();
      r->AddRow(count.empty() ? ReportRow::Failed(job, now)
                              : ReportRow::ForJob(job, now, count, job.PagesToRemove));
    }
  };
  auto fail = [&](const std::string& reason) {
    result.Outcome = TRowOutcome::Failed;
    result.Reason = reason;
    report("");
    return result;
  };

  // The input's page count and information texts, then the backup.
  const std::string password = PasswordFor(job, settings);
  engine::PdfResult<engine::PdfDocument> loaded = engine::LoadDocumentFile(input, password);
  if (!loaded) {
    return fail(LoadFailureReason(job.FilePath, loaded.Error().EngineCode));
  }
  std::optional<engine::PdfDocument> a(std::move(*loaded));
  const engine::PdfDocumentInfo info = Checked(a->Info());
  const int total = a->PageCount();
  // The one expansion every count, the output and the backup derive from.
  const std::vector<int> pages = ExpandSelection(spans, total);
  if (pages.empty()) {
    result.Outcome = TRowOutcome::NothingRemoved;
    result.Reason = "the selection names no page of the file (it has " + std::to_string(total) +
                    " page(s)); nothing was written";
    report("0");
    return result;
  }
  if (static_cast<int>(pages.size()) >= total) {
    return fail("the selection names every page; nothing was written");
  }

  const std::string output = OutputPath(job, settings);
  if (!settings.OutputToInputFolder && !IsFolder(settings.OutputFolder))
    throw JobWriteError("cannot create " + output + ": " + std::strerror(ENOENT) + " (the output folder " +
                        settings.OutputFolder + " has gone)");
  if (SameFile(output, job.FilePath))
    throw JobWriteError("cannot create " + output + ": it would replace its input; nothing was written");

  std::string backupBytes;
  std::string backupSkipped;
  const std::string backup = BackupPath(job, settings, /*trimSuffix=*/false);
  if (settings.BackupDeleted) {
    if (SameFile(backup, job.FilePath)) {
      backupSkipped = "no backup written: the backup file " + backup + " would replace the input";
    } else if (a->Encrypted()) {
      // The kept range of an encrypted input goes through the page copy,
      // which keeps the input's security handler (the same passwords,
      // cipher, key length and permissions), as the output keeps it: the
      // removed pages are never written in the clear.
      engine::PdfResult<std::string> copy = engine::CopyPagesOfFile(input, password, pages);
      if (!copy)
        throw JobWriteError("cannot write " + backup +
                            ": the selected pages could not be copied (engine code " +
                            std::to_string(copy.Error().EngineCode) + ")");
      backupBytes = std::move(*copy);
    } else {
      engine::PdfResult<engine::PdfDocument> kept = a->KeepPages(pages);
      if (!kept || kept->PageCount() != static_cast<int>(pages.size()))
        throw JobWriteError("cannot write " + backup +
                            ": the selected pages could not be copied (engine code " +
                            std::to_string(kept ? 0 : kept.Error().EngineCode) + ")");
      backupBytes = SavedBytes(*kept, info, backup);
    }
  }
  a.reset();

  // The output: every page but the selected ones, from a load of its own.
  engine::PdfResult<engine::PdfDocument> b = engine::LoadDocumentFile(input, password);
  if (!b || b->PageCount() != total)
    throw JobWriteError("cannot read " + job.FilePath +
                        " again: it changed during the run; nothing was written");
  const int removed = Checked(b->RemovePages(pages));
  if (removed != static_cast<int>(pages.size()))
    throw JobWriteError("cannot create " + output + ": " + std::to_string(removed) + " of " +
                        std::to_string(pages.size()) +
                        " selected page(s) could be removed; nothing was written");
  const std::string outputBytes = SavedBytes(*b, info, output);

  // Nothing is written unless both files read back as they should.
  CheckReadsBack(outputBytes, total - removed, output, PasswordFor(job, settings));
  if (!backupBytes.empty()) CheckReadsBack(backupBytes, removed, backup, PasswordFor(job, settings));

  WriteJobOutputs(job, settings, output, outputBytes, backup, backupBytes, result);

  result.PagesRemoved = removed;
  result.Outcome = backupSkipped.empty() ? TRowOutcome::Done : TRowOutcome::DoneWithoutBackup;
  result.Reason = backupSkipped;
  report(std::to_string(removed));
  return result;
}

JobResult TEngineJobRunner::RunSelectedPagesJob(int row, const JobRequest& request,
                                                platform::TBackgroundWorker&, IJobContext& ctx) {
  return app::RunSelectedPagesJob(row, request, ctx);
}

JobResult TEngineJobRunner::RunBlankPagesJob(int row, const JobRequest& request,
                                             platform::TBackgroundWorker& worker, IJobContext& ctx) {
  return app::RunBlankPagesJob(row, request, worker, ctx, *slots_);
}

TEngineJobRunner::TEngineJobRunner(int pageSlots) { SetParallelism(pageSlots); }

void TEngineJobRunner::SetParallelism(int workers) {
  if (workers <= 0) {
    const unsigned cores = std::thread::hardware_concurrency();
    workers = cores == 0 ? 1 : static_cast<int>(std::min(cores, 64u));
  }
  slots_ = std::make_unique<PageSlots>(workers);
}

TEngineJobRunner::~TEngineJobRunner() = default;

}  // namespace leafcutter::app
