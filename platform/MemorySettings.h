// How the C library's allocator is set up for page work; called once at the
// start of each program, before any thread starts.
#pragma once

namespace leafcutter::platform {

// Rendering makes and drops buffers of a page's size (samples, rasters, the
// page's pixels) page after page. Left to its defaults, the allocator hands
// each freed heap top back to the system and maps such buffers afresh, so
// every page pays for faulting its memory in again; kept, the same memory
// serves the next page. The worker threads share one allocator arena beside
// the main thread's: each thread's own arena would keep its own page-sized
// free memory.
void SetUpMemoryForPages();

}  // namespace leafcutter::platform
