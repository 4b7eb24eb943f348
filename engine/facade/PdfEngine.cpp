// The engine as the front ends use it.
#include "engine/include/PdfEngine.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "engine/document/DirectPageCopy.h"
#include "engine/document/Document.h"
#include "engine/document/DocumentInfo.h"
#include "engine/document/DocumentLimits.h"
#include "engine/document/FileAnalysis.h"
#include "engine/objects/StandardSecurity.h"
#include "engine/render/PageRender.h"
#include "engine/render/fonts/FontCollection.h"
#include "platform/FileSystem.h"

namespace leafcutter::engine {

static_assert(kPdfMaxPagesPerCopy == kMaxPagesPerOperation);

namespace {

PdfError MakeError(PdfErrorKind kind, int code, std::string message) {
  PdfError e;
  e.Kind = kind;
  e.EngineCode = code;
  e.Message = std::move(message);
  return e;
}

// The error of a direct-access reading or copy by its code.
PdfError ErrorOfCode(int code, const TDirectReader* reader = nullptr) {
  switch (code) {
    case 401:
      return MakeError(PdfErrorKind::FileUnreadable, code, "the file cannot be read as a PDF");
    case 403:
      return MakeError(PdfErrorKind::WriteFailed, code, "the pages could not be copied");
    case 404:
      return MakeError(PdfErrorKind::Password, code, "the password does not open the file");
    case 409:
      if (reader != nullptr && reader->State() == TDirectReader::kStateNoXRef)
        return MakeError(PdfErrorKind::NoCrossReference, code, "no usable cross-reference data or trailer");
      return MakeError(PdfErrorKind::NotPdf, code, "not a PDF file");
    case 412:
      return MakeError(PdfErrorKind::NoPages, code, "no page is selected");
    default:
      return MakeError(PdfErrorKind::Internal, code, "the file could not be read");
  }
}

// The error of a whole load; its code is the one the facade gives (404 for
// a password, 401 for every other reason).
PdfError ErrorOfLoad(const TPDFError* error) {
  PdfError e;
  if (error == nullptr) {
    e = MakeError(PdfErrorKind::Internal, 401, "the document did not load");
    return e;
  }
  switch (error->Kind()) {
    case TPDFErrorKind::Password:
      e.Kind = PdfErrorKind::Password;
      break;
    case TPDFErrorKind::NotPdf:
      e.Kind = PdfErrorKind::NotPdf;
      break;
    case TPDFErrorKind::NoCrossReference:
      e.Kind = PdfErrorKind::NoCrossReference;
      break;
    case TPDFErrorKind::NoCatalog:
      e.Kind = PdfErrorKind::NoCatalog;
      break;
    case TPDFErrorKind::NoPageTree:
      e.Kind = PdfErrorKind::NoPageTree;
      break;
    case TPDFErrorKind::Limit:
      e.Kind = PdfErrorKind::Limit;
      break;
    case TPDFErrorKind::Internal:
      e.Kind = PdfErrorKind::Internal;
      break;
  }
  e.EngineCode = e.Kind == PdfErrorKind::Password ? 404 : 401;
  e.Message = error->what();
  e.ObjectNumber = error->ObjectNumber();
  e.Offset = error->Offset();
  return e;
}

std::string EncryptionKindOf(const TFileAnalysisRecord& record) {
  const std::string& code = record.Items[kAnalysisEncryptionKind];
  auto is = [&](int value) { return code == std::to_string(value); };
  if (is(kSecRc4_40)) return "RC4-40";
  if (is(kSecRc4_128)) return "RC4-128";
  if (is(kSecRc4OtherLength)) return "RC4-" + record.Items[kAnalysisRc4KeyBits];
  if (is(kSecAes128)) return "AES-128";
  if (is(kSecAes256R5) || is(kSecAes256R6)) return "AES-256";
  return "unknown";
}

PdfFileFacts FactsOf(const TFileAnalysisRecord& record) {
  const auto& items = record.Items;
  auto number = [](const std::string& text, auto& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
  };
  PdfFileFacts f;
  number(items[kAnalysisFileSize], f.FileSize);
  number(items[kAnalysisPageCount], f.PageCount);
  f.Version = items[kAnalysisVersion];
  f.Encrypted = items[kAnalysisEncryption] != std::to_string(kSecNotEncrypted);
  f.EncryptionKind = f.Encrypted ? EncryptionKindOf(record) : "none";
  f.OwnerPassword = items[kAnalysisIsOwnerPassword] == std::to_string(kSecYes);
  f.AssemblyDenied = f.Encrypted && items[kAnalysisAssembly] == std::to_string(kSecDenied);
  f.Author = items[kAnalysisAuthor];
  f.Title = items[kAnalysisAuthor + 1];
  f.Subject = items[kAnalysisAuthor + 2];
  f.Keywords = items[kAnalysisAuthor + 3];
  f.Creator = items[kAnalysisAuthor + 4];
  f.Producer = items[kAnalysisAuthor + 5];
  return f;
}

// Cross-reference data read once per file image and handed to every
// document loaded from it. Keyed by the image's address and size (a document
// that drops leading junk reads a different image) and by scan-only.
class XRefMemo {
 public:
  bool Read(const TPDFXRefSource& source, std::string_view bytes, TPDFXRefData& out) {
    std::lock_guard lock(mutex_);
    for (const Entry& e : entries_)
      if (e.Data == bytes.data() && e.Size == bytes.size() && e.ScanOnly == out.ScanOnly) {
        if (e.Ok) out = e.Result;
        return e.Ok;
      }
    Entry e{bytes.data(), bytes.size(), out.ScanOnly, false, {}};
    e.Result.ScanOnly = out.ScanOnly;
    e.Ok = source && source(bytes, e.Result);
    if (e.Ok) out = e.Result;
    const bool ok = e.Ok;
    if (entries_.size() < kEntries) entries_.push_back(std::move(e));
    return ok;
  }

 private:
  // A load reads at most two images in two ways.
  static constexpr std::size_t kEntries = 4;
  struct Entry {
    const char* Data;
    std::size_t Size;
    bool ScanOnly;
    bool Ok;
    TPDFXRefData Result;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

// The file's bytes: mapped, or a string held in memory.
struct HeldBytes {
  TDirectInput Input;
  std::string Copy;
};

// Image XObjects a page's resources (and, to a small depth, its forms'
// resources) name are freed once the page is drawn: the document would
// otherwise keep the data of every image it ever drew, and a later page that
// draws one again reads it from the file again. Only values already loaded
// are looked at; nothing is read for this.
int ForgetDrawnImages(TPDFDocument& document, TPDFDictionary* resources, int depth) {
  constexpr int kMaxFormDepth = 3;
  if (resources == nullptr || depth > kMaxFormDepth) return 0;
  int forgotten = 0;
  // A direct value as it is, a reference's value only when already loaded.
  auto loadedValue = [&](TPDFObject* value) -> TPDFObject* {
    auto* ref = As<TPDFIndRef>(value);
    if (ref == nullptr) return value;
    TPDFIndObj* obj = document.FindObject(ref->RefObjectNumber());
    return obj != nullptr && obj->Loaded() ? obj->Value() : nullptr;
  };
  // Streams are freed by their number: only referenced ones count.
  auto loaded = [&](TPDFObject* value) -> TPDFStream* {
    return As<TPDFIndRef>(value) != nullptr ? As<TPDFStream>(loadedValue(value)) : nullptr;
  };
  auto* xobjects = As<TPDFDictionary>(loadedValue(resources->Lookup("XObject")));
  if (xobjects == nullptr) return 0;
  for (std::size_t i = 0; i < xobjects->Count(); ++i) {
    TPDFObject* value = xobjects->Pair(static_cast<std::ptrdiff_t>(i)).Value;
    TPDFStream* stream = loaded(value);
    if (stream == nullptr) continue;
    TPDFDictionary* dict = stream->Dictionary();
    const std::string subtype = dict->GetText("Subtype");
    if (subtype == "Form") {
      forgotten +=
          ForgetDrawnImages(document, As<TPDFDictionary>(loadedValue(dict->Lookup("Resources"))), depth + 1);
      continue;
    }
    if (subtype != "Image") continue;
    // Its masks first: they are named from the image's dictionary.
    for (const char* mask : {"SMask", "Mask"}) {
      TPDFObject* m = dict->Lookup(mask);
      if (loaded(m) != nullptr) forgotten += document.ForgetValue(As<TPDFIndRef>(m)->RefObjectNumber());
    }
    forgotten += document.ForgetValue(As<TPDFIndRef>(value)->RefObjectNumber());
  }
  return forgotten;
}

// Returns how many values were freed.
int ForgetDrawnImages(TPDFDocument& document, int page) {
  try {
    TPDFPageTree& tree = document.PageTree();
    TPDFDictionary* dict = tree.FindPage(page);
    if (dict == nullptr) return 0;
    return ForgetDrawnImages(document, As<TPDFDictionary>(tree.InheritedAttribute(dict, "Resources")), 0);
  } catch (...) {
    // Freeing is only a saving: what stays loaded stays usable.
    return 0;
  }
}

// Content streams of one page let go after it is drawn; any beyond stay.
constexpr std::size_t kMaxReleasedContents = 4096;

// The objects freeing value would free with it: the value and what it holds
// directly (no reference is followed; key names are left out: no font holds
// one).
void CollectHeldTree(TPDFObject* value, std::unordered_set<const TPDFObject*>& out) {
  std::vector<TPDFObject*> work{value};
  while (!work.empty()) {
    TPDFObject* obj = work.back();
    work.pop_back();
    if (obj != nullptr && out.insert(obj).second) AppendHeldValues(obj, work);
  }
}

// A document whose page tree releases its pages lets a drawn page go again:
// its content streams and its dictionary (nothing else it names: resources
// are mostly shared with other pages). Kept fonts point into the document's
// objects: they go first when one of them reaches into what is let go.
void ReleaseDrawnPage(TPDFDocument& document, int page, std::unique_ptr<render::TPDFFontCollection>& fonts) {
  try {
    TPDFPageTree& tree = document.PageTree();
    if (!tree.ReleasesPages()) return;
    TPDFDictionary* dict = tree.FindPage(page);
    if (dict == nullptr) return;
    // The content streams' numbers: a reference to a stream, or to an array
    // of references, or a direct array of them; only loaded values count.
    std::vector<std::int32_t> numbers;
    std::unordered_set<const TPDFObject*> freed;
    // The working page's streams stay: the tree points at them.
    const std::vector<TPDFStream*>& working = tree.WorkingContents();
    auto take = [&](TPDFObject* element) -> TPDFObject* {
      auto* ref = As<TPDFIndRef>(element);
      if (ref == nullptr) return nullptr;
      TPDFIndObj* obj = document.FindObject(ref->RefObjectNumber());
      if (obj == nullptr || !obj->Loaded() || obj->Value() == nullptr) return nullptr;
      if (std::find(working.begin(), working.end(), obj->Value()) != working.end()) return nullptr;
      numbers.push_back(ref->RefObjectNumber());
      CollectHeldTree(obj->Value(), freed);
      return obj->Value();
    };
    TPDFObject* contents = dict->Lookup("Contents");
    if (auto* array = As<TPDFArray>(As<TPDFIndRef>(contents) != nullptr ? take(contents) : contents)) {
      for (std::size_t i = 0; i < array->Count() && i < kMaxReleasedContents; ++i)
        take(array->Item(static_cast<std::ptrdiff_t>(i)));
    }
    CollectHeldTree(dict, freed);
    if (fonts != nullptr && fonts->ReachesAny(freed)) fonts.reset();
    for (std::int32_t number : numbers) document.ForgetValue(number);
    tree.ReleasePage(page);
  } catch (...) {
    // Letting go is only a saving: what stays loaded stays usable.
  }
}

}  // namespace

std::string PdfRenderReport::Summary() const {
  std::string s;
  for (const PdfNotDrawn& item : Items) {
    if (!s.empty()) s += "; ";
    s += item.Kind;
    s += ": ";
    s += item.What;
  }
  if (Total > Items.size()) s += "; ...";
  return s;
}

// ---------------------------------------------------------------- PdfDocument

PdfDocument::PdfDocument(std::unique_ptr<TPDFDocument> document) : document_(std::move(document)) {}
PdfDocument::~PdfDocument() = default;
PdfDocument::PdfDocument(PdfDocument&&) noexcept = default;
PdfDocument& PdfDocument::operator=(PdfDocument&&) noexcept = default;

PdfResult<PdfDocument> PdfDocument::FromBytes(std::string bytes, std::string_view password) {
  try {
    auto doc = std::make_unique<TPDFDocument>();
    doc->SetLoadHooks(DefaultLoadHooks());
    if (doc->LoadFromBytes(std::move(bytes), Utf8ToUtf16(password)) != kLoadOk)
      return ErrorOfLoad(doc->LoadError());
    return PdfDocument(std::move(doc));
  } catch (const std::exception& e) {
    return MakeError(PdfErrorKind::Internal, 401, e.what());
  }
}

PdfResult<PdfDocument> PdfDocument::FromBorrowedBytes(std::string_view bytes, std::string_view password) {
  try {
    auto doc = std::make_unique<TPDFDocument>();
    doc->SetLoadHooks(DefaultLoadHooks());
    if (doc->LoadFromSharedBytes(nullptr, bytes, Utf8ToUtf16(password)) != kLoadOk)
      return ErrorOfLoad(doc->LoadError());
    return PdfDocument(std::move(doc));
  } catch (const std::exception& e) {
    return MakeError(PdfErrorKind::Internal, 401, e.what());
  }
}

int PdfDocument::PageCount() const { return document_->PageTree().PageCount(); }

PdfRenderedPage PdfDocument::RenderPage(int page, double dpi) {
  if (fonts_ == nullptr) fonts_ = std::make_unique<render::TPDFFontCollection>(*document_);
  render::TPDFPageBitmap bitmap =
      render::DrawPage(*document_, page, dpi == 0 ? 1 : dpi, render::kCropBox, fonts_.get());
  // Kept fonts point into the document's objects (a Type3 font at its glyph
  // procedures), and a hostile file may name the same object as an image:
  // once anything is freed, the fonts go too.
  const int drawn = std::clamp(page, 1, std::max(1, PageCount()));
  if (ForgetDrawnImages(*document_, drawn) > 0) fonts_.reset();
  ReleaseDrawnPage(*document_, drawn, fonts_);
  PdfRenderedPage result;
  result.Raster.Width = bitmap.Width;
  result.Raster.Height = bitmap.Height;
  result.Raster.Stride = bitmap.Stride;
  result.Raster.Pixels = std::move(bitmap.Pixels);
  result.Report.Message = std::move(bitmap.Message);
  result.Report.Total = bitmap.Report.Total();
  for (const render::TPDFNotDrawn& entry : bitmap.Report.Entries()) {
    std::string kind(render::NotDrawnKindName(entry.Kind));
    // The render report is the page's view of the document's diagnostics.
    document_->Diagnostics().Add(TPDFDiagnosticKind::NotDrawn,
                                 "page " + std::to_string(page) + ": " + kind + ": " + entry.What);
    result.Report.Items.push_back({std::move(kind), entry.What});
  }
  return result;
}

PdfRenderReport PdfDocument::RenderPageBmp(int page, double dpi, std::vector<std::uint8_t>& bmp) {
  const int count = PageCount();
  if (page <= 0) page = 1;
  if (page > count) page = count;
  std::string message;
  render::TPDFRenderReport report;
  render::PaintPageToStream(*document_, page, 0, render::kCropBox, message, bmp, dpi, &report);
  if (ForgetDrawnImages(*document_, page) > 0) fonts_.reset();  // as in RenderPage
  ReleaseDrawnPage(*document_, page, fonts_);
  PdfRenderReport result;
  result.Message = std::move(message);
  result.Total = report.Total();
  for (const render::TPDFNotDrawn& entry : report.Entries()) {
    std::string kind(render::NotDrawnKindName(entry.Kind));
    document_->Diagnostics().Add(TPDFDiagnosticKind::NotDrawn,
                                 "page " + std::to_string(page) + ": " + kind + ": " + entry.What);
    result.Items.push_back({std::move(kind), entry.What});
  }
  return result;
}

PdfDiagnostics PdfDocument::CheckAllObjects() {
  document_->CheckAllObjects();
  const TPDFDiagnostics& diagnostics = document_->Diagnostics();
  PdfDiagnostics result;
  for (const TPDFDiagnostic& d : diagnostics.Entries())
    result.Entries.push_back({std::string(DiagnosticKindName(d.Kind)), d.ObjectNumber, d.Offset, d.Message});
  result.Unlisted = diagnostics.Total() - diagnostics.Entries().size();
  return result;
}

PdfResult<PdfDocument> LoadDocumentFile(std::string_view pathBytes, std::string_view password) {
  const std::string path(pathBytes);
  try {
    if (!platform::FileExists(path))
      return MakeError(PdfErrorKind::FileUnreadable, 401, "the file does not exist");
    std::ifstream in(path, std::ios::binary);
    if (!in) return MakeError(PdfErrorKind::FileUnreadable, 401, "the file cannot be opened");
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return MakeError(PdfErrorKind::FileUnreadable, 401, "the file cannot be read");
    PdfResult<PdfDocument> doc = PdfDocument::FromBytes(std::move(bytes), password);
    if (doc) doc->document_->FileName = path;
    return doc;
  } catch (const std::exception& e) {
    return MakeError(PdfErrorKind::Internal, 401, e.what());
  }
}

// ---------------------------------------------------------------- PdfFile

struct PdfFile::Shared {
  std::shared_ptr<const HeldBytes> Held;
  std::string_view Bytes;
  std::string Path;
  std::u16string Password;
  PdfFileFacts Facts;
  std::mutex Mutex;  // the direct-access reader is for one thread at a time
  TAnalysedFile Opened;
  std::shared_ptr<XRefMemo> XRef = std::make_shared<XRefMemo>();
};

PdfFile::PdfFile(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
PdfFile::~PdfFile() = default;
PdfFile::PdfFile(PdfFile&&) noexcept = default;
PdfFile& PdfFile::operator=(PdfFile&&) noexcept = default;

namespace {

PdfResult<std::shared_ptr<const HeldBytes>> HoldFile(const std::string& path) {
  if (!platform::FileExists(path))
    return MakeError(PdfErrorKind::FileUnreadable, 401, "the file does not exist");
  auto held = std::make_shared<HeldBytes>();
  if (!held->Input.Open(path)) return MakeError(PdfErrorKind::FileUnreadable, 401, "the file cannot be read");
  return std::shared_ptr<const HeldBytes>(std::move(held));
}

}  // namespace

PdfResult<PdfFile> PdfFile::Open(std::string_view path, std::string_view password) {
  try {
    auto held = HoldFile(std::string(path));
    if (!held) return held.Error();
    auto shared = std::make_shared<Shared>();
    shared->Held = *held;
    shared->Bytes = shared->Held->Input.Bytes();
    shared->Path = std::string(path);
    shared->Password = Utf8ToUtf16(password);
    const int code = AnalyseBytesKeeping(shared->Bytes, shared->Password, shared->Opened);
    if (code != 0) return ErrorOfCode(code, shared->Opened.Reader.get());
    shared->Facts = FactsOf(shared->Opened.Record);
    return PdfFile(std::move(shared));
  } catch (const std::exception& e) {
    return MakeError(PdfErrorKind::Internal, 401, e.what());
  }
}

PdfResult<PdfFile> PdfFile::OpenBytes(std::string bytes, std::string_view password) {
  try {
    auto held = std::make_shared<HeldBytes>();
    held->Copy = std::move(bytes);
    auto shared = std::make_shared<Shared>();
    shared->Bytes = held->Copy;
    shared->Held = std::move(held);
    return Analysed(std::move(shared), password);
  } catch (const std::exception& e) {
    return MakeError(PdfErrorKind::Internal, 401, e.what());
  }
}

PdfResult<PdfFile> PdfFile::OpenBorrowedBytes(std::string_view bytes, std::string_view password) {
  try {
    auto shared = std::make_shared<Shared>();
    shared->Held = std::make_shared<HeldBytes>();
    shared->Bytes = bytes;
    return Analysed(std::move(shared), password);
  } catch (const std::exception& e) {
    return MakeError(PdfErrorKind::Internal, 401, e.what());
  }
}

PdfResult<PdfFile> PdfFile::Analysed(std::shared_ptr<Shared> shared, std::string_view password) {
  try {
    shared->Password = Utf8ToUtf16(password);
    const int code = AnalyseBytesKeeping(shared->Bytes, shared->Password, shared->Opened);
    if (code != 0) return ErrorOfCode(code, shared->Opened.Reader.get());
    shared->Facts = FactsOf(shared->Opened.Record);
    return PdfFile(std::move(shared));
  } catch (const std::exception& e) {
    return MakeError(PdfErrorKind::Internal, 401, e.what());
  }
}

const PdfFileFacts& PdfFile::Facts() const { return shared_->Facts; }

PdfResult<std::string> PdfFile::CopyPages(const std::vector<int>& pages) {
  Shared& s = *shared_;
  std::string output;
  int error = 403;
  {
    std::lock_guard lock(s.Mutex);
    try {
      error = s.Opened.Info ? DirectCopyPageList(*s.Opened.Info, pages, output) : 403;
    } catch (...) {
      error = 403;
    }
  }
  // As the copy by file: no pages through the cross-reference data, then
  // the file's objects as a scan finds them.
  if (error != 0 && !s.Opened.ScanOnly && s.Opened.Reader && !s.Opened.Reader->Repaired() &&
      (error == 409 || error == 412)) {
    std::string second;
    if (DirectCopyPageList(s.Bytes, s.Password, pages, second, true) == 0) {
      output = std::move(second);
      error = 0;
    }
  }
  if (error != 0) return ErrorOfCode(error);
  return output;
}

struct PdfCopyAhead::Impl {
  std::shared_ptr<PdfFile::Shared> File;
  // Begun with the first page kept; none when the file cannot be copied ahead.
  std::unique_ptr<TDirectCopyAhead> Ahead;
  bool Begun = false;
};

PdfCopyAhead::PdfCopyAhead(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PdfCopyAhead::~PdfCopyAhead() = default;
PdfCopyAhead::PdfCopyAhead(PdfCopyAhead&&) noexcept = default;
PdfCopyAhead& PdfCopyAhead::operator=(PdfCopyAhead&&) noexcept = default;

PdfCopyAhead PdfFile::BeginCopy() {
  auto impl = std::make_unique<PdfCopyAhead::Impl>();
  impl->File = shared_;
  return PdfCopyAhead(std::move(impl));
}

void PdfCopyAhead::PageKept(int page, const std::function<void(std::string_view)>& sink) {
  if (!impl_) return;
  std::string_view added;
  {
    std::lock_guard lock(impl_->File->Mutex);
    if (!impl_->Begun) {
      impl_->Begun = true;
      try {
        if (impl_->File->Opened.Info) impl_->Ahead = std::make_unique<TDirectCopyAhead>(*impl_->File->Opened.Info);
      } catch (...) {
        impl_->Ahead.reset();
      }
    }
    if (impl_->Ahead) added = impl_->Ahead->AddKeptPage(page);
  }
  if (!added.empty()) sink(added);
}

PdfResult<std::string> PdfCopyAhead::Finish(const std::vector<int>& pages, std::size_t& prefix) {
  prefix = 0;
  if (!impl_) return ErrorOfCode(403);
  if (impl_->Ahead) {
    std::string output;
    int error = 403;
    {
      std::lock_guard lock(impl_->File->Mutex);
      try {
        error = impl_->Ahead->Finish(pages, output, prefix);
      } catch (...) {
        error = 403;
      }
    }
    impl_->Ahead.reset();
    if (error == 0) return output;
    prefix = 0;
  }
  // The copy as CopyPages makes it, with its own fallbacks.
  return PdfFile(impl_->File).CopyPages(pages);
}

PdfResult<PdfDocument> PdfFile::OpenDocument() {
  try {
    TPDFLoadHooks hooks = DefaultLoadHooks();
    TPDFXRefSource source = hooks.XRefSource;
    hooks.XRefSource = [memo = shared_->XRef, source](std::string_view bytes, TPDFXRefData& out) {
      return memo->Read(source, bytes, out);
    };
    auto doc = std::make_unique<TPDFDocument>();
    doc->SetLoadHooks(hooks);
    doc->PageTree().SetReleasePages(true);
    if (doc->LoadFromSharedBytes(shared_->Held, shared_->Bytes, shared_->Password) != kLoadOk)
      return ErrorOfLoad(doc->LoadError());
    doc->FileName = shared_->Path;
    return PdfDocument(std::move(doc));
  } catch (const std::exception& e) {
    return MakeError(PdfErrorKind::Internal, 401, e.what());
  }
}

PdfResult<PdfDiagnostics> PdfFile::ReadDiagnostics() {
  PdfResult<PdfDocument> document = OpenDocument();
  if (!document) return document.Error();
  return document->CheckAllObjects();
}

PdfResult<std::string> CopyPagesOfFile(std::string_view pathBytes, std::string_view password,
                                       const std::vector<int>& pages) {
  try {
    auto held = HoldFile(std::string(pathBytes));
    if (!held) return held.Error();
    std::string output;
    const int error = DirectCopyPageList((*held)->Input.Bytes(), Utf8ToUtf16(password), pages, output);
    if (error != 0) return ErrorOfCode(error);
    return output;
  } catch (const std::exception& e) {
    return MakeError(PdfErrorKind::Internal, 403, e.what());
  }
}

}  // namespace leafcutter::engine
