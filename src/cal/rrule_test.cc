#include "cal/rrule.h"

#include <gtest/gtest.h>

#include <absl/time/civil_time.h>
#include <fmt/format.h>

namespace cal {
namespace {

absl::TimeZone Zone(const char* name) {
  auto z = base::LoadZone(name);
  EXPECT_TRUE(z.has_value()) << name;
  return z ? *z : absl::UTCTimeZone();
}

base::Time At(absl::TimeZone z, int y, int m, int d, int hh = 9, int mm = 0) {
  return base::Time::FromCivil(absl::CivilSecond(y, m, d, hh, mm, 0), z);
}

std::string Show(const base::Time& t) {
  absl::CivilSecond c = t.Civil();
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}", c.year(), c.month(), c.day(), c.hour(),
                     c.minute());
}

// The first `n` occurrences as local wall-clock texts.
std::vector<std::string> First(const rrule& r, const base::Time& start, size_t n) {
  std::vector<std::string> out;
  r.expand(start, [&](const base::Time& t) {
    out.push_back(Show(t));
    return out.size() < n;
  });
  return out;
}

TEST(RRule, Expansion) {
  absl::TimeZone tor = Zone("America/Toronto");
  struct Case {
    const char* rule;
    base::Time start;
    size_t n;
    std::vector<std::string> want;
  };
  const Case kCases[] = {
      // Weeks are Monday-based: the Monday before a Wednesday start is not an occurrence.
      {"FREQ=WEEKLY;BYDAY=MO,WE,FR", At(tor, 2026, 1, 7), 5,
       {"2026-01-07 09:00", "2026-01-09 09:00", "2026-01-12 09:00", "2026-01-14 09:00",
        "2026-01-16 09:00"}},
      {"FREQ=WEEKLY;INTERVAL=2", At(tor, 2026, 1, 4), 3,
       {"2026-01-04 09:00", "2026-01-18 09:00", "2026-02-01 09:00"}},
      {"FREQ=WEEKLY;BYDAY=SU,MO", At(tor, 2026, 1, 4), 4,
       {"2026-01-04 09:00", "2026-01-05 09:00", "2026-01-11 09:00", "2026-01-12 09:00"}},
      {"FREQ=MONTHLY;BYDAY=-1FR", At(tor, 2026, 1, 30), 3,
       {"2026-01-30 09:00", "2026-02-27 09:00", "2026-03-27 09:00"}},
      {"FREQ=MONTHLY;BYDAY=2TU", At(tor, 2026, 1, 13), 3,
       {"2026-01-13 09:00", "2026-02-10 09:00", "2026-03-10 09:00"}},
      {"FREQ=MONTHLY;BYMONTHDAY=-1", At(tor, 2026, 1, 31), 3,
       {"2026-01-31 09:00", "2026-02-28 09:00", "2026-03-31 09:00"}},
      {"FREQ=MONTHLY;BYMONTHDAY=31", At(tor, 2026, 1, 31), 3,
       {"2026-01-31 09:00", "2026-03-31 09:00", "2026-05-31 09:00"}},
      {"FREQ=MONTHLY", At(tor, 2026, 1, 31), 3,
       {"2026-01-31 09:00", "2026-03-31 09:00", "2026-05-31 09:00"}},
      {"FREQ=YEARLY", At(tor, 2024, 2, 29), 3,
       {"2024-02-29 09:00", "2028-02-29 09:00", "2032-02-29 09:00"}},
      {"FREQ=YEARLY;BYMONTH=3;BYDAY=2SU", At(tor, 2026, 3, 8), 3,
       {"2026-03-08 09:00", "2027-03-14 09:00", "2028-03-12 09:00"}},
      {"FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR", At(tor, 2026, 1, 9), 3,
       {"2026-01-09 09:00", "2026-01-12 09:00", "2026-01-13 09:00"}},
      {"FREQ=DAILY;BYMONTH=7", At(tor, 2026, 6, 30), 2, {"2026-07-01 09:00", "2026-07-02 09:00"}},
      {"FREQ=DAILY;COUNT=3", At(tor, 2026, 1, 1), 10,
       {"2026-01-01 09:00", "2026-01-02 09:00", "2026-01-03 09:00"}},
      {"FREQ=DAILY;INTERVAL=10;COUNT=2", At(tor, 2026, 1, 25), 10,
       {"2026-01-25 09:00", "2026-02-04 09:00"}},
      // A date UNTIL allows the whole day; a UTC UNTIL equal to an occurrence includes it.
      {"FREQ=DAILY;UNTIL=20260103", At(tor, 2026, 1, 1, 23, 0), 10,
       {"2026-01-01 23:00", "2026-01-02 23:00", "2026-01-03 23:00"}},
      {"FREQ=DAILY;UNTIL=20260103T140000Z", At(tor, 2026, 1, 1), 10,
       {"2026-01-01 09:00", "2026-01-02 09:00", "2026-01-03 09:00"}},
      {"FREQ=DAILY;UNTIL=20260103T135959Z", At(tor, 2026, 1, 1), 10,
       {"2026-01-01 09:00", "2026-01-02 09:00"}},
      // Wall-clock time holds across the clock change (8 March 2026 in Toronto).
      {"FREQ=WEEKLY", At(tor, 2026, 3, 1), 2, {"2026-03-01 09:00", "2026-03-08 09:00"}},
      // Lower-case names and values, unknown parts ignored.
      {"freq=weekly;wkst=SU;byday=tu;BYSETPOS=1;X-FOO=1", At(tor, 2026, 1, 6), 2,
       {"2026-01-06 09:00", "2026-01-13 09:00"}},
      // Month days and weekdays together: a day must be both.
      {"FREQ=MONTHLY;BYMONTHDAY=1;BYDAY=MO", At(tor, 2026, 1, 1), 2,
       {"2026-06-01 09:00", "2027-02-01 09:00"}},
      {"FREQ=MONTHLY;BYDAY=FR;BYMONTHDAY=13", At(tor, 2026, 1, 1), 3,
       {"2026-02-13 09:00", "2026-03-13 09:00", "2026-11-13 09:00"}},
      {"FREQ=YEARLY;BYMONTH=2,3;BYMONTHDAY=-1,1;BYDAY=SU", At(tor, 2026, 1, 1), 3,
       {"2026-02-01 09:00", "2026-03-01 09:00", "2027-02-28 09:00"}},
      // BYSETPOS picks positions of each period's candidates (not of those after the start).
      {"FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1", At(tor, 2026, 1, 30), 3,
       {"2026-01-30 09:00", "2026-02-27 09:00", "2026-03-31 09:00"}},
      {"FREQ=MONTHLY;BYDAY=MO,TU;BYSETPOS=1", At(tor, 2026, 1, 5), 3,
       {"2026-01-05 09:00", "2026-02-02 09:00", "2026-03-02 09:00"}},
      {"FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=1,-1,40", At(tor, 2026, 1, 15), 3,
       {"2026-01-30 09:00", "2026-02-02 09:00", "2026-02-27 09:00"}},
      {"FREQ=YEARLY;BYMONTH=3,9;BYDAY=SU;BYSETPOS=-1", At(tor, 2026, 1, 1), 2,
       {"2026-09-27 09:00", "2027-09-26 09:00"}},
      {"FREQ=MONTHLY;BYSETPOS=2", At(tor, 2026, 1, 10), 2,
       {}},  // one candidate per month: there is no second
      {"FREQ=MONTHLY;COUNT=2;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-2", At(tor, 2026, 1, 1), 5,
       {"2026-01-29 09:00", "2026-02-26 09:00"}},
      {"FREQ=YEARLY;BYMONTH=1,7;BYMONTHDAY=15", At(tor, 2026, 1, 15), 3,
       {"2026-01-15 09:00", "2026-07-15 09:00", "2027-01-15 09:00"}},
      // A weekly rule narrowed to months.
      {"FREQ=WEEKLY;BYMONTH=2", At(tor, 2026, 1, 26), 2, {"2026-02-02 09:00", "2026-02-09 09:00"}},
  };
  for (const Case& c : kCases) {
    auto r = parseRRule(c.rule, tor);
    ASSERT_TRUE(r.has_value()) << c.rule;
    EXPECT_EQ(First(*r, c.start, c.n), c.want) << c.rule;
  }
}

TEST(RRule, KeepsOffsetAcrossClockChange) {
  absl::TimeZone tor = Zone("America/Toronto");
  auto r = parseRRule("FREQ=WEEKLY", tor);
  ASSERT_TRUE(r.has_value());
  std::vector<int> offsets;
  r->expand(At(tor, 2026, 3, 1), [&](const base::Time& t) {
    offsets.push_back(t.OffsetSeconds() / 3600);
    return offsets.size() < 2;
  });
  EXPECT_EQ(offsets, (std::vector<int>{-5, -4}));
}

TEST(RRule, Parse) {
  absl::TimeZone utc = absl::UTCTimeZone();
  auto r = parseRRule("FREQ=MONTHLY;INTERVAL=0;COUNT=x;BYDAY=1MO,+2TU,-1FR,XX,3,SA, su ;"
                      "BYMONTHDAY=1,-1,0,40,y;BYMONTH=0,3,13,12;UNTIL=garbage",
                      utc);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->interval, 1);
  EXPECT_EQ(r->count, 0);
  EXPECT_FALSE(r->hasUntil);
  EXPECT_EQ(r->byDay, (std::vector<wdOrd>{{1, 1}, {2, 2}, {-1, 5}, {0, 6}, {0, 0}}));
  EXPECT_EQ(r->byMonthDay, (std::vector<int64_t>{1, -1, 0, 40}));
  EXPECT_EQ(r->byMonth, (std::vector<int>{3, 12}));
  auto pos = parseRRule("FREQ=MONTHLY;BYSETPOS=1,-1,0,400,x,-366", utc);
  EXPECT_EQ(pos->bySetPos, (std::vector<int>{1, -1, -366}));

  for (const char* bad : {"FREQ=HOURLY", "INTERVAL=2", "", "FREQ=SECONDLY;COUNT=2"}) {
    auto e = parseRRule(bad, utc);
    ASSERT_FALSE(e.has_value()) << bad;
    EXPECT_TRUE(e.error().message().starts_with("unsupported FREQ \"")) << e.error().message();
  }
  EXPECT_EQ(parseRRule("FREQ=hourly", utc).error().message(), "unsupported FREQ \"HOURLY\"");
}

TEST(RRule, MonthDaysAndHelpers) {
  absl::TimeZone utc = absl::UTCTimeZone();
  auto r = parseRRule("FREQ=MONTHLY;BYDAY=5FR,-5FR,1FR,FR", utc);
  ASSERT_TRUE(r.has_value());
  // January 2026 has five Fridays: 2, 9, 16, 23, 30.
  EXPECT_EQ(r->monthDays(2026, 1, 1), (std::vector<int>{2, 9, 16, 23, 30}));
  // February 2026 has four: 5FR and -5FR keep none.
  auto r2 = parseRRule("FREQ=MONTHLY;BYDAY=5FR,-5FR", utc);
  EXPECT_TRUE(r2->monthDays(2026, 2, 1).empty());
  EXPECT_EQ(daysIn(2024, 2), 29);
  EXPECT_EQ(daysIn(2100, 2), 28);
  EXPECT_EQ(daysIn(2026, 12), 31);
  EXPECT_EQ(dedupe({3, 1, 3, 2, 1}), (std::vector<int>{1, 2, 3}));
}

TEST(RRule, BoundedWhenNothingMatches) {
  absl::TimeZone utc = absl::UTCTimeZone();
  // 31 February never exists: the expansion walks its 20000 periods and stops.
  auto r = parseRRule("FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=31", utc);
  ASSERT_TRUE(r.has_value());
  int calls = 0;
  r->expand(At(utc, 2026, 1, 1), [&](const base::Time&) { return ++calls < 5; });
  EXPECT_EQ(calls, 0);
  // A daily rule gives at most 20000 occurrences.
  auto d = parseRRule("FREQ=DAILY", utc);
  d->expand(At(utc, 2000, 1, 1), [&](const base::Time&) { return ++calls > 0; });
  EXPECT_EQ(calls, 20000);
}

}  // namespace
}  // namespace cal
