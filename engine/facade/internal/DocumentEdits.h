// Edits on a loaded document behind the typed API (PdfDocument), which the
// document tests also drive directly: one implementation of each.
// Internal to engine/facade; front ends use PdfEngine.h.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/document/Document.h"

namespace leafcutter::engine::facade_internal {

// Producer and Creator of the documents the engine makes itself.
extern const char16_t* const kIdentification;

// A new empty one-page document with the engine's Producer, Creator and
// dates, using hooks.
std::unique_ptr<TPDFDocument> MakeEmptyDocument(const TPDFLoadHooks& hooks);

// Deletes startPage..startPage+pageCount-1 (clamped; the last page always
// stays), with the page labels, outline destinations and leftovers of the
// deleted pages. The new page count, or 0 when nothing was deleted.
int RemovePageRun(TPDFDocument& document, int startPage, int pageCount);

// Stamps ModDate (unless pinned) and writes the document into memory; empty
// on failure.
std::string SaveDocumentBytes(TPDFDocument& document);

// Ascending distinct pages as a range list ("2,5,9-10").
std::u16string RangeList(const std::vector<int>& pages);

}  // namespace leafcutter::engine::facade_internal
