/*
 * Pins the exact bytes the encoders write, the round trip through the decoders, and the decoders'
 * type errors. Whole-file expectations fix key order and which keys are omitted, so any change to
 * either fails here. Times are built on the America/Toronto wall clock, so March 2026 values print
 * with -05:00.
 */
#include "cal/records.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "base/json.h"

namespace cal {
namespace {

// Seconds are always zero. LoadZone's result is dereferenced without a check.
base::Time Toronto(int y, int mo, int d, int h, int mi) {
  return base::Time::FromCivil(absl::CivilSecond(y, mo, d, h, mi, 0),
                               *base::LoadZone("America/Toronto"));
}

TEST(Records, ConfigBytes) {
  // The zero-valued busyMedium, busyHigh, density and refreshMode are absent, and the empty
  // calendar list is written as null.
  EXPECT_EQ(base::EncodeJSON(ToJSON(Config::Defaults())),
            "{\n"
            "  \"timezone\": \"America/Toronto\",\n"
            "  \"weekStart\": \"monday\",\n"
            "  \"calendars\": null\n"
            "}");
  Config c = Config::Defaults();
  c.Calendars = {{"Work", "https://example.com/a.ics?x=1&y=<2>"}};
  c.BusyMedium = 3;
  // Goes through Number: a whole density prints as 1, not 1.0. The check after it shows 1.25 keeps
  // its fraction.
  c.Density = 1;
  c.RefreshMode = "fast";
  EXPECT_EQ(base::EncodeJSON(ToJSON(c)),
            "{\n"
            "  \"timezone\": \"America/Toronto\",\n"
            "  \"weekStart\": \"monday\",\n"
            "  \"calendars\": [\n"
            "    {\n"
            "      \"name\": \"Work\",\n"
            "      \"url\": \"https://example.com/a.ics?x=1\\u0026y=\\u003c2\\u003e\"\n"
            "    }\n"
            "  ],\n"
            "  \"busyMedium\": 3,\n"
            "  \"density\": 1,\n"
            "  \"refreshMode\": \"fast\"\n"
            "}");
  c.Density = 1.25;
  EXPECT_NE(base::EncodeJSON(ToJSON(c)).find("\"density\": 1.25"), std::string::npos);
}

TEST(Records, EventAndStateBytes) {
  Event e{.ID = "local-00112233aabbccdd",
          .Title = "Plan",
          .Start = Toronto(2026, 3, 2, 9, 30),
          .End = Toronto(2026, 3, 2, 10, 0),
          .Source = "Local"};
  // AllDay is false and Location empty, so neither key appears.
  EXPECT_EQ(base::EncodeJSON(EventsToJSON({e})),
            "[\n"
            "  {\n"
            "    \"id\": \"local-00112233aabbccdd\",\n"
            "    \"title\": \"Plan\",\n"
            "    \"start\": \"2026-03-02T09:30:00-05:00\",\n"
            "    \"end\": \"2026-03-02T10:00:00-05:00\",\n"
            "    \"source\": \"Local\"\n"
            "  }\n"
            "]");
  e.AllDay = true;
  e.Location = "Room 1";
  std::string allDay = base::EncodeJSON(ToJSON(e));
  // Once set, allDay and location sit between end and source.
  EXPECT_NE(allDay.find("\"end\": \"2026-03-02T10:00:00-05:00\",\n  \"allDay\": true,\n  "
                        "\"location\": \"Room 1\",\n  \"source\""),
            std::string::npos)
      << allDay;

  State s;
  s.LastSync = Toronto(2026, 3, 2, 8, 0);
  s.Sources = {{.Name = "Work",
                .OK = false,
                .Error = "HTTP 404",
                .Events = 0,
                .When = Toronto(2026, 3, 2, 8, 0)}};
  // Inserted out of order; the expected text lists 2026 first because the map sorts its keys.
  s.Notebooks["2027"] = {"u2", "move", Toronto(2026, 3, 1, 8, 0), "ab"};
  s.Notebooks["2026"] = {"u1", "paperpro", Toronto(2026, 3, 1, 8, 0), "cd"};
  EXPECT_EQ(base::EncodeJSON(ToJSON(s)),
            "{\n"
            "  \"lastSync\": \"2026-03-02T08:00:00-05:00\",\n"
            "  \"sources\": [\n"
            "    {\n"
            "      \"name\": \"Work\",\n"
            "      \"ok\": false,\n"
            "      \"error\": \"HTTP 404\",\n"
            "      \"events\": 0,\n"
            "      \"when\": \"2026-03-02T08:00:00-05:00\"\n"
            "    }\n"
            "  ],\n"
            "  \"notebooks\": {\n"
            "    \"2026\": {\n"
            "      \"uuid\": \"u1\",\n"
            "      \"device\": \"paperpro\",\n"
            "      \"updated\": \"2026-03-01T08:00:00-05:00\",\n"
            "      \"hash\": \"cd\"\n"
            "    },\n"
            "    \"2027\": {\n"
            "      \"uuid\": \"u2\",\n"
            "      \"device\": \"move\",\n"
            "      \"updated\": \"2026-03-01T08:00:00-05:00\",\n"
            "      \"hash\": \"ab\"\n"
            "    }\n"
            "  }\n"
            "}");
  // A default State writes the zero time as year 1 in UTC, sources as null and notebooks as an
  // empty object. It writes no pendingNotebooks or shareNotes key.
  EXPECT_EQ(base::EncodeJSON(ToJSON(State{})),
            "{\n  \"lastSync\": \"0001-01-01T00:00:00Z\",\n  \"sources\": null,\n"
            "  \"notebooks\": {}\n}");
}

// A new notebook being installed is written after the installed ones, only while there is one,
// and read back; a reader that knows nothing of it reads the rest as before.
TEST(Records, PendingNotebookRoundTrip) {
  State s;
  s.pending["2026"] = {"u3", "paperpro", Toronto(2026, 3, 1, 8, 0), "ef"};
  const std::string text = base::EncodeJSON(ToJSON(s));
  // pendingNotebooks comes right after the empty notebooks object.
  EXPECT_NE(text.find("  \"notebooks\": {},\n  \"pendingNotebooks\": {\n    \"2026\": {\n"
                      "      \"uuid\": \"u3\",\n"),
            std::string::npos)
      << text;
  State back;
  ASSERT_TRUE(FromJSON(nlohmann::json::parse(text), back));
  ASSERT_EQ(back.pending.size(), 1u);
  EXPECT_EQ(back.pending["2026"].UUID, "u3");
  EXPECT_EQ(back.pending["2026"].Hash, "ef");
  EXPECT_TRUE(back.Notebooks.empty());

  // A damaged time is named by its key, never quoted: these errors reach logs.
  State bad;
  // The value is a string, so the string read passes and only the time parse fails. The message
  // names the key but not the text.
  base::Status st = FromJSON(nlohmann::json::parse(R"({"lastSync": "https://x/private-1"})"), bad);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "\"lastSync\": want an RFC 3339 time");
}

TEST(Records, DecodeRoundTripAndTypeErrors) {
  Event e{.ID = "x",
          .Title = "T",
          .Start = Toronto(2026, 3, 2, 9, 30),
          .End = Toronto(2026, 3, 2, 10, 0),
          .AllDay = true,
          .Location = "L",
          .Source = "S"};
  Event back;
  ASSERT_TRUE(FromJSON(nlohmann::json::parse(base::EncodeJSON(ToJSON(e))), back));
  EXPECT_EQ(base::EncodeJSON(ToJSON(back)), base::EncodeJSON(ToJSON(e)));
  // The -05:00 offset survives the round trip as -18000 seconds.
  EXPECT_EQ(back.Start.OffsetSeconds(), -5 * 3600);

  // These fail for a string field given a number, a list given an object, and a bad field inside a
  // list item. They also fail for a whole number given 1.5, a number given text, and a top-level
  // array, which Fields rejects in its constructor.
  const char* bad[] = {
      R"({"timezone": 5})",
      R"({"calendars": {"name": "x"}})",
      R"({"calendars": [{"name": 1}]})",
      R"({"busyMedium": 1.5})",
      R"({"density": "big"})",
      R"([1, 2])",
  };
  for (const char* text : bad) {
    Config c;
    base::Status st = FromJSON(nlohmann::json::parse(text), c);
    EXPECT_FALSE(st) << text;
  }
  Config partial;
  // Unknown keys are ignored, and decoding applies no defaults: the absent timezone stays empty.
  ASSERT_TRUE(FromJSON(nlohmann::json::parse(R"({"weekStart": "Sunday", "extra": 1})"), partial));
  EXPECT_EQ(partial.WeekStart, "Sunday");
  EXPECT_EQ(partial.Timezone, "");

  std::map<std::string, Assignment> blocks;
  ASSERT_TRUE(
      BlocksFromJSON(nlohmann::json::parse(R"({"2026-03-02": {"a": 0}, "d": {}})"), blocks));
  EXPECT_EQ(blocks["2026-03-02"].at("a"), 0);
  EXPECT_TRUE(blocks["d"].empty());
  // A slot that is not a whole number fails the whole decode.
  EXPECT_FALSE(BlocksFromJSON(nlohmann::json::parse(R"({"d": {"a": "zero"}})"), blocks));
}

}  // namespace
}  // namespace cal
