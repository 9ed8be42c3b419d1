// Series on the clock their writer meant: UTC series, the spring-forward gap, several masters of
// one meeting, the last day of an all-day series, zones defined from year one, rules from long
// ago; and malformed feeds read the way their writers meant.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <absl/time/clock.h>
#include <fmt/format.h>

#include "cal/ics.h"
#include "cal/test_feed.h"

namespace cal {
namespace {

// Loads a zone by database name and dereferences it unchecked; used both as the store zone and for
// expected Zone() comparisons.
absl::TimeZone Zone(const char* name) { return *base::LoadZone(name); }

using testing::Feed;

// The window is given as civil days and turned into midnights in the store zone, so the same days
// cover different instants for different stores; a failure is recorded and yields an empty list.
std::vector<Event> Parse(const std::string& feed, absl::TimeZone store, absl::CivilDay from,
                         absl::CivilDay to) {
  auto r = ParseICS(feed, "Work", store, base::Time::FromCivil(absl::CivilSecond(from), store),
                    base::Time::FromCivil(absl::CivilSecond(to), store));
  EXPECT_TRUE(r.has_value());
  return r ? *r : std::vector<Event>{};
}

// Starts in RFC 3339, in the meeting's zone or (utc) in UTC.
std::vector<std::string> Starts(const std::vector<Event>& events, bool utc = false) {
  std::vector<std::string> out;
  for (const Event& e : events) {
    out.push_back(base::FormatRFC3339(utc ? e.Start.In(absl::UTCTimeZone()) : e.Start));
  }
  return out;
}

using L = std::vector<std::string>;

TEST(Series, UtcStartRunsOnTheUtcClock) {
  // Weekly at 09:00 UTC across the spring change; the summer exclusion and override are written
  // in UTC too, as KOrganizer and server exports do.
  const std::string feed = Feed(R"(BEGIN:VEVENT
UID:utc
SUMMARY:Standup
DTSTART:20240315T090000Z
DURATION:PT30M
RRULE:FREQ=WEEKLY;COUNT=6
EXDATE:20240405T090000Z
END:VEVENT
BEGIN:VEVENT
UID:utc
SUMMARY:Standup moved
RECURRENCE-ID:20240412T090000Z
DTSTART:20240412T130000Z
DURATION:PT30M
END:VEVENT)");
  // COUNT=6 from 15 March gives six Fridays through 19 April; 5 April is excluded and 12 April
  // moved to 13:00Z. The rest stay at 09:00 UTC although New York changes on 10 March and Berlin
  // on 31 March.
  const L want = {"2024-03-15T09:00:00Z", "2024-03-22T09:00:00Z", "2024-03-29T09:00:00Z",
                  "2024-04-12T13:00:00Z", "2024-04-19T09:00:00Z"};
  for (const char* store : {"Europe/Berlin", "America/New_York", "Asia/Tokyo", "UTC"}) {
    SCOPED_TRACE(store);
    std::vector<Event> got =
        Parse(feed, Zone(store), absl::CivilDay(2024, 1, 1), absl::CivilDay(2025, 1, 1));
    EXPECT_EQ(Starts(got, true), want);
    // Shown in the calendar's zone.
    for (const Event& e : got) EXPECT_EQ(e.Start.Zone(), Zone(store));
  }
  // Zoned and floating starts keep their wall clock.
  std::vector<Event> zoned =
      Parse(Feed(R"(BEGIN:VEVENT
UID:z
DTSTART;TZID=Europe/Berlin:20240322T090000
RRULE:FREQ=WEEKLY;COUNT=2
END:VEVENT
BEGIN:VEVENT
UID:f
DTSTART:20240322T100000
RRULE:FREQ=WEEKLY;COUNT=2
END:VEVENT)"),
            Zone("Europe/Berlin"), absl::CivilDay(2024, 1, 1), absl::CivilDay(2025, 1, 1));
  EXPECT_EQ(Starts(zoned), (L{"2024-03-22T09:00:00+01:00", "2024-03-22T10:00:00+01:00",
                              "2024-03-29T09:00:00+01:00", "2024-03-29T10:00:00+01:00"}));
  // Expand later dates: the 31 March change lies between the two weeks.
  zoned = Parse(Feed(R"(BEGIN:VEVENT
UID:z
DTSTART;TZID=Europe/Berlin:20240329T090000
RRULE:FREQ=WEEKLY;COUNT=2
END:VEVENT)"),
                Zone("UTC"), absl::CivilDay(2024, 1, 1), absl::CivilDay(2025, 1, 1));
  EXPECT_EQ(Starts(zoned), (L{"2024-03-29T09:00:00+01:00", "2024-04-05T09:00:00+02:00"}));
}

TEST(Series, SkippedTimeMovesForwardByTheGap) {
  absl::TimeZone berlin = Zone("Europe/Berlin");
  // On 31 March 2024 Berlin jumps from 02:00 to 03:00. A wall time in that gap moves forward by
  // the hour: 02:30 becomes 03:30+02:00 for the single and the daily, and the floating 02:00
  // becomes 03:00; the daily's other days stay at 02:30.
  std::vector<Event> got = Parse(Feed(R"(BEGIN:VEVENT
UID:one
SUMMARY:a
DTSTART;TZID=Europe/Berlin:20240331T023000
END:VEVENT
BEGIN:VEVENT
UID:daily
SUMMARY:b
DTSTART;TZID=Europe/Berlin:20240330T023000
RRULE:FREQ=DAILY;COUNT=3
END:VEVENT
BEGIN:VEVENT
UID:floating
SUMMARY:c
DTSTART:20240331T020000
END:VEVENT)"),
                                 berlin, absl::CivilDay(2024, 3, 1), absl::CivilDay(2024, 5, 1));
  EXPECT_EQ(Starts(got), (L{"2024-03-30T02:30:00+01:00", "2024-03-31T03:00:00+02:00",
                            "2024-03-31T03:30:00+02:00", "2024-03-31T03:30:00+02:00",
                            "2024-04-01T02:30:00+02:00"}));
}

// Two masters share a UID; only one survives, and its hour tells which. The higher SEQUENCE wins
// in either order, and a later DTSTAMP wins. LAST-MODIFIED outranks DTSTAMP, since the fourth
// row's second master wins despite its earlier DTSTAMP. With nothing to compare, the later-listed
// master stands.
TEST(Series, OnlyTheNewestMasterOfAMeetingStands) {
  struct Case {
    const char* name;
    const char* first;   // properties of the first master
    const char* second;  // of the second
    const char* want;    // the hour the meetings keep
  };
  const Case cases[] = {
      {"higher SEQUENCE", "SEQUENCE:1", "SEQUENCE:2", "10"},
      {"higher SEQUENCE first", "SEQUENCE:2", "SEQUENCE:1", "09"},
      {"later DTSTAMP", "DTSTAMP:20240102T000000Z", "DTSTAMP:20240101T000000Z", "09"},
      {"later LAST-MODIFIED", "LAST-MODIFIED:20240101T000000Z\nDTSTAMP:20240301T000000Z",
       "LAST-MODIFIED:20240201T000000Z\nDTSTAMP:20240101T000000Z", "10"},
      {"nothing to tell: the later one", "", "", "10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string feed = Feed(fmt::format(R"(BEGIN:VEVENT
UID:weekly
SUMMARY:Team
{}
DTSTART;TZID=Europe/Berlin:20240101T090000
RRULE:FREQ=WEEKLY;COUNT=3
END:VEVENT
BEGIN:VEVENT
UID:weekly
SUMMARY:Team
{}
DTSTART;TZID=Europe/Berlin:20240101T100000
RRULE:FREQ=WEEKLY;COUNT=3
END:VEVENT)",
                                        c.first, c.second));
    std::vector<Event> got =
        Parse(feed, Zone("Europe/Berlin"), absl::CivilDay(2024, 1, 1), absl::CivilDay(2025, 1, 1));
    // Three meetings, not six: the losing master yields none.
    ASSERT_EQ(got.size(), 3u);
    for (const Event& e : got) {
      // Characters 11 and 12 of an RFC 3339 string are the hour.
      EXPECT_EQ(base::FormatRFC3339(e.Start).substr(11, 2), c.want);
    }
  }
  // A newest master that is cancelled takes the series away; meetings without a UID are all
  // kept.
  std::vector<Event> got =
      Parse(Feed(R"(BEGIN:VEVENT
UID:gone
SEQUENCE:1
DTSTART:20240101T090000Z
END:VEVENT
BEGIN:VEVENT
UID:gone
SEQUENCE:2
STATUS:CANCELLED
DTSTART:20240101T090000Z
END:VEVENT
BEGIN:VEVENT
DTSTART:20240102T090000Z
END:VEVENT
BEGIN:VEVENT
DTSTART:20240103T090000Z
END:VEVENT)"),
            Zone("UTC"), absl::CivilDay(2024, 1, 1), absl::CivilDay(2025, 1, 1));
  EXPECT_EQ(got.size(), 2u);
}

TEST(Series, AllDayUtcUntilKeepsItsLastDayEverywhere) {
  struct Case {
    const char* name;
    std::string head;  // calendar properties and zones
    const char* until;
  };
  const std::string westEurope =
      "BEGIN:VTIMEZONE\nTZID:W. Europe Standard Time\nBEGIN:STANDARD\nDTSTART:16010101T030000\n"
      "TZOFFSETFROM:+0200\nTZOFFSETTO:+0100\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\n"
      "END:STANDARD\nBEGIN:DAYLIGHT\nDTSTART:16010101T020000\nTZOFFSETFROM:+0100\n"
      "TZOFFSETTO:+0200\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\nEND:DAYLIGHT\nEND:VTIMEZONE\n";
  // Each UNTIL is an instant naming 5 January somewhere: midnight in Berlin (23:00Z on the 4th),
  // midnight in New York (05:00Z), midnight UTC, or the last second of the 5th in UTC, which is
  // already 6 January in Berlin. In every case and store zone the daily all-day series runs 1 to 5
  // January.
  const Case cases[] = {
      // Written in Berlin: the 5th's midnight there is 23:00 UTC on the 4th.
      {"X-WR-TIMEZONE", "X-WR-TIMEZONE:Europe/Berlin\n", "20240104T230000Z"},
      {"the feed's own zone", westEurope, "20240104T230000Z"},
      // Written in New York: its midnight is 05:00 UTC the same day.
      {"no zone named", "", "20240105T050000Z"},
      {"a UTC midnight", "", "20240105T000000Z"},
      {"the day's end in UTC", "X-WR-TIMEZONE:Europe/Berlin\n", "20240105T235959Z"},
  };
  for (const Case& c : cases) {
    const std::string feed = Feed(c.head + fmt::format(R"(BEGIN:VEVENT
UID:holiday
SUMMARY:Away
DTSTART;VALUE=DATE:20240101
DTEND;VALUE=DATE:20240102
RRULE:FREQ=DAILY;UNTIL={}
END:VEVENT)",
                                                       c.until));
    for (const char* store : {"Europe/Berlin", "America/New_York", "America/Los_Angeles"}) {
      SCOPED_TRACE(fmt::format("{} in {}", c.name, store));
      std::vector<Event> got =
          Parse(feed, Zone(store), absl::CivilDay(2023, 12, 1), absl::CivilDay(2024, 2, 1));
      // Five meetings, 1 through 5 January: the 5th is not lost and no 6th is added.
      ASSERT_EQ(got.size(), 5u);
      EXPECT_EQ(got.back().Start.Day(), absl::CivilDay(2024, 1, 5));
    }
  }
}

TEST(Series, ZoneDefinedFromYearOne) {
  // eM Client starts its rules in year 1.
  const std::string zone = R"(BEGIN:VTIMEZONE
TZID:{}
BEGIN:STANDARD
DTSTART:00011028T030000
TZOFFSETFROM:+0200
TZOFFSETTO:+0100
RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10
END:STANDARD
BEGIN:DAYLIGHT
DTSTART:00010325T020000
TZOFFSETFROM:+0100
TZOFFSETTO:+0200
RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3
END:DAYLIGHT
END:VTIMEZONE)";
  // A made-up name and a Windows name both use the feed's definition. 1 July falls in the DAYLIGHT
  // part at +02:00, so 09:00 is 07:00Z; 1 December is standard time at +01:00, so 08:00Z. The
  // store zone makes no difference.
  for (const char* tzid : {"Central Europe (eM)", "W. Europe Standard Time"}) {
    for (const char* store : {"UTC", "America/New_York"}) {
      SCOPED_TRACE(fmt::format("{} in {}", tzid, store));
      // fmt::runtime is needed because zone is a runtime string, not a format literal checked at
      // compile time; the TZID is written in quotes in DTSTART.
      std::vector<Event> got =
          Parse(Feed(fmt::format(fmt::runtime(zone), tzid) + fmt::format(R"(
BEGIN:VEVENT
UID:a
DTSTART;TZID="{0}":20260701T090000
END:VEVENT
BEGIN:VEVENT
UID:b
DTSTART;TZID="{0}":20261201T090000
END:VEVENT)",
                                                                         tzid)),
                Zone(store), absl::CivilDay(2026, 1, 1), absl::CivilDay(2027, 1, 1));
      EXPECT_EQ(Starts(got, true), (L{"2026-07-01T07:00:00Z", "2026-12-01T08:00:00Z"}));
    }
  }
}

TEST(Series, RulesFromLongAgoReachTheWindow) {
  absl::TimeZone tor = Zone("America/Toronto");
  struct Case {
    const char* start;
    const char* rule;
    size_t want;  // meetings on 2 March 2026 (no clock change that day)
  };
  // The window is the single day 2 March 2026. Hourly gives 24; every third hour gives eight
  // hours, each at :00 and :30, so 16; minutely gives 24 × 60 = 1440, or 60 within hour 9; every
  // 60 seconds also gives 1440. Counting from 1 January 1968 as day 0, 2 March 2026 is day 21245,
  // so COUNT=21246 reaches it and COUNT=21245 stops on 1 March.
  const Case cases[] = {
      {"19680101T090000", "FREQ=DAILY", 1},
      {"20230101T000000", "FREQ=HOURLY", 24},
      {"20230101T000000", "FREQ=HOURLY;INTERVAL=3;BYMINUTE=0,30", 16},
      {"20260101T000000", "FREQ=MINUTELY;INTERVAL=1", 1440},
      {"20260101T000000", "FREQ=MINUTELY;BYHOUR=9", 60},
      {"20250101T000000", "FREQ=SECONDLY;INTERVAL=60", 1440},
      // COUNT reaching past the window's first day: jumped over arithmetically.
      {"19680101T090000", "FREQ=DAILY;COUNT=21246", 1},
      {"19680101T090000", "FREQ=DAILY;COUNT=21245", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    std::vector<Event> got =
        Parse(Feed(fmt::format("BEGIN:VEVENT\nUID:x\nDTSTART;TZID=America/Toronto:{}\n"
                               "RRULE:{}\nEND:VEVENT",
                               c.start, c.rule)),
              tor, absl::CivilDay(2026, 3, 2), absl::CivilDay(2026, 3, 3));
    EXPECT_EQ(got.size(), c.want);
  }
}

TEST(Series, ExpansionOfAFeedIsBounded) {
  // Thousands of never-ending minutely rules a year old: the feed's expansion stops at its
  // bound, keeping the earliest meetings, and says so.
  std::string body;
  for (int i = 0; i < 3000; ++i) {
    body += fmt::format(
        "BEGIN:VEVENT\nUID:m{}\nDTSTART:20250301T{:02d}{:02d}00Z\n"
        "RRULE:FREQ=MINUTELY\nEND:VEVENT\n",
        i, i / 60 % 24, i % 60);
  }
  const std::string feed = Feed(body);
  absl::TimeZone utc = absl::UTCTimeZone();
  const base::Time from = base::Time::FromCivil(absl::CivilSecond(2026, 3, 1, 0, 0, 0), utc);
  const base::Time to = base::Time::FromCivil(absl::CivilSecond(2027, 3, 1, 0, 0, 0), utc);
  bool truncated = false;
  // 3000 rules each make a meeting every minute of the year-long window, far beyond
  // kMaxFeedMeetings, so the result is cut and flagged. Each minutely rule has an occurrence
  // exactly at from, so the earliest kept meeting starts there.
  auto got = ParseICS(feed, "Work", utc, from, to, kMaxFeedMeetings, &truncated);
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(truncated);
  ASSERT_FALSE(got->empty());
  EXPECT_LE(got->size(), kMaxFeedMeetings);
  EXPECT_EQ(got->front().Start, from);

  // At the deadline (here: already passed) no more rules are expanded; single meetings stay.
  const std::string small = Feed(R"(BEGIN:VEVENT
UID:once
DTSTART:20260302T090000Z
END:VEVENT
BEGIN:VEVENT
UID:daily
DTSTART:20250302T100000Z
RRULE:FREQ=DAILY
END:VEVENT)");
  truncated = false;
  got = ParseICS(small, "Work", utc, from, to, kMaxFeedMeetings, &truncated);
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(truncated);
  // One single plus a daily 10:00Z on each of the window's 365 days, 1 March 2026 to 28 February
  // 2027, gives 366.
  EXPECT_EQ(got->size(), 366u);
  // A deadline already one second past stops rule expansion: only the single remains, and
  // truncated is set.
  got = ParseICS(small, "Work", utc, from, to, kMaxFeedMeetings, &truncated,
                 absl::Now() - absl::Seconds(1));
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(truncated);
  EXPECT_EQ(got->size(), 1u);
}

TEST(Lenient, WhatRealFeedsGetWrong) {
  absl::TimeZone berlin = Zone("Europe/Berlin");
  struct Case {
    const char* name;
    std::string feed;
    L want;
  };
  // A minimal meeting at 09:00Z with CRLF line ends, reused by the cases that wrap it in their own
  // calendar lines.
  const std::string one = "BEGIN:VEVENT\r\nUID:a\r\nDTSTART:20240102T090000Z\r\nEND:VEVENT\r\n";
  // Under a Berlin store 09:00Z shows as 10:00+01:00. Blank lines, white space or a byte order
  // mark before BEGIN:VCALENDAR are skipped. A TZID opened with a quote and never closed still
  // yields the zone and the value, 09:00+02:00 in June. VALUE=DATE on a value with a time and TZID
  // is read as a timed 09:00 in New York, not all-day; a real date stays all-day.
  const Case cases[] = {
      {"blank lines and white space before the calendar",
       "\r\n  \r\n\t\r\n  BEGIN:VCALENDAR\r\n" + one + "END:VCALENDAR\r\n",
       {"2024-01-02T10:00:00+01:00"}},
      {"a byte order mark, then a blank line",
       "\xEF\xBB\xBF\r\nBEGIN:VCALENDAR\r\n" + one + "END:VCALENDAR\r\n",
       {"2024-01-02T10:00:00+01:00"}},
      {"a quoted TZID that swallows the colon",
       Feed(R"(BEGIN:VEVENT
UID:q
DTSTART;TZID="W. Europe Standard Time:20240601T090000
DTEND;TZID="W. Europe Standard Time:20240601T100000
RRULE:FREQ=DAILY;COUNT=2
END:VEVENT)"),
       {"2024-06-01T09:00:00+02:00", "2024-06-02T09:00:00+02:00"}},
      {"VALUE=DATE on a date-time",
       Feed(R"(BEGIN:VEVENT
UID:v
DTSTART;VALUE=DATE;TZID=America/New_York:20240102T090000
DTEND;VALUE=DATE;TZID=America/New_York:20240102T100000
END:VEVENT
BEGIN:VEVENT
UID:d
DTSTART;VALUE=DATE:20240103
END:VEVENT)"),
       {"2024-01-03T00:00:00+01:00 all-day", "2024-01-02T09:00:00-05:00"}},
      {"RANGE=THISANDFUTURE moves the later occurrences too",
       Feed(R"(BEGIN:VEVENT
UID:r
DTSTART;TZID=Europe/Berlin:20240101T090000
RRULE:FREQ=WEEKLY;COUNT=5
END:VEVENT
BEGIN:VEVENT
UID:r
RECURRENCE-ID;RANGE=THISANDFUTURE;TZID=Europe/Berlin:20240115T090000
DTSTART;TZID=Europe/Berlin:20240115T110000
END:VEVENT)"),
       {"2024-01-01T09:00:00+01:00", "2024-01-08T09:00:00+01:00", "2024-01-15T11:00:00+01:00",
        "2024-01-22T11:00:00+01:00", "2024-01-29T11:00:00+01:00"}},
      {"a cancelled RANGE=THISANDFUTURE ends the series",
       Feed(R"(BEGIN:VEVENT
UID:r
DTSTART;TZID=Europe/Berlin:20240101T090000
RRULE:FREQ=WEEKLY;COUNT=5
END:VEVENT
BEGIN:VEVENT
UID:r
RECURRENCE-ID;RANGE=THISANDFUTURE;TZID=Europe/Berlin:20240115T090000
DTSTART;TZID=Europe/Berlin:20240115T090000
STATUS:CANCELLED
END:VEVENT)"),
       {"2024-01-01T09:00:00+01:00", "2024-01-08T09:00:00+01:00"}},
      // Apple: COUNT=1, the start off the rule's days and excluded, for "the rule's first day".
      {"an excluded start the rule does not make is not counted",
       Feed(R"(BEGIN:VEVENT
UID:mlk
DTSTART;VALUE=DATE:20240101
EXDATE;VALUE=DATE:20240101
RRULE:FREQ=YEARLY;COUNT=1;BYMONTH=1;BYDAY=3MO
END:VEVENT)"),
       {"2024-01-15T00:00:00+01:00 all-day"}},
      {"an excluded start the rule makes is counted",
       Feed(R"(BEGIN:VEVENT
UID:mlk
DTSTART;VALUE=DATE:20240115
EXDATE;VALUE=DATE:20240115
RRULE:FREQ=YEARLY;COUNT=2;BYMONTH=1;BYDAY=3MO
END:VEVENT)"),
       {"2025-01-20T00:00:00+01:00 all-day"}},
      {"a start kept counts as RFC 5545 says",
       Feed(R"(BEGIN:VEVENT
UID:mlk
DTSTART;VALUE=DATE:20240101
RRULE:FREQ=YEARLY;COUNT=2;BYMONTH=1;BYDAY=3MO
END:VEVENT)"),
       {"2024-01-01T00:00:00+01:00 all-day", "2024-01-15T00:00:00+01:00 all-day"}},
  };
  // RANGE=THISANDFUTURE shifts that occurrence and every later one by the override's two hours,
  // or, when cancelled, ends the series before 15 January. An excluded DTSTART that the rule would
  // not make does not use up COUNT, so COUNT=1 still gives 15 January, the third Monday; one the
  // rule makes does, so COUNT=2 leaves only 20 January 2025.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    L got;
    for (const Event& e :
         Parse(c.feed, berlin, absl::CivilDay(2024, 1, 1), absl::CivilDay(2026, 1, 1))) {
      got.push_back(base::FormatRFC3339(e.Start) + (e.AllDay ? " all-day" : ""));
    }
    EXPECT_EQ(got, c.want);
  }
  // The swallowed colon as the property splitter reads it.
  Prop p = splitProp("DTSTART;TZID=\"W. Europe Standard Time:20240601T090000");
  EXPECT_EQ(p.name, "DTSTART");
  EXPECT_EQ(p.params["TZID"], "W. Europe Standard Time");
  EXPECT_EQ(p.value, "20240601T090000");
}

}  // namespace
}  // namespace cal
