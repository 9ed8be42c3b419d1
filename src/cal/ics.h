// The ICS reader: turns the bytes of one iCalendar feed into the meetings inside a window.
//
// The reader is lenient: apart from a body that does not begin as an iCalendar object, nothing
// is reported; a property it cannot read is skipped and a meeting without a readable start is
// dropped. It is pure and thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <absl/time/time.h>

#include "base/error.h"
#include "base/time.h"
#include "cal/event.h"

namespace cal {

// The most meetings one feed may yield within the window. A few thousand never-ending daily
// rules would otherwise expand to millions of meetings and gigabytes, at every start too.
inline constexpr size_t kMaxFeedMeetings = 100000;

// The most recurrence work one feed may cost: periods and candidate occurrences of all its
// rules together. Real feeds use a small part of it (a daily meeting over the three-year window
// costs about 2,200, a 25 MB export of 20,000 meetings about 90,000, 20,000 meetings a third
// of them recurring about 375,000); a feed of thousands of minutely rules stops here, in a
// fraction of a second.
inline constexpr int64_t kMaxFeedExpansion = 1'000'000;

// The meetings of `data` that touch [from, to), in meeting order, each with Source = `source`.
// `zone` is the store's zone: dates, UTC times and unknown TZIDs are expressed in it (a series
// whose start is a UTC time keeps its UTC time). Fails with "not an iCalendar feed" when the
// first line (after any white space) is not BEGIN:VCALENDAR. At most `maxMeetings`
// are returned: the earliest by start (a feed over the bound costs no more than the bound);
// `*truncated` (when given) tells whether any were left out, also by the bound of
// kMaxFeedExpansion or by `deadline`, after which no more recurrences are expanded.
base::Result<std::vector<Event>> ParseICS(std::string_view data, std::string_view source,
                                          const absl::TimeZone& zone, const base::Time& from,
                                          const base::Time& to,
                                          size_t maxMeetings = kMaxFeedMeetings,
                                          bool* truncated = nullptr,
                                          absl::Time deadline = absl::InfiniteFuture());

// --- The reader's building blocks, exposed for tests and tools. ---

// Logical lines: line ends normalised, a leading byte order mark dropped, empty lines dropped,
// folded continuation lines (leading space or tab) joined without that first character.
std::vector<std::string> unfold(std::string_view text);

// Property parameters by upper-case name; later parameters of the same name win.
using Params = std::map<std::string, std::string>;

struct Prop {
  std::string name;  // upper case
  Params params;
  std::string value;  // everything after the first unquoted ':', untrimmed; when a quote is
                      // never closed, after the first ':' behind it
};
Prop splitProp(std::string_view line);

// "\n"/"\N" -> space, "\," -> ",", "\;" -> ";", "\\" -> "\", then trimmed.
std::string unescape(std::string_view text);

struct DateTime {
  base::Time at;
  bool allDay = false;
};
// A DATE or DATE-TIME value, told apart by its shape (VALUE=DATE on a date-time is a writer's
// slip). Dates are 00:00 in `zone` (all-day); values ending in "Z" are UTC instants expressed in
// `zone`; other times are read in the TZID's zone (kept) or in `zone`; a time the clocks skip
// moves forward by the gap.
base::Result<DateTime> parseDT(std::string_view value, const Params& params,
                               const absl::TimeZone& zone);

// The zone a TZID names: a database name, a Windows zone name, or a database name behind a
// vendor prefix ("/vendor/v1/America/New_York"). Empty when none is known.
std::optional<absl::TimeZone> resolveTZ(std::string_view tzid);

// "P1W", "PT1H30M", "-P1DT12H". Months and years are not supported ("bad duration %q").
base::Result<absl::Duration> parseDuration(std::string_view text);

// Identity of an occurrence for overrides and exclusions: yyyymmdd of t's date in t's zone for
// an all-day meeting, otherwise t in decimal Unix seconds.
std::string instKey(const base::Time& t, bool allDay);

}  // namespace cal
