// Zones registered at run time from TZif bytes.
#include <gtest/gtest.h>

#include <absl/time/civil_time.h>

#include "base/time.h"

namespace base {
namespace {

void Put32(std::string& s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// A TZif v2 zone at +01:00 that moves to +02:00 at 2026-03-29T01:00:00Z.
std::string OneChange() {
  auto header = [](std::string& s, uint32_t timecnt, uint32_t typecnt) {
    s += "TZif2";
    s.append(15, '\0');
    for (uint32_t v : {0u, 0u, 0u, timecnt, typecnt, 1u}) Put32(s, v);
  };
  std::string s;
  header(s, 0, 1);
  Put32(s, 3600);
  s.append(3, '\0');
  header(s, 1, 2);
  int64_t at = 1774746000;  // 2026-03-29T01:00:00Z
  for (int i = 7; i >= 0; --i) s.push_back(static_cast<char>((at >> (8 * i)) & 0xff));
  s.push_back(1);
  Put32(s, 3600);
  s += '\0';
  s += '\0';
  Put32(s, 7200);
  s += '\1';
  s += '\0';
  s += '\0';
  s += "\n\n";
  return s;
}

TEST(ZoneRegistry, RegisteredZonesLoad) {
  RegisterZoneData("Almara/Test-One", OneChange());
  auto z = LoadZone("Almara/Test-One");
  ASSERT_TRUE(z.has_value());
  absl::Time before =
      absl::FromCivil(absl::CivilSecond(2026, 3, 29, 0, 59, 59), absl::UTCTimeZone());
  EXPECT_EQ(z->At(before).offset, 3600);
  EXPECT_EQ(z->At(before + absl::Seconds(1)).offset, 7200);
  EXPECT_EQ(z->At(before + absl::Hours(24 * 200)).offset, 7200);
  EXPECT_EQ(z->At(before - absl::Hours(24 * 200)).offset, 3600);
  // A second registration under the same name does not replace the first.
  RegisterZoneData("Almara/Test-One", "junk");
  EXPECT_EQ(LoadZone("Almara/Test-One")->At(before).offset, 3600);
  // Bytes that are not TZif do not make a zone.
  RegisterZoneData("Almara/Test-Junk", "not tzif");
  EXPECT_FALSE(LoadZone("Almara/Test-Junk").has_value());
  // A name looked up before it was registered stays unknown: the zone library remembers.
  EXPECT_FALSE(LoadZone("Almara/Test-Late").has_value());
  RegisterZoneData("Almara/Test-Late", OneChange());
  EXPECT_FALSE(LoadZone("Almara/Test-Late").has_value());
}

}  // namespace
}  // namespace base
