// Reading a calendar's cached feed body into its meetings.
#include <openssl/sha.h>

#include <algorithm>
#include <filesystem>

#include "base/file.h"
#include "cal/ics.h"
#include "cal/store.h"
#include "cal/sync.h"

namespace cal {

std::string FeedDigest(std::string_view body) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(body.data()), body.size(), d);
  return std::string(reinterpret_cast<const char*>(d), sizeof d);
}

std::optional<Store::Feed> Store::LoadFeed(const Calendar& c, const base::Time& from,
                                           const base::Time& to, size_t room,
                                           bool* oversized) const {
  const std::string file = cacheFile(Dir, c.URL);
  // No feed body is ever cached over the fetch limit; a bigger file is not ours to read at every
  // start: it goes, and the caller makes the next start sync again.
  base::Result<std::string> body = base::ReadFileBounded(file, options_.fetch.maxBody);
  if (!body) {
    if (body.error().Is(base::Code::kInvalid)) {
      std::error_code ec;
      std::filesystem::remove(file, ec);
      *oversized = true;
    }
    return std::nullopt;
  }
  bool truncated = false;
  base::Result<std::vector<Event>> events =
      ParseICS(*body, c.Name, Loc, from, to, std::min(kMaxFeedMeetings, room), &truncated);
  if (!events) return std::nullopt;
  return Feed{std::move(*events), FeedDigest(*body), from, truncated};
}

bool Store::CacheToLoad(const Calendar& c, bool* oversized) const {
  const std::string file = cacheFile(Dir, c.URL);
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec) return false;
  if (size > options_.fetch.maxBody) {
    std::filesystem::remove(file, ec);
    *oversized = true;
    return false;
  }
  return true;
}

void KeepEarliest(Store::Feed& f, size_t room) {
  if (f.events.size() <= room) return;
  std::stable_sort(f.events.begin(), f.events.end(),
                   [](const Event& a, const Event& b) { return a.Start < b.Start; });
  f.events.resize(room);
  f.truncated = true;
}

}  // namespace cal
