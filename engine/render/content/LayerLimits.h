// Bounds of optional content and annotations. Each protects the render
// against a hostile or broken document; what lies beyond a bound counts as
// visible (so nothing is hidden on a guess) or, for annotations, stays in
// the render report so the page is kept.
#pragma once

#include <cstddef>

namespace leafcutter::engine::render {

// Entries of /OCProperties /OCGs and of one /ON, /OFF or usage /OCGs array
// that are read; protects the time spent computing the group states.
inline constexpr std::size_t kMaxOptionalContentGroups = 100'000;

// Usage application dictionaries read from /D /AS.
inline constexpr std::size_t kMaxUsageApplications = 1'000;

// Names of one usage application's /Category array that are read.
inline constexpr std::size_t kMaxUsageCategories = 16;

// Depth of a visibility expression (/VE) of a membership dictionary;
// protects the call stack. A deeper expression is ignored.
inline constexpr int kMaxVisibilityExpressionDepth = 32;

// Terms visited while evaluating one visibility expression; protects
// against shared sub-expressions that multiply the work at each level.
inline constexpr std::size_t kMaxVisibilityExpressionTerms = 10'000;

// Annotations of one page looked at; the rest are reported as not drawn.
// Protects the render time of pages with absurd /Annots arrays.
inline constexpr std::size_t kMaxAnnotationsPerPage = 10'000;

}  // namespace leafcutter::engine::render
