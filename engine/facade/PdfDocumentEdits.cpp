// Editing a loaded document through the typed API: its information entries,
// removing pages, a new document of chosen pages, saving into memory.
#include <exception>
#include <set>
#include <utility>

#include "LeafcutterVersion.h"
#include "engine/document/DocumentInfo.h"
#include "engine/document/PageRanges.h"
#include "engine/facade/internal/DocumentEdits.h"
#include "engine/include/PdfEngine.h"
#include "engine/render/fonts/FontCollection.h"

namespace leafcutter::engine {

namespace facade_internal {

// Carries out edits on a loaded document: information items, page removal, a new document of
// chosen pages, and saving to memory. The functions in facade_internal work on a TPDFDocument and
// also serve TNumberedFacade, while the PdfDocument methods wrap them and return failures as a
// PdfError. Methods that edit or save call PrepareForChange first. KeepPages joins the pieces:
// empty document, page copy, save, reload.
const char16_t* const kIdentification = u"Quillon Leafcutter PDF engine " LEAFCUTTER_VERSION;

std::unique_ptr<TPDFDocument> MakeEmptyDocument(const TPDFLoadHooks& hooks) {
  auto doc = std::make_unique<TPDFDocument>();
  doc->SetLoadHooks(hooks);
  doc->MakeEmpty();
  int error = 0;
  // One stamp serves items 7 and 8, so the two dates of a new document cannot differ.
  const std::string stamp = CurrentDateStamp();
  doc->WriteInfoEntry(6, kIdentification, error);
  doc->WriteInfoEntry(5, kIdentification, error);
  doc->WriteInfoEntry(7, Utf8ToUtf16(stamp), error);
  doc->WriteInfoEntry(8, Utf8ToUtf16(stamp), error);
  doc->ModDatePinned = false;  // a save stamps it again
  doc->PageTree().SelectWorkingPage(1);
  return doc;
}

int RemovePageRun(TPDFDocument& document, int startPage, int pageCount) {
  TPDFPageTree& tree = document.PageTree();
  const int total = tree.PageCount();
  if (pageCount <= 0 || startPage < 1 || startPage > total) return 0;
  // The sum is taken as long long because startPage + pageCount can exceed an int. With 10 pages,
  // start 8 and count 5 would reach page 12, so the count becomes 10 - 8 + 1 = 3.
  if (static_cast<long long>(startPage) + pageCount - 1 > total) pageCount = total - startPage + 1;
  if (startPage == 1 && pageCount == total) --pageCount;  // a document keeps one page
  if (pageCount == 0) return 0;
  std::set<std::pair<std::int32_t, std::int32_t>> removed;
  std::vector<std::int32_t> numbers;
  // References are gathered before DeletePages, after which the same page numbers would lead to
  // other pages. The outline clean-up takes object number and generation, NoteRemovedPages the
  // number alone.
  for (int n = startPage; n < startPage + pageCount; ++n)
    if (TPDFIndRef* kid = tree.PageKidReference(n)) {
      removed.insert({kid->RefObjectNumber(), kid->RefGeneration()});
      numbers.push_back(kid->RefObjectNumber());
    }
  document.RenumberPageLabels(startPage, pageCount, total);
  tree.DeletePages(startPage, pageCount);
  tree.ClearCache();
  tree.SelectWorkingPage(1);
  document.RemoveOutlineDestinations(removed);
  document.NoteRemovedPages(numbers);
  const int now = tree.PageCount();
  // Zero can stand for failure because one page is kept. It is also the result when the tree did
  // not shrink by exactly the count asked for.
  return now == total - pageCount ? now : 0;
}

std::string SaveDocumentBytes(TPDFDocument& document) {
  try {
    if (!document.ModDatePinned) {
      int error = 0;
      document.WriteInfoEntry(8, Utf8ToUtf16(CurrentDateStamp()), error);
      document.ModDatePinned = false;
    }
    return document.SaveToString();
  } catch (...) {
    return {};
  }
}

// Writes page numbers as range text, joining each run that rises by one: 1, 2, 3, 5 gives "1-3,5".
// Order and duplicates are kept, so 5, 4, 4 gives "5,4,4", and an empty list gives an empty text.
std::u16string RangeList(const std::vector<int>& pages) {
  std::u16string text;
  auto number = [&](int n) {
    for (char c : std::to_string(n)) text += static_cast<char16_t>(c);
  };
  for (std::size_t i = 0; i < pages.size();) {
    std::size_t j = i;
    while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1) ++j;
    if (!text.empty()) text += u',';
    number(pages[i]);
    if (j > i) {
      text += u'-';
      number(pages[j]);
    }
    i = j + 1;
  }
  return text;
}

}  // namespace facade_internal

namespace {

// The information items in the engine's numbering: 0 version, 1 Author,
// 2 Title, 3 Subject, 4 Keywords, 5 Creator, 6 Producer.
std::u16string* InfoItem(PdfDocumentInfo& info, int item) {
  switch (item) {
    case 0:
      return &info.Version;
    case 1:
      return &info.Author;
    case 2:
      return &info.Title;
    case 3:
      return &info.Subject;
    case 4:
      return &info.Keywords;
    case 5:
      return &info.Creator;
    default:
      return &info.Producer;
  }
}

// The orders items are read and written in: Creator and Producer first (a
// write of one may touch the metadata the others are checked against), the
// version last.
constexpr int kReadOrder[] = {5, 6, 2, 1, 4, 3, 0};
// Both orders must hold each item from 0 to 6 once. One left out would stay at its default in Info
// or go unwritten in SetInfo.
constexpr int kWriteOrder[] = {5, 6, 1, 2, 3, 4, 0};

PdfError EditError(int code, std::string message) {
  PdfError e;
  e.Kind = PdfErrorKind::Internal;
  e.EngineCode = code;
  e.Message = std::move(message);
  return e;
}

}  // namespace

bool PdfDocument::Encrypted() const { return document_->Encrypted(); }

PdfResult<PdfDocumentInfo> PdfDocument::Info() const {
  try {
    PdfDocumentInfo info;
    for (int item : kReadOrder) {
      int error = 0;
      *InfoItem(info, item) = document_->ReadInfoEntry(item, error);
    }
    return info;
  } catch (const std::exception& e) {
    return EditError(999, e.what());
  }
}

void PdfDocument::PrepareForChange() {
  fonts_.reset();  // they point into the objects about to change
  document_->PageTree().SetReleasePages(false);
}

PdfResult<PdfDone> PdfDocument::SetInfo(const PdfDocumentInfo& info) {
  PrepareForChange();
  try {
    PdfDocumentInfo copy = info;
    // All seven items are written, empty ones too, so a caller who changes one field should pass
    // the others as Info returned them.
    for (int item : kWriteOrder) {
      int error = 0;
      document_->WriteInfoEntry(item, *InfoItem(copy, item), error);
    }
    return PdfDone{};
  } catch (const std::exception& e) {
    return EditError(999, e.what());
  }
}

PdfResult<int> PdfDocument::RemovePages(const std::vector<int>& pages) {
  PrepareForChange();
  try {
    const int before = PageCount();
    // Runs of pages go from the back, so no page shifts before its turn.
    for (std::size_t end = pages.size(); end > 0;) {
      // Needs pages in ascending order without duplicates. For 2, 3, 7 the first pass removes page
      // 7 alone; the second steps back from 3 to 2 and removes two pages from page 2.
      std::size_t start = end - 1;
      while (start > 0 && pages[start - 1] + 1 == pages[start]) --start;
      facade_internal::RemovePageRun(*document_, pages[start], static_cast<int>(end - start));
      end = start;
    }
    // Counts what really went: listing all 5 pages of a document gives 4, since RemovePageRun
    // keeps one.
    return before - PageCount();
  } catch (const std::exception& e) {
    return EditError(999, e.what());
  }
}

PdfResult<PdfDocument> PdfDocument::KeepPages(const std::vector<int>& pages) {
  PrepareForChange();
  try {
    std::unique_ptr<TPDFDocument> scratch = facade_internal::MakeEmptyDocument(DefaultLoadHooks());
    if (!CopyPagesFrom(*scratch, *document_, facade_internal::RangeList(pages))) {
      PdfError none = EditError(412, "no page is selected");
      none.Kind = PdfErrorKind::NoPages;
      return none;
    }
    std::string bytes = facade_internal::SaveDocumentBytes(*scratch);
    if (bytes.empty()) return EditError(999, "the pages could not be saved");
    // The result is read from the saved bytes, so it does not depend on the scratch document,
    // which is freed on return.
    return FromBytes(std::move(bytes));
  } catch (const std::exception& e) {
    return EditError(999, e.what());
  }
}

PdfResult<std::string> PdfDocument::Save() {
  PrepareForChange();
  std::string bytes = facade_internal::SaveDocumentBytes(*document_);
  if (bytes.empty()) return EditError(999, "the document could not be saved");
  return bytes;
}

}  // namespace leafcutter::engine
