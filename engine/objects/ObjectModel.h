// PDF object model: the values of a PDF file, the pool that owns them, their
// text form, the object parser and the lazily loaded indirect object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace leafcutter::engine {

class TPDFStructure;
class TPDFIndRef;
class TPDFName;
class TPDFDictionary;
class TPDFArray;
struct TPDFPair;

namespace detail {
struct TPDFNameEntry;
class TPDFNameTable;
class TPDFObjectArena;
}  // namespace detail

enum class TPDFObjectKind : std::uint8_t {
  Boolean,
  Numeric,
  String,
  Name,
  Array,
  Dictionary,
  Stream,
  IndRef,
  Null
};

// Rounds to the nearest integer, ties to the even neighbour (independent of
// the floating-point environment).
double RoundHalfEven(double value);

// Computed reals keep at least this many significant digits when written,
// whatever the pool's decimal places say.
inline constexpr int kMinSignificantDigits = 5;
// Most decimals a computed real is written with (smaller values give 0).
inline constexpr int kMaxWrittenDecimals = 20;

// Base of every PDF value. Owned by the pool that created it; never deleted
// by anyone else.
class TPDFObject {
 public:
  virtual ~TPDFObject() = default;
  TPDFObject(const TPDFObject&) = delete;
  TPDFObject& operator=(const TPDFObject&) = delete;

  TPDFObjectKind Kind() const { return kind_; }
  TPDFStructure& Pool() const { return *pool_; }

  bool Indirect() const { return indirect_; }
  std::int32_t ObjectNumber() const { return objectNumber_; }
  std::int32_t Generation() const { return generation_; }
  // Marks the object as the top value of indirect object n g.
  void MakeIndirect(std::int32_t objectNumber, std::int32_t generation);

  bool Modified() const { return modified_; }
  void SetModified(bool flag) { modified_ = flag; }

  // Modified, or (dictionaries, arrays) any value/item reached from here
  // reports changed. Streams do not look into their dictionary. Shared and
  // cyclic structures are visited once.
  bool IsChanged() const;

  // The PDF text form (see the writer rules in ObjectWriter.cpp). Nesting deeper
  // than kMaxNestingDepth and cycles are written as null.
  void WriteText(std::string& text) const;
  // The same form added at the end of out.
  void AppendText(std::string& out) const;
  std::string Text() const;
  // The form a saved file holds: no white space that no token needs, strings
  // in the literal form (never longer than hex), no leading zero before a
  // decimal point, lines broken between tokens past 200 bytes; with renumber,
  // every reference to object n is written to renumber[n] (generation 0), and
  // one to an object not listed there (0 or beyond the end) as null, which is
  // what it reads as.
  void WriteCompactText(std::string& text, const std::vector<std::int32_t>* renumber = nullptr) const;

  // Offers this object and what it contains for release in its pool. A
  // dictionary frees its values' trees, an array releases its items, a stream
  // frees its dictionary's tree. Anything still held by another container
  // survives; so does this object when a container still holds it.
  void FreeTree();

  // Adds Delta to the object number of every reference reached from here
  // (each object once per call).
  void ShiftObjectNumbers(std::int32_t delta);

  // True when Obj is a key or value (dictionary), an item (array), or the
  // dictionary or one of its keys or values (stream).
  bool DirectlyHolds(const TPDFObject* obj) const;

 protected:
  TPDFObject(TPDFStructure& pool, TPDFObjectKind kind) : pool_(&pool), kind_(kind) {}
  // Container bookkeeping: one count per container slot holding the object.
  static void Hold(TPDFObject* obj) {
    if (obj != nullptr) ++obj->holders_;
  }
  static void Unhold(TPDFObject* obj) {
    if (obj != nullptr && obj->holders_ > 0) --obj->holders_;
  }

 private:
  friend class TPDFStructure;
  friend class TPDFArray;
  friend class TPDFDictionary;
  friend class TPDFStream;
  friend class TPDFWriter;

  TPDFStructure* pool_;
  std::uint32_t poolIndex_ = 0;  // slot in the pool's member list (creation order)
  std::uint32_t holders_ = 0;    // container slots that hold this object
  std::uint32_t walkMark_ = 0;   // visited mark of the current object walk
  std::int32_t objectNumber_ = 0;
  std::int32_t generation_ = 0;
  TPDFObjectKind kind_;
  bool indirect_ = false;
  bool modified_ = false;
  mutable bool writing_ = false;  // cycle guard of the writer
};

class TPDFBoolean final : public TPDFObject {
 public:
  static constexpr TPDFObjectKind kKind = TPDFObjectKind::Boolean;
  bool Value() const { return value_; }
  void SetValue(bool v) {
    value_ = v;
    SetModified(true);
  }

 private:
  friend class TPDFStructure;
  TPDFBoolean(TPDFStructure& pool, bool v) : TPDFObject(pool, kKind), value_(v) {}
  bool value_;
};

class TPDFNumeric final : public TPDFObject {
 public:
  static constexpr TPDFObjectKind kKind = TPDFObjectKind::Numeric;
  double Value() const { return value_; }
  // A value set here counts as computed by the engine.
  void SetValue(double v) {
    value_ = v;
    exact_ = false;
    SetModified(true);
  }
  // Rounded to nearest, ties to even; saturates at the int64 range, NaN is 0.
  std::int64_t AsInteger() const;
  // Read from PDF text: written back as the shortest text that reads back as
  // the same value, never rounded to the pool's decimal places (a font
  // matrix of 0.00048828 must not become 0.0005).
  bool Exact() const { return exact_; }

 private:
  friend class TPDFStructure;
  TPDFNumeric(TPDFStructure& pool, double v, bool exact)
      : TPDFObject(pool, kKind), value_(v), exact_(exact) {}
  double value_;
  bool exact_;
};

class TPDFString final : public TPDFObject {
 public:
  static constexpr TPDFObjectKind kKind = TPDFObjectKind::String;
  // Decoded bytes (escapes resolved).
  const std::string& Value() const { return value_; }
  void SetValue(std::string_view bytes) {
    value_.assign(bytes);
    SetModified(true);
  }
  bool HexForm() const { return hexForm_; }
  void SetHexForm(bool hex) {
    hexForm_ = hex;
    SetModified(true);
  }
  // The value read as a PDF text string: UTF-16BE (FE FF), UTF-16LE (FF FE)
  // or PDFDocEncoding.
  std::u16string AsUnicode() const;

 private:
  friend class TPDFStructure;
  TPDFString(TPDFStructure& pool, std::string_view v, bool hex)
      : TPDFObject(pool, kKind), value_(v), hexForm_(hex) {}
  TPDFString(TPDFStructure& pool, std::string&& v, bool hex)
      : TPDFObject(pool, kKind), value_(std::move(v)), hexForm_(hex) {}
  std::string value_;
  bool hexForm_;
};

class TPDFName final : public TPDFObject {
 public:
  static constexpr TPDFObjectKind kKind = TPDFObjectKind::Name;
  // Without the slash, #xx escapes resolved.
  const std::string& Value() const { return value_; }
  // Renames the name object (every dictionary that uses it as a key sees it).
  void SetValue(std::string_view value);
  // Set on names made as dictionary keys; such names are never released.
  bool SharedKey() const { return sharedKey_; }

 private:
  friend class TPDFStructure;
  TPDFName(TPDFStructure& pool, std::string_view v) : TPDFObject(pool, kKind), value_(v) {}
  std::string value_;
  bool sharedKey_ = false;
  detail::TPDFNameEntry* entry_ = nullptr;  // the pool's index entry of value_
  TPDFName* prevSame_ = nullptr;            // names with the same value, creation order
  TPDFName* nextSame_ = nullptr;
};

class TPDFNull final : public TPDFObject {
 public:
  static constexpr TPDFObjectKind kKind = TPDFObjectKind::Null;

 private:
  friend class TPDFStructure;
  explicit TPDFNull(TPDFStructure& pool) : TPDFObject(pool, kKind) {}
};

class TPDFIndRef final : public TPDFObject {
 public:
  static constexpr TPDFObjectKind kKind = TPDFObjectKind::IndRef;
  std::int32_t RefObjectNumber() const { return refObjectNumber_; }
  std::int32_t RefGeneration() const { return refGeneration_; }
  void SetRef(std::int32_t objectNumber, std::int32_t generation) {
    refObjectNumber_ = objectNumber;
    refGeneration_ = generation;
    SetModified(true);
  }
  // The referenced value through the pool's OnResolveReference; nullptr when
  // the pool has no handler or the reference does not resolve.
  TPDFObject* Resolve();

 private:
  friend class TPDFStructure;
  friend class TPDFObject;
  TPDFIndRef(TPDFStructure& pool, std::int32_t n, std::int32_t g)
      : TPDFObject(pool, kKind), refObjectNumber_(n), refGeneration_(g) {}
  std::int32_t refObjectNumber_;
  std::int32_t refGeneration_;
};

// Ordered list of borrowed object pointers; a slot may be empty (nullptr).
class TPDFArray final : public TPDFObject {
 public:
  static constexpr TPDFObjectKind kKind = TPDFObjectKind::Array;
  ~TPDFArray() override = default;

  std::size_t Count() const { return items_.size(); }
  // nullptr outside 0..Count-1.
  TPDFObject* Item(std::ptrdiff_t index) const;
  void Add(TPDFObject* obj);
  // Index is clamped to 0..Count.
  void Insert(std::ptrdiff_t index, TPDFObject* obj);
  // Replaces the item and offers the old one for release. Ignored outside the range.
  void Replace(std::ptrdiff_t index, TPDFObject* obj);
  // Removes the item and offers it for release. Ignored outside the range.
  void Delete(std::ptrdiff_t index);
  // Deletes the first item that is Obj (or, with byText, whose text equals Obj's).
  void Remove(const TPDFObject* obj, bool byText);
  // Position of the first item whose text equals Obj's text; -1 when none.
  std::ptrdiff_t IndexOfText(const TPDFObject* obj) const;
  bool ContainsText(std::string_view text) const;
  // Ensures room for at least n more items without reallocation.
  void Reserve(std::size_t n);
  // True when every item is a number (and for an empty array).
  bool AllNumeric() const;

 private:
  friend class TPDFStructure;
  friend class TPDFObject;
  friend class TPDFParser;
  explicit TPDFArray(TPDFStructure& pool) : TPDFObject(pool, kKind) {}
  void AddRaw(TPDFObject* obj);
  std::vector<TPDFObject*> items_;
};

struct TPDFPair {
  TPDFName* Key = nullptr;
  TPDFObject* Value = nullptr;
};

// Ordered (key, value) pairs; insertion order is the written order and a key
// occurs once. Holds borrowed pointers.
class TPDFDictionary final : public TPDFObject {
 public:
  static constexpr TPDFObjectKind kKind = TPDFObjectKind::Dictionary;
  ~TPDFDictionary() override;

  // Value of Key (first match, byte-exact) or nullptr. With resolveRef a
  // reference is replaced by its resolution (nullptr when unresolved).
  TPDFObject* Lookup(std::string_view key, bool resolveRef = false) const;
  // Stores Value under Key (made with NewKeyName). An existing key keeps its
  // position and its old value is not released. Storing the dictionary in
  // itself stores nothing; a nullptr value removes the key.
  void SetItem(std::string_view key, TPDFObject* value);
  // Drops the pair; releases nothing.
  void RemoveItem(std::string_view key);
  // Drops the pair; a dictionary or array value is freed as a tree.
  void DeleteItem(std::string_view key);
  // Drops every pair and offers keys and values for release.
  void Clear();
  // Takes Other's pairs: shared objects within one pool, a parsed copy otherwise.
  void AssignFrom(const TPDFDictionary& other);
  // Number value of Key (references resolved), rounded; Default otherwise.
  std::int64_t GetInteger(std::string_view key, std::int64_t defaultValue) const;
  // Name value, string bytes or array text of Key (references resolved); empty otherwise.
  std::string GetText(std::string_view key) const;
  // Value of a direct /Type name, else empty.
  std::string TypeName() const;
  // Renames every key name of this dictionary equal to oldKey.
  void RenameKey(std::string_view oldKey, std::string_view newKey);
  std::size_t Count() const { return pairs_.size(); }
  // {nullptr, nullptr} outside the range.
  TPDFPair Pair(std::ptrdiff_t index) const;

 private:
  friend class TPDFStructure;
  friend class TPDFObject;
  friend class TPDFParser;
  friend class TPDFStream;
  explicit TPDFDictionary(TPDFStructure& pool);
  std::ptrdiff_t IndexOf(std::string_view key) const;
  void SetItemRaw(std::string_view key, TPDFObject* value);
  void DropPairAt(std::size_t index);
  void InvalidateIndex() const;

  struct KeyIndex;
  std::vector<TPDFPair> pairs_;
  mutable std::unique_ptr<KeyIndex> index_;  // built for larger dictionaries
};

// Decoded object stream, cached on its stream.
struct TPDFObjectStream {
  std::string Decoded;
  TPDFArray* Offsets = nullptr;  // object number, offset, ... (belongs to the pool)
  std::int64_t First = 0;
  std::int64_t N = 0;
};

// Maps a reference to its object (nullptr when unknown).
using TPDFResolver = std::function<TPDFObject*(const TPDFIndRef&)>;

class TPDFStream final : public TPDFObject {
 public:
  static constexpr TPDFObjectKind kKind = TPDFObjectKind::Stream;

  TPDFDictionary* Dictionary() const { return dict_; }
  // Replaces the dictionary and offers the old one for release. nullptr gives
  // a new empty dictionary.
  void SetDictionary(TPDFDictionary* dict);
  // Raw (encoded, possibly encrypted) body: the stream's own bytes, or a
  // view of bytes it borrows (BorrowRawData).
  std::string_view RawData() const { return raw_; }
  // Stores a copy of the body and sets /Length to its size.
  void SetRawData(std::string_view bytes);
  // As SetRawData, taking the bytes without a copy.
  void TakeRawData(std::string&& bytes);
  // As SetRawData, keeping only a view of bytes: for a body read straight
  // from bytes that stay unchanged for as long as the stream (and every view
  // RawData gave) lives, such as the file image of the document that owns
  // the stream. Every other setter makes the body the stream's own again.
  void BorrowRawData(std::string_view bytes);
  // Whether the body is a view of bytes the stream does not own.
  bool RawDataBorrowed() const { return borrowed_; }
  // Stores data, Flate-compressed with /Filter /FlateDecode when compress,
  // else unencoded without /Filter. /DecodeParms is left alone.
  void SetData(std::string_view bytes, bool compress);
  // Runs the stream's filters over RawData. Without a resolver, references
  // resolve through the pool. Defined with the stream-decoding unit
  // (StreamDecode.h).
  std::string Decode(const TPDFResolver& resolver = {}) const;

  TPDFObjectStream* Cache() const { return cache_.get(); }
  void SetCache(std::unique_ptr<TPDFObjectStream> cache) { cache_ = std::move(cache); }

 private:
  friend class TPDFStructure;
  friend class TPDFObject;
  TPDFStream(TPDFStructure& pool, TPDFDictionary* dict);
  void SetLengthEntry();
  TPDFDictionary* dict_;
  std::string owned_;     // the body when the stream owns it
  std::string_view raw_;  // the body: owned_, or borrowed bytes
  bool borrowed_ = false;
  std::unique_ptr<TPDFObjectStream> cache_;
};

// Checked cast: nullptr when obj is nullptr or of another kind.
template <class T>
T* As(TPDFObject* obj) {
  return (obj != nullptr && obj->Kind() == T::kKind) ? static_cast<T*>(obj) : nullptr;
}
template <class T>
const T* As(const TPDFObject* obj) {
  return (obj != nullptr && obj->Kind() == T::kKind) ? static_cast<const T*>(obj) : nullptr;
}

// Appends the values obj holds directly: a dictionary's values, an array's
// items, a stream's dictionary (nothing for other kinds; references are not
// followed). Walks over object trees push through it.
void AppendHeldValues(TPDFObject* obj, std::vector<TPDFObject*>& out);

// Text string helpers. EncodeTextString gives PDFDocEncoding bytes when every
// character maps (and forceUnicode is false), else FE FF and UTF-16BE.
std::string EncodeTextString(std::u16string_view text, bool forceUnicode);
std::u16string DecodeTextString(std::string_view bytes);
// The PDFDocEncoding table: the Unicode value of each byte (U+FFFD when undefined).
char16_t PDFDocEncodingToUnicode(unsigned char byte);

// The object pool: creates, owns and frees every PDF object of a document or
// a parsing task. Containers only borrow.
class TPDFStructure {
 public:
  // (Reference, ObjectNumber, Generation) -> value or nullptr.
  using ResolveReferenceHandler =
      std::function<TPDFObject*(TPDFIndRef& ref, std::int32_t objectNumber, std::int32_t generation)>;
  // (Value, out ObjectNumber, out Generation) -> true when Value became indirect.
  using AddIndirectHandler =
      std::function<bool(TPDFObject* value, std::int32_t& objectNumber, std::int32_t& generation)>;

  TPDFStructure();
  ~TPDFStructure();
  TPDFStructure(const TPDFStructure&) = delete;
  TPDFStructure& operator=(const TPDFStructure&) = delete;

  TPDFBoolean* NewBoolean(bool value);
  // A value the engine computed: written with the pool's decimal places, but
  // never with fewer than kMinSignificantDigits significant digits.
  TPDFNumeric* NewNumeric(double value);
  // A value read from PDF text: written back exactly (see TPDFNumeric::Exact).
  TPDFNumeric* NewExactNumeric(double value);
  TPDFName* NewName(std::string_view value);
  // A shared key name: common names reuse the first existing name of that value.
  TPDFName* NewKeyName(std::string_view value);
  TPDFString* NewString(std::string_view bytes, bool hexForm = false);
  TPDFArray* NewArray();
  TPDFArray* NewArrayOf(std::span<TPDFObject* const> objects);
  TPDFArray* NewArrayOfIntegers(std::span<const std::int64_t> values);
  TPDFArray* NewArrayOfReals(std::span<const double> values);
  TPDFDictionary* NewDictionary();
  TPDFNull* NewNull();
  TPDFIndRef* NewRef(std::int32_t objectNumber, std::int32_t generation);
  TPDFStream* NewStream();
  // The stream takes dict (nullptr gives an empty one) and rawData.
  TPDFStream* NewStreamWith(TPDFDictionary* dict, std::string_view rawData);
  TPDFStream* NewStreamFromData(std::string_view data, bool compress);

  // Frees Obj unless it is a shared key name, is still held by a container,
  // or does not belong to this pool. Obj must be live (or nullptr): a freed
  // object must not be passed again.
  void Release(TPDFObject* obj);
  // Frees every object; decimal places go back to 4.
  void Clear();
  // Number of live objects.
  std::size_t Count() const { return memberCount_ - tombstones_; }
  // Live objects in creation order; nullptr outside 0..Count-1.
  TPDFObject* Item(std::ptrdiff_t index) const;
  // First name (creation order) with this value, or nullptr.
  TPDFName* FindName(std::string_view value) const;
  // Whether a live object (or nullptr) belongs to this pool; O(1).
  bool Owns(const TPDFObject* obj) const;

  int DecimalPlaces() const { return decimalPlaces_; }
  // Clamped to 0..12.
  void SetDecimalPlaces(int places);

  ResolveReferenceHandler OnResolveReference;
  AddIndirectHandler OnAddIndirect;

  // Parses the object at the start of Text (leading whitespace and comments
  // skipped); callers pass a view that begins where the object does. Consumed
  // is the byte count from the view's first byte to just after the object (0
  // when nothing parsed). Never nullptr: failure gives a new TPDFNull.
  TPDFObject* ParseObject(std::string_view text, std::size_t& consumed);
  TPDFObject* ParseText(std::string_view text);

  // True when "[" value "]" occurs in the list of common key names.
  static bool IsCommonName(std::string_view value);
  static const std::string_view kCommonNames;

 private:
  friend class TPDFObject;
  friend class TPDFName;
  friend class TPDFDictionary;
  friend class TPDFParser;

  template <class T, class... Args>
  T* Make(Args&&... args);
  // Runs the destructor and returns the slot to the arena.
  void DisposeObject(TPDFObject* obj);
  void DisposeAll();
  TPDFName* MakeName(std::string_view value, std::uint64_t hash, detail::TPDFNameEntry* entry);
  TPDFString* NewStringMoved(std::string&& bytes, bool hexForm);
  void Destroy(TPDFObject* obj);
  void DetachChildren(TPDFObject* obj, std::vector<TPDFObject*>* freed);
  void FreeTreeOf(TPDFObject* root);
  // Releases each listed object once.
  void ReleaseAll(std::vector<TPDFObject*>& objects);
  void Compact() const;
  std::uint32_t NextWalkMark();
  void IndexName(TPDFName* name);
  void UnindexName(TPDFName* name);
  TPDFObject*& Member(std::size_t index) const {
    return memberChunks_[index >> kMemberChunkShift][index & (kMemberChunkSize - 1)];
  }
  void AddMember(TPDFObject* obj);

  // Objects live in slabs owned by the arena. The member list holds them in
  // creation order (nullptr for a freed slot until the next compaction), in
  // fixed chunks carved from the arena so that it never copies as it grows.
  static constexpr std::size_t kMemberChunkShift = 12;
  static constexpr std::size_t kMemberChunkSize = std::size_t{1} << kMemberChunkShift;
  std::unique_ptr<detail::TPDFObjectArena> arena_;
  mutable std::vector<TPDFObject**> memberChunks_;
  mutable std::size_t memberCount_ = 0;
  mutable std::size_t tombstones_ = 0;
  int decimalPlaces_ = 4;
  std::uint64_t nameEpoch_ = 0;  // bumped when a name changes its value
  std::uint32_t walkMark_ = 0;
  std::unique_ptr<detail::TPDFNameTable> names_;
};

class TPDFIndObj;

// Where unloaded object texts can be parked (for example a temporary file).
class TPDFSpoolStore {
 public:
  virtual ~TPDFSpoolStore() = default;
  virtual std::uint64_t Put(std::string_view text) = 0;
  // Empty when the id is unknown.
  virtual std::string Get(std::uint64_t id) = 0;
  virtual void Discard(std::uint64_t id) = 0;
};

// What an indirect object needs from its document.
class TPDFIndObjOwner {
 public:
  virtual ~TPDFIndObjOwner() = default;
  // The whole file; positions are 0-based offsets into it.
  virtual std::string_view FileImage() const = 0;
  virtual TPDFStructure& ObjectPool() = 0;
  // The value of object N (generation not compared), for a /Length given by
  // reference; nullptr when unknown.
  virtual TPDFObject* ResolveObjectNumber(std::int32_t objectNumber) = 0;
  // The text of a member of an object stream: "n g obj" CR and the member's
  // bytes (a null object when the member is unusable).
  virtual std::string ObjectStreamMemberText(const TPDFIndObj& obj) = 0;
  // Whether freshly loaded values must be decrypted.
  virtual bool IsEncrypted() const { return false; }
  // Decrypts a freshly loaded value in place.
  virtual void DecryptLoadedValue(TPDFIndObj& obj) {}
  // Optional store for long unloaded texts.
  virtual TPDFSpoolStore* SpoolStore() { return nullptr; }
  // Whether FileImage() stays unchanged for as long as any value loaded
  // from it lives: stream bodies read from it then borrow its bytes instead
  // of copying them.
  virtual bool FileImageOutlivesValues() const { return false; }
};

// Unloaded texts longer than this move to the spool store when there is one.
inline constexpr std::size_t kSpoolThresholdBytes = 1024;

// One indirect object of a loaded document, parsed on first use.
class TPDFIndObj {
 public:
  TPDFIndObj(TPDFIndObjOwner& owner, std::int32_t objectNumber, std::int32_t generation);
  ~TPDFIndObj();
  TPDFIndObj(const TPDFIndObj&) = delete;
  TPDFIndObj& operator=(const TPDFIndObj&) = delete;

  std::int32_t ObjectNumber = 0;
  std::int32_t Generation = 0;
  std::size_t Start = 0;   // 0-based offset of the object in the file image
  std::size_t Length = 0;  // byte range up to the next known offset; 0 = unknown
  bool InObjectStream = false;
  std::int32_t StreamObjNum = 0;
  std::int32_t StreamIndex = 0;

  // The value, loading (and decrypting) it on first use. Never nullptr except
  // when called again while this object is loading or loads nest too deeply.
  TPDFObject* GetValue();
  bool Loaded() const { return loaded_; }
  TPDFObject* Value() const { return value_; }
  bool Plain() const { return plain_; }
  void SetPlain(bool plain) { plain_ = plain; }
  bool HeldAsText() const { return heldAsText_; }
  bool Spooled() const { return spooled_; }
  bool Missing() const { return missing_; }
  // A stream whose stated /Length did not fit its data when it was last
  // loaded (the body was taken up to "endstream"); the stated length, -1
  // when it was no number.
  bool LengthCorrected() const { return lengthCorrected_; }
  std::int64_t StatedLength() const { return statedLength_; }
  // Replaces the value (the old one is not freed); the object counts as loaded.
  void SetValue(TPDFObject* value);

  bool IsChanged() const;
  // "n g obj\n" value "\nendobj\n" (value loaded first).
  void WriteText(std::string& text);
  // Writes the text form, frees the value and keeps the text for a later load.
  void Unload();
  // The object's bytes: its held text, its object-stream member text, or its
  // byte range in the file.
  void RawText(std::string& text);

 private:
  void Load();
  std::string HeldText();

  TPDFIndObjOwner& owner_;
  TPDFObject* value_ = nullptr;
  std::string text_;
  std::uint64_t spoolId_ = 0;
  bool loaded_ = false;
  bool loading_ = false;
  bool plain_ = false;
  bool heldAsText_ = false;
  bool spooled_ = false;
  bool missing_ = false;
  bool lengthCorrected_ = false;
  std::int64_t statedLength_ = -1;
  bool changedBeforeUnload_ = false;
};

// Finds the stream body after a dictionary ending at dictEnd (0-based) in
// text, per the engine's stream rule. Returns false when there is no body.
// lengthValue is the (resolved) /Length object; trustLength skips the check
// that the body does not itself contain "endstream" (our own texts).
bool FindStreamBody(std::string_view text, std::size_t dictEnd, const TPDFObject* lengthValue,
                    bool trustLength, std::size_t& bodyStart, std::size_t& bodyLength);

// One indirect object read from text, as every road reads it.
struct TPDFParsedObject {
  TPDFObject* Value = nullptr;  // nullptr when the header was not found
  // Streams: the stated /Length (-1 when no number) and whether the body
  // was taken up to "endstream" instead.
  std::int64_t StatedLength = -1;
  bool LengthCorrected = false;
};

// Reads object (number, generation) from text: its "n g obj" header at
// headerPos (with near, also within a few bytes around it: an offset in a
// file image, where text ends with the object's byte range), then its value,
// a stream when a dictionary is followed by a body (FindStreamBody; with
// near every such dictionary is looked at, otherwise only when the text
// holds "stream"). resolveLength gives the value of an indirect /Length
// (nullptr when it cannot be read). The value is made in pool. With
// borrowBody a stream keeps a view of its body in text (BorrowRawData): only
// for text that outlives the value.
TPDFParsedObject ParseIndirectObject(std::string_view text, std::size_t headerPos, bool near,
                                     std::int32_t number, std::int32_t generation, TPDFStructure& pool,
                                     const std::function<TPDFObject*(std::int32_t)>& resolveLength,
                                     bool trustLength = false, bool borrowBody = false);

}  // namespace leafcutter::engine
