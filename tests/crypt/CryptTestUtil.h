// Small helpers shared by the security-handler tests.
#pragma once

#include <cctype>
#include <stdexcept>
#include <string>
#include <string_view>

namespace crypttest {

// Turns hex text into raw bytes, holding the first digit of a pair in high until the second
// arrives, so white space may fall even inside a pair. A digit left over becomes the high half:
// "abc" gives ab c0.
inline std::string Hex(std::string_view hex) {
  std::string out;
  int high = -1;
  for (char c : hex) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    int v = std::isdigit(static_cast<unsigned char>(c))
                ? c - '0'
                : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
    if (v < 0 || v > 15) throw std::invalid_argument("bad hex digit");
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  if (high >= 0) out.push_back(static_cast<char>(high * 16));
  return out;
}

}  // namespace crypttest
