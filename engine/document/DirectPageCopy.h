// Page copy by direct access: the extraction plan (which input objects the
// output needs, in which order) and the copy of listed pages of a file into
// new PDF bytes, without loading the input as a document.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/document/DirectFileInfo.h"
#include "engine/objects/EngineDiagnostics.h"

namespace leafcutter::engine {

// Objects one collection walk appends to the extract list at most (besides
// the bound by the cross-reference table's size); protects memory and time.
inline constexpr std::size_t kMaxExtractObjects = 8'388'608;
// Inheritable page attributes copied onto a page whose intermediate /Pages
// nodes drop out of the flattened tree.
inline constexpr const char* kInheritedPageKeys[] = {"Resources", "MediaBox", "CropBox", "Rotate"};

// The plan of one copy. Reads through the info's reader; the catalog, the
// root /Pages node and the selected pages are held as replacement objects in
// its own pool (decrypted when the info has a key).
class TDirectCopyPlan {
 public:
  // Throws TPDFError (NoCatalog, NoPageTree) when the file has no usable
  // catalog or root /Pages node.
  explicit TDirectCopyPlan(TDirectFileInfo& info);
  TDirectCopyPlan(const TDirectCopyPlan&) = delete;
  TDirectCopyPlan& operator=(const TDirectCopyPlan&) = delete;

  // The pages the tree holds (the walk every road shares), whatever /Count says.
  int PageCount() const { return pageCount_; }
  TPDFDictionary& Catalog() { return *catalog_; }

  // Flattens the page tree to the listed pages (in order, repeats allowed)
  // and fills the extract list from the catalog and the information
  // dictionary. Pages that cannot be found are left out.
  void PlanExtraction(const std::vector<int>& pageList, bool dropOutlines);

  const std::vector<std::int32_t>& ExtractList() const { return extract_; }
  // The output number of an input object (0 when it is not copied).
  std::int32_t MapNumber(std::int32_t number) const;
  // The replacement object of an input number, or nullptr.
  TPDFObject* Replacement(std::int32_t number) const;
  // Pages placed in the new tree.
  int PlacedPages() const { return placedPages_; }
  // The object number of page (1-based) in the input's tree, 0 when none.
  std::int32_t PageObject(int page) const;
  // After PlanExtraction: the listed objects move to the front of the extract
  // list, in their order, so that they take the output numbers 1, 2, ...
  // False, and nothing changed, when one of them is not copied as the input
  // has it (not in the list, or replaced by the plan).
  bool PlaceFirst(const std::vector<std::int32_t>& numbers);

  // Percentages 0..100 of the planning phase.
  std::function<void(int)> OnProgress;

 private:
  struct PagePlace {
    std::int32_t Number = 0;
    std::int32_t Parent = 0;  // the /Pages node holding it
    std::size_t Index = 0;    // its position in that node's /Kids
  };
  void Collect(std::int32_t number);
  void Report(int percent);
  TPDFDictionary* ReadCopy(std::int32_t number);
  void InheritAttributes(TPDFDictionary& page);
  // Removes what the pages left out leave behind (RemovedPageLeftovers.h).
  void PruneLeftovers();
  friend class TDirectLeftoverSource;

  TDirectFileInfo& info_;
  TDirectReader& reader_;
  TPDFStructure pool_;
  TPDFStructure scratch_;
  TPDFDictionary* catalog_ = nullptr;
  TPDFDictionary* root_ = nullptr;
  std::int32_t catalogNumber_ = 0;
  std::int32_t rootNumber_ = 0;
  int pageCount_ = 0;
  std::vector<PagePlace> pages_;  // every page in tree order
  int placedPages_ = 0;
  std::int32_t nextExtraNumber_ = 1;  // numbers of copies of repeated pages
  std::map<std::int32_t, TPDFObject*> replacements_;
  std::vector<std::int32_t> extract_;
  std::unordered_map<std::int32_t, std::int32_t> map_;
  std::unordered_set<std::int32_t> selected_;
  // The root's /Kids as the input has them, and what the output must not reach.
  TPDFObject* inputKids_ = nullptr;
  std::unordered_set<std::int32_t> gone_;
};

// Options of the copy.
struct TDirectCopyOptions {
  // Bit 1 also drops /AcroForm, /Extensions and /Perms from the catalog.
  int Flags = 0;
  // (phase, percent): phase 1 planning, phase 2 writing; percent 0..100.
  std::function<void(int, int)> Progress;
  // Supplies the new identifier bytes (tests pin it); default: MakeNewFileIdentifier.
  std::function<std::string()> NewIdentifier;
};

// A fresh 16-byte file identifier: MD5 of the first 8 hex digits of the MD5
// of random bytes and the current date stamp.
std::string MakeNewFileIdentifier();

class TDirectWriter;

// A copy begun before its pages are all known (the blank job learns them
// while it judges). What a page named as kept brings into the copy as the
// input has it (its large streams whose dictionary refers to nothing: scanned
// images, content) is written at once, so that those bytes can go to disk
// while the other pages are judged; Finish plans the copy and writes the
// rest after them. An encrypted input writes nothing ahead.
class TDirectCopyAhead {
 public:
  // Streams shorter than this are left to Finish.
  static constexpr std::size_t kMinAheadBytes = 16 * 1024;

  // Throws TPDFError as TDirectCopyPlan does.
  explicit TDirectCopyAhead(TDirectFileInfo& info);
  ~TDirectCopyAhead();
  TDirectCopyAhead(const TDirectCopyAhead&) = delete;
  TDirectCopyAhead& operator=(const TDirectCopyAhead&) = delete;

  // Writes what page (1-based) brings that is not written yet; returns the
  // bytes added (valid until the next call), which the caller keeps: they
  // are not held here. After a failure nothing more is written ahead.
  std::string_view AddKeptPage(int page);

  // Copies pages as DirectCopyPageList does, once. When the objects written
  // ahead are part of that copy, its first prefix bytes are all that
  // AddKeptPage gave, in order, and output holds only the bytes after them;
  // otherwise output holds the whole copy, made afresh, and prefix is 0.
  int Finish(const std::vector<int>& pages, std::string& output, std::size_t& prefix,
             const TDirectCopyOptions& options = {});

 private:
  void Consider(std::int32_t number, TPDFStructure& pool);

  TDirectFileInfo& info_;
  TDirectCopyPlan plan_;
  bool usable_;
  bool finished_ = false;
  std::string out_;
  std::unique_ptr<TDirectWriter> writer_;
  std::vector<std::int32_t> numbers_;  // input numbers written ahead, in order
  std::unordered_set<std::int32_t> seen_;           // objects considered
  std::unordered_set<std::int32_t> seenResources_;  // resource dictionaries looked through
};

// Copies the listed pages of a PDF held in input (range list syntax of
// ParsePageRanges, not sorted, repeats kept) into output. Returns 0 on
// success, 409 when input is not a PDF, 404 when it is encrypted and the
// password is not accepted (or its encryption cannot be handled), 412 when
// no page is selected and 403 for any other failure; output is empty on
// failure. Encrypted input comes out encrypted as it was: the same /Encrypt
// dictionary (cipher, key length, permissions) and first file identifier, so
// the same passwords open it.
int DirectCopyPages(std::string_view input, std::u16string_view password, std::u16string_view rangeList,
                    std::string& output, const TDirectCopyOptions& options = {});

// The same copy from a file already opened for direct access (info has taken
// its password): pages are page numbers of the file, in order, repeats kept
// (numbers outside the file are left out). The reader and info may be used
// again for further copies; the caller tries a scan-only reader on 409/412
// as DirectCopyPages does.
int DirectCopyPageList(TDirectFileInfo& info, const std::vector<int>& pages, std::string& output,
                       const TDirectCopyOptions& options = {});

// The same copy from a file image by page numbers (in order, repeats kept),
// through a reader of its own: the cross-reference data first, then a scan
// of the file's objects when they lead to no pages; with scanOnly only the
// scan.
int DirectCopyPageList(std::string_view input, std::u16string_view password, const std::vector<int>& pages,
                       std::string& output, bool scanOnly = false);

}  // namespace leafcutter::engine
