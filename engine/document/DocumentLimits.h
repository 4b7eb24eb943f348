// Limits of the document engine's walks; each protects against a hostile or
// broken file (cycles, absurd depth or size) without failing a sound one.
#pragma once

#include <cstddef>

namespace leafcutter::engine {

// References followed in a chain (a reference to a reference ...).
inline constexpr int kMaxReferenceHops = 32;
// Depth of /Pages nodes below the root and of /Parent chains followed.
inline constexpr int kMaxPageTreeDepth = 256;
// Outline items visited in one walk.
inline constexpr std::size_t kMaxOutlineItems = 1'000'000;
// Objects visited by one reachability walk of the resource purge.
inline constexpr std::size_t kMaxReachWalkObjects = 5'000'000;
// Objects packed into one object stream of a saved file, and the member
// text after which a stream is closed early; keep each stream small enough
// that readers decode it quickly for one object.
inline constexpr std::size_t kObjectStreamMembers = 200;
inline constexpr std::size_t kObjectStreamBytes = 1 << 20;
// Unfiltered streams shorter than this are written as they are (compressing
// them would gain nothing worth a filter).
inline constexpr std::size_t kCompressStreamsFrom = 64;
// Pages created or copied by one operation.
inline constexpr int kMaxPagesPerOperation = 1'000'000;
// Pages one walk of a page tree lists, and /Kids elements it looks at; a
// tree (or a claimed /Count) beyond these is cut there. Every loop and table
// sized by a page count is sized by what such a walk found.
inline constexpr std::size_t kMaxPageTreePages = 1'000'000;
inline constexpr std::size_t kMaxPageTreeElements = 4'000'000;

}  // namespace leafcutter::engine
