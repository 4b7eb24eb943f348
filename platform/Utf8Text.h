// UTF-8 checks for text made from bytes that need not be UTF-8 (file names
// are the file system's bytes on Linux).
#pragma once

#include <cstddef>
#include <string_view>

namespace leafcutter::platform {

// The length of the well-formed UTF-8 sequence that starts at text[at] (1 to
// 4), or 0 when the bytes there are not one: a stray continuation byte, an
// overlong form, a surrogate, a value above U+10FFFF or a cut sequence.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);

// The UTF-8 of U+FFFD, which stands in for each byte that is not part of a
// well-formed sequence.
inline constexpr std::string_view kReplacementCharacter = "\xef\xbf\xbd";

}  // namespace leafcutter::platform
