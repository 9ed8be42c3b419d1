// Reading a feed: VEVENTs into masters, overrides, exclusions and cancellations, expanded into
// the meetings of a window.

#include "cal/ics.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include <absl/time/civil_time.h>
#include <fmt/format.h>

#include "base/utf8.h"
#include "cal/ics_internal.h"
#include "cal/rrule.h"

namespace cal {
namespace {

using base::EqualsIgnoreCase;
using detail::PropView;

// Longest title or place kept, in bytes. Every occurrence of a meeting carries its own copy, so
// a feed with a megabyte-long title on a daily meeting would otherwise fill the tablet's memory.
constexpr size_t kMaxText = 4096;

// `text` cut to at most kMaxText bytes, never inside a UTF-8 sequence.
std::string Clip(std::string text) {
  if (text.size() <= kMaxText) return text;
  text.resize(base::BoundaryAtOrBefore(text, kMaxText));
  text.shrink_to_fit();
  return text;
}

// Longer than any meeting: a DURATION beyond it is taken as no length.
constexpr absl::Duration kLongestDuration = absl::Hours(24 * 366 * 50);

// A date or date-time of a list property (EXDATE, RDATE, RECURRENCE-ID), kept small because
// feeds carry up to millions of them: the instant, the date as written (in the zone it was
// written in, so an all-day series written as midnight UTC still names its own date) and the
// zone the instant is shown in, as an index into the reader's zones.
struct Stamp {
  int64_t unix = 0;
  int32_t day = 0;  // yyyymmdd as written
  uint32_t zone = 0;
};

// The stamps of one list property, in blocks: a list of millions grows without ever holding a
// block twice its size next to the one it replaces.
class StampList {
 public:
  void PushBack(const Stamp& s) {
    if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) {
      // Blocks grow with the list, so short lists stay small.
      blocks_.emplace_back();
      blocks_.back().reserve(std::clamp<size_t>(size_, 4, kBlock));
    }
    blocks_.back().push_back(s);
    ++size_;
  }
  bool Empty() const { return size_ == 0; }
  template <class F>
  void ForEach(F&& f) const {
    for (const std::vector<Stamp>& b : blocks_) {
      for (const Stamp& s : b) f(s);
    }
  }
  void Clear() {
    blocks_ = {};
    size_ = 0;
  }

 private:
  static constexpr size_t kBlock = 8192;
  std::vector<std::vector<Stamp>> blocks_;
  size_t size_ = 0;
};

// One VEVENT while it is read.
struct rawEvent {
  std::string uid;
  std::string summary;
  std::string location;
  base::Time start;
  base::Time end;
  bool allDay = false;
  // DTSTART was a UTC value: the series keeps the same UTC time, whatever the calendar's zone.
  bool startUtc = false;
  bool hasEnd = false;
  absl::Duration dur;
  bool hasDur = false;
  bool endFloating = false;         // DTEND was a local time without TZID
  std::vector<std::string> rrules;  // every RRULE line: the occurrences are their union
  StampList exdates;
  StampList rdates;
  Stamp recurID;
  bool hasRecurID = false;
  bool thisAndFuture = false;  // RANGE=THISANDFUTURE: the change applies to later ones too
  bool cancelled = false;
  bool superseded = false;  // a newer master of the same UID stands instead
  // Which of several masters of one UID is the current one: the highest SEQUENCE, then the
  // latest LAST-MODIFIED, then the latest DTSTAMP.
  int64_t sequence = 0;
  absl::Time lastModified = absl::InfinitePast();
  absl::Time dtStamp = absl::InfinitePast();

  bool NewerThan(const rawEvent& o) const {
    if (sequence != o.sequence) return sequence > o.sequence;
    if (lastModified != o.lastModified) return lastModified > o.lastModified;
    return dtStamp > o.dtStamp;
  }

  absl::Duration duration() const {
    if (hasEnd && end > start) return end - start;
    if (hasDur) {
      // A negative or absurd length (beyond decades) is a writer's mistake: the meeting stays,
      // with no length, rather than ending before it starts.
      if (dur < absl::ZeroDuration() || dur > kLongestDuration) return absl::ZeroDuration();
      return dur;
    }
    return allDay ? absl::Hours(24) : absl::ZeroDuration();
  }

  // For an all-day meeting whose length is a whole number of days: that number. Such a
  // meeting's occurrences end at midnight that many dates later, also when a clock change makes
  // one of those days 23 or 25 hours long.
  std::optional<int64_t> WholeDays() const {
    if (!allDay) return std::nullopt;
    if (hasEnd && end > start) {
      // The end's date in the meeting's zone, a time of day rounding up to the next date: some
      // writers give an all-day meeting a UTC DTEND, which west of UTC falls on the evening
      // before. An all-day meeting lasts at least one day.
      absl::CivilSecond e = absl::ToCivilSecond(end.at(), start.Zone());
      absl::CivilDay endDay(e);
      if (e != absl::CivilSecond(endDay)) ++endDay;
      return std::max<int64_t>(1, endDay - absl::CivilDay(start.Day()));
    }
    absl::Duration d = duration();
    if (d % absl::Hours(24) != absl::ZeroDuration()) return std::nullopt;
    return absl::IDivDuration(d, absl::Hours(24), &d);
  }
};

enum class Kind {
  kOther,
  kUID,
  kSummary,
  kLocation,
  kDTStart,
  kDTEnd,
  kDuration,
  kRRule,
  kExDate,
  kRDate,
  kRecurID,
  kStatus,
  kSequence,
  kDTStamp,
  kLastModified
};

Kind KindOf(std::string_view name) {
  struct Row {
    std::string_view name;
    Kind kind;
  };
  static constexpr Row kRows[] = {
      {"UID", Kind::kUID},
      {"SUMMARY", Kind::kSummary},
      {"LOCATION", Kind::kLocation},
      {"DTSTART", Kind::kDTStart},
      {"DTEND", Kind::kDTEnd},
      {"DURATION", Kind::kDuration},
      {"RRULE", Kind::kRRule},
      {"EXDATE", Kind::kExDate},
      {"RECURRENCE-ID", Kind::kRecurID},
      {"STATUS", Kind::kStatus},
      {"RDATE", Kind::kRDate},
      {"SEQUENCE", Kind::kSequence},
      {"DTSTAMP", Kind::kDTStamp},
      {"LAST-MODIFIED", Kind::kLastModified},
  };
  if (name.size() < 3 || name.size() > 13) return Kind::kOther;  // most lines end here
  for (const Row& r : kRows) {
    if (EqualsIgnoreCase(name, r.name)) return r.kind;
  }
  return Kind::kOther;
}

// The value of parameter `want` (upper case) in a cut line's parameter text, as splitProp would
// give it: the last one of that name wins, surrounding quotes removed.
std::optional<std::string_view> Param(std::string_view params, std::string_view want) {
  std::optional<std::string_view> found;
  detail::ForEachParam(params, [&](std::string_view name, std::string_view value) {
    if (EqualsIgnoreCase(name, want)) found = value;
  });
  return found;
}

class Reader {
 public:
  Reader(const absl::TimeZone& zone, absl::Time from, absl::Time to)
      : zone_(zone), zones_(zone, from, to) {}

  detail::ZoneCache& Zones() { return zones_; }
  const absl::TimeZone& Zone() const { return zone_; }

  // The zone the feed was written in: its X-WR-TIMEZONE, else the first zone it defines.
  void NoteFeedZone(std::string_view name, bool calendarProperty) {
    if (calendarProperty || feedZoneName_.empty()) {
      if (!feedZoneFromCalendar_) feedZoneName_.assign(detail::ZoneKey(name));
      feedZoneFromCalendar_ = feedZoneFromCalendar_ || calendarProperty;
    }
  }
  std::optional<absl::TimeZone> FeedZone() {
    if (feedZoneName_.empty()) return std::nullopt;
    return zones_.Resolve(feedZoneName_);
  }

  // Each date or date-time of a comma-separated list (a PERIOD counts by its start).
  void DateList(std::string_view v, std::string_view params, StampList& out) {
    while (true) {
      size_t comma = v.find(',');
      std::string_view piece = base::StripAsciiWhitespace(v.substr(0, comma));
      piece = piece.substr(0, piece.find('/'));
      if (auto st = ReadStamp(piece, params)) out.PushBack(*st);
      if (comma == std::string_view::npos) break;
      v.remove_prefix(comma + 1);
    }
  }

  std::optional<Stamp> ReadStamp(std::string_view value, std::string_view params) {
    base::Result<DateTime> dt = ReadDateTime(value, params);
    if (!dt) return std::nullopt;
    // A UTC value's written date is its UTC date; others are written in the zone they carry.
    absl::CivilDay d =
        value.ends_with('Z') ? absl::ToCivilDay(dt->at.at(), absl::UTCTimeZone()) : dt->at.Day();
    return Stamp{dt->at.Unix(), static_cast<int32_t>(d.year() * 10000 + d.month() * 100 + d.day()),
                 ZoneIndex(dt->at.Zone())};
  }

  base::Time TimeOf(const Stamp& s) const {
    return base::Time(absl::FromUnixSeconds(s.unix), zoneList_[s.zone]);
  }

  // The key of a stamp for a meeting that is all-day or not (instKeyNum's numbers).
  static int64_t KeyOf(const Stamp& s, bool allDay) {
    if (!allDay) return s.unix;
    int64_t v = s.day;
    if (s.day < 10000000) v += INT64_MIN / 2;  // years before 1000, as instKeyNum does
    return v;
  }

  // Index of a zone in zoneList_; feeds use a handful of zones.
  uint32_t ZoneIndex(const absl::TimeZone& z) {
    for (uint32_t i = 0; i < zoneList_.size(); ++i) {
      if (zoneList_[i] == z) return i;
    }
    zoneList_.push_back(z);
    return static_cast<uint32_t>(zoneList_.size() - 1);
  }

  base::Result<DateTime> ReadDateTime(std::string_view value, std::string_view params) {
    bool dateParam = false;
    std::optional<std::string_view> tzid;
    if (!params.empty()) {
      if (auto v = Param(params, "VALUE")) dateParam = EqualsIgnoreCase(*v, "DATE");
      tzid = Param(params, "TZID");
    }
    return detail::ParseDtWith(value, dateParam, tzid, zone_, &zones_);
  }

  void set(rawEvent& e, Kind kind, const PropView& p) {
    switch (kind) {
      case Kind::kUID: e.uid.assign(p.value); break;
      case Kind::kSummary: e.summary = Clip(unescape(p.value.substr(0, 4 * kMaxText))); break;
      case Kind::kLocation: e.location = Clip(unescape(p.value.substr(0, 4 * kMaxText))); break;
      case Kind::kDTStart:
        if (auto dt = ReadDateTime(p.value, p.params)) {
          e.start = dt->at;
          e.allDay = dt->allDay;
          e.startUtc = !dt->allDay && base::StripAsciiWhitespace(p.value).ends_with('Z');
        }
        break;
      case Kind::kDTEnd:
        if (auto dt = ReadDateTime(p.value, p.params)) {
          e.end = dt->at;
          e.hasEnd = true;
          e.endFloating = !dt->allDay && !Param(p.params, "TZID") &&
                          !base::StripAsciiWhitespace(p.value).ends_with('Z');
        }
        break;
      case Kind::kDuration:
        if (auto d = parseDuration(p.value)) {
          e.dur = *d;
          e.hasDur = true;
        }
        break;
      case Kind::kRRule: e.rrules.emplace_back(p.value); break;
      case Kind::kExDate: DateList(p.value, p.params, e.exdates); break;
      case Kind::kRDate: DateList(p.value, p.params, e.rdates); break;
      case Kind::kRecurID:
        if (auto st = ReadStamp(p.value, p.params)) {
          e.recurID = *st;
          e.hasRecurID = true;
          auto range = Param(p.params, "RANGE");
          e.thisAndFuture = range && EqualsIgnoreCase(*range, "THISANDFUTURE");
        }
        break;
      case Kind::kStatus: e.cancelled = EqualsIgnoreCase(p.value, "CANCELLED"); break;
      case Kind::kSequence: {
        std::string_view v = base::StripAsciiWhitespace(p.value);
        int64_t n = 0;
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        if (ec == std::errc() && end == v.data() + v.size()) e.sequence = n;
        break;
      }
      case Kind::kDTStamp:
      case Kind::kLastModified:
        if (auto dt = ReadDateTime(p.value, p.params)) {
          (kind == Kind::kDTStamp ? e.dtStamp : e.lastModified) = dt->at.at();
        }
        break;
      case Kind::kOther: break;
    }
  }

 private:
  absl::TimeZone zone_;
  detail::ZoneCache zones_;
  std::vector<absl::TimeZone> zoneList_;
  std::string feedZoneName_;
  bool feedZoneFromCalendar_ = false;
};

// One meeting to be made: which VEVENT and when. Meetings are first collected, ordered and
// counted in this small form and only then built, so the large records are made once, in
// their final place.
struct Occurrence {
  absl::Time at;
  absl::TimeZone zone;
  uint32_t event;
};

// A VTIMEZONE while it is read.
struct ZoneReader {
  std::optional<detail::VtzDef> def;
  std::optional<detail::VtzPart> part;
  int depth = 0;  // unknown components inside

  void Begin(std::string_view what) {
    if (EqualsIgnoreCase(what, "VTIMEZONE")) {
      def.emplace();
      part.reset();
      depth = 0;
    } else if (!def) {
      return;
    } else if (!part && depth == 0 &&
               (EqualsIgnoreCase(what, "STANDARD") || EqualsIgnoreCase(what, "DAYLIGHT"))) {
      part.emplace();
      part->daylight = EqualsIgnoreCase(what, "DAYLIGHT");
    } else {
      ++depth;
    }
  }

  void end(std::string_view what, Reader& reader) {
    detail::ZoneCache& zones = reader.Zones();
    if (!def) return;
    if (EqualsIgnoreCase(what, "VTIMEZONE")) {
      if (!def->tzid.empty()) reader.NoteFeedZone(def->tzid, false);
      zones.Define(std::move(*def));
      def.reset();
      part.reset();
    } else if (part && depth == 0 &&
               (EqualsIgnoreCase(what, "STANDARD") || EqualsIgnoreCase(what, "DAYLIGHT"))) {
      def->parts.push_back(std::move(*part));
      part.reset();
    } else {
      --depth;
    }
  }

  void set(const PropView& p) {
    if (!def || depth > 0) return;
    std::string_view name = p.name;
    if (!part) {
      if (EqualsIgnoreCase(name, "TZID")) def->tzid = unescape(p.value);
      return;
    }
    if (EqualsIgnoreCase(name, "DTSTART")) {
      // Onsets are local wall-clock times; read them on a UTC clock.
      if (auto dt =
              detail::ParseDtWith(p.value, false, std::nullopt, absl::UTCTimeZone(), nullptr)) {
        part->start = dt->at.Civil();
      }
    } else if (EqualsIgnoreCase(name, "TZOFFSETFROM")) {
      part->offsetFrom = detail::ParseUtcOffset(p.value);
    } else if (EqualsIgnoreCase(name, "TZOFFSETTO")) {
      part->offsetTo = detail::ParseUtcOffset(p.value);
    } else if (EqualsIgnoreCase(name, "RRULE")) {
      part->rrule.assign(p.value);
    } else if (EqualsIgnoreCase(name, "RDATE")) {
      part->rdates.emplace_back(p.value);
    }
  }
};

// The VEVENTs of a feed, read line by line; the zones it defines go to the reader's cache.
std::vector<rawEvent> ReadEvents(detail::Unfolder& lines, Reader& reader, size_t expected) {
  std::vector<rawEvent> read;
  read.reserve(expected);
  std::optional<rawEvent> cur;
  ZoneReader vtz;
  int depth = 0;
  do {
    PropView p = detail::CutProp(lines.First());
    bool full = !lines.Folded();
    auto need = [&](size_t limit = std::string_view::npos) {  // the whole line, for the few
      if (!full) {                                            // lines the reader uses
        p = detail::CutProp(lines.Full(limit));
        full = true;
      }
    };
    if (!p.hasColon) need();
    if (EqualsIgnoreCase(p.name, "BEGIN")) {
      need();
      if (EqualsIgnoreCase(p.value, "VEVENT")) {
        cur.emplace();
        depth = 0;
        vtz = ZoneReader();
      } else if (cur) {
        ++depth;
      } else {
        vtz.Begin(p.value);
      }
    } else if (EqualsIgnoreCase(p.name, "END")) {
      need();
      if (EqualsIgnoreCase(p.value, "VEVENT")) {
        if (cur) {
          // A floating DTEND beside a zoned DTSTART is a wall-clock time in the start's zone
          // (it was read in the calendar's zone, whose wall clock it keeps).
          if (cur->endFloating && cur->start.Zone() != reader.Zone()) {
            cur->end = base::Time(base::FromWallClock(cur->end.Civil(), cur->start.Zone()),
                                  cur->start.Zone());
          }
          read.push_back(std::move(*cur));
        }
        cur.reset();
      } else if (cur) {
        --depth;
      } else {
        vtz.end(p.value, reader);
      }
    } else if (cur) {
      if (depth <= 0) {
        Kind k = KindOf(p.name);
        if (k != Kind::kOther) {
          // Titles and places are shown on one line: only their beginning is ever read.
          need(k == Kind::kSummary || k == Kind::kLocation ? 4 * kMaxText : std::string_view::npos);
          reader.set(*cur, k, p);
        }
      }
    } else if (vtz.def) {
      need();
      vtz.set(p);
    } else if (EqualsIgnoreCase(p.name, "X-WR-TIMEZONE")) {
      need();
      reader.NoteFeedZone(p.value, true);
    }
  } while (lines.NextLine());
  return read;
}

}  // namespace

base::Result<std::vector<Event>> ParseICS(std::string_view data, std::string_view source,
                                          const absl::TimeZone& zone, const base::Time& from,
                                          const base::Time& to, size_t maxMeetings, bool* truncated,
                                          absl::Time deadline) {
  if (truncated) *truncated = false;
  // Some servers send white space or blank lines before the calendar: they are skipped.
  if (data.starts_with("\xEF\xBB\xBF")) data.remove_prefix(3);
  while (!data.empty() && (data.front() == ' ' || data.front() == '\t' || data.front() == '\r' ||
                           data.front() == '\n')) {
    data.remove_prefix(1);
  }
  detail::Unfolder lines(data);
  std::string_view line;
  if (!lines.Next(line) || line.size() < 15 ||
      !EqualsIgnoreCase(line.substr(0, 15), "BEGIN:VCALENDAR")) {
    return base::Error("not an iCalendar feed", base::Code::kInvalid);
  }
  auto reader = std::make_unique<Reader>(zone, from.at(), to.at());
  // Room for every meeting up front: growing by doubling would hold the old and the new array at
  // once, and the spare room would stay until the end. Meetings written in another letter case
  // only make the array grow as usual.
  size_t expected = 0;
  for (size_t at = data.find("BEGIN:VEVENT"); at != std::string_view::npos;
       at = data.find("BEGIN:VEVENT", at + 12)) {
    ++expected;
  }
  std::vector<rawEvent> read = ReadEvents(lines, *reader, expected);
  if (reader->Zones().DefinedTooLate()) {
    // A meeting named a zone the feed defines only further down: read again, knowing it.
    read = {};
    auto again = std::make_unique<Reader>(zone, from.at(), to.at());
    again->Zones().AdoptDefinitions(std::move(reader->Zones()));
    reader = std::move(again);
    detail::Unfolder second(data);
    second.NextLine();
    read = ReadEvents(second, *reader, expected);
  }
  if (read.capacity() > read.size() + read.size() / 4) read.shrink_to_fit();
  const std::optional<absl::TimeZone> feedZone = reader->FeedZone();

  // Servers that export a meeting's history write each version as a master of its own; only
  // the newest stands, or every occurrence would show once per version.
  {
    std::unordered_map<std::string_view, uint32_t> newest;
    for (uint32_t i = 0; i < read.size(); ++i) {
      rawEvent& e = read[i];
      if (e.hasRecurID || e.uid.empty() || e.start.IsZero()) continue;
      auto [it, fresh] = newest.try_emplace(e.uid, i);
      if (fresh) continue;
      rawEvent& seen = read[it->second];
      if (seen.NewerThan(e)) {
        e.superseded = true;
      } else {
        seen.superseded = true;  // on a tie the later one, as servers append new versions
        it->second = i;
      }
    }
  }

  // Occurrences replaced by an override of their own, by UID: the overrides' stamps.
  std::unordered_map<std::string_view, std::vector<Stamp>> overridden;
  // Overrides of this and every later occurrence (RANGE=THISANDFUTURE), by UID: from the
  // overridden occurrence on, the master's occurrences move by the override's shift, or are
  // gone when the override is cancelled.
  struct Range {
    absl::Time after;  // the overridden occurrence
    std::optional<absl::Duration> shift;
  };
  std::unordered_map<std::string_view, std::vector<Range>> ranges;
  for (const rawEvent& e : read) {
    if (!e.hasRecurID) continue;
    overridden[e.uid].push_back(e.recurID);
    if (e.thisAndFuture && !e.start.IsZero()) {
      const absl::Time was = absl::FromUnixSeconds(e.recurID.unix);
      ranges[e.uid].push_back(
          {was, e.cancelled ? std::nullopt : std::optional<absl::Duration>(e.start.at() - was)});
    }
  }
  for (auto& [uid, list] : ranges) {
    std::stable_sort(list.begin(), list.end(),
                     [](const Range& a, const Range& b) { return a.after < b.after; });
  }

  // The kept occurrences. Once maxMeetings are held they form a max-heap by start: a later
  // occurrence replaces the latest kept one only when it starts earlier, and no rule is expanded
  // past the latest kept start, so the earliest meetings of all VEVENTs survive whatever their
  // order in the feed, at the cost of the bound.
  std::vector<Occurrence> occ;
  auto later = [](const Occurrence& a, const Occurrence& b) {
    if (a.at != b.at) return a.at < b.at;
    return a.event < b.event;
  };
  bool full = false;
  auto horizon = [&] { return full ? occ.front().at : absl::InfiniteFuture(); };
  std::vector<absl::Duration> lengths(read.size());
  std::vector<std::optional<int64_t>> wholeDays(read.size());
  // One recurring meeting's candidate occurrences: from its rules, its start and its RDATEs.
  struct Candidate {
    int64_t key;
    absl::Time at;
    absl::TimeZone zone;
  };
  std::vector<Candidate> cands;
  std::vector<int64_t> excluded, moved;
  ExpandBudget budget(kMaxFeedExpansion, deadline);
  for (uint32_t i = 0; i < read.size(); ++i) {
    rawEvent& e = read[i];
    if (e.start.IsZero() || e.cancelled || e.superseded) continue;
    const absl::Duration length = lengths[i] = e.duration();
    const std::optional<int64_t> days = wholeDays[i] = e.WholeDays();
    auto endOf = [&](const base::Time& t) {
      if (!days) return t.at() + length;
      return base::FromWallClock(absl::CivilDay(t.Day()) + *days, t.Zone());
    };
    auto overlaps = [&](const base::Time& t) {
      absl::Time end = endOf(t);
      if (end > t.at()) return t < to && end > from.at();
      return t >= from && t < to;
    };
    auto keep = [&](const base::Time& t) {
      if (!overlaps(t)) return;
      const Occurrence o{t.at(), t.Zone(), i};
      if (!full) {
        if (maxMeetings == 0) {
          if (truncated) *truncated = true;
          return;
        }
        occ.push_back(o);
        if (occ.size() == maxMeetings) {
          std::make_heap(occ.begin(), occ.end(), later);
          full = true;
        }
        return;
      }
      if (truncated) *truncated = true;
      if (!later(o, occ.front())) return;
      std::pop_heap(occ.begin(), occ.end(), later);
      occ.back() = o;
      std::push_heap(occ.begin(), occ.end(), later);
    };
    std::vector<rrule> rules;
    if (!e.hasRecurID) {
      for (const std::string& text : e.rrules) {
        base::Result<rrule> r = parseRRule(text, zone);
        if (!r) continue;
        if (e.allDay && r->hasUntil && !r->untilLocal) {
          // Outlook ends an all-day series at the last day's midnight in its own zone, written
          // in UTC. The last day is that date in the feed's zone when the value is a midnight
          // there, else the UTC value's date, whatever zone the calendar is shown in.
          const absl::CivilSecond utc = absl::ToCivilSecond(r->until.at(), absl::UTCTimeZone());
          r->untilDay = absl::CivilDay(utc);
          if (feedZone) {
            const absl::CivilSecond local = absl::ToCivilSecond(r->until.at(), *feedZone);
            if (local == absl::CivilSecond(absl::CivilDay(local)))
              r->untilDay = absl::CivilDay(local);
          }
        }
        rules.push_back(std::move(*r));
      }
    }
    if (e.hasRecurID || (rules.empty() && e.rdates.Empty())) {
      // A single occurrence: an override, a plain meeting, or one whose rules are unreadable.
      keep(e.start);
      continue;
    }
    // The occurrence set: the start, each rule's occurrences and each RDATE, without repeats,
    // less the EXDATEs and the occurrences an override replaces. Everything here is sorted
    // once, so a feed of a million dates costs no more than reading it.
    cands.clear();
    auto offer = [&](const base::Time& t) {
      if (endOf(t) < from.at() && t != from) return true;
      if (t >= to) return false;
      if (t.at() > horizon()) {  // later than every kept meeting: this rule is done
        if (truncated) *truncated = true;
        return false;
      }
      cands.push_back({detail::InstKeyNum(t, e.allDay), t.at(), t.Zone()});
      return true;
    };
    offer(e.start);
    excluded.clear();
    e.exdates.ForEach([&](const Stamp& x) { excluded.push_back(Reader::KeyOf(x, e.allDay)); });
    std::sort(excluded.begin(), excluded.end());
    ExpandLimits limits{.notAfter = to.at(), .budget = &budget};
    // Occurrences that end before the window need not be made (all-day ones may be a day
    // longer than their length when a clock change falls in them).
    limits.notBefore = from.at() - length - absl::Hours(days ? 1 + *days : 1);
    limits.startExcluded =
        std::binary_search(excluded.begin(), excluded.end(), detail::InstKeyNum(e.start, e.allDay));
    // A series whose start is a UTC value runs on the UTC clock: the same UTC time each
    // occurrence, shown in the calendar's zone. Others keep the wall clock of their start.
    const base::Time anchor = e.startUtc ? e.start.In(absl::UTCTimeZone()) : e.start;
    moved.clear();
    if (auto it = overridden.find(e.uid); it != overridden.end()) {
      for (const Stamp& x : it->second) moved.push_back(Reader::KeyOf(x, e.allDay));
      std::sort(moved.begin(), moved.end());
    }
    // One rule's occurrences come in order, each a distinct instant: past the first
    // maxMeetings of them that no exclusion or override removes, none can be kept.
    const size_t perRule = maxMeetings + excluded.size() + moved.size();
    for (const rrule& r : rules) {
      size_t taken = 0;
      r.expand(
          anchor,
          [&](const base::Time& t) {
            const size_t before = cands.size();
            if (!offer(t.In(e.start.Zone()))) return false;
            taken += cands.size() - before;
            if (taken <= perRule) return true;
            if (truncated) *truncated = true;
            return false;
          },
          limits);
    }
    if (budget.Exhausted() && truncated) *truncated = true;
    e.rdates.ForEach([&](const Stamp& rd) { offer(reader->TimeOf(rd)); });
    std::stable_sort(cands.begin(), cands.end(),
                     [](const Candidate& a, const Candidate& b) { return a.key < b.key; });
    const std::vector<Range>* onward = nullptr;
    if (auto it = ranges.find(e.uid); it != ranges.end()) onward = &it->second;
    for (size_t j = 0; j < cands.size(); ++j) {
      const Candidate& c = cands[j];
      if (j > 0 && cands[j - 1].key == c.key) continue;  // the first source of a date wins
      if (std::binary_search(excluded.begin(), excluded.end(), c.key)) continue;
      if (std::binary_search(moved.begin(), moved.end(), c.key)) continue;
      if (onward) {
        // The latest range override before this occurrence decides.
        auto r = std::upper_bound(onward->begin(), onward->end(), c.at,
                                  [](absl::Time t, const Range& x) { return t <= x.after; });
        if (r != onward->begin()) {
          const Range& in = *std::prev(r);
          if (!in.shift) continue;
          keep(base::Time(c.at + *in.shift, c.zone));
          continue;
        }
      }
      keep(base::Time(c.at, c.zone));
    }
    // The dates are no longer needed; a feed of millions of them frees them now.
    e.rdates.Clear();
    e.exdates.Clear();
  }

  // Meeting order (as Sort gives it) on the small records.
  std::stable_sort(occ.begin(), occ.end(), [&](const Occurrence& a, const Occurrence& b) {
    const rawEvent& x = read[a.event];
    const rawEvent& y = read[b.event];
    if (x.allDay != y.allDay) return x.allDay;
    if (a.at != b.at) return a.at < b.at;
    return x.summary < y.summary;
  });

  std::vector<Event> out;
  out.reserve(occ.size());
  const std::string src(source);
  std::string id;
  for (const Occurrence& o : occ) {
    const rawEvent& e = read[o.event];
    base::Time t(o.at, o.zone);
    char num[24];
    auto [numEnd, ec] = std::to_chars(num, num + sizeof num, t.Unix());
    (void)ec;  // cannot fail: any 64-bit number fits the 24 characters
    id.clear();
    id.append(e.uid).append(1, '@').append(num, numEnd);
    const std::optional<int64_t>& days = wholeDays[o.event];
    base::Time end =
        days ? base::Time(base::FromWallClock(absl::CivilDay(t.Day()) + *days, t.Zone()), t.Zone())
             : t + lengths[o.event];
    out.push_back(Event{id, e.summary, t, end, e.allDay, e.location, src});
  }
  return out;
}

}  // namespace cal
