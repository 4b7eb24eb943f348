// The engine facade: documents behind integer handles, a current document,
// and error codes in LastErrorValue.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/document/CorvanePDFLibraryDocument.h"

namespace leafcutter::engine {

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
class TTesselPDF {
 public:
  TTesselPDF();
  virtual ~TTesselPDF();
  TTesselPDF(const TTesselPDF&) = delete;
  TTesselPDF& operator=(const TTesselPDF&) = delete;

  std::int32_t LastErrorValue() const { return lastError_; }

  // Documents made from now on use these hooks (default: DefaultLoadHooks()).
  void SetLoadHooks(const TPDFLoadHooks& hooks) { hooks_ = hooks; }

  // A new empty one-page document, made current; its handle, 0 on failure.
  std::int32_t NewDocument();
  // Loads a file / bytes as a new current document: 1, or 0 with 401
  // (missing or unreadable) or 404 (password). The current document stays
  // on failure.
  int LoadDocumentFile(std::u16string_view fileName, std::u16string_view password);
  int LoadDocumentString(std::string_view data, std::u16string_view password);
  // Page count of the current document.
  int GetPageTotal();
  // Deletes StartPage..StartPage+PageCount-1 (clamped; the last page always
  // stays). The new page count, or 0 when nothing was deleted.
  int RemovePages(int startPage, int pageCount);
  // Stamps ModDate (unless pinned) and writes the current document: 1 or 0.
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

  // The current document and its handle (for the renderer and tests).
  TPDFDocument& CurrentDocument() { return *current_; }
  std::int32_t CurrentHandle() const;
  std::size_t DocumentCount() const { return documents_.size(); }

  // Producer and Creator of documents the facade creates.
  static constexpr char16_t kIdentification[] = u"Quillon Leafcutter PDF engine 1.5.2";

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
};

// The class the application creates; adds nothing.
class TCorvanePDFLibrary1111 final : public TTesselPDF {};

}  // namespace leafcutter::engine
