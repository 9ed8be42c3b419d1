/*
 * Tests for the day helpers: day starts across zones, day arithmetic over month, year and
 * clock-change edges, week starts, filing of meetings into OnDay and ByDay lists at midnight
 * boundaries, and which fields change the fingerprint. Times are built as wall-clock values in a
 * given zone by T, and lists are compared by title.
 */
#include "cal/days.h"

#include <gtest/gtest.h>

#include "cal/test_events.h"

namespace cal {
namespace {

// Dereferences the load result, assuming the named zone loads.
absl::TimeZone Zone(const char* name) { return *base::LoadZone(name); }

// A wall-clock time in z, seconds always zero; hour and minute default to midnight.
base::Time T(absl::TimeZone z, int y, int mo, int d, int h = 0, int mi = 0) {
  return base::Time::FromCivil(absl::CivilSecond(y, mo, d, h, mi, 0), z);
}

using testing::Ev;

std::vector<std::string> Titles(const std::vector<Event>& list) {
  std::vector<std::string> out;
  for (const Event& e : list) out.push_back(e.Title);
  return out;
}

TEST(Days, DayStartAndAddDays) {
  absl::TimeZone utc = absl::UTCTimeZone();
  absl::TimeZone minus5 = absl::FixedTimeZone(-5 * 3600);
  // 23:30 UTC is 18:30 at UTC-5, still 1 March.
  EXPECT_EQ(DayStart(T(utc, 2026, 3, 1, 23, 30), minus5), T(minus5, 2026, 3, 1));
  EXPECT_EQ(DayStart(T(utc, 2026, 3, 2, 2, 0), minus5), T(minus5, 2026, 3, 1));
  // The day start is expressed in the zone asked for, not in the input's UTC.
  EXPECT_EQ(DayStart(T(utc, 2026, 3, 2, 2, 0), minus5).OffsetSeconds(), -5 * 3600);

  base::Time jan31 = T(utc, 2026, 1, 31, 10, 15);
  EXPECT_EQ(AddDays(jan31, 1), T(utc, 2026, 2, 1));
  // Thirty-one days back from 31 January crosses into the previous year.
  EXPECT_EQ(AddDays(jan31, -31), T(utc, 2025, 12, 31));
}

TEST(Days, ClockChangeDaysLast23And25Hours) {
  absl::TimeZone toronto = Zone("America/Toronto");
  base::Time spring = T(toronto, 2026, 3, 8);  // clocks go forward at 02:00
  base::Time fall = T(toronto, 2026, 11, 1);   // clocks go back at 02:00
  EXPECT_EQ(AddDays(spring, 1) - spring, absl::Hours(23));
  EXPECT_EQ(AddDays(fall, 1) - fall, absl::Hours(25));

  // ByDay still files the days after the change in the right lists.
  std::vector<Event> list = {
      Ev("sat", T(toronto, 2026, 3, 7, 23), T(toronto, 2026, 3, 7, 23, 30)),
      Ev("sun", T(toronto, 2026, 3, 8, 9), T(toronto, 2026, 3, 8, 10)),
      Ev("mon-early", T(toronto, 2026, 3, 9, 0, 30), T(toronto, 2026, 3, 9, 1)),
      Ev("tue-late", T(toronto, 2026, 3, 10, 23), T(toronto, 2026, 3, 10, 23, 59)),
  };
  // The run is 7 to 10 March; Toronto's 8 March has 23 hours, so later days start an hour off
  // whole multiples of 24 and rely on ByDay's rounding.
  auto days = ByDay(list, T(toronto, 2026, 3, 7), 4);
  ASSERT_EQ(days.size(), 4u);
  EXPECT_EQ(Titles(days[0]), std::vector<std::string>{"sat"});
  EXPECT_EQ(Titles(days[1]), std::vector<std::string>{"sun"});
  EXPECT_EQ(Titles(days[2]), std::vector<std::string>{"mon-early"});
  EXPECT_EQ(Titles(days[3]), std::vector<std::string>{"tue-late"});
  // The window 31 October to 3 November holds none of the March meetings, so all three lists are
  // empty.
  auto fallDays = ByDay(list, T(toronto, 2026, 10, 31), 3);
  for (const auto& d : fallDays) EXPECT_TRUE(d.empty());
}

TEST(Days, WeekStart) {
  absl::TimeZone utc = absl::UTCTimeZone();
  base::Time sunday = T(utc, 2026, 3, 15, 14, 0);
  EXPECT_EQ(WeekdayOf(sunday), Weekday::kSunday);
  EXPECT_EQ(WeekStart(sunday, Weekday::kMonday), T(utc, 2026, 3, 9));
  EXPECT_EQ(WeekStart(sunday, Weekday::kSunday), T(utc, 2026, 3, 15));
  // A Monday with a Monday-first week goes back zero days, only to midnight.
  EXPECT_EQ(WeekStart(T(utc, 2026, 3, 9, 8), Weekday::kMonday), T(utc, 2026, 3, 9));
}

TEST(Days, OnDayAndByDayBoundaries) {
  absl::TimeZone z = Zone("Europe/Berlin");
  std::vector<Event> list = {
      Ev("overnight", T(z, 2026, 5, 4, 23), T(z, 2026, 5, 5, 1)),
      Ev("point-midnight", T(z, 2026, 5, 5), T(z, 2026, 5, 5)),
      Ev("allday", T(z, 2026, 5, 4), T(z, 2026, 5, 5), true),
      Ev("ends-midnight", T(z, 2026, 5, 4, 22), T(z, 2026, 5, 5)),
      Ev("long", T(z, 2026, 4, 20), T(z, 2026, 5, 6, 12)),
  };
  // All-day first, then by start: long (20 April), ends-midnight (22:00), overnight (23:00).
  // point-midnight is a point at the day's end and ends-midnight has not yet ended, so neither
  // crosses the boundary wrongly.
  EXPECT_EQ(Titles(OnDay(list, T(z, 2026, 5, 4, 12))),
            (std::vector<std::string>{"allday", "long", "ends-midnight", "overnight"}));
  EXPECT_EQ(Titles(OnDay(list, T(z, 2026, 5, 5, 12))),
            (std::vector<std::string>{"long", "overnight", "point-midnight"}));

  auto days = ByDay(list, T(z, 2026, 5, 4), 3);
  EXPECT_EQ(Titles(days[0]),
            (std::vector<std::string>{"allday", "long", "ends-midnight", "overnight"}));
  EXPECT_EQ(Titles(days[1]), (std::vector<std::string>{"long", "overnight", "point-midnight"}));
  // long started on 20 April and ends at 12:00 on 6 May, so it appears on all three days.
  EXPECT_EQ(Titles(days[2]), std::vector<std::string>{"long"}) << "started before the run";
  EXPECT_TRUE(ByDay(list, T(z, 2026, 5, 4), 0).empty());
}

TEST(Days, Fingerprint) {
  absl::TimeZone z = Zone("America/Toronto");
  // With no meetings no bytes are hashed, so the result is the hash's starting value in hex.
  EXPECT_EQ(Fingerprint({}, 2026, z), "cbf29ce484222325");

  Event a = Ev("Standup", T(z, 2026, 3, 2, 9), T(z, 2026, 3, 2, 9, 15));
  a.Source = "Work";
  Event outside = Ev("Old", T(z, 2025, 6, 1, 9), T(z, 2025, 6, 1, 10));
  std::string base = Fingerprint({a}, 2026, z);
  EXPECT_NE(base, Fingerprint({}, 2026, z));
  // The 2025 meeting falls outside the 2026 span and changes nothing.
  EXPECT_EQ(base, Fingerprint({a, outside}, 2026, z)) << "other years do not count";

  Event moved = a, renamed = a, resourced = a, relocated = a, reid = a;
  moved.End = moved.End + absl::Minutes(5);
  renamed.Title = "Stand-up";
  resourced.Source = "Home";
  relocated.Location = "Room 4";
  reid.ID = "other";
  EXPECT_NE(base, Fingerprint({moved}, 2026, z));
  EXPECT_NE(base, Fingerprint({renamed}, 2026, z));
  EXPECT_NE(base, Fingerprint({resourced}, 2026, z));
  // Location and ID are not among the hashed fields, so changing them leaves the fingerprint
  // equal.
  EXPECT_EQ(base, Fingerprint({relocated}, 2026, z));
  EXPECT_EQ(base, Fingerprint({reid}, 2026, z));
}

}  // namespace
}  // namespace cal
