// Slabs of the object arena and the process-wide reserve that lets the next
// pool reuse memory a freed pool had mapped.
#include "engine/objects/ObjectArena.h"

#include <sys/mman.h>

#include <cstdint>
#include <mutex>
#include <new>

namespace leafcutter::engine::detail {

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

void* MapLargeSlab() {
  // Twice the size, then the unaligned ends go back.
  const std::size_t length = 2 * kLargeSlabBytes;
  void* mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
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

class SlabReserve {
 public:
  static SlabReserve& Instance() {
    // Never destroyed: pools may be freed during static destruction.
    static SlabReserve* reserve = new SlabReserve;
    return *reserve;
  }

  TArenaSlab Take(bool large) {
#ifndef LEAFCUTTER_ARENA_ASAN
    {
      std::lock_guard<std::mutex> lock(mutex_);
      std::vector<void*>& kept = large ? large_ : small_;
      if (!kept.empty()) {
        TArenaSlab slab{kept.back(), large};
        kept.pop_back();
        return slab;
      }
    }
#endif
    return TArenaSlab{large ? MapLargeSlab() : ::operator new(kSmallSlabBytes), large};
  }

  // Keeps up to the retained counts, frees the rest.
  void Give(std::vector<TArenaSlab>& slabs) {
#ifndef LEAFCUTTER_ARENA_ASAN
    {
      std::lock_guard<std::mutex> lock(mutex_);
      std::size_t out = 0;
      for (const TArenaSlab& slab : slabs) {
        std::vector<void*>& kept = slab.large ? large_ : small_;
        if (kept.size() < (slab.large ? kRetainedLargeSlabs : kRetainedSmallSlabs)) {
          LEAFCUTTER_UNPOISON(slab.memory, slab.large ? kLargeSlabBytes : kSmallSlabBytes);
          kept.push_back(slab.memory);
        } else {
          slabs[out++] = slab;
        }
      }
      slabs.resize(out);
    }
#endif
    for (const TArenaSlab& slab : slabs) {
      if (slab.large) {
        ::munmap(slab.memory, kLargeSlabBytes);
      } else {
        LEAFCUTTER_UNPOISON(slab.memory, kSmallSlabBytes);
        ::operator delete(slab.memory);
      }
    }
    slabs.clear();
  }

 private:
  SlabReserve() {
    small_.reserve(kRetainedSmallSlabs);
    large_.reserve(kRetainedLargeSlabs);
  }
  std::mutex mutex_;
  std::vector<void*> small_;
  std::vector<void*> large_;
};

}  // namespace

void TPDFObjectArena::Reset() {
  for (auto& list : free_) {
    list.clear();
    list.shrink_to_fit();
  }
  cursor_ = end_ = nullptr;
  SlabReserve::Instance().Give(slabs_);
  slabs_.shrink_to_fit();
}

void TPDFObjectArena::NewSlab() {
  slabs_.reserve(slabs_.size() + 1);
  const bool large = slabs_.size() >= kSmallSlabsFirst;
  TArenaSlab slab = SlabReserve::Instance().Take(large);
  slabs_.push_back(slab);
  const std::size_t size = large ? kLargeSlabBytes : kSmallSlabBytes;
  cursor_ = static_cast<char*>(slab.memory);
  end_ = cursor_ + size;
  LEAFCUTTER_POISON(slab.memory, size);
}

}  // namespace leafcutter::engine::detail
