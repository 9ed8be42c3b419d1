/*
 * Tests that weekday and month names wrap outside their ranges and that both ClockTime forms print
 * two-digit hours and minutes.
 */
#include "base/date_text.h"

#include <gtest/gtest.h>

namespace base {
namespace {

// Out-of-range numbers wrap: 7 goes back to Sunday, -1 to Saturday, 0 to December and 13 to
// January.
TEST(DateText, NamesWrap) {
  EXPECT_STREQ(WeekdayName(0), "Sunday");
  EXPECT_STREQ(WeekdayName(6), "Saturday");
  EXPECT_STREQ(WeekdayName(7), "Sunday");
  EXPECT_STREQ(WeekdayName(-1), "Saturday");
  EXPECT_STREQ(MonthName(1), "January");
  EXPECT_STREQ(MonthName(12), "December");
  EXPECT_STREQ(MonthName(0), "December");
  EXPECT_STREQ(MonthName(13), "January");
}

TEST(DateText, ClockTime) {
  struct Case {
    int minutes;
    const char* want;
  } cases[] = {{0, "00:00"},    {545, "09:05"},  {1439, "23:59"},
               {1440, "00:00"}, {1500, "01:00"}, {-15, "23:45"}};
  // 545 is 9×60+5, giving 09:05; 1500 is 1440+60, giving 01:00; -15 wraps back to 23:45.
  for (const Case& c : cases) EXPECT_EQ(ClockTime(c.minutes), c.want) << c.minutes;
  // In the zone the time carries, not converted.
  const Time t = Time::FromCivil(absl::CivilSecond(2026, 3, 5, 23, 45, 0), absl::UTCTimeZone());
  EXPECT_EQ(ClockTime(t), "23:45");
}

}  // namespace
}  // namespace base
