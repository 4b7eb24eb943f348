/*
 * Turns page-selection text into page numbers along two separate paths. The lenient one, Split and
 * sortRange, cuts at blanks as well as commas and knows no document, so page 0 and pages past the
 * end can come out. The strict one, ParseSelection, yields spans whose kLastPage ends stay
 * symbolic until a page count is given. ExpandSelection then makes an ascending set without
 * repeats, while CopyRangeList and CopyPageList keep the order and repeats of the spans.
 */
#include "app/PageSelection.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <utility>

namespace leafcutter::app {
namespace {

bool IsBlank(char c) {
  auto u = static_cast<unsigned char>(c);
  return u >= 1 && u <= 32;
}

// Strict decimal conversion of one selection token; any other text is
// refused with a message naming the token and the text it came from.
int ToPage(const std::string& part, const std::string& token) {
  int value = 0;
  const char* first = part.data();
  const char* last = first + part.size();
  auto [end, ec] = std::from_chars(first, last, value);
  // std::from_chars accepts a leading minus and stops quietly at the first character it cannot
  // use, so the digits are tested separately. The error code catches numbers too large for an int.
  bool digitsOnly =
      !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digitsOnly || ec != std::errc() || end != last) {
    if (part == token) throw SelectionError("'" + token + "' is not a valid page number");
    throw SelectionError("'" + part + "' is not a valid page number in the range '" + token + "'");
  }
  return value;
}

}  // namespace

void Split(char delimiter, const std::string& text, std::vector<std::string>* target) {
  if (!target) throw AssertionFailure("Assertion failed: Split needs a target list (PageSelection)");
  target->clear();
  // A NUL ends the text, as it would in a C string.
  const std::size_t n = std::min(text.size(), text.find('\0'));
  std::size_t p = 0;
  while (p < n && IsBlank(text[p])) ++p;
  while (p < n) {
    std::size_t start = p;
    while (p<n&& static_cast<unsigned char>(text[p])> 32 && text[p] != delimiter) ++p;
    target->push_back(text.substr(start, p - start));
    while (p < n && IsBlank(text[p])) ++p;
    // A delimiter that is the last character adds an empty token, since the outer loop ends before
    // it could. "5," gives "5" and "", but "5, " gives only "5", because there the delimiter is
    // not last.
    if (p < n && text[p] == delimiter) {
      if (p + 1 == n) target->emplace_back();
      do ++p;
      while (p < n && IsBlank(text[p]));
    }
  }
}

std::vector<int> sortRange(const std::string& selection) {
  std::vector<std::string> tokens, parts;
  Split(',', selection, &tokens);
  // Ranges are gathered as intervals and merged once, so overlapping large
  // ranges cost no more than one.
  std::vector<std::pair<int, int>> spans;
  for (const std::string& token : tokens) {
    if (token.find('-') == std::string::npos) {
      int page = token.empty() ? 0 : ToPage(token, token);
      spans.emplace_back(page, page);
      continue;
    }
    Split('-', token, &parts);
    // A token with a hyphen splits into at least two parts, so front and back exist; an empty side
    // is an empty part, which ToPage refuses. Blanks have already cut the text, so "5 - 7" arrives
    // as three tokens and its lone hyphen is refused.
    int s = ToPage(parts.front(), token);
    int e = ToPage(parts.back(), token);
    if (e >= s) spans.emplace_back(s, e);
  }
  std::sort(spans.begin(), spans.end());
  std::vector<int> pages;
  int next = 0;  // lowest page not yet emitted
  for (auto [s, e] : spans) {
    // Starting at next drops the pages already emitted: "3-5,4-9" gives 3 to 5, then 6 to 9.
    s = std::max(s, next);
    e = std::min(e, kMaxSelectionPage);
    for (int p = s; p <= e; ++p) pages.push_back(p);
    // A span lying inside an earlier one must not move next back: after 1-9, the span 2-3 becomes
    // 10-3 and is passed over. The cap on e also keeps e + 1 from overflowing.
    if (e >= s) next = e + 1;
  }
  return pages;
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string TrimBlanks(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// One end of a range or a single page: digits, "z" or "last". Returns false
// when the text is none of these.
bool ReadEnd(const std::string& text, int& value, bool& tooLarge) {
  tooLarge = false;
  if (text == "z" || text == "last") {
    value = kLastPage;
    return true;
  }
  // Only the outer blanks were trimmed, so "2 5" still holds its inner blank and fails here; this
  // is how a missing comma is refused.
  if (text.empty() || !std::all_of(text.begin(), text.end(), IsDigit)) return false;
  // Leading zeros are allowed; the value is bounded before it can overflow.
  long long v = 0;
  for (char c : text) {
    v = v * 10 + (c - '0');
    if (v > kMaxSelectionPage) {
      tooLarge = true;
      return false;
    }
  }
  value = static_cast<int>(v);
  return true;
}

TPageSpan ReadToken(const std::string& token) {
  const std::string shown = "'" + token + "'";
  if (token.empty()) throw SelectionError("an empty entry between commas is not a page number or range");
  auto end = [&](const std::string& part) {
    int value = 0;
    bool tooLarge = false;
    if (!ReadEnd(part, value, tooLarge)) {
      if (tooLarge) throw SelectionError(shown + " names a page beyond " + std::to_string(kMaxSelectionPage));
      throw SelectionError(shown + " is not a page number or a range such as 9-10");
    }
    return value;
  };
  const std::size_t hyphen = token.find('-');
  if (hyphen == std::string::npos) {
    const int page = end(token);
    return {page, page};
  }
  if (token.find('-', hyphen + 1) != std::string::npos)
    throw SelectionError(shown + " has more than one '-'; write a range as a-b");
  const std::string first = TrimBlanks(token.substr(0, hyphen));
  const std::string last = TrimBlanks(token.substr(hyphen + 1));
  if (first.empty()) throw SelectionError(shown + " is not a page number or a range such as 9-10");
  return {end(first), last.empty() ? kLastPage : end(last)};
}

int Resolve(int end, int pageCount) { return end == kLastPage ? pageCount : end; }

}  // namespace

std::vector<TPageSpan> ParseSelection(const std::string& text) {
  if (text.find('\0') != std::string::npos) throw SelectionError("the page selection holds a NUL character");
  if (TrimBlanks(text).empty()) throw SelectionError("the page selection is empty");
  std::vector<TPageSpan> spans;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string token =
        TrimBlanks(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    spans.push_back(ReadToken(token));
    // Leaving only after the token is read means that the text behind a final comma is read too:
    // "2," ends in an empty token, which ReadToken refuses.
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return spans;
}

// kLastPage is -1, so without the two tests "5-z" would look reversed. The result points into
// spans and is valid only while that vector is unchanged.
const TPageSpan* FindReversedSpan(const std::vector<TPageSpan>& spans) {
  for (const TPageSpan& s : spans)
    if (s.First != kLastPage && s.Last != kLastPage && s.Last < s.First) return &s;
  return nullptr;
}

std::string SpanText(const TPageSpan& span) {
  auto end = [](int v) { return v == kLastPage ? std::string("z") : std::to_string(v); };
  if (span.First == span.Last) return end(span.First);
  return end(span.First) + "-" + end(span.Last);
}

std::vector<int> ExpandSelection(const std::vector<TPageSpan>& spans, int pageCount) {
  std::vector<std::pair<int, int>> ranges;
  for (const TPageSpan& s : spans) {
    // Clipping also drops what does not exist: page 0 alone becomes 1..0, and "7-z" in a document
    // of 5 pages becomes 7..5, both empty.
    const int first = std::max(Resolve(s.First, pageCount), 1);
    const int last = std::min(Resolve(s.Last, pageCount), pageCount);
    if (first <= last) ranges.emplace_back(first, last);
  }
  std::sort(ranges.begin(), ranges.end());
  std::vector<int> pages;
  int next = 1;  // lowest page not yet emitted
  for (auto [first, last] : ranges) {
    for (int p = std::max(first, next); p <= last; ++p) pages.push_back(p);
    // The larger value is kept because a range inside an earlier one ends lower and would
    // otherwise cause pages to be emitted twice.
    next = std::max(next, last + 1);
  }
  return pages;
}

std::string CopyRangeList(const std::vector<TPageSpan>& spans, int pageCount) {
  std::string list;
  for (const TPageSpan& s : spans) {
    int first = Resolve(s.First, pageCount), last = Resolve(s.Last, pageCount);
    // The direction is taken from the resolved ends before clipping and put back afterwards.
    // "12-8" in a document of 10 pages is clipped to 8..10 and written as "10-8".
    const bool down = last < first;
    int lo = std::max(std::min(first, last), 1), hi = std::min(std::max(first, last), pageCount);
    if (lo > hi) continue;
    if (down) std::swap(lo, hi);
    if (!list.empty()) list += ',';
    list += lo == hi ? std::to_string(lo) : std::to_string(lo) + "-" + std::to_string(hi);
  }
  return list;
}

std::vector<int> CopyPageList(const std::vector<TPageSpan>& spans, int pageCount, int maxPages) {
  std::vector<int> pages;
  for (const TPageSpan& s : spans) {
    const int first = Resolve(s.First, pageCount), last = Resolve(s.Last, pageCount);
    const int step = last < first ? -1 : 1;
    // Resolving and clipping must match CopyRangeList, or the numbers would no longer describe the
    // pages that its list names.
    const int lo = std::max(std::min(first, last), 1), hi = std::min(std::max(first, last), pageCount);
    if (lo > hi) continue;
    for (int p = step > 0 ? lo : hi;; p += step) {
      // A negative limit is raised to 0 first; cast directly to an unsigned size it would become
      // huge and lift the limit.
      if (pages.size() >= static_cast<std::size_t>(std::max(0, maxPages))) return pages;
      pages.push_back(p);
      if (p == (step > 0 ? hi : lo)) break;
    }
  }
  return pages;
}

// Takes the longest run of consecutive numbers starting at i, then goes on behind it. Runs are
// found only in ascending input: 4, 5 gives "4-5", but 5, 4 gives "5,4".
std::string RangeListText(const std::vector<int>& pages) {
  std::string list;
  for (std::size_t i = 0; i < pages.size();) {
    std::size_t j = i;
    while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1) ++j;
    if (!list.empty()) list += ',';
    list += std::to_string(pages[i]);
    if (j > i) list += "-" + std::to_string(pages[j]);
    i = j + 1;
  }
  return list;
}

// Blanks and the letters of "z" and "last" are swallowed too, although ParseSelection accepts them
// in text that arrives another way.
char32_t editPartKeyPress(char32_t key) {
  if (key == 8 || key == U',' || key == U'-' || (key >= U'0' && key <= U'9')) return key;
  return 0;
}

std::string AddLeadingZeroes(int value, int digits) {
  digits = std::min(digits, kMaxPadDigits);
  // The first call only measures; the buffer then gets one more byte for the terminating NUL,
  // which the resize drops. The sign is not counted as a digit, so -5 with 3 digits gives "-005",
  // and a negative digits means no padding.
  int n = std::snprintf(nullptr, 0, "%.*d", digits, value);
  std::string s(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(s.data(), s.size(), "%.*d", digits, value);
  s.resize(static_cast<std::size_t>(n));
  return s;
}

}  // namespace leafcutter::app
