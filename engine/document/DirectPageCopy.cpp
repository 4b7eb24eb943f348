// Page copy by direct access.
#include "engine/document/DirectPageCopy.h"

#include <algorithm>
#include <optional>
#include <span>
#include <stdexcept>

#include "engine/document/DirectWriter.h"
#include "engine/document/DocumentInfo.h"
#include "engine/document/DocumentLimits.h"
#include "engine/document/PageRanges.h"
#include "engine/document/RemovedPageLeftovers.h"
#include "engine/objects/CryptoPrimitives.h"
#include "engine/objects/EngineLimits.h"
#include "engine/objects/ObjectEncryption.h"

namespace leafcutter::engine {

namespace {

// Calls fn with every reference reached from obj (document order), through
// dictionaries, arrays and stream dictionaries; nesting is bounded.
template <class Fn>
void ForEachRef(TPDFObject* obj, Fn&& fn, int depth = 0) {
  // References are reported but not followed, so a cycle between objects cannot loop here; only
  // directly nested values recurse. What lies below kMaxNestingDepth is skipped without an error,
  // so references down there are not reported.
  if (obj == nullptr || depth > kMaxNestingDepth) return;
  switch (obj->Kind()) {
    case TPDFObjectKind::IndRef:
      fn(*static_cast<TPDFIndRef*>(obj));
      break;
    case TPDFObjectKind::Array: {
      auto* a = static_cast<TPDFArray*>(obj);
      for (std::size_t i = 0; i < a->Count(); ++i)
        ForEachRef(a->Item(static_cast<std::ptrdiff_t>(i)), fn, depth + 1);
      break;
    }
    case TPDFObjectKind::Dictionary: {
      auto* d = static_cast<TPDFDictionary*>(obj);
      for (std::size_t i = 0; i < d->Count(); ++i)
        ForEachRef(d->Pair(static_cast<std::ptrdiff_t>(i)).Value, fn, depth + 1);
      break;
    }
    case TPDFObjectKind::Stream:
      // Only the stream's dictionary is searched. References are objects of the dictionary, not of
      // the data bytes.
      ForEachRef(static_cast<TPDFStream*>(obj)->Dictionary(), fn, depth + 1);
      break;
    default:
      break;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Plan

TDirectCopyPlan::TDirectCopyPlan(TDirectFileInfo& info) : info_(info), reader_(info.Reader()) {
  // Both pools need the reader before anything is read into them, because later lookups such as
  // Lookup("Kids", true) have to get from a reference to its object.
  reader_.AttachResolver(pool_);
  reader_.AttachResolver(scratch_);
  TPDFIndRef* rootRef = reader_.TrailerReference("Root");
  if (rootRef == nullptr) throw TPDFError(TPDFErrorKind::NoCatalog, "the trailer has no /Root reference");
  catalogNumber_ = rootRef->RefObjectNumber();
  catalog_ = ReadCopy(catalogNumber_);
  if (catalog_ == nullptr)
    throw TPDFError(TPDFErrorKind::NoCatalog, "the catalog cannot be read", catalogNumber_);
  auto* pagesRef = As<TPDFIndRef>(catalog_->Lookup("Pages", false));
  if (pagesRef == nullptr)
    throw TPDFError(TPDFErrorKind::NoPageTree, "the catalog has no /Pages reference", catalogNumber_);
  rootNumber_ = pagesRef->RefObjectNumber();
  // Catalog and root node are edited separately and stored in replacements_ under their own
  // numbers. With one number for both, the second entry would overwrite the first.
  if (rootNumber_ == catalogNumber_)
    throw TPDFError(TPDFErrorKind::NoPageTree, "/Pages names the catalog itself", catalogNumber_);
  root_ = ReadCopy(rootNumber_);
  if (root_ == nullptr)
    throw TPDFError(TPDFErrorKind::NoPageTree, "the root /Pages node cannot be read", rootNumber_);
  if (PageTreeRole(*root_) != TPageTreeRole::Node)
    throw TPDFError(TPDFErrorKind::NoPageTree, "/Pages names no page tree node", rootNumber_);
  // Numbers for repeated pages start above every input number, so they cannot collide with an
  // input object. If the highest input number is 50, the first extra page copy becomes 51.
  nextExtraNumber_ = reader_.HighestObjectNumber() + 1;
  // The pages the tree holds, found by the walk every road shares.
  TPDFStructure walkPool;
  reader_.AttachResolver(walkPool);
  {
    // The inner block ends the source's life before walkPool goes away, since the source holds a
    // reference to that pool and releases what it read there.
    TDirectPageTreeSource source(reader_, walkPool);
    WalkPageTree(source, *root_, rootNumber_, catalogNumber_, [&](const TPageTreeLeaf& leaf) {
      pages_.push_back({leaf.Number, leaf.HolderNumber, leaf.Index});
    });
  }
  reader_.AttachResolver(scratch_);
  // Only the count is capped; pages_ keeps every leaf the walk found. CopyPlannedPages checks page
  // numbers against this capped count, while PageObject and PlanExtraction check against
  // pages_.size().
  pageCount_ = static_cast<int>(std::min<std::size_t>(pages_.size(), kMaxPagesPerOperation));
}

// Reads a dictionary into pool_, so it lives as long as the plan and may be edited. It is
// decrypted here, once: the copy loop takes replacements as plain objects and encrypts them under
// their output number without another DecryptRead. Anything that is not a dictionary is freed and
// gives nullptr.
TPDFDictionary* TDirectCopyPlan::ReadCopy(std::int32_t number) {
  TPDFObject* obj = reader_.ReadObject(number, &pool_);
  auto* dict = As<TPDFDictionary>(obj);
  if (dict == nullptr) {
    if (obj != nullptr) obj->FreeTree();
    return nullptr;
  }
  info_.DecryptRead(dict, number);
  return dict;
}

void TDirectCopyPlan::Report(int percent) {
  if (OnProgress) OnProgress(percent);
}

// 0 means the object is not in the output. It cannot be mistaken for a real result because output
// numbers are k + 1 and so start at 1.
std::int32_t TDirectCopyPlan::MapNumber(std::int32_t number) const {
  auto it = map_.find(number);
  return it == map_.end() ? 0 : it->second;
}

// Takes a page number counted from 1. In a tree of three pages, 3 reads pages_[2], while 0 and 4
// both give 0, which callers treat as no page.
std::int32_t TDirectCopyPlan::PageObject(int page) const {
  if (page < 1 || static_cast<std::size_t>(page) > pages_.size()) return 0;
  return pages_[static_cast<std::size_t>(page) - 1].Number;
}

// Moves the given input objects to the front of the plan, so that their output numbers become 1,
// 2, ... in the given order. With extract_ {10, 20, 30, 40} and numbers {30, 10} the result is
// {30, 10, 20, 40}, and 20 now maps to 3. It needs the map_ PlanExtraction fills, and must run
// before any reference is renumbered.
bool TDirectCopyPlan::PlaceFirst(const std::vector<std::int32_t>& numbers) {
  std::unordered_set<std::int32_t> first;
  // An object that has a replacement is refused because its planned content may differ from the
  // bytes already written; unplanned and repeated numbers are refused too. All checks come before
  // the first change, so a false result leaves the plan as it was.
  for (const std::int32_t n : numbers)
    if (map_.count(n) == 0 || Replacement(n) != nullptr || !first.insert(n).second) return false;
  std::vector<std::int32_t> list = numbers;
  list.reserve(extract_.size());
  for (const std::int32_t n : extract_)
    if (first.count(n) == 0) list.push_back(n);
  extract_ = std::move(list);
  // The new list holds the same objects in another order, so this overwrites the number of every
  // planned object and leaves no stale entry in map_.
  for (std::size_t k = 0; k < extract_.size(); ++k) map_[extract_[k]] = static_cast<std::int32_t>(k + 1);
  return true;
}

TPDFObject* TDirectCopyPlan::Replacement(std::int32_t number) const {
  auto it = replacements_.find(number);
  return it == replacements_.end() ? nullptr : it->second;
}

// Climbs the /Parent chain from the page and fills in only keys the page still lacks, so the
// nearest ancestor wins. If the page has no /Rotate, its parent says 90 and its grandparent 180,
// the page gets 90.
void TDirectCopyPlan::InheritAttributes(TPDFDictionary& page) {
  // Intermediate /Pages nodes vanish from the flattened tree; what the page
  // inherited from them moves onto the page itself.
  auto* parentRef = As<TPDFIndRef>(page.Lookup("Parent", false));
  std::vector<std::int32_t> seen;
  for (int depth = 0; parentRef != nullptr && depth < kMaxPageTreeDepth; ++depth) {
    const std::int32_t n = parentRef->RefObjectNumber();
    // The walk stops at the root because that node stays the page's parent in the output, so its
    // attributes are still inherited from there. A number met before means the /Parent chain runs
    // in a circle.
    if (n == rootNumber_ || std::find(seen.begin(), seen.end(), n) != seen.end()) break;
    seen.push_back(n);
    TPDFDictionary* node = ReadCopy(n);
    if (node == nullptr) break;
    for (const char* key : kInheritedPageKeys) {
      if (page.Lookup(key, false) != nullptr) continue;
      // Going through text gives the page its own copy instead of sharing the node's object.
      // References in it still carry input numbers, which the copy renumbers later like the
      // others.
      if (TPDFObject* value = node->Lookup(key, false)) page.SetItem(key, pool_.ParseText(value->Text()));
    }
    parentRef = As<TPDFIndRef>(node->Lookup("Parent", false));
  }
}

// Makes all edits first (new /Kids, page replacements, dropped outlines, pruning) and only then
// collects what the catalog and the information dictionary reach. Collect follows references as
// the edited objects hold them, so an edit made after it could leave needless objects in the plan
// or needed ones out. map_ is filled last, once the list is complete.
void TDirectCopyPlan::PlanExtraction(const std::vector<int>& pageList, bool dropOutlines) {
  replacements_[catalogNumber_] = catalog_;
  replacements_[rootNumber_] = root_;
  const int count = static_cast<int>(pageList.size());
  // Taken before /Kids is replaced below: the pruning source starts from this value to find the
  // pages of the input, which the new array no longer lists.
  inputKids_ = root_->Lookup("Kids");
  TPDFObject* kidsValue = root_->Lookup("Kids", true);
  if (As<TPDFArray>(kidsValue) != nullptr) {
    TPDFArray* newKids = pool_.NewArray();
    std::vector<PagePlace> places;
    std::vector<std::int32_t> numbers;  // per placed page: its number in the plan
    std::unordered_set<std::int32_t> placed;
    for (int i = 0; i < count; ++i) {
      // The first loop reports 0 to 33 and the second 33 to 66. With four pages and i = 2, this
      // gives 2 * 33 / 4 = 16 and the second loop 16 + 33 = 49.
      Report(i * 33 / count);
      const int wanted = pageList[static_cast<std::size_t>(i)];
      if (wanted < 1 || static_cast<std::size_t>(wanted) > pages_.size()) continue;
      const PagePlace place = pages_[static_cast<std::size_t>(wanted) - 1];
      // A leaf without an object number cannot be named in /Kids. One that shares the number of
      // the root or the catalog would overwrite that object's edited copy in replacements_.
      if (place.Number == 0 || place.Number == rootNumber_ || place.Number == catalogNumber_) continue;
      // A page object may sit in the tree only once: a repeated page becomes
      // a copy of it under a number above the input's (sharing its content).
      std::int32_t number = place.Number;
      // If page 2 is object 12, the highest input number is 50 and the list is {2, 2}, /Kids gets
      // 12 and 51. Both go into selected_, otherwise Collect would take them for pages left out.
      if (!placed.insert(place.Number).second) number = nextExtraNumber_++;
      newKids->Add(pool_.NewRef(number, 0));
      selected_.insert(number);
      places.push_back(place);
      numbers.push_back(number);
    }
    Report(33);
    for (std::size_t i = 0; i < places.size(); ++i) {
      Report(static_cast<int>(i) * 33 / count + 33);
      const std::int32_t n = places[i].Number;
      TPDFObject* original = Replacement(n);
      // A differing number marks a repeat. The first use of the page comes earlier in places, so
      // its replacement, when the page could be read, already has the inherited attributes and the
      // new /Parent, and the text copy takes both over.
      if (numbers[i] != n) {
        if (original != nullptr) replacements_[numbers[i]] = pool_.ParseText(original->Text());
        continue;
      }
      TPDFDictionary* page = ReadCopy(n);
      if (page == nullptr) continue;
      InheritAttributes(*page);
      // The intermediate nodes are not kept as parents, so the page must name the root directly.
      // This has to follow InheritAttributes, which climbs through the old /Parent.
      page->SetItem("Parent", pool_.NewRef(rootNumber_, 0));
      replacements_[n] = page;
    }
    placedPages_ = static_cast<int>(places.size());
    root_->SetItem("Kids", newKids);
    root_->SetItem("Count", pool_.NewNumeric(static_cast<double>(placedPages_)));
  } else {
    root_->SetItem("Count", pool_.NewNumeric(static_cast<double>(count)));
  }
  // Removed before Collect so that objects reached only through the outlines stay out of the plan.
  if (dropOutlines) catalog_->RemoveItem("Outlines");
  PruneLeftovers();
  // The catalog goes first and takes the front of extract_. The second call, for the information
  // dictionary, adds only what the first did not list.
  Collect(catalogNumber_);
  Report(88);
  if (TPDFIndRef* infoRef = reader_.TrailerReference("Info")) Collect(infoRef->RefObjectNumber());
  Report(100);
  for (std::size_t k = 0; k < extract_.size(); ++k) map_[extract_[k]] = static_cast<std::int32_t>(k + 1);
}

// The plan as a pruning source: replacements are the objects written.
class TDirectLeftoverSource final : public TPDFLeftoverSource {
 public:
  explicit TDirectLeftoverSource(TDirectCopyPlan& plan) : p_(plan) {
    p_.reader_.AttachResolver(peek_);
    for (std::int32_t n : plan.selected_) kept_.push_back(n);
    // Sorted so that the pruning gets the kept pages by ascending object number, whatever order
    // selected_ yields them in.
    std::sort(kept_.begin(), kept_.end());
  }

  TPDFDictionary* Catalog() override { return p_.catalog_; }
  // Hands out an object the pruning may change. On first use it is read, decrypted and entered in
  // replacements_, so later calls return the same object and the copy writes it with its changes.
  // The /Encrypt dictionary is withheld.
  TPDFObject* Object(std::int32_t number) override {
    if (TPDFObject* obj = p_.Replacement(number)) return obj;
    if (number <= 0 || number == p_.info_.EncryptObjectNumber()) return nullptr;
    TPDFObject* obj = p_.reader_.ReadObject(number, &p_.pool_);
    if (obj == nullptr) return nullptr;
    p_.info_.DecryptRead(obj, number);
    p_.replacements_[number] = obj;
    return obj;
  }
  // For looking only: an object without a replacement is read into peek_ and does not join the
  // plan, so changes to it would be lost. The next such read clears peek_, which makes the earlier
  // pointer invalid.
  TPDFObject* Peek(std::int32_t number) override {
    if (TPDFObject* obj = p_.Replacement(number)) return obj;
    if (number <= 0 || number == p_.info_.EncryptObjectNumber()) return nullptr;
    peek_.Clear();
    TPDFObject* obj = p_.reader_.ReadObject(number, &peek_);
    if (obj != nullptr) p_.info_.DecryptRead(obj, number);
    return obj;
  }
  const std::vector<std::int32_t>& KeptPages() override { return kept_; }
  const std::vector<std::int32_t>& RemovedPages() override {
    // Built on the first call, since it means walking the whole input tree. The optional tells a
    // list not yet built from one that is built and empty.
    if (!removed_) {
      removed_.emplace();
      for (std::int32_t n : InputPages())
        if (p_.selected_.count(n) == 0) removed_->push_back(n);
    }
    return *removed_;
  }
  // Judges by the object's /Type, so a page object that no tree node lists counts as removed too.
  // The answer is kept per number; InputPages also records the leaves it finds, including those
  // without a /Type, which this test alone would not recognise.
  bool IsRemovedPage(std::int32_t number) override {
    if (number <= 0 || p_.selected_.count(number) > 0) return false;
    if (auto it = pageKind_.find(number); it != pageKind_.end()) return it->second;
    auto* dict = As<TPDFDictionary>(p_.reader_.ReadObject(number));
    const bool page = dict != nullptr && dict->TypeName() == "Page";
    pageKind_.emplace(number, page);
    return page;
  }

 private:
  // Every page of the input's tree (nodes met twice end their branch).
  std::vector<std::int32_t> InputPages() {
    std::vector<std::int32_t> pages;
    // The root is entered at the start, so a kid that points back to it ends its branch. Only
    // inner nodes are tracked here, not leaves.
    std::unordered_set<std::int32_t> nodes{p_.rootNumber_};
    std::vector<std::pair<TPDFObject*, int>> stack;  // a node's /Kids value and its depth
    // Accepts /Kids as a direct array or as a reference to one. Kids that are not references are
    // passed over, as they have no object number to report.
    auto kidNumbers = [&](TPDFObject* kids) {
      std::vector<std::int32_t> numbers;
      if (auto* ref = As<TPDFIndRef>(kids)) kids = p_.reader_.ReadObject(ref->RefObjectNumber());
      if (auto* array = As<TPDFArray>(kids))
        for (std::size_t i = 0; i < array->Count(); ++i)
          if (auto* kid = As<TPDFIndRef>(array->Item(static_cast<std::ptrdiff_t>(i))))
            numbers.push_back(kid->RefObjectNumber());
      return numbers;
    };
    std::vector<std::pair<std::int32_t, int>> todo;
    for (std::int32_t n : kidNumbers(p_.inputKids_)) todo.emplace_back(n, 1);
    // The next node is taken from the back, so kids go in reversed to come out in document order:
    // 4, 5, 6 are stored as 6, 5, 4 and 4 is handled first.
    std::reverse(todo.begin(), todo.end());
    while (!todo.empty() && pages.size() < static_cast<std::size_t>(kMaxPagesPerOperation)) {
      const auto [n, depth] = todo.back();
      todo.pop_back();
      auto* dict = As<TPDFDictionary>(p_.reader_.ReadObject(n));
      if (dict == nullptr) continue;
      // A leaf is either typed /Page, or is not typed /Pages and has no /Kids. This way a page
      // with a missing or wrong /Type is still found.
      if (dict->TypeName() == "Page" || (dict->TypeName() != "Pages" && dict->Lookup("Kids") == nullptr)) {
        pages.push_back(n);
        pageKind_[n] = true;
        continue;
      }
      if (depth >= kMaxPageTreeDepth || !nodes.insert(n).second) continue;
      std::vector<std::int32_t> kids = kidNumbers(dict->Lookup("Kids"));
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) todo.emplace_back(*it, depth + 1);
    }
    return pages;
  }

  TDirectCopyPlan& p_;
  std::vector<std::int32_t> kept_;
  std::optional<std::vector<std::int32_t>> removed_;
  std::unordered_map<std::int32_t, bool> pageKind_;
  TPDFStructure peek_;
};

// Runs once the page replacements are in place and before Collect, which skips every number in
// gone_ and so keeps the pruned objects out of the output.
void TDirectCopyPlan::PruneLeftovers() {
  TDirectLeftoverSource source(*this);
  gone_ = RemovePageLeftovers(source);
}

// Adds all objects reachable from start to extract_, each once, parents before what they refer to.
// If 1 refers to 5 and 9, and 5 refers to 7, the order is 1, 5, 7, 9. An object that cannot be
// read is listed as well and is later written as null.
void TDirectCopyPlan::Collect(std::int32_t start) {
  std::unordered_set<std::int32_t> listed(extract_.begin(), extract_.end());
  std::unordered_set<std::int32_t> left;
  std::vector<std::int32_t> stack{start};
  // nextExtraNumber_ lies above every number in use, so the list cannot grow past the count of
  // possible objects, even when references name numbers that do not exist.
  const std::size_t limit =
      std::min<std::size_t>(kMaxExtractObjects, static_cast<std::size_t>(nextExtraNumber_));
  while (!stack.empty()) {
    const std::int32_t n = stack.back();
    stack.pop_back();
    if (n <= 0 || listed.count(n) != 0 || left.count(n) != 0 || gone_.count(n) != 0) continue;
    TPDFObject* obj = Replacement(n);
    if (obj == nullptr) {
      // Unedited objects are held one at a time; obj is valid only until the next turn, which is
      // why the references are kept as plain numbers. Nothing is decrypted because only structure
      // and references matter here.
      scratch_.Clear();
      obj = reader_.ReadObject(n, &scratch_);
    }
    auto* dict = As<TPDFDictionary>(obj);
    // A page left out is not written; references to it become null.
    if (dict != nullptr && dict->TypeName() == "Page" && selected_.count(n) == 0) {
      left.insert(n);
      continue;
    }
    // Objects not reached when the limit strikes get no output number, so references to them are
    // treated like those to left-out pages.
    if (extract_.size() >= limit) break;
    extract_.push_back(n);
    listed.insert(n);
    std::vector<std::int32_t> refs;
    ForEachRef(obj, [&](TPDFIndRef& ref) {
      if (listed.count(ref.RefObjectNumber()) == 0) refs.push_back(ref.RefObjectNumber());
    });
    // Depth first, in the order the references occur.
    for (auto it = refs.rbegin(); it != refs.rend(); ++it) stack.push_back(*it);
  }
  scratch_.Clear();
}

// ---------------------------------------------------------------------------
// Copy

std::string MakeNewFileIdentifier() {
  // The result is the raw digest, not hex text: the first digest is turned into hex, and its first
  // 8 characters are hashed again.
  const std::string seed = RandomBytes(16) + CurrentDateStamp();
  const std::string hex = BytesToHex(MD5Digest(seed));
  return MD5Digest(std::string_view(hex).substr(0, 8));
}

namespace {

// Trailer of the output, as text, with references still in input numbers.
std::string PrepareTrailer(TDirectReader& reader, TPDFStructure& pool, const std::string& identifier) {
  // Works on a copy made through text, so the reader's own trailer keeps its entries; /Encrypt,
  // for one, is still asked for later. The /Size set next is provisional, as CopyPlannedPages
  // replaces it once the objects are written.
  auto* trailer = As<TPDFDictionary>(pool.ParseText(reader.Trailer()->Text()));
  if (trailer == nullptr) throw TPDFError(TPDFErrorKind::NoCrossReference, "the trailer cannot be read");
  trailer->SetItem("Size", pool.NewNumeric(static_cast<double>(reader.HighestObjectNumber()) + 1));
  for (const char* key : {"Info", "Root"}) {
    if (trailer->Lookup(key, false) != nullptr) continue;
    if (TPDFObject* older = reader.TrailerValue(key)) trailer->SetItem(key, pool.ParseText(older->Text()));
  }
  // The trailer's /Info has to be a reference, because Collect and Renumber handle it by object
  // number. A direct value is dropped.
  if (As<TPDFIndRef>(trailer->Lookup("Info", false)) == nullptr) trailer->RemoveItem("Info");
  auto* ids = As<TPDFArray>(trailer->Lookup("ID", false));
  // In /ID the first string stands for the file's origin and the second for this state of it, so a
  // usable pair keeps its first and gets a new second. Otherwise both become the new identifier.
  if (ids != nullptr && ids->Count() >= 2 && As<TPDFString>(ids->Item(1)) != nullptr) {
    ids->Replace(1, pool.NewString(identifier, true));
  } else {
    TPDFArray* fresh = pool.NewArray();
    fresh->Add(pool.NewString(identifier, true));
    fresh->Add(pool.NewString(identifier, true));
    trailer->SetItem("ID", fresh);
  }
  // Entries of the input's cross-reference stream or chain that mean nothing
  // in the output; /Encrypt is set again by the copy when the output keeps
  // the encryption.
  for (const char* key :
       {"Prev", "DecodeParms", "Filter", "Length", "Type", "W", "Index", "XRefStm", "Encrypt"})
    trailer->RemoveItem(key);
  return trailer->Text();
}

// References followed inside an /Encrypt dictionary, at most.
constexpr int kMaxEncryptNesting = 8;

// A copy of an /Encrypt value, read raw (it is never encrypted), with the
// references inside it replaced by what they lead to: the output has no
// other place for the objects they name.
TPDFObject* InlineReferences(TDirectReader& reader, TPDFStructure& pool, TPDFObject* obj, int depth = 0) {
  // Every step counts as a level, whether into a container or through a reference, so references
  // that lead in a circle end here too. The nullptr makes the caller put null in an array or drop
  // the dictionary entry.
  if (obj == nullptr || depth > kMaxEncryptNesting) return nullptr;
  if (auto* ref = As<TPDFIndRef>(obj))
    return InlineReferences(reader, pool, reader.ReadObject(ref->RefObjectNumber(), &pool), depth + 1);
  if (auto* array = As<TPDFArray>(obj)) {
    for (std::size_t i = 0; i < array->Count(); ++i) {
      const auto at = static_cast<std::ptrdiff_t>(i);
      TPDFObject* item = InlineReferences(reader, pool, array->Item(at), depth + 1);
      // An array keeps its length, since the position of an item can carry meaning; a dictionary
      // can simply lose the entry.
      array->Replace(at, item != nullptr ? item : pool.NewNull());
    }
  } else if (auto* dict = As<TPDFDictionary>(obj)) {
    // The keys are gathered first because SetItem and RemoveItem change the dictionary, which
    // would upset a loop running over its pairs.
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < dict->Count(); ++i)
      if (const TPDFPair pair = dict->Pair(static_cast<std::ptrdiff_t>(i)); pair.Key != nullptr)
        keys.emplace_back(pair.Key->Value());
    for (const std::string& key : keys) {
      TPDFObject* value = InlineReferences(reader, pool, dict->Lookup(key, false), depth + 1);
      if (value != nullptr)
        dict->SetItem(key, value);
      else
        dict->RemoveItem(key);
    }
  }
  return obj;
}

// The lowest PDF version whose readers know the cipher.
std::string_view VersionForCipher(TPDFCipherKind kind) {
  switch (kind) {
    case TPDFCipherKind::AES128:
      return "1.6";
    case TPDFCipherKind::AES256:
      return "1.7";
    default:
      return "1.4";
  }
}

// Gives references the output's numbers; one to an object the output does
// not hold becomes null (a dictionary entry goes).
void Renumber(TPDFObject* obj, const TDirectCopyPlan& plan, int depth = 0) {
  // Changes references in place and must run once per object. After a pass that turned 12 into 3,
  // a second pass would look up 3 as an input number and point the reference at some other object
  // or drop it.
  if (obj == nullptr || depth > kMaxNestingDepth) return;
  // Returns false only for a reference without an output number, which it leaves untouched for the
  // caller to replace or remove. Values that are not references count as fine.
  auto mapped = [&](TPDFObject* value) {
    auto* ref = As<TPDFIndRef>(value);
    if (ref == nullptr) return true;
    const std::int32_t number = plan.MapNumber(ref->RefObjectNumber());
    if (number != 0) ref->SetRef(number, 0);
    return number != 0;
  };
  switch (obj->Kind()) {
    case TPDFObjectKind::IndRef:
      mapped(obj);
      break;
    case TPDFObjectKind::Array: {
      auto* a = static_cast<TPDFArray*>(obj);
      for (std::size_t i = 0; i < a->Count(); ++i) {
        TPDFObject* item = a->Item(static_cast<std::ptrdiff_t>(i));
        if (As<TPDFIndRef>(item) == nullptr)
          Renumber(item, plan, depth + 1);
        else if (!mapped(item))
          a->Replace(static_cast<std::ptrdiff_t>(i), a->Pool().NewNull());
      }
      break;
    }
    case TPDFObjectKind::Dictionary: {
      auto* d = static_cast<TPDFDictionary*>(obj);
      // Removal waits until the loop is over, as taking an entry out during it would shift the
      // pairs still to come.
      std::vector<std::string> drop;
      for (std::size_t i = 0; i < d->Count(); ++i) {
        TPDFPair pair = d->Pair(static_cast<std::ptrdiff_t>(i));
        if (pair.Key == nullptr) continue;
        if (As<TPDFIndRef>(pair.Value) == nullptr)
          Renumber(pair.Value, plan, depth + 1);
        else if (!mapped(pair.Value))
          drop.push_back(pair.Key->Value());
      }
      for (const std::string& key : drop) d->RemoveItem(key);
      break;
    }
    case TPDFObjectKind::Stream:
      Renumber(static_cast<TPDFStream*>(obj)->Dictionary(), plan, depth + 1);
      break;
    default:
      break;
  }
}

}  // namespace

namespace {
int DirectCopyPagesWith(std::string_view input, bool scanOnly, std::u16string_view password,
                        const std::vector<int>* pageList, std::u16string_view rangeList, std::string& output,
                        const TDirectCopyOptions& options, bool& scanned);
int CopyWithScanRetry(std::string_view input, std::u16string_view password, const std::vector<int>* pageList,
                      std::u16string_view rangeList, std::string& output, const TDirectCopyOptions& options);
// About the size of a copy of the listed objects (object-stream members
// and what the copy adds left out), so that the output is not grown, and
// moved, step by step; never more than the input's bytes.
template <class List>
std::size_t PlannedSize(const TDirectReader& reader, const List& list) {
  constexpr std::size_t kPerObject = 20 + 32;  // its table row and its "n 0 obj ... endobj"
  std::uint64_t size = 4096;
  for (const std::int32_t n : list) {
    const TDirectReader::Entry entry = reader.EntryOf(n);
    // Two objects of 1000 and 500 bytes give 4096 + 2 * 52 + 1500 = 5700. Entries of another kind
    // than 'n' add only the fixed 52, since their bytes lie inside a container.
    size += kPerObject;
    if (entry.Kind == 'n' && entry.Length > 0) size += static_cast<std::uint64_t>(entry.Length);
  }
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(size, static_cast<std::uint64_t>(reader.FileSize()) + 4096));
}

// Where a copy goes on from: the writer of the bytes written ahead (already
// flushed), its buffer, and the input numbers of the objects they hold
// (output numbers 1, 2, ...).
struct TAheadStart {
  std::string& Out;
  TDirectWriter& Writer;
  const std::vector<std::int32_t>& Numbers;
};

int CopyPlannedPages(TDirectFileInfo& info, TDirectCopyPlan& plan, const std::vector<int>* pageList,
                     std::u16string_view rangeList, std::string& output, const TDirectCopyOptions& options,
                     const TAheadStart* start = nullptr, std::size_t* prefix = nullptr);
}  // namespace

int DirectCopyPages(std::string_view input, std::u16string_view password, std::u16string_view rangeList,
                    std::string& output, const TDirectCopyOptions& options) {
  // The null page list makes the copy use rangeList; DirectCopyPageList passes a list and an empty
  // range text instead.
  return CopyWithScanRetry(input, password, nullptr, rangeList, output, options);
}

int DirectCopyPageList(std::string_view input, std::u16string_view password, const std::vector<int>& pages,
                       std::string& output, bool scanOnly) {
  if (!scanOnly) return CopyWithScanRetry(input, password, &pages, {}, output, {});
  bool scanned = false;
  return DirectCopyPagesWith(input, true, password, &pages, {}, output, {}, scanned);
}

// For a caller that already has a TDirectFileInfo. UsePassword must have been called on it,
// because both CanDecrypt for an encrypted file and PageCount depend on that call.
int DirectCopyPageList(TDirectFileInfo& info, const std::vector<int>& pages, std::string& output,
                       const TDirectCopyOptions& options) {
  output.clear();
  if (!info.CanDecrypt()) return 404;
  // A repaired file is let through even with a count of 0. The plan walks the tree itself, and if
  // it finds no page either, the page list ends up empty and CopyPlannedPages returns 412.
  if (!info.Reader().Repaired() && info.PageCount() == 0) return 412;
  try {
    TDirectCopyPlan plan(info);
    return CopyPlannedPages(info, plan, &pages, {}, output, options);
  } catch (...) {
    return 403;
  }
}

namespace {

int CopyWithScanRetry(std::string_view input, std::u16string_view password, const std::vector<int>* pageList,
                      std::u16string_view rangeList, std::string& output, const TDirectCopyOptions& options) {
  bool scanned = false;
  const int error =
      DirectCopyPagesWith(input, false, password, pageList, rangeList, output, options, scanned);
  // Only an unreadable file (409) or one without pages (412) is worth a second try. A refused
  // password would be refused again, and a reader that had to repair the file has already scanned
  // it.
  if (error == 0 || scanned || (error != 409 && error != 412)) return error;
  // No pages through the cross-reference data: try the file's objects as a
  // scan finds them (the analysis judges such files the same way).
  std::string second;
  const int retry = DirectCopyPagesWith(input, true, password, pageList, rangeList, second, options, scanned);
  // The caller gets the first error, not the one from the retry. The retry writes to its own
  // string, so a failure there does not touch output.
  if (retry != 0) return error;
  output = std::move(second);
  return 0;
}

int DirectCopyPagesWith(std::string_view input, bool scanOnly, std::u16string_view password,
                        const std::vector<int>* pageList, std::u16string_view rangeList, std::string& output,
                        const TDirectCopyOptions& options, bool& scanned) {
  output.clear();
  try {
    TDirectReader reader(input, scanOnly);
    // Set before the first return, since CopyWithScanRetry needs it most when this attempt fails.
    scanned = reader.Repaired();
    if (reader.State() != TDirectReader::kStateReadable) return 409;
    TDirectFileInfo info(reader);
    // CheckPassword changes nothing, so a wrong password ends here before the catalog and page
    // count are read. It also turns away state 2, an /Encrypt without /V, for which it returns
    // false.
    if (info.EncryptionState() != 0 && !info.CheckPassword(password)) return 404;
    info.UsePassword(password);
    if (!info.CanDecrypt()) return 404;
    if (!scanOnly && !scanned && info.PageCount() == 0) return 412;
    TDirectCopyPlan plan(info);
    return CopyPlannedPages(info, plan, pageList, rangeList, output, options);
  } catch (...) {
    output.clear();
    return 403;
  }
}

// Plans the pages, then writes header, objects, the /Encrypt dictionary if kept, and finally the
// table with the trailer. Returns 0, 412 when no valid page is asked for, 404 when the encryption
// cannot be carried over, and 403 for other failures. With start it appends to bytes written
// earlier; prefix then receives their length, and 0 otherwise.
int CopyPlannedPages(TDirectFileInfo& info, TDirectCopyPlan& plan, const std::vector<int>* pageList,
                     std::u16string_view rangeList, std::string& output, const TDirectCopyOptions& options,
                     const TAheadStart* start, std::size_t* prefix) {
  output.clear();
  if (prefix != nullptr) *prefix = 0;
  TDirectReader& reader = info.Reader();
  auto progress = [&](int phase, int percent) {
    if (options.Progress) options.Progress(phase, percent);
  };
  try {
    TPDFStructure trailerPool;
    reader.AttachResolver(trailerPool);
    const std::string identifier = options.NewIdentifier ? options.NewIdentifier() : MakeNewFileIdentifier();
    const std::string trailerText = PrepareTrailer(reader, trailerPool, identifier);

    std::vector<int> pages;
    if (pageList == nullptr) {
      pages = ParsePageRanges(rangeList, 1, plan.PageCount(), false, true, false, false, false);
    } else {
      // Page numbers outside the document are dropped quietly, while order and repeats are kept.
      // Because of repeats the list can be longer than the document, hence the limit check below.
      for (const int page : *pageList)
        if (page >= 1 && page <= plan.PageCount()) pages.push_back(page);
    }
    if (pages.empty()) return 412;
    if (pages.size() > static_cast<std::size_t>(kMaxPagesPerOperation)) return 403;
    TPDFDictionary& catalog = plan.Catalog();
    // These entries go before PlanExtraction, so that what hangs only on them is not collected.
    catalog.RemoveItem("OpenAction");
    catalog.RemoveItem("StructTreeRoot");
    if (options.Flags & 2) {
      catalog.RemoveItem("AcroForm");
      catalog.RemoveItem("Extensions");
      catalog.RemoveItem("Perms");
    }
    // The callback refers to the local progress, so it is good only until this function returns.
    // The plan reports while PlanExtraction runs, which is within that time.
    plan.OnProgress = [&](int p) { progress(1, p); };
    plan.PlanExtraction(pages, true);
    if (plan.PlacedPages() == 0) return 403;

    // An encrypted input gives an output under the same security handler:
    // its /Encrypt dictionary and first identifier are kept, so the same
    // passwords open it with the same key, cipher and permissions; each
    // object is encrypted again under its new number.
    const bool keepEncryption = info.EncryptionState() != 0;
    const auto& list = plan.ExtractList();
    // The /Encrypt dictionary takes the first number after the planned objects: with 40 objects it
    // becomes 41.
    const auto encryptNumber = static_cast<std::int32_t>(list.size() + 1);
    // A copy, because info's own handler is still needed to decrypt input objects while this one
    // encrypts for the output with a different /Encrypt number.
    TPDFSecurityHandler outputCrypt = info.Crypt();
    TPDFObject* encryptValue = nullptr;
    if (keepEncryption) {
      encryptValue = reader.TrailerValue("Encrypt");
      if (auto* ref = As<TPDFIndRef>(encryptValue))
        encryptValue = reader.ReadObject(ref->RefObjectNumber(), &trailerPool);
      encryptValue = InlineReferences(reader, trailerPool, encryptValue);
      if (As<TPDFDictionary>(encryptValue) == nullptr) return 404;
      outputCrypt.SetEncryptObjectNumber(encryptNumber);
    }

    // Objects written ahead stay at the front, under the numbers they took.
    const bool goesOn = start != nullptr && !keepEncryption && plan.PlaceFirst(start->Numbers);
    std::string fresh;
    std::optional<TDirectWriter> freshWriter;
    std::string& out = goesOn ? start->Out : fresh;
    TDirectWriter& writer = goesOn ? start->Writer : freshWriter.emplace(fresh);
    const std::size_t ahead = goesOn ? static_cast<std::size_t>(writer.Offset()) : 0;
    out.reserve(PlannedSize(reader, std::span(list).subspan(goesOn ? start->Numbers.size() : 0)));
    // When going on, the buffer already begins with a header, written by Consider with the same
    // 1.4 that an unencrypted copy gets here.
    if (!goesOn) writer.WriteHeader(keepEncryption ? VersionForCipher(outputCrypt.Record().CipherKind) : "1.4");
    TPDFStructure objectPool;
    reader.AttachResolver(objectPool);
    // Objects already written are skipped, and k + 1 is the number map_ gives each object. With
    // two written ahead, the loop starts at k = 2 and writes object 3.
    for (std::size_t k = goesOn ? start->Numbers.size() : 0; k < list.size(); ++k) {
      progress(2, static_cast<int>((k + 1) * 100 / list.size()));
      const std::int32_t n = list[k];
      const auto number = static_cast<std::int32_t>(k + 1);
      TPDFObject* obj = plan.Replacement(n);
      // Replacements were decrypted when they were read; the others are read and decrypted here,
      // one at a time, since the pool is cleared before each read.
      if (obj == nullptr) {
        objectPool.Clear();
        obj = reader.ReadObject(n, &objectPool);
        if (obj != nullptr && n != info.EncryptObjectNumber()) info.DecryptRead(obj, n);
      }
      if (obj == nullptr) {
        // The number is already assigned and other objects may refer to it, so a null fills the
        // place instead of leaving a gap.
        writer.WriteObject(number, 0, "null");
        continue;
      }
      if (auto* ref = As<TPDFIndRef>(obj); ref != nullptr && plan.MapNumber(ref->RefObjectNumber()) == 0) {
        writer.WriteObject(number, 0, "null");
        continue;
      }
      // References get output numbers first, then strings and data are encrypted with the key of
      // the output number. An object read as 40 and written as 7 was decrypted for 40 and must be
      // encrypted for 7, or a reader would derive the wrong key.
      Renumber(obj, plan);
      if (keepEncryption && n != info.EncryptObjectNumber())
        EncryptObject(outputCrypt, outputCrypt.ObjectKey(number, 0), obj);
      writer.WriteObject(number, 0, *obj);
    }
    objectPool.Clear();
    progress(2, 100);

    auto* trailer = As<TPDFDictionary>(trailerPool.ParseText(trailerText));
    if (trailer == nullptr) return 403;
    Renumber(trailer, plan);
    if (keepEncryption) {
      // Written as plain text without EncryptObject, because a reader needs this dictionary before
      // it has a key. Its references were already resolved, so it needs no renumbering.
      writer.WriteObject(encryptNumber, 0, encryptValue->Text());
      trailer->SetItem("Encrypt", trailerPool.NewRef(encryptNumber, 0));
      // The file key of the older handlers is made from the first
      // identifier: it must stay as the input had it (empty when absent).
      auto* ids = As<TPDFArray>(trailer->Lookup("ID", false));
      if (ids != nullptr && ids->Count() >= 2)
        ids->Replace(0, trailerPool.NewString(info.Crypt().FileId(), true));
    }
    // /Size is one more than the highest object number, so a highest number of 41 gives 42. It is
    // set after the /Encrypt object, which may hold that number.
    trailer->SetItem("Size", trailerPool.NewNumeric(static_cast<double>(writer.HighestNumber()) + 1));
    writer.WriteTableAndTrailer(trailer->Text());
    // When going on, this empties the buffer owned by TDirectCopyAhead, which is one reason its
    // Finish works only once.
    output = std::move(out);
    if (prefix != nullptr) *prefix = ahead;
    return 0;
  } catch (...) {
    output.clear();
    return 403;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Copy written ahead

TDirectCopyAhead::TDirectCopyAhead(TDirectFileInfo& info)
    : info_(info),
      plan_(info),
      usable_(info.EncryptionState() == 0),
      writer_(std::make_unique<TDirectWriter>(out_)) {}

// Defined here, where TDirectWriter is a complete type, as unique_ptr needs that to delete
// writer_.
TDirectCopyAhead::~TDirectCopyAhead() = default;

// Writes the large streams of a page before the full page list is known, and returns everything
// written so far, not just what this call added. The view points into out_, so use it before the
// next call, which may move the buffer. It is empty when the page cannot be used, the file is
// encrypted or Finish has run.
std::string_view TDirectCopyAhead::AddKeptPage(int page) {
  writer_->Flushed();
  if (!usable_ || finished_) return {};
  try {
    const std::int32_t number = plan_.PageObject(page);
    if (number <= 0) return {};
    TDirectReader& reader = info_.Reader();
    TPDFStructure pool;
    auto resolve = [&](TPDFObject* value) -> TPDFObject* {
      if (auto* ref = As<TPDFIndRef>(value)) return reader.ReadObject(ref->RefObjectNumber(), &pool);
      return value;
    };
    // Resources shared by many pages are looked through once.
    auto fresh = [&](TPDFObject* value) {
      // Direct and missing values have no number to remember and pass each time; a reference
      // passes only the first time it is seen.
      auto* ref = As<TPDFIndRef>(value);
      return ref == nullptr || seenResources_.insert(ref->RefObjectNumber()).second;
    };
    auto* dict = As<TPDFDictionary>(reader.ReadObject(number, &pool));
    if (dict == nullptr) return {};
    std::vector<std::int32_t> candidates;
    auto take = [&](TPDFObject* value) {
      if (auto* ref = As<TPDFIndRef>(value)) candidates.push_back(ref->RefObjectNumber());
    };
    // Content streams are named by reference, alone or in an array.
    TPDFObject* contents = dict->Lookup("Contents", false);
    take(contents);
    if (auto* array = As<TPDFArray>(contents))
      for (std::size_t i = 0; i < array->Count(); ++i) take(array->Item(static_cast<std::ptrdiff_t>(i)));
    // The page's XObjects, from its own or an inherited /Resources.
    TPDFObject* resources = nullptr;
    TPDFDictionary* node = dict;
    // Climbs to the nearest node with /Resources. The depth bound also ends a /Parent chain that
    // runs in a circle.
    for (int depth = 0; node != nullptr && resources == nullptr && depth < kMaxPageTreeDepth; ++depth) {
      resources = node->Lookup("Resources", false);
      if (resources == nullptr) node = As<TPDFDictionary>(resolve(node->Lookup("Parent", false)));
    }
    if (auto* res = fresh(resources) ? As<TPDFDictionary>(resolve(resources)) : nullptr)
      if (auto* xobjects = fresh(res->Lookup("XObject", false))
                               ? As<TPDFDictionary>(resolve(res->Lookup("XObject", false)))
                               : nullptr)
        for (std::size_t i = 0; i < xobjects->Count(); ++i) take(xobjects->Pair(static_cast<std::ptrdiff_t>(i)).Value);
    // From here on only the object numbers in candidates are used; dict, resources and the other
    // pointers into the pool are no longer valid.
    pool.Clear();
    for (const std::int32_t n : candidates) {
      // seen_ keeps a stream shared by several pages from being written twice. It also keeps
      // numbers_ free of duplicates, which PlaceFirst would refuse.
      if (n > 0 && seen_.insert(n).second) Consider(n, pool);
      pool.Clear();
    }
  } catch (...) {
    // The buffer may now end in a half-written object, so it is given up and Finish writes the
    // whole copy afresh.
    usable_ = false;
    return {};
  }
  return out_;
}

void TDirectCopyAhead::Consider(std::int32_t number, TPDFStructure& pool) {
  TDirectReader& reader = info_.Reader();
  const TDirectReader::Entry entry = reader.EntryOf(number);
  // The length from the entry rules out small objects without reading them; the size of the real
  // data is checked again below.
  if (entry.Kind != 'n' || entry.Length < static_cast<std::int64_t>(kMinAheadBytes)) return;
  auto* stream = As<TPDFStream>(reader.ReadObject(number, &pool));
  if (stream == nullptr || stream->RawData().size() < kMinAheadBytes) return;
  // A reference would need the output's numbers, which only the plan gives.
  bool refers = false;
  // An image with /SMask 9 0 R in its dictionary, for example, is left for Finish, which knows the
  // number that object 9 will get.
  ForEachRef(stream, [&](TPDFIndRef&) { refers = true; });
  if (refers) return;
  // The header waits for the first stream that qualifies, so the buffer stays empty if none does.
  if (writer_->Offset() == 0) writer_->WriteHeader("1.4");
  // The number is the stream's place in numbers_, the same one PlaceFirst assigns later: with two
  // recorded, this becomes object 3. It is recorded only after the write has succeeded.
  writer_->WriteObject(static_cast<std::int32_t>(numbers_.size() + 1), 0, *stream);
  numbers_.push_back(number);
}

// Makes the final copy, building on the streams written ahead if the plan accepts them. prefix
// tells how many leading bytes of output are those already handed out by AddKeptPage; 0 means the
// output was written from the start and the earlier bytes do not belong to it. A second call
// returns 403.
int TDirectCopyAhead::Finish(const std::vector<int>& pages, std::string& output, std::size_t& prefix,
                             const TDirectCopyOptions& options) {
  output.clear();
  prefix = 0;
  if (finished_) return 403;
  finished_ = true;
  if (!info_.CanDecrypt()) return 404;
  if (!info_.Reader().Repaired() && info_.PageCount() == 0) return 412;
  writer_->Flushed();
  const TAheadStart start{out_, *writer_, numbers_};
  const bool goOn = usable_ && !numbers_.empty();
  const int error = CopyPlannedPages(info_, plan_, &pages, {}, output, options, goOn ? &start : nullptr, &prefix);
  if (!goOn) prefix = 0;
  return error;
}

}  // namespace leafcutter::engine
