// The pool's index of name objects by value: which names share a value, in
// creation order. Internal to the object layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace leafcutter::engine {

class TPDFName;

namespace detail {

// All live names of one value, in creation order.
struct TPDFNameEntry {
  std::string value;
  std::uint64_t hash = 0;
  TPDFName* head = nullptr;
  TPDFName* tail = nullptr;
  bool common = false;  // the value is one of the shared common key names
};

inline std::uint64_t MixNameHash(std::uint64_t a, std::uint64_t b) {
  unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

// Inline: every name the parser makes is hashed.
inline std::uint64_t HashNameValue(std::string_view s) {
  constexpr std::uint64_t k0 = 0x9E3779B97F4A7C15ull, k1 = 0xD6E8FEB86659FD93ull;
  const char* p = s.data();
  std::size_t n = s.size();
  std::uint64_t h = MixNameHash(n ^ k0, k1);
  while (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = MixNameHash(h ^ w, k0);
    p += 8;
    n -= 8;
  }
  if (n > 0) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, n);
    h = MixNameHash(h ^ w, k1);
  }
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
  TPDFNameEntry* Insert(std::string_view value, std::uint64_t hash);
  void Erase(TPDFNameEntry* entry);
  void Clear();

 private:
  struct Slot {
    std::uint64_t hash = 0;
    TPDFNameEntry* entry = nullptr;
  };

  void Place(TPDFNameEntry* entry);
  void Grow();

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

}  // namespace detail
}  // namespace leafcutter::engine
