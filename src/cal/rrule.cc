#include "cal/rrule.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <absl/time/civil_time.h>
#include <fmt/format.h>

#include "cal/ics.h"
#include "cal/ics_internal.h"

namespace cal {
namespace {

// A decimal integer with an optional sign and nothing else around it.
bool readInt(std::string_view s, int64_t& out) {
  bool neg = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || v > uint64_t{INT64_MAX}) return false;
  out = neg ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  return true;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

int weekdayCode(std::string_view code) {
  static constexpr std::string_view kCodes[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
  for (int i = 0; i < 7; ++i) {
    if (code == kCodes[i]) return i;
  }
  return -1;
}

template <class F>
void eachPiece(std::string_view s, char sep, F&& f) {
  size_t i = 0;
  while (true) {
    size_t j = s.find(sep, i);
    f(s.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i));
    if (j == std::string_view::npos) return;
    i = j + 1;
  }
}

// Sunday 0 ... Saturday 6.
int sundayWeekday(absl::CivilDay d) {
  return (static_cast<int>(absl::GetWeekday(d)) + 1) % 7;  // absl: Monday 0 ... Sunday 6
}

}  // namespace

int daysIn(int64_t year, int month) {
  absl::CivilDay last = absl::CivilDay(absl::CivilMonth(year, month) + 1) - 1;
  return last.day();
}

std::vector<int> dedupe(std::vector<int> values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

base::Result<rrule> parseRRule(std::string_view text, const absl::TimeZone& zone) {
  rrule r;
  eachPiece(text, ';', [&](std::string_view part) {
    size_t eq = part.find('=');
    if (eq == std::string_view::npos) return;
    std::string name = upper(part.substr(0, eq));
    std::string_view value = part.substr(eq + 1);
    int64_t n = 0;
    if (name == "FREQ") {
      r.freq = upper(value);
    } else if (name == "INTERVAL") {
      if (readInt(value, n) && n > 0) r.interval = n;
    } else if (name == "COUNT") {
      r.count = readInt(value, n) ? n : 0;
    } else if (name == "UNTIL") {
      base::Result<DateTime> dt = parseDT(value, Params{}, zone);
      if (dt) {
        r.until = dt->at;
        r.hasUntil = true;
        if (dt->allDay) {
          // A date allows the whole of that day.
          absl::CivilDay day = dt->at.Day();
          r.until = base::Time(absl::FromCivil(day + 1, zone) - absl::Seconds(1), zone);
        }
      }
    } else if (name == "BYDAY") {
      eachPiece(value, ',', [&](std::string_view piece) {
        std::string p = upper(detail::trimSpace(piece));
        if (p.size() < 2) return;
        int wd = weekdayCode(std::string_view(p).substr(p.size() - 2));
        if (wd < 0) return;
        int64_t ord = 0;
        if (!readInt(std::string_view(p).substr(0, p.size() - 2), ord)) ord = 0;
        ord = std::clamp<int64_t>(ord, -1000000, 1000000);  // beyond any month or year
        r.byDay.push_back({static_cast<int>(ord), wd});
      });
    } else if (name == "BYMONTHDAY") {
      eachPiece(value, ',', [&](std::string_view piece) {
        if (readInt(piece, n)) r.byMonthDay.push_back(n);
      });
    } else if (name == "BYSETPOS") {
      eachPiece(value, ',', [&](std::string_view piece) {
        if (readInt(piece, n) && n != 0 && n >= -366 && n <= 366) {
          r.bySetPos.push_back(static_cast<int>(n));
        }
      });
    } else if (name == "BYMONTH") {
      eachPiece(value, ',', [&](std::string_view piece) {
        if (readInt(piece, n) && n >= 1 && n <= 12) r.byMonth.push_back(static_cast<int>(n));
      });
    }
  });
  if (r.freq != "DAILY" && r.freq != "WEEKLY" && r.freq != "MONTHLY" && r.freq != "YEARLY") {
    return base::Error(fmt::format("unsupported FREQ \"{}\"", r.freq), base::Code::kInvalid);
  }
  return r;
}

std::vector<int> rrule::monthDays(int64_t year, int month, int day) const {
  int last = daysIn(year, month);
  std::vector<int> out;
  if (!byMonthDay.empty()) {
    for (int64_t v : byMonthDay) {
      if (v < 0) v += last + 1;
      if (v >= 1 && v <= last) out.push_back(static_cast<int>(v));
    }
  }
  if (!byDay.empty()) {
    std::vector<int> days;
    int first1 = sundayWeekday(absl::CivilDay(year, month, 1));
    for (const wdOrd& e : byDay) {
      int first = (e.wd - first1 + 7) % 7 + 1;
      int n = (last - first) / 7 + 1;  // how many such weekdays the month has
      if (e.n == 0) {
        for (int d = first; d <= last; d += 7) days.push_back(d);
      } else if (e.n > 0 && e.n <= n) {
        days.push_back(first + 7 * (e.n - 1));
      } else if (e.n < 0 && -e.n <= n) {
        days.push_back(first + 7 * (n + e.n));
      }
    }
    if (byMonthDay.empty()) {
      out = std::move(days);
    } else {  // both given: the days that are both
      days = dedupe(std::move(days));
      std::erase_if(out, [&](int d) { return !std::binary_search(days.begin(), days.end(), d); });
    }
  } else if (byMonthDay.empty() && day <= last) {
    out.push_back(day);
  }
  return dedupe(std::move(out));
}

void rrule::expand(const base::Time& start,
                   const std::function<bool(const base::Time&)>& f) const {
  const absl::TimeZone zone = start.zone();
  const absl::CivilSecond s = absl::ToCivilSecond(start.at(), zone);
  const absl::CivilDay sday(s);
  const int hh = s.hour(), mm = s.minute(), ss = s.second();
  const absl::Time startAt = start.at();

  std::vector<int> weekly;  // Monday-based weekday numbers of a WEEKLY rule
  std::vector<bool> dailyDays(7, false);
  if (freq == "WEEKLY") {
    if (byDay.empty()) {
      weekly.push_back(static_cast<int>(absl::GetWeekday(sday)));
    } else {
      for (const wdOrd& e : byDay) weekly.push_back((e.wd + 6) % 7);
    }
    weekly = dedupe(std::move(weekly));
  }
  for (const wdOrd& e : byDay) dailyDays[e.wd] = true;
  std::vector<int> months(byMonth.begin(), byMonth.end());
  months = dedupe(std::move(months));
  const int a = static_cast<int>(absl::GetWeekday(sday));  // days since the week's Monday

  std::vector<absl::CivilDay> days;
  int64_t c = 0;
  for (int64_t k = 0; k < 20000; ++k) {
    days.clear();
    const int64_t step = k * interval;
    if (freq == "DAILY") {
      days.push_back(sday + step);
    } else if (freq == "WEEKLY") {
      for (int b : weekly) days.push_back(sday + (7 * step - a + b));
    } else if (freq == "MONTHLY") {
      absl::CivilMonth m = absl::CivilMonth(sday) + step;
      for (int d : monthDays(m.year(), m.month(), sday.day())) {
        days.push_back(absl::CivilDay(m.year(), m.month(), d));
      }
    } else {  // YEARLY
      int64_t y = sday.year() + step;
      auto add = [&](int month) {
        if (!byDay.empty() || !byMonthDay.empty()) {
          for (int d : monthDays(y, month, sday.day())) days.push_back(absl::CivilDay(y, month, d));
        } else if (daysIn(y, month) >= sday.day()) {
          days.push_back(absl::CivilDay(y, month, sday.day()));
        }
      };
      if (months.empty()) {
        add(sday.month());
      } else {
        for (int month : months) add(month);
      }
    }
    if (!bySetPos.empty() && (freq == "MONTHLY" || freq == "YEARLY") && !days.empty()) {
      // Positions in the period's full, ascending candidate list.
      const int64_t size = static_cast<int64_t>(days.size());
      std::vector<int64_t> picks;
      for (int p : bySetPos) {
        int64_t idx = p > 0 ? p - 1 : size + p;
        if (idx >= 0 && idx < size) picks.push_back(idx);
      }
      std::sort(picks.begin(), picks.end());
      picks.erase(std::unique(picks.begin(), picks.end()), picks.end());
      std::vector<absl::CivilDay> kept;
      for (int64_t idx : picks) kept.push_back(days[static_cast<size_t>(idx)]);
      days = std::move(kept);
    }
    for (const absl::CivilDay& d : days) {
      if (!byMonth.empty() && freq != "YEARLY" &&
          std::find(byMonth.begin(), byMonth.end(), d.month()) == byMonth.end()) {
        continue;
      }
      if (!byDay.empty() && freq == "DAILY" && !dailyDays[sundayWeekday(d)]) continue;
      absl::Time at =
          absl::FromCivil(absl::CivilSecond(d.year(), d.month(), d.day(), hh, mm, ss), zone);
      if (at < startAt) continue;
      if (hasUntil && at > until.at()) return;
      ++c;
      if (count > 0 && c > count) return;
      if (!f(base::Time(at, zone))) return;
    }
  }
}

}  // namespace cal
