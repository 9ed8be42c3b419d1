/*
 * Tests for parsing and expanding recurrence rules. The helpers build wall-clock times in a named
 * zone and print occurrences as text. Table cases parse a rule in Toronto, expand it from a start
 * and compare the first few occurrences. Further tests cover the UTC offset across a clock change,
 * the parser's tolerance and its FREQ errors, `monthDays`, `daysIn` and `dedupe`, and the work
 * bounds. They also check that jumping to a window with `notBefore` yields what walking from the
 * start yields. Last, the standard's worked examples go through `ParseICS` as small New York feeds
 * within a 1996–2008 window.
 */
#include "cal/rrule.h"

#include "cal/ics.h"

#include <limits>

#include <gtest/gtest.h>

#include <absl/time/civil_time.h>
#include <fmt/format.h>

namespace cal {
namespace {

// Loads a zone by name. A failed load is a non-fatal test failure that names the zone, and UTC is
// returned so the remaining checks still run.
absl::TimeZone Zone(const char* name) {
  auto z = base::LoadZone(name);
  EXPECT_TRUE(z.has_value()) << name;
  return z ? *z : absl::UTCTimeZone();
}

// Builds a time from wall-clock fields in `z`. The hour defaults to 09:00 and seconds are always
// zero.
base::Time At(absl::TimeZone z, int y, int m, int d, int hh = 9, int mm = 0) {
  return base::Time::FromCivil(absl::CivilSecond(y, m, d, hh, mm, 0), z);
}

// Prints the time's own civil fields as "yyyy-mm-dd hh:mm". Seconds are dropped, so occurrences
// that differ only in seconds print the same.
std::string Show(const base::Time& t) {
  absl::CivilSecond c = t.Civil();
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}", c.year(), c.month(), c.day(), c.hour(),
                     c.minute());
}

// The first `n` occurrences as local wall-clock texts.
std::vector<std::string> First(const rrule& r, const base::Time& start, size_t n) {
  // The callback returns false as soon as `n` texts are collected, so expansion stops after
  // exactly `n`, or fewer if the rule ends first. With n = 3, the third push makes size 3, and 3 <
  // 3 stops it.
  std::vector<std::string> out;
  r.expand(start, [&](const base::Time& t) {
    out.push_back(Show(t));
    return out.size() < n;
  });
  return out;
}

// Each case is parsed in Toronto and expanded from its start; the first `n` occurrences must equal
// `want` exactly.
TEST(RRule, Expansion) {
  absl::TimeZone tor = Zone("America/Toronto");
  struct Case {
    const char* rule;
    base::Time start;
    size_t n;
    std::vector<std::string> want;
  };
  // Several cases rest on calendar arithmetic. BYMONTHDAY=31 and plain MONTHLY from 31 January
  // both skip months without a 31st, giving January, March and May. YEARLY from 29 February 2024
  // lands only in leap years. For BYSETPOS=1,-1,40 from 15 January, 40 exceeds any month's weekday
  // count and picks nothing. January's first weekday is before the start, so only the 30th
  // remains, and February gives the 2nd and 27th. Friday the 13th falls in February, March and
  // November of 2026.
  const Case kCases[] = {
      // Weeks are Monday-based: the Monday before a Wednesday start is not an occurrence.
      {"FREQ=WEEKLY;BYDAY=MO,WE,FR",
       At(tor, 2026, 1, 7),
       5,
       {"2026-01-07 09:00", "2026-01-09 09:00", "2026-01-12 09:00", "2026-01-14 09:00",
        "2026-01-16 09:00"}},
      {"FREQ=WEEKLY;INTERVAL=2",
       At(tor, 2026, 1, 4),
       3,
       {"2026-01-04 09:00", "2026-01-18 09:00", "2026-02-01 09:00"}},
      {"FREQ=WEEKLY;BYDAY=SU,MO",
       At(tor, 2026, 1, 4),
       4,
       {"2026-01-04 09:00", "2026-01-05 09:00", "2026-01-11 09:00", "2026-01-12 09:00"}},
      {"FREQ=MONTHLY;BYDAY=-1FR",
       At(tor, 2026, 1, 30),
       3,
       {"2026-01-30 09:00", "2026-02-27 09:00", "2026-03-27 09:00"}},
      {"FREQ=MONTHLY;BYDAY=2TU",
       At(tor, 2026, 1, 13),
       3,
       {"2026-01-13 09:00", "2026-02-10 09:00", "2026-03-10 09:00"}},
      {"FREQ=MONTHLY;BYMONTHDAY=-1",
       At(tor, 2026, 1, 31),
       3,
       {"2026-01-31 09:00", "2026-02-28 09:00", "2026-03-31 09:00"}},
      {"FREQ=MONTHLY;BYMONTHDAY=31",
       At(tor, 2026, 1, 31),
       3,
       {"2026-01-31 09:00", "2026-03-31 09:00", "2026-05-31 09:00"}},
      {"FREQ=MONTHLY",
       At(tor, 2026, 1, 31),
       3,
       {"2026-01-31 09:00", "2026-03-31 09:00", "2026-05-31 09:00"}},
      {"FREQ=YEARLY",
       At(tor, 2024, 2, 29),
       3,
       {"2024-02-29 09:00", "2028-02-29 09:00", "2032-02-29 09:00"}},
      {"FREQ=YEARLY;BYMONTH=3;BYDAY=2SU",
       At(tor, 2026, 3, 8),
       3,
       {"2026-03-08 09:00", "2027-03-14 09:00", "2028-03-12 09:00"}},
      {"FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR",
       At(tor, 2026, 1, 9),
       3,
       {"2026-01-09 09:00", "2026-01-12 09:00", "2026-01-13 09:00"}},
      // The start is always the first occurrence, also when the rule would not make it.
      {"FREQ=DAILY;BYMONTH=7",
       At(tor, 2026, 6, 30),
       3,
       {"2026-06-30 09:00", "2026-07-01 09:00", "2026-07-02 09:00"}},
      {"FREQ=DAILY;COUNT=3",
       At(tor, 2026, 1, 1),
       10,
       {"2026-01-01 09:00", "2026-01-02 09:00", "2026-01-03 09:00"}},
      {"FREQ=DAILY;INTERVAL=10;COUNT=2",
       At(tor, 2026, 1, 25),
       10,
       {"2026-01-25 09:00", "2026-02-04 09:00"}},
      // A date UNTIL allows the whole day; a UTC UNTIL equal to an occurrence includes it.
      {"FREQ=DAILY;UNTIL=20260103",
       At(tor, 2026, 1, 1, 23, 0),
       10,
       {"2026-01-01 23:00", "2026-01-02 23:00", "2026-01-03 23:00"}},
      {"FREQ=DAILY;UNTIL=20260103T140000Z",
       At(tor, 2026, 1, 1),
       10,
       {"2026-01-01 09:00", "2026-01-02 09:00", "2026-01-03 09:00"}},
      {"FREQ=DAILY;UNTIL=20260103T135959Z",
       At(tor, 2026, 1, 1),
       10,
       {"2026-01-01 09:00", "2026-01-02 09:00"}},
      // Wall-clock time holds across the clock change (8 March 2026 in Toronto).
      {"FREQ=WEEKLY", At(tor, 2026, 3, 1), 2, {"2026-03-01 09:00", "2026-03-08 09:00"}},
      // Lower-case names and values, unknown parts ignored.
      {"freq=weekly;wkst=SU;byday=tu;BYSETPOS=1;X-FOO=1",
       At(tor, 2026, 1, 6),
       2,
       {"2026-01-06 09:00", "2026-01-13 09:00"}},
      // Month days and weekdays together: a day must be both.
      {"FREQ=MONTHLY;BYMONTHDAY=1;BYDAY=MO",
       At(tor, 2026, 1, 1),
       3,
       {"2026-01-01 09:00", "2026-06-01 09:00", "2027-02-01 09:00"}},
      {"FREQ=MONTHLY;BYDAY=FR;BYMONTHDAY=13",
       At(tor, 2026, 1, 1),
       4,
       {"2026-01-01 09:00", "2026-02-13 09:00", "2026-03-13 09:00", "2026-11-13 09:00"}},
      {"FREQ=YEARLY;BYMONTH=2,3;BYMONTHDAY=-1,1;BYDAY=SU",
       At(tor, 2026, 1, 1),
       4,
       {"2026-01-01 09:00", "2026-02-01 09:00", "2026-03-01 09:00", "2027-02-28 09:00"}},
      // BYSETPOS picks positions of each period's candidates (not of those after the start).
      {"FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1",
       At(tor, 2026, 1, 30),
       3,
       {"2026-01-30 09:00", "2026-02-27 09:00", "2026-03-31 09:00"}},
      {"FREQ=MONTHLY;BYDAY=MO,TU;BYSETPOS=1",
       At(tor, 2026, 1, 5),
       3,
       {"2026-01-05 09:00", "2026-02-02 09:00", "2026-03-02 09:00"}},
      {"FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=1,-1,40",
       At(tor, 2026, 1, 15),
       4,
       {"2026-01-15 09:00", "2026-01-30 09:00", "2026-02-02 09:00", "2026-02-27 09:00"}},
      {"FREQ=YEARLY;BYMONTH=3,9;BYDAY=SU;BYSETPOS=-1",
       At(tor, 2026, 1, 1),
       3,
       {"2026-01-01 09:00", "2026-09-27 09:00", "2027-09-26 09:00"}},
      {"FREQ=MONTHLY;BYSETPOS=2",
       At(tor, 2026, 1, 10),
       2,
       {"2026-01-10 09:00"}},  // one candidate per month: there is no second
      // COUNT counts the start.
      {"FREQ=MONTHLY;COUNT=3;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-2",
       At(tor, 2026, 1, 1),
       5,
       {"2026-01-01 09:00", "2026-01-29 09:00", "2026-02-26 09:00"}},
      {"FREQ=YEARLY;BYMONTH=1,7;BYMONTHDAY=15",
       At(tor, 2026, 1, 15),
       3,
       {"2026-01-15 09:00", "2026-07-15 09:00", "2027-01-15 09:00"}},
      // A weekly rule narrowed to months.
      {"FREQ=WEEKLY;BYMONTH=2",
       At(tor, 2026, 1, 26),
       3,
       {"2026-01-26 09:00", "2026-02-02 09:00", "2026-02-09 09:00"}},
  };
  // ASSERT ends the whole test on the first rule that fails to parse. The rule text is streamed so
  // the failing case can be identified.
  for (const Case& c : kCases) {
    auto r = parseRRule(c.rule, tor);
    ASSERT_TRUE(r.has_value()) << c.rule;
    // The rule text is attached so a mismatch names its case.
    EXPECT_EQ(First(*r, c.start, c.n), c.want) << c.rule;
  }
}

// Weekly from 1 March 2026 crosses Toronto's change on 8 March. Both occurrences stay at 09:00
// local, so the offset moves from -5 to -4 hours. A fixed 168-hour step would have given 10:00
// instead.
TEST(RRule, KeepsOffsetAcrossClockChange) {
  absl::TimeZone tor = Zone("America/Toronto");
  auto r = parseRRule("FREQ=WEEKLY", tor);
  ASSERT_TRUE(r.has_value());
  std::vector<int> offsets;
  r->expand(At(tor, 2026, 3, 1), [&](const base::Time& t) {
    // Integer division turns the offset into whole hours; Toronto's offsets are whole hours, so
    // nothing is lost.
    offsets.push_back(t.OffsetSeconds() / 3600);
    return offsets.size() < 2;
  });
  EXPECT_EQ(offsets, (std::vector<int>{-5, -4}));
}

TEST(RRule, Parse) {
  absl::TimeZone utc = absl::UTCTimeZone();
  // Each bad value is dropped on its own. INTERVAL=0 leaves 1, COUNT=x leaves 0, and an unreadable
  // UNTIL leaves hasUntil false. In BYDAY, XX and a bare 3 vanish, +2TU reads as ordinal 2, and "
  // su " with spaces is accepted. BYMONTHDAY keeps 0 and 40 as written but drops y. BYMONTH drops
  // 0 and 13.
  auto r = parseRRule(
      "FREQ=MONTHLY;INTERVAL=0;COUNT=x;BYDAY=1MO,+2TU,-1FR,XX,3,SA, su ;"
      "BYMONTHDAY=1,-1,0,40,y;BYMONTH=0,3,13,12;UNTIL=garbage",
      utc);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->interval, 1);
  EXPECT_EQ(r->count, 0);
  EXPECT_FALSE(r->hasUntil);
  EXPECT_EQ(r->byDay, (std::vector<wdOrd>{{1, 1}, {2, 2}, {-1, 5}, {0, 6}, {0, 0}}));
  EXPECT_EQ(r->byMonthDay, (std::vector<int64_t>{1, -1, 0, 40}));
  EXPECT_EQ(r->byMonth, (std::vector<int>{3, 12}));
  // BYSETPOS drops only 0 and the unreadable x. 400 and -366 are kept even though no period could
  // reach those positions.
  auto pos = parseRRule("FREQ=MONTHLY;BYSETPOS=1,-1,0,400,x,-366", utc);
  EXPECT_EQ(pos->bySetPos, (std::vector<int>{1, -1, 400, -366}));

  // Four ways to lack a usable FREQ: an unknown value, no FREQ part, empty text, and an empty
  // value. Each must fail with the quoted FREQ message.
  for (const char* bad : {"FREQ=FORTNIGHTLY", "INTERVAL=2", "", "FREQ=;COUNT=2"}) {
    auto e = parseRRule(bad, utc);
    ASSERT_FALSE(e.has_value()) << bad;
    EXPECT_TRUE(e.error().message().starts_with("unsupported FREQ \"")) << e.error().message();
  }
  // The quoted value is upper-cased ("often" becomes "OFTEN"), so FREQ is case-folded before it is
  // checked.
  EXPECT_EQ(parseRRule("FREQ=often", utc).error().message(), "unsupported FREQ \"OFTEN\"");
}

TEST(RRule, MonthDaysAndHelpers) {
  absl::TimeZone utc = absl::UTCTimeZone();
  // In January 2026, 5FR is the 30th, while -5FR and 1FR are both the 2nd, and FR matches every
  // Friday. The result is ascending and distinct, so the repeats collapse into the five Fridays.
  auto r = parseRRule("FREQ=MONTHLY;BYDAY=5FR,-5FR,1FR,FR", utc);
  ASSERT_TRUE(r.has_value());
  // January 2026 has five Fridays: 2, 9, 16, 23, 30.
  EXPECT_EQ(r->monthDays(2026, 1, 1), (std::vector<int>{2, 9, 16, 23, 30}));
  // February 2026 has four: 5FR and -5FR keep none.
  auto r2 = parseRRule("FREQ=MONTHLY;BYDAY=5FR,-5FR", utc);
  // February 2026's Fridays are 6, 13, 20 and 27. A fifth from either end does not exist, and the
  // result is an empty list rather than an error.
  EXPECT_TRUE(r2->monthDays(2026, 2, 1).empty());
  // 2024 is a leap year. 2100 is divisible by 100 but not by 400, so it is not.
  EXPECT_EQ(daysIn(2024, 2), 29);
  EXPECT_EQ(daysIn(2100, 2), 28);
  EXPECT_EQ(daysIn(2026, 12), 31);
  // Repeats collapse and the output is ascending whatever the input order.
  EXPECT_EQ(dedupe({3, 1, 3, 2, 1}), (std::vector<int>{1, 2, 3}));
}

TEST(RRule, BoundedWhenNothingMatches) {
  absl::TimeZone utc = absl::UTCTimeZone();
  // 31 February never exists: the expansion walks its periods and stops after the start.
  auto r = parseRRule("FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=31", utc);
  ASSERT_TRUE(r.has_value());
  int calls = 0;
  // The callback would accept five calls, but only the start is offered. The start is always the
  // first occurrence, and no period adds another.
  r->expand(At(utc, 2026, 1, 1), [&](const base::Time&) { return ++calls < 5; });
  EXPECT_EQ(calls, 1);
  // A daily rule gives at most 20000 occurrences.
  calls = 0;
  auto d = parseRRule("FREQ=DAILY", utc);
  // This callback never stops the expansion, and no window end is given. The 20,000-period bound
  // alone ends it, and one occurrence per day, start included, gives exactly 20000 calls.
  d->expand(At(utc, 2000, 1, 1), [&](const base::Time&) { return ++calls > 0; });
  EXPECT_EQ(calls, 20000);
  // Every second of every day of a year is a rule one can write: a year gives at most
  // 10000 of them, so such a rule cannot fill memory.
  std::string all = "FREQ=YEARLY;BYMONTH=1,2,3,4,5,6,7,8,9,10,11,12;BYHOUR=0";
  for (int h = 1; h < 24; ++h) all += fmt::format(",{}", h);
  all += ";BYMINUTE=0";
  for (int m = 1; m < 60; ++m) all += fmt::format(",{}", m);
  all += ";BYSECOND=0";
  for (int sec = 1; sec < 60; ++sec) all += fmt::format(",{}", sec);
  auto every = parseRRule(all, utc);
  ASSERT_TRUE(every.has_value());
  calls = 0;
  base::Time newYear = At(utc, 2026, 1, 1, 0, 0);
  // The window ends 365 days after the start. `.at()` turns the end into the absolute time that
  // `notAfter` takes.
  every->expand(
      newYear, [&](const base::Time&) { return ++calls > 0; },
      (newYear + absl::Hours(24 * 365)).at());
  // The rule must yield more than its start yet stay within 10000 occurrences, even though the
  // window would hold far more.
  EXPECT_GT(calls, 1);
  EXPECT_LE(calls, 10000);
}

// The worked examples of the iCalendar standard's RRULE section, read as feeds in New York
// where they are stated. Occurrences print as yyyymmdd when at 09:00 (every example's start
// time) and as yyyymmddThhmm otherwise; `total` is the number of occurrences of a bounded rule
// (0 for a rule without end, of which only the first ones are compared).
// Rules that start long before the window jump to it: what they yield inside the window is
// what walking every period from the start yields, COUNT included.
TEST(RRule, JumpingToTheWindowMatchesWalking) {
  absl::TimeZone tor = Zone("America/Toronto");
  absl::TimeZone utc = absl::UTCTimeZone();
  struct Case {
    const char* rule;
    absl::TimeZone zone;
    base::Time start;
    base::Time from;  // the window: [from, from + span)
    absl::Duration span;
  };
  // Midnight before Toronto's spring change, so windows of a few days from here include the day
  // whose 02:00 hour is skipped.
  const base::Time spring = At(tor, 2026, 3, 7, 0);  // the clocks go forward on 8 March
  // The minutely and secondly windows open just before 02:00 on 8 March, so their steps run into
  // the skipped hour. Each rule starts years or months before its window, so a jump has much to
  // skip.
  const Case cases[] = {
      {"FREQ=DAILY", tor, At(tor, 1968, 5, 17), spring, absl::Hours(24 * 5)},
      {"FREQ=DAILY;COUNT=21116", tor, At(tor, 1968, 5, 17), spring, absl::Hours(24 * 5)},
      {"FREQ=DAILY;COUNT=21117;INTERVAL=1", tor, At(tor, 1968, 5, 17, 2, 30), spring,
       absl::Hours(24 * 9)},
      {"FREQ=WEEKLY;BYDAY=MO,WE,FR;COUNT=4100", utc, At(utc, 2000, 1, 5), spring,
       absl::Hours(24 * 30)},
      {"FREQ=WEEKLY;INTERVAL=3;BYDAY=TU;COUNT=631", tor, At(tor, 1990, 1, 2), spring,
       absl::Hours(24 * 60)},
      {"FREQ=WEEKLY;WKST=SU;BYDAY=SU,SA;INTERVAL=2", tor, At(tor, 1999, 12, 31), spring,
       absl::Hours(24 * 30)},
      {"FREQ=MONTHLY;BYDAY=-1FR", tor, At(tor, 1980, 1, 25), spring, absl::Hours(24 * 90)},
      {"FREQ=MONTHLY;BYDAY=-1FR;COUNT=555", tor, At(tor, 1980, 1, 25), spring,
       absl::Hours(24 * 90)},
      {"FREQ=YEARLY;BYWEEKNO=1,52;BYDAY=MO", utc, At(utc, 1901, 1, 7), At(utc, 2026, 1, 2),
       absl::Hours(24 * 400)},
      {"FREQ=HOURLY;INTERVAL=5;COUNT=40650", utc, At(utc, 2003, 1, 1), spring, absl::Hours(72)},
      {"FREQ=HOURLY;COUNT=89300", tor, At(tor, 2016, 1, 1), spring, absl::Hours(72)},
      {"FREQ=HOURLY;BYMINUTE=0,20,40", tor, At(tor, 2016, 1, 1), spring, absl::Hours(72)},
      {"FREQ=MINUTELY;INTERVAL=7;BYSECOND=0,30;COUNT=327800", utc, At(utc, 2024, 1, 1), spring,
       absl::Hours(24)},
      {"FREQ=MINUTELY;INTERVAL=7", tor, At(tor, 2025, 12, 1), At(tor, 2026, 3, 8, 1, 50),
       absl::Hours(2)},
      {"FREQ=SECONDLY;INTERVAL=97", tor, At(tor, 2026, 1, 1), At(tor, 2026, 3, 8, 1, 59),
       absl::Hours(1)},
      {"FREQ=SECONDLY;COUNT=536500", utc, At(utc, 2026, 3, 1, 0), spring, absl::Minutes(10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    auto r = parseRRule(c.rule, c.zone);
    ASSERT_TRUE(r.has_value());
    // The window is half-open: `from` is included and `to` serves as `notAfter`.
    const absl::Time from = c.from.at(), to = c.from.at() + c.span;
    // The budget is the largest int64, so neither run is cut short by work. The callback keeps
    // only occurrences at or after `from` and always continues, so the walking run's earlier
    // occurrences are discarded rather than compared.
    auto run = [&](absl::Time notBefore) {
      std::vector<std::string> out;
      ExpandBudget budget(std::numeric_limits<int64_t>::max());
      r->expand(
          c.start,
          [&](const base::Time& t) {
            // Occurrences are compared as formatted RFC 3339 texts.
            if (t.at() >= from) out.push_back(base::FormatRFC3339(t));
            return true;
          },
          ExpandLimits{.notAfter = to, .notBefore = notBefore, .budget = &budget});
      return out;
    };
    // The first run may skip whole periods before `from`. The second, with an infinite-past
    // `notBefore`, must walk every period from the start. Equal output means the jump changes
    // neither the dates nor where COUNT ends.
    std::vector<std::string> jumped = run(from);
    // Without this check, two empty runs would compare equal and hide a fault in both.
    EXPECT_FALSE(jumped.empty());
    EXPECT_EQ(jumped, run(absl::InfinitePast()));
  }
}

TEST(RRule, StandardExamples) {
  absl::TimeZone ny = Zone("America/New_York");
  struct Case {
    const char* what;
    const char* start;  // local date-time in New York
    // A newline in the rule text puts the EXDATE on a line of its own in the generated feed.
    const char* rule;   // RRULE, and optionally an EXDATE line after a newline
    std::vector<std::string> want;
    // Zero marks an unbounded rule whose occurrence count is not checked.
    size_t total;
  };
  // Several expectations follow from the data. In the Friday the 13th case, the EXDATE removes the
  // 2 September 1997 start, so the list begins in February 1998. For every 3 hours, 17:00 UTC is
  // 13:00 in New York (UTC-4 in September), which allows 09:00 and 12:00 only. In the 30 February
  // case, February 2007 gives only the 15th, yet COUNT=5 still ends in March.
  const Case kCases[] = {
      {"daily for 10",
       "19970902T090000",
       "FREQ=DAILY;COUNT=10",
       {"19970902", "19970903", "19970904", "19970905", "19970906", "19970907", "19970908",
        "19970909", "19970910", "19970911"},
       10},
      {"daily until 24 December",
       "19970902T090000",
       "FREQ=DAILY;UNTIL=19971224T000000Z",
       {"19970902", "19970903"},
       113},
      {"every other day",
       "19970902T090000",
       "FREQ=DAILY;INTERVAL=2",
       {"19970902", "19970904", "19970906", "19970908"},
       0},
      {"every 10 days, 5 times",
       "19970902T090000",
       "FREQ=DAILY;INTERVAL=10;COUNT=5",
       {"19970902", "19970912", "19970922", "19971002", "19971012"},
       5},
      {"every day in January for 3 years (yearly)",
       "19980101T090000",
       "FREQ=YEARLY;UNTIL=20000131T140000Z;BYMONTH=1;BYDAY=SU,MO,TU,WE,TH,FR,SA",
       {"19980101", "19980102"},
       93},
      {"every day in January for 3 years (daily)",
       "19980101T090000",
       "FREQ=DAILY;UNTIL=20000131T140000Z;BYMONTH=1",
       {"19980101", "19980102"},
       93},
      {"weekly for 10",
       "19970902T090000",
       "FREQ=WEEKLY;COUNT=10",
       {"19970902", "19970909", "19970916", "19970923", "19970930", "19971007", "19971014",
        "19971021", "19971028", "19971104"},
       10},
      {"weekly until 24 December",
       "19970902T090000",
       "FREQ=WEEKLY;UNTIL=19971224T000000Z",
       {"19970902", "19970909"},
       17},
      {"every other week",
       "19970902T090000",
       "FREQ=WEEKLY;INTERVAL=2;WKST=SU",
       {"19970902", "19970916", "19970930", "19971014", "19971028", "19971111", "19971125",
        "19971209", "19971223", "19980106", "19980120", "19980203"},
       0},
      {"Tuesday and Thursday for five weeks (until)",
       "19970902T090000",
       "FREQ=WEEKLY;UNTIL=19971007T000000Z;WKST=SU;BYDAY=TU,TH",
       {"19970902", "19970904", "19970909", "19970911", "19970916", "19970918", "19970923",
        "19970925", "19970930", "19971002"},
       10},
      {"Tuesday and Thursday for five weeks (count)",
       "19970902T090000",
       "FREQ=WEEKLY;COUNT=10;WKST=SU;BYDAY=TU,TH",
       {"19970902", "19970904", "19970909", "19970911", "19970916", "19970918", "19970923",
        "19970925", "19970930", "19971002"},
       10},
      {"every other week on Monday, Wednesday and Friday",
       "19970901T090000",
       "FREQ=WEEKLY;INTERVAL=2;UNTIL=19971224T000000Z;WKST=SU;BYDAY=MO,WE,FR",
       {"19970901", "19970903", "19970905", "19970915", "19970917", "19970919", "19970929",
        "19971001", "19971003", "19971013", "19971015", "19971017", "19971027", "19971029",
        "19971031", "19971110", "19971112", "19971114", "19971124", "19971126", "19971128",
        "19971208", "19971210", "19971212", "19971222"},
       25},
      {"every other week on Tuesday and Thursday, 8 times",
       "19970902T090000",
       "FREQ=WEEKLY;INTERVAL=2;COUNT=8;WKST=SU;BYDAY=TU,TH",
       {"19970902", "19970904", "19970916", "19970918", "19970930", "19971002", "19971014",
        "19971016"},
       8},
      {"first Friday, 10 times",
       "19970905T090000",
       "FREQ=MONTHLY;COUNT=10;BYDAY=1FR",
       {"19970905", "19971003", "19971107", "19971205", "19980102", "19980206", "19980306",
        "19980403", "19980501", "19980605"},
       10},
      {"first Friday until 24 December",
       "19970905T090000",
       "FREQ=MONTHLY;UNTIL=19971224T000000Z;BYDAY=1FR",
       {"19970905", "19971003", "19971107", "19971205"},
       4},
      {"every other month, first and last Sunday",
       "19970907T090000",
       "FREQ=MONTHLY;INTERVAL=2;COUNT=10;BYDAY=1SU,-1SU",
       {"19970907", "19970928", "19971102", "19971130", "19980104", "19980125", "19980301",
        "19980329", "19980503", "19980531"},
       10},
      {"second-to-last Monday, 6 times",
       "19970922T090000",
       "FREQ=MONTHLY;COUNT=6;BYDAY=-2MO",
       {"19970922", "19971020", "19971117", "19971222", "19980119", "19980216"},
       6},
      {"third-to-last day of the month",
       "19970928T090000",
       "FREQ=MONTHLY;BYMONTHDAY=-3",
       {"19970928", "19971029", "19971128", "19971229", "19980129", "19980226"},
       0},
      {"2nd and 15th, 10 times",
       "19970902T090000",
       "FREQ=MONTHLY;COUNT=10;BYMONTHDAY=2,15",
       {"19970902", "19970915", "19971002", "19971015", "19971102", "19971115", "19971202",
        "19971215", "19980102", "19980115"},
       10},
      {"first and last day, 10 times",
       "19970930T090000",
       "FREQ=MONTHLY;COUNT=10;BYMONTHDAY=1,-1",
       {"19970930", "19971001", "19971031", "19971101", "19971130", "19971201", "19971231",
        "19980101", "19980131", "19980201"},
       10},
      {"every 18 months, 10th to 15th",
       "19970910T090000",
       "FREQ=MONTHLY;INTERVAL=18;COUNT=10;BYMONTHDAY=10,11,12,13,14,15",
       {"19970910", "19970911", "19970912", "19970913", "19970914", "19970915", "19990310",
        "19990311", "19990312", "19990313"},
       10},
      {"every Tuesday, every other month",
       "19970902T090000",
       "FREQ=MONTHLY;INTERVAL=2;BYDAY=TU",
       {"19970902", "19970909", "19970916", "19970923", "19970930", "19971104", "19971111",
        "19971118", "19971125", "19980106", "19980113", "19980120", "19980127", "19980303",
        "19980310", "19980317", "19980324", "19980331"},
       0},
      {"June and July, 10 times",
       "19970610T090000",
       "FREQ=YEARLY;COUNT=10;BYMONTH=6,7",
       {"19970610", "19970710", "19980610", "19980710", "19990610", "19990710", "20000610",
        "20000710", "20010610", "20010710"},
       10},
      {"every other year in January to March",
       "19970310T090000",
       "FREQ=YEARLY;INTERVAL=2;COUNT=10;BYMONTH=1,2,3",
       {"19970310", "19990110", "19990210", "19990310", "20010110", "20010210", "20010310",
        "20030110", "20030210", "20030310"},
       10},
      {"every third year on days 1, 100 and 200",
       "19970101T090000",
       "FREQ=YEARLY;INTERVAL=3;COUNT=10;BYYEARDAY=1,100,200",
       {"19970101", "19970410", "19970719", "20000101", "20000409", "20000718", "20030101",
        "20030410", "20030719", "20060101"},
       10},
      {"20th Monday of the year",
       "19970519T090000",
       "FREQ=YEARLY;BYDAY=20MO",
       {"19970519", "19980518", "19990517"},
       0},
      {"Monday of week 20",
       "19970512T090000",
       "FREQ=YEARLY;BYWEEKNO=20;BYDAY=MO",
       {"19970512", "19980511", "19990517"},
       0},
      {"every Thursday in March",
       "19970313T090000",
       "FREQ=YEARLY;BYMONTH=3;BYDAY=TH",
       {"19970313", "19970320", "19970327", "19980305", "19980312", "19980319", "19980326",
        "19990304", "19990311", "19990318", "19990325"},
       0},
      {"every Thursday in June, July and August",
       "19970605T090000",
       "FREQ=YEARLY;BYDAY=TH;BYMONTH=6,7,8",
       {"19970605", "19970612", "19970619", "19970626", "19970703", "19970710", "19970717",
        "19970724", "19970731", "19970807", "19970814", "19970821", "19970828", "19980604",
        "19980611", "19980618", "19980625", "19980702", "19980709", "19980716", "19980723",
        "19980730", "19980806", "19980813", "19980820", "19980827"},
       0},
      {"every Friday the 13th",
       "19970902T090000",
       "FREQ=MONTHLY;BYDAY=FR;BYMONTHDAY=13\nEXDATE;TZID=America/New_York:19970902T090000",
       {"19980213", "19980313", "19981113", "19990813", "20001013"},
       0},
      {"first Saturday after the first Sunday",
       "19970913T090000",
       "FREQ=MONTHLY;BYDAY=SA;BYMONTHDAY=7,8,9,10,11,12,13",
       {"19970913", "19971011", "19971108", "19971213", "19980110", "19980207", "19980307",
        "19980411", "19980509", "19980613"},
       0},
      {"election day every four years",
       "19961105T090000",
       "FREQ=YEARLY;INTERVAL=4;BYMONTH=11;BYDAY=TU;BYMONTHDAY=2,3,4,5,6,7,8",
       {"19961105", "20001107", "20041102"},
       0},
      {"third Tuesday, Wednesday or Thursday, 3 times",
       "19970904T090000",
       "FREQ=MONTHLY;COUNT=3;BYDAY=TU,WE,TH;BYSETPOS=3",
       {"19970904", "19971007", "19971106"},
       3},
      {"second-to-last weekday",
       "19970929T090000",
       "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-2",
       {"19970929", "19971030", "19971127", "19971230", "19980129", "19980226", "19980330"},
       0},
      // The standard prints 15:00 as well, but its own UNTIL (17:00 UTC) is 13:00 in New York.
      {"every 3 hours until 17:00 UTC",
       "19970902T090000",
       "FREQ=HOURLY;INTERVAL=3;UNTIL=19970902T170000Z",
       {"19970902", "19970902T1200"},
       2},
      {"every 15 minutes, 6 times",
       "19970902T090000",
       "FREQ=MINUTELY;INTERVAL=15;COUNT=6",
       {"19970902", "19970902T0915", "19970902T0930", "19970902T0945", "19970902T1000",
        "19970902T1015"},
       6},
      {"every hour and a half, 4 times",
       "19970902T090000",
       "FREQ=MINUTELY;INTERVAL=90;COUNT=4",
       {"19970902", "19970902T1030", "19970902T1200", "19970902T1330"},
       4},
      {"every 20 minutes from 9:00 to 16:40 (daily)",
       "19970902T090000",
       "FREQ=DAILY;BYHOUR=9,10,11,12,13,14,15,16;BYMINUTE=0,20,40",
       {"19970902",      "19970902T0920", "19970902T0940", "19970902T1000", "19970902T1020",
        "19970902T1040", "19970902T1100", "19970902T1120", "19970902T1140", "19970902T1200",
        "19970902T1220", "19970902T1240", "19970902T1300", "19970902T1320", "19970902T1340",
        "19970902T1400", "19970902T1420", "19970902T1440", "19970902T1500", "19970902T1520",
        "19970902T1540", "19970902T1600", "19970902T1620", "19970902T1640", "19970903",
        "19970903T0920"},
       0},
      {"every 20 minutes from 9:00 to 16:40 (minutely)",
       "19970902T090000",
       "FREQ=MINUTELY;INTERVAL=20;BYHOUR=9,10,11,12,13,14,15,16",
       {"19970902",      "19970902T0920", "19970902T0940", "19970902T1000", "19970902T1020",
        "19970902T1040", "19970902T1100", "19970902T1120", "19970902T1140", "19970902T1200",
        "19970902T1220", "19970902T1240", "19970902T1300", "19970902T1320", "19970902T1340",
        "19970902T1400", "19970902T1420", "19970902T1440", "19970902T1500", "19970902T1520",
        "19970902T1540", "19970902T1600", "19970902T1620", "19970902T1640", "19970903",
        "19970903T0920"},
       0},
      {"week start Monday",
       "19970805T090000",
       "FREQ=WEEKLY;INTERVAL=2;COUNT=4;BYDAY=TU,SU;WKST=MO",
       {"19970805", "19970810", "19970819", "19970824"},
       4},
      {"week start Sunday",
       "19970805T090000",
       "FREQ=WEEKLY;INTERVAL=2;COUNT=4;BYDAY=TU,SU;WKST=SU",
       {"19970805", "19970817", "19970819", "19970831"},
       4},
      {"30 February is skipped",
       "20070115T090000",
       "FREQ=MONTHLY;BYMONTHDAY=15,30;COUNT=5",
       {"20070115", "20070130", "20070215", "20070315", "20070330"},
       5},
  };
  // Expansion window in New York time. Unbounded rules are cut at 1 January 2008, and bounded
  // rules must finish before it for `total` to match.
  const base::Time from = base::Time::FromCivil(absl::CivilSecond(1996, 1, 1, 0, 0, 0), ny);
  const base::Time to = base::Time::FromCivil(absl::CivilSecond(2008, 1, 1, 0, 0, 0), ny);
  for (const Case& c : kCases) {
    // A minimal calendar with CRLF line ends, one event with a fixed UID and summary, and a
    // DTSTART tied to New York.
    std::string feed = fmt::format(
        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:x\r\nSUMMARY:X\r\n"
        "DTSTART;TZID=America/New_York:{}\r\nRRULE:{}\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
        c.start, c.rule);
    // Feed, the name "RFC" as it stands, the default zone and the window.
    auto events = ParseICS(feed, "RFC", ny, from, to);
    ASSERT_TRUE(events.has_value()) << c.what;
    std::vector<std::string> got;
    // The events are compared in the order returned, so the expected lists assume ascending start
    // times.
    for (const Event& e : *events) {
      absl::CivilSecond cs = e.Start.Civil();
      // Every occurrence is on New York's wall clock, summer or winter.
      EXPECT_EQ(e.Start.OffsetSeconds(), ny.At(e.Start.at()).offset) << c.what;
      std::string day = fmt::format("{:04d}{:02d}{:02d}", cs.year(), cs.month(), cs.day());
      // A time suffix appears only off 09:00, so "19970902T1200" means noon and a bare date means
      // 09:00.
      if (cs.hour() != 9 || cs.minute() != 0)
        day += fmt::format("T{:02d}{:02d}", cs.hour(), cs.minute());
      got.push_back(day);
    }
    // For a bounded rule, the full number of occurrences must match, not just the listed prefix.
    if (c.total) {
      EXPECT_EQ(got.size(), c.total) << c.what;
    }
    // Only the listed prefix is compared. A shorter result is left as is and fails the comparison.
    if (got.size() > c.want.size()) got.resize(c.want.size());
    EXPECT_EQ(got, c.want) << c.what << ": " << c.rule;
  }
}

}  // namespace
}  // namespace cal
