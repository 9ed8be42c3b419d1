// Reading a calendar's cached feed body into its meetings.
#include <openssl/sha.h>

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

std::optional<Store::Feed> Store::loadFeed(const Calendar& c, const base::Time& from,
                                           const base::Time& to) const {
  base::Result<std::string> body = base::ReadFile(cacheFile(Dir, c.URL));
  if (!body) return std::nullopt;
  base::Result<std::vector<Event>> events = ParseICS(*body, c.Name, Loc, from, to);
  if (!events) return std::nullopt;
  return Feed{std::move(*events), FeedDigest(*body), from};
}

}  // namespace cal
