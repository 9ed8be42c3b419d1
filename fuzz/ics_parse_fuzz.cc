// ParseICS on arbitrary bytes, over a wide window so recurrence expansion runs too.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cal/ics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const absl::TimeZone zone = *base::LoadZone("America/Toronto");
  static const base::Time from = base::Time::FromCivil(absl::CivilSecond(2020, 1, 1, 0, 0, 0), zone);
  static const base::Time to = base::Time::FromCivil(absl::CivilSecond(2030, 1, 1, 0, 0, 0), zone);
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto events = cal::ParseICS(text, "Fuzz", zone, from, to);
  if (events) {
    for (const cal::Event& e : *events) {
      if (!e.Overlaps(from, to)) __builtin_trap();  // only meetings of the window come back
    }
  }
  return 0;
}
