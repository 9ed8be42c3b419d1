// Sticky assignment of meetings to the numbered places of a day's notebook pages. A meeting keeps
// its place while it stays on the day, and a place that carries handwriting is never handed to a
// different meeting.

#include <algorithm>
#include <set>
#include <vector>

#include <absl/base/const_init.h>
#include <absl/synchronization/mutex.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "cal/slots.h"
#include "cal/store.h"

namespace cal {

namespace {

std::string DayKey(const base::Time& day, std::string_view suffix) {
  absl::CivilDay d = day.Day();
  std::string key = fmt::format("{:04d}-{:02d}-{:02d}", d.year(), d.month(), d.day());
  if (!suffix.empty()) key += fmt::format("/{}", suffix);
  return key;
}

}  // namespace

Assignment Store::Slots(const base::Time& day, std::string_view suffix,
                        const std::vector<Event>& meetings, int n, const Inked& inked, bool keep) {
  const std::string key = DayKey(day, suffix);
  std::set<std::string> ids;
  for (const Event& e : meetings) ids.insert(e.ID);

  bool existed = false;
  bool changed = false;
  {
    absl::MutexLock lock(&mu);
    auto it = blocks.find(key);
    if (it != blocks.end()) {
      existed = true;
      changed = meetings.size() != it->second.size();
      for (const Event& e : meetings) {
        if (!it->second.contains(e.ID)) changed = true;
      }
    }
  }

  // Ink may live in the tablet's files: ask without holding the lock.
  std::vector<bool> inkedSlot(n > 0 ? n : 0, false);
  if (existed && changed && inked) {
    for (int i = 0; i < n; ++i) inkedSlot[i] = inked(i);
  }

  absl::MutexLock lock(&mu);
  Assignment result;
  auto it = blocks.find(key);
  // Another caller may have stored the key while we asked about ink; build on what is stored now.
  existed = it != blocks.end();
  if (existed) {
    std::vector<bool> used(inkedSlot.size(), false);
    for (const auto& [id, slot] : it->second) {
      if (slot >= 0 && slot < n && (ids.contains(id) || inkedSlot[slot])) {
        result[id] = slot;
        used[slot] = true;
      }
    }
    for (const Event& e : meetings) {
      if (result.contains(e.ID)) continue;
      for (int s = 0; s < n; ++s) {
        if (!used[s] && !inkedSlot[s]) {
          result[e.ID] = s;
          used[s] = true;
          break;
        }
      }
    }
  } else {
    for (int k = 0; k < static_cast<int>(meetings.size()) && k < n; ++k) {
      result[meetings[k].ID] = k;
    }
  }

  // Kept only from a whole meeting list: until the cached feeds are in, a day's list lacks its
  // feed meetings, and keeping the answer would drop their slots for good.
  keep = keep && cacheLoad_ == CacheLoad::kDone;
  if (keep && (!existed || result != it->second)) {
    blocks[key] = result;
    blocksDirty = true;
  }
  return result;
}

bool SlotsKeptByOthers(const Assignment& held, const std::vector<Event>& meetings, int n,
                       std::string_view id) {
  if (held.contains(std::string(id))) return false;
  const size_t first = std::min(meetings.size(), static_cast<size_t>(std::max(n, 0)));
  for (size_t k = 0; k < first; ++k) {
    if (!held.contains(meetings[k].ID)) return true;
  }
  return false;
}

base::Status Store::SaveBlocks() {
  // One save at a time, so an older copy of the assignments can never be renamed over a newer
  // one. The store's own lock is held only to take the copy, not over the write and its fsync:
  // the screens settle slots under it while a frame is drawn.
  static absl::Mutex saving(absl::kConstInit);
  absl::MutexLock order(&saving);
  nlohmann::ordered_json copy;
  {
    absl::MutexLock lock(&mu);
    if (!blocksDirty) return base::Ok();
    blocksDirty = false;
    copy = BlocksToJSON(blocks);
  }
  base::Status written = base::WriteJSON(Path("blocks.json"), copy);
  if (!written) {
    // Still to be written: the next save tries again instead of waiting for another change.
    absl::MutexLock lock(&mu);
    blocksDirty = true;
  }
  return written;
}

}  // namespace cal
