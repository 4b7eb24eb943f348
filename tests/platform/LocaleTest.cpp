/*
 * Checks date separators taken from strftime patterns, time formatting, and that the user's locale
 * and clock give plausible values without fixing which locale is set.
 */
#include <gtest/gtest.h>

#include "platform/LocalClock.h"
#include "platform/LocaleFormats.h"

using namespace leafcutter::platform;

TEST(platformLocale, DateSeparatorComesFromTheDatePattern) {
  struct Case {
    const char* pattern;
    const char* separator;
  } cases[] = {
      {"%m/%d/%y", "/"},         {"%d.%m.%Y", "."}, {"%Y-%m-%d", "-"},
      {"%Ey\u5e74%m", "\u5e74"}, {"%F", "/"},       {"", "/"},
  };
  // The separator is the text between conversions; a pattern with none, such as %F or an empty
  // one, falls back to "/".
  for (const Case& c : cases) EXPECT_EQ(DateSeparatorOf(c.pattern), c.separator) << c.pattern;
}

TEST(platformLocale, FormatsTimeWithAStrftimePattern) {
  LocalTime t;
  t.Hour = 15;
  t.Minute = 5;
  t.Second = 9;
  EXPECT_EQ(FormatTime(t, "%H:%M:%S"), "15:05:09");
  EXPECT_EQ(FormatTime(t, "%I.%M"), "03.05");
  EXPECT_EQ(FormatTime(t, ""), "");
}

TEST(platformLocale, UserFormatsAndClockAreUsable) {
  LocaleFormats f = UserLocaleFormats();
  EXPECT_FALSE(f.DecimalSeparator.empty());
  EXPECT_FALSE(f.DateSeparator.empty());
  EXPECT_FALSE(f.LongTimeFormat.empty());
  LocalTime now = LocalNow();
  EXPECT_GE(now.Year, 2024);
  EXPECT_GE(now.Month, 1);
  EXPECT_LE(now.Month, 12);
  // UTC offsets reach 14 hours at most, 50400 seconds either way.
  EXPECT_LE(std::labs(now.UtcOffsetSeconds), 14L * 3600);
}
