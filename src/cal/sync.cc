// Sync: fetch every linked feed, keep the last good body of each, rebuild the feed meetings.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "base/file.h"
#include "cal/fetch.h"
#include "cal/ics.h"
#include "cal/store.h"
#include "cal/sync.h"

namespace cal {

namespace {

// A fetched feed that parsed, written whole and flushed to a file of its own next to its cache
// file, waiting to be renamed over it.
struct Staged {
  Calendar cal;
  SourceStatus status;
  std::string tmp;  // empty when the body could not be written (the old cache stays)
  // The parsed body, ready to share; none when it equals the cached one.
  std::shared_ptr<const Store::Feed> feed;
};

// Writes `bytes` to a new file named after `target` with a unique suffix (so two writers never
// share a temporary file), flushed to disk. Returns its path, or empty on failure.
std::string StageFile(const std::string& target, std::string_view bytes) {
  std::string tmp = target + ".tmp-XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return "";
  bool ok = ::fchmod(fd, 0644) == 0;
  while (ok && !bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    if (n > 0) bytes.remove_prefix(static_cast<size_t>(n));
  }
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(tmp.c_str());
    return "";
  }
  return tmp;
}

// Makes renames in `dir` durable; a failure leaves complete files either way.
void SyncDir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

base::Status Store::Sync(const base::Context& ctx) {
  // The cached feeds first (or the wait for whoever is loading them): otherwise the load could
  // finish after this sync and put the older meetings back, and a feed this sync cannot fetch
  // would show nothing where its cache has meetings. It also lets an unchanged body go unparsed.
  LoadCachedFeeds();
  auto [from, to] = window();
  std::vector<Calendar> linked;
  std::map<FeedKey, std::pair<std::string, int>> known;  // digest and meeting count of each feed
  {
    absl::MutexLock lock(&mu);
    if (syncing_) return base::Error("a sync is already running", base::Code::kCanceled);
    syncing_ = true;
    linked = calendars_;
    for (const auto& [key, f] : feeds_) {
      // A feed that was cut short is parsed again: the room left by the others may have grown.
      if (f->from == from && !f->truncated)
        known[key] = {f->digest, static_cast<int>(f->events.size())};
    }
  }

  // The network work happens without the lock, so the screens keep working meanwhile.
  std::vector<Staged> staged;
  for (const Calendar& c : linked) {
    Staged s{.cal = c};
    s.status.Name = c.Name;
    s.status.When = Now();
    base::Result<std::string> body = fetch(ctx, options_.fetch, c.URL);
    if (!body) {
      s.status.Error = body.error().message();
      staged.push_back(std::move(s));
      continue;
    }
    // A body equal to the one already parsed (most feeds, most syncs) is neither parsed nor
    // written again.
    std::string digest = FeedDigest(*body);
    auto same = known.find({c.Name, c.URL});
    if (same != known.end() && same->second.first == digest) {
      s.status.OK = true;
      s.status.Events = same->second.second;
      staged.push_back(std::move(s));
      continue;
    }
    // Parsed without the lock: the screens never wait for a feed. The sync's deadline stops
    // the expansion of a feed too.
    bool truncated = false;
    base::Result<std::vector<Event>> events =
        ParseICS(*body, c.Name, Loc, from, to, kMaxFeedMeetings, &truncated, ctx.Deadline());
    if (events) {
      // A failed write keeps the previous copy and is not reported.
      s.tmp = StageFile(cacheFile(Dir, c.URL), *body);
      s.status.OK = true;
      s.status.Events = static_cast<int>(events->size());
      s.feed = Freeze(Feed{std::move(*events), std::move(digest), from, truncated});
    } else {
      s.status.Error = events.error().message();
    }
    staged.push_back(std::move(s));
  }

  std::string problems;
  {
    absl::MutexLock lock(&mu);
    // The zone changed while we fetched (the window starts at another instant): the bodies were
    // read in the old zone, whose days their dates and floating times no longer mean.
    const bool zoneChanged = window().first != from;
    syncing_ = false;
    st.LastSync = Now();
    // Results count only for calendars still linked as they were fetched; a calendar added
    // meanwhile keeps the status it had (none, for a new one).
    std::vector<SourceStatus> sources;
    std::vector<bool> used(staged.size(), false);
    bool feedsChanged = false;
    for (const Calendar& c : calendars_) {
      bool found = false;
      for (size_t i = 0; i < staged.size() && !found; ++i) {
        Staged& s = staged[i];
        if (used[i] || s.cal.Name != c.Name || s.cal.URL != c.URL) continue;
        used[i] = found = true;
        // Renamed over the cache under the lock: a removal of the calendar, which deletes the
        // cache file, can then never be undone by this sync.
        if (!s.tmp.empty() && std::rename(s.tmp.c_str(), cacheFile(Dir, c.URL).c_str()) == 0) {
          s.tmp.clear();
        }
        // The new meetings replace this calendar's entry; a failed fetch keeps the last good ones.
        if (s.feed && !zoneChanged) {
          feeds_[{c.Name, c.URL}] = std::move(s.feed);
          feedsChanged = true;
        }
        if (!s.status.OK) {
          if (!problems.empty()) problems += "; ";
          problems += c.Name + ": " + s.status.Error;
        }
        sources.push_back(std::move(s.status));
      }
      if (found) continue;
      for (const SourceStatus& old : st.Sources) {
        if (old.Name == c.Name) {
          sources.push_back(old);
          break;
        }
      }
    }
    // Read again in the zone now in force, from the cache files just renamed into place.
    if (zoneChanged) {
      LoadFeedsLocked();
      feedsChanged = true;
    }
    // The feeds share room for kMaxMeetings in list order; a feed over its own bound or over the
    // room left shows its earliest meetings and says so, which the status bar shows as a problem.
    size_t held = 0;  // feed meetings of the calendars before this one
    for (const Calendar& c : calendars_) {
      auto f = feeds_.find({c.Name, c.URL});
      if (f == feeds_.end()) continue;
      if (f->second->events.size() > kMaxMeetings - held) {
        // Rare (the feeds outgrew the room together): this feed is cut in a copy of its own.
        Feed cut = *f->second;
        KeepEarliest(cut, kMaxMeetings - held);
        Sort(cut.events);
        f->second = std::make_shared<const Feed>(std::move(cut));
        feedsChanged = true;
      }
      const Feed& kept = *f->second;
      held += kept.events.size();
      if (!kept.truncated) continue;
      for (SourceStatus& s : sources) {
        if (s.Name != c.Name || !s.OK) continue;
        s.OK = false;
        s.Events = static_cast<int>(kept.events.size());
        s.Error = fmt::format("too many meetings: showing the first {}", kept.events.size());
        if (!problems.empty()) problems += "; ";
        problems += c.Name + ": " + s.Error;
      }
    }
    st.Sources = std::move(sources);
    (void)saveStateLocked();
    if (feedsChanged) PublishLocked(true);
  }
  for (const Staged& s : staged) {
    if (!s.tmp.empty()) ::unlink(s.tmp.c_str());
  }
  SyncDir(Dir);
  if (problems.empty()) return base::Ok();
  return base::Error(problems, base::Code::kNetwork);
}

}  // namespace cal
