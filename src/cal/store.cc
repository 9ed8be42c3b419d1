#include "cal/store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/ascii.h"
#include "base/file.h"
#include "base/json.h"
#include "cal/sync.h"

namespace cal {

int BusyLevelHigh(int medium, int high) {
  int m = medium >= 1 ? medium : 2;
  if (high > m) return high;
  return std::max(m + 1, 4);
}

int BusyLevel(int count, int medium, int high) {
  int m = medium >= 1 ? medium : 2;
  int h = BusyLevelHigh(medium, high);
  if (count < 1) return 0;
  if (count >= h) return 3;
  if (count < m) return 1;
  return 2;
}

std::string newID() {
  unsigned char bytes[8] = {};
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ssize_t got = ::read(fd, bytes, sizeof bytes);
    (void)got;  // a short read leaves zeros, which is still a valid identity
    ::close(fd);
  }
  std::string id = "local-";
  for (unsigned char b : bytes) id += fmt::format("{:02x}", b);
  return id;
}

namespace {

// Moves an unreadable data file out of the way so that the next write cannot destroy what it
// holds; the user (or we) can still recover it by hand.
void MoveAside(const std::string& path, const base::Error& why, absl::Time now) {
  std::string target = fmt::format("{}.unreadable-{}", path, absl::ToUnixSeconds(now));
  for (int i = 1; std::filesystem::exists(target); ++i) {
    target = fmt::format("{}.unreadable-{}-{}", path, absl::ToUnixSeconds(now), i);
  }
  std::error_code ec;
  std::filesystem::rename(path, target, ec);
  if (ec) {
    fmt::print(stderr, "almara: {} is unreadable ({}) and could not be moved aside: {}\n", path,
               why.message(), ec.message());
  } else {
    fmt::print(stderr, "almara: {} is unreadable ({}); moved it to {} and started empty\n", path,
               why.message(), target);
  }
}

// Reads and decodes one data file. Returns true when `decode` filled the target. A missing file
// is silent; any other failure moves the file aside and leaves the target empty.
template <class T, class F>
bool ReadDataFile(const std::string& path, T& target, F&& decode, absl::Time now) {
  base::Result<std::string> text = base::ReadFileBounded(path, kMaxDataFile);
  if (!text) {
    if (!text.error().Is(base::Code::kNotFound)) MoveAside(path, text.error(), now);
    return false;
  }
  base::Result<nlohmann::json> j = base::ParseJSON(*text);
  base::Status st = j ? decode(*j, target) : base::Status(j.error());
  if (!st) {
    target = T{};
    MoveAside(path, st.error(), now);
    return false;
  }
  return true;
}

}  // namespace

// A local meeting as the store keeps it in `zone`: a timed one at the same instants; an all-day
// one on the same dates (as it was written, in the zone it was made in), from midnight to
// midnight of `zone`, so that it never spills into a neighbouring day after a change of zone.
void ExpressIn(Event& e, const absl::TimeZone& zone) {
  if (e.AllDay) {
    e.Start = base::Time::FromCivil(absl::CivilSecond(e.Start.Day()), zone);
    e.End = base::Time::FromCivil(absl::CivilSecond(e.End.Day()), zone);
  } else {
    e.Start = e.Start.In(zone);
    e.End = e.End.In(zone);
  }
}

base::Result<std::unique_ptr<Store>> Store::Open(const std::string& dir) {
  return Open(dir, Options{});
}

base::Result<std::unique_ptr<Store>> Store::Open(const std::string& dir, Options options) {
  TRY(base::MakeDirs(dir));
  std::unique_ptr<Store> s(new Store(dir, std::move(options)));
  absl::Time now = s->options_.now();

  // config.json: defaults only when there is none. A file that is there but cannot be read or
  // decoded stops us and stays as it is, since starting with defaults would write them over the
  // user's linked calendars.
  base::Result<std::string> cfgText = base::ReadFileBounded(s->Path("config.json"), kMaxDataFile);
  if (!cfgText) {
    if (!cfgText.error().Is(base::Code::kNotFound)) {
      return base::Error::Wrap("config.json: ", cfgText.error());
    }
    s->Cfg = Config::Defaults();
    // The machine's own zone setting, where it has one, is its owner's zone.
    if (!s->options_.localZoneFile.empty()) {
      std::string zone = base::ZoneNameLinkedFrom(s->options_.localZoneFile);
      if (!zone.empty()) s->Cfg.Timezone = std::move(zone);
    }
    (void)base::WriteJSON(s->Path("config.json"), ToJSON(s->Cfg));
  } else {
    base::Result<nlohmann::json> j = base::ParseJSON(*cfgText);
    base::Status st = j ? FromJSON(*j, s->Cfg) : base::Status(j.error());
    if (!st) return base::Error::Wrap("config.json: ", st.error());
  }

  s->Loc = base::LocalZone();
  if (!s->Cfg.Timezone.empty()) {
    if (auto zone = base::LoadZone(s->Cfg.Timezone)) s->Loc = *zone;
  }

  // A sync that was cut short (power, kill) may have left a staged feed body behind.
  std::error_code ec;
  for (const auto& f : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = f.path().filename().string();
    if (name.starts_with("cache-") && name.find(".ics.tmp-") != std::string::npos) {
      std::filesystem::remove(f.path(), ec);
    }
  }

  absl::ReleasableMutexLock lock(&s->mu);
  // The list and the settings change after Open; they live under the lock from here on.
  s->calendars_ = std::move(s->Cfg.Calendars);
  s->Cfg.Calendars.clear();
  s->timezone_ = std::exchange(s->Cfg.Timezone, "");
  s->weekStart_ = std::exchange(s->Cfg.WeekStart, "");
  std::vector<Event> local;
  ReadDataFile(s->Path("events.json"), local, EventsFromJSON, now);
  for (Event& e : local) ExpressIn(e, s->Loc);
  s->local = std::make_shared<const std::vector<Event>>(std::move(local));
  ReadDataFile(
      s->Path("state.json"), s->st,
      [](const nlohmann::json& j, State& state) { return FromJSON(j, state); }, now);
  ReadDataFile(s->Path("blocks.json"), s->blocks, BlocksFromJSON, now);
  // The cache files are only looked at here: parsing them waits for LoadCachedFeeds (at once
  // below unless deferred), so a caller can draw before a big feed is read. A store with no cache
  // to read has its feeds in from the start.
  bool oversized = false;
  bool toLoad = false;
  for (const Calendar& c : s->calendars_) toLoad = s->CacheToLoad(c, &oversized) || toLoad;
  // A removed oversized cache is fetched again at this start's sync.
  if (oversized) s->st.LastSync = base::Time();
  s->cacheLoad_ = toLoad ? CacheLoad::kPending : CacheLoad::kDone;
  s->PublishLocked(true);
  lock.Release();
  if (!s->options_.deferFeeds) s->LoadCachedFeeds();
  return s;
}

bool Store::LoadFeedsLocked() {
  // Feeds share room for kMaxMeetings in list order.
  feeds_.clear();
  auto [from, to] = window();
  size_t used = 0;
  bool oversized = false;
  for (const Calendar& c : calendars_) {
    if (feeds_.contains({c.Name, c.URL})) continue;
    std::optional<Feed> f = LoadFeed(c, from, to, kMaxMeetings - used, &oversized);
    if (!f) continue;
    used += f->events.size();
    feeds_[{c.Name, c.URL}] = Freeze(std::move(*f));
  }
  return oversized;
}

Config Store::ConfigLocked(std::vector<Calendar> list) const {
  Config c = Cfg;
  c.Timezone = timezone_;
  c.WeekStart = weekStart_;
  c.Calendars = std::move(list);
  return c;
}

Store::Settings Store::CurrentSettings() const {
  absl::MutexLock lock(&mu);
  return {.Timezone = Loc.Get().name(),
          .FirstDay =
              base::EqualsIgnoreCase(weekStart_, "sunday") ? Weekday::kSunday : Weekday::kMonday};
}

base::Status Store::SetSettings(const Settings& next) {
  if (!base::IsEmbeddedZone(next.Timezone)) {
    return base::Error(std::string(kUnknownZone), base::Code::kInvalid);
  }
  const absl::TimeZone zone = TRY(base::LoadZone(next.Timezone));
  const std::string weekStart = next.FirstDay == Weekday::kSunday ? "sunday" : "monday";
  // The cached feeds Open may have left are in first, so that they are read in the new zone
  // below rather than landing afterwards as the old zone read them.
  LoadCachedFeeds();
  absl::MutexLock lock(&mu);
  // The file first: settings that could not be written stay as they were, on the screen too.
  {
    Config c = ConfigLocked(calendars_);
    c.Timezone = next.Timezone;
    c.WeekStart = weekStart;
    TRY(base::WriteJSON(Path("config.json"), ToJSON(c)));
  }
  weekStart_ = weekStart;
  const bool zoneChanged = timezone_ != next.Timezone || Loc.Get().name() != zone.name();
  timezone_ = next.Timezone;
  if (!zoneChanged) return base::Ok();
  Loc = zone;
  // A local meeting keeps its instants; an all-day one is a date and keeps its date, which in
  // the new zone begins at another instant.
  auto moved = std::make_shared<std::vector<Event>>(*local);
  for (Event& e : *moved) ExpressIn(e, zone);
  local = std::move(moved);
  // Feeds are read again from their cache files rather than re-expressed: a floating time or a
  // date in a feed means the store's zone, so they land on other instants now. A calendar whose
  // cache cannot be read keeps no meetings until the next sync, as at a start.
  LoadFeedsLocked();
  localIndex_.reset();
  PublishLocked(true);
  return base::Ok();
}

std::string Store::Path(std::string_view name) const { return Dir + "/" + std::string(name); }

base::Time Store::Now() const { return base::Time(options_.now(), Loc); }

std::pair<base::Time, base::Time> Store::window() const {
  int year = static_cast<int>(Now().Civil().year());
  return {base::Time::FromCivil(absl::CivilSecond(year - 1, 1, 1, 0, 0, 0), Loc),
          base::Time::FromCivil(absl::CivilSecond(year + 2, 1, 1, 0, 0, 0), Loc)};
}

SnapshotPtr Store::Snapshot() const {
  absl::MutexLock lock(&mu);
  return snapshot_;
}

std::vector<Event> Store::Events() const { return Snapshot()->Events(); }

bool Store::FeedsLoaded() const {
  absl::MutexLock lock(&mu);
  return cacheLoad_ == CacheLoad::kDone;
}

void Store::LoadCachedFeeds() {
  std::vector<Calendar> linked;
  {
    absl::MutexLock lock(&mu);
    auto settled = [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu) {
      return cacheLoad_ != CacheLoad::kRunning;
    };
    mu.Await(absl::Condition(&settled));
    if (cacheLoad_ == CacheLoad::kDone) return;
    cacheLoad_ = CacheLoad::kRunning;
    linked = calendars_;
  }
  // Parsed without the lock: the screens and the web page keep working meanwhile. Nothing else
  // replaces a feed while this runs (a sync waits for it), so what is read here is current.
  // Feeds share room for kMaxMeetings in list order.
  auto [from, to] = window();
  std::map<FeedKey, std::shared_ptr<const Feed>> loaded;
  size_t used = 0;
  bool oversized = false;
  for (const Calendar& c : linked) {
    if (loaded.contains({c.Name, c.URL})) continue;
    if (options_.loadingFeed) options_.loadingFeed(c);
    std::optional<Feed> f = LoadFeed(c, from, to, kMaxMeetings - used, &oversized);
    if (!f) continue;
    used += f->events.size();
    loaded[{c.Name, c.URL}] = Freeze(std::move(*f));
  }

  absl::MutexLock lock(&mu);
  // Only for calendars still linked: one removed meanwhile lost its cache file and stays gone.
  // One linked meanwhile under a link already loaded shares that feed, as EditCalendars does.
  for (const Calendar& c : calendars_) {
    if (feeds_.contains({c.Name, c.URL})) continue;
    if (auto it = loaded.find({c.Name, c.URL}); it != loaded.end()) {
      feeds_[{c.Name, c.URL}] = it->second;
      continue;
    }
    for (const auto& [key, f] : loaded) {
      if (key.second != c.URL) continue;
      Feed copy = *f;
      for (Event& e : copy.events) e.Source = c.Name;
      feeds_[{c.Name, c.URL}] = std::make_shared<const Feed>(std::move(copy));
      break;
    }
  }
  if (oversized) st.LastSync = base::Time();
  cacheLoad_ = CacheLoad::kDone;
  PublishLocked(true);
}

std::shared_ptr<const Store::Feed> Store::Freeze(Feed f) const {
  // A feed meeting keeps the zone its feed named, but people read every time in their own zone:
  // 20:00 in New York is 02:00 the next day in Berlin, and that is the day the meeting is listed
  // under. All-day meetings are dates, never shifted.
  for (Event& e : f.events) {
    if (e.AllDay) continue;
    e.Start = e.Start.In(Loc);
    e.End = e.End.In(Loc);
  }
  Sort(f.events);
  return std::make_shared<const Feed>(std::move(f));
}

void Store::PublishLocked(bool feedsChanged) {
  // Indexed over the sync window, where nearly every meeting lies; days outside it are scanned.
  auto [from, to] = window();
  const absl::CivilDay first = absl::ToCivilDay(from.at(), Loc);
  const absl::CivilDay last = absl::ToCivilDay(to.at(), Loc);
  if (feedsChanged || !feedIndex_) {
    std::vector<SharedEvents> lists;
    for (const Calendar& c : calendars_) {
      auto it = feeds_.find({c.Name, c.URL});
      if (it == feeds_.end()) continue;
      // Shares the feed's ownership: the index keeps the feed alive, not a copy of it.
      lists.emplace_back(it->second, &it->second->events);
    }
    feedIndex_ = std::make_shared<const DayIndex>(std::move(lists), Loc, first, last);
  }
  if (!feedsChanged || !localIndex_) {
    localIndex_ =
        std::make_shared<const DayIndex>(std::vector<SharedEvents>{local}, Loc, first, last);
  }
  snapshot_ = std::make_shared<const cal::Snapshot>(++snapshotVersion_, Loc, localIndex_,
                                                    feedIndex_, cacheLoad_ != CacheLoad::kDone);
}

std::pair<base::Time, std::vector<SourceStatus>> Store::Status() const {
  absl::MutexLock lock(&mu);
  return {st.LastSync, st.Sources};
}

std::vector<Calendar> Store::Calendars() const {
  absl::MutexLock lock(&mu);
  return calendars_;
}

base::Status Store::SetCalendars(std::vector<Calendar> replacement) {
  return EditCalendars([&](std::vector<Calendar>& list) {
    list = std::move(replacement);
    return true;
  });
}

base::Status Store::EditCalendars(const std::function<bool(std::vector<Calendar>&)>& edit) {
  absl::MutexLock lock(&mu);
  std::vector<Calendar> edited = calendars_;
  if (!edit(edited)) return {};
  // The file first: a list that could not be written stays as it was, on the screen too.
  { TRY(base::WriteJSON(Path("config.json"), ToJSON(ConfigLocked(edited)))); }
  std::set<std::string> urls;
  for (const Calendar& c : edited) urls.insert(c.URL);
  for (const Calendar& old : calendars_) {
    if (!urls.contains(old.URL)) ::unlink(cacheFile(Dir, old.URL).c_str());
  }
  calendars_ = std::move(edited);
  ++calendarsVersion_;
  std::vector<SourceStatus> kept;
  for (const SourceStatus& s : st.Sources) {
    for (const Calendar& c : calendars_) {
      if (c.Name == s.Name) kept.push_back(s);
    }
  }
  st.Sources = std::move(kept);
  (void)saveStateLocked();  // statuses only: the next sync writes them again
  // The meetings of removed calendars go at once; nothing is parsed here. A calendar linked under
  // a link another one already has shares that one's feed (and cache file) from the start.
  std::map<FeedKey, std::shared_ptr<const Feed>> keptFeeds;
  for (const Calendar& c : calendars_) {
    auto it = feeds_.find({c.Name, c.URL});
    if (it != feeds_.end()) keptFeeds[{c.Name, c.URL}] = it->second;
  }
  for (const Calendar& c : calendars_) {
    if (keptFeeds.contains({c.Name, c.URL})) continue;
    for (const auto& [key, f] : keptFeeds) {
      if (key.second != c.URL) continue;
      Feed copy = *f;
      for (Event& e : copy.events) e.Source = c.Name;
      keptFeeds[{c.Name, c.URL}] = std::make_shared<const Feed>(std::move(copy));
      break;
    }
  }
  feeds_ = std::move(keptFeeds);
  PublishLocked(true);
  return base::Ok();
}

uint64_t Store::CalendarsVersion() const {
  absl::MutexLock lock(&mu);
  return calendarsVersion_;
}

base::Status Store::SaveLocal(Event e) {
  absl::MutexLock lock(&mu);
  e.Source = "Local";
  auto next = std::make_shared<std::vector<Event>>(*local);
  if (e.ID.empty()) {
    e.ID = newID();
    next->push_back(e);
  } else {
    bool found = false;
    for (Event& l : *next) {
      if (l.ID == e.ID) {
        l = e;
        found = true;
      }
    }
    if (!found) next->push_back(e);
  }
  TRY(base::WriteJSON(Path("events.json"), EventsToJSON(*next)));
  local = std::move(next);
  PublishLocked(false);
  return base::Ok();
}

base::Status Store::DeleteLocal(const std::string& id) {
  absl::MutexLock lock(&mu);
  auto next = std::make_shared<std::vector<Event>>(*local);
  std::erase_if(*next, [&](const Event& e) { return e.ID == id; });
  TRY(base::WriteJSON(Path("events.json"), EventsToJSON(*next)));
  local = std::move(next);
  PublishLocked(false);
  return base::Ok();
}

std::optional<cal::Notebook> Store::Notebook(int year) const {
  absl::MutexLock lock(&mu);
  auto it = st.Notebooks.find(std::to_string(year));
  if (it == st.Notebooks.end()) return std::nullopt;
  return it->second;
}

base::Status Store::SetNotebook(int year, const cal::Notebook& record) {
  absl::MutexLock lock(&mu);
  State next = st;
  next.Notebooks[std::to_string(year)] = record;
  next.pending.erase(std::to_string(year));
  TRY(base::WriteJSON(Path("state.json"), ToJSON(next)));
  st = std::move(next);
  return base::Ok();
}

bool Store::ShareNotes() const {
  absl::MutexLock lock(&mu);
  return st.shareNotes;
}

base::Status Store::SetShareNotes(bool on) {
  absl::MutexLock lock(&mu);
  State next = st;
  next.shareNotes = on;
  TRY(base::WriteJSON(Path("state.json"), ToJSON(next)));
  st = std::move(next);
  return base::Ok();
}

std::map<int, cal::Notebook> Store::PendingNotebooks() const {
  absl::MutexLock lock(&mu);
  std::map<int, cal::Notebook> out;
  for (const auto& [key, record] : st.pending) {
    int year = 0;
    auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), year);
    if (ec == std::errc() && end == key.data() + key.size()) out[year] = record;
  }
  return out;
}

base::Status Store::SetPendingNotebook(int year, std::optional<cal::Notebook> record) {
  absl::MutexLock lock(&mu);
  State next = st;
  if (record) {
    next.pending[std::to_string(year)] = *std::move(record);
  } else {
    next.pending.erase(std::to_string(year));
  }
  TRY(base::WriteJSON(Path("state.json"), ToJSON(next)));
  st = std::move(next);
  return base::Ok();
}

Weekday Store::FirstWeekday() const { return CurrentSettings().FirstDay; }

base::Status Store::saveStateLocked() { return base::WriteJSON(Path("state.json"), ToJSON(st)); }

}  // namespace cal
