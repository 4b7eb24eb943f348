// The user's regional formats: decimal separator, date separator and long
// time format, read from the environment's locale (LANG / LC_*) without
// changing the process-wide C locale, so the engine's number handling stays
// locale-independent.
#pragma once

#include <string>

#include "platform/LocalClock.h"

namespace leafcutter::platform {

struct LocaleFormats {
  std::string DecimalSeparator = ".";
  std::string DateSeparator = "/";
  // A strftime pattern, e.g. "%H:%M:%S" or "%I:%M:%S %p".
  std::string LongTimeFormat = "%H:%M:%S";
};

// The formats of the user's locale; the defaults above when the environment
// names no usable locale. Tests pass their own LocaleFormats instead.
LocaleFormats UserLocaleFormats();

// The separator in a strftime date pattern ("%d.%m.%Y" gives "."); "/" when
// the pattern has none.
std::string DateSeparatorOf(const std::string& datePattern);

// Formats the time of day of t with a strftime pattern (AM/PM names from the
// user's locale). Returns an empty text for a pattern that yields nothing.
std::string FormatTime(const LocalTime& t, const std::string& pattern);

}  // namespace leafcutter::platform
