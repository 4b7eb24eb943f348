#include "app/SelectedPagesJob.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/BlankPagesJob.h"
#include "app/OutputCheck.h"
#include "app/PageSelection.h"
#include "engine/document/CorvanePDFLibraryInfo.h"
#include "engine/facade/CorvanePDFLibrary1111.h"
#include "platform/FileSystem.h"

namespace leafcutter::app {
namespace {

using engine::TCorvanePDFLibrary1111;
using engine::Utf8ToUtf16;

constexpr int kReadOrder[] = {5, 6, 2, 1, 4, 3, 0};
constexpr int kWriteOrder[] = {5, 6, 1, 2, 3, 4, 0};

// The bytes of the current document of pdf, or JobWriteError naming the file
// it was meant for.
std::string SavedBytes(TCorvanePDFLibrary1111& pdf, const std::string& path) {
  std::string bytes = pdf.SaveDocumentString();
  if (bytes.empty())
    throw JobWriteError("cannot write " + path + ": the document could not be saved (engine code " +
                        std::to_string(pdf.LastErrorValue()) + ")");
  return bytes;
}

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

// Sets the finished (or failed) icon however the job ends.
class FinishedIconGuard {
 public:
  FinishedIconGuard(IJobContext& ctx, int row) : ctx_(ctx), row_(row) {}
  ~FinishedIconGuard() {
    try {
      ctx_.SetStateIcon(row_, failed_ ? kIconFailed : kIconFinished);
    } catch (...) {
    }
  }
  void Failed() { failed_ = true; }
  FinishedIconGuard(const FinishedIconGuard&) = delete;
  FinishedIconGuard& operator=(const FinishedIconGuard&) = delete;

 private:
  IJobContext& ctx_;
  int row_;
  bool failed_ = false;
};

}  // namespace

void GetPdfProperties(engine::TTesselPDF* pdf, TPdfProperties& properties) {
  if (pdf == nullptr) return;
  for (int item : kReadOrder) properties.Items[static_cast<std::size_t>(item)] = pdf->ReadInfoEntry(item);
}

void SetPdfProperties(engine::TTesselPDF* pdf, const TPdfProperties& properties) {
  if (pdf == nullptr) return;
  for (int item : kWriteOrder) pdf->WriteInfoEntry(item, properties.Items[static_cast<std::size_t>(item)]);
}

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
  if (code == engine::kErrPassword)
    return "cannot open " + path + ": encrypted, a password is required (engine code " +
           std::to_string(code) + ")";
  return "cannot read " + path + ": not a valid pdf file (engine code " + std::to_string(code) + ")";
}

void RunSelectedPagesJob(int row, IJobContext& ctx) {
  ctx.BeginRow(row);
  FinishedIconGuard icon(ctx, row);
  const Job job = ctx.Row(row);
  const RunSettings& settings = ctx.Settings();
  const std::string& input = job.FilePath;  // the file system's bytes
  // Start has read the selection already; a row changed since is refused here.
  const std::vector<TPageSpan> spans = ParseSelection(job.PagesToRemove);
  auto report = [&](const std::string& count) {
    if (ReportCollector* r = ctx.Report()) {
      const std::string now = ctx.ReportDateTimeNow();
      r->AddRow(count.empty() ? ReportRow::Failed(job, now)
                              : ReportRow::ForJob(job, now, count, job.PagesToRemove));
    }
  };
  auto fail = [&](const std::string& reason) {
    ctx.SetOutcome(row, TRowOutcome::Failed, reason);
    ctx.SetStatus(row, kStatusFailed);
    icon.Failed();
    report("");
  };

  // Instance A: the input's page count and properties, then the backup.
  TPdfProperties properties;
  auto a = std::make_unique<TCorvanePDFLibrary1111>();
  const std::u16string password = Utf8ToUtf16(PasswordFor(job, settings));
  const int loaded = a->LoadDocumentFile(input, password);
  const int loadCode = a->LastErrorValue();
  GetPdfProperties(a.get(), properties);
  if (loaded != 1) {
    fail(LoadFailureReason(job.FilePath, loadCode));
    return;
  }
  const int total = a->GetPageTotal();
  // The one expansion every count, the output and the backup derive from.
  const std::vector<int> pages = ExpandSelection(spans, total);
  if (pages.empty()) {
    ctx.SetOutcome(row, TRowOutcome::NothingRemoved,
                   "the selection names no page of the file (it has " + std::to_string(total) +
                       " page(s)); nothing was written");
    ctx.SetStatus(row, "0" + std::string(kStatusRemovedTail));
    report("0");
    return;
  }
  if (static_cast<int>(pages.size()) >= total) {
    fail("the selection names every page; nothing was written");
    return;
  }
  const std::string rangeList = RangeListText(pages);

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
    } else if (a->CurrentDocument().Encrypted()) {
      // The kept range of an encrypted input goes through the page copy,
      // which keeps the input's security handler (the same passwords,
      // cipher, key length and permissions), as the output keeps it: the
      // removed pages are never written in the clear.
      engine::TCorvanePDFLibrary1111 copier;
      backupBytes = copier.CopyPagesToString(input, password, Utf8ToUtf16(rangeList));
      if (backupBytes.empty())
        throw JobWriteError("cannot write " + backup +
                            ": the selected pages could not be copied (engine code " +
                            std::to_string(copier.LastErrorValue()) + ")");
    } else {
      if (a->KeepPageRanges(Utf8ToUtf16(rangeList)) != 1 ||
          a->GetPageTotal() != static_cast<int>(pages.size()))
        throw JobWriteError("cannot write " + backup +
                            ": the selected pages could not be copied (engine code " +
                            std::to_string(a->LastErrorValue()) + ")");
      SetPdfProperties(a.get(), properties);
      backupBytes = SavedBytes(*a, backup);
    }
  }
  a.reset();

  // Instance B: the output, every page but the selected ones. Runs of
  // pages are removed from the back, so no page shifts before its turn.
  auto b = std::make_unique<TCorvanePDFLibrary1111>();
  if (b->LoadDocumentFile(input, password) != 1 || b->GetPageTotal() != total)
    throw JobWriteError("cannot read " + job.FilePath +
                        " again: it changed during the run; nothing was written");
  for (std::size_t end = pages.size(); end > 0;) {
    std::size_t start = end - 1;
    while (start > 0 && pages[start - 1] + 1 == pages[start]) --start;
    b->RemovePages(pages[start], static_cast<int>(end - start));
    end = start;
  }
  const int removed = total - b->GetPageTotal();
  if (removed != static_cast<int>(pages.size()))
    throw JobWriteError("cannot create " + output + ": " + std::to_string(removed) + " of " +
                        std::to_string(pages.size()) +
                        " selected page(s) could be removed; nothing was written");
  SetPdfProperties(b.get(), properties);
  const std::string outputBytes = SavedBytes(*b, output);
  b.reset();

  // Nothing is written unless both files read back as they should.
  CheckReadsBack(outputBytes, total - removed, output, PasswordFor(job, settings));
  if (!backupBytes.empty()) CheckReadsBack(backupBytes, removed, backup, PasswordFor(job, settings));

  EnsureOutputFolder(job, settings);  // mirrored subfolders, when asked for
  platform::WriteFileAtomically(output, outputBytes);
  if (!backupBytes.empty()) {
    EnsureBackupFolder(job, settings);
    platform::WriteFileAtomically(backup, backupBytes);
  }

  const std::string count = std::to_string(removed);
  if (backupSkipped.empty()) {
    ctx.SetOutcome(row, TRowOutcome::Done, {});
    ctx.SetStatus(row, count + kStatusRemovedTail);
  } else {
    ctx.SetOutcome(row, TRowOutcome::DoneWithoutBackup, backupSkipped);
    ctx.SetStatus(row, count + kStatusRemovedTail + kStatusNoBackupTail);
  }
  report(count);
}

void TEngineJobRunner::RunSelectedPagesJob(int row, platform::TBackgroundWorker&, IJobContext& ctx) {
  app::RunSelectedPagesJob(row, ctx);
}

void TEngineJobRunner::RunBlankPagesJob(int row, platform::TBackgroundWorker& worker, IJobContext& ctx) {
  app::RunBlankPagesJob(row, worker, ctx, *slots_);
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
