// Zones as real services write them: Windows names, zones the feed defines itself (VTIMEZONE),
// and the real exported files that use them.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/file.h"
#include "cal/ics.h"
#include "cal/ics_internal.h"
#include "cal/vtimezone.h"
#include "testing/temp_dir.h"
#include "testing/testdata.h"

namespace cal {
namespace {

absl::TimeZone Zone(const char* name) { return *base::LoadZone(name); }

base::Time Day(absl::TimeZone z, int y, int m, int d) {
  return base::Time::FromCivil(absl::CivilSecond(y, m, d, 0, 0, 0), z);
}

std::vector<Event> Parse(const std::string& feed, absl::TimeZone store, int fromYear = 2025,
                         int toYear = 2028) {
  auto r = ParseICS(feed, "Work", store, Day(store, fromYear, 1, 1), Day(store, toYear, 1, 1));
  EXPECT_TRUE(r.has_value());
  return r ? *r : std::vector<Event>{};
}

std::vector<std::string> Starts(const std::vector<Event>& events) {
  std::vector<std::string> out;
  for (const Event& e : events) out.push_back(base::FormatRFC3339(e.Start));
  return out;
}

std::string Vtimezone(const std::string& tzid, const std::string& std, const std::string& dst,
                      const std::string& stdRule, const std::string& dstRule) {
  return "BEGIN:VTIMEZONE\r\nTZID:" + tzid +
         "\r\nBEGIN:STANDARD\r\nDTSTART:16010101T020000\r\nTZOFFSETFROM:" + dst +
         "\r\nTZOFFSETTO:" + std + "\r\nRRULE:" + stdRule +
         "\r\nEND:STANDARD\r\nBEGIN:DAYLIGHT\r\nDTSTART:16010101T020000\r\nTZOFFSETFROM:" + std +
         "\r\nTZOFFSETTO:" + dst + "\r\nRRULE:" + dstRule + "\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
}

const char* kUSStd = "FREQ=YEARLY;INTERVAL=1;BYDAY=1SU;BYMONTH=11";
const char* kUSDst = "FREQ=YEARLY;INTERVAL=1;BYDAY=2SU;BYMONTH=3";

std::string Meeting(const std::string& uid, const std::string& tzid, const std::string& local) {
  return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:" + uid + "\r\nDTSTART;TZID=\"" + tzid +
         "\":" + local + "\r\nDURATION:PT1H\r\nEND:VEVENT\r\n";
}

TEST(WindowsZones, CompleteTable) {
  // Every row names a zone this program carries.
  for (const std::string& z : detail::WindowsZoneTargets()) {
    EXPECT_TRUE(base::LoadZone(z).has_value()) << z;
  }
  EXPECT_GT(detail::WindowsZoneTargets().size(), 120u);
  const std::pair<const char*, const char*> kRows[] = {
      {"New Zealand Standard Time", "Pacific/Auckland"},
      {"Arabian Standard Time", "Asia/Dubai"},
      {"W. Australia Standard Time", "Australia/Perth"},
      {"SE Asia Standard Time", "Asia/Bangkok"},
      {"E. South America Standard Time", "America/Sao_Paulo"},
      // The rows this program always had keep their zones.
      {"Eastern Standard Time", "America/Toronto"},
      {"Pacific Standard Time", "America/Vancouver"},
      {"FLE Standard Time", "Europe/Kyiv"},
      {"UTC", "UTC"},
  };
  for (auto [windows, zone] : kRows) {
    auto z = resolveTZ(windows);
    ASSERT_TRUE(z.has_value()) << windows;
    EXPECT_EQ(z->name(), zone) << windows;
  }
}

// A zone no database zone matches (+05:30 winter, +06:30 summer, US change dates) is built
// from the definition: right offsets in winter, in summer, and on both sides of each change.
TEST(FeedZones, BuiltFromDefinition) {
  std::string feed =
      "BEGIN:VCALENDAR\r\n" + Vtimezone("Customized Time Zone", "+0530", "+0630", kUSStd, kUSDst) +
      Meeting("winter", "Customized Time Zone", "20260115T090000") +
      Meeting("summer", "Customized Time Zone", "20260715T090000") + "END:VCALENDAR\r\n";
  auto ev = Parse(feed, Zone("America/Toronto"));
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(Starts(ev),
            (std::vector<std::string>{"2026-01-15T09:00:00+05:30", "2026-07-15T09:00:00+06:30"}));
  absl::TimeZone z = ev[0].Start.Zone();
  auto at = [](int y, int m, int d, int hh, int mm, int ss) {
    return absl::FromCivil(absl::CivilSecond(y, m, d, hh, mm, ss), absl::UTCTimeZone());
  };
  // Spring: 02:00 at +05:30 on 8 March 2026 is 20:30 UTC on the 7th.
  EXPECT_EQ(z.At(at(2026, 3, 7, 20, 29, 59)).offset, 5 * 3600 + 1800);
  EXPECT_EQ(z.At(at(2026, 3, 7, 20, 30, 0)).offset, 6 * 3600 + 1800);
  // Autumn: 02:00 at +06:30 on 1 November 2026 is 19:30 UTC on 31 October.
  EXPECT_EQ(z.At(at(2026, 10, 31, 19, 29, 59)).offset, 6 * 3600 + 1800);
  EXPECT_EQ(z.At(at(2026, 10, 31, 19, 30, 0)).offset, 5 * 3600 + 1800);
  // And the years around.
  EXPECT_EQ(z.At(at(2030, 7, 1, 0, 0, 0)).offset, 6 * 3600 + 1800);
  EXPECT_EQ(z.At(at(2020, 1, 1, 0, 0, 0)).offset, 5 * 3600 + 1800);
}

// A definition equal to a database zone over the window becomes that zone; a weekly meeting
// keeps its wall-clock time across the change.
TEST(FeedZones, MatchingDatabaseZoneIsPreferred) {
  const std::string name = "(UTC-05:00) Eastern Time (US & Canada)";
  std::string feed = "BEGIN:VCALENDAR\r\n" + Vtimezone(name, "-0500", "-0400", kUSStd, kUSDst) +
                     "BEGIN:VEVENT\r\nUID:w\r\nSUMMARY:W\r\nDTSTART;TZID=\"" + name +
                     "\":20260302T090000\r\nRRULE:FREQ=WEEKLY;COUNT=2\r\nEND:VEVENT\r\n"
                     "END:VCALENDAR\r\n";
  for (const char* store : {"America/Toronto", "Europe/Berlin"}) {
    auto ev = Parse(feed, Zone(store));
    ASSERT_EQ(ev.size(), 2u) << store;
    EXPECT_EQ(Starts(ev),
              (std::vector<std::string>{"2026-03-02T09:00:00-05:00", "2026-03-09T09:00:00-04:00"}));
    EXPECT_FALSE(ev[0].Start.Zone().name().starts_with("Almara/")) << ev[0].Start.Zone().name();
  }
  EXPECT_EQ(Parse(feed, Zone("America/Toronto"))[0].Start.Zone().name(), "America/Toronto");
}

TEST(FeedZones, NamesAndPlacesOfDefinitions) {
  const std::string cet =
      Vtimezone("Środkowoeuropejski czas stand.", "+0100", "+0200",
                "FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10", "FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3");
  struct Case {
    const char* name;
    std::string feed;
    std::vector<std::string> want;
  };
  const Case kCases[] = {
      {"localized name",
       "BEGIN:VCALENDAR\r\n" + cet +
           Meeting("a", "Środkowoeuropejski czas stand.", "20260115T090000") +
           Meeting("b", "Środkowoeuropejski czas stand.", "20260715T090000") + "END:VCALENDAR\r\n",
       {"2026-01-15T09:00:00+01:00", "2026-07-15T09:00:00+02:00"}},
      {"definition after its meetings",
       "BEGIN:VCALENDAR\r\n" + Meeting("a", "Środkowoeuropejski czas stand.", "20260715T090000") +
           cet + "END:VCALENDAR\r\n",
       {"2026-07-15T09:00:00+02:00"}},
      {"escaped comma in the definition's TZID",
       "BEGIN:VCALENDAR\r\nBEGIN:VTIMEZONE\r\nTZID:(UTC+07:00) Bangkok\\, Hanoi\r\n"
       "BEGIN:STANDARD\r\nDTSTART:16010101T000000\r\nTZOFFSETFROM:+0700\r\nTZOFFSETTO:+0700\r\n"
       "END:STANDARD\r\nEND:VTIMEZONE\r\n" +
           Meeting("a", "(UTC+07:00) Bangkok, Hanoi", "20260715T090000") + "END:VCALENDAR\r\n",
       {"2026-07-15T09:00:00+07:00"}},
      // The database and the Windows table come first; unknown and undefined falls back.
      {"database name wins over the feed's definition",
       "BEGIN:VCALENDAR\r\n" + Vtimezone("Europe/Berlin", "+0300", "+0400", kUSStd, kUSDst) +
           Meeting("a", "Europe/Berlin", "20260715T090000") + "END:VCALENDAR\r\n",
       {"2026-07-15T09:00:00+02:00"}},
      {"undefined name",
       "BEGIN:VCALENDAR\r\n" + Meeting("a", "tzone://Microsoft/Custom", "20260715T090000") +
           "END:VCALENDAR\r\n",
       {"2026-07-15T09:00:00-04:00"}},
      {"definition without usable parts",
       "BEGIN:VCALENDAR\r\nBEGIN:VTIMEZONE\r\nTZID:Broken\r\nBEGIN:STANDARD\r\nTZOFFSETTO:+0900\r\n"
       "END:STANDARD\r\nEND:VTIMEZONE\r\n" +
           Meeting("a", "Broken", "20260715T090000") + "END:VCALENDAR\r\n",
       {"2026-07-15T09:00:00-04:00"}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Starts(Parse(c.feed, Zone("America/Toronto"))), c.want) << c.name;
  }
}

// Zone names come from feeds: one the program does not carry is never looked for on the file
// system (where any name would do), and is read in the calendar's zone.
TEST(FeedZones, UnknownNamesStayOffTheFileSystem) {
  testing_util::TempDir dir;
  std::filesystem::create_directories(dir / "Feed");
  detail::Transitions plusNine;
  plusNine.any = true;
  plusNine.initial = 9 * 3600;
  for (const char* name : {"Feed/Only", "Feed/Probe"}) {
    ASSERT_TRUE(base::WriteFile(dir / name, detail::TzifData(plusNine)).has_value());
  }
  const char* old = std::getenv("TZDIR");
  std::string saved = old ? old : "";
  setenv("TZDIR", dir.Path().c_str(), 1);
  // The file is there for whoever looks.
  EXPECT_TRUE(base::LoadZone("Feed/Probe").has_value());
  EXPECT_FALSE(resolveTZ("Feed/Only").has_value());
  EXPECT_EQ(Starts(Parse("BEGIN:VCALENDAR\r\n" + Meeting("a", "Feed/Only", "20260302T090000") +
                             "END:VCALENDAR\r\n",
                         Zone("America/Toronto"))),
            (std::vector<std::string>{"2026-03-02T09:00:00-05:00"}));
  if (old) {
    setenv("TZDIR", saved.c_str(), 1);
  } else {
    unsetenv("TZDIR");
  }
}

// Thousands of distinct unknown names do not make the reader forget to use a zone the feed
// defines after them.
TEST(FeedZones, ManyUnknownNamesThenALateDefinition) {
  std::string feed = "BEGIN:VCALENDAR\r\n";
  for (int i = 0; i < 6000; ++i) {
    feed += Meeting(fmt::format("u{}", i), fmt::format("Nowhere {}", i), "20260302T090000");
  }
  feed += Meeting("late", "Late", "20260303T090000");
  feed +=
      "BEGIN:VTIMEZONE\r\nTZID:Late\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
      "TZOFFSETFROM:+0530\r\nTZOFFSETTO:+0530\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
      "END:VCALENDAR\r\n";
  std::vector<Event> events = Parse(feed, Zone("America/Toronto"));
  ASSERT_EQ(events.size(), 6001u);
  EXPECT_EQ(base::FormatRFC3339(events.back().Start), "2026-03-03T09:00:00+05:30");
  EXPECT_EQ(base::FormatRFC3339(events.front().Start), "2026-03-02T09:00:00-05:00");
}

TEST(FeedZones, UtcOffsets) {
  EXPECT_EQ(detail::ParseUtcOffset("+0530"), 19800);
  EXPECT_EQ(detail::ParseUtcOffset("-0800"), -28800);
  EXPECT_EQ(detail::ParseUtcOffset("+013045"), 5445);
  for (const char* bad : {"0530", "+05", "+05:30", "+0560", "+9900", ""}) {
    EXPECT_FALSE(detail::ParseUtcOffset(bad).has_value()) << bad;
  }
}

// Real exported files whose times depend on the feed's own zone definitions; expected local
// times read by hand from each file's VTIMEZONE.
TEST(FeedZones, SharedRealWorldFiles) {
  ALMARA_SHARED_TESTDATA(dir, "real feeds' own zone definitions");
  struct Case {
    const char* file;
    std::vector<std::string> want;
  };
  const Case kCases[] = {
      // "(UTC+07:00) Bangkok, Hanoi, Jakarta": +07:00 all year.
      {"nodeical__exchange-custom-tz.ics", {"2019-04-30T09:00:00+07:00"}},
      // "(UTC-03:00) Brasília": standard time (-03:00) in May.
      {"ical__issue_237_fail_to_parse_timezone_with_non_ascii_tzid.ics",
       {"2017-05-11T13:30:00-03:00"}},
      // "Pacific Time (US & Canada)\, Tijuana" with the pre-2007 rules: summer time in October.
      {"ical4j__tmeher.ics", {"2004-10-11T22:30:00-07:00"}},
      // "GMT +0100 (Standard) / GMT +0200 (Daylight)": July is summer time.
      {"ical__issue_165_missing_event.ics",
       {"2015-07-03T10:00:00+02:00", "2015-07-06T10:00:00+02:00"}},
      // "Canberra, Melbourne, Sydney" (onsets in 2008): March is summer time, +11:00.
      {"ical4j__Standup.ics", {"2009-03-10T09:30:00+11:00", "2009-03-11T09:30:00+11:00"}},
      // "custom_Pacific/Fiji" is no database name behind a prefix; its definition says +12:00.
      {"ical__pacific_fiji.ics", {"2014-08-29T10:00:00+12:00"}},
  };
  for (const Case& c : kCases) {
    auto body = base::ReadFile(dir + "/ics/" + c.file);
    ASSERT_TRUE(body.has_value()) << c.file;
    auto r = ParseICS(*body, "X", Zone("America/Toronto"), Day(Zone("UTC"), 2000, 1, 1),
                      Day(Zone("UTC"), 2030, 1, 1));
    ASSERT_TRUE(r.has_value()) << c.file;
    std::vector<std::string> got = Starts(*r);
    got.resize(std::min(got.size(), c.want.size()));
    EXPECT_EQ(got, c.want) << c.file;
  }
  // "Customized Time Zone" with the US Eastern rules: a weekly 10:35 keeps its wall-clock time
  // across the change of 1 November 2020.
  auto body = base::ReadFile(dir + "/ics/nodeical__bad_ms_tz.ics");
  ASSERT_TRUE(body.has_value());
  auto r = ParseICS(*body, "X", Zone("Europe/Berlin"), Day(Zone("UTC"), 2020, 10, 28),
                    Day(Zone("UTC"), 2020, 11, 6));
  ASSERT_TRUE(r.has_value());
  std::vector<std::string> timed;
  for (const Event& e : *r) {
    if (!e.AllDay && e.Title == "[private]") timed.push_back(base::FormatRFC3339(e.Start));
  }
  EXPECT_EQ(timed,
            (std::vector<std::string>{"2020-10-29T10:35:00-04:00", "2020-11-03T10:35:00-05:00",
                                      "2020-11-05T10:35:00-05:00"}));
}

}  // namespace
}  // namespace cal
