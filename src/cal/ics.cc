// Reading a feed: VEVENTs into masters, overrides, exclusions and cancellations, expanded into
// the meetings of a window.

#include "cal/ics.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <absl/time/civil_time.h>
#include <fmt/format.h>

#include "cal/ics_internal.h"
#include "cal/rrule.h"

namespace cal {
namespace {

using detail::equalFold;
using detail::PropView;

// One VEVENT while it is read.
struct rawEvent {
  std::string uid;
  std::string summary;
  std::string location;
  base::Time start;
  base::Time end;
  bool allDay = false;
  bool hasEnd = false;
  absl::Duration dur;
  bool hasDur = false;
  std::string rrule;
  std::vector<base::Time> exdates;
  base::Time recurID;
  bool hasRecurID = false;
  bool cancelled = false;

  absl::Duration duration() const {
    if (hasEnd && end > start) return end - start;
    if (hasDur) return dur;
    return allDay ? absl::Hours(24) : absl::ZeroDuration();
  }

  // For an all-day meeting whose length is a whole number of days: that number. Such a
  // meeting's occurrences end at midnight that many dates later, also when a clock change makes
  // one of those days 23 or 25 hours long.
  std::optional<int64_t> wholeDays() const {
    if (!allDay) return std::nullopt;
    if (hasEnd && end > start) return absl::CivilDay(end.Day()) - absl::CivilDay(start.Day());
    absl::Duration d = duration();
    if (d % absl::Hours(24) != absl::ZeroDuration()) return std::nullopt;
    return absl::IDivDuration(d, absl::Hours(24), &d);
  }
};

enum class Kind { kOther, kUID, kSummary, kLocation, kDTStart, kDTEnd, kDuration, kRRule,
                  kExDate, kRecurID, kStatus };

Kind kindOf(std::string_view name) {
  struct Row {
    std::string_view name;
    Kind kind;
  };
  static constexpr Row kRows[] = {
      {"UID", Kind::kUID},           {"SUMMARY", Kind::kSummary},  {"LOCATION", Kind::kLocation},
      {"DTSTART", Kind::kDTStart},   {"DTEND", Kind::kDTEnd},      {"DURATION", Kind::kDuration},
      {"RRULE", Kind::kRRule},       {"EXDATE", Kind::kExDate},    {"RECURRENCE-ID", Kind::kRecurID},
      {"STATUS", Kind::kStatus},
  };
  if (name.size() < 3 || name.size() > 13) return Kind::kOther;  // most lines end here
  for (const Row& r : kRows) {
    if (equalFold(name, r.name)) return r.kind;
  }
  return Kind::kOther;
}

// The value of parameter `want` (upper case) in a cut line's parameter text, as splitProp would
// give it: the last one of that name wins, surrounding quotes removed.
std::optional<std::string_view> param(std::string_view params, std::string_view want) {
  std::optional<std::string_view> found;
  size_t i = 0;
  while (i < params.size()) {
    size_t j = params.find(';', i);
    if (j == std::string_view::npos) j = params.size();
    std::string_view piece = params.substr(i, j - i);
    i = j + 1;
    size_t eq = piece.find('=');
    if (eq == std::string_view::npos || !equalFold(piece.substr(0, eq), want)) continue;
    std::string_view v = piece.substr(eq + 1);
    while (!v.empty() && v.front() == '"') v.remove_prefix(1);
    while (!v.empty() && v.back() == '"') v.remove_suffix(1);
    found = v;
  }
  return found;
}

class Reader {
 public:
  Reader(const absl::TimeZone& zone) : zone_(zone) {}

  base::Result<DateTime> dateTime(std::string_view value, std::string_view params) {
    bool dateParam = false;
    std::optional<std::string_view> tzid;
    if (!params.empty()) {
      if (auto v = param(params, "VALUE")) dateParam = equalFold(*v, "DATE");
      tzid = param(params, "TZID");
    }
    return detail::parseDTWith(value, dateParam, tzid, zone_, &zones_);
  }

  void set(rawEvent& e, Kind kind, const PropView& p) {
    switch (kind) {
      case Kind::kUID: e.uid.assign(p.value); break;
      case Kind::kSummary: e.summary = unescape(p.value); break;
      case Kind::kLocation: e.location = unescape(p.value); break;
      case Kind::kDTStart:
        if (auto dt = dateTime(p.value, p.params)) {
          e.start = dt->at;
          e.allDay = dt->allDay;
        }
        break;
      case Kind::kDTEnd:
        if (auto dt = dateTime(p.value, p.params)) {
          e.end = dt->at;
          e.hasEnd = true;
        }
        break;
      case Kind::kDuration:
        if (auto d = parseDuration(p.value)) {
          e.dur = *d;
          e.hasDur = true;
        }
        break;
      case Kind::kRRule: e.rrule.assign(p.value); break;
      case Kind::kExDate: {
        std::string_view v = p.value;
        while (true) {
          size_t comma = v.find(',');
          if (auto dt = dateTime(detail::trimSpace(v.substr(0, comma)), p.params)) {
            e.exdates.push_back(dt->at);
          }
          if (comma == std::string_view::npos) break;
          v.remove_prefix(comma + 1);
        }
        break;
      }
      case Kind::kRecurID:
        if (auto dt = dateTime(p.value, p.params)) {
          e.recurID = dt->at;
          e.hasRecurID = true;
        }
        break;
      case Kind::kStatus: e.cancelled = equalFold(p.value, "CANCELLED"); break;
      case Kind::kOther: break;
    }
  }

 private:
  absl::TimeZone zone_;
  detail::ZoneCache zones_;
};

std::string overrideKey(const std::string& uid, int64_t key) {
  std::string k = uid;
  k.push_back('\0');
  k.append(std::to_string(key));
  return k;
}

}  // namespace

base::Result<std::vector<Event>> ParseICS(std::string_view data, std::string_view source,
                                          const absl::TimeZone& zone, const base::Time& from,
                                          const base::Time& to) {
  detail::Unfolder lines(data);
  std::string_view line;
  if (!lines.Next(line) || line.size() < 15 || !equalFold(line.substr(0, 15), "BEGIN:VCALENDAR")) {
    return base::Error("not an iCalendar feed", base::Code::kInvalid);
  }

  Reader reader(zone);
  std::vector<rawEvent> read;
  std::optional<rawEvent> cur;
  int depth = 0;
  do {
    PropView p = detail::cutProp(line);
    if (equalFold(p.name, "BEGIN")) {
      if (equalFold(p.value, "VEVENT")) {
        cur.emplace();
        depth = 0;
      } else if (cur) {
        ++depth;
      }
    } else if (equalFold(p.name, "END")) {
      if (equalFold(p.value, "VEVENT")) {
        if (cur) read.push_back(std::move(*cur));
        cur.reset();
      } else if (cur) {
        --depth;
      }
    } else if (cur && depth <= 0) {
      Kind k = kindOf(p.name);
      if (k != Kind::kOther) reader.set(*cur, k, p);
    }
  } while (lines.Next(line));

  // Occurrences replaced by an override of their own.
  std::unordered_set<std::string> overridden;
  for (const rawEvent& e : read) {
    if (e.hasRecurID) overridden.insert(overrideKey(e.uid, detail::instKeyNum(e.recurID, e.allDay)));
  }

  std::vector<Event> out;
  const std::string src(source);
  for (const rawEvent& e : read) {
    if (e.start.IsZero() || e.cancelled) continue;
    const absl::Duration length = e.duration();
    const std::optional<int64_t> days = e.wholeDays();
    auto endOf = [&](const base::Time& t) {
      if (!days) return t + length;
      return base::Time(absl::FromCivil(absl::CivilDay(t.Day()) + *days, t.zone()), t.zone());
    };
    auto make = [&](const base::Time& t) {
      Event ev;
      ev.ID = fmt::format("{}@{}", e.uid, t.Unix());
      ev.Title = e.summary;
      ev.Start = t;
      ev.End = endOf(t);
      ev.AllDay = e.allDay;
      ev.Location = e.location;
      ev.Source = src;
      return ev;
    };
    auto single = [&] {
      Event ev = make(e.start);
      if (ev.Overlaps(from, to)) out.push_back(std::move(ev));
    };
    if (e.rrule.empty() || e.hasRecurID) {
      single();
      continue;
    }
    base::Result<rrule> rule = parseRRule(e.rrule, zone);
    if (!rule) {
      single();
      continue;
    }
    std::unordered_set<int64_t> excluded;
    for (const base::Time& x : e.exdates) excluded.insert(detail::instKeyNum(x, e.allDay));
    std::string okey;
    rule->expand(e.start, [&](const base::Time& t) {
      if (endOf(t) < from && t != from) return true;
      if (t >= to) return false;
      int64_t key = detail::instKeyNum(t, e.allDay);
      if (excluded.contains(key)) return true;
      if (!overridden.empty() && overridden.contains(overrideKey(e.uid, key))) return true;
      Event ev = make(t);
      if (ev.Overlaps(from, to)) out.push_back(std::move(ev));
      return true;
    });
  }
  Sort(out);
  return out;
}

}  // namespace cal
