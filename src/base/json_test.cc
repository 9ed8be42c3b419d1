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
  EXPECT_EQ(*ReadFile(dir / "x.json"), "{\n  \"a\": 1\n}");
  EXPECT_EQ((*ParseJSON("{\"a\": [1, 2]}"))["a"][1], 2);
  Result<nlohmann::json> bad = ParseJSON("{\"a\": ");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Is(Code::kInvalid));
}

}  // namespace
}  // namespace base
