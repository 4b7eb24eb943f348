// Bounds of transparency drawing. Groups and soft masks are drawn on
// offscreen surfaces as large as the page's clip; these bounds keep their
// number and memory in check. A bound reached draws the content without its
// group or mask, and the render report says so.
#pragma once

#include <cstddef>

namespace leafcutter::engine::render {

// Groups and mask groups drawn offscreen inside one another at once;
// protects memory against deeply nested groups (each holds a surface).
inline constexpr std::size_t kMaxTransparencyLayers = 16;

// Pixels of all offscreen group and mask surfaces alive at once (four bytes
// each); protects memory on large renders with nested groups.
inline constexpr double kMaxTransparencyLayerPixels = 64'000'000;

// Pixels of all group and mask surfaces begun in one page render, together;
// protects the render time against forms that draw each other as groups
// (every group costs its area twice, to clear and to compose, however
// little it holds).
inline constexpr double kMaxTransparencyPixelsPerPage = 500'000'000;

// Soft masks made for one page; each different mask (or the same one under
// another matrix) is one. Protects memory and time against a page that
// makes a new mask for every object.
inline constexpr std::size_t kMaxSoftMasksPerPage = 1024;

// Bytes of the finished soft masks of one page (one byte per pixel).
inline constexpr std::size_t kMaxSoftMaskBytesPerPage = std::size_t{256} << 20;  // 256 MiB

// Entries of a /BM array looked at; a longer array is cut (only the first
// known name counts, so a long list is only work).
inline constexpr std::size_t kMaxBlendModeChoices = 16;

// Components of a soft mask's backdrop (/BC), and outputs of its transfer
// function, read at most; no colour space has more, and the values go into
// fixed buffers.
inline constexpr std::size_t kMaxMaskComponents = 32;

}  // namespace leafcutter::engine::render
