// Zones that a feed defines itself (VTIMEZONE), for TZIDs the zone database and the Windows
// table do not know: Outlook's "(UTC-05:00) Eastern Time (US & Canada)", "Customized Time
// Zone", names in the user's language. Internal to the ICS reader.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <absl/time/civil_time.h>
#include <absl/time/time.h>

#include "base/time.h"

namespace cal::detail {

// One STANDARD or DAYLIGHT part: from its onset (local wall-clock time) on, TZOFFSETTO applies.
struct VtzPart {
  bool daylight = false;
  std::optional<absl::CivilSecond> start;   // DTSTART
  std::optional<int> offsetFrom, offsetTo;  // seconds east of UTC
  std::string rrule;
  std::vector<std::string> rdates;  // RDATE values, each possibly a comma list
};

struct VtzDef {
  std::string tzid;
  std::vector<VtzPart> parts;
};

// "+0530", "-0800", "+013045" as seconds east of UTC.
std::optional<int> ParseUtcOffset(std::string_view text);

// One change of offset: from `at` on, `offset` applies.
struct Transition {
  absl::Time at;
  int offset = 0;
  bool dst = false;
  int from = 0;  // the offset it changes from, as the definition says
  friend bool operator==(const Transition&, const Transition&) = default;
};

// The definition's changes of offset, ascending, and the offset before the first of them.
struct Transitions {
  bool any = false;  // the definition had a usable part
  int initial = 0;
  std::vector<Transition> list;
};
Transitions TransitionsOf(const VtzDef& def);

// A zone that behaves exactly like the definition. A database zone is preferred when its
// offsets equal the definition's throughout [from, to): first `preferred`, then the zones the
// Windows table names. Otherwise a fixed-offset zone, or a zone built from the definition.
// None when the definition has no usable part.
std::optional<absl::TimeZone> ZoneFromDefinition(const VtzDef& def, const absl::TimeZone& preferred,
                                                 absl::Time from, absl::Time to);

// True when `z` has the definition's offsets throughout [from, to), or the definition has no
// usable part.
bool DefinitionMatches(const VtzDef& def, const absl::TimeZone& z, absl::Time from, absl::Time to);

// The distinct zones the Windows table names, in table order.
const std::vector<std::string>& WindowsZoneTargets();

// TZif (version 2) bytes for the given changes of offset.
std::string TzifData(const Transitions& t);

}  // namespace cal::detail
