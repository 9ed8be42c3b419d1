#include "cal/rrule.h"

#include <algorithm>
#include <array>
#include <charconv>

#include <absl/time/civil_time.h>
#include <absl/time/clock.h>
#include <fmt/format.h>

#include "cal/ics.h"
#include "cal/ics_internal.h"

namespace cal {
namespace {

// A decimal integer with an optional sign and nothing else around it.
bool ReadInt(std::string_view s, int64_t& out) {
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

int WeekdayCode(std::string_view code) {
  static constexpr std::string_view kCodes[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
  for (int i = 0; i < 7; ++i) {
    if (code == kCodes[i]) return i;
  }
  return -1;
}

template <class F>
void EachPiece(std::string_view s, char sep, F&& f) {
  size_t i = 0;
  while (true) {
    size_t j = s.find(sep, i);
    f(s.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i));
    if (j == std::string_view::npos) return;
    i = j + 1;
  }
}

// Appends each piece of a comma list that reads as an integer within [lo, hi] (0 excluded when
// `noZero`).
void IntList(std::string_view value, int64_t lo, int64_t hi, bool noZero, std::vector<int>& out) {
  EachPiece(value, ',', [&](std::string_view piece) {
    int64_t n = 0;
    if (ReadInt(base::StripAsciiWhitespace(piece), n) && n >= lo && n <= hi &&
        !(noZero && n == 0)) {
      out.push_back(static_cast<int>(n));
    }
  });
}

// Sunday 0 ... Saturday 6.
int SundayWeekday(absl::CivilDay d) {
  return (static_cast<int>(absl::GetWeekday(d)) + 1) % 7;  // absl: Monday 0 ... Sunday 6
}

int daysInYear(int64_t y) { return absl::CivilDay(y + 1, 1, 1) - absl::CivilDay(y, 1, 1); }

enum class Freq { kYearly, kMonthly, kWeekly, kDaily, kHourly, kMinutely, kSecondly, kNone };

Freq FreqOf(std::string_view f) {
  static constexpr std::string_view kNames[] = {"YEARLY", "MONTHLY",  "WEEKLY",  "DAILY",
                                                "HOURLY", "MINUTELY", "SECONDLY"};
  for (size_t i = 0; i < std::size(kNames); ++i) {
    if (f == kNames[i]) return static_cast<Freq>(i);
  }
  return Freq::kNone;
}

// How far a rule may step from its start, in its own unit: about ten thousand years. Checked
// before k * interval is formed, so a huge INTERVAL cannot overflow it.
int64_t MaxSpan(Freq f) {
  switch (f) {
    case Freq::kYearly: return 10'000;
    case Freq::kMonthly: return 120'000;
    case Freq::kWeekly: return 530'000;
    case Freq::kDaily: return 3'700'000;
    case Freq::kHourly: return 88'000'000;
    case Freq::kMinutely: return 5'300'000'000;
    default: return 316'000'000'000;
  }
}

// Most candidates one period may make, and one expansion in all: far beyond what any calendar
// writes (a meeting every minute of the working day for sixty years), but small enough that a
// hostile rule cannot stall a sync or fill memory.
constexpr size_t kMaxPerPeriod = 10'000;
constexpr size_t kMaxCandidates = 2'000'000;

// The first day of week 1 of `year`: the week (starting on `wkst`) that holds 4 January, so
// that it has at least four days of the year.
absl::CivilDay WeekOneStart(int64_t year, int wkst) {
  absl::CivilDay jan4(year, 1, 4);
  return jan4 - (SundayWeekday(jan4) - wkst + 7) % 7;
}

bool Contains(const std::vector<int>& v, int x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

// A number matched against a list whose negative entries count from the end of a range of
// `size` items (-1 the last).
bool MatchesSigned(const std::vector<int>& list, int pos, int size) {
  for (int v : list) {
    if (v == pos || (v < 0 && v + size + 1 == pos)) return true;
  }
  return false;
}

// The expansion of one rule from one start: the parts of the rule in the forms the period
// loop needs.
class Expander {
 public:
  Expander(const rrule& r, Freq freq, absl::CivilSecond start)
      : r_(r), freq_(freq), start_(start), sday_(start) {
    dayParts_ =
        !r.byWeekNo.empty() || !r.byYearDay.empty() || !r.byMonthDay.empty() || !r.byDay.empty();
    for (const wdOrd& e : r.byDay) weekdays_[e.wd] = true;
    hours_ = TimeList(r.byHour, start.hour(), Freq::kHourly);
    minutes_ = TimeList(r.byMinute, start.minute(), Freq::kMinutely);
    seconds_ = TimeList(r.bySecond, start.second(), Freq::kSecondly);
  }

  // The candidate starts of period k (step = k * interval), ascending, BYSETPOS applied.
  // `first` is set to the period's first moment.
  void Period(int64_t step, std::vector<absl::CivilSecond>& out, absl::CivilSecond& first) {
    out.clear();
    days_.clear();
    switch (freq_) {
      case Freq::kYearly: YearDays(sday_.year() + step, first); break;
      case Freq::kMonthly: {
        absl::CivilMonth m = absl::CivilMonth(sday_) + step;
        first = absl::CivilSecond(m);
        MonthDaysOf(m.year(), m.month());
        break;
      }
      case Freq::kWeekly: {
        absl::CivilDay ws = WeekStart() + 7 * step;
        first = absl::CivilSecond(ws);
        for (int i = 0; i < 7; ++i) {
          absl::CivilDay d = ws + i;
          bool day = r_.byDay.empty() ? SundayWeekday(d) == SundayWeekday(sday_)
                                      : weekdays_[SundayWeekday(d)];
          if (day && MonthOk(d)) days_.push_back(d);
        }
        break;
      }
      case Freq::kDaily: {
        absl::CivilDay d = sday_ + step;
        first = absl::CivilSecond(d);
        if (MonthOk(d) && MonthDayOk(d) && WeekdayOk(d)) days_.push_back(d);
        break;
      }
      default: {
        // Below a day the period is one hour, minute or second of the wall clock.
        absl::CivilSecond p = start_ + step;
        if (freq_ == Freq::kHourly) p = absl::CivilSecond(absl::CivilHour(start_) + step);
        if (freq_ == Freq::kMinutely) p = absl::CivilSecond(absl::CivilMinute(start_) + step);
        first = p;
        absl::CivilDay d(p);
        if (!MonthOk(d) || !YearDayOk(d) || !MonthDayOk(d) || !WeekdayOk(d)) return;
        if (!r_.byHour.empty() && !Contains(r_.byHour, p.hour())) return;
        const bool limitMinute = freq_ != Freq::kHourly && !r_.byMinute.empty();
        const bool limitSecond = freq_ == Freq::kSecondly && !r_.bySecond.empty();
        if (limitMinute && !Contains(r_.byMinute, p.minute())) return;
        if (limitSecond && !Contains(r_.bySecond, p.second())) return;
        const std::vector<int> mins =
            freq_ == Freq::kHourly ? minutes_ : std::vector<int>{p.minute()};
        const std::vector<int> secs =
            freq_ == Freq::kSecondly ? std::vector<int>{p.second()} : seconds_;
        for (int mm : mins) {
          for (int ss : secs) {
            out.emplace_back(d.year(), d.month(), d.day(), p.hour(), mm, ss);
          }
        }
        SetPos(out);
        return;
      }
    }
    for (const absl::CivilDay& d : days_) {
      for (int hh : hours_) {
        for (int mm : minutes_) {
          for (int ss : seconds_) {
            // Every second of every day of a year is a rule one can write; no calendar needs
            // more than the first of them.
            if (out.size() >= kMaxPerPeriod) break;
            out.emplace_back(d.year(), d.month(), d.day(), hh, mm, ss);
          }
        }
      }
    }
    SetPos(out);
  }

  // MONTHLY days of one month (also the public monthDays).
  void MonthDaysOf(int64_t y, int m) {
    if (!r_.byMonth.empty() && !Contains(r_.byMonth, m)) return;
    const int last = daysIn(y, m);
    if (r_.byMonthDay.empty() && r_.byDay.empty()) {
      if (sday_.day() <= last) days_.emplace_back(y, m, sday_.day());
      return;
    }
    const absl::CivilDay lo(y, m, 1), hi(y, m, last);
    for (absl::CivilDay d = lo; d <= hi; ++d) {
      if (MonthDayOk(d) && ByDayOk(d, lo, hi)) days_.push_back(d);
    }
  }

  const std::vector<absl::CivilDay>& Days() const { return days_; }

  // The number of whole periods (in steps of `interval`) that lie before `notBefore` on the
  // clock of `zone`, less one for safety: periods the expansion can jump over. 0 when none.
  int64_t PeriodsBefore(absl::Time notBefore, const absl::TimeZone& zone, int64_t interval) const {
    if (notBefore == absl::InfinitePast()) return 0;
    absl::CivilSecond nb = absl::ToCivilSecond(notBefore, zone);
    // A wall-clock time in a gap of a clock change stands for a later instant (by the gap's
    // length), so the wall clock is read back by more than any gap where one is near.
    // Day-sized periods take two days, plus a week for years of numbered weeks.
    int64_t units = 0;
    if (freq_ >= Freq::kHourly) {
      const bool steady =
          zone.At(notBefore - absl::Hours(48)).offset == zone.At(notBefore + absl::Hours(1)).offset;
      if (!steady) nb -= 4 * 3600;
      if (freq_ == Freq::kHourly) units = absl::CivilHour(nb) - absl::CivilHour(start_);
      if (freq_ == Freq::kMinutely) units = absl::CivilMinute(nb) - absl::CivilMinute(start_);
      if (freq_ == Freq::kSecondly) units = nb - start_;
    } else {
      const absl::CivilDay d = absl::CivilDay(nb) - 9;
      switch (freq_) {
        case Freq::kYearly: units = d.year() - sday_.year(); break;
        case Freq::kMonthly: units = absl::CivilMonth(d) - absl::CivilMonth(sday_); break;
        case Freq::kWeekly: units = (d - WeekStart()) / 7; break;
        default: units = d - sday_; break;
      }
    }
    if (units <= 0) return 0;
    return std::max<int64_t>(0, units / interval - 1);
  }

  // The number of occurrences every period makes, when it is the same for all of them and
  // each is a distinct instant on the clock of `zone`; 0 when it varies (months of unequal
  // length, filters, BYSETPOS, clock changes that fold two wall-clock times into one).
  int64_t UniformCount(const absl::TimeZone& zone) const {
    if (!r_.bySetPos.empty() || !r_.byMonth.empty() || !r_.byMonthDay.empty() ||
        !r_.byYearDay.empty() || !r_.byWeekNo.empty()) {
      return 0;
    }
    absl::TimeZone::CivilTransition ct;
    const bool steady = !zone.NextTransition(absl::InfinitePast(), &ct);
    const int64_t times = static_cast<int64_t>(hours_.size() * minutes_.size() * seconds_.size());
    if (times > static_cast<int64_t>(kMaxPerPeriod)) return 0;
    switch (freq_) {
      case Freq::kDaily:
        if (!r_.byDay.empty() || (times > 1 && !steady)) return 0;
        return times;
      case Freq::kWeekly: {
        if (times > 1 && !steady) return 0;
        int64_t days = 0;
        for (bool w : weekdays_) days += w;
        return (r_.byDay.empty() ? 1 : days) * times;
      }
      case Freq::kHourly:
      case Freq::kMinutely:
      case Freq::kSecondly:
        if (!steady || !r_.byDay.empty() || !r_.byHour.empty()) return 0;
        if (freq_ != Freq::kHourly && !r_.byMinute.empty()) return 0;
        if (freq_ == Freq::kSecondly && !r_.bySecond.empty()) return 0;
        return static_cast<int64_t>((minutes_.empty() ? 1 : minutes_.size()) *
                                    (seconds_.empty() ? 1 : seconds_.size()));
      default: return 0;
    }
  }

 private:
  // Times of day a rule above the period's unit makes: the listed ones, or the start's.
  std::vector<int> TimeList(const std::vector<int>& by, int startValue, Freq unit) const {
    if (freq_ >= unit) return {};  // the period itself gives this part
    std::vector<int> v = by.empty() ? std::vector<int>{startValue} : by;
    return dedupe(std::move(v));
  }

  // The first day of the start's week.
  absl::CivilDay WeekStart() const { return sday_ - (SundayWeekday(sday_) - r_.wkst + 7) % 7; }

  bool MonthOk(absl::CivilDay d) const {
    return r_.byMonth.empty() || Contains(r_.byMonth, d.month());
  }
  bool MonthDayOk(absl::CivilDay d) const {
    if (r_.byMonthDay.empty()) return true;
    const int last = daysIn(d.year(), d.month());
    for (int64_t v : r_.byMonthDay) {
      if (v == d.day() || (v < 0 && v + last + 1 == d.day())) return true;
    }
    return false;
  }
  bool YearDayOk(absl::CivilDay d) const {
    return r_.byYearDay.empty() ||
           MatchesSigned(r_.byYearDay, absl::GetYearDay(d), daysInYear(d.year()));
  }
  bool WeekdayOk(absl::CivilDay d) const { return r_.byDay.empty() || weekdays_[SundayWeekday(d)]; }

  // BYDAY with ordinals counted within [lo, hi] (a month or a year).
  bool ByDayOk(absl::CivilDay d, absl::CivilDay lo, absl::CivilDay hi) const {
    if (r_.byDay.empty()) return true;
    const int wd = SundayWeekday(d);
    if (!weekdays_[wd]) return false;
    const int64_t fromStart = (d - lo) / 7 + 1, fromEnd = (hi - d) / 7 + 1;
    for (const wdOrd& e : r_.byDay) {
      if (e.wd != wd) continue;
      if (e.n == 0 || e.n == fromStart || -e.n == fromEnd) return true;
    }
    return false;
  }

  void YearDays(int64_t y, absl::CivilSecond& first) {
    first = absl::CivilSecond(y, 1, 1, 0, 0, 0);
    if (!dayParts_) {
      // Only months (or none): the start's day in each of them.
      if (r_.byMonth.empty()) {
        if (sday_.day() <= daysIn(y, sday_.month()))
          days_.emplace_back(y, sday_.month(), sday_.day());
        return;
      }
      for (int m : dedupe(r_.byMonth)) {
        if (sday_.day() <= daysIn(y, m)) days_.emplace_back(y, m, sday_.day());
      }
      return;
    }
    absl::CivilDay lo(y, 1, 1), hi(y, 12, 31);
    int weeks = 0;
    if (!r_.byWeekNo.empty()) {
      // With week numbers the year is the weeks numbered in it, which may begin in the last
      // days of December and end in the first days of January.
      lo = WeekOneStart(y, r_.wkst);
      hi = WeekOneStart(y + 1, r_.wkst) - 1;
      weeks = static_cast<int>((hi - lo + 1) / 7);
      first = absl::CivilSecond(lo);
    }
    // Ordinal weekdays count within the month when months are named, else within the year;
    // week numbers leave no room for them.
    const bool inMonth = !r_.byMonth.empty();
    const bool ordinals = r_.byWeekNo.empty();
    const bool startWeekday =
        !r_.byWeekNo.empty() && r_.byDay.empty() && r_.byYearDay.empty() && r_.byMonthDay.empty();
    for (absl::CivilDay d = lo; d <= hi; ++d) {
      if (!MonthOk(d) || !YearDayOk(d) || !MonthDayOk(d)) continue;
      if (weeks && !MatchesSigned(r_.byWeekNo, static_cast<int>((d - lo) / 7 + 1), weeks)) continue;
      if (startWeekday && SundayWeekday(d) != SundayWeekday(sday_)) continue;
      if (!ordinals) {
        if (!WeekdayOk(d)) continue;
      } else if (inMonth) {
        if (!ByDayOk(d, absl::CivilDay(absl::CivilMonth(d)),
                     absl::CivilDay(absl::CivilMonth(d) + 1) - 1)) {
          continue;
        }
      } else if (!ByDayOk(d, absl::CivilDay(d.year(), 1, 1), absl::CivilDay(d.year(), 12, 31))) {
        continue;
      }
      days_.push_back(d);
    }
  }

  // Keeps only the candidates at the BYSETPOS positions of the period's whole set.
  void SetPos(std::vector<absl::CivilSecond>& set) const {
    if (r_.bySetPos.empty() || set.empty()) return;
    const int64_t size = static_cast<int64_t>(set.size());
    std::vector<int64_t> picks;
    for (int p : r_.bySetPos) {
      int64_t idx = p > 0 ? p - 1 : size + p;
      if (idx >= 0 && idx < size) picks.push_back(idx);
    }
    std::sort(picks.begin(), picks.end());
    picks.erase(std::unique(picks.begin(), picks.end()), picks.end());
    std::vector<absl::CivilSecond> kept;
    kept.reserve(picks.size());
    for (int64_t idx : picks) kept.push_back(set[static_cast<size_t>(idx)]);
    set = std::move(kept);
  }

  const rrule& r_;
  const Freq freq_;
  const absl::CivilSecond start_;
  const absl::CivilDay sday_;
  bool dayParts_ = false;
  std::array<bool, 7> weekdays_{};
  std::vector<int> hours_, minutes_, seconds_;
  std::vector<absl::CivilDay> days_;
};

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
  EachPiece(text, ';', [&](std::string_view part) {
    size_t eq = part.find('=');
    if (eq == std::string_view::npos) return;
    std::string name = base::AsciiStrToUpper(base::StripAsciiWhitespace(part.substr(0, eq)));
    std::string_view value = part.substr(eq + 1);
    int64_t n = 0;
    if (name == "FREQ") {
      r.freq = base::AsciiStrToUpper(value);
    } else if (name == "INTERVAL") {
      if (ReadInt(value, n) && n > 0) r.interval = n;
    } else if (name == "COUNT") {
      r.count = ReadInt(value, n) ? n : 0;
    } else if (name == "UNTIL") {
      base::Result<DateTime> dt = parseDT(value, Params{}, zone);
      if (dt) {
        r.until = dt->at;
        r.hasUntil = true;
        r.untilLocal = !base::StripAsciiWhitespace(value).ends_with('Z');
        if (dt->allDay) {
          // A date allows the whole of that day.
          absl::CivilDay day = dt->at.Day();
          r.until = base::Time(base::FromWallClock(day + 1, zone) - absl::Seconds(1), zone);
        }
      }
    } else if (name == "WKST") {
      int wd = WeekdayCode(base::AsciiStrToUpper(base::StripAsciiWhitespace(value)));
      if (wd >= 0) r.wkst = wd;
    } else if (name == "BYDAY") {
      EachPiece(value, ',', [&](std::string_view piece) {
        std::string p = base::AsciiStrToUpper(base::StripAsciiWhitespace(piece));
        if (p.size() < 2) return;
        int wd = WeekdayCode(std::string_view(p).substr(p.size() - 2));
        if (wd < 0) return;
        int64_t ord = 0;
        if (!ReadInt(std::string_view(p).substr(0, p.size() - 2), ord)) ord = 0;
        ord = std::clamp<int64_t>(ord, -1000000, 1000000);  // beyond any month or year
        r.byDay.push_back({static_cast<int>(ord), wd});
      });
    } else if (name == "BYMONTHDAY") {
      EachPiece(value, ',', [&](std::string_view piece) {
        if (ReadInt(piece, n)) r.byMonthDay.push_back(n);
      });
    } else if (name == "BYSETPOS") {
      IntList(value, -366 * 24 * 60 * 60, 366 * 24 * 60 * 60, true, r.bySetPos);
    } else if (name == "BYMONTH") {
      IntList(value, 1, 12, false, r.byMonth);
    } else if (name == "BYYEARDAY") {
      IntList(value, -366, 366, true, r.byYearDay);
    } else if (name == "BYWEEKNO") {
      IntList(value, -53, 53, true, r.byWeekNo);
    } else if (name == "BYHOUR") {
      IntList(value, 0, 23, false, r.byHour);
    } else if (name == "BYMINUTE") {
      IntList(value, 0, 59, false, r.byMinute);
    } else if (name == "BYSECOND") {
      IntList(value, 0, 60, false, r.bySecond);
      for (int& s : r.bySecond) s = std::min(s, 59);
    }
  });
  if (FreqOf(r.freq) == Freq::kNone) {
    return base::Error(fmt::format("unsupported FREQ \"{}\"", r.freq), base::Code::kInvalid);
  }
  return r;
}

std::vector<int> rrule::monthDays(int64_t year, int month, int day) const {
  if (byMonthDay.empty() && byDay.empty()) {
    return day <= daysIn(year, month) ? std::vector<int>{day} : std::vector<int>{};
  }
  rrule r = *this;
  r.byMonth.clear();
  Expander x(r, Freq::kMonthly, absl::CivilSecond(year, month, 1, 0, 0, 0));
  x.MonthDaysOf(year, month);
  std::vector<int> out;
  for (const absl::CivilDay& d : x.Days()) out.push_back(d.day());
  return out;
}

bool ExpandBudget::Spend(int64_t n) {
  if (exhausted_) return false;
  left_ -= n;
  untilClock_ -= n;
  if (untilClock_ <= 0) {
    untilClock_ = 4096;  // the clock costs more than a period
    if (deadline_ != absl::InfiniteFuture() && absl::Now() >= deadline_) left_ = -1;
  }
  exhausted_ = left_ < 0;
  return !exhausted_;
}

void rrule::expand(const base::Time& start, const std::function<bool(const base::Time&)>& f,
                   const ExpandLimits& limits) const {
  const Freq fr = FreqOf(freq);
  if (fr == Freq::kNone) return;
  const absl::TimeZone zone = start.Zone();
  const absl::CivilSecond s = absl::ToCivilSecond(start.at(), zone);
  const absl::Time startAt = base::FromWallClock(s, zone);  // fractions of a second dropped
  absl::Time untilAt = absl::InfiniteFuture();
  if (hasUntil) untilAt = untilLocal ? base::FromWallClock(until.Civil(), zone) : until.at();

  Expander x(*this, fr, s);
  std::vector<absl::CivilSecond> set;
  absl::CivilSecond first;

  // The start is always the first occurrence, whether or not the rule would make it; an
  // excluded start the rule would not make is not counted.
  int64_t c = 1;
  if (limits.startExcluded && count > 0) {
    x.Period(0, set, first);
    if (std::find(set.begin(), set.end(), s) == set.end()) c = 0;
  }
  if (!f(base::Time(startAt, zone))) return;
  if (count > 0 && c >= count) return;
  absl::Time last = startAt;

  // Periods wholly before the window are jumped over: counted arithmetically under COUNT.
  int64_t jumpTo = x.PeriodsBefore(limits.notBefore, zone, interval);
  int64_t perPeriod = 0;
  if (jumpTo > 1 && count > 0) {
    perPeriod = x.UniformCount(zone);
    if (perPeriod == 0) jumpTo = 0;
  }
  const int64_t span = MaxSpan(fr);
  const bool bounded = limits.budget != nullptr && limits.notAfter != absl::InfiniteFuture();
  int64_t periods = 0;
  size_t made = 0;
  for (int64_t k = 0;; ++k) {
    if (k == 1 && jumpTo > 1) {
      if (jumpTo > span / interval) return;  // beyond any calendar
      if (count > 0) {
        c += (jumpTo - 1) * perPeriod;
        if (c >= count) return;
      }
      k = jumpTo;
    }
    // Without a window and a budget, a rule whose filters rarely match still ends.
    if (!bounded && ++periods > 20000) return;
    if (k > 0 && interval > span / k) return;  // beyond any calendar
    x.Period(k * interval, set, first);
    if (base::FromWallClock(first, zone) >= limits.notAfter) return;
    made += set.size();
    if (made > kMaxCandidates) return;
    if (limits.budget && !limits.budget->Spend(1 + static_cast<int64_t>(set.size()))) return;
    for (const absl::CivilSecond& cs : set) {
      absl::Time at = base::FromWallClock(cs, zone);
      // Before the start, the start itself, or a wall-clock time a clock change moved onto an
      // occurrence already made.
      if (at <= last) continue;
      if (untilDay ? absl::CivilDay(cs) > *untilDay : at > untilAt) return;
      ++c;
      if (count > 0 && c > count) return;
      last = at;
      if (!f(base::Time(at, zone))) return;
    }
  }
}

}  // namespace cal
