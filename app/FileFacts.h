// What the front ends ask of a file without running a job: its facts from
// the direct-access analysis, a copy of chosen pages, one page rendered, and
// what the engine had to repair or skip to read it. The command line reaches
// the engine only through here and the jobs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/PageSelection.h"

namespace leafcutter::engine {
class PdfFile;
template <class T>
class PdfResult;
}

namespace leafcutter::app {

// The key facts of a file, read without loading it.
struct TFileFacts {
  int ErrorCode = 0;         // the engine's code when the analysis failed; nothing else is set then
  bool NumbersRead = false;  // size and page count were numbers
  std::uint64_t FileSize = 0;
  int PageCount = 0;
  std::string Version;
  bool Encrypted = false;
  // "none", or the kind: "RC4-40", "RC4-128", "RC4-<bits>", "AES-128",
  // "AES-256"; "unknown" for a handler the engine does not name.
  std::string EncryptionKind;
  // Encrypted, its permissions forbid page assembly and the password is
  // not the owner's.
  bool AssemblyForbidden = false;
};

// Analyses path with password (UTF-8) with a facade instance of its own.
// Engine failures come back as ErrorCode; only exhaustion throws. The
// opening is kept for OpenFile (one file at a time, the last analysed).
TFileFacts AnalyseFileFacts(const std::string& path, const std::string& password);

// Opens path with password. A file the last analysis opened is taken from
// it instead, when it is the same file, unchanged since (device, inode,
// size and time of change), opened with the same password: a file added
// and run at once is read once.
engine::PdfResult<engine::PdfFile> OpenFile(const std::string& path, const std::string& password);

// "encrypted, a password is required (engine code 404)" or "not a valid pdf
// file (engine code N)": why the analysis or load of a file failed.
std::string AnalysisFailureText(int engineCode);

// Writes the pages of input named by spans, in their order, into output by
// direct access (the input is not loaded as a document); an encrypted
// input's output keeps its encryption. Returns an empty text on success
// (pagesWritten: the pages of the written file), else the reason naming the
// file. The input is never written: an output naming it is refused. Throws
// platform::FileWriteError when the output cannot be written.
std::string CopyPagesByFile(const std::string& input, const std::vector<TPageSpan>& spans,
                            const std::string& output, const std::string& password, int* pagesWritten);

// One page rendered as a BMP file image.
// The picture formats a rendered page is written in.
enum class TImageFormat { Bmp, Png };

struct TRenderedPage {
  int LoadError = 0;  // the engine's code when the file did not load; nothing else is set then
  int PageCount = 0;
  int Page = 0;  // the page rendered (the last one when asked for page 0)
  // The picture file's bytes: empty when the page lies beyond the last or
  // nothing came out.
  std::vector<std::uint8_t> Image;
  // What the bitmap lacks, one "kind: what" text per entry, and whether
  // more went undrawn than is listed.
  std::vector<std::string> NotDrawn;
  bool MoreNotDrawn = false;
};

// Loads path with password and renders page (1-based, 0 for the last page;
// not beyond the last page) at dpi as a 24-bit BMP or an RGB PNG. Engine
// failures while rendering are thrown as std::exception.
TRenderedPage RenderPageImage(const std::string& path, int page, double dpi, TImageFormat format,
                              const std::string& password = {});

// One thing the engine repaired, skipped or could not do while reading a
// file.
struct TFileDiagnostic {
  std::string Kind;  // "repaired", "skipped", "cut short", "not drawn", or "failed" for a load that failed
  std::int64_t ObjectNumber = -1;  // -1 when not about one object
  std::int64_t Offset = -1;        // byte offset in the file, -1 when not known
  std::string Message;
  // "kind: message (object N, byte B)", the parenthesis only when known.
  std::string Text() const;
};

// What reading a whole file took: the document is loaded with password and
// every object read once. Entries are in the order met; a load that fails
// gives one "failed" entry saying why. Entries beyond the engine's bound are
// only counted in Unlisted.
struct TFileDiagnostics {
  std::vector<TFileDiagnostic> Entries;
  std::size_t Unlisted = 0;
};
TFileDiagnostics ReadFileDiagnostics(const std::string& path, const std::string& password);
// The same from a file already open (its bytes and cross-reference data
// are not read again).
TFileDiagnostics ReadFileDiagnostics(engine::PdfFile& file);

}  // namespace leafcutter::app
