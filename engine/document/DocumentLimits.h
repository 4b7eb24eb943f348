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
// Pages created or copied by one operation.
inline constexpr int kMaxPagesPerOperation = 1'000'000;

}  // namespace leafcutter::engine
