// Entry points shared by the cross-reference fuzz targets and the test that
// replays saved inputs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace leafcutter::fuzzing {

// The cross-reference reader and the object table (with repair) on arbitrary
// bytes, then every object of the table loaded once.
void FuzzXRefTable(const std::uint8_t* data, std::size_t size);
// The repair scan on arbitrary bytes.
void FuzzRepairScan(const std::uint8_t* data, std::size_t size);

}  // namespace leafcutter::fuzzing
