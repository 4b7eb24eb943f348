// Arrays, dictionaries and streams: the containers of the object model. They
// borrow their items from the pool and count how often each is held.
#include <algorithm>
#include <unordered_map>

#include "engine/objects/Flate.h"
#include "engine/objects/ObjectModel.h"

namespace leafcutter::engine {

// ---------------------------------------------------------------- TPDFArray

TPDFObject* TPDFArray::Item(std::ptrdiff_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return nullptr;
  return items_[static_cast<std::size_t>(index)];
}

// Appends and counts the hold but leaves the Modified flag as it was; Add is this plus the flag.
void TPDFArray::AddRaw(TPDFObject* obj) {
  items_.push_back(obj);
  Hold(obj);
}

void TPDFArray::Add(TPDFObject* obj) {
  AddRaw(obj);
  SetModified(true);
}

void TPDFArray::Insert(std::ptrdiff_t index, TPDFObject* obj) {
  // An index outside the array is moved to the nearer end: with 3 items, 7 becomes 3 (append) and
  // -2 becomes 0.
  index = std::clamp<std::ptrdiff_t>(index, 0, static_cast<std::ptrdiff_t>(items_.size()));
  items_.insert(items_.begin() + index, obj);
  Hold(obj);
  SetModified(true);
}

void TPDFArray::Replace(std::ptrdiff_t index, TPDFObject* obj) {
  if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return;
  TPDFObject* old = items_[static_cast<std::size_t>(index)];
  items_[static_cast<std::size_t>(index)] = obj;
  // The new item is held before the old one is let go, so putting an item back into its own slot
  // does not take its count to zero.
  Hold(obj);
  Unhold(old);
  SetModified(true);
  // Release frees old just when no container holds it any more, so an object that also sits in
  // another slot survives. If old is obj it is still in use here and must not be offered.
  if (old != nullptr && old != obj) Pool().Release(old);
}

void TPDFArray::Delete(std::ptrdiff_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return;
  TPDFObject* old = items_[static_cast<std::size_t>(index)];
  items_.erase(items_.begin() + index);  // capacity stays as spare
  // The hold has to be dropped before Release below, which leaves a held object alone.
  Unhold(old);
  SetModified(true);
  if (old != nullptr) Pool().Release(old);
}

void TPDFArray::Remove(const TPDFObject* obj, bool byText) {
  if (obj == nullptr) return;
  std::ptrdiff_t found = -1;
  if (byText) {
    // By text, the first item that prints the same is removed, which may be a different object
    // from obj.
    found = IndexOfText(obj);
  } else {
    auto it = std::find(items_.begin(), items_.end(), obj);
    if (it != items_.end()) found = it - items_.begin();
  }
  // Delete also offers the item to the pool, so when found by identity obj itself may be gone
  // after this call.
  if (found >= 0) Delete(found);
}

std::ptrdiff_t TPDFArray::IndexOfText(const TPDFObject* obj) const {
  if (obj == nullptr) return -1;
  return [&] {
    std::string wanted = obj->Text();
    std::string text;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      // Empty slots are skipped, yet the returned index still counts them.
      if (items_[i] == nullptr) continue;
      items_[i]->WriteText(text);
      if (text == wanted) return static_cast<std::ptrdiff_t>(i);
    }
    return std::ptrdiff_t{-1};
  }();
}

bool TPDFArray::ContainsText(std::string_view wanted) const {
  std::string text;
  for (TPDFObject* item : items_) {
    if (item == nullptr) continue;
    item->WriteText(text);
    if (text == wanted) return true;
  }
  return false;
}

// n is the room wanted beyond the present items, not a total. With 10 items and a capacity of 12,
// n = 2 does nothing and n = 5 reserves 15.
void TPDFArray::Reserve(std::size_t n) {
  if (items_.capacity() - items_.size() < n) items_.reserve(items_.size() + n);
}

// An empty array counts as numeric. A null slot or a reference makes the answer false, even if the
// reference leads to a number.
bool TPDFArray::AllNumeric() const {
  for (TPDFObject* item : items_)
    if (item == nullptr || item->Kind() != TPDFObjectKind::Numeric) return false;
  return true;
}

// ---------------------------------------------------------------- TPDFDictionary

// Key lookup for larger dictionaries; rebuilt when a name changed its value.
struct TPDFDictionary::KeyIndex {
  // The pool's nameEpoch_ at the time of building. TPDFName::SetValue advances it for a changed
  // name anywhere in the pool, so an index with an older number is not used.
  std::uint64_t epoch = 0;
  // The map's keys are views of the key names' own text, so they hold no copy and go stale when
  // such a name changes or is freed.
  std::unordered_map<std::string_view, std::size_t> positions;
};

namespace {
// Up to 12 pairs are scanned in order; from the 13th pair on IndexOf uses the hash index.
constexpr std::size_t kLinearLookupLimit = 12;
}

TPDFDictionary::TPDFDictionary(TPDFStructure& pool) : TPDFObject(pool, kKind) {}
TPDFDictionary::~TPDFDictionary() = default;
void TPDFDictionary::InvalidateIndex() const { index_.reset(); }

std::ptrdiff_t TPDFDictionary::IndexOf(std::string_view key) const {
  if (pairs_.size() <= kLinearLookupLimit) {
    for (std::size_t i = 0; i < pairs_.size(); ++i)
      if (pairs_[i].Key->Value() == key) return static_cast<std::ptrdiff_t>(i);
    return -1;
  }
  std::uint64_t epoch = Pool().nameEpoch_;
  if (!index_ || index_->epoch != epoch) {
    index_ = std::make_unique<KeyIndex>();
    index_->epoch = epoch;
    // Room for twice the pairs lets SetItemRaw add to the index for a while without a rehash.
    index_->positions.reserve(pairs_.size() * 2);
    for (std::size_t i = 0; i < pairs_.size(); ++i)
      index_->positions.emplace(pairs_[i].Key->Value(), i);  // first match wins
  }
  auto it = index_->positions.find(key);
  return it == index_->positions.end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
}

TPDFObject* TPDFDictionary::Lookup(std::string_view key, bool resolveRef) const {
  std::ptrdiff_t i = IndexOf(key);
  if (i < 0) return nullptr;
  TPDFObject* value = pairs_[static_cast<std::size_t>(i)].Value;
  // Follows one reference and returns what Resolve gives. Without a resolver in the pool that is
  // null, which looks the same as a missing key.
  if (resolveRef && value != nullptr && value->Kind() == TPDFObjectKind::IndRef)
    return static_cast<TPDFIndRef*>(value)->Resolve();
  return value;
}

void TPDFDictionary::SetItemRaw(std::string_view key, TPDFObject* value) {
  std::ptrdiff_t i = IndexOf(key);
  if (i >= 0) {
    TPDFObject*& slot = pairs_[static_cast<std::size_t>(i)].Value;
    // Holding first keeps the count above zero when the same value is set again. The old value is
    // merely unheld, not released, so it stays in the pool.
    Hold(value);
    Unhold(slot);
    slot = value;
    return;
  }
  // For a common key this may be a name that other dictionaries hold too, hence the hold taken on
  // it below.
  TPDFName* name = Pool().NewKeyName(key);
  pairs_.push_back({name, value});
  Hold(name);
  Hold(value);
  // IndexOf has just found the key missing, so the new last position is right for it and the index
  // need not be rebuilt.
  if (index_) index_->positions.emplace(name->Value(), pairs_.size() - 1);
}

void TPDFDictionary::SetItem(std::string_view key, TPDFObject* value) {
  SetModified(true);
  // A dictionary is not stored as a direct value of itself; such a call ends here.
  if (value == this) return;
  if (value == nullptr) {
    RemoveItem(key);
    return;
  }
  SetItemRaw(key, value);
}

void TPDFDictionary::DropPairAt(std::size_t index) {
  // Copied before the erase, which moves the later pairs down over this one. The same shift makes
  // the indexed positions wrong, so the index is dropped below.
  TPDFPair pair = pairs_[index];
  pairs_.erase(pairs_.begin() + static_cast<std::ptrdiff_t>(index));
  Unhold(pair.Key);
  Unhold(pair.Value);
  InvalidateIndex();
}

// Unlike DeleteItem, this leaves the key and value objects in the pool, so a caller may go on
// using the value.
void TPDFDictionary::RemoveItem(std::string_view key) {
  std::ptrdiff_t i = IndexOf(key);
  if (i < 0) return;
  DropPairAt(static_cast<std::size_t>(i));
  SetModified(true);
}

void TPDFDictionary::DeleteItem(std::string_view key) {
  std::ptrdiff_t i = IndexOf(key);
  if (i < 0) return;
  TPDFPair pair = pairs_[static_cast<std::size_t>(i)];
  // The pair goes first so that its value is no longer held by us.
  DropPairAt(static_cast<std::size_t>(i));
  SetModified(true);
  TPDFStructure& pool = Pool();
  // Just dictionaries and arrays are freed here, with FreeTree doing nothing if another container
  // still holds them. Other kinds of value stay in the pool without this hold.
  if (pair.Value != nullptr &&
      (pair.Value->Kind() == TPDFObjectKind::Dictionary || pair.Value->Kind() == TPDFObjectKind::Array))
    pair.Value->FreeTree();
  if (!TPDFStructure::IsCommonName(pair.Key->Value())) pool.Release(pair.Key);
}

void TPDFDictionary::Clear() {
  std::vector<TPDFPair> old;
  // The pairs are taken out first, so the dictionary is already empty when its former contents are
  // released.
  old.swap(pairs_);
  InvalidateIndex();
  SetModified(true);
  std::vector<TPDFObject*> offered;
  offered.reserve(old.size() * 2);
  for (const TPDFPair& p : old) {
    Unhold(p.Key);
    Unhold(p.Value);
    offered.push_back(p.Value);
    offered.push_back(p.Key);
  }
  // The holds are all dropped by now, and ReleaseAll passes over repeats, so an object that served
  // several pairs is offered once with its final count.
  Pool().ReleaseAll(offered);
}

void TPDFDictionary::AssignFrom(const TPDFDictionary& other) {
  if (&other == this) return;
  TPDFStructure& pool = Pool();
  std::vector<TPDFPair> taken;
  if (&other.Pool() == &pool) {
    // Within one pool the copy is shallow: both dictionaries share the same key and value objects,
    // each with its own holds.
    taken = other.pairs_;
    for (const TPDFPair& p : taken) {
      Hold(p.Key);
      Hold(p.Value);
    }
  } else {
    // Objects cannot be shared between pools, so the other dictionary is written out as text and
    // parsed into this pool. If no dictionary comes back, this one ends up empty.
    TPDFObject* parsed = pool.ParseText(other.Text());
    if (auto* dict = As<TPDFDictionary>(parsed)) {
      taken.swap(dict->pairs_);  // the holds move with the pairs
      dict->InvalidateIndex();
    }
    // The parsed dictionary has no pairs left at this point, so freeing it does not touch the ones
    // taken over.
    pool.Release(parsed);
  }
  // The new holds were taken before these are dropped, so an object in both sets keeps a count
  // above zero.
  for (const TPDFPair& p : pairs_) {
    Unhold(p.Key);
    Unhold(p.Value);
  }
  pairs_ = std::move(taken);
  InvalidateIndex();
  SetModified(true);
}

std::int64_t TPDFDictionary::GetInteger(std::string_view key, std::int64_t defaultValue) const {
  if (auto* n = As<TPDFNumeric>(Lookup(key, true))) return n->AsInteger();
  return defaultValue;
}

std::string TPDFDictionary::GetText(std::string_view key) const {
  TPDFObject* value = Lookup(key, true);
  if (value == nullptr) return {};
  switch (value->Kind()) {
    case TPDFObjectKind::Name:
      return static_cast<TPDFName*>(value)->Value();
    case TPDFObjectKind::String:
      return static_cast<TPDFString*>(value)->Value();
    case TPDFObjectKind::Array:
      // An array comes back as its written form; numbers, booleans and dictionaries give the same
      // empty string as a missing key.
      return value->Text();
    default:
      return {};
  }
}

std::string TPDFDictionary::TypeName() const {
  if (auto* n = As<TPDFName>(Lookup("Type", false))) return n->Value();
  return {};
}

void TPDFDictionary::RenameKey(std::string_view oldKey, std::string_view newKey) {
  std::string from(oldKey);  // oldKey may view a key about to change
  for (const TPDFPair& p : pairs_)
    if (p.Key->Value() == from) p.Key->SetValue(newKey);
  InvalidateIndex();
  SetModified(true);
}

TPDFPair TPDFDictionary::Pair(std::ptrdiff_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= pairs_.size()) return {};
  return pairs_[static_cast<std::size_t>(index)];
}

// ---------------------------------------------------------------- TPDFStream

TPDFStream::TPDFStream(TPDFStructure& pool, TPDFDictionary* dict) : TPDFObject(pool, kKind), dict_(dict) {
  Hold(dict_);
}

void TPDFStream::SetDictionary(TPDFDictionary* dict) {
  // A live stream keeps a dictionary, since SetLengthEntry uses dict_ without a check.
  if (dict == nullptr) dict = Pool().NewDictionary();
  if (dict == dict_) return;
  TPDFDictionary* old = dict_;
  dict_ = dict;
  // The new dictionary's /Length is not updated here; that happens when data is next set.
  Hold(dict_);
  Unhold(old);
  SetModified(true);
  Pool().Release(old);
}

// The bytes are copied before owned_ is replaced, so they may view this stream's own data.
void TPDFStream::SetRawData(std::string_view bytes) { TakeRawData(std::string(bytes)); }

void TPDFStream::TakeRawData(std::string&& bytes) {
  owned_ = std::move(bytes);
  // The view is taken again after the move, because owned_ may now have a different buffer.
  raw_ = owned_;
  borrowed_ = false;
  SetLengthEntry();
}

void TPDFStream::BorrowRawData(std::string_view bytes) {
  // Swapping with a temporary gives the memory back, where clear() would keep the capacity. The
  // bytes passed in must therefore not view owned_, and their owner must outlive raw_.
  std::string().swap(owned_);
  raw_ = bytes;
  borrowed_ = true;
  SetLengthEntry();
}

void TPDFStream::SetLengthEntry() {
  double length = static_cast<double>(raw_.size());
  // Looked up without resolving: a direct number is changed in place and keeps its identity, while
  // a reference or a missing entry is replaced by a new direct number.
  if (auto* n = As<TPDFNumeric>(dict_->Lookup("Length", false)))
    n->SetValue(length);
  else
    dict_->SetItem("Length", Pool().NewNumeric(length));
  SetModified(true);
}

void TPDFStream::SetData(std::string_view bytes, bool compress) {
  if (compress) {
    std::string packed = DeflateData(bytes);
    // An empty result for non-empty data means zlib failed (out of memory):
    // store the data unencoded rather than lose it.
    if (!packed.empty() || bytes.empty()) {
      TakeRawData(std::move(packed));
      dict_->SetItem("Filter", Pool().NewName("FlateDecode"));
      return;
    }
  }
  SetRawData(bytes);
  // The body is now unencoded, so an old /Filter entry would make readers decode plain bytes.
  dict_->DeleteItem("Filter");
}

}  // namespace leafcutter::engine
