// Bounds of the page renderer. Each protects against a hostile or broken
// page: a bound reached stops that part of the drawing, the render report
// says so, and the page keeps what was drawn; nothing crashes, hangs or
// allocates without limit.
#pragma once

#include <cstddef>

namespace leafcutter::engine::render {

// Saved graphics states (q without Q) in one content; deeper q are ignored
// (their Q then pops an older state). Protects the state stack's memory.
inline constexpr std::size_t kMaxGraphicsStateDepth = 4096;

// Open marked-content sequences (BMC/BDC without EMC); protects the
// marked-content stack.
inline constexpr std::size_t kMaxMarkedContentDepth = 4096;

// Forms, Type3 glyph procedures and other nested contents run inside one
// another; protects the call stack against deep or self-drawing forms.
inline constexpr int kMaxContentNesting = 24;

// Forms and Type3 glyph procedures run in one page render; protects against
// forms that draw each other twice per level (exponential work within the
// nesting bound).
inline constexpr std::size_t kMaxNestedRunsPerPage = 50'000;

// Operands kept on the stack before an operator takes them; further ones
// are dropped. Protects against a page that is one endless run of numbers.
inline constexpr std::size_t kMaxOperands = 4096;

// Elements of one array operand (a TJ array or a dash array), in tokens.
inline constexpr std::size_t kMaxArrayOperand = 65536;

// Operators (tokens) interpreted in one page render, nested contents
// included; protects the render time against huge or self-repeating content.
inline constexpr std::size_t kMaxOperatorsPerPage = 20'000'000;

// Segments of one path; later segments are dropped. Protects the painter's
// memory and time.
inline constexpr std::size_t kMaxPathSegments = 1'000'000;

// Dash array elements used; a longer array draws the line solid.
inline constexpr std::size_t kMaxDashElements = 64;

// Decoded bytes of a page's content (all its streams together); more is cut.
inline constexpr std::size_t kMaxContentBytes = std::size_t{256} << 20;  // 256 MiB

// Glyphs shown by one page; protects against text operators repeated without end.
inline constexpr std::size_t kMaxGlyphsPerPage = 5'000'000;

// Shading and pattern paints the painter keeps as Cairo patterns for one
// page (each may hold a mesh or a sampled picture); beyond it the painter
// starts again. Bounds the painter's memory on pages that paint many.
inline constexpr std::size_t kMaxCachedPaints = 256;
// ... and the bytes those patterns hold at most (a mesh costs Cairo about
// 300 bytes a patch), so that one large mesh painted under many matrices
// cannot pile up copies.
inline constexpr std::size_t kMaxCachedPaintBytes = std::size_t{256} << 20;  // 256 MiB

// Largest page bitmap in pixels (width x height), as the BMP writer accepts.
inline constexpr double kMaxPagePixels = 100'000'000;

}  // namespace leafcutter::engine::render
