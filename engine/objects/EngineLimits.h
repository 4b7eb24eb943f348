// Hard limits shared by the parser, the filters, the cross-reference reader,
// page walks and the renderer. Each one protects against a hostile or broken
// file: a limit reached gives a shorter result or the engine's own error,
// never a crash, a hang or memory exhaustion.
#pragma once

#include <cstddef>
#include <cstdint>

namespace leafcutter::engine {

// Arrays and dictionaries nested deeper than this end early; protects the
// recursive parser, writer and object walks against stack overflow.
inline constexpr int kMaxNestingDepth = 256;

// Bytes one stream may decode to; once reached, the bytes decoded so far are
// the result. Protects against decompression bombs.
inline constexpr std::size_t kMaxDecodedStreamBytes = std::size_t{1} << 30;  // 1 GiB

// Highest object number accepted from cross-reference data or a file scan;
// protects tables indexed by object number.
inline constexpr std::int64_t kMaxObjectNumber = 8'388'607;

// Indirect objects whose loading triggers the loading of another (a stream's
// /Length given by reference) nest at most this deep; protects the stack
// against chains of such references.
inline constexpr int kMaxIndirectLoadNesting = 32;

// Cross-reference sections one read follows in total (through /Prev and
// /XRefStm); protects against files that chain sections without end.
inline constexpr std::size_t kMaxXRefSections = 10'000;

// /XRefStm links followed inside one another (each is read by a nested call);
// protects the stack.
inline constexpr int kMaxXRefStmNesting = 32;

// Largest field width (in bytes) taken from a cross-reference stream's /W;
// wider fields keep their low 32 bits anyway, this only keeps sums in range.
inline constexpr std::int64_t kMaxXRefFieldWidth = 1 << 16;

// Object headers the repair scan records (duplicates included); later ones
// are counted in the log's "o" count only. Caps the memory of the scan of a
// file made of nothing but "n g obj" headers.
inline constexpr std::size_t kMaxRepairHeaders = static_cast<std::size_t>(kMaxObjectNumber) + 1;

// Diagnostics one document keeps (repairs, skipped objects, ...); later ones
// are only counted. A file damaged in a million places must not make its
// list of damage exhaust memory.
inline constexpr std::size_t kMaxDiagnostics = 256;

}  // namespace leafcutter::engine
