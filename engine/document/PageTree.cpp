// Page lookup, inherited attributes, the working page, deletion with the
// resource purge, and insertion of blank pages.
#include "engine/document/PageTree.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>

#include "engine/document/Document.h"
#include "engine/document/DocumentLimits.h"
#include "engine/document/PageQueries.h"
#include "engine/objects/EngineLimits.h"

namespace leafcutter::engine {

namespace {

// A drawing layer's content stream grows past this before a fresh one is added.
constexpr std::size_t kDrawingLayerLimit = 500000;

// True for a stream whose dictionary holds /LC as a direct name equal to iSTX. SelectWorkingPage
// uses this to tell a layer that may take more drawing from the page's other content.
bool IsDrawingLayer(const TPDFStream* stream) {
  auto* lc = As<TPDFName>(stream->Dictionary()->Lookup("LC"));
  return lc != nullptr && lc->Value() == "iSTX";
}

}  // namespace

// Drops everything that points into the former tree: the page list, the reach index and the
// working page. The release mode set by SetReleasePages carries over to the new root.
void TPDFPageTree::Reset(TPDFDictionary* root) {
  root_ = root;
  ClearCache();
  InvalidateReach();
  workingNumber_ = 0;
  workingPage_ = nullptr;
  workingContents_.clear();
  merged_ = false;
}

// The slots differ between the two modes: with releasing on, their Page stays null and is found
// through Kid, otherwise it is filled. A change of mode therefore throws the list away, so that no
// list built for one mode is read in the other.
void TPDFPageTree::SetReleasePages(bool release) {
  if (release == releasePages_) return;
  releasePages_ = release;
  ClearCache();
}

// Finds the dictionary through the slot's /Kids reference, since the slot holds no page pointer in
// this mode, and needs the object number to let it go. Outside 1..PageCount, or with releasing
// off, it returns 0 and touches nothing.
std::int32_t TPDFPageTree::ReleasePage(int number) {
  if (!releasePages_) return 0;
  const std::vector<PageSlot>& pages = CollectPages();
  if (number < 1 || static_cast<std::size_t>(number) > pages.size()) return 0;
  const PageSlot& slot = pages[static_cast<std::size_t>(number) - 1];
  TDocumentPageTreeSource source(doc_);
  std::int32_t objectNumber = 0;
  TPDFDictionary* page = slot.Kid != nullptr ? source.Dictionary(slot.Kid, objectNumber) : nullptr;
  // The working page stays: the tree points at it.
  if (page == nullptr || objectNumber <= 0 || page == workingPage_) return 0;
  // last_ would otherwise keep a pointer to a dictionary that the next statement may let go.
  if (last_.Page == page) last_.Page = nullptr;
  return doc_.ForgetValue(objectNumber) ? objectNumber : 0;
}

void TPDFPageTree::ClearCache() {
  pages_.clear();
  pagesKnown_ = false;
  last_ = {};
}

// reachValid_ says that a build was started, reachKnown_ that it ran to its end. Both fall here,
// so the next DeletePages builds the index again from the pages as they then are.
void TPDFPageTree::InvalidateReach() {
  reachValid_ = false;
  reachKnown_ = false;
  pageReach_.clear();
  reachCount_.clear();
}

// Follows a chain of references and leaves in number the object number of the last one followed: a
// reference to 12, which holds a reference to 15, which is a dictionary, gives 15. A direct
// dictionary gives 0. A chain longer than kMaxReferenceHops, such as a loop, ends in nullptr.
TPDFDictionary* TDocumentPageTreeSource::Dictionary(TPDFObject* value, std::int32_t& number) {
  number = 0;
  bool wasLoaded = true;
  for (int hops = 0; hops < kMaxReferenceHops; ++hops) {
    auto* ref = As<TPDFIndRef>(value);
    if (ref == nullptr) {
      auto* dict = As<TPDFDictionary>(value);
      if (releasePages_ && dict != nullptr && number > 0 && !wasLoaded) loaded_[dict] = number;
      return dict;
    }
    number = ref->RefObjectNumber();
    if (releasePages_) {
      // Asked before the object is resolved, because resolving loads it. Only dictionaries that
      // were not loaded before enter loaded_, so Release leaves alone what other code had already
      // loaded.
      const TPDFIndObj* obj = doc_.FindObject(number);
      wasLoaded = obj == nullptr || obj->Loaded();
    }
    value = doc_.ResolveObjectNumber(number);
  }
  return nullptr;
}

void TDocumentPageTreeSource::Release(TPDFDictionary* dict) {
  auto it = loaded_.find(dict);
  if (it == loaded_.end()) return;
  const std::int32_t number = it->second;
  loaded_.erase(it);
  // Nodes stay: every page asks its /Parent for inherited attributes.
  if (PageTreeRole(*dict) == TPageTreeRole::Page) doc_.ForgetValue(number);
}

TPDFArray* TDocumentPageTreeSource::Kids(TPDFDictionary& node) {
  return doc_.ResolveAs<TPDFArray>(node.Lookup("Kids"));
}

// The list is built once and kept until ClearCache, and a missing root is remembered as an empty
// list. Callers get a reference to the member itself, so it does not outlast a change of the tree;
// DeletePages takes a copy for that reason.
const std::vector<TPDFPageTree::PageSlot>& TPDFPageTree::CollectPages() {
  if (pagesKnown_) return pages_;
  pages_.clear();
  pagesKnown_ = true;
  if (root_ == nullptr) return pages_;
  TDocumentPageTreeSource source(doc_, releasePages_);
  const std::int32_t rootNumber = root_->Indirect() ? root_->ObjectNumber() : 0;
  const std::int32_t catalogNumber = doc_.Catalog()->Indirect() ? doc_.Catalog()->ObjectNumber() : 0;
  WalkPageTree(source, *root_, rootNumber, catalogNumber, [&](const TPageTreeLeaf& leaf) {
    // A released page is found again through its /Kids element (always a
    // reference: the walk counts no other).
    pages_.push_back({releasePages_ ? nullptr : leaf.Page, As<TPDFIndRef>(leaf.Kid), leaf.Holder});
  });
  return pages_;
}

// The root's /Count is read before the walk, which may overwrite it. Nodes whose count already
// agrees are left unchanged. With a root /Count of 7 and 5 pages found, the entry becomes 5 and
// the result is {5, 7}.
std::pair<int, std::int64_t> TPDFPageTree::RepairCounts() {
  if (root_ == nullptr) return {0, -1};
  auto* stated = doc_.ResolveAs<TPDFNumeric>(root_->Lookup("Count"));
  const std::int64_t said = stated != nullptr ? stated->AsInteger() : -1;
  TPDFStructure& pool = doc_.ObjectPool();
  TDocumentPageTreeSource source(doc_, releasePages_);
  const std::int32_t rootNumber = root_->Indirect() ? root_->ObjectNumber() : 0;
  const std::int32_t catalogNumber = doc_.Catalog()->Indirect() ? doc_.Catalog()->ObjectNumber() : 0;
  const TPageTreeWalk walk = WalkPageTree(
      source, *root_, rootNumber, catalogNumber, {}, [&](TPDFDictionary& node, std::size_t found) {
        auto* count = doc_.ResolveAs<TPDFNumeric>(node.Lookup("Count"));
        if (count != nullptr && count->AsInteger() == static_cast<std::int64_t>(found)) return;
        node.SetItem("Count", pool.NewNumeric(static_cast<double>(found)));
      });
  ClearCache();
  return {static_cast<int>(walk.Pages), said};
}

int TPDFPageTree::PageCount() { return static_cast<int>(CollectPages().size()); }

// Besides returning the page, a successful lookup leaves its slot in last_, where PageKidReference
// and InsertBlankPages read Kid and Holder. A number out of range leaves the slot of the earlier
// lookup in place, so callers must test the result before using last_.
TPDFDictionary* TPDFPageTree::FindPage(int number) {
  const std::vector<PageSlot>& pages = CollectPages();
  if (number < 1 || static_cast<std::size_t>(number) > pages.size()) return nullptr;
  last_ = pages[static_cast<std::size_t>(number) - 1];
  if (last_.Page == nullptr && last_.Kid != nullptr) {
    TDocumentPageTreeSource source(doc_);
    std::int32_t objectNumber = 0;
    last_.Page = source.Dictionary(last_.Kid, objectNumber);
  }
  return last_.Page;
}

TPDFIndRef* TPDFPageTree::PageKidReference(int number) {
  if (FindPage(number) == nullptr) return nullptr;
  return last_.Kid;
}

// Climbs from the page through /Parent and takes the first node that has the key. The seen set
// ends a /Parent loop, and the depth bound ends an overlong chain; both give nullptr.
TPDFObject* TPDFPageTree::InheritedAttribute(TPDFDictionary* page, std::string_view key, bool resolve) {
  std::unordered_set<TPDFDictionary*> seen;
  TPDFDictionary* node = page;
  for (int depth = 0; node != nullptr && depth <= kMaxPageTreeDepth; ++depth) {
    if (!seen.insert(node).second) return nullptr;
    if (TPDFObject* value = node->Lookup(key)) return resolve ? doc_.Resolve(value) : value;
    node = doc_.ResolveAs<TPDFDictionary>(node->Lookup("Parent"));
  }
  return nullptr;
}

// The size is the difference of opposite corners: a box of 10, 20, 605, 862 gives 595 by 842. A
// null page gets the letter size with nothing written. A /MediaBox that does not resolve to an
// array counts as missing and is replaced on the page itself.
void TPDFPageTree::PageSize(TPDFDictionary* page, double& width, double& height) {
  width = 612;
  height = 792;
  if (page == nullptr) return;
  auto* box = As<TPDFArray>(InheritedAttribute(page, "MediaBox"));
  if (box == nullptr) {
    const std::int64_t values[] = {0, 0, 612, 792};
    page->SetItem("MediaBox", doc_.ObjectPool().NewArrayOfIntegers(values));
    return;
  }
  // A MediaBox that is no rectangle: the size of another box, as the
  // renderer takes it, else the letter page.
  double v[4] = {0, 0, 612, 792};
  for (const char* name : {"MediaBox", "CropBox", "TrimBox", "ArtBox", "BleedBox"})
    if (LookupPageBox(doc_, page, name, v)) break;
  width = v[2] - v[0];
  height = v[3] - v[1];
}

TPDFIndRef* TPDFPageTree::NewDrawingLayer() {
  TPDFStructure& pool = doc_.ObjectPool();
  TPDFStream* stream = pool.NewStream();
  stream->Dictionary()->SetItem("LC", pool.NewName("iSTX"));
  stream->SetRawData("");
  return doc_.AddObject(stream);
}

// Brings /Contents into one shape, an array of stream references ending in a drawing layer, then
// lists its streams. It may therefore change the page even when the caller only wants to look at
// it. Selecting the same page again reuses the layer it already has.
void TPDFPageTree::SelectWorkingPage(int number) {
  TPDFDictionary* page = FindPage(number);
  if (page == nullptr) return;
  TPDFStructure& pool = doc_.ObjectPool();
  // merged_ holds only while the same page stays selected. Moving to another page makes the size
  // limit for drawing layers count again.
  if (number != workingNumber_ || page != workingPage_) merged_ = false;

  TPDFObject* contents = page->Lookup("Contents");
  TPDFArray* array = nullptr;
  if (contents == nullptr) {
    array = pool.NewArray();
    array->Add(NewDrawingLayer());
    page->SetItem("Contents", array);
  } else if (As<TPDFIndRef>(contents) != nullptr) {
    // A reference to an array is edited in place, so every page that shares the array sees the
    // change. A reference to anything else becomes the first element of a new array.
    array = doc_.ResolveAs<TPDFArray>(contents);
    if (array == nullptr) {
      array = pool.NewArray();
      page->SetItem("Contents", array);  // the old reference is still held
      array->Add(contents);
    }
  } else if ((array = As<TPDFArray>(contents)) == nullptr) {
    // A direct value that is neither a reference nor an array cannot be a content stream, which
    // must be indirect, so an empty array takes its place.
    array = pool.NewArray();
    page->SetItem("Contents", array);
  }

  auto* last = doc_.ResolveAs<TPDFStream>(array->Item(static_cast<std::ptrdiff_t>(array->Count()) - 1));
  // A layer of exactly 500000 raw bytes is still used; one byte more brings a fresh one. Merged
  // content is exempt, since adding a layer because of its size would split the page again right
  // after the merge.
  if (last == nullptr || !IsDrawingLayer(last) || (last->RawData().size() > kDrawingLayerLimit && !merged_))
    array->Add(NewDrawingLayer());

  // Every element ends up as a stream here, so workingContents_[i] matches element i of the array.
  // MergeContents depends on that match when it keeps only the first of each.
  workingContents_.clear();
  for (std::size_t i = 0; i < array->Count(); ++i) {
    auto* stream = doc_.ResolveAs<TPDFStream>(array->Item(static_cast<std::ptrdiff_t>(i)));
    if (stream == nullptr) {
      TPDFObject* lost = array->Item(static_cast<std::ptrdiff_t>(i));
      TPDFStream* empty = pool.NewStream();
      empty->SetRawData("");
      TPDFIndRef* standIn = doc_.AddObject(empty);
      // The content the element named is not known to be empty: say so for
      // whoever draws the page.
      if (auto* ref = As<TPDFIndRef>(lost))
        doc_.Diagnostics().Add(TPDFDiagnosticKind::ObjectSkipped,
                               "an empty stream stands in for the page content " +
                                   std::to_string(ref->RefObjectNumber()) + " " +
                                   std::to_string(ref->RefGeneration()) + " R, which cannot be read",
                               standIn->RefObjectNumber());
      array->Replace(static_cast<std::ptrdiff_t>(i), standIn);
      stream = empty;
    }
    workingContents_.push_back(stream);
  }
  workingNumber_ = number;
  workingPage_ = page;
}

// The dictionary may belong to the parent node and so be shared with sibling pages: an entry added
// to it shows up for them too. A new one is made on the page when the value found is no
// dictionary.
TPDFDictionary* TPDFPageTree::WorkingPageResources() {
  if (workingPage_ == nullptr) return nullptr;
  TPDFObject* value = workingPage_->Lookup("Resources");
  if (value == nullptr) {
    if (auto* parent = doc_.ResolveAs<TPDFDictionary>(workingPage_->Lookup("Parent")))
      value = parent->Lookup("Resources");
  }
  if (auto* dict = doc_.ResolveAs<TPDFDictionary>(value)) return dict;
  TPDFDictionary* dict = doc_.ObjectPool().NewDictionary();
  workingPage_->SetItem("Resources", dict);
  return dict;
}

// The public form drops the reach index because streams change. DeletePages calls MergeContents
// directly, so that its index survives from one deletion to the next.
void TPDFPageTree::MergeWorkingPageContents() {
  InvalidateReach();
  MergeContents();
}

void TPDFPageTree::MergeContents() {
  if (workingPage_ == nullptr || workingContents_.empty()) return;
  std::string joined;
  // Everything is decoded before any stream is emptied. The space keeps tokens apart where streams
  // meet: "10" at the end of one and "20 m" at the start of the next must not become "1020 m".
  for (std::size_t i = 0; i < workingContents_.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += workingContents_[i]->Decode();
  }
  for (TPDFStream* stream : workingContents_) stream->SetData("", false);
  TPDFStream* first = workingContents_.front();
  // The q and Q pair restores the graphics state at the end, so whatever is drawn later does not
  // inherit the old content's matrix, colours or clipping. /DecodeParms described the former
  // encoded bytes and must go with them.
  first->SetData("q\n" + joined + "\nQ\n", false);
  first->Dictionary()->RemoveItem("DecodeParms");
  first->Dictionary()->SetItem("LC", doc_.ObjectPool().NewName("iSTX"));
  if (auto* array = doc_.ResolveAs<TPDFArray>(workingPage_->Lookup("Contents")))
    while (array->Count() > 1) array->Delete(static_cast<std::ptrdiff_t>(array->Count()) - 1);
  workingContents_.resize(1);
  merged_ = true;
}

// A negative delta applies only where the count is above 0, and the result never drops below 0: 3
// with -1 gives 2, while 0 stays 0. A positive delta creates a missing /Count. The seen set keeps
// a /Parent loop from counting a node twice.
void TPDFPageTree::AdjustCounts(TPDFDictionary* node, int delta) {
  TPDFStructure& pool = doc_.ObjectPool();
  std::unordered_set<TPDFDictionary*> seen;
  for (int depth = 0; node != nullptr && depth <= kMaxPageTreeDepth; ++depth) {
    if (!seen.insert(node).second) break;
    std::int64_t count = node->GetInteger("Count", 0);
    if (delta > 0 || count > 0) {
      std::int64_t updated = std::max<std::int64_t>(0, count + delta);
      if (auto* number = doc_.ResolveAs<TPDFNumeric>(node->Lookup("Count")))
        number->SetValue(static_cast<double>(updated));
      else
        node->SetItem("Count", pool.NewNumeric(static_cast<double>(updated)));
    }
    node = doc_.ResolveAs<TPDFDictionary>(node->Lookup("Parent"));
  }
}

namespace {

// Every stream that can be reached from the start objects by any road except
// /Parent links and other pages or page-tree nodes (a kept page's
// annotations, patterns, soft masks, nested forms, inherited resources...).
// False when the walk grew beyond its bound: nothing is then known to be
// unreachable.
bool CollectReachable(TPDFDocument& doc, const std::vector<TPDFObject*>& starts,
                      std::unordered_set<const TPDFObject*>& reached) {
  // An explicit stack replaces recursion, so deeply nested objects cannot exhaust the call stack.
  // startSet lets a page serve as a start although its type would otherwise bar it.
  std::vector<TPDFObject*> work;
  std::unordered_set<const TPDFObject*> startSet(starts.begin(), starts.end());
  for (TPDFObject* s : starts)
    if (s != nullptr && reached.insert(s).second) work.push_back(s);
  auto push = [&](TPDFObject* value) {
    TPDFObject* target = doc.Resolve(value);
    if (target == nullptr || reached.count(target) > 0) return;
    // Other pages are passed over without being marked. Otherwise a link annotation naming another
    // page would make that page's fonts and images look as if this page used them.
    if (auto* dict = As<TPDFDictionary>(target); dict != nullptr && startSet.count(dict) == 0) {
      std::string type = dict->TypeName();
      if (type == "Page" || type == "Pages") return;
    }
    reached.insert(target);
    work.push_back(target);
  };
  while (!work.empty()) {
    if (reached.size() > kMaxReachWalkObjects) return false;
    TPDFObject* obj = work.back();
    work.pop_back();
    if (auto* stream = As<TPDFStream>(obj)) obj = stream->Dictionary();
    if (auto* dict = As<TPDFDictionary>(obj)) {
      for (std::size_t i = 0; i < dict->Count(); ++i) {
        TPDFPair pair = dict->Pair(static_cast<std::ptrdiff_t>(i));
        if (pair.Key == nullptr || pair.Key->Value() == "Parent") continue;
        push(pair.Value);
      }
    } else if (auto* array = As<TPDFArray>(obj)) {
      for (std::size_t i = 0; i < array->Count(); ++i) push(array->Item(static_cast<std::ptrdiff_t>(i)));
    }
  }
  return true;
}

}  // namespace

// Needs slots with their Page filled, so releasing must be off. reachValid_ is set first so that a
// build that outgrows its bound is not tried again at each deletion; reachKnown_ then stays false
// and nothing is purged.
bool TPDFPageTree::BuildReachIndex(const std::vector<PageSlot>& slots) {
  InvalidateReach();
  reachValid_ = true;
  std::size_t budget = 0;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    // Kept pages are not selected here: a drawing layer on every page would
    // only make the saved file larger.
    TPDFDictionary* page = slots[i].Page;
    auto [entry, fresh] = pageReach_.try_emplace(page);
    if (fresh) {
      std::vector<TPDFObject*> starts{page};
      for (const char* key : {"Resources", "MediaBox", "CropBox", "Rotate"})
        starts.push_back(InheritedAttribute(page, key));
      std::unordered_set<const TPDFObject*> reached;
      if (!CollectReachable(doc_, starts, reached)) return false;
      entry->second.assign(reached.begin(), reached.end());
      // The bound applies to the sum over all pages as well as to each single walk, since the
      // object lists of all pages are kept in memory together.
      budget += reached.size();
      if (budget > kMaxReachWalkObjects) return false;
    }
    // A page listed twice in the tree counts twice.
    for (const TPDFObject* obj : entry->second) ++reachCount_[obj];
  }
  // Document-level roads (forms, outline, names) count as kept for good.
  TPDFDictionary* catalog = doc_.Catalog();
  std::vector<TPDFObject*> starts;
  for (std::size_t i = 0; i < catalog->Count(); ++i) {
    TPDFPair pair = catalog->Pair(static_cast<std::ptrdiff_t>(i));
    if (pair.Key != nullptr && pair.Key->Value() != "Pages") starts.push_back(pair.Value);
  }
  std::unordered_set<const TPDFObject*> reached;
  if (!CollectReachable(doc_, starts, reached)) return false;
  for (const TPDFObject* obj : reached) ++reachCount_[obj];
  reachKnown_ = true;
  return true;
}

// Works in a fixed order: lower the reach counts, purge resources, empty contents, and only then
// unhook. Page numbers stay valid until the end because the cached list is cleared last. With 10
// pages, start 8 and count 5, end is 10 and pages 8 to 10 go.
void TPDFPageTree::DeletePages(int start, int count) {
  SetReleasePages(false);  // the deletion works on the loaded pages
  const int total = PageCount();
  if (root_ == nullptr || start < 1 || count < 1 || start > total) return;
  const int end = std::min(total, start + count - 1);
  const std::vector<PageSlot> slots = CollectPages();
  if (!reachValid_) BuildReachIndex(slots);

  // What the deleted pages reach stops counting; whatever is left at zero is
  // reached by no kept page and by nothing at document level.
  for (int n = start; n <= end && static_cast<std::size_t>(n) <= slots.size(); ++n) {
    auto entry = pageReach_.find(slots[static_cast<std::size_t>(n) - 1].Page);
    if (entry == pageReach_.end()) continue;
    // A stream used by pages 3 and 5 has a count of 2: deleting page 3 leaves 1 and keeps it,
    // deleting page 5 later brings it to 0.
    for (const TPDFObject* obj : entry->second) --reachCount_[obj];
  }
  // Without a complete index nothing counts as unreached. With one, a stream it does not list
  // does, such as a drawing layer that SelectWorkingPage added after the build.
  auto unreached = [&](const TPDFObject* obj) {
    if (!reachKnown_) return false;
    auto it = reachCount_.find(obj);
    return it == reachCount_.end() || it->second <= 0;
  };

  // Purge resource streams that only the deleted pages reach.
  static constexpr const char* kResourceKinds[] = {"Font",      "XObject", "Properties",
                                                   "ExtGState", "Shading", "ColorSpace"};
  std::vector<TPDFStream*> purge;
  std::unordered_set<const TPDFObject*> collected;
  for (int n = start; n <= end && reachKnown_; ++n) {
    SelectWorkingPage(n);
    if (workingPage_ == nullptr) continue;
    TPDFDictionary* resources = WorkingPageResources();
    for (const char* kind : kResourceKinds) {
      auto* group = doc_.ResolveAs<TPDFDictionary>(resources->Lookup(kind));
      if (group == nullptr) continue;
      for (std::size_t i = 0; i < group->Count(); ++i) {
        // Only entries that are streams themselves qualify. A font entry is a dictionary, and the
        // loop does not descend into it.
        auto* stream = doc_.ResolveAs<TPDFStream>(group->Pair(static_cast<std::ptrdiff_t>(i)).Value);
        if (stream != nullptr && unreached(stream) && collected.insert(stream).second)
          purge.push_back(stream);
      }
    }
  }
  for (TPDFStream* stream : purge) {
    stream->SetData("123", false);
    stream->Dictionary()->RemoveItem("DecodeParms");
  }

  // Empty the contents of the deleted pages, unless a kept page draws one of
  // the same content streams.
  for (int n = start; n <= end; ++n) {
    SelectWorkingPage(n);
    // SelectWorkingPage keeps the former page when it cannot find the number, so this test stops
    // the loop from emptying the wrong page.
    if (workingPage_ == nullptr || workingNumber_ != n) continue;
    bool shared = false;
    // One stream still in use is enough to leave the page's contents alone, because merging would
    // empty all of them.
    for (const TPDFStream* stream : workingContents_) shared = shared || !unreached(stream);
    if (shared) continue;
    MergeContents();
    if (!workingContents_.empty()) workingContents_.front()->SetData("", false);
  }

  // Unhook them from the tree.
  for (int n = start; n <= end; ++n) {
    if (static_cast<std::size_t>(n) > slots.size()) break;
    const PageSlot& slot = slots[static_cast<std::size_t>(n) - 1];
    if (slot.Kid == nullptr || slot.Holder == nullptr) continue;
    auto* kids = doc_.ResolveAs<TPDFArray>(slot.Holder->Lookup("Kids"));
    if (kids == nullptr) continue;
    kids->Remove(slot.Kid, false);
    // Lowered page by page, since the deleted pages may hang under different nodes.
    AdjustCounts(slot.Holder, -1);
  }
  ClearCache();
  workingNumber_ = 0;
  workingPage_ = nullptr;
  workingContents_.clear();
}

// Position is clamped: in a document of 3 pages, 9 becomes 4 and appends. The new pages go beside
// an anchor page, in the same node: before page Position, or after the last page when appending.
// An empty tree has no anchor and uses the root's /Kids.
void TPDFPageTree::InsertBlankPages(int position, int count, double width, double height) {
  SetReleasePages(false);
  if (root_ == nullptr || count < 1) return;
  InvalidateReach();
  count = std::min(count, kMaxPagesPerOperation);
  TPDFStructure& pool = doc_.ObjectPool();
  const int total = PageCount();
  position = std::clamp(position, 1, total + 1);
  TPDFDictionary* holder = root_;
  std::size_t index = 0;
  auto* rootKids = doc_.ResolveAs<TPDFArray>(root_->Lookup("Kids"));
  if (rootKids == nullptr) {
    rootKids = pool.NewArray();
    root_->SetItem("Kids", rootKids);
  }
  index = rootKids->Count();
  const int anchor = position <= total ? position : total;
  if (anchor >= 1 && FindPage(anchor) != nullptr && last_.Kid != nullptr && last_.Holder != nullptr) {
    if (auto* kids = doc_.ResolveAs<TPDFArray>(last_.Holder->Lookup("Kids"))) {
      for (std::size_t i = 0; i < kids->Count(); ++i)
        if (kids->Item(static_cast<std::ptrdiff_t>(i)) == last_.Kid) {
          holder = last_.Holder;
          index = position <= total ? i : i + 1;
          break;
        }
    }
  }
  auto* kids = doc_.ResolveAs<TPDFArray>(holder->Lookup("Kids"));
  const double box[] = {0, 0, width, height};
  for (int i = 0; i < count; ++i) {
    TPDFDictionary* page = pool.NewDictionary();
    page->SetItem("Type", pool.NewName("Page"));
    // A /Parent entry is a reference, which needs an object number, so it is written only when the
    // holder has one.
    if (holder->Indirect())
      page->SetItem("Parent", pool.NewRef(holder->ObjectNumber(), holder->Generation()));
    page->SetItem("MediaBox", pool.NewArrayOfReals(box));
    page->SetItem("CropBox", pool.NewArrayOfReals(box));
    // An own dictionary keeps WorkingPageResources from falling back on the parent's, which other
    // pages may share.
    page->SetItem("Resources", pool.NewDictionary());
    kids->Insert(static_cast<std::ptrdiff_t>(index + static_cast<std::size_t>(i)), doc_.AddObject(page));
  }
  AdjustCounts(holder, count);
  // The cached list must go before the selection, which looks the number up again and so lands on
  // the first of the new pages.
  ClearCache();
  SelectWorkingPage(position);
}

}  // namespace leafcutter::engine
