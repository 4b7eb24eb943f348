/*
 * Reads a PDF's facts, copies listed pages into a new file, renders one page as an image and lists
 * a file's problems. AnalyseFileFacts leaves its opening in a single process-wide slot guarded by
 * a mutex, and OpenFile hands it to a later caller with the same path and password, provided the
 * file on disk is unchanged. CopyPagesByFile opens its input that way, while rendering and the
 * path-based diagnostics load a document of their own. Load failures come back as engine codes,
 * reason texts or a diagnostic entry.
 */
#include "app/FileFacts.h"

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "app/Job.h"
#include "app/OutputCheck.h"
#include "app/SelectedPagesJob.h"
#include "engine/include/PdfEngine.h"
#include "platform/FileSystem.h"
#include "platform/Png.h"

namespace leafcutter::app {

namespace {

// What tells a file on disk from another, or from itself changed.
struct FileIdentity {
  dev_t Device = 0;
  ino_t Inode = 0;
  off_t Size = 0;
  // Status-change time in nanoseconds. It also moves when a file is rewritten in place at the same
  // size, which device, inode and size would not show.
  std::int64_t ChangedNs = 0;
  bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino, st.st_size,
                      static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

// The opening the last analysis made, waiting for the job that runs it.
struct KeptOpening {
  // Compared as text, so another spelling of the same file's path does not match and leads to a
  // fresh opening.
  std::string Path;
  std::string Password;
  FileIdentity Identity;
  engine::PdfFile File;
};
// Guards kept, which holds at most one opening: a later successful analysis replaces what an
// earlier one left.
std::mutex keptMutex;
std::optional<KeptOpening> kept;

}  // namespace

engine::PdfResult<engine::PdfFile> OpenFile(const std::string& path, const std::string& password) {
  std::optional<KeptOpening> taken;
  {
    std::lock_guard lock(keptMutex);
    // The swap empties the slot under the lock, so one opening can never reach two callers. A
    // request that does not match leaves it for its own job.
    if (kept && kept->Path == path && kept->Password == password) taken.swap(kept);
  }
  // If the file has changed or can no longer be examined, the identities differ; the taken opening
  // is dropped and the file is read anew.
  if (taken && IdentityOf(path) == std::optional<FileIdentity>(taken->Identity)) return std::move(taken->File);
  return engine::PdfFile::Open(path, password);
}

TFileFacts AnalyseFileFacts(const std::string& path, const std::string& password) {
  TFileFacts facts;
  // Taken before the opening, so that the comparison after it notices a file changed in between.
  const std::optional<FileIdentity> identity = IdentityOf(path);
  engine::PdfResult<engine::PdfFile> file = engine::PdfFile::Open(path, password);
  // Returning here leaves the slot as it was, so an earlier file's opening survives a failed
  // analysis.
  if (!file) {
    facts.ErrorCode = file.Error().EngineCode;
    return facts;
  }
  const engine::PdfFileFacts& f = file->Facts();
  facts.NumbersRead = true;
  facts.FileSize = f.FileSize;
  facts.PageCount = f.PageCount;
  facts.Version = f.Version;
  facts.Encrypted = f.Encrypted;
  facts.EncryptionKind = f.EncryptionKind;
  facts.AssemblyForbidden = f.AssemblyDenied && !f.OwnerPassword;
  // Kept only when the file did not change while it was read.
  std::optional<KeptOpening> keep;
  // The move empties file, to which f refers, so every fact must be copied out before this point.
  if (identity && IdentityOf(path) == identity)
    keep = KeptOpening{path, password, *identity, std::move(*file)};
  std::lock_guard lock(keptMutex);
  kept = std::move(keep);
  return facts;
}

std::string AnalysisFailureText(int engineCode) {
  if (engineCode == engine::kPdfCodePassword) return "encrypted, a password is required (engine code 404)";
  return "not a valid pdf file (engine code " + std::to_string(engineCode) + ")";
}

// Returns an empty string on success, otherwise the reason. pagesWritten must not be null and is
// set only once the output is written.
std::string CopyPagesByFile(const std::string& input, const std::vector<TPageSpan>& spans,
                            const std::string& output, const std::string& password, int* pagesWritten) {
  if (SameFile(input, output)) return "the output file " + output + " names the input file";
  engine::PdfResult<engine::PdfFile> file = OpenFile(input, password);
  if (!file) return LoadFailureReason(input, file.Error().EngineCode);
  const int pageCount = file->Facts().PageCount;
  // The one reading of the spans decides what is copied.
  const std::vector<int> pages = CopyPageList(spans, pageCount, engine::kPdfMaxPagesPerCopy);
  if (pages.empty())
    return "the range list names no page of " + input + " (it has " + std::to_string(pageCount) + " page(s))";
  engine::PdfResult<std::string> bytes = file->CopyPages(pages);
  if (!bytes) {
    const int code = bytes.Error().EngineCode;
    // These codes are worded as failures to load the input; the rest are reported as failures of
    // the copying itself.
    if (code == 404 || code == 401 || code == 409) return LoadFailureReason(input, code);
    return "cannot copy the pages of " + input + " (engine code " + std::to_string(code) + ")";
  }
  // The copy holds one page per listed page (repeats included); a file that
  // would not read back so is not written.
  const int listed = static_cast<int>(pages.size());
  try {
    CheckReadsBack(*bytes, listed, output, password);
  } catch (const JobWriteError& e) {
    return e.what();
  }
  platform::WriteFileAtomically(output, *bytes);
  *pagesWritten = listed;
  return {};
}

TRenderedPage RenderPageImage(const std::string& path, int page, double dpi, TImageFormat format,
                              const std::string& password) {
  TRenderedPage result;
  engine::PdfResult<engine::PdfDocument> document = engine::LoadDocumentFile(path, password);
  if (!document) {
    result.LoadError = document.Error().EngineCode;
    return result;
  }
  result.PageCount = document->PageCount();
  // Page 0 asks for the last page: in a 12-page file it becomes 12. Page 13 or -1 returns without
  // an image, but with PageCount and Page filled in.
  result.Page = page == 0 ? result.PageCount : page;
  if (result.Page > result.PageCount || result.Page < 1) return result;
  engine::PdfRenderReport report;
  if (format == TImageFormat::Bmp) {
    report = document->RenderPageBmp(result.Page, dpi, result.Image);
  } else {
    engine::PdfRenderedPage rendered = document->RenderPage(result.Page, dpi);
    const engine::PdfRaster& r = rendered.Raster;
    // The page is rendered at the exact dpi; only the value passed to the PNG encoder is rounded,
    // so 72.5 becomes 73.
    result.Image =
        platform::EncodePng24(r.Width, r.Height, r.Pixels, r.Stride, static_cast<int>(std::lround(dpi)));
    report = std::move(rendered.Report);
  }
  for (const engine::PdfNotDrawn& item : report.Items) result.NotDrawn.push_back(item.Kind + ": " + item.What);
  result.MoreNotDrawn = report.Total > report.Items.size();
  return result;
}

// A negative number or offset means unknown and is left out: object 12 at offset 3456 ends in
// "(object 12, byte 3456)", without the object in "(byte 3456)".
std::string TFileDiagnostic::Text() const {
  std::string text = Kind + ": " + Message;
  if (ObjectNumber >= 0 || Offset >= 0) {
    text += " (";
    if (ObjectNumber >= 0) text += "object " + std::to_string(ObjectNumber);
    if (ObjectNumber >= 0 && Offset >= 0) text += ", ";
    if (Offset >= 0) text += "byte " + std::to_string(Offset);
    text += ")";
  }
  return text;
}

namespace {

// Moves the texts out of read, which is spent afterwards. A failed reading becomes a single
// "failed" entry, so callers need no separate error path.
TFileDiagnostics DiagnosticsOf(engine::PdfResult<engine::PdfDiagnostics>& read) {
  TFileDiagnostics result;
  if (!read) {
    const engine::PdfError& error = read.Error();
    result.Entries.push_back({"failed", error.ObjectNumber, error.Offset,
                              error.Kind == engine::PdfErrorKind::FileUnreadable ? "the document cannot be loaded"
                                                                                 : error.Message});
    return result;
  }
  for (engine::PdfDiagnostic& d : read->Entries)
    result.Entries.push_back({std::move(d.Kind), d.ObjectNumber, d.Offset, std::move(d.Message)});
  result.Unlisted = read->Unlisted;
  return result;
}

}  // namespace

TFileDiagnostics ReadFileDiagnostics(const std::string& path, const std::string& password) {
  engine::PdfResult<engine::PdfDocument> document = engine::LoadDocumentFile(path, password);
  // A load error is wrapped in the same result type as the check, so DiagnosticsOf words both
  // kinds of failure.
  engine::PdfResult<engine::PdfDiagnostics> read =
      document ? engine::PdfResult<engine::PdfDiagnostics>(document->CheckAllObjects())
               : engine::PdfResult<engine::PdfDiagnostics>(document.Error());
  return DiagnosticsOf(read);
}

TFileDiagnostics ReadFileDiagnostics(engine::PdfFile& file) {
  engine::PdfResult<engine::PdfDiagnostics> read = file.ReadDiagnostics();
  return DiagnosticsOf(read);
}

}  // namespace leafcutter::app
