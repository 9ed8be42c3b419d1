#include "cal/snapshot.h"

#include <algorithm>

#include "cal/days.h"

namespace cal {

bool Before(const Event& a, const Event& b) {
  if (a.AllDay != b.AllDay) return a.AllDay;
  if (a.Start != b.Start) return a.Start < b.Start;
  return a.Title < b.Title;
}

namespace {

bool PtrBefore(const Event* a, const Event* b) { return Before(*a, *b); }

}  // namespace

DayIndex::DayIndex(std::vector<SharedEvents> lists, const absl::TimeZone& zone,
                   absl::CivilDay first, absl::CivilDay last)
    : lists_(std::move(lists)), first_(first) {
  // Each list joins the ones before it by a stable merge; lists are mostly in meeting order
  // already (the store keeps feeds so), which makes this linear.
  size_t n = 0;
  for (const SharedEvents& l : lists_) n += l->size();
  all_.reserve(n);
  for (const SharedEvents& l : lists_) {
    const size_t mid = all_.size();
    for (const Event& e : *l) all_.push_back(&e);
    if (!std::is_sorted(all_.begin() + mid, all_.end(), PtrBefore)) {
      std::stable_sort(all_.begin() + mid, all_.end(), PtrBefore);
    }
    std::inplace_merge(all_.begin(), all_.begin() + mid, all_.end(), PtrBefore);
  }

  // Day starts once, then each meeting's days by search: a zone lookup per day instead of per
  // meeting. A meeting is listed on every day of its run inside [first, last), as ByDay does.
  const int days = std::max<int>(0, static_cast<int>(last - first));
  std::vector<base::Time> starts(days + 1);
  for (int k = 0; k <= days; ++k) {
    starts[k] = base::Time::FromCivil(absl::CivilSecond(first + k), zone);
  }
  std::vector<std::pair<uint32_t, uint32_t>> pairs;  // (day, position) in meeting order
  pairs.reserve(n);
  for (uint32_t i = 0; i < all_.size(); ++i) {
    const Event& e = *all_[i];
    // The first day whose end lies after the start.
    int k =
        static_cast<int>(std::upper_bound(starts.begin(), starts.end(), e.Start) - starts.begin()) -
        1;
    if (k < 0) k = 0;
    for (; k < days; ++k) {
      if (!e.Overlaps(starts[k], starts[k + 1])) break;
      pairs.emplace_back(k, i);
    }
  }
  // A stable count by day keeps meeting order within each day.
  starts_.assign(days + 1, 0);
  for (const auto& [k, i] : pairs) ++starts_[k + 1];
  for (int k = 0; k < days; ++k) starts_[k + 1] += starts_[k];
  byDay_.resize(pairs.size());
  std::vector<uint32_t> fill(starts_.begin(), starts_.end() - 1);
  for (const auto& [k, i] : pairs) byDay_[fill[k]++] = i;
}

std::vector<const Event*> DayIndex::Day(absl::CivilDay d, const base::Time& from,
                                        const base::Time& to) const {
  std::vector<const Event*> out;
  const int64_t k = d - first_;
  if (k >= 0 && k + 1 < static_cast<int64_t>(starts_.size())) {
    for (uint32_t j = starts_[k]; j < starts_[k + 1]; ++j) out.push_back(all_[byDay_[j]]);
    return out;
  }
  // Outside the indexed days (the user browsing years away): a plain scan.
  for (const Event* e : all_) {
    if (e->Overlaps(from, to)) out.push_back(e);
  }
  return out;
}

std::vector<const Event*> Snapshot::Day(const base::Time& day) const {
  const absl::CivilDay d = absl::ToCivilDay(day.at(), zone_);
  const base::Time from = base::Time::FromCivil(absl::CivilSecond(d), zone_);
  const base::Time to = base::Time::FromCivil(absl::CivilSecond(d + 1), zone_);
  std::vector<const Event*> local = local_->Day(d, from, to);
  std::vector<const Event*> feeds = feeds_->Day(d, from, to);
  std::vector<const Event*> out;
  out.reserve(local.size() + feeds.size());
  std::merge(local.begin(), local.end(), feeds.begin(), feeds.end(), std::back_inserter(out),
             PtrBefore);
  return out;
}

std::vector<Event> Snapshot::OnDay(const base::Time& day) const {
  std::vector<Event> out;
  for (const Event* e : Day(day)) out.push_back(*e);
  return out;
}

std::vector<std::vector<Event>> Snapshot::ByDay(const base::Time& start, int n) const {
  std::vector<std::vector<Event>> lists(n > 0 ? n : 0);
  for (int k = 0; k < n; ++k) lists[k] = OnDay(AddDays(start, k));
  return lists;
}

template <class F>
void Snapshot::ForEach(F&& f) const {
  // Local meetings come first where meeting order ties, as in a stable sort of local + feeds.
  const std::vector<const Event*>& a = local_->All();
  const std::vector<const Event*>& b = feeds_->All();
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (j == b.size() || (i < a.size() && !Before(*b[j], *a[i]))) {
      f(*a[i++]);
    } else {
      f(*b[j++]);
    }
  }
}

std::vector<Event> Snapshot::Year(int year) const {
  const base::Time from = base::Time::FromCivil(absl::CivilSecond(year, 1, 1, 0, 0, 0), zone_);
  const base::Time to = base::Time::FromCivil(absl::CivilSecond(year + 1, 1, 1, 0, 0, 0), zone_);
  std::vector<Event> out;
  ForEach([&](const Event& e) {
    if (e.Overlaps(from, to)) out.push_back(e);
  });
  return out;
}

std::vector<Event> Snapshot::Events() const {
  std::vector<Event> out;
  out.reserve(size());
  ForEach([&](const Event& e) { out.push_back(e); });
  return out;
}

std::string Snapshot::Fingerprint(int year) const {
  {
    absl::MutexLock lock(&fingerprintMu_);
    auto it = fingerprints_.find(year);
    if (it != fingerprints_.end()) return it->second;
  }
  // Worked out without the lock: two frames asking at once both compute the same value.
  const base::Time from = base::Time::FromCivil(absl::CivilSecond(year, 1, 1, 0, 0, 0), zone_);
  const base::Time to = base::Time::FromCivil(absl::CivilSecond(year + 1, 1, 1, 0, 0, 0), zone_);
  FingerprintHash h;
  ForEach([&](const Event& e) {
    if (e.Overlaps(from, to)) h.Add(e);
  });
  std::string hex = h.Hex();
  absl::MutexLock lock(&fingerprintMu_);
  fingerprints_[year] = hex;
  return hex;
}

}  // namespace cal
