// Bounds of the fax and JBIG2 decoders. Each one protects against a hostile
// or broken stream: a bound reached gives the part decoded so far, marked as
// damaged, never a crash, a hang or a huge allocation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace leafcutter::engine::render {

// Fuzzing builds define LEAFCUTTER_CODEC_FUZZ_LIMITS: the same checks with
// smaller sizes, so that each input costs milliseconds, not seconds.
#ifdef LEAFCUTTER_CODEC_FUZZ_LIMITS
inline constexpr int kCodecLimitShift = 6;
#else
inline constexpr int kCodecLimitShift = 0;
#endif

// Widest fax row accepted (/Columns); protects the changing-element lists
// and the row buffers, which are sized from it before any data is read.
inline constexpr int kMaxFaxColumns = 1 << 20;

// Bytes of decoded fax rows. Group 4 codes an unchanged row in one bit, so
// a small stream without /Rows could otherwise claim gigabytes.
inline constexpr std::size_t kMaxFaxDecodedBytes = std::size_t{1}
                                                   << (26 - kCodecLimitShift);  // 64 MiB: A1 at 600 dpi

// Pixels of a JBIG2 page, of any region bitmap, of a collective bitmap and
// of a grey-scale plane; width x height is checked before allocating.
// 2^28 pixels is 32 MiB packed: an A3 page at 1200 dpi fits.
inline constexpr std::uint64_t kMaxJBIG2Pixels = std::uint64_t{1} << (28 - kCodecLimitShift);

// Widest or tallest single JBIG2 bitmap; keeps coordinate sums in 32 bits.
inline constexpr std::uint32_t kMaxJBIG2Side = 1u << 24;

// Segments read from one stream including its globals; protects the segment
// list and the loop over headers.
inline constexpr std::size_t kMaxJBIG2Segments = 1u << 16;

// Referred-to segments of one segment header; the long form can claim 2^29.
inline constexpr std::uint32_t kMaxJBIG2ReferredSegments = 1u << 12;

// Symbols of one dictionary (new plus exported) and input symbols of one
// text region; protects the symbol lists and the symbol-ID code length.
inline constexpr std::uint32_t kMaxJBIG2Symbols = 1u << 16;

// Symbol instances one text region may place (SBNUMINSTANCES); each costs
// a composition, so this bounds the work of a tiny stream.
inline constexpr std::uint32_t kMaxJBIG2TextInstances = 1u << (20 - kCodecLimitShift);

// Pixel work of all symbol placements and refinements of one text region
// (sum of placed symbol areas); protects against a few instances of huge
// symbols repeated many times.
inline constexpr std::uint64_t kMaxJBIG2CompositionPixels = std::uint64_t{1} << (32 - 2 * kCodecLimitShift);

// Lines of a Huffman table (from a tables segment, or a text region's
// symbol-ID table with one line per symbol); protects the code assignment.
inline constexpr std::uint32_t kMaxJBIG2HuffmanLines = 2 * kMaxJBIG2Symbols;

// Patterns of one pattern dictionary and grey levels of a halftone region.
inline constexpr std::uint32_t kMaxJBIG2Patterns = 1u << 16;

// Pixels of all symbols, patterns and intermediate regions one stream may
// hold at once; many symbols of the largest size would otherwise add up to
// gigabytes. 2^30 pixels is 128 MiB packed.
inline constexpr std::uint64_t kMaxJBIG2StoredPixels = std::uint64_t{1} << (30 - kCodecLimitShift);

// Halftone grid cells (HGW x HGH); each is one pattern drawn.
inline constexpr std::uint64_t kMaxJBIG2GridCells = std::uint64_t{1} << (22 - kCodecLimitShift);
// Halftone grid cells per pixel of the region they draw on; a grid beyond
// this places its cells on top of each other and is refused, so that a tiny
// region cannot make the grey-scale decoding run for millions of cells.
inline constexpr std::uint64_t kJBIG2GridCellsPerPixel = 4;

}  // namespace leafcutter::engine::render
