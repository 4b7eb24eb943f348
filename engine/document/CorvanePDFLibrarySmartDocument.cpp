// Page copy by direct access.
#include "engine/document/CorvanePDFLibrarySmartDocument.h"

#include <algorithm>
#include <stdexcept>

#include "engine/document/CorvanePDFLibraryInfo.h"
#include "engine/document/CorvanePDFLibraryPageRanges.h"
#include "engine/document/CorvanePDFLibrarySmartWriter.h"
#include "engine/document/DocumentLimits.h"
#include "engine/objects/CorvanePDFLibraryDigest.h"
#include "engine/objects/EngineLimits.h"

namespace leafcutter::engine {

namespace {

// Calls fn with every reference reached from obj (document order), through
// dictionaries, arrays and stream dictionaries; nesting is bounded.
template <class Fn>
void ForEachRef(TPDFObject* obj, Fn&& fn, int depth = 0) {
  // References are handed to fn but not followed, so objects that refer to each other in a circle
  // cannot cause endless recursion. Only direct nesting deepens the walk, and whatever lies below
  // the limit is passed over silently.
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
      ForEachRef(static_cast<TPDFStream*>(obj)->Dictionary(), fn, depth + 1);
      break;
    default:
      break;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Plan

TSmartPDFDocument::TSmartPDFDocument(TSmartPDFInfo& info) : info_(info), reader_(info.Reader()) {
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
  // PlanExtraction stores the edited catalog and root node in one map keyed by object number. With
  // the same number for both, the second entry would replace the first.
  if (rootNumber_ == catalogNumber_)
    throw TPDFError(TPDFErrorKind::NoPageTree, "/Pages names the catalog itself", catalogNumber_);
  root_ = ReadCopy(rootNumber_);
  if (root_ == nullptr)
    throw TPDFError(TPDFErrorKind::NoPageTree, "the root /Pages node cannot be read", rootNumber_);
  if (PageTreeRole(*root_) != TPageTreeRole::Node)
    throw TPDFError(TPDFErrorKind::NoPageTree, "/Pages names no page tree node", rootNumber_);
  // Copies of repeated pages are numbered from here, so they cannot collide with an input object:
  // if the highest number is 120, the first copy becomes 121. Collect also derives its limit from
  // this counter.
  nextExtraNumber_ = reader_.HighestObjectNumber() + 1;
  // The pages the tree holds, found by the walk every road shares.
  TPDFStructure walkPool;
  reader_.AttachResolver(walkPool);
  {
    TSmartPageTreeSource source(reader_, walkPool);
    WalkPageTree(source, *root_, rootNumber_, catalogNumber_, [&](const TPageTreeLeaf& leaf) {
      pages_.push_back({leaf.Number, leaf.HolderNumber, leaf.Index});
    });
  }
  reader_.AttachResolver(scratch_);
  pageCount_ = static_cast<int>(std::min<std::size_t>(pages_.size(), kMaxPagesPerOperation));
}

// Returns a dictionary allocated in pool_ and already decrypted, or null if the object is missing
// or of another kind. Because of this, the copy loop in SmartCopyPagesWith must not decrypt a
// replacement again.
TPDFDictionary* TSmartPDFDocument::ReadCopy(std::int32_t number) {
  TPDFObject* obj = reader_.ReadObject(number, &pool_);
  auto* dict = As<TPDFDictionary>(obj);
  if (dict == nullptr) {
    if (obj != nullptr) obj->FreeTree();
    return nullptr;
  }
  info_.DecryptRead(dict, number);
  return dict;
}

void TSmartPDFDocument::Report(int percent) {
  if (OnProgress) OnProgress(percent);
}

std::int32_t TSmartPDFDocument::MapNumber(std::int32_t number) const {
  auto it = map_.find(number);
  return it == map_.end() ? 0 : it->second;
}

TPDFObject* TSmartPDFDocument::Replacement(std::int32_t number) const {
  auto it = replacements_.find(number);
  return it == replacements_.end() ? nullptr : it->second;
}

// Climbs from the page towards the root, filling only keys the page still lacks, so the nearest
// ancestor wins: with Rotate 90 on the parent and 180 on the grandparent, the page gets 90. The
// list of visited numbers ends the climb when Parent references form a loop.
void TSmartPDFDocument::InheritAttributes(TPDFDictionary& page) {
  // Intermediate /Pages nodes vanish from the flattened tree; what the page
  // inherited from them moves onto the page itself.
  auto* parentRef = As<TPDFIndRef>(page.Lookup("Parent", false));
  std::vector<std::int32_t> seen;
  for (int depth = 0; parentRef != nullptr && depth < kMaxPageTreeDepth; ++depth) {
    const std::int32_t n = parentRef->RefObjectNumber();
    // The root node survives in the output as the parent of the placed pages, so its attributes
    // are still inherited and need no copying.
    if (n == rootNumber_ || std::find(seen.begin(), seen.end(), n) != seen.end()) break;
    seen.push_back(n);
    TPDFDictionary* node = ReadCopy(n);
    if (node == nullptr) break;
    for (const char* key : kInheritedPageKeys) {
      if (page.Lookup(key, false) != nullptr) continue;
      // The value is duplicated through its text, so the page and the node do not share one
      // object.
      if (TPDFObject* value = node->Lookup(key, false)) page.SetItem(key, pool_.ParseText(value->Text()));
    }
    parentRef = As<TPDFIndRef>(node->Lookup("Parent", false));
  }
}

// Turns a list of 1-based page numbers into the three results the copy loop reads: edited objects
// in replacements_, input numbers in output order in extract_, and the old-to-new numbering in
// map_. Entries outside the page list are skipped, so callers check PlacedPages() afterwards. The
// results build up in members, so a plan serves one extraction.
void TSmartPDFDocument::PlanExtraction(const std::vector<int>& pageList, bool dropOutlines) {
  replacements_[catalogNumber_] = catalog_;
  replacements_[rootNumber_] = root_;
  const int count = static_cast<int>(pageList.size());
  TPDFObject* kidsValue = root_->Lookup("Kids", true);
  if (As<TPDFArray>(kidsValue) != nullptr) {
    TPDFArray* newKids = pool_.NewArray();
    std::vector<PagePlace> places;
    std::vector<std::int32_t> numbers;  // per placed page: its number in the plan
    std::unordered_set<std::int32_t> placed;
    for (int i = 0; i < count; ++i) {
      Report(i * 33 / count);
      const int wanted = pageList[static_cast<std::size_t>(i)];
      if (wanted < 1 || static_cast<std::size_t>(wanted) > pages_.size()) continue;
      const PagePlace place = pages_[static_cast<std::size_t>(wanted) - 1];
      if (place.Number == 0 || place.Number == rootNumber_ || place.Number == catalogNumber_) continue;
      // A page object may sit in the tree only once: a repeated page becomes
      // a copy of it under a number above the input's (sharing its content).
      std::int32_t number = place.Number;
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
      if (numbers[i] != n) {
        // The first occurrence comes earlier in this loop, so its replacement already has the
        // inherited attributes and the new Parent, and the copy takes them over. For pages 3,3
        // with page 3 in object 12 and a highest number of 120, Kids holds 12 and 121.
        if (original != nullptr) replacements_[numbers[i]] = pool_.ParseText(original->Text());
        continue;
      }
      TPDFDictionary* page = ReadCopy(n);
      if (page == nullptr) continue;
      // This must come before Parent is overwritten, since the climb starts from the page's
      // original Parent reference.
      InheritAttributes(*page);
      page->SetItem("Parent", pool_.NewRef(rootNumber_, 0));
      replacements_[n] = page;
    }
    placedPages_ = static_cast<int>(places.size());
    root_->SetItem("Kids", newKids);
    // The new tree is flat, so Count equals the number of Kids. It counts the pages placed, which
    // can be fewer than those requested.
    root_->SetItem("Count", pool_.NewNumeric(static_cast<double>(placedPages_)));
  } else {
    root_->SetItem("Count", pool_.NewNumeric(static_cast<double>(count)));
  }
  if (dropOutlines) catalog_->RemoveItem("Outlines");
  // Starts only after Kids, Count and Outlines are edited, because the walk follows the
  // replacements. With the old Kids in place, it would list the unselected pages of the input as
  // well.
  Collect(catalogNumber_);
  Report(88);
  if (TPDFIndRef* infoRef = reader_.TrailerReference("Info")) Collect(infoRef->RefObjectNumber());
  Report(100);
  // The output number is the position plus one: an extract_ of 7, 3, 12 gives 7 to 1, 3 to 2 and
  // 12 to 3. The copy loop numbers its objects by the same rule, and the two must stay in step.
  for (std::size_t k = 0; k < extract_.size(); ++k) map_[extract_[k]] = static_cast<std::int32_t>(k + 1);
}

// Appends to extract_ each object reachable from start that is not listed yet. Seeding the set
// from extract_ lets the second call, for Info, skip what the catalog's walk has already found.
void TSmartPDFDocument::Collect(std::int32_t start) {
  std::unordered_set<std::int32_t> listed(extract_.begin(), extract_.end());
  std::vector<std::int32_t> stack{start};
  const std::size_t limit =
      std::min<std::size_t>(kMaxExtractObjects, static_cast<std::size_t>(nextExtraNumber_));
  while (!stack.empty()) {
    const std::int32_t n = stack.back();
    stack.pop_back();
    if (n <= 0 || listed.count(n) != 0) continue;
    if (extract_.size() >= limit) break;
    extract_.push_back(n);
    listed.insert(n);
    TPDFObject* obj = Replacement(n);
    if (obj == nullptr) {
      scratch_.Clear();
      // No decryption is needed here: PDF encryption covers strings and stream data, while this
      // walk looks only at references and the type name.
      obj = reader_.ReadObject(n, &scratch_);
    }
    auto* dict = As<TPDFDictionary>(obj);
    // An unselected page is copied, but what it refers to is not followed.
    if (dict != nullptr && dict->TypeName() == "Page" && selected_.count(n) == 0) continue;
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
  // The digest's 32 hex digits are cut to the first eight and hashed again, so the result is 16
  // raw bytes, not hex text.
  const std::string seed = RandomBytes(16) + CurrentDateStamp();
  const std::string hex = BytesToHex(MD5Digest(seed));
  return MD5Digest(std::string_view(hex).substr(0, 8));
}

namespace {

// Trailer of the output, as text, with references still in input numbers.
std::string PrepareTrailer(TSmartPDFReader& reader, TPDFStructure& pool, const std::string& identifier) {
  auto* trailer = As<TPDFDictionary>(pool.ParseText(reader.Trailer()->Text()));
  if (trailer == nullptr) throw TPDFError(TPDFErrorKind::NoCrossReference, "the trailer cannot be read");
  // A provisional value in input numbering; SmartCopyPagesWith replaces it once the objects are
  // written.
  trailer->SetItem("Size", pool.NewNumeric(static_cast<double>(reader.HighestObjectNumber()) + 1));
  for (const char* key : {"Info", "Root"}) {
    if (trailer->Lookup(key, false) != nullptr) continue;
    if (TPDFObject* older = reader.TrailerValue(key)) trailer->SetItem(key, pool.ParseText(older->Text()));
  }
  if (As<TPDFIndRef>(trailer->Lookup("Info", false)) == nullptr) trailer->RemoveItem("Info");
  auto* ids = As<TPDFArray>(trailer->Lookup("ID", false));
  // The first ID string is the file's permanent identifier and is kept; only the second, which
  // marks the revision, changes. Without a usable pair, both get the new value.
  if (ids != nullptr && ids->Count() >= 2 && As<TPDFString>(ids->Item(1)) != nullptr) {
    ids->Replace(1, pool.NewString(identifier, true));
  } else {
    TPDFArray* fresh = pool.NewArray();
    fresh->Add(pool.NewString(identifier, true));
    fresh->Add(pool.NewString(identifier, true));
    trailer->SetItem("ID", fresh);
  }
  // Entries of the input's cross-reference stream or chain that mean nothing
  // in the output; /Encrypt goes because the output is written decrypted.
  for (const char* key :
       {"Prev", "DecodeParms", "Filter", "Length", "Type", "W", "Index", "XRefStm", "Encrypt"})
    trailer->RemoveItem(key);
  return trailer->Text();
}

// Run this once per object, since it replaces input numbers in place: if 7 maps to 1 and 1 maps to
// 4, a second pass would turn 7 into 4. An unlisted target becomes 0, which names no object. The
// generation is 0 because the output objects are all written with it.
void Renumber(TPDFObject* obj, const TSmartPDFDocument& plan) {
  ForEachRef(obj, [&](TPDFIndRef& ref) { ref.SetRef(plan.MapNumber(ref.RefObjectNumber()), 0); });
}

}  // namespace

namespace {
int SmartCopyPagesWith(std::string_view input, bool scanOnly, std::u16string_view password,
                       std::u16string_view rangeList, std::string& output, const TSmartCopyOptions& options,
                       bool& scanned);
}  // namespace

int SmartCopyPages(std::string_view input, std::u16string_view password, std::u16string_view rangeList,
                   std::string& output, const TSmartCopyOptions& options) {
  bool scanned = false;
  const int error = SmartCopyPagesWith(input, false, password, rangeList, output, options, scanned);
  // Only 409 and 412 lead to a second attempt, and only if the first reader had not already
  // repaired the file. A failed retry reports the first error, and output stays empty.
  if (error == 0 || scanned || (error != 409 && error != 412)) return error;
  // No pages through the cross-reference data: try the file's objects as a
  // scan finds them (the analysis judges such files the same way).
  std::string second;
  const int retry = SmartCopyPagesWith(input, true, password, rangeList, second, options, scanned);
  if (retry != 0) return error;
  output = std::move(second);
  return 0;
}

namespace {

int SmartCopyPagesWith(std::string_view input, bool scanOnly, std::u16string_view password,
                       std::u16string_view rangeList, std::string& output, const TSmartCopyOptions& options,
                       bool& scanned) {
  // Output is filled only at the very end, so a failing return leaves it empty. The input must not
  // be a view into output, which is cleared before the first read.
  output.clear();
  auto progress = [&](int phase, int percent) {
    if (options.Progress) options.Progress(phase, percent);
  };
  try {
    TSmartPDFReader reader(input, scanOnly);
    scanned = reader.Repaired();
    if (reader.State() != TSmartPDFReader::kStateReadable) return 409;
    TSmartPDFInfo info(reader);
    if (info.EncryptionState() != 0 && !info.CheckPassword(password)) return 404;
    info.UsePassword(password);
    if (!info.CanDecrypt()) return 404;
    // After a scan this early test is skipped, and the plan's own walk of the page tree decides
    // whether there are pages.
    if (!scanOnly && !scanned && info.PageCount() == 0) return 412;

    TPDFStructure trailerPool;
    reader.AttachResolver(trailerPool);
    const std::string identifier = options.NewIdentifier ? options.NewIdentifier() : MakeNewFileIdentifier();
    const std::string trailerText = PrepareTrailer(reader, trailerPool, identifier);

    TSmartPDFDocument plan(info);
    const std::vector<int> pages =
        ParsePageRanges(rangeList, 1, plan.PageCount(), false, true, false, false, false);
    if (pages.empty()) return 412;
    if (pages.size() > static_cast<std::size_t>(kMaxPagesPerOperation)) return 403;
    TPDFDictionary& catalog = plan.Catalog();
    // These removals come before PlanExtraction so that Collect does not reach objects through the
    // removed entries; done later, those objects would still be written.
    catalog.RemoveItem("OpenAction");
    catalog.RemoveItem("StructTreeRoot");
    if (options.Flags & 2) {
      catalog.RemoveItem("AcroForm");
      catalog.RemoveItem("Extensions");
      catalog.RemoveItem("Perms");
    }
    plan.OnProgress = [&](int p) { progress(1, p); };
    plan.PlanExtraction(pages, true);
    if (plan.PlacedPages() == 0) return 403;

    std::string out;
    TSmartPDFWriter writer(out);
    writer.WriteHeader("1.4");
    const auto& list = plan.ExtractList();
    TPDFStructure objectPool;
    reader.AttachResolver(objectPool);
    for (std::size_t k = 0; k < list.size(); ++k) {
      progress(2, static_cast<int>((k + 1) * 100 / list.size()));
      const std::int32_t n = list[k];
      const auto number = static_cast<std::int32_t>(k + 1);
      TPDFObject* obj = plan.Replacement(n);
      if (obj == nullptr) {
        objectPool.Clear();
        obj = reader.ReadObject(n, &objectPool);
        // Decryption uses the input number n, not the new one, because PDF object keys may depend
        // on the original number. The encryption dictionary is itself stored unencrypted, so it is
        // left alone.
        if (obj != nullptr && n != info.EncryptObjectNumber()) info.DecryptRead(obj, n);
      }
      if (obj == nullptr) {
        // An unreadable object still fills its slot, so references already mapped to this number
        // find a null object and the numbering has no gaps.
        writer.WriteObject(number, 0, "null");
        continue;
      }
      Renumber(obj, plan);
      writer.WriteObject(number, 0, obj->Text());
    }
    objectPool.Clear();
    progress(2, 100);

    auto* trailer = As<TPDFDictionary>(trailerPool.ParseText(trailerText));
    if (trailer == nullptr) return 403;
    Renumber(trailer, plan);
    // Size is one more than the highest object number, as entry 0 of the table counts too: three
    // objects give 4.
    trailer->SetItem("Size", trailerPool.NewNumeric(static_cast<double>(writer.HighestNumber()) + 1));
    writer.WriteTableAndTrailer(trailer->Text());
    output = std::move(out);
    return 0;
  } catch (...) {
    // Exceptions from the reader, PrepareTrailer and the plan all end here as 403, which
    // SmartCopyPages does not retry.
    output.clear();
    return 403;
  }
}

}  // namespace

}  // namespace leafcutter::engine
