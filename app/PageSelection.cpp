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
    bool digitsOnly = !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digitsOnly || ec != std::errc() || end != last) {
        if (part == token)
            throw SelectionError("'" + token + "' is not a valid page number");
        throw SelectionError("'" + part + "' is not a valid page number in the range '" + token + "'");
    }
    return value;
}

}  // namespace

void Split(char delimiter, const std::string& text, std::vector<std::string>* target) {
    if (!target) throw AssertionFailure("Assertion failed: Split needs a target list (dazurazaz)");
    target->clear();
    // A NUL ends the text, as it would in a C string.
    const std::size_t n = std::min(text.size(), text.find('\0'));
    std::size_t p = 0;
    while (p < n && IsBlank(text[p])) ++p;
    while (p < n) {
        std::size_t start = p;
        while (p < n && static_cast<unsigned char>(text[p]) > 32 && text[p] != delimiter) ++p;
        target->push_back(text.substr(start, p - start));
        while (p < n && IsBlank(text[p])) ++p;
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
        int s = ToPage(parts.front(), token);
        int e = ToPage(parts.back(), token);
        if (e >= s) spans.emplace_back(s, e);
    }
    std::sort(spans.begin(), spans.end());
    std::vector<int> pages;
    int next = 0;  // lowest page not yet emitted
    for (auto [s, e] : spans) {
        s = std::max(s, next);
        e = std::min(e, kMaxSelectionPage);
        for (int p = s; p <= e; ++p) pages.push_back(p);
        if (e >= s) next = e + 1;
    }
    return pages;
}

char32_t editPartKeyPress(char32_t key) {
    if (key == 8 || key == U',' || key == U'-' || (key >= U'0' && key <= U'9')) return key;
    return 0;
}

std::string AddLeadingZeroes(int value, int digits) {
    digits = std::min(digits, kMaxPadDigits);
    int n = std::snprintf(nullptr, 0, "%.*d", digits, value);
    std::string s(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(s.data(), s.size(), "%.*d", digits, value);
    s.resize(static_cast<std::size_t>(n));
    return s;
}

}  // namespace leafcutter::app
