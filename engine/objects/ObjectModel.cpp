// The object model's core: the object pool (creating, indexing and freeing
// objects), the walks over an object's tree and the leaf objects. The
// containers, the text writer, the arena and the name index have files of
// their own.
#include "engine/objects/ObjectModel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <unordered_map>

#include "engine/objects/EngineLimits.h"
#include "engine/objects/NameTable.h"
#include "engine/objects/ObjectArena.h"

namespace leafcutter::engine {

// Rounds to the nearest whole number, with exact halves going to the even neighbour. NaN and
// infinities come back unchanged.
double RoundHalfEven(double value) {
  if (!std::isfinite(value)) return value;
  double lower = std::floor(value);
  double diff = value - lower;
  if (diff > 0.5) return lower + 1.0;
  if (diff < 0.5) return lower;
  // fmod tells whether the lower neighbour is even: 2.5 has lower 2 and gives 2, 3.5 has lower 3
  // and gives 4, and -2.5 has lower -3 and gives -2.
  return std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

namespace {

std::int64_t SaturatingInteger(double value) {
  if (std::isnan(value)) return 0;
  double r = RoundHalfEven(value);
  // The literal is 2^63 as a double, one more than the largest int64. Casting a double outside the
  // range is undefined, so both ends are caught before the cast, and NaN became 0 above.
  if (r >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

}  // namespace

// ---------------------------------------------------------------- TPDFObject

void TPDFObject::MakeIndirect(std::int32_t objectNumber, std::int32_t generation) {
  indirect_ = true;
  objectNumber_ = objectNumber;
  generation_ = generation;
}

// Covers this object and what it reaches through dictionary values and array items. A stream
// counts by its own flag, and references are not followed.
bool TPDFObject::IsChanged() const {
  // Iterative walk with visited marks: immune to deep nesting and cycles.
  std::uint32_t mark = pool_->NextWalkMark();
  std::vector<const TPDFObject*> work{this};
  const_cast<TPDFObject*>(this)->walkMark_ = mark;
  while (!work.empty()) {
    const TPDFObject* obj = work.back();
    work.pop_back();
    if (obj->modified_) return true;
    auto push = [&](TPDFObject* child) {
      if (child != nullptr && child->walkMark_ != mark) {
        // Marked when pushed rather than when popped, so an object reachable by several paths
        // enters the list once.
        child->walkMark_ = mark;
        work.push_back(child);
      }
    };
    if (obj->kind_ == TPDFObjectKind::Dictionary) {
      for (const TPDFPair& p : static_cast<const TPDFDictionary*>(obj)->pairs_) push(p.Value);
    } else if (obj->kind_ == TPDFObjectKind::Array) {
      for (TPDFObject* item : static_cast<const TPDFArray*>(obj)->items_) push(item);
    }
  }
  return false;
}

void TPDFObject::FreeTree() { pool_->FreeTreeOf(this); }

// Appends to out without clearing it. Dictionary keys are left out, empty slots come through as
// null, and leaf objects add nothing.
void AppendHeldValues(TPDFObject* obj, std::vector<TPDFObject*>& out) {
  if (auto* dict = As<TPDFDictionary>(obj)) {
    for (std::size_t i = 0; i < dict->Count(); ++i)
      out.push_back(dict->Pair(static_cast<std::ptrdiff_t>(i)).Value);
  } else if (auto* array = As<TPDFArray>(obj)) {
    for (std::size_t i = 0; i < array->Count(); ++i)
      out.push_back(array->Item(static_cast<std::ptrdiff_t>(i)));
  } else if (auto* stream = As<TPDFStream>(obj)) {
    out.push_back(stream->Dictionary());
  }
}

// Adds delta to the target number of each reference reached from here; the objects' own numbers
// stay. The marks ensure that a shared reference is shifted once.
void TPDFObject::ShiftObjectNumbers(std::int32_t delta) {
  std::uint32_t mark = pool_->NextWalkMark();
  std::vector<TPDFObject*> work{this};
  walkMark_ = mark;
  while (!work.empty()) {
    TPDFObject* obj = work.back();
    work.pop_back();
    auto push = [&](TPDFObject* child) {
      if (child != nullptr && child->walkMark_ != mark) {
        child->walkMark_ = mark;
        work.push_back(child);
      }
    };
    switch (obj->kind_) {
      case TPDFObjectKind::IndRef: {
        auto* ref = static_cast<TPDFIndRef*>(obj);
        // Unsigned arithmetic wraps where signed overflow would be undefined. A delta of -3 on
        // target 10 adds 4294967293, which wraps round to 7.
        ref->refObjectNumber_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(ref->refObjectNumber_) +
                                                          static_cast<std::uint32_t>(delta));
        break;
      }
      case TPDFObjectKind::Dictionary:
        for (const TPDFPair& p : static_cast<TPDFDictionary*>(obj)->pairs_) push(p.Value);
        // Containers reached by the walk are flagged even when no reference lies beneath them.
        obj->modified_ = true;
        break;
      case TPDFObjectKind::Array:
        for (TPDFObject* item : static_cast<TPDFArray*>(obj)->items_) push(item);
        obj->modified_ = true;
        break;
      case TPDFObjectKind::Stream:
        push(static_cast<TPDFStream*>(obj)->dict_);
        obj->modified_ = true;
        break;
      default:
        break;
    }
  }
}

// Looks one level deep and compares identity, keys included. A stream also answers for the entries
// of its dictionary.
bool TPDFObject::DirectlyHolds(const TPDFObject* obj) const {
  if (obj == nullptr) return false;
  switch (kind_) {
    case TPDFObjectKind::Dictionary:
      for (const TPDFPair& p : static_cast<const TPDFDictionary*>(this)->pairs_)
        if (p.Key == obj || p.Value == obj) return true;
      return false;
    case TPDFObjectKind::Array: {
      const auto& items = static_cast<const TPDFArray*>(this)->items_;
      return std::find(items.begin(), items.end(), obj) != items.end();
    }
    case TPDFObjectKind::Stream: {
      const TPDFDictionary* dict = static_cast<const TPDFStream*>(this)->dict_;
      return dict == obj || dict->DirectlyHolds(obj);
    }
    default:
      return false;
  }
}

// ---------------------------------------------------------------- leaf objects

std::int64_t TPDFNumeric::AsInteger() const { return SaturatingInteger(value_); }

void TPDFName::SetValue(std::string_view value) {
  // With the text unchanged, the name index and the epoch are left alone, so dictionary indexes
  // stay valid.
  if (value == value_) {
    SetModified(true);
    return;
  }
  TPDFStructure& pool = Pool();
  // The name must leave the entry of its old value before the text changes, and IndexName has to
  // run after the change because it hashes value_.
  pool.UnindexName(this);
  value_.assign(value);
  pool.IndexName(this);
  // Makes the key indexes of larger dictionaries rebuild on their next lookup, as they may hold
  // views of the old text.
  ++pool.nameEpoch_;
  SetModified(true);
}

TPDFObject* TPDFIndRef::Resolve() {
  TPDFStructure& pool = Pool();
  // Without a callback a reference resolves to null. Nothing is cached here, so each call asks the
  // callback again.
  if (!pool.OnResolveReference) return nullptr;
  return pool.OnResolveReference(*this, refObjectNumber_, refGeneration_);
}

// ---------------------------------------------------------------- TPDFStructure

const std::string_view TPDFStructure::kCommonNames =
    "[MediaBox][Length][CropBox][Type][Subtype][Name][Pages][Page][Parent][Font][Contents]"
    "[BaseFont][PDF][Text][ImageB][ImageC][ImageI][Resources][ProcSet][ExtGState][Type1]"
    "[TrueType][WinAnsiEncoding][Filter][FlateDecode][Annot][URI][Goto][XYZ][iSTX][Tessel]";

bool TPDFStructure::IsCommonName(std::string_view value) {
  // "[" value "]" must occur in the list; names without brackets can only
  // match one entry exactly, so a set lookup settles the common case.
  static const std::unordered_map<std::string_view, bool> kSet = [] {
    std::unordered_map<std::string_view, bool> set;
    std::size_t p = 0;
    while (p < kCommonNames.size()) {
      std::size_t close = kCommonNames.find(']', p);
      // The first round has p = 0 and close = 9, which cuts out the 8 characters of MediaBox; p
      // then moves to 10, the next opening bracket. The views stay valid because the list is a
      // string literal.
      set.emplace(kCommonNames.substr(p + 1, close - p - 1), true);
      p = close + 1;
    }
    return set;
  }();
  // A value containing brackets can span entries: "Length][CropBox" counts as common because
  // "[Length][CropBox]" occurs in the list. The search below keeps that rule, which the set cannot
  // express.
  if (value.find_first_of("[]") == std::string_view::npos) return kSet.count(value) != 0;
  std::string probe;
  probe.reserve(value.size() + 2);
  probe += '[';
  probe += value;
  probe += ']';
  return kCommonNames.find(probe) != std::string_view::npos;
}

TPDFStructure::TPDFStructure()
    : arena_(std::make_unique<detail::TPDFObjectArena>()),
      names_(std::make_unique<detail::TPDFNameTable>()) {}

void TPDFStructure::AddMember(TPDFObject* obj) {
  // Members live in fixed chunks taken from the arena, so adding one does not move the others.
  // When the count has fallen back, chunk is below the size and the existing chunk is used again.
  const std::size_t chunk = memberCount_ >> kMemberChunkShift;
  if (chunk == memberChunks_.size()) {
    // Reserved first so that push_back cannot throw once the arena memory has been taken. The
    // count goes up last, so a failure leaves the member list as it was.
    memberChunks_.reserve(chunk + 1);
    memberChunks_.push_back(
        static_cast<TPDFObject**>(arena_->AllocateRaw(kMemberChunkSize * sizeof(TPDFObject*))));
  }
  memberChunks_[chunk][memberCount_ & (kMemberChunkSize - 1)] = obj;
  ++memberCount_;
}

TPDFStructure::~TPDFStructure() { DisposeAll(); }

template <class T, class... Args>
T* TPDFStructure::Make(Args&&... args) {
  // Closes gaps when there are over 1024 and they fill more than half the table: 1600 gaps in 3000
  // slots qualify, 1400 do not. It must happen before memberCount_ is read for the new object's
  // index.
  if (tombstones_ > 1024 && tombstones_ * 2 > memberCount_) Compact();
  constexpr auto kind = static_cast<std::size_t>(T::kKind);
  void* slot = arena_->Allocate(sizeof(T), kind);
  T* raw;
  try {
    raw = new (slot) T(*this, std::forward<Args>(args)...);
  } catch (...) {
    // The constructor failed, so there is no object to destroy and just the slot goes back.
    arena_->Free(slot, sizeof(T), kind);
    throw;
  }
  // This is the slot that AddMember fills next; Owns depends on the two agreeing.
  raw->poolIndex_ = static_cast<std::uint32_t>(memberCount_);
  try {
    AddMember(raw);
  } catch (...) {
    // The object is not in the member table yet, so DisposeObject is used and not Destroy, which
    // would clear a table slot.
    DisposeObject(raw);
    throw;
  }
  return raw;
}

namespace {

template <class T>
void DisposeAs(detail::TPDFObjectArena& arena, TPDFObject* obj) {
  T* typed = static_cast<T*>(obj);
  typed->~T();  // the class is final: no virtual call
  // Size and kind must match those passed to Allocate in Make, because a freed slot is handed to
  // the next object of the same kind.
  arena.Free(typed, sizeof(T), static_cast<std::size_t>(T::kKind));
}

}  // namespace

// Runs the destructor and returns the slot, nothing more. Destroy has by then dropped the holds,
// unlinked the name and emptied the table slot.
void TPDFStructure::DisposeObject(TPDFObject* obj) {
  detail::TPDFObjectArena& arena = *arena_;
  switch (obj->kind_) {
    case TPDFObjectKind::Boolean:
      DisposeAs<TPDFBoolean>(arena, obj);
      break;
    case TPDFObjectKind::Numeric:
      DisposeAs<TPDFNumeric>(arena, obj);
      break;
    case TPDFObjectKind::String:
      DisposeAs<TPDFString>(arena, obj);
      break;
    case TPDFObjectKind::Name:
      DisposeAs<TPDFName>(arena, obj);
      break;
    case TPDFObjectKind::Array:
      DisposeAs<TPDFArray>(arena, obj);
      break;
    case TPDFObjectKind::Dictionary:
      DisposeAs<TPDFDictionary>(arena, obj);
      break;
    case TPDFObjectKind::Stream:
      DisposeAs<TPDFStream>(arena, obj);
      break;
    case TPDFObjectKind::IndRef:
      DisposeAs<TPDFIndRef>(arena, obj);
      break;
    case TPDFObjectKind::Null:
      DisposeAs<TPDFNull>(arena, obj);
      break;
  }
}

void TPDFStructure::DisposeAll() {
  // Objects' destructors do not touch each other; kinds without owned
  // memory need no destructor call before their slabs go.
  for (std::size_t i = 0; i < memberCount_; ++i) {
    TPDFObject* obj = Member(i);
    if (obj == nullptr) continue;
    switch (obj->kind_) {
      case TPDFObjectKind::String:
        static_cast<TPDFString*>(obj)->~TPDFString();
        break;
      case TPDFObjectKind::Name:
        static_cast<TPDFName*>(obj)->~TPDFName();
        break;
      case TPDFObjectKind::Array:
        static_cast<TPDFArray*>(obj)->~TPDFArray();
        break;
      case TPDFObjectKind::Dictionary:
        static_cast<TPDFDictionary*>(obj)->~TPDFDictionary();
        break;
      case TPDFObjectKind::Stream:
        static_cast<TPDFStream*>(obj)->~TPDFStream();
        break;
      default:
        break;
    }
  }
  memberChunks_.clear();  // the chunks live in the arena
  memberCount_ = 0;
  tombstones_ = 0;
  // Gives up all slots at once, which is why the loop above calls destructors without returning
  // single slots to the arena.
  arena_->Reset();
}

TPDFBoolean* TPDFStructure::NewBoolean(bool value) { return Make<TPDFBoolean>(value); }
TPDFNumeric* TPDFStructure::NewNumeric(double value) { return Make<TPDFNumeric>(value, false); }
TPDFNumeric* TPDFStructure::NewExactNumeric(double value) { return Make<TPDFNumeric>(value, true); }

// The hash must be that of value, and entry must be what Find returned for it, or null if the
// value has no entry yet.
TPDFName* TPDFStructure::MakeName(std::string_view value, std::uint64_t hash, detail::TPDFNameEntry* entry) {
  TPDFName* name = Make<TPDFName>(value);
  if (entry == nullptr) {
    try {
      entry = names_->Insert(name->value_, hash);
    } catch (...) {
      // The name is not linked to an entry at this point, so UnindexName inside Destroy returns
      // early and the last table slot is simply given back.
      Destroy(name);
      throw;
    }
  }
  // The newest name goes last in its value's creation-order list.
  name->entry_ = entry;
  name->prevSame_ = entry->tail;
  name->nextSame_ = nullptr;
  if (entry->tail != nullptr)
    entry->tail->nextSame_ = name;
  else
    entry->head = name;
  entry->tail = name;
  return name;
}

TPDFName* TPDFStructure::NewName(std::string_view value) {
  std::uint64_t hash = detail::HashNameValue(value);
  return MakeName(value, hash, names_->Find(value, hash));
}

TPDFName* TPDFStructure::NewKeyName(std::string_view value) {
  // One index probe settles both "is it common" and "which name is first".
  std::uint64_t hash = detail::HashNameValue(value);
  detail::TPDFNameEntry* entry = names_->Find(value, hash);
  // For a common key the oldest live name of that value is shared by the dictionaries that use it;
  // other keys get a new name each time.
  TPDFName* name = (entry != nullptr && entry->common) ? entry->head : nullptr;
  if (name == nullptr) name = MakeName(value, hash, entry);
  // Set for common and other keys alike. Release passes over names marked this way, while
  // FreeTreeOf can still destroy them once nobody holds them.
  name->sharedKey_ = true;
  return name;
}

TPDFString* TPDFStructure::NewString(std::string_view bytes, bool hexForm) {
  return Make<TPDFString>(bytes, hexForm);
}

TPDFString* TPDFStructure::NewStringMoved(std::string&& bytes, bool hexForm) {
  return Make<TPDFString>(std::move(bytes), hexForm);
}
TPDFArray* TPDFStructure::NewArray() { return Make<TPDFArray>(); }

TPDFArray* TPDFStructure::NewArrayOf(std::span<TPDFObject* const> objects) {
  TPDFArray* array = NewArray();
  array->Reserve(objects.size());
  for (TPDFObject* obj : objects) array->Add(obj);
  return array;
}

TPDFArray* TPDFStructure::NewArrayOfIntegers(std::span<const std::int64_t> values) {
  TPDFArray* array = NewArray();
  array->Reserve(values.size());
  // Numbers are stored as doubles, so integers beyond 2^53 may lose their last digits.
  for (std::int64_t v : values) array->Add(NewNumeric(static_cast<double>(v)));
  return array;
}

TPDFArray* TPDFStructure::NewArrayOfReals(std::span<const double> values) {
  TPDFArray* array = NewArray();
  array->Reserve(values.size());
  for (double v : values) array->Add(NewNumeric(v));
  return array;
}

TPDFDictionary* TPDFStructure::NewDictionary() { return Make<TPDFDictionary>(); }
TPDFNull* TPDFStructure::NewNull() { return Make<TPDFNull>(); }
TPDFIndRef* TPDFStructure::NewRef(std::int32_t objectNumber, std::int32_t generation) {
  return Make<TPDFIndRef>(objectNumber, generation);
}
TPDFStream* TPDFStructure::NewStream() { return Make<TPDFStream>(NewDictionary()); }

TPDFStream* TPDFStructure::NewStreamWith(TPDFDictionary* dict, std::string_view rawData) {
  // A null dictionary is replaced here, since SetRawData writes /Length into it.
  if (dict == nullptr) dict = NewDictionary();
  TPDFStream* stream = Make<TPDFStream>(dict);
  stream->SetRawData(rawData);
  return stream;
}

TPDFStream* TPDFStructure::NewStreamFromData(std::string_view data, bool compress) {
  TPDFStream* stream = NewStream();
  stream->SetData(data, compress);
  return stream;
}

bool TPDFStructure::Owns(const TPDFObject* obj) const {
  // The index is compared with the count before the table is read. The test reads fields of obj,
  // so it cannot be used on a pointer to an object already destroyed.
  return obj != nullptr && obj->pool_ == this && obj->poolIndex_ < memberCount_ &&
         Member(obj->poolIndex_) == obj;
}

TPDFObject* TPDFStructure::Item(std::ptrdiff_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= Count()) return nullptr;
  // Closing the gaps first makes index count live objects in creation order. Positions noted
  // before an object was destroyed may no longer fit.
  if (tombstones_ > 0) Compact();
  return Member(static_cast<std::size_t>(index));
}

// Moves live objects down over the gaps: slots A, null, B become A, B, and B's index goes from 2
// to 1. The order is kept, which IndexName relies on, and out does not overtake i, so no unread
// slot is overwritten.
void TPDFStructure::Compact() const {
  std::size_t out = 0;
  for (std::size_t i = 0; i < memberCount_; ++i) {
    TPDFObject* obj = Member(i);
    if (obj == nullptr) continue;
    Member(out) = obj;
    obj->poolIndex_ = static_cast<std::uint32_t>(out);
    ++out;
  }
  memberCount_ = out;  // spare chunks stay for later members
  tombstones_ = 0;
}

// Hands out a new number for each walk, so marks left by earlier walks need no clearing. Walks
// must not overlap: a second one would overwrite the marks of the first.
std::uint32_t TPDFStructure::NextWalkMark() {
  if (++walkMark_ == 0) {
    // Wrapped: clear every mark so an old one cannot look current.
    for (std::size_t i = 0; i < memberCount_; ++i)
      if (TPDFObject* obj = Member(i)) obj->walkMark_ = 0;
    walkMark_ = 1;
  }
  return walkMark_;
}

void TPDFStructure::IndexName(TPDFName* name) {
  std::uint64_t hash = detail::HashNameValue(name->value_);
  detail::TPDFNameEntry* entry = names_->Find(name->value_, hash);
  if (entry == nullptr) entry = names_->Insert(name->value_, hash);
  name->entry_ = entry;
  // Keep creation order (member slots are in creation order); a renamed
  // older name walks back from the tail.
  TPDFName* after = entry->tail;
  while (after != nullptr && after->poolIndex_ > name->poolIndex_) after = after->prevSame_;
  // The name goes right behind the nearest older one. With names at member slots 3, 8 and 12, one
  // at slot 5 walks back past 12 and 8 and lands between 3 and 8; with no older name it becomes
  // the head.
  name->prevSame_ = after;
  name->nextSame_ = after != nullptr ? after->nextSame_ : entry->head;
  if (name->nextSame_ != nullptr)
    name->nextSame_->prevSame_ = name;
  else
    entry->tail = name;
  if (after != nullptr)
    after->nextSame_ = name;
  else
    entry->head = name;
}

void TPDFStructure::UnindexName(TPDFName* name) {
  detail::TPDFNameEntry* entry = name->entry_;
  // A name that was not linked yet has no entry, as when MakeName fails to insert one.
  if (entry == nullptr) return;
  if (name->prevSame_ != nullptr)
    name->prevSame_->nextSame_ = name->nextSame_;
  else
    entry->head = name->nextSame_;
  if (name->nextSame_ != nullptr)
    name->nextSame_->prevSame_ = name->prevSame_;
  else
    entry->tail = name->prevSame_;
  name->prevSame_ = name->nextSame_ = nullptr;
  name->entry_ = nullptr;
  // An entry goes with its last name, so an entry pointer must not be kept across a call that
  // unlinks names.
  if (entry->head == nullptr) names_->Erase(entry);
}

TPDFName* TPDFStructure::FindName(std::string_view value) const {
  detail::TPDFNameEntry* entry = names_->Find(value, detail::HashNameValue(value));
  // The head is the oldest live name with this value.
  return entry == nullptr ? nullptr : entry->head;
}

void TPDFStructure::SetDecimalPlaces(int places) { decimalPlaces_ = std::clamp(places, 0, 12); }

void TPDFStructure::DetachChildren(TPDFObject* obj, std::vector<TPDFObject*>* freed) {
  // Drops the holds of obj's slots; children whose last holder this was are
  // collected for the tree walk.
  auto drop = [&](TPDFObject* child) {
    if (child == nullptr) return;
    TPDFObject::Unhold(child);
    // Tested after the drop, so a child held twice by the same container is collected once, when
    // the second hold goes. A null list means the caller wants the holds dropped and nothing
    // collected.
    if (freed != nullptr && child->holders_ == 0) freed->push_back(child);
  };
  switch (obj->kind_) {
    case TPDFObjectKind::Array: {
      auto& items = static_cast<TPDFArray*>(obj)->items_;
      for (TPDFObject* item : items) drop(item);
      // Emptied so that the second call, made by Destroy after FreeTreeOf has already detached the
      // object, finds nothing to drop again.
      items.clear();
      break;
    }
    case TPDFObjectKind::Dictionary: {
      auto* dict = static_cast<TPDFDictionary*>(obj);
      for (const TPDFPair& p : dict->pairs_) {
        drop(p.Value);
        drop(p.Key);
      }
      dict->pairs_.clear();
      dict->InvalidateIndex();
      break;
    }
    case TPDFObjectKind::Stream: {
      auto* stream = static_cast<TPDFStream*>(obj);
      drop(stream->dict_);
      stream->dict_ = nullptr;
      // The cached Offsets object is not dropped like the dictionary, so it is collected just when
      // this pool owns it and no container holds it.
      if (stream->cache_ && stream->cache_->Offsets != nullptr && freed != nullptr &&
          Owns(stream->cache_->Offsets) && stream->cache_->Offsets->holders_ == 0)
        freed->push_back(stream->cache_->Offsets);
      stream->cache_.reset();
      break;
    }
    default:
      break;
  }
}

void TPDFStructure::Destroy(TPDFObject* obj) {
  // Children lose this hold but are not freed; those without another holder stay in the pool.
  DetachChildren(obj, nullptr);
  // Must precede the disposal below, as the neighbouring names and the entry still point at this
  // one.
  if (obj->kind_ == TPDFObjectKind::Name) UnindexName(static_cast<TPDFName*>(obj));
  std::size_t index = obj->poolIndex_;
  Member(index) = nullptr;
  // The last slot can be given back at once. Any other slot stays as a null gap, so the indexes of
  // the later objects remain right until Compact renumbers them.
  if (index + 1 == memberCount_) {
    --memberCount_;
  } else {
    ++tombstones_;
  }
  DisposeObject(obj);
}

void TPDFStructure::Release(TPDFObject* obj) {
  // Null and objects of another pool are ignored.
  if (!Owns(obj)) return;
  if (obj->kind_ == TPDFObjectKind::Name && static_cast<TPDFName*>(obj)->sharedKey_) return;
  if (obj->holders_ > 0) return;  // still held by a container
  Destroy(obj);
}

void TPDFStructure::ReleaseAll(std::vector<TPDFObject*>& objects) {
  // Mark first so that an object offered twice is released once (and never
  // touched after it was freed).
  std::uint32_t mark = NextWalkMark();
  std::size_t out = 0;
  for (TPDFObject* obj : objects) {
    if (obj == nullptr || obj->walkMark_ == mark) continue;
    obj->walkMark_ = mark;
    objects[out++] = obj;
  }
  objects.resize(out);
  // Release destroys one object and merely unholds its children, so pointers further down the list
  // stay valid. An item listed before its holder is still held at its turn and is kept.
  for (TPDFObject* obj : objects) Release(obj);
}

void TPDFStructure::FreeTreeOf(TPDFObject* root) {
  // Nothing happens while a container still holds the root, so callers have to drop their own hold
  // first, as DeleteItem does.
  if (!Owns(root) || root->holders_ > 0) return;
  // Each entry is (object, walk its tree). An object enters the list only
  // when its last hold was dropped, so it is listed once and still alive.
  std::vector<std::pair<TPDFObject*, bool>> work{{root, true}};
  std::vector<TPDFObject*> children;
  while (!work.empty()) {
    auto [obj, tree] = work.back();
    work.pop_back();
    // A key name goes with the last dictionary that held it: a document that
    // lets objects go and reads them again would otherwise keep every key it
    // ever read.
    if (obj->holders_ > 0) continue;
    if (tree) {
      children.clear();
      // Items of an array are destroyed without a walk of their own. For a dictionary in an array,
      // the dictionary goes while its strings are just unheld and stay in the pool.
      bool childTrees = obj->kind_ != TPDFObjectKind::Array;  // arrays only release items
      DetachChildren(obj, &children);
      obj->modified_ = true;
      for (TPDFObject* child : children) work.emplace_back(child, childTrees);
    }
    Destroy(obj);
  }
}

void TPDFStructure::Clear() {
  DisposeAll();
  // The entries still point at names that were just destroyed, and the next name of the same value
  // would be linked behind them.
  names_->Clear();
  decimalPlaces_ = 4;
  ++nameEpoch_;
}

TPDFObject* TPDFStructure::ParseText(std::string_view text) {
  std::size_t consumed = 0;
  // The consumed length is discarded, so a caller does not learn whether text followed the object.
  return ParseObject(text, consumed);
}

}  // namespace leafcutter::engine
