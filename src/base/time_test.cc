/*
 * Tests the default Time, formatting across zones and fractions, parse round trips and rejections,
 * and zone loading with the system database pointed nowhere. It also tests how skipped and
 * repeated wall-clock times resolve, and how the local zone follows the file LOCALTIME names. The
 * tests change TZDIR, TZ and LOCALTIME in the process environment and undo those changes at the
 * end.
 */
#include "base/time.h"

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Time, DefaultIsZeroInstant) {
  Time t;
  EXPECT_TRUE(t.IsZero());
  // The zero instant is in UTC, whose offset is 0, so it prints "Z".
  EXPECT_EQ(FormatRFC3339(t), "0001-01-01T00:00:00Z");
}

TEST(Time, FormatTable) {
  // Dereferencing the Result assumes the zone loads; a failed load fails the test here.
  absl::TimeZone toronto = *LoadZone("America/Toronto");
  absl::TimeZone kolkata = *LoadZone("Asia/Kolkata");
  struct Case {
    Time t;
    const char* want;
  } cases[] = {
      {Time::FromCivil(absl::CivilSecond(2026, 3, 2, 9, 30, 0), toronto),
       "2026-03-02T09:30:00-05:00"},
      {Time::FromCivil(absl::CivilSecond(2026, 7, 2, 9, 30, 0), toronto),
       "2026-07-02T09:30:00-04:00"},
      {Time::FromCivil(absl::CivilSecond(2026, 7, 2, 9, 30, 0), kolkata),
       "2026-07-02T09:30:00+05:30"},
      {Time::FromCivil(absl::CivilSecond(2026, 1, 1, 0, 0, 0), absl::FixedTimeZone(0)),
       "2026-01-01T00:00:00Z"},
      {Time(absl::FromUnixMillis(1500), absl::UTCTimeZone()), "1970-01-01T00:00:01.5Z"},
      {Time(absl::FromUnixNanos(1), absl::UTCTimeZone()), "1970-01-01T00:00:00.000000001Z"},
  };
  // Toronto is -05:00 in March and -04:00 in July, and Kolkata is +05:30 all year. Offset 0 prints
  // "Z", not "+00:00", and 1500 ms prints ".5" with its trailing zeros trimmed.
  for (const Case& c : cases) EXPECT_EQ(FormatRFC3339(c.t), c.want);
}

TEST(Time, ParseRoundTripsWithFixedOffset) {
  for (const char* text : {"2026-03-02T09:30:00-05:00", "2026-07-02T09:30:00+05:30",
                           "0001-01-01T00:00:00Z", "2026-01-01T10:00:00.25Z"}) {
    Result<Time> t = ParseRFC3339(text);
    ASSERT_TRUE(t) << text;
    EXPECT_EQ(FormatRFC3339(*t), text);
  }
  EXPECT_TRUE(ParseRFC3339("0001-01-01T00:00:00Z")->IsZero());
  // The parsed Time carries the fixed zone built from "-05:00".
  EXPECT_EQ(ParseRFC3339("2026-03-02T09:30:00-05:00")->OffsetSeconds(), -5 * 3600);
}

TEST(Time, ParseRejects) {
  // In order, these fail because the text is empty, has a date only, names 30 February, has hour
  // 25, has no offset, has a one-digit offset hour, has text after the "Z", and has a dot with no
  // digits.
  for (const char* text :
       {"", "2026-03-02", "2026-02-30T00:00:00Z", "2026-03-02T25:00:00Z", "2026-03-02T09:30:00",
        "2026-03-02T09:30:00+5:00", "2026-03-02T09:30:00Zjunk", "2026-03-02T09:30:00.Z"}) {
    Result<Time> t = ParseRFC3339(text);
    EXPECT_FALSE(t) << text;
    if (!t) {
      EXPECT_TRUE(t.error().Is(Code::kInvalid));
    }
  }
}

TEST(Time, ZonesResolveWithoutSystemDatabase) {
  // Point the system lookup somewhere empty: the embedded copy must still serve every zone.
  ::setenv("TZDIR", "/nonexistent-zoneinfo", 1);
  // More than 300 names shows the table is more than a handful of entries.
  EXPECT_GT(EmbeddedZoneCount(), 300u);
  // This mixes a canonical zone, a half-hour daylight zone, a link name and a rule-based name.
  for (const char* name : {"Europe/Berlin", "Australia/Lord_Howe", "US/Eastern", "EST5EDT"}) {
    EXPECT_TRUE(LoadZone(name)) << name;
  }
  absl::TimeZone berlin = *LoadZone("Europe/Berlin");
  // Berlin in July is two hours ahead of UTC.
  EXPECT_EQ(Time::FromCivil(absl::CivilSecond(2026, 7, 1, 12, 0, 0), berlin).OffsetSeconds(), 7200);
  // Links are stored once with their target: each name must still find its own zone's rules.
  struct Case {
    const char* name;
    int januaryOffset, julyOffset;
  };
  // Link and target pairs (US/Eastern and America/New_York, Asia/Calcutta and Asia/Kolkata) must
  // give the same offsets. Lord Howe is +11 in the southern summer and +10:30 in winter.
  for (const Case& c :
       {Case{"US/Eastern", -5 * 3600, -4 * 3600}, Case{"America/New_York", -5 * 3600, -4 * 3600},
        Case{"Asia/Calcutta", 19800, 19800}, Case{"Asia/Kolkata", 19800, 19800},
        Case{"Australia/Lord_Howe", 11 * 3600, 10 * 3600 + 1800}, Case{"Europe/Lisbon", 0, 3600},
        Case{"Africa/Abidjan", 0, 0}, Case{"Pacific/Kiritimati", 14 * 3600, 14 * 3600}}) {
    absl::TimeZone z = *LoadZone(c.name);
    EXPECT_EQ(Time::FromCivil(absl::CivilSecond(2026, 1, 15, 12, 0, 0), z).OffsetSeconds(),
              c.januaryOffset)
        << c.name;
    EXPECT_EQ(Time::FromCivil(absl::CivilSecond(2026, 7, 15, 12, 0, 0), z).OffsetSeconds(),
              c.julyOffset)
        << c.name;
  }
  // Empty, unknown, an absolute path, a ".." path and "localtime" are all refused by LoadZone with
  // kNotFound.
  for (const char* name : {"", "Nowhere/Special", "/etc/passwd", "../zoneinfo/UTC", "localtime"}) {
    Result<absl::TimeZone> z = LoadZone(name);
    EXPECT_FALSE(z) << name;
    if (!z) {
      EXPECT_TRUE(z.error().Is(Code::kNotFound));
    }
  }
  ::unsetenv("TZDIR");
}

TEST(Time, SkippedWallClockMovesForwardByTheGap) {
  absl::TimeZone berlin = *LoadZone("Europe/Berlin");
  absl::TimeZone lhi = *LoadZone("Australia/Lord_Howe");  // a half-hour change
  struct Case {
    absl::TimeZone zone;
    absl::CivilSecond wall;
    const char* want;
  };
  // In Berlin, clocks jump from 02:00 to 03:00, so 02:00 itself is skipped and becomes 03:00,
  // while 03:00 exists as written. On Lord Howe the gap is half an hour, so 02:15 becomes 02:45.
  const Case cases[] = {
      {berlin, absl::CivilSecond(2024, 3, 31, 2, 30, 0), "2024-03-31T03:30:00+02:00"},
      {berlin, absl::CivilSecond(2024, 3, 31, 2, 0, 0), "2024-03-31T03:00:00+02:00"},
      {berlin, absl::CivilSecond(2024, 3, 31, 3, 0, 0), "2024-03-31T03:00:00+02:00"},
      // Repeated: the first of the two.
      {berlin, absl::CivilSecond(2024, 10, 27, 2, 30, 0), "2024-10-27T02:30:00+02:00"},
      {lhi, absl::CivilSecond(2024, 10, 6, 2, 15, 0), "2024-10-06T02:45:00+11:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatRFC3339(Time::FromCivil(c.wall, c.zone)), c.want);
    // FromWallClock and FromCivil must give the same instant.
    EXPECT_EQ(FromWallClock(c.wall, c.zone), Time::FromCivil(c.wall, c.zone).at());
  }
}

// The machine's zone comes from the local zone file: a link into the zone database (read by the
// zone's name) or a zone file of its own.
TEST(Time, LocalZoneFollowsTheLocalZoneFile) {
  // TZ would name the zone directly, so it is cleared and the zone comes from the LOCALTIME file;
  // the saved value is restored afterwards.
  const char* tz = std::getenv("TZ");
  const std::string savedTz = tz ? tz : "";
  ::unsetenv("TZ");
  // The process id keeps concurrent runs apart, and remove_all clears anything a crashed run left
  // behind.
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("almara-localtime-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // A link to a database path that need not exist on this machine.
  std::filesystem::create_symlink("/usr/share/zoneinfo/Asia/Tokyo", dir / "link");
  // A relative link through the posix tree.
  std::filesystem::create_symlink("../zoneinfo/posix/Asia/Kolkata", dir / "relative");
  // A plain copy of a zone file.
  std::filesystem::copy_file("/usr/share/zoneinfo/America/Sao_Paulo", dir / "copy");
  // At this instant Tokyo is +9, Kolkata is +5:30 and São Paulo is -3, the offsets each file must
  // give.
  const absl::Time when = absl::FromUnixSeconds(1'700'000'000);  // November 2023
  const std::pair<const char*, int> cases[] = {
      {"link", 9 * 3600}, {"relative", 5 * 3600 + 1800}, {"copy", -3 * 3600}};
  for (auto [file, offset] : cases) {
    ::setenv("LOCALTIME", (dir / file).c_str(), 1);
    EXPECT_EQ(LocalZone().At(when).offset, offset) << file;
  }
  ::unsetenv("LOCALTIME");
  // TZ is set back only if it was set before; otherwise it stays unset.
  if (tz) ::setenv("TZ", savedTz.c_str(), 1);
  std::filesystem::remove_all(dir);
  // Paths are still refused by name.
  EXPECT_FALSE(LoadZone("/etc/localtime"));
}

}  // namespace
}  // namespace base
