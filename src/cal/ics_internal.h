// Internals shared by the ICS reader's source files: a zero-copy line reader, a cheap property
// splitter and a per-feed cache of resolved zones. Not for use outside src/cal.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <absl/time/time.h>

#include "base/ascii.h"
#include "base/error.h"
#include "cal/ics.h"
#include "cal/vtimezone.h"

namespace cal::detail {

// Walks the logical lines of a feed without copying it. Each line is its first physical piece
// plus any folded continuation pieces; the pieces are joined only when Full() is asked for, so
// lines the reader skips (descriptions, attendees) are never copied, and nothing is kept per
// piece: a feed folded into millions of tiny pieces costs no memory for them. Views stay valid
// until the next call of NextLine.
class Unfolder {
 public:
  explicit Unfolder(std::string_view text);
  bool NextLine();
  std::string_view First() const { return first_; }
  bool Folded() const { return foldEnd_ > foldStart_; }
  // The whole logical line, or at least its first `limit` bytes when it is longer.
  std::string_view Full(size_t limit = std::string_view::npos);

  // NextLine + Full.
  bool Next(std::string_view& line);

 private:
  // The next non-empty physical line of text at pos.
  static bool Physical(std::string_view text, size_t& pos, std::string_view& line);

  std::string_view text_;
  size_t pos_ = 0;
  std::string_view first_;
  size_t foldStart_ = 0, foldEnd_ = 0;  // the continuation lines of first_ in text_
  std::string buf_;
  std::string_view pending_;
  bool hasPending_ = false;
};

// A property line cut at its first unquoted ':' without copying.
struct PropView {
  std::string_view name;    // as written, before the first ';'
  std::string_view params;  // text between the name and the ':' (starting with ';'), may be empty
  std::string_view value;
  bool hasColon = false;
};
PropView CutProp(std::string_view line);
// Parameters of a cut line, as splitProp gives them.
Params ParseParams(std::string_view params);
// Calls fn(name, value) for each "NAME=value" piece of a parameter text, in order, with the
// value's surrounding quotes removed; pieces without "=" are skipped.
template <class F>
void ForEachParam(std::string_view params, F&& fn) {
  size_t i = 0;
  while (i < params.size()) {
    size_t j = params.find(';', i);
    if (j == std::string_view::npos) j = params.size();
    std::string_view piece = params.substr(i, j - i);
    i = j + 1;
    size_t eq = piece.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view val = piece.substr(eq + 1);
    while (!val.empty() && val.front() == '"') val.remove_prefix(1);
    while (!val.empty() && val.back() == '"') val.remove_suffix(1);
    fn(piece.substr(0, eq), val);
  }
}

// Resolves TZIDs once per feed: the zone database, the Windows table, a vendor-prefixed
// database name, then the zones the feed defines itself (VTIMEZONE), built once per TZID.
class ZoneCache {
 public:
  ZoneCache() = default;
  // `preferred` (the store's zone) and [from, to) choose a database zone for a definition.
  ZoneCache(absl::TimeZone preferred, absl::Time from, absl::Time to)
      : preferred_(preferred), from_(from), to_(to) {}

  std::optional<absl::TimeZone> Resolve(std::string_view tzid);

  // A zone the feed defines. The first definition of a TZID counts.
  void Define(VtzDef def);
  // True when a TZID was looked up before the feed defined it further down.
  bool DefinedTooLate() const { return definedTooLate_; }
  // Starts over with only the definitions of `other`.
  void AdoptDefinitions(ZoneCache&& other) { defs_ = std::move(other.defs_); }

 private:
  absl::TimeZone preferred_ = absl::UTCTimeZone();
  absl::Time from_ = absl::InfinitePast(), to_ = absl::InfinitePast();
  std::unordered_map<std::string, std::optional<absl::TimeZone>> cache_;
  std::unordered_map<std::string, VtzDef> defs_;
  std::unordered_set<std::string> missed_;  // names the feed might define further down
  bool missedOverflow_ = false;             // more such names than missed_ holds
  bool definedTooLate_ = false;
  int built_ = 0;
  static constexpr int kMaxBuiltZones = 64;
  static constexpr size_t kMaxRemembered = 4096;
};

// A TZID as compared everywhere: surrounding white space and double quotes removed.
std::string_view ZoneKey(std::string_view tzid);

// parseDT with the TZID resolved through `zones` (may be null: resolveTZ is used).
base::Result<DateTime> ParseDtWith(std::string_view value, bool dateParam,
                                   std::optional<std::string_view> tzid, const absl::TimeZone& zone,
                                   ZoneCache* zones);

// The database zone a Windows zone name stands for, or null.
const char* WindowsZone(std::string_view name);

// instKey as a number: the Unix seconds, or yyyymmdd for an all-day meeting. Dates whose text
// would start with "0" (years before 1000) are moved out of the range of Unix seconds so that
// equal numbers mean equal texts.
int64_t InstKeyNum(const base::Time& t, bool allDay);

}  // namespace cal::detail
