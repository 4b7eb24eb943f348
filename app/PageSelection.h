// Page selections such as "2,5, 9-10": tokenising, expansion into ascending
// distinct page numbers, the key filter of the selection field, and the
// zero-padding helper used for sortable keys.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace leafcutter::app {

// A selection token that is not a decimal page number (a range with an
// empty side such as "5-" or "-5", a lone "-", or other characters from a
// stored selection). The message names the token.
class SelectionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A programming error caught by a run-time check; the message names the unit.
class AssertionFailure : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Page numbers above this cannot exist in any document (each page needs an
// object of its own), so a range is never expanded past it; this bounds the
// memory and time a selection such as "1-2000000000" can take.
inline constexpr int kMaxSelectionPage = 8'388'607;

// Clears *target and fills it with the tokens of text cut at delimiter and
// at characters 1..32. A run of such characters with at most one delimiter
// is one separator; blanks at both ends are ignored; a delimiter at the very
// start or end, or two with only blanks between, give an empty token.
// Throws AssertionFailure naming the unit "PageSelection" when target is null.
void Split(char delimiter, const std::string& text, std::vector<std::string>* target);

// Expands a selection into ascending distinct page numbers. An empty token
// names page 0; "a-b" names a..b (nothing when b < a; middle parts of
// "1-5-9" are ignored). Numbers outside the document stay in the list.
// Throws SelectionError for a token that is not a decimal number.
std::vector<int> sortRange(const std::string& selection);

// ---- strict reading ----
// The one reading of a selection that decides which pages a run removes
// (and which pages copy-pages copies): tokens are a page number, "a-b",
// "N-" (N to the last page) or "z"/"last" (the last page, also as either end
// of a range), separated by commas; blanks are allowed around commas and
// hyphens and at both ends. Anything else is refused naming the token.

// Stands for the last page of the document in a TPageSpan.
inline constexpr int kLastPage = -1;

// One token of a strictly read selection: pages First..Last. Either end may
// be kLastPage; a single page has First == Last. Ends are 0..kMaxSelectionPage.
struct TPageSpan {
  int First = 0;
  int Last = 0;
  bool operator==(const TPageSpan&) const = default;
};

// Reads a selection strictly. Throws SelectionError naming the offending
// token for an empty selection, an empty entry ("2,,5"), two numbers without
// a comma ("2 5"), more than one hyphen ("1-3-9"), a number above
// kMaxSelectionPage or any other character.
std::vector<TPageSpan> ParseSelection(const std::string& text);

// The first span whose ends are both numbers and run backwards ("12-1"),
// or null. Such a span names no page.
const TPageSpan* FindReversedSpan(const std::vector<TPageSpan>& spans);

// The text of a span as the user would write it ("3", "5-9", "10-z").
std::string SpanText(const TPageSpan& span);

// The existing pages a selection names in a document of pageCount pages:
// ascending, distinct, within 1..pageCount. A span that runs backwards
// after the last page is resolved names nothing; pages beyond the document
// and page 0 are dropped.
std::vector<int> ExpandSelection(const std::vector<TPageSpan>& spans, int pageCount);

// The spans resolved against pageCount and clipped to 1..pageCount, in the
// order given (duplicates and backward spans kept), as an engine range list
// such as "3-4,9,12-10"; empty when no span names an existing page.
std::string CopyRangeList(const std::vector<TPageSpan>& spans, int pageCount);

// The pages CopyRangeList names, one number per page copied, in its order
// (repeats kept), at most maxPages of them.
std::vector<int> CopyPageList(const std::vector<TPageSpan>& spans, int pageCount, int maxPages);

// Ascending distinct pages as an engine range list with runs joined
// ("2,5,9-10").
std::string RangeListText(const std::vector<int>& pages);

// The key filter of the selection edit field: Backspace, ',', '-' and the
// digits pass unchanged; every other character becomes 0 (swallowed).
char32_t editPartKeyPress(char32_t key);

// The decimal text of value with at least digits digits, left-padded with
// '0' (printf "%.*d": 5 with 5 digits gives "00005"). digits is capped at
// kMaxPadDigits.
inline constexpr int kMaxPadDigits = 256;
std::string AddLeadingZeroes(int value, int digits);

}  // namespace leafcutter::app
