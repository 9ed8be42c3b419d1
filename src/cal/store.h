// The calendar store: owner of the data folder and of every piece of calendar data (linked
// calendars, local and feed meetings, sync state, notebook records, slot assignments).
//
// Thread-safety: every method except Open, Now, Busy and FirstWeekday takes `mu`; Cfg fields
// other than Calendars never change after Open and may be read without it. The store never calls
// out to the application while holding `mu`.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/time/time.h>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "cal/days.h"
#include "cal/event.h"
#include "cal/fetch.h"
#include "cal/records.h"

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

class Store {
 public:
  struct Options {
    // The clock; tests pass a fixed one.
    std::function<absl::Time()> now = [] { return absl::Now(); };
    // How Sync fetches feeds; tests shorten the limits and bring their own resolver and trust.
    FetchOptions fetch;
  };

  // Opens or creates the data folder. Fails when the folder cannot be created or "config.json"
  // exists but cannot be read or is not a valid configuration ("config.json: ..."); the file is
  // then left untouched. An unreadable, undecodable or oversized (kMaxDataFile) "events.json",
  // "state.json" or "blocks.json" is moved aside to "<name>.unreadable-<unix seconds>" (with a
  // line on standard error) and the store starts with that data empty.
  static base::Result<std::unique_ptr<Store>> Open(const std::string& dir);
  static base::Result<std::unique_ptr<Store>> Open(const std::string& dir, Options options);

  // The current time expressed in Loc.
  base::Time Now() const;
  // The sync window [1 Jan of last year, 1 Jan of the year after next) in Loc.
  std::pair<base::Time, base::Time> window() const;

  // Local then feed meetings, copied and put into meeting order, timed ones expressed in Loc.
  std::vector<Event> Events() const;
  // (LastSync, copy of Sources).
  std::pair<base::Time, std::vector<SourceStatus>> Status() const;
  std::vector<Calendar> Calendars() const;

  // Replaces the calendar list: removed calendars lose their cache file, status and meetings at
  // once. Returns the error of writing "config.json".
  base::Status SetCalendars(std::vector<Calendar> calendars);
  // The one way to change the calendar list when others may change it at the same time (the web
  // page's requests, the tablet's Remove): `edit` runs under the store's lock on the current list
  // and returns false to leave everything as it was; otherwise the edited list is stored as
  // SetCalendars stores it. `edit` must not call the store.
  base::Status EditCalendars(const std::function<bool(std::vector<Calendar>&)>& edit);

  // Creates (empty ID) or replaces a local meeting; its Source becomes "Local". The in-memory
  // change stands even when writing "events.json" fails.
  base::Status SaveLocal(Event e);
  base::Status DeleteLocal(const std::string& id);

  // The notebook record of a year, if one was stored.
  std::optional<cal::Notebook> Notebook(int year) const;
  base::Status SetNotebook(int year, const cal::Notebook& record);

  int Busy(int count) const { return BusyLevel(count, Cfg.BusyMedium, Cfg.BusyHigh); }
  Weekday FirstWeekday() const;

  // Fetches every linked calendar, caches good bodies, rebuilds the feed meetings and records
  // the statuses. Returns an error joining the per-calendar problems ("Work: timed out; ...").
  base::Status Sync(const base::Context& ctx);

  // Sticky slots of a day's meetings (see slots.cc). `inked`, when given, tells whether a slot
  // already carries handwriting; it is called without the store's lock held.
  using Inked = std::function<bool(int slot)>;
  Assignment Slots(const base::Time& day, std::string_view suffix,
                   const std::vector<Event>& meetings, int n, const Inked& inked);
  Assignment MeetingBlocks(const base::Time& day, const std::vector<Event>& meetings, int n,
                           const Inked& inked) {
    return Slots(day, "", meetings, n, inked);
  }
  // Writes "blocks.json" when an assignment changed since the last write.
  base::Status SaveBlocks();

  const std::string Dir;
  Config Cfg;  // Calendars guarded by mu
  absl::TimeZone Loc;

 private:
  Store(std::string dir, Options options) : Dir(std::move(dir)), options_(std::move(options)) {}

  std::string path(std::string_view name) const;
  base::Status saveStateLocked();
  // Rebuilds `remote` from the cached feed bodies, at most kMaxFeedMeetings from one feed and
  // kMaxMeetings from all. Returns the calendars cut short, with the number of meetings kept.
  // A cache file over the feed body cap is removed and the last sync forgotten, so the next
  // start fetches every feed afresh.
  std::map<std::string, size_t> reparseLocked();

  Options options_;
  mutable std::mutex mu;
  std::vector<Event> local;                     // guarded by mu
  std::vector<Event> remote;                    // guarded by mu
  State st;                                     // guarded by mu
  std::map<std::string, Assignment> blocks;     // guarded by mu
  bool blocksDirty = false;                     // guarded by mu
};

// "local-" followed by 16 lowercase hex digits from the system's random source.
std::string newID();

}  // namespace cal
