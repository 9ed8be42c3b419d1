#include "cal/event.h"

#include <gtest/gtest.h>

#include "cal/test_events.h"

namespace cal {
namespace {

base::Time At(int h, int m = 0, int day = 2) {
  return base::Time::FromCivil(absl::CivilSecond(2026, 3, day, h, m, 0), absl::UTCTimeZone());
}

using testing::Ev;

TEST(Event, SortOrder) {
  std::vector<Event> list = {
      Ev("b-nine", At(9), At(10)),  Ev("a-nine", At(9), At(10)),
      Ev("midnight", At(0), At(1)), Ev("allday", At(0), At(0, 0, 3), true),
      Ev("a-nine", At(9), At(11)),  // same title and start as an earlier one: keeps its place
  };
  list[4].ID = "second a-nine";
  Sort(list);
  std::vector<std::string> got;
  for (const Event& e : list) got.push_back(e.ID);
  EXPECT_EQ(got,
            (std::vector<std::string>{"allday", "midnight", "a-nine", "second a-nine", "b-nine"}));
  // Byte order: capitals before lowercase.
  std::vector<Event> titles = {Ev("apple", At(9), At(10)), Ev("Zebra", At(9), At(10))};
  Sort(titles);
  EXPECT_EQ(titles[0].Title, "Zebra");
}

TEST(Event, OverlapsTable) {
  struct Case {
    base::Time start, end;
    bool want;
  } cases[] = {
      {At(9), At(10), true},    // inside
      {At(7), At(8), false},    // ends exactly at from
      {At(12), At(13), false},  // starts exactly at to
      {At(7), At(13), true},    // covers the span
      {At(8), At(8), true},     // point at from counts
      {At(12), At(12), false},  // point at to does not
      {At(9), At(7), true},     // end before start: a point at start
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ev("x", c.start, c.end).Overlaps(At(8), At(12)), c.want)
        << base::FormatRFC3339(c.start) << " " << base::FormatRFC3339(c.end);
  }
}

TEST(Event, MeetingsDropsAllDay) {
  std::vector<Event> list = {Ev("a", At(0), At(0, 0, 3), true), Ev("b", At(9), At(10))};
  std::vector<Event> timed = Meetings(list);
  ASSERT_EQ(timed.size(), 1u);
  EXPECT_EQ(timed[0].Title, "b");
  EXPECT_TRUE((Event{.Source = "Local"}).Local());
}

}  // namespace
}  // namespace cal
