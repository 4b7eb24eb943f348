// Bounds of image decoding. Each keeps a hostile image from exhausting memory
// or time; an image beyond a bound is reported as not drawn.
#pragma once

#include <cstddef>
#include <cstdint>

namespace leafcutter::engine::render {

// Width x height x components of one image (before any scaled decoding).
// Allows an A4 colour scan at 600 dpi (about 105 million samples) and a
// bilevel page at 1200 dpi; beyond it the image is not drawn.
inline constexpr std::uint64_t kMaxImageSamples = 150'000'000;

// Pixels of one decoded raster (four bytes each); the same order as above.
inline constexpr std::uint64_t kMaxImagePixels = 150'000'000;

// Width or height of an image; keeps row arithmetic in int.
inline constexpr std::int64_t kMaxImageSide = 1 << 20;

// Entries of an inline image's dictionary; the parser stops beyond it.
inline constexpr int kMaxInlineImageEntries = 64;

// "EI" candidates tried (each inflating the data up to it) before the next
// candidate is simply taken; bounds the work on data full of "EI" bytes.
inline constexpr int kMaxInlineEndCandidates = 32;

// Bytes of a /JBIG2Globals stream.
inline constexpr std::size_t kMaxJBIG2GlobalsBytes = std::size_t{64} << 20;

}  // namespace leafcutter::engine::render
