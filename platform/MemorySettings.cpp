#include "platform/MemorySettings.h"

#include <malloc.h>

namespace leafcutter::platform {

void SetUpMemoryForPages() {
  constexpr int kMapAbove = 32 << 20;   // buffers smaller than this come from the heap
  constexpr int kTrimAbove = 64 << 20;  // the heap keeps this much free memory
  constexpr int kArenas = 2;            // the main thread's and one for all others
  mallopt(M_MMAP_THRESHOLD, kMapAbove);
  mallopt(M_TRIM_THRESHOLD, kTrimAbove);
  mallopt(M_ARENA_MAX, kArenas);
}

}  // namespace leafcutter::platform
