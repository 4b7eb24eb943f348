// Bounds of the colour-space and function readers. Each one keeps a hostile
// colour space or function from exhausting memory, the stack or the CPU;
// anything beyond a bound is treated as unusable.
#pragma once

#include <cstddef>

namespace leafcutter::engine::render {

// Colour spaces and functions nested inside one another (an Indexed over a
// Separation whose tint transform stitches functions ...); protects the
// recursive readers' stack and breaks reference cycles.
inline constexpr int kMaxColorNesting = 16;

// Components of a DeviceN space and inputs or outputs of a function; PDF
// itself allows 32 colorants. Keeps per-colour buffers fixed in size.
inline constexpr int kMaxColorComponents = 32;

// Samples (values, all outputs counted) a sampled function may hold; larger
// tables are refused rather than allocated.
inline constexpr std::size_t kMaxFunctionSamples = std::size_t{1} << 24;

// Inputs of a sampled function that are interpolated together; each
// evaluation visits 2^inputs table corners, so this bounds its cost.
inline constexpr int kMaxSampledInputs = 12;

// Bytes of a calculator function's program text and operations it compiles
// to; bounds parse time and memory.
inline constexpr std::size_t kMaxCalculatorCodeBytes = 64 * 1024;
inline constexpr std::size_t kMaxCalculatorOps = 16 * 1024;

// Depth of a calculator's operand stack (the PostScript limit for these
// functions); a program that pushes more stops.
inline constexpr int kMaxCalculatorStack = 100;

// Operations one calculator evaluation may run (procedures can only nest,
// not loop, but a long chain of ifelse still costs); bounds CPU per colour.
inline constexpr int kMaxCalculatorSteps = 100'000;

// Subfunctions of one stitching function.
inline constexpr std::size_t kMaxStitchedFunctions = 256;

// Bytes of an embedded ICC profile handed to the colour engine.
inline constexpr std::size_t kMaxICCProfileBytes = std::size_t{8} << 20;

// Colours a DeviceN space remembers for single-component lookups before it
// starts over.
inline constexpr std::size_t kMaxDeviceNCacheEntries = 1000;

}  // namespace leafcutter::engine::render
