/*
 * Reads separators and the time pattern from the user's locale and formats times with it.
 * UserLocale makes one locale object that UserLocaleFormats and FormatTime share through the _l
 * functions, so the process-wide locale stays as it is. The date separator is not stored by the
 * locale as such; DateSeparatorOf finds it in the date pattern.
 */
#include "platform/LocaleFormats.h"

#include <langinfo.h>
#include <locale.h>

#include <ctime>

namespace leafcutter::platform {
namespace {

// The user's locale as named by the environment, created once; (locale_t)0
// when the environment names none that is installed.
locale_t UserLocale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
    // A locale that is named but not installed gives the C locale, so the result is null only when
    // this call fails too.
    if (!l) l = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

}  // namespace

std::string DateSeparatorOf(const std::string& datePattern) {
  for (std::size_t i = 0; i < datePattern.size(); ++i) {
    char c = datePattern[i];
    if (c == '%') {
      ++i;
      // Skip the E and O modifiers and flag/width characters.
      while (i < datePattern.size() &&
             (datePattern[i] == 'E' || datePattern[i] == 'O' || datePattern[i] == '-' ||
              datePattern[i] == '_' || datePattern[i] == '0' || datePattern[i] == '^' ||
              datePattern[i] == '#'))
        ++i;
      // The loop's own step passes the conversion letter: in "%-d.%m" i moves from % over - to d,
      // then to the point, which is returned.
      continue;
    }
    // One character, UTF-8 continuation bytes included.
    std::size_t n = 1;
    while (i + n < datePattern.size() && (static_cast<unsigned char>(datePattern[i + n]) & 0xC0) == 0x80) ++n;
    return datePattern.substr(i, n);
  }
  return "/";
}

LocaleFormats UserLocaleFormats() {
  LocaleFormats f;
  locale_t loc = UserLocale();
  if (!loc) return f;
  // An empty or absent item leaves the default of the struct in place.
  if (const char* radix = nl_langinfo_l(RADIXCHAR, loc); radix && *radix) f.DecimalSeparator = radix;
  if (const char* date = nl_langinfo_l(D_FMT, loc); date && *date) f.DateSeparator = DateSeparatorOf(date);
  if (const char* time = nl_langinfo_l(T_FMT, loc); time && *time) f.LongTimeFormat = time;
  return f;
}

std::string FormatTime(const LocalTime& t, const std::string& pattern) {
  std::tm tm{};
  tm.tm_year = t.Year - 1900;
  tm.tm_mon = t.Month - 1;
  tm.tm_mday = t.Day;
  tm.tm_hour = t.Hour;
  tm.tm_min = t.Minute;
  tm.tm_sec = t.Second;
  tm.tm_gmtoff = t.UtcOffsetSeconds;
  char buf[256];
  locale_t loc = UserLocale();
  std::size_t n = loc ? strftime_l(buf, sizeof buf, pattern.c_str(), &tm, loc)
                      : std::strftime(buf, sizeof buf, pattern.c_str(), &tm);
  // strftime gives 0 when the text does not fit in the buffer, whose content is then unspecified;
  // taking n bytes makes that an empty text.
  return std::string(buf, n);
}

}  // namespace leafcutter::platform
