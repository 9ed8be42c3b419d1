/*
 * Pins the exact bytes EncodeJSON and WriteJSON produce, and checks that parse errors give a line
 * and column but none of the text. Each parse case is also given to the throwing parser, so the
 * position ParseJSON reports must match the one the library names.
 */
#include "base/json.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "base/file.h"
#include "testing/temp_dir.h"

namespace base {
namespace {

TEST(Json, OrderedRecordExactBytes) {
  nlohmann::ordered_json j;
  j["title"] = "R&D <sync>";
  j["list"] = nullptr;
  j["empty"] = nlohmann::ordered_json::array();
  j["n"] = 3;
  j["nested"] = {{"b", 1}, {"a", true}};
  EXPECT_EQ(EncodeJSON(j),
            "{\n"
            "  \"title\": \"R\\u0026D \\u003csync\\u003e\",\n"
            "  \"list\": null,\n"
            "  \"empty\": [],\n"
            "  \"n\": 3,\n"
            "  \"nested\": {\n"
            "    \"b\": 1,\n"
            "    \"a\": true\n"
            "  }\n"
            "}");
}

// Plain json sorts keys by byte, so uppercase Alpha comes before alpha, and alpha before zeta.
TEST(Json, MapKeysSortedAndFourSpaceLibraryForm) {
  nlohmann::json j;
  j["zeta"] = "z";
  j["Alpha"] = "a";
  j["alpha"] = {{"x", 1}};
  EXPECT_EQ(EncodeJSON(j, 4),
            "{\n"
            "    \"Alpha\": \"a\",\n"
            "    \"alpha\": {\n"
            "        \"x\": 1\n"
            "    },\n"
            "    \"zeta\": \"z\"\n"
            "}");
}

TEST(Json, InvalidUtf8IsReplacedNotThrown) {
  nlohmann::ordered_json j;
  j["title"] = std::string("bad \xff byte \xe2\x80\xa8 sep");
  EXPECT_EQ(EncodeJSON(j, 2), "{\n  \"title\": \"bad \xef\xbf\xbd byte \\u2028 sep\"\n}");
}

TEST(Json, WriteAndParse) {
  testing_util::TempDir dir;
  nlohmann::json j = {{"a", 1}};
  ASSERT_TRUE(WriteJSON(dir / "x.json", j));
  // Two-space indent and no trailing newline.
  EXPECT_EQ(*ReadFile(dir / "x.json"), "{\n  \"a\": 1\n}");
  EXPECT_EQ((*ParseJSON("{\"a\": [1, 2]}"))["a"][1], 2);
  Result<nlohmann::json> bad = ParseJSON("{\"a\": ");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Is(Code::kInvalid));
}

// A damaged file is described by where it breaks, never by what it holds there: the parser's own
// message quotes the last token, which in config.json is a private link.
TEST(Json, ParseErrorsGiveThePlaceNotTheContents) {
  const std::string link = "https://calendar.google.com/calendar/ical/me/private-5e3r3t/basic.ics";
  struct Case {
    std::string text;
    const char* want;
  } cases[] = {
      {"{\n  \"calendars\": [\n    {\"url\": \"" + link + "\" \"name\": \"Work\"}]}",
       "invalid JSON at line 3, column 90"},
      {"{\"url\": \"" + link, "invalid JSON at line 1, column 79"},  // cut off inside the link
      {"{\"url\": " + link.substr(8) + "}", "invalid JSON at line 1, column 9"},
      {"", "invalid JSON at line 1, column 1"},
      {"{}\n\n  x", "invalid JSON at line 3, column 3"},
  };
  for (const Case& c : cases) {
    Result<nlohmann::json> r = ParseJSON(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message(), c.want) << c.text;
    // The word comes only from the link, so its absence shows that none of the link reaches the
    // message.
    EXPECT_EQ(r.error().message().find("private"), std::string::npos);
    // The place is the one the parser itself names.
    try {
      // Each case must fail here as well; a successful parse is a test failure.
      nlohmann::json ignored = nlohmann::json::parse(c.text);
      ADD_FAILURE() << "parsed: " << ignored;
    } catch (const nlohmann::json::parse_error& e) {
      // Strips the fixed lead-in, leaving "line L, column C" to look for in the library's own
      // message.
      std::string where = r.error().message().substr(std::string("invalid JSON at ").size());
      EXPECT_NE(std::string(e.what()).find("at " + where), std::string::npos)
          << e.what() << " vs " << where;
    }
  }
}

}  // namespace
}  // namespace base
