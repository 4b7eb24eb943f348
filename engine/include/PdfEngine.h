// The engine as the program's front ends use it: a file opened once for
// reading (its facts, copies of chosen pages, documents to render from) and
// plain values in and out. Paths are the file system's bytes, passwords
// UTF-8; failures come back as typed errors, never as codes to look up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace leafcutter::engine {

// Pages one copy writes at most; a longer list is cut there.
inline constexpr int kPdfMaxPagesPerCopy = 1'000'000;

class TPDFDocument;
namespace render {
class TPDFFontCollection;
}
class PdfDocument;
template <class T>
class PdfResult;
PdfResult<PdfDocument> LoadDocumentFile(std::string_view path, std::string_view password);

// Why a file could not be opened, read or written.
enum class PdfErrorKind {
  FileUnreadable,    // missing, not a file or cannot be read
  NotPdf,            // no PDF header
  NoCrossReference,  // no usable cross-reference data or trailer
  NoCatalog,
  NoPageTree,
  Password,  // encrypted and the password does not open it (or the encryption cannot be handled)
  NoPages,   // a copy that names no page of the file
  Limit,     // beyond one of the engine's bounds
  WriteFailed,
  Internal,
};

// The engine codes callers test for (PdfError::EngineCode).
inline constexpr int kPdfCodeUnreadable = 401;
inline constexpr int kPdfCodePassword = 404;

struct PdfError {
  PdfErrorKind Kind = PdfErrorKind::Internal;
  std::string Message;
  std::int64_t ObjectNumber = -1;  // -1 when not about one object
  std::int64_t Offset = -1;        // byte offset in the file, -1 when not known
  // The number messages show as "engine code N" (401 unreadable, 404
  // password, 409 not a PDF, 412 no page, 403 writing, 999 other).
  int EngineCode = 999;
};

// A value or the error that kept it from being made.
template <class T>
class PdfResult {
 public:
  PdfResult(T value) : value_(std::move(value)) {}         // NOLINT: a result is made from its value
  PdfResult(PdfError error) : error_(std::move(error)) {}  // NOLINT
  explicit operator bool() const { return value_.has_value(); }
  T& operator*() { return *value_; }
  T* operator->() { return &*value_; }
  const PdfError& Error() const { return error_; }

 private:
  std::optional<T> value_;
  PdfError error_;
};

// The key facts of a file, read without building a document.
struct PdfFileFacts {
  std::uint64_t FileSize = 0;
  int PageCount = 0;
  std::string Version;
  bool Encrypted = false;
  // "none", "RC4-40", "RC4-128", "RC4-<bits>", "AES-128", "AES-256", or
  // "unknown" for a handler the engine does not name.
  std::string EncryptionKind = "none";
  // The password given is the owner's.
  bool OwnerPassword = false;
  // Encrypted and its permissions forbid page assembly.
  bool AssemblyDenied = false;
  // Information dictionary texts (UTF-8; empty when absent).
  std::string Author, Title, Subject, Keywords, Creator, Producer;
};

// Something the renderer could not draw on a page.
struct PdfNotDrawn {
  std::string Kind;  // "image", "font", "shading", ...
  std::string What;
};

// What a render of one page lacks. A page whose report is not empty must
// never be judged blank.
struct PdfRenderReport {
  std::vector<PdfNotDrawn> Items;  // at most the engine's bound, each once
  std::size_t Total = 0;           // every failure, listed or not
  // The interpreter's message when an error cut the content short.
  std::string Message;
  bool Complete() const { return Total == 0 && Message.empty(); }
  // "kind: what; kind: what" ("; ..." when more went undrawn than is listed).
  std::string Summary() const;
};

// A rendered page: top-down rows of 24-bit pixels (blue, green, red).
struct PdfRaster {
  int Width = 0;
  int Height = 0;
  std::size_t Stride = 0;
  std::vector<std::uint8_t> Pixels;
};

struct PdfRenderedPage {
  PdfRaster Raster;
  PdfRenderReport Report;
};

// The information entries a copy carries from its input: the version and
// the Info dictionary's texts, as UTF-16 code units exactly as the engine
// reads them, so carrying them over never changes one.
struct PdfDocumentInfo {
  std::u16string Version, Author, Title, Subject, Keywords, Creator, Producer;
};

// The value of an edit that returns nothing but may fail.
struct PdfDone {};

// One thing the engine repaired, skipped or could not do while reading.
struct PdfDiagnostic {
  std::string Kind;  // "repaired", "skipped", "cut short", "not drawn"
  std::int64_t ObjectNumber = -1;
  std::int64_t Offset = -1;
  std::string Message;
};
struct PdfDiagnostics {
  std::vector<PdfDiagnostic> Entries;
  std::size_t Unlisted = 0;  // beyond the engine's bound, only counted
};

// A document loaded whole, for rendering pages. Keeps its own objects: use
// it from one thread at a time (documents of one PdfFile may be used on
// different threads at once).
class PdfDocument {
 public:
  ~PdfDocument();
  PdfDocument(PdfDocument&&) noexcept;
  PdfDocument& operator=(PdfDocument&&) noexcept;

  // Loads a file image held in memory (for example a copy just made).
  static PdfResult<PdfDocument> FromBytes(std::string bytes, std::string_view password = {});
  // The same without a copy: bytes must stay as they are while the
  // document lives.
  static PdfResult<PdfDocument> FromBorrowedBytes(std::string_view bytes, std::string_view password = {});

  int PageCount() const;
  // Renders page (clamped to 1..PageCount()) at dpi, bounded by its crop
  // box. Never throws for anything the page holds: the report says what was
  // not drawn.
  PdfRenderedPage RenderPage(int page, double dpi);
  // The same picture as a 24-bit BMP file image (bottom-up rows), appended
  // to bmp.
  PdfRenderReport RenderPageBmp(int page, double dpi, std::vector<std::uint8_t>& bmp);
  // Reads every object once and returns what was repaired, skipped or
  // could not be read (with what renders so far could not draw).
  PdfDiagnostics CheckAllObjects();

  // -- editing (a loaded document, one thread at a time)
  // The file was encrypted (a save keeps its encryption).
  bool Encrypted() const;
  // The version and Info texts (an entry the file lacks is empty).
  PdfResult<PdfDocumentInfo> Info() const;
  // Writes them (Creator and Producer first, the version last; a version
  // the engine does not write is left as it is).
  PdfResult<PdfDone> SetInfo(const PdfDocumentInfo& info);
  // Removes the listed pages (ascending, distinct), runs of them from the
  // back, with their page labels, outline destinations and what only they
  // used; the last page always stays. How many pages went.
  PdfResult<int> RemovePages(const std::vector<int>& pages);
  // A new document holding only the listed pages (ascending, distinct) with
  // what they reach, made by a save and a load of its own; NoPages when none
  // of them is in the document. Not for encrypted documents (the new one is
  // not encrypted): copy those with PdfFile::CopyPages or CopyPagesOfFile.
  PdfResult<PdfDocument> KeepPages(const std::vector<int>& pages);
  // Stamps the modification date and writes the document into memory.
  PdfResult<std::string> Save();

 private:
  friend class PdfFile;
  friend PdfResult<PdfDocument> LoadDocumentFile(std::string_view path, std::string_view password);
  explicit PdfDocument(std::unique_ptr<TPDFDocument> document);
  std::unique_ptr<TPDFDocument> document_;
  // Before anything that changes or writes the document: drops the kept
  // fonts and keeps every page loaded from then on.
  void PrepareForChange();

  // The fonts RenderPage made, kept for the next pages; made on the first
  // render, gone before the document. They point into the document's
  // objects: anything that ever changes the document must drop them first.
  std::unique_ptr<render::TPDFFontCollection> fonts_;
};

// A copy of pages begun before they are all known: the blank job names each
// page it keeps as soon as it has judged it. What such a page brings into
// the copy unchanged (the large images and content streams of a file that is
// not encrypted) is made at once and handed out, so that it can go to disk
// while the other pages are judged; it is not kept in memory. One thread at
// a time.
class PdfCopyAhead {
 public:
  ~PdfCopyAhead();
  PdfCopyAhead(PdfCopyAhead&&) noexcept;
  PdfCopyAhead& operator=(PdfCopyAhead&&) noexcept;

  // Page (1-based) is kept: gives sink the bytes it adds to the copy (none
  // when it adds nothing, or after a failure).
  void PageKept(int page, const std::function<void(std::string_view)>& sink);
  // The copy of pages, as PdfFile::CopyPages makes it, once. Its first
  // prefix bytes are all those given to the sink, in order, and the result
  // holds the bytes after them; when the copy could not start from them,
  // prefix is 0 and the result is the whole copy.
  PdfResult<std::string> Finish(const std::vector<int>& pages, std::size_t& prefix);

 private:
  friend class PdfFile;
  struct Impl;
  explicit PdfCopyAhead(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A file opened for reading: its bytes are mapped (or read) once and its
// cross-reference data read once; facts, copies of pages and documents for
// rendering all come from that one reading. Facts and copies may be asked
// from several threads (they take turns); each rendering thread opens its
// own PdfDocument with OpenDocument, which shares the bytes and the parsed
// cross-reference table and keeps its own objects.
class PdfFile {
 public:
  ~PdfFile();
  PdfFile(PdfFile&&) noexcept;
  PdfFile& operator=(PdfFile&&) noexcept;

  static PdfResult<PdfFile> Open(std::string_view path, std::string_view password = {});
  static PdfResult<PdfFile> OpenBytes(std::string bytes, std::string_view password = {});
  // The same without a copy: bytes must stay as they are while the file and
  // the documents opened from it live.
  static PdfResult<PdfFile> OpenBorrowedBytes(std::string_view bytes, std::string_view password = {});

  const PdfFileFacts& Facts() const;
  // The listed pages (1-based, in order, repeats kept) as the bytes of a new
  // file, read from the file without loading it; an encrypted file's copy
  // keeps its encryption (the same passwords open it). Pages outside the
  // file are left out; none left is a NoPages error.
  PdfResult<std::string> CopyPages(const std::vector<int>& pages);
  // A copy whose pages are named while they are chosen (PdfCopyAhead).
  PdfCopyAhead BeginCopy();
  // A document loaded from the file's bytes for rendering. It holds no more
  // of its pages than the page last drawn: each is loaded when asked for and
  // let go once drawn, with its content streams (a change to the document
  // keeps its pages loaded from then on).
  PdfResult<PdfDocument> OpenDocument();
  // What reading the whole file took: a document loaded from the file's
  // bytes, every object read once (a failed load gives its error).
  PdfResult<PdfDiagnostics> ReadDiagnostics();

 private:
  friend class PdfCopyAhead;
  struct Shared;
  explicit PdfFile(std::shared_ptr<Shared> shared);
  // The file of bytes held in shared, its facts read.
  static PdfResult<PdfFile> Analysed(std::shared_ptr<Shared> shared, std::string_view password);
  std::shared_ptr<Shared> shared_;
};

// The listed pages of the file at path, copied as PdfFile::CopyPages does,
// without the file's analysis (the copy's own errors).
PdfResult<std::string> CopyPagesOfFile(std::string_view path, std::string_view password,
                                       const std::vector<int>& pages);

// Loads the file at path whole, as a document (the load's own errors).
PdfResult<PdfDocument> LoadDocumentFile(std::string_view path, std::string_view password);

}  // namespace leafcutter::engine
