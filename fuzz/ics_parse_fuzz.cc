// ParseICS on arbitrary bytes, over a wide window so recurrence expansion runs too.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cal/ics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const absl::TimeZone kZone = *base::LoadZone("America/Toronto");
  static const base::Time kFrom =
      base::Time::FromCivil(absl::CivilSecond(2020, 1, 1, 0, 0, 0), kZone);
  static const base::Time kTo =
      base::Time::FromCivil(absl::CivilSecond(2030, 1, 1, 0, 0, 0), kZone);
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto events = cal::ParseICS(text, "Fuzz", kZone, kFrom, kTo);
  if (events) {
    for (const cal::Event& e : *events) {
      if (!e.Overlaps(kFrom, kTo)) __builtin_trap();  // only meetings of the window come back
    }
  }
  return 0;
}
