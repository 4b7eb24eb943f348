// UTF-8 checks for text made from bytes that need not be UTF-8 (file names
// are the file system's bytes on Linux), and the conversions between UTF-16
// and UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace leafcutter::platform {

// The length of the well-formed UTF-8 sequence that starts at text[at] (1 to
// 4), or 0 when the bytes there are not one: a stray continuation byte, an
// overlong form, a surrogate, a value above U+10FFFF or a cut sequence.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);

// The UTF-8 of U+FFFD, which stands in for each byte that is not part of a
// well-formed sequence.
inline constexpr std::string_view kReplacementCharacter = "\xef\xbf\xbd";

// The code point of the UTF-16 text at text[at], moving `at` past it (text
// must not end at `at`): a surrogate pair gives one code point, an unpaired
// surrogate U+FFFD.
char32_t NextUtf16CodePoint(std::u16string_view text, std::size_t& at);

// Appends a code point (not above U+10FFFF) as UTF-8.
void AppendUtf8(std::string& out, char32_t c);

// UTF-16 <-> UTF-8. Unpaired surrogates become U+FFFD; so does each byte that
// is not part of a well-formed UTF-8 sequence.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace leafcutter::platform
