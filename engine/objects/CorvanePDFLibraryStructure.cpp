// Object pool, containers and the text writer.
#include "engine/objects/CorvanePDFLibraryStructure.h"
#include "engine/objects/CorvanePDFLibraryFlate.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#include <sys/mman.h>

#include <zlib.h>

#include "engine/objects/EngineLimits.h"

namespace leafcutter::engine {

// Ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Negative values follow the same
// path: -2.5 has floor -3 and diff 0.5, and since -3 is odd the result is -2. Infinities and NaN
// come back unchanged.
double RoundHalfEven(double value) {
  if (!std::isfinite(value)) return value;
  double lower = std::floor(value);
  double diff = value - lower;
  if (diff > 0.5) return lower + 1.0;
  if (diff < 0.5) return lower;
  return std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

namespace {

// Converts with the same ties-to-even rounding and pins results outside the 64-bit range to its
// ends, because casting such a double to an integer is undefined behaviour. NaN becomes 0.
std::int64_t SaturatingInteger(double value) {
  if (std::isnan(value)) return 0;
  double r = RoundHalfEven(value);
  // The constant is 2^63, which a double holds exactly, while the largest int64 (2^63 - 1) has no
  // exact double. The comparison must therefore include equality, or 2^63 itself would reach the
  // cast.
  if (r >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

const char kHexDigits[] = "0123456789ABCDEF";

// Bytes a name writes as #xx.
bool NameNeedsEscape(unsigned char c) {
  // Covers control bytes, the space, DEL and every byte from 128 up, so a written name consists of
  // printable ASCII only.
  if (c <= 32 || c >= 127) return true;
  switch (c) {
    case '#':
    case '%':
    case '(':
    case ')':
    case '/':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---------------------------------------------------------------- arena

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LEAFCUTTER_ARENA_ASAN 1
#endif
#endif
#if !defined(LEAFCUTTER_ARENA_ASAN) && defined(__SANITIZE_ADDRESS__)
// Clang reports the sanitizer through __has_feature, GCC through a predefined macro; both end in
// the same switch.
#define LEAFCUTTER_ARENA_ASAN 1
#endif

#ifdef LEAFCUTTER_ARENA_ASAN
#include <sanitizer/asan_interface.h>
#define LEAFCUTTER_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define LEAFCUTTER_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
// The arguments are still evaluated and cast to void, so variables used only for poisoning do not
// count as unused in ordinary builds.
#define LEAFCUTTER_POISON(p, n) ((void)(p), (void)(n))
#define LEAFCUTTER_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace detail {

namespace {

// Slabs the arena carves objects from. A pool starts with small slabs so
// that a small parse stays small; once it has grown it takes large slabs
// aligned for transparent huge pages, which take one page fault per slab
// instead of one per 4 KiB. Freed pools hand their slabs to a process-wide
// reserve so that the next pool (the next document of a batch) reuses
// memory that is already mapped.
constexpr std::size_t kSmallSlabBytes = std::size_t{64} * 1024;
constexpr std::size_t kLargeSlabBytes = std::size_t{2} * 1024 * 1024;
constexpr std::size_t kSmallSlabsFirst = 8;      // before the first large slab
constexpr std::size_t kRetainedSmallSlabs = 64;  // 4 MiB at most held back
constexpr std::size_t kRetainedLargeSlabs = 32;  // 64 MiB at most held back

// A range of twice the slab size contains an aligned slab wherever the kernel places it. If the
// mapping starts 1 MiB past a 2 MiB boundary, aligned lies 1 MiB further on; the 1 MiB in front
// and the 1 MiB behind are unmapped and exactly 2 MiB remain. Throws std::bad_alloc when the
// mapping fails.
void* MapLargeSlab() {
  // Twice the size, then the unaligned ends go back.
  const std::size_t length = 2 * kLargeSlabBytes;
  void* mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  // Rounds up to the next multiple of the slab size. The mask works only while kLargeSlabBytes is
  // a power of two.
  const std::uintptr_t aligned = (start + kLargeSlabBytes - 1) & ~(kLargeSlabBytes - 1);
  if (aligned > start) ::munmap(mapped, aligned - start);
  const std::uintptr_t tail = start + length - (aligned + kLargeSlabBytes);
  if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + kLargeSlabBytes), tail);
  void* slab = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  ::madvise(slab, kLargeSlabBytes, MADV_HUGEPAGE);  // advice only: failure is harmless
#endif
  return slab;
}

// The flag travels with the memory because it decides both the size and how the slab is freed:
// large slabs are unmapped, small ones go back through operator delete.
struct Slab {
  void* memory = nullptr;
  bool large = false;
};

// Shared by the arenas of all pools, so both lists are touched only under the mutex. Mapping and
// freeing memory happen outside the lock, which keeps it short.
class SlabReserve {
 public:
  static SlabReserve& Instance() {
    // Never destroyed: pools may be freed during static destruction.
    static SlabReserve* reserve = new SlabReserve;
    return *reserve;
  }

  // Hands out the slab returned most recently, or gets new memory when none is kept. A reused slab
  // still holds old bytes, so callers must treat the memory as uninitialised. Under
  // AddressSanitizer the reserve is bypassed and each slab is new.
  Slab Take(bool large) {
#ifndef LEAFCUTTER_ARENA_ASAN
    {
      std::lock_guard<std::mutex> lock(mutex_);
      std::vector<void*>& kept = large ? large_ : small_;
      if (!kept.empty()) {
        Slab slab{kept.back(), large};
        kept.pop_back();
        return slab;
      }
    }
#endif
    return Slab{large ? MapLargeSlab() : ::operator new(kSmallSlabBytes), large};
  }

  // Keeps up to the retained counts, frees the rest.
  void Give(std::vector<Slab>& slabs) {
#ifndef LEAFCUTTER_ARENA_ASAN
    {
      std::lock_guard<std::mutex> lock(mutex_);
      std::size_t out = 0;
      for (const Slab& slab : slabs) {
        std::vector<void*>& kept = slab.large ? large_ : small_;
        if (kept.size() < (slab.large ? kRetainedLargeSlabs : kRetainedSmallSlabs)) {
          LEAFCUTTER_UNPOISON(slab.memory, slab.large ? kLargeSlabBytes : kSmallSlabBytes);
          kept.push_back(slab.memory);
        } else {
          // Slabs beyond the limit are packed at the front of the caller's vector, which is then
          // cut to that length. With 60 small slabs kept and 10 offered, 4 are taken and 6 stay
          // behind for the loop below to free.
          slabs[out++] = slab;
        }
      }
      slabs.resize(out);
    }
#endif
    for (const Slab& slab : slabs) {
      if (slab.large) {
        ::munmap(slab.memory, kLargeSlabBytes);
      } else {
        // The heap must get its memory back unpoisoned, because the arena may have left parts of
        // the slab marked as unusable.
        LEAFCUTTER_UNPOISON(slab.memory, kSmallSlabBytes);
        ::operator delete(slab.memory);
      }
    }
    slabs.clear();
  }

 private:
  // Both lists get their full capacity here, so the push_back calls in Give do not allocate. Give
  // runs from arena destructors, where an exception would end the program.
  SlabReserve() {
    small_.reserve(kRetainedSmallSlabs);
    large_.reserve(kRetainedLargeSlabs);
  }
  std::mutex mutex_;
  std::vector<void*> small_;
  std::vector<void*> large_;
};

}  // namespace

// Bump allocator over slabs with one free list per object kind. Freed slots
// are reused by the next object of the same kind; under AddressSanitizer a
// freed slot stays poisoned and is never reused, so stale pointers are caught.
class TPDFObjectArena {
 public:
  // Kinds index free_ directly, so the numeric value of a TPDFObjectKind must stay below this
  // count. A new object kind needs it raised.
  static constexpr std::size_t kKinds = 9;

  TPDFObjectArena() = default;
  TPDFObjectArena(const TPDFObjectArena&) = delete;
  TPDFObjectArena& operator=(const TPDFObjectArena&) = delete;
  ~TPDFObjectArena() { Reset(); }

  // Returns raw storage for one object of the given kind. A recycled slot can be handed out
  // without a size check because all objects of one kind have the same size; Free must be called
  // with the same bytes and kind.
  void* Allocate(std::size_t bytes, std::size_t kind) {
#ifndef LEAFCUTTER_ARENA_ASAN
    std::vector<void*>& list = free_[kind];
    if (!list.empty()) {
      void* slot = list.back();
      list.pop_back();
      return slot;
    }
#else
    (void)kind;
#endif
    return AllocateRaw(bytes);
  }

  // Memory that lives until Reset (never freed alone).
  void* AllocateRaw(std::size_t bytes) {
    bytes = Round(bytes);
    // Before the first slab both pointers are null, so the difference is 0 and a slab is taken.
    // The unused end of the old slab is abandoned until Reset. Nothing rechecks the size after
    // NewSlab, so a request must fit into one small slab.
    if (static_cast<std::size_t>(end_ - cursor_) < bytes) NewSlab();
    void* slot = cursor_;
    cursor_ += bytes;
    LEAFCUTTER_UNPOISON(slot, bytes);
    return slot;
  }

  void Free(void* slot, std::size_t bytes, std::size_t kind) {
    // Uses the same rounding as AllocateRaw, so exactly the range that was unpoisoned becomes
    // poisoned again.
    LEAFCUTTER_POISON(slot, Round(bytes));
#ifndef LEAFCUTTER_ARENA_ASAN
    free_[kind].push_back(slot);
#else
    (void)slot;
    (void)kind;
#endif
  }

  // Forgets every slot; objects must have been destroyed already.
  void Reset() {
    for (auto& list : free_) {
      list.clear();
      list.shrink_to_fit();
    }
    // With both pointers null again the next allocation takes a new slab, so the arena can be used
    // further after a Reset.
    cursor_ = end_ = nullptr;
    SlabReserve::Instance().Give(slabs_);
    slabs_.shrink_to_fit();
  }

 private:
  // With 8-byte pointers a request for 20 bytes becomes (20 + 7) & ~7 = 24, while 24 stays 24.
  // Since each request is rounded, cursor_ stays aligned for the next one.
  static std::size_t Round(std::size_t bytes) {
    // Every object class needs pointer alignment only.
    return (bytes + alignof(void*) - 1) & ~(alignof(void*) - 1);
  }

  void NewSlab() {
    // Room is made before the slab is taken. If the vector had to grow afterwards and failed, the
    // slab would be lost.
    slabs_.reserve(slabs_.size() + 1);
    // The choice depends on how many slabs this arena already has: the first eight are small, 512
    // KiB in total, and from the ninth on they are large.
    const bool large = slabs_.size() >= kSmallSlabsFirst;
    Slab slab = SlabReserve::Instance().Take(large);
    slabs_.push_back(slab);
    const std::size_t size = large ? kLargeSlabBytes : kSmallSlabBytes;
    cursor_ = static_cast<char*>(slab.memory);
    end_ = cursor_ + size;
    // The whole slab starts poisoned and AllocateRaw opens it piece by piece, so a read past the
    // last slot is caught under AddressSanitizer.
    LEAFCUTTER_POISON(slab.memory, size);
  }

  // The free part of the current slab runs from cursor_ up to, but not including, end_.
  char* cursor_ = nullptr;
  char* end_ = nullptr;
  std::vector<Slab> slabs_;
  std::vector<void*> free_[kKinds];
};

// ---------------------------------------------------------------- name index

// All live names of one value, in creation order.
struct TPDFNameEntry {
  std::string value;
  // Kept so that the entry can be placed in a larger table or found for erasing without hashing
  // the value again.
  std::uint64_t hash = 0;
  // Head is the oldest live name of this value and tail the newest. An entry stays in the table
  // only while it has at least one name, apart from the moment between Insert and linking the
  // first one.
  TPDFName* head = nullptr;
  TPDFName* tail = nullptr;
  bool common = false;  // the value is one of the shared common key names
};

namespace {

// Multiplies to 128 bits and folds the upper half onto the lower, so high input bits also affect
// the low bits that later select a table slot.
inline std::uint64_t Mix(std::uint64_t a, std::uint64_t b) {
  unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

}  // namespace

// Hashes eight bytes at a time and pads the rest with zeros. The length goes into the seed, so "a"
// and "a" followed by a zero byte start differently although their padded words are equal. Words
// are copied with memcpy because the text may be unaligned.
std::uint64_t HashNameValue(std::string_view s) {
  constexpr std::uint64_t k0 = 0x9E3779B97F4A7C15ull, k1 = 0xD6E8FEB86659FD93ull;
  const char* p = s.data();
  std::size_t n = s.size();
  std::uint64_t h = Mix(n ^ k0, k1);
  while (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = Mix(h ^ w, k0);
    p += 8;
    n -= 8;
  }
  if (n > 0) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, n);
    h = Mix(h ^ w, k1);
  }
  // Table slots are picked from the low bits, so some of the high bits are folded into them at the
  // end.
  return h ^ (h >> 29);
}

// Open-addressing table (linear probing, backward-shift erase) from a name
// value to its entry. Entries have stable addresses; names point at theirs.
class TPDFNameTable {
 public:
  TPDFNameTable() = default;
  TPDFNameTable(const TPDFNameTable&) = delete;
  TPDFNameTable& operator=(const TPDFNameTable&) = delete;
  ~TPDFNameTable() { Clear(); }

  // Probes from the home slot until the value or an empty slot turns up. The loop ends because the
  // table is kept at most half full. The check for zero also covers a table without slots, where
  // size minus one would wrap around.
  TPDFNameEntry* Find(std::string_view value, std::uint64_t hash) const {
    if (count_ == 0) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.entry == nullptr) return nullptr;
      if (slot.hash == hash && slot.entry->value == value) return slot.entry;
    }
  }

  // Adds an entry for a value not in the table.
  TPDFNameEntry* Insert(std::string_view value, std::uint64_t hash) {
    // Keeps the load at one half or less. A table of 64 slots takes 32 entries; for the 33rd, 33 *
    // 2 = 66 exceeds 64 and the table doubles to 128.
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    // The unique_ptr owns the entry while copying the value may still throw. It is let go just
    // before Place, which does not allocate.
    auto entry = std::make_unique<TPDFNameEntry>();
    entry->value.assign(value);
    entry->hash = hash;
    entry->common = TPDFStructure::IsCommonName(value);
    TPDFNameEntry* raw = entry.release();
    Place(raw);
    ++count_;
    return raw;
  }

  // The entry must be in the table, since the search loop stops only when it finds it. The entry
  // is also deleted, so no name may point at it any more; UnindexName calls this once the list of
  // names is empty.
  void Erase(TPDFNameEntry* entry) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = entry->hash & mask;
    while (slots_[i].entry != entry) i = (i + 1) & mask;
    // Backward shift: move later members of the probe run into the gap.
    for (std::size_t j = (i + 1) & mask; slots_[j].entry != nullptr; j = (j + 1) & mask) {
      std::size_t home = slots_[j].hash & mask;
      // An entry may move into gap i only if its home slot is not between the gap and its present
      // slot j, counted around the table. With i = 5 and j = 6, home 5 moves and home 6 stays.
      // Across the end of 64 slots, with i = 63 and j = 0, home 63 moves and home 0 stays. A wrong
      // move would make Find stop at an empty slot too early.
      bool movable = (j > i) ? (home <= i || home > j) : (home <= i && home > j);
      if (movable) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i] = Slot{};
    --count_;
    delete entry;
  }

  // Deletes the entries without touching the names that point at them, so those names must already
  // be gone.
  void Clear() {
    for (Slot& slot : slots_) delete slot.entry;
    slots_.clear();
    slots_.shrink_to_fit();
    count_ = 0;
  }

 private:
  struct Slot {
    // A copy of the entry's hash, so most probes that do not match are settled without following
    // the pointer.
    std::uint64_t hash = 0;
    TPDFNameEntry* entry = nullptr;
  };

  // Needs a free slot and a value that is not yet present; neither is checked here.
  void Place(TPDFNameEntry* entry) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = entry->hash & mask;
    while (slots_[i].entry != nullptr) i = (i + 1) & mask;
    slots_[i] = Slot{entry->hash, entry};
  }

  // Only pointers move into the new slots, so the entry_ pointers inside names stay valid. Sizes
  // start at 64 and double, which keeps them powers of two as the index masks require.
  void Grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.resize(old.empty() ? 64 : old.size() * 2);
    for (const Slot& slot : old)
      if (slot.entry != nullptr) Place(slot.entry);
  }

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

}  // namespace detail

// ---------------------------------------------------------------- writer

// Writes objects as PDF text into one growing buffer.
class TPDFWriter {
 public:
  explicit TPDFWriter(std::string& out) : out_(out) {}

  // Appends the text of one object, which must not be null. Containers call back into this method
  // with depth + 1, so the nesting limit and the cycle check below cover all of them.
  void Write(const TPDFObject* obj, int depth) {
    switch (obj->Kind()) {
      case TPDFObjectKind::Boolean:
        out_ += static_cast<const TPDFBoolean*>(obj)->Value() ? "true" : "false";
        break;
      case TPDFObjectKind::Null:
        out_ += "null";
        break;
      case TPDFObjectKind::Numeric: {
        auto* number = static_cast<const TPDFNumeric*>(obj);
        // Exact numbers ignore the pool's decimal places; others are rounded to them.
        if (number->Exact())
          WriteExactNumber(number->Value());
        else
          WriteNumber(number->Value(), obj->Pool().DecimalPlaces());
      } break;
      case TPDFObjectKind::IndRef: {
        auto* ref = static_cast<const TPDFIndRef*>(obj);
        WriteInt(ref->RefObjectNumber());
        out_ += ' ';
        WriteInt(ref->RefGeneration());
        out_ += " R";
        break;
      }
      case TPDFObjectKind::Name:
        WriteName(static_cast<const TPDFName*>(obj)->Value());
        break;
      case TPDFObjectKind::String: {
        auto* s = static_cast<const TPDFString*>(obj);
        if (s->HexForm())
          WriteHexString(s->Value());
        else
          WriteLiteralString(s->Value());
        break;
      }
      case TPDFObjectKind::Array:
      case TPDFObjectKind::Dictionary:
      case TPDFObjectKind::Stream:
        // Too deep or already being written further up: a cycle.
        if (depth >= kMaxNestingDepth || obj->writing_) {
          out_ += "null";
          return;
        }
        obj->writing_ = true;
        if (obj->Kind() == TPDFObjectKind::Array)
          WriteArray(static_cast<const TPDFArray*>(obj), depth);
        else if (obj->Kind() == TPDFObjectKind::Dictionary)
          WriteDictionary(static_cast<const TPDFDictionary*>(obj), depth);
        else
          WriteStream(static_cast<const TPDFStream*>(obj), depth);
        obj->writing_ = false;
        break;
    }
  }

  void WriteInt(std::int64_t v) {
    // The longest 64-bit value, -9223372036854775808, takes 20 characters.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, res.ptr);
  }

  // The shortest plain decimal text that reads back as value (PDF has no
  // exponent form).
  void WriteExactNumber(double value) {
    // Infinities and NaN have no form in PDF and are written as 0. Negative zero also ends here
    // and loses its sign.
    if (!std::isfinite(value) || value == 0.0) {
      out_ += '0';
      return;
    }
    // Fixed notation spells out every zero: large doubles need 309 digits and tiny ones somewhat
    // more than 320 characters, so both fit.
    char buf[400];
    char* end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed).ptr;
    out_.append(buf, end);
  }

  // Fixed decimals, ties to even, trailing zeros dropped; more decimals
  // where the places would keep fewer than kMinSignificantDigits digits.
  void WriteNumber(double value, int places) {
    if (std::isfinite(value) && value != 0.0) {
      // The exponent of the first significant digit: 123 gives 2 and 0.00123 gives -3. The smaller
      // the value, the more decimals are needed to keep kMinSignificantDigits digits.
      const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(value))));
      // The pool's setting is the lower limit here, so places can grow but not shrink. std::clamp
      // requires that lower limit not to exceed kMaxWrittenDecimals, which ties the constant to
      // the 12 places SetDecimalPlaces allows.
      places = std::clamp(kMinSignificantDigits - 1 - magnitude, places, kMaxWrittenDecimals);
    }
    if (std::isfinite(value) && std::fabs(value) >= 1e15) {
      // No fraction digit is meaningful here; scaling first would only add
      // the rounding noise of the multiplication.
      char buf[400];
      char* end = std::to_chars(buf, buf + sizeof buf, RoundHalfEven(value), std::chars_format::fixed, 0).ptr;
      out_.append(buf, end);
      return;
    }
    double scaled = RoundHalfEven(value * std::pow(10.0, places));
    // A value that rounds to nothing is caught before the sign is looked at, so a tiny negative
    // number is written as 0 and not as -0.
    if (!std::isfinite(scaled) || scaled == 0.0) {
      out_ += '0';
      return;
    }
    char buf[400];
    char* end;
    bool negative = scaled < 0;
    double magnitude = std::fabs(scaled);
    // Below this bound the scaled value fits an unsigned 64-bit integer, and its digits come from
    // integer conversion. Larger values are printed from the double.
    if (magnitude < 9.0e18) {
      end = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint64_t>(magnitude)).ptr;
    } else {
      end = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::fixed, 0).ptr;
    }
    std::string_view digits(buf, static_cast<std::size_t>(end - buf));
    if (negative) out_ += '-';
    if (places == 0) {
      out_ += digits;
      return;
    }
    // There must be at least one digit before the point. For -0.05 with places at 4 the digits are
    // "500"; padded to width 5 they become "00500", with the point "0.0500", and after trimming
    // the output is "-0.05".
    std::size_t width = static_cast<std::size_t>(places) + 1;
    std::string text;
    if (digits.size() < width) text.assign(width - digits.size(), '0');
    text += digits;
    text.insert(text.size() - static_cast<std::size_t>(places), 1, '.');
    while (text.back() == '0') text.pop_back();
    // For whole numbers the loop above stops at the point, so "3.0000" becomes "3." and then "3".
    // The point is present whenever this is reached, which keeps zeros of the integer part from
    // being trimmed.
    if (text.back() == '.') text.pop_back();
    out_ += text;
  }

  // The name "A B" is written as "/A#20B", with two uppercase hex digits for an escaped byte.
  void WriteName(const std::string& value) {
    out_ += '/';
    for (unsigned char c : value) {
      if (NameNeedsEscape(c)) {
        out_ += '#';
        out_ += kHexDigits[c >> 4];
        out_ += kHexDigits[c & 15];
      } else {
        out_ += static_cast<char>(c);
      }
    }
  }

  // Parentheses are escaped even when they balance, so no counting is needed. A carriage return
  // must be escaped because PDF readers turn a raw one into a line feed. Other bytes, including
  // zero and those above 127, go out unchanged.
  void WriteLiteralString(const std::string& value) {
    out_ += '(';
    for (char c : value) {
      switch (c) {
        case '\b':
          out_ += "\\b";
          break;
        case '\t':
          out_ += "\\t";
          break;
        case '\n':
          out_ += "\\n";
          break;
        case '\f':
          out_ += "\\f";
          break;
        case '\r':
          out_ += "\\r";
          break;
        case '(':
          out_ += "\\(";
          break;
        case ')':
          out_ += "\\)";
          break;
        case '\\':
          out_ += "\\\\";
          break;
        default:
          out_ += c;
      }
    }
    out_ += ')';
  }

  void WriteHexString(const std::string& value) {
    out_ += '<';
    for (unsigned char c : value) {
      out_ += kHexDigits[c >> 4];
      out_ += kHexDigits[c & 15];
    }
    out_ += '>';
  }

  // Breaks lines between items once the current line has passed 80 bytes, so a line may run over
  // by the length of its last item. lineStart is the buffer position where the current line
  // begins, counted from the opening bracket at first. An empty array is written as "[ ]".
  void WriteArray(const TPDFArray* array, int depth) {
    std::size_t lineStart = out_.size();
    out_ += "[ ";
    for (std::size_t i = 0; i < array->Count(); ++i) {
      const TPDFObject* item = array->Item(static_cast<std::ptrdiff_t>(i));
      if (item == nullptr) continue;  // empty slot
      std::size_t itemStart = out_.size();
      Write(item, depth + 1);
      // A line break inside the item restarts the line count.
      for (std::size_t p = out_.size(); p > itemStart; --p) {
        if (out_[p - 1] == '\n') {
          lineStart = p;
          break;
        }
      }
      // A nested dictionary already ends with a line break, which separates it from the next item.
      if (out_.back() != '\n') out_ += ' ';
      if (out_.size() - lineStart > 80) {
        out_ += '\n';
        lineStart = out_.size();
      }
    }
    out_ += ']';
  }

  // A dictionary with one entry is written as "<<", "/Length 5" and ">>" on a line each. The
  // closing line break is part of the output, and the array and stream writers rely on it.
  void WriteDictionary(const TPDFDictionary* dict, int depth) {
    out_ += "<<\n";
    for (std::size_t i = 0; i < dict->Count(); ++i) {
      TPDFPair pair = dict->Pair(static_cast<std::ptrdiff_t>(i));
      // A percent sign starts a PDF comment that runs to the end of the line, so an incomplete
      // pair leaves text that still parses, without that key.
      if (pair.Key == nullptr || pair.Value == nullptr) {
        out_ += "% bug \n";
        continue;
      }
      WriteName(pair.Key->Value());
      out_ += ' ';
      Write(pair.Value, depth + 1);
      if (out_.back() != '\n') out_ += '\n';
    }
    out_ += ">>\n";
  }

  // The dictionary is written at the stream's own depth, so once the stream has passed the nesting
  // check its dictionary passes too. The bytes go out as stored; the line break before "endstream"
  // is not counted in Length.
  void WriteStream(const TPDFStream* stream, int depth) {
    Write(stream->Dictionary(), depth);
    out_ += "stream\n";
    out_ += stream->RawData();
    out_ += "\nendstream";
  }

 private:
  std::string& out_;
};

// ---------------------------------------------------------------- TPDFObject

void TPDFObject::MakeIndirect(std::int32_t objectNumber, std::int32_t generation) {
  indirect_ = true;
  objectNumber_ = objectNumber;
  generation_ = generation;
}

// Replaces the caller's text but keeps its capacity, so loops that compare many objects can reuse
// one buffer.
void TPDFObject::WriteText(std::string& text) const {
  text.clear();
  TPDFWriter(text).Write(this, 0);
}

std::string TPDFObject::Text() const {
  std::string text;
  TPDFWriter(text).Write(this, 0);
  return text;
}

// Stops at the first object marked as modified. Only dictionary values and array items are
// followed: keys are not examined, references are not resolved, and a stream answers with its own
// mark.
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

// Does nothing while a container still holds this object. Otherwise the object itself is destroyed
// too, so the caller must not use it afterwards.
void TPDFObject::FreeTree() { pool_->FreeTreeOf(this); }

// Adds delta to the target number of every reference reachable through containers; with delta 10,
// "3 0 R" becomes "13 0 R". The visited mark is essential here, since a reference held in two
// places would otherwise be shifted twice. The objects' own numbers are not touched.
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
        // The sum is formed unsigned because signed overflow would be undefined behaviour.
        ref->refObjectNumber_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(ref->refObjectNumber_) +
                                                          static_cast<std::uint32_t>(delta));
        break;
      }
      case TPDFObjectKind::Dictionary:
        for (const TPDFPair& p : static_cast<TPDFDictionary*>(obj)->pairs_) push(p.Value);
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

// Looks one level deep, with dictionary keys counting as well as values. For a stream, the
// contents of its dictionary count as held directly.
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
    // A stream and its dictionary are treated as one container, so both the dictionary itself and
    // its direct members match.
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

// The name must leave the index while it is still linked under its old value, and enter it again
// under the new one. Every container that holds this name object sees the new value.
void TPDFName::SetValue(std::string_view value) {
  if (value == value_) {
    SetModified(true);
    return;
  }
  TPDFStructure& pool = Pool();
  pool.UnindexName(this);
  value_.assign(value);
  pool.IndexName(this);
  // Dictionary indexes keep views into name values. Raising the epoch makes each of them rebuild
  // before its next lookup.
  ++pool.nameEpoch_;
  SetModified(true);
}

// Asks the pool's callback for the target. Without a callback the result is null, which
// TPDFDictionary::Lookup passes on as if the key were absent.
TPDFObject* TPDFIndRef::Resolve() {
  TPDFStructure& pool = Pool();
  if (!pool.OnResolveReference) return nullptr;
  return pool.OnResolveReference(*this, refObjectNumber_, refGeneration_);
}

// ---------------------------------------------------------------- TPDFArray

TPDFObject* TPDFArray::Item(std::ptrdiff_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return nullptr;
  return items_[static_cast<std::size_t>(index)];
}

// Holds the object but leaves the modified mark alone; Add sets it.
void TPDFArray::AddRaw(TPDFObject* obj) {
  items_.push_back(obj);
  Hold(obj);
}

void TPDFArray::Add(TPDFObject* obj) {
  AddRaw(obj);
  SetModified(true);
}

// An index outside the array is moved to the nearest end: -5 inserts at the front, and 99 in an
// array of three appends.
void TPDFArray::Insert(std::ptrdiff_t index, TPDFObject* obj) {
  index = std::clamp<std::ptrdiff_t>(index, 0, static_cast<std::ptrdiff_t>(items_.size()));
  items_.insert(items_.begin() + index, obj);
  Hold(obj);
  SetModified(true);
}

void TPDFArray::Replace(std::ptrdiff_t index, TPDFObject* obj) {
  if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return;
  TPDFObject* old = items_[static_cast<std::size_t>(index)];
  items_[static_cast<std::size_t>(index)] = obj;
  // The new object is held before the old one is let go, so replacing an object with itself does
  // not bring its hold count to zero.
  Hold(obj);
  Unhold(old);
  SetModified(true);
  if (old != nullptr && old != obj) Pool().Release(old);
}

// The slot gives up its hold first, because Release ignores objects that are still held. If the
// same object sits in another slot or container, its count stays above zero and it survives.
void TPDFArray::Delete(std::ptrdiff_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return;
  TPDFObject* old = items_[static_cast<std::size_t>(index)];
  items_.erase(items_.begin() + index);  // capacity stays as spare
  Unhold(old);
  SetModified(true);
  if (old != nullptr) Pool().Release(old);
}

// Removes the first match only, found either by identity or by equal written text.
void TPDFArray::Remove(const TPDFObject* obj, bool byText) {
  if (obj == nullptr) return;
  std::ptrdiff_t found = -1;
  if (byText) {
    found = IndexOfText(obj);
  } else {
    auto it = std::find(items_.begin(), items_.end(), obj);
    if (it != items_.end()) found = it - items_.begin();
  }
  if (found >= 0) Delete(found);
}

// Compares what the writer produces, so a different object matches if it prints the same; numbers
// that round to the same decimals are equal here. Empty slots are skipped but still count in the
// returned index.
std::ptrdiff_t TPDFArray::IndexOfText(const TPDFObject* obj) const {
  if (obj == nullptr) return -1;
  return [&] {
    std::string wanted = obj->Text();
    std::string text;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (items_[i] == nullptr) continue;
      items_[i]->WriteText(text);
      if (text == wanted) return static_cast<std::ptrdiff_t>(i);
    }
    return std::ptrdiff_t{-1};
  }();
}

// The wanted text is the written form, not the bare value: a name is found as "/PDF", not "PDF".
bool TPDFArray::ContainsText(std::string_view wanted) const {
  std::string text;
  for (TPDFObject* item : items_) {
    if (item == nullptr) continue;
    item->WriteText(text);
    if (text == wanted) return true;
  }
  return false;
}

// n is the room wanted in addition to the present items: with 10 items and n = 5 the capacity
// becomes at least 15.
void TPDFArray::Reserve(std::size_t n) {
  if (items_.capacity() - items_.size() < n) items_.reserve(items_.size() + n);
}

// An empty array counts as all numeric, and an empty slot makes the answer false.
bool TPDFArray::AllNumeric() const {
  for (TPDFObject* item : items_)
    if (item == nullptr || item->Kind() != TPDFObjectKind::Numeric) return false;
  return true;
}

// ---------------------------------------------------------------- TPDFDictionary

// Key lookup for larger dictionaries; rebuilt when a name changed its value.
struct TPDFDictionary::KeyIndex {
  // The pool's nameEpoch_ at the time of building; a different value there means that the views
  // below may be out of date.
  std::uint64_t epoch = 0;
  // The keys view the text inside the name objects, and the numbers are positions in pairs_.
  // Removing a pair shifts later positions, so the index is then dropped.
  std::unordered_map<std::string_view, std::size_t> positions;
};

namespace {
// Up to this many pairs a plain scan is used and no index is built.
constexpr std::size_t kLinearLookupLimit = 12;
}

TPDFDictionary::TPDFDictionary(TPDFStructure& pool) : TPDFObject(pool, kKind) {}
TPDFDictionary::~TPDFDictionary() = default;
void TPDFDictionary::InvalidateIndex() const { index_.reset(); }

// Returns the position of the key or -1. If a key occurs twice, both the scan and the index report
// the first pair. The index is built on the first lookup that needs it and kept until a removal or
// a changed epoch.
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
    index_->positions.reserve(pairs_.size() * 2);
    for (std::size_t i = 0; i < pairs_.size(); ++i)
      index_->positions.emplace(pairs_[i].Key->Value(), i);  // first match wins
  }
  auto it = index_->positions.find(key);
  return it == index_->positions.end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
}

// A null result can mean an absent key, a stored null pointer or a reference that did not resolve.
// The callback's result is returned as it is, so a reference to a reference is followed only one
// step here.
TPDFObject* TPDFDictionary::Lookup(std::string_view key, bool resolveRef) const {
  std::ptrdiff_t i = IndexOf(key);
  if (i < 0) return nullptr;
  TPDFObject* value = pairs_[static_cast<std::size_t>(i)].Value;
  if (resolveRef && value != nullptr && value->Kind() == TPDFObjectKind::IndRef)
    return static_cast<TPDFIndRef*>(value)->Resolve();
  return value;
}

// Changes or appends a pair without setting the modified mark. A replaced value loses its hold but
// stays in the pool, unlike in TPDFArray::Replace, which offers the old object for release.
void TPDFDictionary::SetItemRaw(std::string_view key, TPDFObject* value) {
  std::ptrdiff_t i = IndexOf(key);
  if (i >= 0) {
    TPDFObject*& slot = pairs_[static_cast<std::size_t>(i)].Value;
    // Holding first matters when the same value is set again, so that its count does not pass
    // through zero.
    Hold(value);
    Unhold(slot);
    slot = value;
    return;
  }
  TPDFName* name = Pool().NewKeyName(key);
  pairs_.push_back({name, value});
  Hold(name);
  Hold(value);
  // IndexOf has just shown that the key is absent, so a live index can be extended rather than
  // rebuilt.
  if (index_) index_->positions.emplace(name->Value(), pairs_.size() - 1);
}

// Null means removal, and a dictionary refuses itself as a value because that would be a direct
// cycle. The modified mark is set in all three cases.
void TPDFDictionary::SetItem(std::string_view key, TPDFObject* value) {
  SetModified(true);
  if (value == this) return;
  if (value == nullptr) {
    RemoveItem(key);
    return;
  }
  SetItemRaw(key, value);
}

// Copies the pair before erasing it, since the hold counts of both objects still have to drop.
// Neither object is destroyed here; that is left to the caller.
void TPDFDictionary::DropPairAt(std::size_t index) {
  TPDFPair pair = pairs_[index];
  pairs_.erase(pairs_.begin() + static_cast<std::ptrdiff_t>(index));
  Unhold(pair.Key);
  Unhold(pair.Value);
  InvalidateIndex();
}

// The key and value stay in the pool and remain usable, which is the difference from DeleteItem.
void TPDFDictionary::RemoveItem(std::string_view key) {
  std::ptrdiff_t i = IndexOf(key);
  if (i < 0) return;
  DropPairAt(static_cast<std::size_t>(i));
  SetModified(true);
}

// Removes the pair and also frees the value's tree if it is a dictionary or array that nothing
// else holds. Values of other kinds only lose their hold and stay in the pool.
void TPDFDictionary::DeleteItem(std::string_view key) {
  std::ptrdiff_t i = IndexOf(key);
  if (i < 0) return;
  TPDFPair pair = pairs_[static_cast<std::size_t>(i)];
  // The pair goes first so that its value is no longer held by us.
  DropPairAt(static_cast<std::size_t>(i));
  SetModified(true);
  TPDFStructure& pool = Pool();
  if (pair.Value != nullptr &&
      (pair.Value->Kind() == TPDFObjectKind::Dictionary || pair.Value->Kind() == TPDFObjectKind::Array))
    pair.Value->FreeTree();
  if (!TPDFStructure::IsCommonName(pair.Key->Value())) pool.Release(pair.Key);
}

void TPDFDictionary::Clear() {
  std::vector<TPDFPair> old;
  // The dictionary is emptied before anything is released, so none of its pairs can refer to a
  // destroyed object.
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
  // Releasing starts only after all holds are gone; an object stored under two keys would
  // otherwise still look held when its first pair is handled.
  Pool().ReleaseAll(offered);
}

// Replaces the pairs with those of the other dictionary. Within one pool both then share the same
// key and value objects; between pools the other is written as text and parsed here, which gives
// independent objects. If the text does not yield a dictionary, this one ends up empty. The former
// pairs lose their holds but are not released.
void TPDFDictionary::AssignFrom(const TPDFDictionary& other) {
  if (&other == this) return;
  TPDFStructure& pool = Pool();
  std::vector<TPDFPair> taken;
  if (&other.Pool() == &pool) {
    taken = other.pairs_;
    // The new pairs are held before the old ones are let go, since both sets may contain the same
    // objects.
    for (const TPDFPair& p : taken) {
      Hold(p.Key);
      Hold(p.Value);
    }
  } else {
    TPDFObject* parsed = pool.ParseText(other.Text());
    if (auto* dict = As<TPDFDictionary>(parsed)) {
      // The parsed dictionary is left without pairs, so releasing it below cannot drop the holds
      // that now belong to this one.
      taken.swap(dict->pairs_);  // the holds move with the pairs
      dict->InvalidateIndex();
    }
    pool.Release(parsed);
  }
  for (const TPDFPair& p : pairs_) {
    Unhold(p.Key);
    Unhold(p.Value);
  }
  pairs_ = std::move(taken);
  InvalidateIndex();
  SetModified(true);
}

// The default is returned for an absent key and also for a value that is not a number. References
// are followed, and fractions round as in AsInteger.
std::int64_t TPDFDictionary::GetInteger(std::string_view key, std::int64_t defaultValue) const {
  if (auto* n = As<TPDFNumeric>(Lookup(key, true))) return n->AsInteger();
  return defaultValue;
}

// Names and strings give their bare value, arrays their written form such as "[ 0 0 612 792 ]".
// Numbers, dictionaries and all other kinds give an empty text, as does an absent key.
std::string TPDFDictionary::GetText(std::string_view key) const {
  TPDFObject* value = Lookup(key, true);
  if (value == nullptr) return {};
  switch (value->Kind()) {
    case TPDFObjectKind::Name:
      return static_cast<TPDFName*>(value)->Value();
    case TPDFObjectKind::String:
      return static_cast<TPDFString*>(value)->Value();
    case TPDFObjectKind::Array:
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

// Null is replaced by a new empty dictionary, because the data setters and the writer use dict_
// without checking it. The old dictionary is released last, after its hold is gone, and survives
// if something else holds it.
void TPDFStream::SetDictionary(TPDFDictionary* dict) {
  if (dict == nullptr) dict = Pool().NewDictionary();
  if (dict == dict_) return;
  TPDFDictionary* old = dict_;
  dict_ = dict;
  Hold(dict_);
  Unhold(old);
  SetModified(true);
  Pool().Release(old);
}

void TPDFStream::SetRawData(std::string_view bytes) { TakeRawData(std::string(bytes)); }

// Stores the bytes as they are and brings Length in line with them, so setting the data must go
// through here. Filter is left alone, since the bytes may already be encoded.
void TPDFStream::TakeRawData(std::string&& bytes) {
  raw_ = std::move(bytes);
  double length = static_cast<double>(raw_.size());
  // The lookup does not follow references: only a number stored directly in the dictionary is
  // updated in place. An absent or indirect Length is replaced by a new direct number, which
  // leaves the referenced object unchanged.
  if (auto* n = As<TPDFNumeric>(dict_->Lookup("Length", false)))
    n->SetValue(length);
  else
    dict_->SetItem("Length", Pool().NewNumeric(length));
  SetModified(true);
}

// Takes unencoded data and makes Filter agree with what is stored: FlateDecode after compression,
// no Filter otherwise.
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
  // A leftover Filter would tell readers to decode bytes that are stored plain.
  dict_->DeleteItem("Filter");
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
      // For "[MediaBox]" at p = 0 the closing bracket is at 9, so 9 - 0 - 1 = 8 characters are
      // taken from position 1. The views stay valid because the list is a string literal.
      set.emplace(kCommonNames.substr(p + 1, close - p - 1), true);
      p = close + 1;
    }
    return set;
  }();
  if (value.find_first_of("[]") == std::string_view::npos) return kSet.count(value) != 0;
  // A value with brackets can span entries: "Type][Subtype" becomes "[Type][Subtype]", which
  // occurs in the list and counts as common. The set would not find it.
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

// The upper bits of the member number select the chunk and the lower bits the slot, so
// kMemberChunkSize must equal 1 << kMemberChunkShift. Chunks stay where they are as the pool
// grows, and one left over from a time with more members is used again.
void TPDFStructure::AddMember(TPDFObject* obj) {
  const std::size_t chunk = memberCount_ >> kMemberChunkShift;
  if (chunk == memberChunks_.size()) {
    // Room in the vector comes first, so that a chunk taken from the arena is recorded without a
    // further allocation.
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
  // Empty slots are squeezed out once there are more than 1024 of them and they fill over half the
  // list: 1500 among 2800 triggers it, 1500 among 4000 does not. This must come before the new
  // object takes its index from memberCount_.
  if (tombstones_ > 1024 && tombstones_ * 2 > memberCount_) Compact();
  constexpr auto kind = static_cast<std::size_t>(T::kKind);
  void* slot = arena_->Allocate(sizeof(T), kind);
  T* raw;
  try {
    raw = new (slot) T(*this, std::forward<Args>(args)...);
  } catch (...) {
    // The constructor failed, so there is no object to destroy and only the slot goes back.
    arena_->Free(slot, sizeof(T), kind);
    throw;
  }
  raw->poolIndex_ = static_cast<std::uint32_t>(memberCount_);
  try {
    AddMember(raw);
  } catch (...) {
    // The object exists but is not in the member list, so Destroy, which clears a member slot,
    // must not be used here.
    DisposeObject(raw);
    throw;
  }
  return raw;
}

namespace {

// T must be the object's real class: its size and kind choose the free list that Make will later
// take a slot from.
template <class T>
void DisposeAs(detail::TPDFObjectArena& arena, TPDFObject* obj) {
  T* typed = static_cast<T*>(obj);
  typed->~T();  // the class is final: no virtual call
  arena.Free(typed, sizeof(T), static_cast<std::size_t>(T::kKind));
}

}  // namespace

// Ends the object's life and returns its slot, nothing more. Holds, name index and member slot
// must already be dealt with, as Destroy does.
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

// Tears down all objects without dropping holds or unlinking names, since everything goes at once.
// The name table keeps entries that point at destroyed names, so it must be cleared or destroyed
// before it is used again.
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
  // The chunk pointers and counts are dropped before the reset, which takes away the memory they
  // refer to.
  memberChunks_.clear();  // the chunks live in the arena
  memberCount_ = 0;
  tombstones_ = 0;
  arena_->Reset();
}

TPDFBoolean* TPDFStructure::NewBoolean(bool value) { return Make<TPDFBoolean>(value); }
TPDFNumeric* TPDFStructure::NewNumeric(double value) { return Make<TPDFNumeric>(value, false); }
TPDFNumeric* TPDFStructure::NewExactNumeric(double value) { return Make<TPDFNumeric>(value, true); }

// Creates a name and links it under its value; entry is the table's entry for that value, or null
// if there is none yet.
TPDFName* TPDFStructure::MakeName(std::string_view value, std::uint64_t hash, detail::TPDFNameEntry* entry) {
  TPDFName* name = Make<TPDFName>(value);
  if (entry == nullptr) {
    try {
      entry = names_->Insert(name->value_, hash);
    } catch (...) {
      // The name is not linked to an entry yet, so Destroy skips the unlinking and only takes it
      // out of the pool.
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
  // Appending keeps the list in creation order without a search, because a new member has the
  // highest index in the pool.
  entry->tail = name;
  return name;
}

// Creates a new object even if the value already has names; only NewKeyName shares them.
TPDFName* TPDFStructure::NewName(std::string_view value) {
  std::uint64_t hash = detail::HashNameValue(value);
  return MakeName(value, hash, names_->Find(value, hash));
}

TPDFName* TPDFStructure::NewKeyName(std::string_view value) {
  // One index probe settles both "is it common" and "which name is first".
  std::uint64_t hash = detail::HashNameValue(value);
  detail::TPDFNameEntry* entry = names_->Find(value, hash);
  // A common key reuses the oldest name with that value, which may have been created by NewName
  // for another purpose. For other values a new name is made.
  TPDFName* name = (entry != nullptr && entry->common) ? entry->head : nullptr;
  if (name == nullptr) name = MakeName(value, hash, entry);
  // Release and FreeTreeOf pass over names with this mark, since several dictionaries may use the
  // same object as their key.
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

// The values are stored as doubles, which represent integers exactly up to 2^53.
TPDFArray* TPDFStructure::NewArrayOfIntegers(std::span<const std::int64_t> values) {
  TPDFArray* array = NewArray();
  array->Reserve(values.size());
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

// The given dictionary becomes part of the stream and its Length is set to the size of rawData.
// Filter is not changed, so it has to describe the bytes passed in.
TPDFStream* TPDFStructure::NewStreamWith(TPDFDictionary* dict, std::string_view rawData) {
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

// The object must name this pool and the member slot it claims must point back at it. The object
// is read for this, so the pointer must refer to live memory or be null.
bool TPDFStructure::Owns(const TPDFObject* obj) const {
  return obj != nullptr && obj->pool_ == this && obj->poolIndex_ < memberCount_ &&
         Member(obj->poolIndex_) == obj;
}

TPDFObject* TPDFStructure::Item(std::ptrdiff_t index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= Count()) return nullptr;
  // Positions count live objects only, so empty slots are removed first. An object's position can
  // therefore change after others have been destroyed.
  if (tombstones_ > 0) Compact();
  return Member(static_cast<std::size_t>(index));
}

// Closes the gaps and keeps the order: A, empty, B, empty, C becomes A, B, C with indexes 0, 1 and
// 2. IndexName compares these indexes to find out which name is older, so the order must be
// preserved.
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

// Starts a new walk: an object counts as visited only if its mark equals the returned number, so
// nothing has to be reset between walks. Zero is not handed out, which lets it stand for
// unvisited.
std::uint32_t TPDFStructure::NextWalkMark() {
  if (++walkMark_ == 0) {
    // Wrapped: clear every mark so an old one cannot look current.
    for (std::size_t i = 0; i < memberCount_; ++i)
      if (TPDFObject* obj = Member(i)) obj->walkMark_ = 0;
    walkMark_ = 1;
  }
  return walkMark_;
}

// Links a name that is in no list under its current value. If the value's names have indexes 3, 7
// and 9 and the renamed one has 5, the search goes back from 9 to 3 and links it between 3 and 7.
void TPDFStructure::IndexName(TPDFName* name) {
  std::uint64_t hash = detail::HashNameValue(name->value_);
  detail::TPDFNameEntry* entry = names_->Find(name->value_, hash);
  if (entry == nullptr) entry = names_->Insert(name->value_, hash);
  name->entry_ = entry;
  // Keep creation order (member slots are in creation order); a renamed
  // older name walks back from the tail.
  TPDFName* after = entry->tail;
  while (after != nullptr && after->poolIndex_ > name->poolIndex_) after = after->prevSame_;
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

// Closes the gap in the list of equal names and clears the name's links. A name without an entry
// is left as it is.
void TPDFStructure::UnindexName(TPDFName* name) {
  detail::TPDFNameEntry* entry = name->entry_;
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
  // The entry goes with its last name, so an entry found in the table can be expected to have a
  // head.
  if (entry->head == nullptr) names_->Erase(entry);
}

// Returns the oldest live name with this value, or null. No name is created.
TPDFName* TPDFStructure::FindName(std::string_view value) const {
  detail::TPDFNameEntry* entry = names_->Find(value, detail::HashNameValue(value));
  return entry == nullptr ? nullptr : entry->head;
}

// Values outside 0 to 12 are pulled to the nearest limit, so 20 becomes 12. WriteNumber treats the
// setting as a minimum and may write more decimals for small numbers.
void TPDFStructure::SetDecimalPlaces(int places) { decimalPlaces_ = std::clamp(places, 0, 12); }

// Empties a container and drops the hold of each slot. With a list given, children left without a
// holder are added to it; with null they merely lose the hold. A child in two slots reaches zero
// at the second one, so it is listed once.
void TPDFStructure::DetachChildren(TPDFObject* obj, std::vector<TPDFObject*>* freed) {
  // Drops the holds of obj's slots; children whose last holder this was are
  // collected for the tree walk.
  auto drop = [&](TPDFObject* child) {
    // Also reached when an already detached stream is detached again: FreeTreeOf empties an object
    // first, and Destroy then repeats the call.
    if (child == nullptr) return;
    TPDFObject::Unhold(child);
    if (freed != nullptr && child->holders_ == 0) freed->push_back(child);
  };
  switch (obj->kind_) {
    case TPDFObjectKind::Array: {
      auto& items = static_cast<TPDFArray*>(obj)->items_;
      for (TPDFObject* item : items) drop(item);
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

// Removes one object whatever its hold count, so callers check that first. Its children lose a
// hold but are not destroyed. Detaching and unlinking come before DisposeObject because they read
// the object's fields.
void TPDFStructure::Destroy(TPDFObject* obj) {
  DetachChildren(obj, nullptr);
  if (obj->kind_ == TPDFObjectKind::Name) UnindexName(static_cast<TPDFName*>(obj));
  std::size_t index = obj->poolIndex_;
  Member(index) = nullptr;
  // The last member simply shortens the list; others leave an empty slot so that no other index
  // changes. Of five members, destroying number 4 gives a count of 4, while destroying number 2
  // leaves a gap.
  if (index + 1 == memberCount_) {
    --memberCount_;
  } else {
    ++tombstones_;
  }
  DisposeObject(obj);
}

// An offer, not a command: objects of another pool, shared key names and objects still held are
// left alone. Only the object itself goes, and its children stay in the pool.
void TPDFStructure::Release(TPDFObject* obj) {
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
  // Releasing one object does not destroy its children, so entries further down the list are still
  // alive when their turn comes.
  for (TPDFObject* obj : objects) Release(obj);
}

// Frees a container and what only it was keeping, using a list in place of recursion so that deep
// nesting cannot exhaust the stack. Nothing happens if the root is still held.
void TPDFStructure::FreeTreeOf(TPDFObject* root) {
  if (!Owns(root) || root->holders_ > 0) return;
  // Each entry is (object, walk its tree). An object enters the list only
  // when its last hold was dropped, so it is listed once and still alive.
  std::vector<std::pair<TPDFObject*, bool>> work{{root, true}};
  std::vector<TPDFObject*> children;
  while (!work.empty()) {
    auto [obj, tree] = work.back();
    work.pop_back();
    if (obj->kind_ == TPDFObjectKind::Name && static_cast<TPDFName*>(obj)->sharedKey_) continue;
    if (obj->holders_ > 0) continue;
    if (tree) {
      children.clear();
      // For a dictionary that holds an array of dictionaries, the array is walked, but each inner
      // dictionary is destroyed without a walk: its own values lose their hold and stay in the
      // pool.
      bool childTrees = obj->kind_ != TPDFObjectKind::Array;  // arrays only release items
      DetachChildren(obj, &children);
      obj->modified_ = true;
      for (TPDFObject* child : children) work.emplace_back(child, childTrees);
    }
    Destroy(obj);
  }
}

// All object pointers from this pool become invalid, while the pool itself can be filled again.
// The names are destroyed before the table that indexes them, and the number format returns to 4
// decimal places.
void TPDFStructure::Clear() {
  DisposeAll();
  names_->Clear();
  decimalPlaces_ = 4;
  ++nameEpoch_;
}

// The count of consumed characters is dropped, so the caller does not learn where parsing stopped.
TPDFObject* TPDFStructure::ParseText(std::string_view text) {
  std::size_t consumed = 0;
  return ParseObject(text, consumed, 1);
}

}  // namespace leafcutter::engine
