#include "app/FileFacts.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "app/Job.h"
#include "app/OutputCheck.h"
#include "app/PartPageRemove.h"
#include "engine/document/CorvanePDFLibraryAnalysis.h"
#include "engine/document/CorvanePDFLibraryInfo.h"
#include "engine/document/CorvanePDFLibraryPageRanges.h"
#include "engine/facade/CorvanePDFLibrary1111.h"
#include "engine/objects/CorvanePDFLibraryEncrypt.h"
#include "platform/FileSystem.h"
#include "platform/Png.h"

namespace leafcutter::app {

using engine::Utf16ToUtf8;
using engine::Utf8ToUtf16;

namespace {

std::string Item(engine::TTesselPDF& pdf, std::int32_t handle, int item) {
  return Utf16ToUtf8(pdf.ReadAnalysisItem(handle, item));
}

std::string Code(int code) { return std::to_string(code); }

// The encryption kind from the security code of the kind (and the key
// length for other RC4 keys).
std::string EncryptionKind(engine::TTesselPDF& pdf, std::int32_t handle) {
  const std::string code = Item(pdf, handle, engine::kAnalysisEncryptionKind);
  if (code == Code(engine::kSecRc4_40)) return "RC4-40";
  if (code == Code(engine::kSecRc4_128)) return "RC4-128";
  if (code == Code(engine::kSecRc4OtherLength))
    return "RC4-" + Item(pdf, handle, engine::kAnalysisRc4KeyBits);
  if (code == Code(engine::kSecAes128)) return "AES-128";
  if (code == Code(engine::kSecAes256R5) || code == Code(engine::kSecAes256R6)) return "AES-256";
  return "unknown";
}

}  // namespace

TFileFacts AnalyseFileFacts(const std::string& path, const std::string& password) {
  TFileFacts facts;
  engine::TCorvanePDFLibrary1111 pdf;
  const std::int32_t handle = pdf.OpenFileAnalysis(path, Utf8ToUtf16(password));
  if (handle == 0) {
    facts.ErrorCode = pdf.LastErrorValue();
    return facts;
  }
  const std::string size = Item(pdf, handle, engine::kAnalysisFileSize);
  const std::string pages = Item(pdf, handle, engine::kAnalysisPageCount);
  facts.Version = Item(pdf, handle, engine::kAnalysisVersion);
  facts.Encrypted = Item(pdf, handle, engine::kAnalysisEncryption) != Code(engine::kSecNotEncrypted);
  facts.EncryptionKind = facts.Encrypted ? EncryptionKind(pdf, handle) : "none";
  facts.AssemblyForbidden = facts.Encrypted &&
                            Item(pdf, handle, engine::kAnalysisAssembly) == Code(engine::kSecDenied) &&
                            Item(pdf, handle, engine::kAnalysisIsOwnerPassword) != Code(engine::kSecYes);
  pdf.FreeFileAnalysis(handle);
  facts.NumbersRead =
      std::from_chars(size.data(), size.data() + size.size(), facts.FileSize).ec == std::errc() &&
      std::from_chars(pages.data(), pages.data() + pages.size(), facts.PageCount).ec == std::errc();
  return facts;
}

std::string AnalysisFailureText(int engineCode) {
  if (engineCode == engine::kErrPassword) return "encrypted, a password is required (engine code 404)";
  return "not a valid pdf file (engine code " + std::to_string(engineCode) + ")";
}

std::string CopyPagesByFile(const std::string& input, const std::vector<TPageSpan>& spans,
                            const std::string& output, const std::string& password, int* pagesWritten) {
  const std::u16string pw = Utf8ToUtf16(password);
  if (SameFile(input, output)) return "the output file " + output + " names the input file";
  engine::TCorvanePDFLibrary1111 pdf;
  const std::int32_t handle = pdf.OpenFileAnalysis(input, pw);
  if (handle == 0) return LoadFailureReason(input, pdf.LastErrorValue());
  int pageCount = 0;
  const std::string pages = Item(pdf, handle, engine::kAnalysisPageCount);
  pdf.FreeFileAnalysis(handle);
  if (std::from_chars(pages.data(), pages.data() + pages.size(), pageCount).ec != std::errc())
    return "cannot read " + input + ": not a valid pdf file";
  // The one reading of the spans decides what is copied.
  const std::string rangeList = CopyRangeList(spans, pageCount);
  if (rangeList.empty())
    return "the range list names no page of " + input + " (it has " + std::to_string(pageCount) + " page(s))";
  const std::string bytes = pdf.CopyPagesToString(input, pw, Utf8ToUtf16(rangeList));
  if (bytes.empty()) {
    const int code = pdf.LastErrorValue();
    if (code == engine::kErrPassword || code == engine::kErrInputFile || code == engine::kErrNotPdf)
      return LoadFailureReason(input, code);
    return "cannot copy the pages of " + input + " (engine code " + std::to_string(code) + ")";
  }
  // The copy holds one page per listed page (repeats included); a file that
  // would not read back so is not written.
  const int listed = static_cast<int>(
      engine::ParsePageRanges(Utf8ToUtf16(rangeList), 1, pageCount, false, true, false, false, false).size());
  try {
    CheckReadsBack(bytes, listed, output, password);
  } catch (const JobWriteError& e) {
    return e.what();
  }
  platform::WriteFileAtomically(output, bytes);
  *pagesWritten = listed;
  return {};
}

TRenderedPage RenderPageImage(const std::string& path, int page, double dpi, TImageFormat format,
                              const std::string& password) {
  TRenderedPage result;
  engine::TCorvanePDFLibrary1111 pdf;
  if (pdf.LoadDocumentFile(path, Utf8ToUtf16(password)) != 1) {
    result.LoadError = pdf.LastErrorValue();
    return result;
  }
  result.PageCount = pdf.GetPageTotal();
  result.Page = page == 0 ? result.PageCount : page;
  if (result.Page > result.PageCount || result.Page < 1) return result;
  if (format == TImageFormat::Bmp) {
    pdf.RenderPageToBitmapStream(result.Page, 0, result.Image, dpi);
  } else {
    const engine::render::TPDFPageBitmap bitmap = pdf.RenderPageToRaster(result.Page, dpi);
    result.Image = platform::EncodePng24(bitmap.Width, bitmap.Height, bitmap.Pixels, bitmap.Stride,
                                         static_cast<int>(std::lround(dpi)));
  }
  const engine::render::TPDFRenderReport& report = pdf.LastRenderReport();
  for (const auto& entry : report.Entries())
    result.NotDrawn.push_back(std::string(engine::render::NotDrawnKindName(entry.Kind)) + ": " + entry.What);
  result.MoreNotDrawn = report.Total() > report.Entries().size();
  return result;
}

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

TFileDiagnostics ReadFileDiagnostics(const std::string& path, const std::string& password) {
  TFileDiagnostics result;
  engine::TCorvanePDFLibrary1111 pdf;
  if (pdf.LoadDocumentFile(path, Utf8ToUtf16(password)) != 1) {
    TFileDiagnostic failed{"failed", -1, -1, "the document cannot be loaded"};
    if (const engine::TPDFError* error = pdf.LastLoadError()) {
      failed.Message = error->what();
      failed.ObjectNumber = error->ObjectNumber();
      failed.Offset = error->Offset();
    }
    result.Entries.push_back(std::move(failed));
    return result;
  }
  engine::TPDFDocument& document = pdf.CurrentDocument();
  document.CheckAllObjects();
  const engine::TPDFDiagnostics& diagnostics = document.Diagnostics();
  for (const engine::TPDFDiagnostic& d : diagnostics.Entries())
    result.Entries.push_back(
        {std::string(engine::DiagnosticKindName(d.Kind)), d.ObjectNumber, d.Offset, d.Message});
  result.Unlisted = diagnostics.Total() - diagnostics.Entries().size();
  return result;
}

}  // namespace leafcutter::app
