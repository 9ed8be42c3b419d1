// Dates, date-times, zones and occurrence keys of iCalendar values.

#include <absl/time/civil_time.h>
#include <fmt/format.h>

#include "cal/ics_internal.h"

namespace cal {
namespace detail {
namespace {

bool Digits(std::string_view s, size_t pos, size_t n, int& out) {
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    char c = s[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

int DaysOfMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return kDays[m - 1];
}

// yyyymmdd at the start of s.
bool ReadDate(std::string_view s, absl::CivilSecond& out) {
  int y, m, d;
  if (s.size() < 8 || !Digits(s, 0, 4, y) || !Digits(s, 4, 2, m) || !Digits(s, 6, 2, d)) {
    return false;
  }
  if (m < 1 || m > 12 || d < 1 || d > DaysOfMonth(y, m)) return false;
  out = absl::CivilSecond(y, m, d, 0, 0, 0);
  return true;
}

// Exactly yyyymmddThhmmss.
bool ReadDateTime(std::string_view s, absl::CivilSecond& out) {
  absl::CivilSecond day;
  int hh, mm, ss;
  if (s.size() != 15 || s[8] != 'T' || !ReadDate(s, day) || !Digits(s, 9, 2, hh) ||
      !Digits(s, 11, 2, mm) || !Digits(s, 13, 2, ss)) {
    return false;
  }
  if (hh > 23 || mm > 59 || ss > 59) return false;
  out = absl::CivilSecond(day.year(), day.month(), day.day(), hh, mm, ss);
  return true;
}

base::Error BadTime(std::string_view value) {
  return base::Error(fmt::format("bad date-time \"{}\"", value), base::Code::kInvalid);
}

// Feeds name zones freely; only zones the program carries are looked up, so an unknown name
// never reaches the file system nor stays in the zone library's cache.
std::optional<absl::TimeZone> Load(const std::string& name) {
  if (auto z = base::LoadKnownZone(name)) return *z;
  return std::nullopt;
}

// A zone name from a database lookup, the Windows table or a vendor-prefixed database name.
// `windows` tells whether the Windows table gave it.
std::optional<absl::TimeZone> ResolveName(const std::string& name, bool* windows) {
  if (windows) *windows = false;
  if (auto z = Load(name)) return z;
  if (const char* w = WindowsZone(name)) {
    if (auto z = Load(w)) {
      if (windows) *windows = true;
      return z;
    }
  }
  // A vendor prefix in front of a database name: try each tail of two or more parts.
  std::vector<size_t> starts{0};
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '/') starts.push_back(i + 1);
  }
  for (size_t i = 1; i + 1 < starts.size(); ++i) {
    if (auto z = Load(name.substr(starts[i]))) return z;
  }
  return std::nullopt;
}

}  // namespace

std::string_view ZoneKey(std::string_view tzid) {
  tzid = base::StripAsciiWhitespace(tzid);
  while (!tzid.empty() && tzid.front() == '"') tzid.remove_prefix(1);
  while (!tzid.empty() && tzid.back() == '"') tzid.remove_suffix(1);
  return base::StripAsciiWhitespace(tzid);
}

std::optional<absl::TimeZone> ZoneCache::Resolve(std::string_view tzid) {
  std::string key(ZoneKey(tzid));
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  bool windows = false;
  std::optional<absl::TimeZone> z = ResolveName(key, &windows);
  if (auto d = defs_.find(key); d != defs_.end()) {
    // A Windows name may have changed meaning since the table was made (Mexico dropped
    // daylight saving in 2022): the feed's own definition of it wins when the two disagree.
    // Building a zone costs a little; a feed naming hundreds of its own zones is not a
    // calendar anyone uses, so only the first ones are built.
    bool build = !z || (windows && !DefinitionMatches(d->second, *z, from_, to_));
    if (build && built_++ < kMaxBuiltZones) {
      if (auto own = ZoneFromDefinition(d->second, preferred_, from_, to_)) z = own;
    }
  } else if (!z || windows) {
    // The feed may still define it further down.
    if (missed_.size() < kMaxRemembered) {
      missed_.insert(key);
    } else {
      missedOverflow_ = true;
    }
  }
  // Feeds may name any number of distinct zones; the memory for them stays bounded.
  if (cache_.size() < kMaxRemembered) cache_.emplace(std::move(key), z);
  return z;
}

void ZoneCache::Define(VtzDef def) {
  std::string key(ZoneKey(def.tzid));
  if (key.empty()) return;
  if (missedOverflow_ || missed_.contains(key)) definedTooLate_ = true;
  defs_.emplace(std::move(key), std::move(def));
}

base::Result<DateTime> ParseDtWith(std::string_view value, bool dateParam,
                                   std::optional<std::string_view> tzid, const absl::TimeZone& zone,
                                   ZoneCache* zones) {
  value = base::StripAsciiWhitespace(value);
  absl::CivilSecond cs;
  // A value is read by its shape: writers put VALUE=DATE on date-times too, and meant the time.
  const bool timeShaped = value.size() >= 15 && value[8] == 'T';
  if (value.size() == 8 || (dateParam && !timeShaped)) {
    if (!ReadDate(value, cs)) return BadTime(value);
    return DateTime{base::Time(base::FromWallClock(cs, zone), zone), true};
  }
  if (value.ends_with('Z')) {
    if (!ReadDateTime(value.substr(0, value.size() - 1), cs)) return BadTime(value);
    return DateTime{base::Time(absl::FromCivil(cs, absl::UTCTimeZone()), zone), false};
  }
  absl::TimeZone z = zone;
  if (tzid) {
    std::optional<absl::TimeZone> found = zones ? zones->Resolve(*tzid) : resolveTZ(*tzid);
    if (found) z = *found;
  }
  if (!ReadDateTime(value, cs)) return BadTime(value);
  return DateTime{base::Time(base::FromWallClock(cs, z), z), false};
}

int64_t InstKeyNum(const base::Time& t, bool allDay) {
  if (!allDay) return t.Unix();
  absl::CivilDay d = t.Day();
  int64_t v = d.year() * 10000 + d.month() * 100 + d.day();
  if (d.year() < 1000) v += INT64_MIN / 2;
  return v;
}

}  // namespace detail

base::Result<DateTime> parseDT(std::string_view value, const Params& params,
                               const absl::TimeZone& zone) {
  auto v = params.find("VALUE");
  bool dateParam = v != params.end() && base::EqualsIgnoreCase(v->second, "DATE");
  auto tz = params.find("TZID");
  std::optional<std::string_view> tzid;
  if (tz != params.end()) tzid = tz->second;
  return detail::ParseDtWith(value, dateParam, tzid, zone, nullptr);
}

std::optional<absl::TimeZone> resolveTZ(std::string_view tzid) {
  return detail::ResolveName(std::string(detail::ZoneKey(tzid)), nullptr);
}

std::string instKey(const base::Time& t, bool allDay) {
  if (!allDay) return std::to_string(t.Unix());
  absl::CivilDay d = t.Day();
  return fmt::format("{:04d}{:02d}{:02d}", d.year(), d.month(), d.day());
}

}  // namespace cal
