// Memory of an object pool: slabs carved into object slots, one free list
// per object kind. Internal to the object layer.
#pragma once

#include <cstddef>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LEAFCUTTER_ARENA_ASAN 1
#endif
#endif
#if !defined(LEAFCUTTER_ARENA_ASAN) && defined(__SANITIZE_ADDRESS__)
#define LEAFCUTTER_ARENA_ASAN 1
#endif

#ifdef LEAFCUTTER_ARENA_ASAN
#include <sanitizer/asan_interface.h>
#define LEAFCUTTER_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define LEAFCUTTER_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define LEAFCUTTER_POISON(p, n) ((void)(p), (void)(n))
#define LEAFCUTTER_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace leafcutter::engine::detail {

// One block of memory objects are carved from (small: from the heap; large:
// mapped and aligned for transparent huge pages).
struct TArenaSlab {
  void* memory = nullptr;
  bool large = false;
};

// Bump allocator over slabs with one free list per object kind. Freed slots
// are reused by the next object of the same kind; under AddressSanitizer a
// freed slot stays poisoned and is never reused, so stale pointers are caught.
// The allocation paths are inline: every parsed object passes through them.
class TPDFObjectArena {
 public:
  static constexpr std::size_t kKinds = 9;

  TPDFObjectArena() = default;
  TPDFObjectArena(const TPDFObjectArena&) = delete;
  TPDFObjectArena& operator=(const TPDFObjectArena&) = delete;
  ~TPDFObjectArena() { Reset(); }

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
    if (static_cast<std::size_t>(end_ - cursor_) < bytes) NewSlab();
    void* slot = cursor_;
    cursor_ += bytes;
    LEAFCUTTER_UNPOISON(slot, bytes);
    return slot;
  }

  void Free(void* slot, std::size_t bytes, std::size_t kind) {
    LEAFCUTTER_POISON(slot, Round(bytes));
#ifndef LEAFCUTTER_ARENA_ASAN
    free_[kind].push_back(slot);
#else
    (void)slot;
    (void)kind;
#endif
  }

  // Forgets every slot; objects must have been destroyed already. The slabs
  // go back to the process-wide reserve.
  void Reset();

 private:
  static std::size_t Round(std::size_t bytes) {
    // Every object class needs pointer alignment only.
    return (bytes + alignof(void*) - 1) & ~(alignof(void*) - 1);
  }

  void NewSlab();

  char* cursor_ = nullptr;
  char* end_ = nullptr;
  std::vector<TArenaSlab> slabs_;
  std::vector<void*> free_[kKinds];
};

}  // namespace leafcutter::engine::detail
