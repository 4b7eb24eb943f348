// The engine facade: documents behind integer handles, a current document,
// and error codes in LastErrorValue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "LeafcutterVersion.h"
#include "engine/document/Document.h"
#include "engine/render/PageRender.h"
#include "engine/render/base/RenderReport.h"

namespace leafcutter::engine {

struct TFileAnalysisRecord;

// Error codes of LastErrorValue.
inline constexpr std::int32_t kErrNone = 0;
inline constexpr std::int32_t kErrInfoItem = 202;
inline constexpr std::int32_t kErrInputFile = 401;
inline constexpr std::int32_t kErrDeleteOutput = 402;
inline constexpr std::int32_t kErrWriteOutput = 403;
inline constexpr std::int32_t kErrPassword = 404;
inline constexpr std::int32_t kErrNotPdf = 409;
inline constexpr std::int32_t kErrNoPages = 412;
inline constexpr std::int32_t kErrGeneral = 999;

// First object handle; a handle is this plus the object's position in the
// handle table. Positions are never reused.
inline constexpr std::int32_t kHandleBase = 0x58000000;

// Single entry point of the engine. Owns its documents; there is always a
// current document (the constructor makes an empty one). Loading and saving
// catch every failure and report it through the result and LastErrorValue;
// page and information operations let engine exceptions reach the caller.
// One thread at a time.
class TNumberedFacade {
 public:
  TNumberedFacade();
  virtual ~TNumberedFacade();
  TNumberedFacade(const TNumberedFacade&) = delete;
  TNumberedFacade& operator=(const TNumberedFacade&) = delete;

  std::int32_t LastErrorValue() const { return lastError_; }
  // Why the last LoadDocumentFile or LoadDocumentString failed (nullptr
  // after a success, or when the file could not be opened at all).
  const TPDFError* LastLoadError() const { return lastLoadError_.get(); }
  // The code LastErrorValue gives for an engine error of a load.
  static std::int32_t ErrorCodeOf(const TPDFError& error);

  // Documents made from now on use these hooks (default: DefaultLoadHooks()).
  void SetLoadHooks(const TPDFLoadHooks& hooks) { hooks_ = hooks; }

  // A new empty one-page document, made current; its handle, 0 on failure.
  std::int32_t NewDocument();
  // Loads a file / bytes as a new current document: 1, or 0 with 401
  // (missing or unreadable) or 404 (password). The current document stays
  // on failure. A path is the file system's bytes, not always UTF-8: the
  // overloads taking std::string_view open it as it stands, those taking
  // UTF-16 names open the name's UTF-8 form.
  int LoadDocumentFile(std::string_view path, std::u16string_view password);
  int LoadDocumentFile(std::u16string_view fileName, std::u16string_view password);
  int LoadDocumentString(std::string_view data, std::u16string_view password);
  // Page count of the current document.
  int GetPageTotal();
  // Deletes StartPage..StartPage+PageCount-1 (clamped; the last page always
  // stays). The new page count, or 0 when nothing was deleted.
  int RemovePages(int startPage, int pageCount);
  // Stamps ModDate (unless pinned) and writes the current document: 1 or 0.
  int SaveDocumentFile(std::string_view path);
  int SaveDocumentFile(std::u16string_view fileName);
  // As SaveDocumentFile into memory; empty with 999 on failure.
  std::string SaveDocumentString();
  int MakeDocumentCurrent(std::int32_t documentHandle);
  // Frees a document (the only one is first replaced by a new empty one).
  int DropDocument(std::int32_t documentHandle);
  std::u16string ReadInfoEntry(int item);
  int WriteInfoEntry(int item, std::u16string_view value);
  // Makes a new current document holding only the listed pages of the
  // current one; 1, or 0 with 412 when no page is selected.
  int KeepPageRanges(std::u16string_view rangeList);

  // Reads the key facts of a file without loading it into a new analysis
  // record: its handle, or 0 with 401 (missing or unreadable), 409 (not a
  // PDF) or 404 (password not accepted, or unusable encryption).
  std::int32_t OpenFileAnalysis(std::string_view path, std::u16string_view password);
  std::int32_t OpenFileAnalysis(std::u16string_view fileName, std::u16string_view password);
  // Text item 0..43 of an analysis record (1 file size, 9 page count, 20
  // encryption state "0"/"1", ...); empty for a bad handle or item.
  std::u16string ReadAnalysisItem(std::int32_t analysisHandle, int item);
  // Frees an analysis record: 1, or 0 when the handle is not one of ours.
  int FreeFileAnalysis(std::int32_t analysisHandle);
  // Writes the listed pages of a file into a new file without loading it:
  // 1, or 0 with 401 (input), 402 (existing output cannot be deleted), 403
  // (writing failed), 404 (encrypted, password not accepted), 409 (not a
  // PDF) or 412 (no page selected). A failed copy leaves no output file. An
  // encrypted input's copy keeps its encryption (opened by the same
  // passwords).
  int CopyPagesToFile(std::string_view inputPath, std::u16string_view password, std::u16string_view rangeList,
                      std::string_view outputPath);
  int CopyPagesToFile(std::u16string_view inputFileName, std::u16string_view password,
                      std::u16string_view rangeList, std::u16string_view outputFileName);
  // As CopyPagesToFile, returning the bytes the file would hold (empty with
  // the error code on failure).
  std::string CopyPagesToString(std::string_view inputPath, std::u16string_view password,
                                std::u16string_view rangeList);
  std::string CopyPagesToString(std::u16string_view inputFileName, std::u16string_view password,
                                std::u16string_view rangeList);
  // Progress of the page copy, as a percentage scaled to part of parts.
  using TProgressCallback = std::function<void(int)>;
  void SetProgressCallback(TProgressCallback callback) { progress_ = std::move(callback); }
  void SetProgressParts(int part, int parts) {
    progressPart_ = part;
    progressParts_ = parts > 0 ? parts : 1;
  }

  // -- rendering
  // Renders page Page of the current document (below 1: page 1; above the
  // count: the last page) at DPI x RenderScale. Options 0 appends a 24-bit
  // BMP file image to Stream; any other value writes nothing. Always 1;
  // RenderMessage and LastRenderReport tell what went wrong.
  int RenderPageToBitmapStream(int page, int options, std::vector<std::uint8_t>& stream, double dpi);
  // The blank-page job's road: the same render as top-down 24-bit rows
  // (blue, green, red) without a BMP in between; sets RenderMessage and
  // LastRenderReport too.
  render::TPDFPageBitmap RenderPageToRaster(int page, double dpi);
  // The interpreter's message of the last render ("Rendering exception: ..."
  // when an error cut the content short), empty otherwise.
  std::u16string RenderMessage() const;
  // What the last render could not draw; a page with entries must never be
  // judged blank.
  const render::TPDFRenderReport& LastRenderReport() const { return renderReport_; }
  // Which page box bounds the picture: 1 MediaBox, 2 CropBox, 3 BleedBox,
  // 4 TrimBox, 5 ArtBox.
  int RenderPageBox = 2;
  double RenderScale = 1.0;

  // The current document and its handle (for the renderer and tests). Its
  // Diagnostics() tell what was repaired or skipped to read it.
  TPDFDocument& CurrentDocument() { return *current_; }
  std::int32_t CurrentHandle() const;
  std::size_t DocumentCount() const { return documents_.size(); }

  // Producer and Creator of documents the facade creates.
  static constexpr char16_t kIdentification[] = u"Quillon Leafcutter PDF engine " LEAFCUTTER_VERSION;

 private:
  std::int32_t EnterHandle(const void* object);
  TPDFDocument* ResolveDocument(std::int32_t handle);
  std::int32_t AddDocument(std::unique_ptr<TPDFDocument> document);
  std::int32_t CreateEmptyDocument();

  TPDFLoadHooks hooks_;
  std::vector<std::unique_ptr<TPDFDocument>> documents_;
  std::vector<const void*> handles_;  // nullptr once the object is gone
  TPDFDocument* current_ = nullptr;
  std::int32_t lastError_ = 0;
  std::vector<std::unique_ptr<TFileAnalysisRecord>> analyses_;
  TProgressCallback progress_;
  int progressPart_ = 1;
  int progressParts_ = 1;
  int lastProgress_ = -1;
  std::string renderMessage_;
  render::TPDFRenderReport renderReport_;
  std::unique_ptr<TPDFError> lastLoadError_;

  // Adds what the last render of page did not draw to the current
  // document's diagnostics.
  void NoteNotDrawn(int page);

  TFileAnalysisRecord* ResolveAnalysis(std::int32_t handle);
  void ReportProgress(int phase, int percent);
  int RunCopy(const std::string& input, std::u16string_view password, std::u16string_view rangeList,
              const std::string* outputPath, std::string* bytes);
};

}  // namespace leafcutter::engine
