// The ICS reader's building blocks: lines, properties, escapes, dates, zones, durations, keys.
#include "cal/ics.h"

#include <gtest/gtest.h>

namespace cal {
namespace {

absl::TimeZone Zone(const char* name) {
  auto z = base::LoadZone(name);
  EXPECT_TRUE(z.has_value()) << name;
  return z ? *z : absl::UTCTimeZone();
}

// Each case pairs raw feed text with the lines unfold should yield. CR LF, a lone LF and a lone CR
// each end a line, and empty lines are dropped. A BOM is stripped only at the very start. A line
// beginning with a space or tab continues the previous one, losing just that first character. A
// first line that starts with a space stays as it is.
TEST(Unfold, LineEndsFoldsAndBOM) {
  using V = std::vector<std::string>;
  struct Case {
    std::string in;
    V want;
  };
  const Case kCases[] = {
      {"A\r\nB\nC\rD", V{"A", "B", "C", "D"}},
      {"\xEF\xBB\xBF"
       "A\r\n\r\n\nB",
       V{"A", "B"}},
      {"SUMMARY:Long\r\n  title\r\n\tend", V{"SUMMARY:Long title"
                                             "end"}},
      {" lead\r\n cont", V{" lead"
                           "cont"}},
      // An empty line between a line and its continuation does not break the fold.
      {"A\r\n\r\n b", V{"Ab"}},
      {"", V{}},
      {"B\xEF\xBB\xBF", V{"B\xEF\xBB\xBF"}},
  };
  for (const Case& c : kCases) EXPECT_EQ(unfold(c.in), c.want) << c.in;
}

TEST(SplitProp, NamesParamsAndQuotedColons) {
  // Property and parameter names come back upper-cased and parameter values lose their quotes. The
  // value starts after the first colon that is outside quotes.
  Prop p = splitProp("dtStart;tzid=\"Europe/Paris\";VALUE=DATE-TIME:20260101T090000");
  EXPECT_EQ(p.name, "DTSTART");
  EXPECT_EQ(p.params, (Params{{"TZID", "Europe/Paris"}, {"VALUE", "DATE-TIME"}}));
  EXPECT_EQ(p.value, "20260101T090000");

  // The colon inside the quoted ALTREP does not end the name. The repeated X keeps its last value,
  // since ParseParams assigns each one over the one before. The value keeps its later colon and
  // its trailing space.
  p = splitProp("LOCATION;ALTREP=\"http://x.test/a:b\";X=1;X=2;junk:Room: 1 ");
  EXPECT_EQ(p.name, "LOCATION");
  EXPECT_EQ(p.params, (Params{{"ALTREP", "http://x.test/a:b"}, {"X", "2"}}));
  EXPECT_EQ(p.value, "Room: 1 ");

  // With no colon the whole line, semicolon included, becomes the upper-cased name, because
  // CutProp ignores the semicolon when hasColon is false.
  p = splitProp("no colon;here");
  EXPECT_EQ(p.name, "NO COLON;HERE");
  EXPECT_TRUE(p.params.empty());
  EXPECT_EQ(p.value, "");
}

TEST(Unescape, Escapes) {
  // Backslash-comma, backslash-semicolon and double backslash become their character, and
  // backslash-n in either case becomes a space. An unknown escape such as backslash-x is kept as
  // written, and the result is trimmed of ASCII whitespace.
  EXPECT_EQ(unescape("  Lunch\\, then\\nwalk\\; \\\\ok\\x  "), "Lunch, then walk; \\ok\\x");
  EXPECT_EQ(unescape("A\\NB"), "A B");
  // A lone trailing backslash has no following character, so it is copied unchanged.
  EXPECT_EQ(unescape("trailing\\"), "trailing\\");
}

TEST(ParseDT, Forms) {
  // Toronto is at -05:00 until 8 March 2026 and at -04:00 after it, which is why 5 March and 10
  // March show different offsets.
  absl::TimeZone tor = Zone("America/Toronto");
  struct Case {
    const char* value;
    Params params;
    const char* want;  // RFC 3339 in the result's zone, or "" for an error
    bool allDay;
  };
  const Case kCases[] = {
      {"20260310", {}, "2026-03-10T00:00:00-04:00", true},
      // A value is read by its shape, whatever VALUE says.
      {"20260305T000000", {{"VALUE", "date"}}, "2026-03-05T00:00:00-05:00", false},
      {"20260305T093000", {{"VALUE", "DATE"}}, "2026-03-05T09:30:00-05:00", false},
      // A UTC time is expressed in the default zone.
      {"20260305T140000Z", {}, "2026-03-05T09:00:00-05:00", false},
      {" 20260305T140000Z ", {}, "2026-03-05T09:00:00-05:00", false},
      {"20260305T090000", {}, "2026-03-05T09:00:00-05:00", false},
      {"20260305T090000",
       {{"TZID", "W. Europe Standard Time"}},
       "2026-03-05T09:00:00+01:00",
       false},
      {"20260305T090000", {{"TZID", "\"Europe/Paris\""}}, "2026-03-05T09:00:00+01:00", false},
      {"20260705T090000",
       {{"TZID", "/citadel.org/20190914_1/Europe/London"}},
       "2026-07-05T09:00:00+01:00",
       false},
      {"20260305T090000", {{"TZID", "Nowhere/Special"}}, "2026-03-05T09:00:00-05:00", false},
      // Dates ignore TZID.
      {"20260305", {{"TZID", "Asia/Tokyo"}}, "2026-03-05T00:00:00-05:00", true},
      {"2026030", {}, "", false},
      {"20260230", {}, "", false},
      {"20261301T000000", {}, "", false},
      {"20260305T250000", {}, "", false},
      {"20260305 090000", {}, "", false},
      {"20260305T0900", {}, "", false},
      {"", {}, "", false},
      {"X", {{"VALUE", "DATE"}}, "", false},
  };
  for (const Case& c : kCases) {
    auto r = parseDT(c.value, c.params, tor);
    // An empty want means parseDT must fail.
    if (!*c.want) {
      EXPECT_FALSE(r.has_value()) << c.value;
      continue;
    }
    ASSERT_TRUE(r.has_value()) << c.value;
    EXPECT_EQ(base::FormatRFC3339(r->at), c.want) << c.value;
    EXPECT_EQ(r->allDay, c.allDay) << c.value;
  }
}

TEST(ResolveTZ, Names) {
  struct Case {
    const char* tzid;
    const char* want;  // "" for none
  };
  const Case kCases[] = {
      {"Europe/Berlin", "Europe/Berlin"},
      {"\"America/New_York\"", "America/New_York"},
      {"Eastern Standard Time", "America/Toronto"},
      {"Romance Standard Time", "Europe/Paris"},
      {"UTC", "UTC"},
      {"/mozilla.org/20050126_1/America/New_York", "America/New_York"},
      {"/softwarestudio.org/Olson_20011030_5/America/Chicago", "America/Chicago"},
      // A trailing single part alone is never tried.
      {"/vendor/Tokyo", ""},
      {"Nowhere", ""},
      {"", ""},
      {"../../etc/passwd", ""},
      {"/etc/localtime", ""},
  };
  for (const Case& c : kCases) {
    auto z = resolveTZ(c.tzid);
    if (!*c.want) {
      EXPECT_FALSE(z.has_value()) << c.tzid;
    } else {
      ASSERT_TRUE(z.has_value()) << c.tzid;
      EXPECT_EQ(z->name(), c.want) << c.tzid;
    }
  }
}

TEST(ParseDuration, Forms) {
  struct Case {
    const char* text;
    absl::Duration want;
    bool ok;
  };
  const Case kCases[] = {
      {"PT1H30M", absl::Minutes(90), true},
      {"P1W", absl::Hours(24 * 7), true},
      {"-P1DT12H", -absl::Hours(36), true},
      {"+PT15S", absl::Seconds(15), true},
      {"P2D", absl::Hours(48), true},
      {"PT1H5", absl::Hours(1), true},  // digits left pending are ignored
      {"P", absl::ZeroDuration(), true},
      {"P1M", {}, false},  // months are not supported
      {"P1H", {}, false},
      {"1H", {}, false},
      {"PT1X", {}, false},
      {"", {}, false},
  };
  for (const Case& c : kCases) {
    auto d = parseDuration(c.text);
    ASSERT_EQ(d.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(*d, c.want) << c.text;
    }
  }
  // The message quotes the text after its sign is stripped, because the lambda reads text by
  // reference once remove_prefix has run; the Y falls to the default branch.
  EXPECT_EQ(parseDuration("-P1Y").error().message(), "bad duration \"P1Y\"");
}

TEST(InstKey, DatesAndInstants) {
  absl::TimeZone tor = Zone("America/Toronto");
  // 23:30 in Toronto is 04:30 UTC on the 6th. The all-day key still reads the 5th from the time's
  // own zone, while the timed key is Unix seconds.
  base::Time t = base::Time::FromCivil(absl::CivilSecond(2026, 3, 5, 23, 30, 0), tor);
  EXPECT_EQ(instKey(t, true), "20260305");
  EXPECT_EQ(instKey(t, false), std::to_string(t.Unix()));
  // The same moment in another zone has the same timed key.
  EXPECT_EQ(instKey(t.In(absl::UTCTimeZone()), false), instKey(t, false));
}

}  // namespace
}  // namespace cal
