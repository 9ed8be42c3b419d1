// Reading whole feeds: masters, overrides, exclusions, cancellations, zones and the window.
#include <cstdlib>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/file.h"
#include "cal/ics.h"
#include "cal/test_feed.h"
#include "testing/testdata.h"

namespace cal {
namespace {

// The store zone every test in this file passes to ParseICS; the load result is dereferenced
// unchecked. Expected offsets switch from -05:00 to -04:00 across 8 March 2026, the second Sunday
// of March, when Toronto moves its clocks forward.
absl::TimeZone Toronto() { return *base::LoadZone("America/Toronto"); }

// Midnight of a civil day on Toronto's wall clock, used for the [from, to) window; Day(2025, 1, 1)
// is 05:00 UTC on that day.
base::Time Day(int y, int m, int d) {
  return base::Time::FromCivil(absl::CivilSecond(y, m, d, 0, 0, 0), Toronto());
}

using testing::Feed;

// Parses with the store name "Work", which tests read back as Source, and a default window
// covering 2025 through 2027. A failure is recorded without stopping the test and yields an empty
// list, so the caller's comparison then fails with a readable diff.
std::vector<Event> Parse(const std::string& feed, base::Time from = Day(2025, 1, 1),
                         base::Time to = Day(2028, 1, 1)) {
  auto r = ParseICS(feed, "Work", Toronto(), from, to);
  // r.error() is only read when r holds no value, so the message is built just for failures.
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  return r ? *r : std::vector<Event>{};
}

// "title start end" per meeting, times in RFC 3339 in the meeting's zone.
std::vector<std::string> Lines(const std::vector<Event>& events) {
  // Each meeting becomes one comparable string; a 30-minute standup at 14:00Z on 5 March 2026
  // reads "Standup 2026-03-05T09:00:00-05:00 2026-03-05T09:30:00-05:00", with " all-day" appended
  // only when AllDay is set. Location, ID and Source are left out, so the tables compare only
  // titles, times and the all-day flag.
  std::vector<std::string> out;
  for (const Event& e : events) {
    out.push_back(fmt::format("{} {} {}{}", e.Title, base::FormatRFC3339(e.Start),
                              base::FormatRFC3339(e.End), e.AllDay ? " all-day" : ""));
  }
  return out;
}

using L = std::vector<std::string>;

// Every body in the list must fail with the one message "not an iCalendar feed": nothing, blank
// lines, an HTML sign-in page, a meeting with no calendar around it, and a header cut one letter
// short. ParseICS is called directly because Parse would record the failure as an error.
TEST(ParseICS, RejectsWhatIsNotAFeed) {
  for (const char* body : {"", "\r\n\r\n", "<!DOCTYPE html><html><body>Sign in</body></html>",
                           "BEGIN:VEVENT\r\nEND:VEVENT\r\n", "BEGIN:VCALENDA"}) {
    auto r = ParseICS(body, "Work", Toronto(), Day(2025, 1, 1), Day(2028, 1, 1));
    ASSERT_FALSE(r.has_value()) << body;
    EXPECT_EQ(r.error().message(), "not an iCalendar feed");
  }
  // Letter case and a byte order mark do not matter; an empty calendar has no meetings.
  EXPECT_TRUE(Parse("\xEF\xBB\xBF"
                    "begin:vcalendar\nend:vcalendar\n")
                  .empty());
}

// Each row is one meeting wrapped by Feed. Times with neither Z nor TZID are floating and read on
// the store clock, so a floating 09:00 shows -05:00. A Windows zone name resolves to a database
// zone (+01:00 in March), a DURATION in months (P1M) is not taken as a length, and with no end and
// no usable duration a meeting has zero length.
TEST(ParseICS, SingleMeetings) {
  struct Case {
    const char* name;
    std::string body;
    L want;
  };
  // In the folded summary the continuation's first space is dropped, leaving " ship", and the
  // escaped line break shows as a space; the alarm's SUMMARY and DTSTART do not leak into the
  // meeting. A second BEGIN:VEVENT before END:VEVENT discards the open meeting, and RRULE with
  // FREQ=FORTNIGHTLY leaves a single occurrence.
  const Case kCases[] = {
      {"utc start in store zone",
       "BEGIN:VEVENT\nUID:a\nSUMMARY:Standup\nDTSTART:20260305T140000Z\nDTEND:20260305T143000Z\n"
       "END:VEVENT",
       L{"Standup 2026-03-05T09:00:00-05:00 2026-03-05T09:30:00-05:00"}},
      {"named zone kept",
       "BEGIN:VEVENT\nUID:a\nSUMMARY:Call\nDTSTART;TZID=W. Europe Standard Time:20260305T090000\n"
       "DURATION:PT1H30M\nEND:VEVENT",
       L{"Call 2026-03-05T09:00:00+01:00 2026-03-05T10:30:00+01:00"}},
      {"all-day without end lasts a day",
       "BEGIN:VEVENT\nUID:a\nSUMMARY:Holiday\nDTSTART;VALUE=DATE:20260310\nEND:VEVENT",
       L{"Holiday 2026-03-10T00:00:00-04:00 2026-03-11T00:00:00-04:00 all-day"}},
      {"end not after start falls back to the duration",
       "BEGIN:VEVENT\nUID:a\nSUMMARY:X\nDTSTART:20260305T090000\nDTEND:20260305T080000\n"
       "DURATION:PT15M\nEND:VEVENT",
       L{"X 2026-03-05T09:00:00-05:00 2026-03-05T09:15:00-05:00"}},
      {"end not after start and no duration: zero length",
       "BEGIN:VEVENT\nUID:a\nSUMMARY:X\nDTSTART:20260305T090000\nDTEND:20260305T090000\n"
       "DURATION:P1M\nEND:VEVENT",
       L{"X 2026-03-05T09:00:00-05:00 2026-03-05T09:00:00-05:00"}},
      {"folded and escaped summary, alarm ignored",
       "BEGIN:VEVENT\nUID:a\nSUMMARY:Plan\\, review\\nand\n  ship\nDTSTART:20260305T090000\n"
       "BEGIN:VALARM\nSUMMARY:Alarm\nDTSTART:20270101T000000\nTRIGGER:-PT15M\nEND:VALARM\n"
       "LOCATION: Room 4 \nEND:VEVENT",
       L{"Plan, review and ship 2026-03-05T09:00:00-05:00 2026-03-05T09:00:00-05:00"}},
      {"unreadable start drops the meeting",
       "BEGIN:VEVENT\nUID:a\nSUMMARY:X\nDTSTART:2026-03-05\nEND:VEVENT", L{}},
      {"cancelled", "BEGIN:VEVENT\nUID:a\nSTATUS:cancelled\nDTSTART:20260305T090000\nEND:VEVENT",
       L{}},
      {"outside the window",
       "BEGIN:VEVENT\nUID:a\nSUMMARY:Old\nDTSTART:20240305T090000\nEND:VEVENT", L{}},
      {"unclosed meeting is discarded by the next one",
       "BEGIN:VEVENT\nUID:a\nSUMMARY:Lost\nDTSTART:20260305T090000\nBEGIN:VEVENT\nUID:b\n"
       "SUMMARY:Kept\nDTSTART:20260306T090000\nEND:VEVENT",
       L{"Kept 2026-03-06T09:00:00-05:00 2026-03-06T09:00:00-05:00"}},
      {"unknown frequency occurs once",
       "BEGIN:VEVENT\nUID:a\nSUMMARY:X\nDTSTART:20260305T090000\nRRULE:FREQ=FORTNIGHTLY\n"
       "END:VEVENT",
       L{"X 2026-03-05T09:00:00-05:00 2026-03-05T09:00:00-05:00"}},
      // Across the spring clock change an all-day meeting still ends at the next midnight.
      {"all-day on the day of a clock change",
       "BEGIN:VEVENT\nUID:a\nSUMMARY:Trip\nDTSTART;VALUE=DATE:20260307\nRRULE:FREQ=DAILY;COUNT=2\n"
       "END:VEVENT",
       L{"Trip 2026-03-07T00:00:00-05:00 2026-03-08T00:00:00-05:00 all-day",
         "Trip 2026-03-08T00:00:00-05:00 2026-03-09T00:00:00-04:00 all-day"}},
  };
  // The case name is streamed so a failing row identifies itself. In the last row the second day,
  // 8 March, spans only 23 hours, from -05:00 to -04:00.
  for (const Case& c : kCases) {
    EXPECT_EQ(Lines(Parse(Feed(c.body))), c.want) << c.name;
  }
}

// The ID joins the UID and the start's Unix seconds with '@': 2026-03-05 14:00 UTC is 1772719200,
// giving "u-1@x@1772719200". The escaped comma in LOCATION is unescaped, and Source is the name
// given to ParseICS.
TEST(ParseICS, IdentityAndFields) {
  auto ev =
      Parse(Feed("BEGIN:VEVENT\nUID:u-1@x\nSUMMARY:S\nLOCATION:Room\\, 2\n"
                 "DTSTART:20260305T140000Z\nEND:VEVENT"));
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].ID, "u-1@x@1772719200");
  EXPECT_EQ(ev[0].Location, "Room, 2");
  EXPECT_EQ(ev[0].Source, "Work");
  EXPECT_FALSE(ev[0].AllDay);
}

// The master repeats on four Mondays from 2 March at 09:00 Toronto time; the first shows -05:00
// and the rest -04:00 after the 8 March change, still at 09:00 on the wall clock.
TEST(ParseICS, OverridesExclusionsAndCancellations) {
  const std::string master =
      "BEGIN:VEVENT\nUID:w\nSUMMARY:Weekly\nDTSTART;TZID=America/Toronto:20260302T090000\n"
      "DTEND;TZID=America/Toronto:20260302T100000\nRRULE:FREQ=WEEKLY;COUNT=4\n";
  struct Case {
    const char* name;
    std::string body;
    L want;
  };
  // An override with the same UID and a RECURRENCE-ID replaces that occurrence with its own start
  // and 30-minute DURATION; its own RRULE yields nothing further. 13:00Z on 16 March is 09:00 EDT,
  // so the UTC RECURRENCE-ID matches that week. The exclusions remove 9, 16 and 23 March while
  // COUNT=4 still ends the series, leaving only 2 March. A RECURRENCE-ID under another UID stays a
  // separate zero-length meeting beside the series.
  const Case kCases[] = {
      {"plain", master + "END:VEVENT",
       L{"Weekly 2026-03-02T09:00:00-05:00 2026-03-02T10:00:00-05:00",
         "Weekly 2026-03-09T09:00:00-04:00 2026-03-09T10:00:00-04:00",
         "Weekly 2026-03-16T09:00:00-04:00 2026-03-16T10:00:00-04:00",
         "Weekly 2026-03-23T09:00:00-04:00 2026-03-23T10:00:00-04:00"}},
      {"moved occurrence",
       master + "END:VEVENT\nBEGIN:VEVENT\nUID:w\nSUMMARY:Moved\n"
                "RECURRENCE-ID;TZID=America/Toronto:20260309T090000\n"
                "DTSTART;TZID=America/Toronto:20260310T150000\nDURATION:PT30M\n"
                "RRULE:FREQ=DAILY\nEND:VEVENT",
       L{"Weekly 2026-03-02T09:00:00-05:00 2026-03-02T10:00:00-05:00",
         "Moved 2026-03-10T15:00:00-04:00 2026-03-10T15:30:00-04:00",
         "Weekly 2026-03-16T09:00:00-04:00 2026-03-16T10:00:00-04:00",
         "Weekly 2026-03-23T09:00:00-04:00 2026-03-23T10:00:00-04:00"}},
      // The override may come first and give its RECURRENCE-ID in UTC.
      {"cancelled override removes its week",
       "BEGIN:VEVENT\nUID:w\nSTATUS:CANCELLED\nRECURRENCE-ID:20260316T130000Z\n"
       "DTSTART:20260316T130000Z\nEND:VEVENT\n" +
           master + "END:VEVENT",
       L{"Weekly 2026-03-02T09:00:00-05:00 2026-03-02T10:00:00-05:00",
         "Weekly 2026-03-09T09:00:00-04:00 2026-03-09T10:00:00-04:00",
         "Weekly 2026-03-23T09:00:00-04:00 2026-03-23T10:00:00-04:00"}},
      // Excluded occurrences still count towards COUNT.
      {"exdate list and lines",
       master + "EXDATE;TZID=America/Toronto:20260309T090000,20260316T090000\n"
                "EXDATE:20260323T130000Z\nEND:VEVENT",
       L{"Weekly 2026-03-02T09:00:00-05:00 2026-03-02T10:00:00-05:00"}},
      {"cancelled master yields nothing", master + "STATUS:CANCELLED\nEND:VEVENT", L{}},
      {"override of another uid does not apply",
       master + "END:VEVENT\nBEGIN:VEVENT\nUID:other\nSUMMARY:O\n"
                "RECURRENCE-ID;TZID=America/Toronto:20260309T090000\n"
                "DTSTART;TZID=America/Toronto:20260309T090000\nEND:VEVENT",
       L{"Weekly 2026-03-02T09:00:00-05:00 2026-03-02T10:00:00-05:00",
         "O 2026-03-09T09:00:00-04:00 2026-03-09T09:00:00-04:00",
         "Weekly 2026-03-09T09:00:00-04:00 2026-03-09T10:00:00-04:00",
         "Weekly 2026-03-16T09:00:00-04:00 2026-03-16T10:00:00-04:00",
         "Weekly 2026-03-23T09:00:00-04:00 2026-03-23T10:00:00-04:00"}},
      {"all-day exclusions by date",
       "BEGIN:VEVENT\nUID:d\nSUMMARY:D\nDTSTART;VALUE=DATE:20260302\nRRULE:FREQ=DAILY;COUNT=3\n"
       "EXDATE;VALUE=DATE:20260303\nEND:VEVENT",
       L{"D 2026-03-02T00:00:00-05:00 2026-03-03T00:00:00-05:00 all-day",
         "D 2026-03-04T00:00:00-05:00 2026-03-05T00:00:00-05:00 all-day"}},
  };
  // In the last row the VALUE=DATE EXDATE removes the all-day 3 March, so COUNT=3 leaves 2 and 4
  // March.
  for (const Case& c : kCases) {
    EXPECT_EQ(Lines(Parse(Feed(c.body))), c.want) << c.name;
  }
}

// Without RRULE the start plus each RDATE is a meeting, each taking the master's 30 minutes; 14:00
// on 9 March falls after the clock change and so shows -04:00.
TEST(ParseICS, RecurrenceDates) {
  struct Case {
    const char* name;
    std::string body;
    L want;
  };
  const std::string head =
      "BEGIN:VEVENT\nUID:r\nSUMMARY:R\nDTSTART;TZID=America/Toronto:20260302T090000\n"
      "DURATION:PT30M\n";
  // An RDATE equal to a rule occurrence (9 March 09:00) or repeated on two lines (20 March 13:00Z)
  // yields one meeting, and COUNT=2 limits only the rule. A period value contributes its start
  // only, still lasting 30 minutes. RDATEs can be excluded or overridden like rule dates: 5 March
  // is removed and 6 March becomes Moved at 18:00Z, 13:00 in Toronto. An all-day RDATE in 2024
  // lies outside the window, and an unreadable entry is skipped without losing the rest.
  const Case kCases[] = {
      {"no rule: the start and each date",
       head + "RDATE;TZID=America/Toronto:20260305T090000,20260309T140000\nEND:VEVENT",
       L{"R 2026-03-02T09:00:00-05:00 2026-03-02T09:30:00-05:00",
         "R 2026-03-05T09:00:00-05:00 2026-03-05T09:30:00-05:00",
         "R 2026-03-09T14:00:00-04:00 2026-03-09T14:30:00-04:00"}},
      {"lines add up, a rule occurrence is not doubled, COUNT counts the rule only",
       head + "RRULE:FREQ=WEEKLY;COUNT=2\nRDATE;TZID=America/Toronto:20260309T090000\n"
              "RDATE:20260320T130000Z\nRDATE:20260320T130000Z\nEND:VEVENT",
       L{"R 2026-03-02T09:00:00-05:00 2026-03-02T09:30:00-05:00",
         "R 2026-03-09T09:00:00-04:00 2026-03-09T09:30:00-04:00",
         "R 2026-03-20T09:00:00-04:00 2026-03-20T09:30:00-04:00"}},
      {"excluded and overridden dates",
       head + "RDATE:20260305T140000Z,20260306T140000Z,20260307T140000Z/20260307T150000Z\n"
              "EXDATE:20260305T140000Z\nEND:VEVENT\nBEGIN:VEVENT\nUID:r\nSUMMARY:Moved\n"
              "RECURRENCE-ID:20260306T140000Z\nDTSTART:20260306T180000Z\nEND:VEVENT",
       L{"R 2026-03-02T09:00:00-05:00 2026-03-02T09:30:00-05:00",
         "Moved 2026-03-06T13:00:00-05:00 2026-03-06T13:00:00-05:00",
         "R 2026-03-07T09:00:00-05:00 2026-03-07T09:30:00-05:00"}},
      {"all-day dates",
       "BEGIN:VEVENT\nUID:d\nSUMMARY:D\nDTSTART;VALUE=DATE:20260302\n"
       "RDATE;VALUE=DATE:20260310,20240101\nEND:VEVENT",
       L{"D 2026-03-02T00:00:00-05:00 2026-03-03T00:00:00-05:00 all-day",
         "D 2026-03-10T00:00:00-04:00 2026-03-11T00:00:00-04:00 all-day"}},
      {"unreadable dates are skipped", head + "RDATE:garbage,20260304T140000Z\nEND:VEVENT",
       L{"R 2026-03-02T09:00:00-05:00 2026-03-02T09:30:00-05:00",
         "R 2026-03-04T09:00:00-05:00 2026-03-04T09:30:00-05:00"}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Lines(Parse(Feed(c.body))), c.want) << c.name;
  }
}

// Faults seen in feeds exported by real calendar programs, one small feed each.
TEST(ParseICS, RealFeedFaults) {
  struct Case {
    const char* name;
    std::string body;
    L want;
  };
  // A master with only DTSTART and one RDATE: its start can be excluded or moved like any other
  // date, and a moved start appears once, as the override.
  const std::string rdateOnly =
      "BEGIN:VEVENT\nUID:r\nSUMMARY:R\nDTSTART;TZID=America/Toronto:20260302T090000\n"
      "RDATE;TZID=America/Toronto:20260305T090000\n";
  // A TZID with surrounding spaces matches the feed's definition of " 1", giving +05:30. An end
  // without a zone is read in Berlin, the start's zone, not on the Toronto store clock. A UTC end
  // after an all-day start rounds up to a whole date: 00:00Z on 4 March is 19:00 on 3 March in
  // Toronto, so the meeting ends on 4 March; 12:00Z on 10 March gives 11 March. A midnight-UTC
  // RECURRENCE-ID replaces the all-day 1 January, and the 2027 date is excluded, leaving only
  // Observed.
  const Case kCases[] = {
      {"dates only: an excluded start stays away",
       rdateOnly + "EXDATE;TZID=America/Toronto:20260302T090000\nEND:VEVENT",
       L{"R 2026-03-05T09:00:00-05:00 2026-03-05T09:00:00-05:00"}},
      {"dates only: a moved start shows once",
       rdateOnly + "END:VEVENT\nBEGIN:VEVENT\nUID:r\nSUMMARY:Moved\n"
                   "RECURRENCE-ID;TZID=America/Toronto:20260302T090000\n"
                   "DTSTART;TZID=America/Toronto:20260303T100000\nEND:VEVENT",
       L{"Moved 2026-03-03T10:00:00-05:00 2026-03-03T10:00:00-05:00",
         "R 2026-03-05T09:00:00-05:00 2026-03-05T09:00:00-05:00"}},
      {"a TZID with spaces finds the feed's own zone",
       "BEGIN:VTIMEZONE\nTZID: 1\nBEGIN:STANDARD\nDTSTART:19700101T000000\n"
       "TZOFFSETFROM:+0530\nTZOFFSETTO:+0530\nEND:STANDARD\nEND:VTIMEZONE\n"
       "BEGIN:VEVENT\nUID:s\nSUMMARY:S\nDTSTART;TZID= 1:20260302T090000\nEND:VEVENT",
       L{"S 2026-03-02T09:00:00+05:30 2026-03-02T09:00:00+05:30"}},
      {"a floating end is read in the start's zone",
       "BEGIN:VEVENT\nUID:f\nSUMMARY:F\nDTSTART;TZID=Europe/Berlin:20260302T090000\n"
       "DTEND:20260302T100000\nEND:VEVENT",
       L{"F 2026-03-02T09:00:00+01:00 2026-03-02T10:00:00+01:00"}},
      // West of UTC a UTC end falls on the evening before: the end's date rounds up.
      {"an all-day start with a UTC end keeps whole days",
       "BEGIN:VEVENT\nUID:a\nSUMMARY:Two\nDTSTART;VALUE=DATE:20260302\n"
       "DTEND:20260304T000000Z\nEND:VEVENT\n"
       "BEGIN:VEVENT\nUID:b\nSUMMARY:One\nDTSTART;VALUE=DATE:20260310\n"
       "DTEND:20260310T120000Z\nEND:VEVENT",
       L{"Two 2026-03-02T00:00:00-05:00 2026-03-04T00:00:00-05:00 all-day",
         "One 2026-03-10T00:00:00-04:00 2026-03-11T00:00:00-04:00 all-day"}},
      {"an all-day override written as midnight UTC replaces its date",
       "BEGIN:VEVENT\nUID:h\nSUMMARY:Holiday\nDTSTART;VALUE=DATE:20260101\nRRULE:FREQ=YEARLY\n"
       "EXDATE:20270101T000000Z\nEND:VEVENT\n"
       "BEGIN:VEVENT\nUID:h\nSUMMARY:Observed\nRECURRENCE-ID:20260101T000000Z\n"
       "DTSTART;VALUE=DATE:20260102\nEND:VEVENT",
       L{"Observed 2026-01-02T00:00:00-05:00 2026-01-03T00:00:00-05:00 all-day"}},
      // The table's zone for this name has been UTC-6 since 2022; the feed says UTC-7.
      {"a Windows name the feed defines differently",
       "BEGIN:VTIMEZONE\nTZID:Mountain Standard Time (Mexico)\nBEGIN:STANDARD\n"
       "DTSTART:16010101T000000\nTZOFFSETFROM:-0700\nTZOFFSETTO:-0700\nEND:STANDARD\n"
       "END:VTIMEZONE\nBEGIN:VEVENT\nUID:m\nSUMMARY:M\n"
       "DTSTART;TZID=Mountain Standard Time (Mexico):20260302T090000\nEND:VEVENT",
       L{"M 2026-03-02T09:00:00-07:00 2026-03-02T09:00:00-07:00"}},
      {"negative and absurd durations give no length",
       "BEGIN:VEVENT\nUID:n\nSUMMARY:Week\nDTSTART;VALUE=DATE:20260302\nDURATION:-P7D\n"
       "END:VEVENT\nBEGIN:VEVENT\nUID:o\nSUMMARY:Hour\nDTSTART:20260303T090000\n"
       "DURATION:-PT1H\nEND:VEVENT\nBEGIN:VEVENT\nUID:p\nSUMMARY:Ages\n"
       "DTSTART:20260304T090000\nDURATION:P99999W\nEND:VEVENT",
       L{"Week 2026-03-02T00:00:00-05:00 2026-03-02T00:00:00-05:00 all-day",
         "Hour 2026-03-03T09:00:00-05:00 2026-03-03T09:00:00-05:00",
         "Ages 2026-03-04T09:00:00-05:00 2026-03-04T09:00:00-05:00"}},
      {"several rules give their union once",
       "BEGIN:VEVENT\nUID:u\nSUMMARY:U\nDTSTART:20260302T090000\n"
       "RRULE:FREQ=WEEKLY;BYDAY=MO,WE;COUNT=3\nRRULE:FREQ=WEEKLY;BYDAY=FR;COUNT=2\nEND:VEVENT",
       L{"U 2026-03-02T09:00:00-05:00 2026-03-02T09:00:00-05:00",
         "U 2026-03-04T09:00:00-05:00 2026-03-04T09:00:00-05:00",
         "U 2026-03-06T09:00:00-05:00 2026-03-06T09:00:00-05:00",
         "U 2026-03-09T09:00:00-04:00 2026-03-09T09:00:00-04:00"}},
  };
  // A feed's own VTIMEZONE outranks the table's zone of the same name, so the meeting shows
  // -07:00. Negative or overlong durations give zero length. Each RRULE counts DTSTART as its
  // first occurrence: the Friday rule yields 2 and 6 March, the Monday and Wednesday rule 2, 4 and
  // 9 March, and the shared 2 March appears once.
  for (const Case& c : kCases) {
    EXPECT_EQ(Lines(Parse(Feed(c.body))), c.want) << c.name;
  }
}

TEST(ParseICS, WindowCutsExpansion) {
  // Daily since 2020: only the occurrences touching [from, to) are made; one that started
  // before from and is still running is kept.
  auto ev = Parse(Feed("BEGIN:VEVENT\nUID:n\nSUMMARY:Night\nDTSTART:20200101T230000\n"
                       "DURATION:PT2H\nRRULE:FREQ=DAILY\nEND:VEVENT"),
                  Day(2026, 3, 1), Day(2026, 3, 4));
  // The 23:00 occurrence of 28 February runs until 01:00 on 1 March and so overlaps from; the one
  // of 4 March starts after to and is absent.
  EXPECT_EQ(Lines(ev), (L{"Night 2026-02-28T23:00:00-05:00 2026-03-01T01:00:00-05:00",
                          "Night 2026-03-01T23:00:00-05:00 2026-03-02T01:00:00-05:00",
                          "Night 2026-03-02T23:00:00-05:00 2026-03-03T01:00:00-05:00",
                          "Night 2026-03-03T23:00:00-05:00 2026-03-04T01:00:00-05:00"}));
  // A daily rule that began long before the window (more than 20000 days) still yields every
  // day of it.
  ev =
      Parse(Feed("BEGIN:VEVENT\nUID:n\nSUMMARY:Old\nDTSTART:19700101T090000\n"
                 "RRULE:FREQ=DAILY\nEND:VEVENT"));
  // 2025, 2026 and 2027 have 365 days each, so the window holds 1095 daily occurrences; the
  // floating 09:00 start is read on the Toronto clock.
  ASSERT_EQ(ev.size(), 365u * 3);
  EXPECT_EQ(base::FormatRFC3339(ev.front().Start), "2025-01-01T09:00:00-05:00");
  EXPECT_EQ(base::FormatRFC3339(ev.back().Start), "2027-12-31T09:00:00-05:00");
}

TEST(ParseICS, ABoundedFeedKeepsItsEarliestMeetings) {
  // Never-ending daily rules listed latest start first, plus single meetings and an excluded
  // date: over the bound, the meetings kept are the earliest by start across all of them, as
  // if the whole feed had been expanded and cut.
  std::string body;
  // Rule i starts at 08:00 plus i mod 10 hours on a date that moves earlier in the year as i
  // grows, and excludes its own second day; single i falls at noon in month 1 + i mod 12. For i =
  // 0 the rule starts 28 December 2025 at 08:00 and skips 29 December.
  for (int i = 0; i < 40; ++i) {
    body += fmt::format(
        "BEGIN:VEVENT\nUID:d{}\nSUMMARY:Daily {}\nDTSTART:2025{:02d}{:02d}T{:02d}0000\n"
        "RRULE:FREQ=DAILY\nEXDATE:2025{:02d}{:02d}T{:02d}0000\nEND:VEVENT\n",
        i, i, 12 - i % 12, 28 - i % 27, 8 + i % 10, 12 - i % 12, 29 - i % 27, 8 + i % 10);
    body += fmt::format(
        "BEGIN:VEVENT\nUID:s{}\nSUMMARY:Single {}\nDTSTART:2025{:02d}{:02d}T120000\n"
        "END:VEVENT\n",
        i, i, 1 + i % 12, 1 + i % 28);
  }
  // Drops the final newline so the body ends at END:VEVENT like every other body passed to Feed.
  const std::string feed = Feed(body.substr(0, body.size() - 1));
  // Starting at true proves ParseICS clears the flag when nothing is cut.
  bool truncated = true;
  auto all =
      ParseICS(feed, "Work", Toronto(), Day(2025, 1, 1), Day(2028, 1, 1), 1000000, &truncated);
  ASSERT_TRUE(all);
  EXPECT_FALSE(truncated);
  // Forty daily rules running to the end of 2027 produce well over 20000 meetings, so each bound
  // below really cuts.
  ASSERT_GT(all->size(), 20000u);
  std::vector<Event> earliest = *all;
  // Sorting the full list by start, stable at equal starts, gives the first starts that a bounded
  // parse must reproduce.
  std::stable_sort(earliest.begin(), earliest.end(),
                   [](const Event& a, const Event& b) { return a.Start < b.Start; });
  // A bound of one, a middling one and a larger one each cut the feed and must set truncated.
  for (size_t bound : {1u, 777u, 5000u}) {
    auto got =
        ParseICS(feed, "Work", Toronto(), Day(2025, 1, 1), Day(2028, 1, 1), bound, &truncated);
    ASSERT_TRUE(got);
    EXPECT_TRUE(truncated);
    ASSERT_EQ(got->size(), bound);
    // The same starts as the first of the whole feed (which of several meetings at the cut's
    // very instant stay is not specified), each a meeting of the feed, in meeting order.
    std::vector<absl::Time> starts, want;
    // Starts are compared as sorted instants, because ties at the cut may keep different meetings
    // than the full list does.
    for (const Event& e : *got) starts.push_back(e.Start.at());
    for (size_t k = 0; k < bound; ++k) want.push_back(earliest[k].Start.at());
    // Sort leaving the list unchanged shows that a bounded result already comes in meeting order.
    std::vector<Event> sorted = *got;
    Sort(sorted);
    EXPECT_EQ(Lines(sorted), Lines(*got));
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts, want) << bound;
    // Every kept ID must exist in the full result, so the cut invents no meetings.
    std::set<std::string> ids;
    for (const Event& e : *all) ids.insert(e.ID);
    for (const Event& e : *got) EXPECT_TRUE(ids.count(e.ID)) << e.ID;
  }
  // Exactly at the bound nothing is lost.
  auto exact =
      ParseICS(feed, "Work", Toronto(), Day(2025, 1, 1), Day(2028, 1, 1), all->size(), &truncated);
  ASSERT_TRUE(exact);
  EXPECT_FALSE(truncated);
  EXPECT_EQ(exact->size(), all->size());
}

TEST(ParseICS, MeetingOrder) {
  // B and A share a start and zero length, yet A comes first though it is listed second, so feed
  // order does not decide; Z, all-day from midnight, starts earliest.
  auto ev =
      Parse(Feed("BEGIN:VEVENT\nUID:1\nSUMMARY:B\nDTSTART:20260305T090000\nEND:VEVENT\n"
                 "BEGIN:VEVENT\nUID:2\nSUMMARY:A\nDTSTART:20260305T090000\nEND:VEVENT\n"
                 "BEGIN:VEVENT\nUID:3\nSUMMARY:Z\nDTSTART;VALUE=DATE:20260305\nEND:VEVENT"));
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0].Title, "Z");
  EXPECT_EQ(ev[1].Title, "A");
  EXPECT_EQ(ev[2].Title, "B");
}

// Every real-world file reads without crashing; feeds that are not feeds say so.
TEST(ParseICS, SharedRealWorldFiles) {
  ALMARA_SHARED_TESTDATA(dir, "reading every real-world feed");
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir + "/ics")) {
    if (entry.path().extension() != ".ics") continue;
    auto body = base::ReadFile(entry.path().string());
    ASSERT_TRUE(body.has_value());
    // The window from 1990 to 2040 makes each file expand over many years. A parse may fail only
    // with the not-a-feed message; any other error fails the test.
    auto r = ParseICS(*body, "X", Toronto(), Day(1990, 1, 1), Day(2040, 1, 1));
    if (!r) {
      EXPECT_EQ(r.error().message(), "not an iCalendar feed") << entry.path();
    }
    ++files;
  }
  // Requiring more than 40 files keeps an empty directory from passing.
  EXPECT_GT(files, 40);
}

// Friday the 13th from a real file: both the month day and the weekday must match.
TEST(ParseICS, SharedFridayThe13th) {
  ALMARA_SHARED_TESTDATA(dir, "a real feed's Friday the 13th rule");
  auto body = base::ReadFile(dir + "/ics/ical4j__friday13.ics");
  ASSERT_TRUE(body.has_value());
  // August 1999 falls in daylight time, hence -04:00 against -05:00 for the February, March and
  // November dates.
  auto ev = Parse(*body, Day(1997, 1, 1), Day(2000, 1, 1));
  std::vector<std::string> starts;
  for (const Event& e : ev) starts.push_back(base::FormatRFC3339(e.Start));
  EXPECT_EQ(starts,
            (std::vector<std::string>{"1998-02-13T09:00:00-05:00", "1998-03-13T09:00:00-05:00",
                                      "1998-11-13T09:00:00-05:00", "1999-08-13T09:00:00-04:00"}));
}

}  // namespace
}  // namespace cal
