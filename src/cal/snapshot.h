// The meetings as the screens, the notebook build and the sync see them: one immutable value per
// change of the store's meetings, shared by pointer, never copied. The meetings themselves stay
// in the lists the store built them in (one per feed, one for the local meetings); a snapshot
// keeps those lists alive and adds their meeting order and an index by day, so a frame pays for
// the days it shows rather than for the whole calendar.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>
#include <absl/time/civil_time.h>
#include <absl/time/time.h>

#include "base/time.h"
#include "cal/event.h"

namespace cal {

// A list of meetings that no one changes any more, shared between the store and its snapshots.
using SharedEvents = std::shared_ptr<const std::vector<Event>>;

// Meetings from several lists in meeting order, indexed by the days of [first, last) in `zone`.
// Built once for the feeds (when one of them or the calendar list changed) and once for the local
// meetings (when one was saved or deleted), so saving a meeting does not re-index every feed.
class DayIndex {
 public:
  // `lists` in source order: meetings that compare equal keep that order, as a stable sort of
  // the lists joined would leave them. Timed meetings must already be expressed in `zone`.
  DayIndex(std::vector<SharedEvents> lists, const absl::TimeZone& zone, absl::CivilDay first,
           absl::CivilDay last);

  // Every meeting, in meeting order.
  const std::vector<const Event*>& All() const { return all_; }
  // The meetings touching civil day `d`, whose span in the zone is [from, to), in meeting order.
  std::vector<const Event*> Day(absl::CivilDay d, const base::Time& from,
                                const base::Time& to) const;

 private:
  std::vector<SharedEvents> lists_;  // keeps the meetings `all_` points at alive
  std::vector<const Event*> all_;
  absl::CivilDay first_;
  // Day k (from first_) lists positions byDay_[starts_[k]] .. byDay_[starts_[k+1]] of all_.
  std::vector<uint32_t> starts_;
  std::vector<uint32_t> byDay_;
};

class Snapshot {
 public:
  Snapshot(uint64_t version, absl::TimeZone zone, std::shared_ptr<const DayIndex> local,
           std::shared_ptr<const DayIndex> feeds, bool partial = false)
      : version_(version),
        zone_(zone),
        partial_(partial),
        local_(std::move(local)),
        feeds_(std::move(feeds)) {}

  // Grows with every change of the store's meetings: of two snapshots the one with the larger
  // version is the newer.
  uint64_t Version() const { return version_; }
  const absl::TimeZone& Zone() const { return zone_; }
  // Built while the cached feeds were still being read: their meetings are not in it yet, so
  // nothing may be judged or kept on it alone (slots, a notebook, "meetings changed").
  bool Partial() const { return partial_; }
  size_t size() const { return local_->All().size() + feeds_->All().size(); }

  // The meetings touching the day of `day` (taken in the snapshot's zone), in meeting order:
  // local ones before feed ones where the order does not tell them apart.
  std::vector<const Event*> Day(const base::Time& day) const;
  std::vector<Event> OnDay(const base::Time& day) const;
  // n lists, one per day from `start` (a day start), as OnDay gives them.
  std::vector<std::vector<Event>> ByDay(const base::Time& start, int n) const;
  // The meetings touching `year`, in meeting order.
  std::vector<Event> Year(int year) const;
  // Every meeting, in meeting order (copies: for callers that keep or change them).
  std::vector<Event> Events() const;

  // The fingerprint of `year`'s meetings (as cal::Fingerprint over Events() gives it), worked
  // out once per snapshot and year.
  std::string Fingerprint(int year) const ABSL_LOCKS_EXCLUDED(fingerprintMu_);

 private:
  // Calls f(const Event&) for every meeting in meeting order.
  template <class F>
  void ForEach(F&& f) const;

  const uint64_t version_;
  const absl::TimeZone zone_;
  const bool partial_;
  const std::shared_ptr<const DayIndex> local_;
  const std::shared_ptr<const DayIndex> feeds_;
  mutable absl::Mutex fingerprintMu_;
  mutable std::map<int, std::string> fingerprints_ ABSL_GUARDED_BY(fingerprintMu_);
};

using SnapshotPtr = std::shared_ptr<const Snapshot>;

// The meetings of a day or of n days from a snapshot; the screens ask for them by these names.
inline std::vector<Event> OnDay(const SnapshotPtr& s, const base::Time& day) {
  return s->OnDay(day);
}
inline std::vector<std::vector<Event>> ByDay(const SnapshotPtr& s, const base::Time& start, int n) {
  return s->ByDay(start, n);
}

// Meeting order (see Sort) as a comparison.
bool Before(const Event& a, const Event& b);

}  // namespace cal
