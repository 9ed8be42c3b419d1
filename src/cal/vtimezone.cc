#include "cal/vtimezone.h"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "cal/ics_internal.h"
#include "cal/rrule.h"

namespace cal::detail {
namespace {

constexpr int kMaxOffset = 26 * 3600;
constexpr size_t kMaxOnsets = 1000;  // per part: six centuries of yearly changes
const absl::Time kEarliest =
    absl::FromCivil(absl::CivilSecond(1800, 1, 1, 0, 0, 0), absl::UTCTimeZone());
const absl::Time kLatest =
    absl::FromCivil(absl::CivilSecond(2200, 1, 1, 0, 0, 0), absl::UTCTimeZone());

// Onsets of one part as (local wall-clock time, or an instant when given in UTC).
void Onsets(const VtzPart& p, std::vector<Transition>& out) {
  if (!p.start || !p.offsetTo) return;
  const int from = p.offsetFrom.value_or(*p.offsetTo);
  const int to = *p.offsetTo;
  auto addLocal = [&](absl::CivilSecond cs) {
    absl::Time at = absl::FromCivil(cs, absl::UTCTimeZone()) - absl::Seconds(from);
    if (at < kLatest) out.push_back({at, to, p.daylight, from});
  };
  addLocal(*p.start);
  if (!p.rrule.empty()) {
    // Expanded on the wall clock (written as if it were UTC), so UNTIL, a UTC instant, is
    // moved onto that clock too.
    if (base::Result<rrule> r = parseRRule(p.rrule, absl::UTCTimeZone())) {
      if (r->hasUntil) r->until = r->until + absl::Seconds(from);
      // Some writers start a yearly rule in year 1 (eM Client: 00010325T020000). Walking from
      // there would spend the onset bound long before today; without COUNT the onsets before
      // kEarliest only decide the offset in force then, so the rule is started a year before
      // kEarliest in its own phase instead.
      absl::CivilSecond first = *p.start;
      const int64_t earliestYear =
          absl::CivilSecond(absl::ToCivilDay(kEarliest, absl::UTCTimeZone())).year() - 1;
      if (r->freq == "YEARLY" && r->count <= 0 && first.year() < earliestYear &&
          !(first.month() == 2 && first.day() == 29)) {
        const int64_t periods = (earliestYear - first.year() + r->interval - 1) / r->interval;
        first = absl::CivilSecond(first.year() + periods * r->interval, first.month(), first.day(),
                                  first.hour(), first.minute(), first.second());
      }
      base::Time s(absl::FromCivil(first, absl::UTCTimeZone()), absl::UTCTimeZone());
      size_t made = 0;
      r->expand(s, [&](const base::Time& t) {
        if (t.at() - absl::Seconds(from) >= kLatest) return false;
        addLocal(t.Civil());
        return ++made < kMaxOnsets;  // real rules change once a year
      });
    }
  }
  for (std::string_view list : p.rdates) {
    while (!list.empty()) {
      size_t comma = list.find(',');
      std::string_view v = base::StripAsciiWhitespace(list.substr(0, comma));
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
      v = v.substr(0, v.find('/'));  // a PERIOD's start
      if (auto dt = ParseDtWith(v, false, std::nullopt, absl::UTCTimeZone(), nullptr)) {
        if (v.ends_with('Z')) {
          out.push_back({dt->at.at(), to, p.daylight, from});
        } else {
          addLocal(dt->at.Civil());
        }
      }
    }
  }
}

// The definition's offset at `t`.
int OffsetAt(const Transitions& tr, absl::Time t) {
  auto it = std::upper_bound(tr.list.begin(), tr.list.end(), t,
                             [](absl::Time a, const Transition& b) { return a < b.at; });
  return it == tr.list.begin() ? tr.initial : std::prev(it)->offset;
}

// Changes of offset (instant, new offset) within [from, to).
std::vector<std::pair<absl::Time, int>> Changes(const Transitions& tr, absl::Time from,
                                                absl::Time to) {
  std::vector<std::pair<absl::Time, int>> out;
  int prev = OffsetAt(tr, from);
  for (const Transition& t : tr.list) {
    if (t.at <= from || t.at >= to) continue;
    if (t.offset != prev) out.push_back({t.at, t.offset});
    prev = t.offset;
  }
  return out;
}

std::vector<std::pair<absl::Time, int>> Changes(const absl::TimeZone& z, absl::Time from,
                                                absl::Time to) {
  std::vector<std::pair<absl::Time, int>> out;
  absl::TimeZone::CivilTransition ct;
  absl::Time t = from;
  int prev = z.At(from).offset;
  for (int guard = 0; guard < 1000 && z.NextTransition(t, &ct); ++guard) {
    // The instant of the change: the civil time on one side of it is skipped or repeated.
    absl::Time at = absl::FromCivil(ct.to, z);
    for (const absl::CivilSecond& side : {ct.to, ct.from}) {
      absl::TimeZone::TimeInfo info = z.At(side);
      if (info.kind != absl::TimeZone::TimeInfo::UNIQUE) {
        at = info.trans;
        break;
      }
    }
    if (at >= to) break;
    if (at <= t) break;  // no progress: give up rather than loop
    int off = z.At(at).offset;
    if (off != prev) out.push_back({at, off});
    prev = off;
    t = at;
  }
  return out;
}

bool Matches(const absl::TimeZone& z, const Transitions& tr, absl::Time from, absl::Time to) {
  return z.At(from).offset == OffsetAt(tr, from) && Changes(z, from, to) == Changes(tr, from, to);
}

void Put32(std::string& s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void Put64(std::string& s, uint64_t v) {
  for (int i = 7; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

}  // namespace

std::optional<int> ParseUtcOffset(std::string_view text) {
  text = base::StripAsciiWhitespace(text);
  if (text.size() != 5 && text.size() != 7) return std::nullopt;
  int sign = text[0] == '-' ? -1 : text[0] == '+' ? 1 : 0;
  if (!sign) return std::nullopt;
  int v[3] = {0, 0, 0};
  for (size_t i = 1, k = 0; i < text.size(); i += 2, ++k) {
    if (!std::isdigit(static_cast<unsigned char>(text[i])) ||
        !std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
      return std::nullopt;
    }
    v[k] = (text[i] - '0') * 10 + (text[i + 1] - '0');
  }
  if (v[1] > 59 || v[2] > 59) return std::nullopt;
  int secs = sign * (v[0] * 3600 + v[1] * 60 + v[2]);
  if (secs > kMaxOffset || secs < -kMaxOffset) return std::nullopt;
  return secs;
}

Transitions TransitionsOf(const VtzDef& def) {
  std::vector<Transition> all;
  for (const VtzPart& p : def.parts) Onsets(p, all);
  std::stable_sort(all.begin(), all.end(),
                   [](const Transition& a, const Transition& b) { return a.at < b.at; });
  Transitions tr;
  if (all.empty()) return tr;
  tr.any = true;
  tr.initial = all.front().from;
  for (const Transition& t : all) {
    if (t.at < kEarliest) {
      tr.initial = t.offset;  // only the state reached by then matters
    } else if (!tr.list.empty() && tr.list.back().at == t.at) {
      tr.list.back() = t;  // two onsets at one instant: the later part wins
    } else {
      tr.list.push_back(t);
    }
  }
  return tr;
}

std::string TzifData(const Transitions& t) {
  // Time types: 0 is the one before the first change, as readers expect.
  std::vector<std::pair<int, bool>> types{{t.initial, false}};
  std::vector<uint8_t> index;
  for (const Transition& x : t.list) {
    auto key = std::make_pair(x.offset, x.dst);
    auto it = std::find(types.begin(), types.end(), key);
    if (it == types.end()) {
      types.push_back(key);
      it = types.end() - 1;
    }
    index.push_back(static_cast<uint8_t>(it - types.begin()));
  }
  auto header = [](std::string& s, uint32_t timecnt, uint32_t typecnt, uint32_t charcnt) {
    s += "TZif2";
    s.append(15, '\0');
    Put32(s, 0);  // isutcnt
    Put32(s, 0);  // isstdcnt
    Put32(s, 0);  // leapcnt
    Put32(s, timecnt);
    Put32(s, typecnt);
    Put32(s, charcnt);
  };
  std::string s;
  // Version 1 block: one type, no transitions; readers of version 2 skip it.
  header(s, 0, 1, 1);
  Put32(s, static_cast<uint32_t>(t.initial));
  s.push_back('\0');
  s.push_back('\0');
  s.push_back('\0');
  // Version 2 block.
  header(s, static_cast<uint32_t>(t.list.size()), static_cast<uint32_t>(types.size()), 1);
  for (const Transition& x : t.list) Put64(s, static_cast<uint64_t>(absl::ToUnixSeconds(x.at)));
  for (uint8_t i : index) s.push_back(static_cast<char>(i));
  for (auto [off, dst] : types) {
    Put32(s, static_cast<uint32_t>(off));
    s.push_back(static_cast<char>(dst));
    s.push_back('\0');
  }
  s.push_back('\0');  // one empty designation
  s += "\n\n";        // no rule after the last change: its offset stays
  return s;
}

bool DefinitionMatches(const VtzDef& def, const absl::TimeZone& z, absl::Time from, absl::Time to) {
  Transitions tr = TransitionsOf(def);
  return !tr.any || Matches(z, tr, from, to);
}

std::optional<absl::TimeZone> ZoneFromDefinition(const VtzDef& def, const absl::TimeZone& preferred,
                                                 absl::Time from, absl::Time to) {
  Transitions tr = TransitionsOf(def);
  if (!tr.any) return std::nullopt;
  std::vector<std::pair<int, bool>> kinds;
  for (const Transition& x : tr.list) kinds.emplace_back(x.offset, x.dst);
  std::sort(kinds.begin(), kinds.end());
  if (std::unique(kinds.begin(), kinds.end()) - kinds.begin() > 200) {
    return std::nullopt;  // a time-type index is one byte; no real zone comes close
  }
  bool fixed = std::all_of(tr.list.begin(), tr.list.end(),
                           [&](const Transition& x) { return x.offset == tr.initial; });
  if (fixed) return absl::FixedTimeZone(tr.initial);
  if (Matches(preferred, tr, from, to)) return preferred;
  for (const std::string& name : WindowsZoneTargets()) {
    if (auto z = base::LoadKnownZone(name); z && Matches(*z, tr, from, to)) return *z;
  }
  std::string data = TzifData(tr);
  // One name per distinct definition: the zone library keeps zones by name for good.
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : data) h = (h ^ c) * 0x100000001b3ULL;
  std::string name = fmt::format("Almara/Defined-{:016x}", h);
  base::RegisterZoneData(name, std::move(data));
  if (auto z = base::LoadKnownZone(name)) return *z;
  return std::nullopt;
}

}  // namespace cal::detail
