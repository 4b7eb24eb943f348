// The engine facade.
#include "engine/facade/NumberedFacade.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "engine/document/DocumentInfo.h"
#include "engine/document/FileAnalysis.h"
#include "engine/document/PageRanges.h"
#include "engine/facade/internal/DocumentEdits.h"
#include "engine/render/PageRender.h"
#include "platform/FileSystem.h"

namespace leafcutter::engine {

// Owns documents and file analysis records in two lists and hands out integers that stand for
// positions in one shared handle table. AddDocument takes in each document and makes it current,
// and editing, saving and rendering then work on current_, so the order of calls decides which
// document they touch. The constructor creates a first document and DropDocument adds a
// replacement before freeing the last, so current_ always points to one. Page copies go through
// RunCopy, which works from file names and leaves the current document alone.
TNumberedFacade::TNumberedFacade() : hooks_(DefaultLoadHooks()) { CreateEmptyDocument(); }

TNumberedFacade::~TNumberedFacade() = default;

// Searches first, so entering an object twice gives the same handle. A new object goes to the end:
// the first gets 0x58000000, the third 0x58000002. Slots of freed objects stay nullptr and are not
// refilled.
std::int32_t TNumberedFacade::EnterHandle(const void* object) {
  for (std::size_t i = 0; i < handles_.size(); ++i)
    if (handles_[i] == object) return kHandleBase + static_cast<std::int32_t>(i);
  handles_.push_back(object);
  return kHandleBase + static_cast<std::int32_t>(handles_.size() - 1);
}

// Undoes EnterHandle: the marks are the bits set in kHandleBase and the low 27 bits are the
// position, so 0x58000002 leads to slot 2. A handle of 0, which stands for failure elsewhere,
// lacks the marks and gives nullptr.
TPDFDocument* TNumberedFacade::ResolveDocument(std::int32_t handle) {
  const auto bits = static_cast<std::uint32_t>(handle);
  constexpr std::uint32_t kMarks = (1u << 27) | (1u << 28) | (1u << 30);
  if ((bits & kMarks) != kMarks) return nullptr;
  const std::uint32_t position = bits & 0x07FFFFFFu;
  if (position >= handles_.size() || handles_[position] == nullptr) return nullptr;
  // Slots are untyped and shared with analysis records. Only a match in documents_ shows that the
  // slot holds a document, so an analysis handle ends in nullptr.
  for (auto& doc : documents_)
    if (doc.get() == handles_[position]) return doc.get();
  return nullptr;
}

std::int32_t TNumberedFacade::CurrentHandle() const {
  for (std::size_t i = 0; i < handles_.size(); ++i)
    if (handles_[i] == current_) return kHandleBase + static_cast<std::int32_t>(i);
  return 0;
}

std::int32_t TNumberedFacade::AddDocument(std::unique_ptr<TPDFDocument> document) {
  current_ = document.get();
  documents_.push_back(std::move(document));
  return EnterHandle(current_);
}

std::int32_t TNumberedFacade::CreateEmptyDocument() {
  return AddDocument(facade_internal::MakeEmptyDocument(hooks_));
}

std::int32_t TNumberedFacade::NewDocument() {
  lastError_ = kErrNone;
  try {
    return CreateEmptyDocument();
  } catch (...) {
    return 0;
  }
}

std::int32_t TNumberedFacade::ErrorCodeOf(const TPDFError& error) {
  switch (error.Kind()) {
    case TPDFErrorKind::Password:
      return kErrPassword;
    case TPDFErrorKind::NotPdf:
    case TPDFErrorKind::NoCrossReference:
    case TPDFErrorKind::NoCatalog:
    case TPDFErrorKind::NoPageTree:
    case TPDFErrorKind::Limit:
    case TPDFErrorKind::Internal:
      break;
  }
  return kErrInputFile;  // a load knows no finer code
}

int TNumberedFacade::LoadDocumentString(std::string_view data, std::u16string_view password) {
  lastError_ = kErrNone;
  lastLoadError_.reset();
  try {
    auto doc = std::make_unique<TPDFDocument>();
    doc->SetLoadHooks(hooks_);
    if (doc->LoadFromBytes(std::string(data), password) != kLoadOk) {
      const TPDFError* error = doc->LoadError();
      // The error was obtained from doc, which is destroyed on return, so LastLoadError gets its
      // own copy. AddDocument has not run yet, which leaves current_ as it was.
      lastLoadError_ = std::make_unique<TPDFError>(
          error != nullptr ? *error : TPDFError(TPDFErrorKind::Internal, "the document did not load"));
      lastError_ = ErrorCodeOf(*lastLoadError_);
      return 0;
    }
    AddDocument(std::move(doc));
    return 1;
  } catch (...) {
    lastError_ = kErrInputFile;
    return 0;
  }
}

int TNumberedFacade::LoadDocumentFile(std::u16string_view fileName, std::u16string_view password) {
  // The temporary UTF-8 string lives until the end of this full expression, so the view into it
  // stays valid during the call.
  return LoadDocumentFile(std::string_view(Utf16ToUtf8(fileName)), password);
}

int TNumberedFacade::LoadDocumentFile(std::string_view pathBytes, std::u16string_view password) {
  lastError_ = kErrNone;
  lastLoadError_.reset();
  try {
    const std::string path(pathBytes);
    if (!platform::FileExists(path)) {
      lastError_ = kErrInputFile;
      return 0;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return 0;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return 0;
    if (LoadDocumentString(bytes, password) == 0) return 0;
    // Must follow the load: only then is current_ the document read from path and not the previous
    // one.
    current_->FileName = path;
    return 1;
  } catch (...) {
    lastError_ = kErrInputFile;
    return 0;
  }
}

int TNumberedFacade::GetPageTotal() { return current_->PageTree().PageCount(); }

int TNumberedFacade::RemovePages(int startPage, int pageCount) {
  return facade_internal::RemovePageRun(*current_, startPage, pageCount);
}

int TNumberedFacade::SaveDocumentFile(std::u16string_view fileName) {
  return SaveDocumentFile(std::string_view(Utf16ToUtf8(fileName)));
}

int TNumberedFacade::SaveDocumentFile(std::string_view path) {
  lastError_ = kErrNone;
  try {
    if (!current_->ModDatePinned) {
      int error = 0;
      current_->WriteInfoEntry(8, Utf8ToUtf16(CurrentDateStamp()), error);
      // Cleared after the stamp so that the next save writes a fresh date. A date that was pinned
      // before the save skips this block and is kept.
      current_->ModDatePinned = false;
    }
    return current_->SaveToFile(std::string(path)) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

std::string TNumberedFacade::SaveDocumentString() {
  lastError_ = kErrNone;
  std::string bytes = facade_internal::SaveDocumentBytes(*current_);
  if (bytes.empty()) lastError_ = kErrGeneral;
  return bytes;
}

int TNumberedFacade::MakeDocumentCurrent(std::int32_t documentHandle) {
  TPDFDocument* doc = ResolveDocument(documentHandle);
  if (doc == nullptr) return 0;
  current_ = doc;
  return 1;
}

int TNumberedFacade::DropDocument(std::int32_t documentHandle) {
  TPDFDocument* doc = ResolveDocument(documentHandle);
  if (doc == nullptr) return 0;
  // This also makes the new document current, so the switch below is skipped when the only
  // document goes. It has to precede find_if, since adding to documents_ can invalidate iterators.
  if (documents_.size() == 1) CreateEmptyDocument();
  auto it = std::find_if(documents_.begin(), documents_.end(), [&](const auto& d) { return d.get() == doc; });
  if (current_ == doc) {
    const auto index = static_cast<std::size_t>(it - documents_.begin());
    // The neighbour before takes over, or the one after when the first document goes. Index 1
    // exists because a list of one has been extended above.
    current_ = index > 0 ? documents_[index - 1].get() : documents_[1].get();
  }
  // The handle's slot stays but resolves to nothing from now on, even if a
  // later document happens to get the same address.
  for (auto& h : handles_)
    if (h == doc) h = nullptr;
  documents_.erase(it);
  return 1;
}

std::u16string TNumberedFacade::ReadInfoEntry(int item) {
  lastError_ = kErrNone;
  int error = 0;
  std::u16string text = current_->ReadInfoEntry(item, error);
  if (error != 0) lastError_ = error;
  return text;
}

int TNumberedFacade::WriteInfoEntry(int item, std::u16string_view value) {
  lastError_ = kErrNone;
  int error = 0;
  int result = current_->WriteInfoEntry(item, value, error);
  if (error != 0) lastError_ = error;
  return result;
}

// Copies the listed pages into a scratch document, saves that to bytes and loads them as another
// document, which becomes current. The source stays open under its own handle, and the scratch
// document is dropped whether the copy selected pages or not.
int TNumberedFacade::KeepPageRanges(std::u16string_view rangeList) {
  lastError_ = kErrNone;
  TPDFDocument* source = current_;
  // NewDocument changes current_, so the source's pointer and handle are taken first; the handle
  // is the way back on failure.
  const std::int32_t sourceHandle = CurrentHandle();
  const std::int32_t scratchHandle = NewDocument();
  if (scratchHandle == 0) return 0;
  TPDFDocument* scratch = current_;
  if (!CopyPagesFrom(*scratch, *source, rangeList)) {
    lastError_ = kErrNoPages;
    // Switching back comes before the drop: dropping the current document would select its
    // neighbour in documents_, which need not be the source. Neither call touches lastError_, so
    // 412 reaches the caller.
    MakeDocumentCurrent(sourceHandle);
    DropDocument(scratchHandle);
    return 0;
  }
  std::string bytes = SaveDocumentString();
  int result = LoadDocumentString(bytes, u"");
  // A successful load has already moved current_ to the new document. After a failed one the
  // scratch document is still current, so the source must be restored before the drop.
  if (result == 0) MakeDocumentCurrent(sourceHandle);
  DropDocument(scratchHandle);
  return result;
}

}  // namespace leafcutter::engine

// ---------------------------------------------------------------------------
// File analysis and page copy by direct access

namespace leafcutter::engine {

// Decodes as ResolveDocument does but matches against analyses_, so a document's handle gives
// nullptr.
TFileAnalysisRecord* TNumberedFacade::ResolveAnalysis(std::int32_t handle) {
  const auto bits = static_cast<std::uint32_t>(handle);
  constexpr std::uint32_t kMarks = (1u << 27) | (1u << 28) | (1u << 30);
  if ((bits & kMarks) != kMarks) return nullptr;
  const std::uint32_t position = bits & 0x07FFFFFFu;
  if (position >= handles_.size() || handles_[position] == nullptr) return nullptr;
  for (auto& record : analyses_)
    if (record.get() == handles_[position]) return record.get();
  return nullptr;
}

std::int32_t TNumberedFacade::OpenFileAnalysis(std::u16string_view fileName, std::u16string_view password) {
  return OpenFileAnalysis(std::string_view(Utf16ToUtf8(fileName)), password);
}

std::int32_t TNumberedFacade::OpenFileAnalysis(std::string_view path, std::u16string_view password) {
  lastError_ = kErrNone;
  try {
    auto record = std::make_unique<TFileAnalysisRecord>();
    const int error = AnalyseFile(std::string(path), password, *record);
    if (error != 0) {
      lastError_ = error;
      return 0;
    }
    analyses_.push_back(std::move(record));
    return EnterHandle(analyses_.back().get());
  } catch (...) {
    lastError_ = kErrInputFile;
    return 0;
  }
}

std::u16string TNumberedFacade::ReadAnalysisItem(std::int32_t analysisHandle, int item) {
  TFileAnalysisRecord* record = ResolveAnalysis(analysisHandle);
  if (record == nullptr || item < 0 || item >= kAnalysisItemCount) return {};
  return Utf8ToUtf16(record->Items[static_cast<std::size_t>(item)]);
}

int TNumberedFacade::FreeFileAnalysis(std::int32_t analysisHandle) {
  TFileAnalysisRecord* record = ResolveAnalysis(analysisHandle);
  if (record == nullptr) return 0;
  // Without this, a later object allocated at the freed record's address would match the old slot
  // in EnterHandle and bring the stale handle back to life.
  for (auto& h : handles_)
    if (h == record) h = nullptr;
  analyses_.erase(
      std::find_if(analyses_.begin(), analyses_.end(), [&](const auto& r) { return r.get() == record; }));
  return 1;
}

// Maps phase 1 to 0..50 and any other phase to 50..100, then fits that into the share of the
// current part. Phase 2 at 50 percent gives 25 + 50 = 75; as part 2 of 4 that is 75 / 4 = 18 plus
// 1 * 100 / 4 = 25, so 43 is reported. Divisions drop the remainder, and SetProgressParts keeps
// the divisor at 1 or more.
void TNumberedFacade::ReportProgress(int phase, int percent) {
  if (!progress_) return;
  const double offset = phase == 1 ? 0.0 : 50.0;
  const int scaled = static_cast<int>(RoundHalfEven(percent * 0.5 + offset));
  const int value = scaled / progressParts_ + (progressPart_ - 1) * 100 / progressParts_;
  // Neighbouring percentages often scale to the same integer, and only a change is passed on.
  // RunCopy starts lastProgress_ at -1 so that a first value of 0 still gets through.
  if (value == lastProgress_) return;
  lastProgress_ = value;
  progress_(value);
}

// Serves both the file and the string copies. Without outputPath the result goes into bytes, which
// must then not be null because it is dereferenced.
int TNumberedFacade::RunCopy(const std::string& input, std::u16string_view password,
                             std::u16string_view rangeList, const std::string* outputPath,
                             std::string* bytes) {
  lastError_ = kErrNone;
  lastProgress_ = -1;
  TDirectCopyOptions options;
  options.Progress = [this](int phase, int percent) { ReportProgress(phase, percent); };
  int error;
  try {
    if (outputPath != nullptr)
      error = CopyPagesToFileByName(input, password, rangeList, *outputPath, options);
    else
      error = CopyPagesToBytes(input, password, rangeList, *bytes, options);
  } catch (...) {
    error = kErrWriteOutput;
  }
  if (error != 0) {
    lastError_ = error;
    // Drops what a failed copy may have produced, so that CopyPagesToString returns an empty
    // string on failure.
    if (bytes != nullptr) bytes->clear();
    return 0;
  }
  if (progress_ && lastProgress_ != 100) {
    lastProgress_ = 100;
    progress_(100);
  }
  return 1;
}

int TNumberedFacade::CopyPagesToFile(std::string_view inputPath, std::u16string_view password,
                                     std::u16string_view rangeList, std::string_view outputPath) {
  const std::string output(outputPath);
  return RunCopy(std::string(inputPath), password, rangeList, &output, nullptr);
}

int TNumberedFacade::CopyPagesToFile(std::u16string_view inputFileName, std::u16string_view password,
                                     std::u16string_view rangeList, std::u16string_view outputFileName) {
  return CopyPagesToFile(std::string_view(Utf16ToUtf8(inputFileName)), password, rangeList,
                         std::string_view(Utf16ToUtf8(outputFileName)));
}

std::string TNumberedFacade::CopyPagesToString(std::string_view inputPath, std::u16string_view password,
                                               std::u16string_view rangeList) {
  std::string bytes;
  RunCopy(std::string(inputPath), password, rangeList, nullptr, &bytes);
  return bytes;
}

std::string TNumberedFacade::CopyPagesToString(std::u16string_view inputFileName,
                                               std::u16string_view password, std::u16string_view rangeList) {
  return CopyPagesToString(std::string_view(Utf16ToUtf8(inputFileName)), password, rangeList);
}

int TNumberedFacade::RenderPageToBitmapStream(int page, int options, std::vector<std::uint8_t>& stream,
                                              double dpi) {
  renderMessage_.clear();
  renderReport_.Clear();
  const int count = current_->PageTree().PageCount();
  // Page 0 becomes 1, and page 12 of 10 becomes 10. The clamped number is also the one
  // NoteNotDrawn puts into the diagnostics.
  if (page <= 0) page = 1;
  if (page > count) page = count;
  const int result = render::PaintPageToStream(*current_, page, options, RenderPageBox, renderMessage_,
                                               stream, dpi * RenderScale, &renderReport_);
  NoteNotDrawn(page);
  return result;
}

// Adds one diagnostic for each entry of renderReport_, so the render must have filled the report
// and current_ must still be the document that was rendered.
void TNumberedFacade::NoteNotDrawn(int page) {
  // The render report is the page's view of the document's diagnostics.
  for (const render::TPDFNotDrawn& entry : renderReport_.Entries())
    current_->Diagnostics().Add(TPDFDiagnosticKind::NotDrawn,
                                "page " + std::to_string(page) + ": " +
                                    std::string(render::NotDrawnKindName(entry.Kind)) + ": " + entry.What);
}

render::TPDFPageBitmap TNumberedFacade::RenderPageToRaster(int page, double dpi) {
  renderMessage_.clear();
  renderReport_.Clear();
  double resolution = dpi * RenderScale;
  if (resolution == 0) resolution = 1;
  render::TPDFPageBitmap bitmap = render::DrawPage(*current_, page, resolution, RenderPageBox);
  // The bitmap brings its own message and report. They are copied before NoteNotDrawn, which reads
  // renderReport_, as LastRenderReport does.
  renderMessage_ = bitmap.Message;
  renderReport_ = bitmap.Report;
  NoteNotDrawn(page);
  return bitmap;
}

std::u16string TNumberedFacade::RenderMessage() const { return Utf8ToUtf16(renderMessage_); }

}  // namespace leafcutter::engine
