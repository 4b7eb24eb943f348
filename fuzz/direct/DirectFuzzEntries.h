// Entry points shared by the direct-access fuzz targets and the test that
// replays saved inputs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace leafcutter::fuzzing {

// The direct-access reader on arbitrary bytes: every object read once, with
// and without the cache, and the trailer lookups.
void FuzzDirectReader(const std::uint8_t* data, std::size_t size);
// The file analysis and the page copy ("1,3-2,2") on arbitrary bytes.
void FuzzFileAnalysis(const std::uint8_t* data, std::size_t size);

}  // namespace leafcutter::fuzzing
