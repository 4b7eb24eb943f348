// Body of the whole-document fuzz target. It takes the engine through the
// same steps as a listed-page run (backup of the listed pages kept in a new
// document, output with the listed pages deleted one by one, both saved), on
// the document class itself rather than the facade.
#include "fuzz/document/DocumentFuzzEntries.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "engine/document/Document.h"
#include "engine/document/FileAnalysis.h"
#include "engine/document/PageRanges.h"

namespace leafcutter::fuzzing {

namespace {

using engine::TPDFDocument;
using engine::TPDFIndRef;
using engine::TPDFPageTree;

// Pages looked up after each load: enough to walk a few tree levels without
// making every input with a large /Count slow.
constexpr int kPagesWalked = 64;
// Highest object number of documents taken past the load. A save writes one
// table entry per number up to the highest, so a few bytes such as
// "5555552 0 obj" make every save and reload of the road handle megabytes;
// that cost is linear and known, and would only slow the search down.
constexpr std::int32_t kHighestObjectSaved = 100'000;
constexpr char16_t kStamp[] = u"D:20260101120000+00'00'";
constexpr char16_t kIdentification[] = u"Quillon Leafcutter fuzz";

// Reports a broken expectation and stops. With LEAFCUTTER_FUZZ_DUMP set to a
// file name, the saved image that broke it is written there for a look.
[[noreturn]] void Fail(const char* what, int expected, int found, const std::string& image = {}) {
  std::fprintf(stderr, "document road: %s (expected %d, found %d)\n", what, expected, found);
  if (const char* dump = std::getenv("LEAFCUTTER_FUZZ_DUMP"); dump != nullptr && !image.empty()) {
    if (std::FILE* f = std::fopen(dump, "wb")) {
      std::fwrite(image.data(), 1, image.size(), f);
      std::fclose(f);
    }
  }
  std::abort();
}

// Loads as the facade does; nullptr when the engine refuses the bytes.
std::unique_ptr<TPDFDocument> Load(std::string bytes) {
  auto doc = std::make_unique<TPDFDocument>();
  try {
    if (doc->LoadFromBytes(std::move(bytes), u"") != engine::kLoadOk) return nullptr;
  } catch (const std::exception&) {
    return nullptr;
  }
  return doc;
}

// Looks up the first pages and what a render would read from each.
void WalkPages(TPDFDocument& doc) {
  TPDFPageTree& tree = doc.PageTree();
  const int count = std::min(tree.PageCount(), kPagesWalked);
  for (int n = 1; n <= count; ++n) {
    engine::TPDFDictionary* page = tree.FindPage(n);
    if (page == nullptr) continue;
    (void)tree.InheritedAttribute(page, "Resources");
    double width = 0, height = 0;
    tree.PageSize(page, width, height);
  }
}

// Stamps the modification date and saves as the facade does; empty when the
// engine reports a failure.
std::string Save(TPDFDocument& doc) {
  try {
    int error = 0;
    doc.WriteInfoEntry(8, kStamp, error);
    return doc.SaveToString();
  } catch (const std::exception&) {
    return {};
  }
}

// A document the engine saved must load again with the page count it was
// saved with, in the analysis too; anything else is a file the tool writes
// but cannot read.
std::unique_ptr<TPDFDocument> Reload(const std::string& image, int pages) {
  if (image.empty()) return nullptr;
  auto again = Load(image);
  if (!again) Fail("saved document does not load", pages, -1, image);
  const int count = again->PageTree().PageCount();
  if (count != pages) Fail("saved document has another page count", pages, count, image);
  engine::TFileAnalysisRecord record;
  const int error = engine::AnalyseBytes(image, u"", record);
  const int analysed = error == 0 ? std::atoi(record.Items[engine::kAnalysisPageCount].c_str()) : -1;
  if (analysed != pages)
    Fail("saved document has another page count in the analysis", pages, analysed, image);
  try {
    WalkPages(*again);
  } catch (const std::exception&) {
  }
  return again;
}

// Deletes one page with the facade's checks: a document keeps one page.
bool RemovePage(TPDFDocument& doc, int page) {
  TPDFPageTree& tree = doc.PageTree();
  const int total = tree.PageCount();
  if (page < 1 || page > total || total == 1) return false;
  std::set<std::pair<std::int32_t, std::int32_t>> removed;
  if (TPDFIndRef* kid = tree.PageKidReference(page))
    removed.insert({kid->RefObjectNumber(), kid->RefGeneration()});
  tree.DeletePages(page, 1);
  tree.ClearCache();
  tree.SelectWorkingPage(1);
  doc.RemoveOutlineDestinations(removed);
  std::vector<std::int32_t> numbers;
  for (const auto& ref : removed) numbers.push_back(ref.first);
  doc.NoteRemovedPages(numbers);  // the save prunes what the page leaves behind
  return tree.PageCount() == total - 1;
}

// The properties a run reads from the input and writes into its outputs.
void CopyProperties(TPDFDocument& from, TPDFDocument& to) {
  for (int item = 1; item <= 6; ++item) {
    int error = 0;
    const std::u16string value = from.ReadInfoEntry(item, error);
    to.WriteInfoEntry(item, value, error);
  }
}

// The backup road: the listed pages copied into a new document, saved,
// loaded, given the input's properties and saved again.
void KeepRange(TPDFDocument& source, const std::u16string& ranges) {
  TPDFDocument scratch;
  int error = 0;
  scratch.MakeEmpty();
  scratch.WriteInfoEntry(6, kIdentification, error);
  scratch.WriteInfoEntry(5, kIdentification, error);
  scratch.WriteInfoEntry(7, kStamp, error);
  scratch.PageTree().SelectWorkingPage(1);
  if (!engine::CopyPagesFrom(scratch, source, ranges)) return;
  const std::string image = Save(scratch);
  auto kept = Reload(image, scratch.PageTree().PageCount());
  if (!kept) return;
  CopyProperties(source, *kept);
  const std::string again = Save(*kept);
  Reload(again, kept->PageTree().PageCount());
}

// Every road reads a file the same way: the analysis (what `info` and the
// jobs count) finds the pages the full load finds.
void CheckRoadsAgree(const std::string& bytes, TPDFDocument* loaded) {
  engine::TFileAnalysisRecord record;
  const int error = engine::AnalyseBytes(bytes, u"", record);
  const int analysed = error == 0 ? std::atoi(record.Items[engine::kAnalysisPageCount].c_str()) : -1;
  const int full = loaded != nullptr ? loaded->PageTree().PageCount() : -1;
  // A file neither road finds a page in may fail in one and count 0 in the other.
  if (std::max(analysed, 0) != std::max(full, 0))
    Fail("analysis and full load count other pages", full, analysed);
}

}  // namespace

void FuzzDocumentRoad(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  auto input = Load(bytes);
  CheckRoadsAgree(bytes, input.get());
  if (!input || input->HighestObjectNumber() > kHighestObjectSaved) return;

  // Listed pages: one picked by the input's bytes and the last one.
  int total = 0;
  try {
    WalkPages(*input);
    total = input->PageTree().PageCount();
  } catch (const std::exception&) {
    return;
  }
  if (total < 1) return;
  unsigned pick = 0;
  for (std::size_t i = 0; i < size; i += 97) pick = pick * 31 + data[i];
  std::set<int> listed{1 + static_cast<int>(pick % static_cast<unsigned>(total)), total};
  std::u16string ranges;
  for (int page : listed) {
    if (!ranges.empty()) ranges += u',';
    for (char c : std::to_string(page)) ranges += static_cast<char16_t>(c);
  }

  try {
    KeepRange(*input, ranges);
  } catch (const std::exception&) {
    // The engine reports failures inside a document as exceptions; the run
    // marks the file failed.
  }

  // The output road on a fresh load of the same bytes.
  auto output = Load(bytes);
  if (!output) Fail("second load of the same bytes fails", 0, -1);
  try {
    CopyProperties(*input, *output);
    int removed = 0;
    for (int page : listed)
      if (RemovePage(*output, page - removed)) ++removed;
    const std::string image = Save(*output);
    Reload(image, output->PageTree().PageCount());
  } catch (const std::exception&) {
  }
}

}  // namespace leafcutter::fuzzing
