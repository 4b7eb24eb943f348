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
// Throws AssertionFailure naming the unit "dazurazaz" when target is null.
void Split(char delimiter, const std::string& text, std::vector<std::string>* target);

// Expands a selection into ascending distinct page numbers. An empty token
// names page 0; "a-b" names a..b (nothing when b < a; middle parts of
// "1-5-9" are ignored). Numbers outside the document stay in the list.
// Throws SelectionError for a token that is not a decimal number.
std::vector<int> sortRange(const std::string& selection);

// The key filter of the selection edit field: Backspace, ',', '-' and the
// digits pass unchanged; every other character becomes 0 (swallowed).
char32_t editPartKeyPress(char32_t key);

// The decimal text of value with at least digits digits, left-padded with
// '0' (printf "%.*d": 5 with 5 digits gives "00005"). digits is capped at
// kMaxPadDigits.
inline constexpr int kMaxPadDigits = 256;
std::string AddLeadingZeroes(int value, int digits);

}  // namespace leafcutter::app
