// Page-range lists and copying listed pages from one document into another.
#pragma once

#include <string_view>
#include <vector>

namespace leafcutter::engine {

class TPDFDocument;

// Parses a range list such as "5, 2-3, 9-7": characters other than digits,
// commas and hyphens are dropped (or fail the parse with failOnBadCharacter);
// tokens with an empty, doubly hyphenated or oversized number are skipped;
// ranges may run backwards. Pages outside lowest..highest are skipped (or
// fail with failOnOutOfRange). Returns the pages, empty on failure.
std::vector<int> ParsePageRanges(std::u16string_view text, int lowest, int highest, bool sort,
                                 bool allowDuplicates, bool failOnDuplicate, bool failOnBadCharacter,
                                 bool failOnOutOfRange);

// Copies the pages of Source named by RangeList (sorted, without repeats)
// into Target, replacing Target's last page, with everything they reach and
// the form's field list. False, with nothing changed, when no page is
// selected.
bool CopyPagesFrom(TPDFDocument& target, TPDFDocument& source, std::u16string_view rangeList);

}  // namespace leafcutter::engine
