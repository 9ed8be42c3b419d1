// The calendar store: owner of the data folder and of every piece of calendar data (linked
// calendars, local and feed meetings, sync state, notebook records, slot assignments).
//
// Thread-safety: every method except Open, Now, window and Busy takes `mu`; Cfg never changes
// after Open and may be read without it. The calendar list, the zone and the first weekday, which
// do change, live apart from Cfg: the list and the weekday under `mu`, the zone in Loc (read from
// any thread). The store never calls out to the application while holding `mu`; a caller that
// holds the application's lock takes it first.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>
#include <absl/time/time.h>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "cal/days.h"
#include "cal/event.h"
#include "cal/fetch.h"
#include "cal/records.h"
#include "cal/snapshot.h"

namespace cal {

// Effective high busy threshold for the given medium and high thresholds.
int BusyLevelHigh(int medium, int high);
// Busy level 0..3 of a day with `count` meetings.
int BusyLevel(int count, int medium, int high);

// The largest config.json, events.json, state.json or blocks.json read at start: far beyond any
// real one, and small enough that a runaway file cannot exhaust the tablet's memory.
inline constexpr size_t kMaxDataFile = size_t{64} << 20;

// The most feed meetings the store holds over all calendars (one feed alone yields at most
// kMaxFeedMeetings): what the tablet's memory allows beside everything else.
inline constexpr size_t kMaxMeetings = 200000;

// The store's zone, read from every thread (screens, syncs, builds, the web page) and changed
// only by Store::SetSettings. It reads as an absl::TimeZone wherever one is expected; the lock
// below it is a leaf, taken for the copy only.
class StoreZone {
 public:
  explicit StoreZone(absl::TimeZone zone = absl::UTCTimeZone()) : zone_(zone) {}
  StoreZone(const StoreZone&) = delete;
  StoreZone& operator=(const StoreZone&) = delete;
  StoreZone& operator=(absl::TimeZone zone) ABSL_LOCKS_EXCLUDED(mu_) {
    absl::MutexLock lock(&mu_);
    zone_ = zone;
    return *this;
  }
  operator absl::TimeZone() const ABSL_LOCKS_EXCLUDED(mu_) { return Get(); }
  absl::TimeZone Get() const ABSL_LOCKS_EXCLUDED(mu_) {
    absl::MutexLock lock(&mu_);
    return zone_;
  }

 private:
  mutable absl::Mutex mu_;
  absl::TimeZone zone_ ABSL_GUARDED_BY(mu_);
};

class Store {
 public:
  struct Options {
    // The clock; tests pass a fixed one.
    std::function<absl::Time()> now = [] { return absl::Now(); };
    // How Sync fetches feeds; tests shorten the limits and bring their own resolver and trust.
    FetchOptions fetch;
    // The machine's local zone file (the program passes "/etc/localtime"): a new "config.json"
    // takes the zone it links to, so a new tablet starts in its owner's zone. Empty, or a file
    // that names no zone we carry: the default zone of Config::Defaults.
    std::string localZoneFile;
    // Open leaves the cached feeds unparsed for LoadCachedFeeds, so a caller can draw before a
    // big feed is read. Off: Open returns with every cached feed's meetings in.
    bool deferFeeds = false;
    // Called before each cached feed is parsed, without the lock; tests hold a load here.
    std::function<void(const Calendar&)> loadingFeed;
  };

  // Opens or creates the data folder. The cached feeds are parsed before it returns unless
  // Options::deferFeeds asks for LoadCachedFeeds to do it. Fails when the folder cannot be created
  // or "config.json" exists but cannot be read or is not a valid configuration ("config.json:
  // ..."); the file is then left untouched. An unreadable, undecodable or oversized (kMaxDataFile)
  // "events.json", "state.json" or "blocks.json" is moved aside to "<name>.unreadable-<unix
  // seconds>" (with a line on standard error) and the store starts with that data empty.
  static base::Result<std::unique_ptr<Store>> Open(const std::string& dir);
  static base::Result<std::unique_ptr<Store>> Open(const std::string& dir, Options options);

  // The current time expressed in Loc.
  base::Time Now() const;
  // The sync window [1 Jan of last year, 1 Jan of the year after next) in Loc.
  std::pair<base::Time, base::Time> window() const;

  // The meetings as they stand: built once per change of the local meetings, a feed or the
  // calendar list (by whoever made the change), shared rather than copied. Everything that shows
  // or prints meetings reads them through it.
  SnapshotPtr Snapshot() const ABSL_LOCKS_EXCLUDED(mu);
  // Local then feed meetings, copied and put into meeting order, timed ones expressed in Loc.
  std::vector<Event> Events() const ABSL_LOCKS_EXCLUDED(mu);
  // Parses the cached feeds Open left (Options::deferFeeds) without holding the lock, then
  // publishes a snapshot with their meetings. Returns at once when they are in, and waits when
  // another thread is loading them, so every caller returns with the cache's meetings in.
  void LoadCachedFeeds() ABSL_LOCKS_EXCLUDED(mu);
  // Whether the cached feeds are in (true at once when there was no cache to read).
  bool FeedsLoaded() const ABSL_LOCKS_EXCLUDED(mu);
  // (LastSync, copy of Sources).
  std::pair<base::Time, std::vector<SourceStatus>> Status() const ABSL_LOCKS_EXCLUDED(mu);
  std::vector<Calendar> Calendars() const ABSL_LOCKS_EXCLUDED(mu);

  // Replaces the calendar list: removed calendars lose their cache file, status and meetings at
  // once. Returns the error of writing "config.json"; when that write fails nothing changes, so
  // the list on the screen is the one the next start reads.
  base::Status SetCalendars(std::vector<Calendar> replacement) ABSL_LOCKS_EXCLUDED(mu);
  // The one way to change the calendar list when others may change it at the same time (the web
  // page's requests, the tablet's Remove): `edit` runs under the store's lock on the current list
  // and returns false to leave everything as it was; otherwise the edited list is stored as
  // SetCalendars stores it. `edit` must not call the store.
  base::Status EditCalendars(const std::function<bool(std::vector<Calendar>&)>& edit)
      ABSL_LOCKS_EXCLUDED(mu);
  // Counts the changes of the calendar list, so a caller can tell whether the list changed since
  // it last looked (for instance since a sync began).
  uint64_t CalendarsVersion() const ABSL_LOCKS_EXCLUDED(mu);

  // Creates (empty ID) or replaces a local meeting; its Source becomes "Local". Writes
  // "events.json" first and changes the meetings only when that write succeeded (likewise
  // DeleteLocal and SetNotebook with "state.json"): a meeting shown as saved is one the next
  // start still has.
  base::Status SaveLocal(Event e) ABSL_LOCKS_EXCLUDED(mu);
  base::Status DeleteLocal(const std::string& id) ABSL_LOCKS_EXCLUDED(mu);

  // The notebook record of a year, if one was stored.
  std::optional<cal::Notebook> Notebook(int year) const ABSL_LOCKS_EXCLUDED(mu);
  // Stores the record of the year's installed notebook (ending any pending install of that year).
  base::Status SetNotebook(int year, const cal::Notebook& record) ABSL_LOCKS_EXCLUDED(mu);
  // New notebooks whose library files were being written, by year: recorded (with the record
  // they get once installed) before the first file is written, ended by SetNotebook or by
  // SetPendingNotebook with no record. Both write "state.json" and return that write's error.
  std::map<int, cal::Notebook> PendingNotebooks() const ABSL_LOCKS_EXCLUDED(mu);
  base::Status SetPendingNotebook(int year, std::optional<cal::Notebook> record)
      ABSL_LOCKS_EXCLUDED(mu);

  // Whether the calendar page may show the handwriting (off until the user turns it on).
  // SetShareNotes writes "state.json" first and changes the setting only when that succeeded.
  bool ShareNotes() const ABSL_LOCKS_EXCLUDED(mu);
  base::Status SetShareNotes(bool on) ABSL_LOCKS_EXCLUDED(mu);

  int Busy(int count) const { return BusyLevel(count, Cfg.BusyMedium, Cfg.BusyHigh); }
  Weekday FirstWeekday() const ABSL_LOCKS_EXCLUDED(mu);

  // The settings a person changes while the program runs: a zone name the program carries
  // (base::IsEmbeddedZone) and the first weekday.
  struct Settings {
    std::string Timezone;
    Weekday FirstDay = Weekday::kMonday;
  };
  Settings CurrentSettings() const ABSL_LOCKS_EXCLUDED(mu);
  // Changes them: "config.json" is written first and nothing changes when that fails (the error
  // is returned). A new zone applies at once: the cached feeds are read again in it (floating
  // times and all-day dates mean that zone's days), local meetings keep their instants (all-day
  // ones their dates) and a new snapshot is published. An unknown zone name changes nothing and
  // is a kInvalid error (kUnknownZone).
  base::Status SetSettings(const Settings& s) ABSL_LOCKS_EXCLUDED(mu);

  // Fetches every linked calendar, caches good bodies, rebuilds the feed meetings and records
  // the statuses. Returns an error joining the per-calendar problems ("Work: timed out; ...").
  // A sync first waits for the cached feeds (LoadCachedFeeds), so its results always land on
  // top of the cache's meetings and a feed it cannot fetch keeps showing them. One sync runs at a
  // time: a call while another runs fetches nothing and fails with "a sync is already running".
  // Results are kept only for calendars still linked when the sync ends, so a calendar removed
  // meanwhile stays removed; one added meanwhile waits for the next sync.
  base::Status Sync(const base::Context& ctx) ABSL_LOCKS_EXCLUDED(mu);

  // The meetings of one linked calendar's feed, parsed once: from its cache file (at Open or in
  // LoadCachedFeeds), then by each sync that brings a different body. Once stored it is shared
  // and never changed: its meetings are in meeting order with timed ones expressed in Loc (see
  // Freeze). `digest` (SHA-256 of the body) and `from` (the window's start) tell a sync whether a
  // fetched body needs parsing at all.
  struct Feed {
    std::vector<Event> events;
    std::string digest;
    base::Time from;
    bool truncated = false;  // over the bound: `events` holds the earliest ones only
  };
  using FeedKey = std::pair<std::string, std::string>;  // the calendar's Name and URL

  // Sticky slots of a day's meetings (see slots.cc). `inked`, when given, tells whether a slot
  // already carries handwriting; it is called without the store's lock held. The assignment is
  // kept (and later saved) only when `keep` is set and the cached feeds are in: a meeting list
  // that may lack feed meetings answers from the kept assignment without changing it, or it
  // would hand their slots to others.
  using Inked = std::function<bool(int slot)>;
  Assignment Slots(const base::Time& day, std::string_view suffix,
                   const std::vector<Event>& meetings, int n, const Inked& inked, bool keep = true)
      ABSL_LOCKS_EXCLUDED(mu);
  Assignment MeetingBlocks(const base::Time& day, const std::vector<Event>& meetings, int n,
                           const Inked& inked, bool keep = true) ABSL_LOCKS_EXCLUDED(mu) {
    return Slots(day, "", meetings, n, inked, keep);
  }
  // Writes "blocks.json" when an assignment changed since the last write.
  base::Status SaveBlocks() ABSL_LOCKS_EXCLUDED(mu);

  const std::string Dir;
  // Settings read at Open. Its Calendars, Timezone and WeekStart stay empty: they change while
  // the program runs and live in `calendars_`, Loc and `timezone_`/`weekStart_` below.
  Config Cfg;
  StoreZone Loc;

 private:
  Store(std::string dir, Options options) : Dir(std::move(dir)), options_(std::move(options)) {}

  std::string Path(std::string_view name) const;
  base::Status saveStateLocked() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  // Parses a calendar's cache file for the window starting at `from`; no entry when there is no
  // readable, parseable cache. Called without the lock.
  // At most min(kMaxFeedMeetings, room) meetings are kept, the earliest. A cache file over the
  // feed body cap is removed unread and `*oversized` set.
  std::optional<Feed> LoadFeed(const Calendar& c, const base::Time& from, const base::Time& to,
                               size_t room, bool* oversized) const;
  // Makes a parsed feed ready to share: timed meetings in Loc, meeting order.
  std::shared_ptr<const Feed> Freeze(Feed f) const;
  // Whether a calendar's cache file is there to be loaded; one over the feed body cap is removed
  // (setting `*oversized`), since no fetch ever caches that much.
  bool CacheToLoad(const Calendar& c, bool* oversized) const;
  // Builds the snapshot after a change of the feeds (or the calendar list) or of `local`.
  void PublishLocked(bool feedsChanged) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  // Parses every linked calendar's cache file anew into `feeds_` (sharing room for
  // kMaxMeetings); true when an oversized cache file was removed.
  bool LoadFeedsLocked() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);
  // "config.json" as it stands with `list` as the calendar list.
  Config ConfigLocked(std::vector<Calendar> list) const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu);

  Options options_;
  mutable absl::Mutex mu;
  std::vector<Calendar> calendars_ ABSL_GUARDED_BY(mu);
  std::string timezone_ ABSL_GUARDED_BY(mu);   // as config.json holds it
  std::string weekStart_ ABSL_GUARDED_BY(mu);  // as config.json holds it
  uint64_t calendarsVersion_ ABSL_GUARDED_BY(mu) = 0;
  bool syncing_ ABSL_GUARDED_BY(mu) = false;  // a Sync is between its start and its commit
  // The cached feeds: not read yet (deferred by Open), being read by LoadCachedFeeds, or in.
  enum class CacheLoad { kPending, kRunning, kDone };
  CacheLoad cacheLoad_ ABSL_GUARDED_BY(mu) = CacheLoad::kDone;
  SharedEvents local ABSL_GUARDED_BY(mu);  // in events.json's order, times in Loc
  // Feed meetings per linked calendar; the snapshot joins them in list order.
  std::map<FeedKey, std::shared_ptr<const Feed>> feeds_ ABSL_GUARDED_BY(mu);
  // The latest snapshot and the parts it was built from, reused when only the other changed.
  SnapshotPtr snapshot_ ABSL_GUARDED_BY(mu);
  uint64_t snapshotVersion_ ABSL_GUARDED_BY(mu) = 0;
  std::shared_ptr<const DayIndex> localIndex_ ABSL_GUARDED_BY(mu);
  std::shared_ptr<const DayIndex> feedIndex_ ABSL_GUARDED_BY(mu);
  State st ABSL_GUARDED_BY(mu);
  std::map<std::string, Assignment> blocks ABSL_GUARDED_BY(mu);
  bool blocksDirty ABSL_GUARDED_BY(mu) = false;
};

inline constexpr std::string_view kUnknownZone = "unknown time zone";

// A local meeting as the store keeps it in `zone`: a timed one at the same instants; an all-day
// one on the same dates from midnight to midnight of `zone`.
void ExpressIn(Event& e, const absl::TimeZone& zone);

// "local-" followed by 16 lowercase hex digits from the system's random source.
std::string newID();

// Cuts a feed down to its `room` earliest meetings by start (marking it truncated), so the feeds
// together never hold more than kMaxMeetings.
void KeepEarliest(Store::Feed& f, size_t room);

}  // namespace cal
