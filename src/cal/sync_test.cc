// Sync against HTTP(S) servers and a DNS responder that the test starts on 127.0.0.1.
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <filesystem>
#include <thread>

#include <absl/synchronization/mutex.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "base/file.h"
#include "cal/fetch.h"
#include "cal/store.h"
#include "cal/sync.h"
#include "dnsfix/dnsfix.h"
#include "testing/dns_responder.h"
#include "testing/serve.h"
#include "testing/temp_dir.h"
#include "testing/test_ca.h"

namespace cal {
namespace {

const std::string kFeed =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
    "BEGIN:VEVENT\r\nUID:a\r\nSUMMARY:Planning\r\nDTSTART:20260302T140000Z\r\n"
    "DTEND:20260302T150000Z\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:b\r\nSUMMARY:Review\r\nDTSTART:20260303T140000Z\r\n"
    "RRULE:FREQ=WEEKLY;COUNT=3\r\nEND:VEVENT\r\n"
    "END:VCALENDAR\r\n";

// Serves a few fixed paths; a stalled request waits until the server is torn down.
class Server {
 public:
  Server(const testing_util::TestCA* ca = nullptr, bool selfSigned = false) {
    if (ca) {
      svr_ =
          selfSigned
              ? std::make_unique<httplib::SSLServer>(ca->selfCert.c_str(), ca->selfKey.c_str())
              : std::make_unique<httplib::SSLServer>(ca->serverCert.c_str(), ca->serverKey.c_str());
    } else {
      svr_ = std::make_unique<httplib::Server>();
    }
    svr_->Get("/secret-token/feed.ics",
              [this](const httplib::Request& req, httplib::Response& res) {
                absl::MutexLock lock(&mu_);
                userAgent_ = req.get_header_value("User-Agent");
                accept_ = req.has_header("Accept");
                res.set_content(body_, "text/calendar");
              });
    svr_->Get("/html", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<!DOCTYPE html><html><body>Sign in</body></html>", "text/html");
    });
    svr_->Get("/redirect", [this](const httplib::Request&, httplib::Response& res) {
      absl::MutexLock lock(&mu_);
      res.set_redirect(redirect_);
    });
    svr_->Get("/loop",
              [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    // Held until the test opens the gate (or ten seconds pass), so a test can act while a sync
    // is inside a fetch.
    svr_->Get("/gate", [this](const httplib::Request&, httplib::Response& res) {
      absl::MutexLock lock(&mu_);
      ++gateRequests_;
      auto open = [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return gateOpen_ || stopping_; };
      mu_.AwaitWithTimeout(absl::Condition(&open), absl::Seconds(10));
      res.set_content(kFeed, "text/calendar");
    });
    svr_->Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      absl::MutexLock lock(&mu_);
      mu_.Await(absl::Condition(&stopping_));
      res.set_content(kFeed, "text/calendar");
    });
    port_ = svr_->bind_to_any_port("127.0.0.1");
    thread_ = testing_util::Serve(*svr_);
  }
  ~Server() {
    {
      absl::MutexLock lock(&mu_);
      stopping_ = true;
    }
    svr_->stop();
    thread_.join();
  }

  int Port() const { return port_; }
  void SetBody(std::string b) {
    absl::MutexLock lock(&mu_);
    body_ = std::move(b);
  }
  void SetRedirect(std::string to) {
    absl::MutexLock lock(&mu_);
    redirect_ = std::move(to);
  }
  std::string UserAgent() {
    absl::MutexLock lock(&mu_);
    return userAgent_;
  }
  bool SawAccept() {
    absl::MutexLock lock(&mu_);
    return accept_;
  }
  // Waits until `n` requests have reached the gate.
  void WaitAtGate(int n) {
    absl::MutexLock lock(&mu_);
    auto reached = [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return gateRequests_ >= n; };
    mu_.Await(absl::Condition(&reached));
  }
  void OpenGate() {
    absl::MutexLock lock(&mu_);
    gateOpen_ = true;
  }
  int GateRequests() {
    absl::MutexLock lock(&mu_);
    return gateRequests_;
  }

 private:
  std::unique_ptr<httplib::Server> svr_;
  int port_ = 0;
  std::thread thread_;
  // Handlers wait on conditions over these; absl re-checks them whenever the mutex is released.
  absl::Mutex mu_;
  bool stopping_ ABSL_GUARDED_BY(mu_) = false;
  std::string body_ ABSL_GUARDED_BY(mu_) = kFeed;
  std::string userAgent_ ABSL_GUARDED_BY(mu_);
  bool accept_ ABSL_GUARDED_BY(mu_) = false;
  int gateRequests_ ABSL_GUARDED_BY(mu_) = 0;
  bool gateOpen_ ABSL_GUARDED_BY(mu_) = false;
  std::string redirect_ ABSL_GUARDED_BY(mu_);
};

// Trusts only the test CA.
cal::TLSConfigurer TrustCA(const std::string& caFile) {
  return [caFile](void* ctx) {
    X509_STORE* store = X509_STORE_new();
    X509_STORE_load_file(store, caFile.c_str());
    SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(ctx), store);
  };
}

// Resolves nothing: as if there were no network.
base::Result<std::vector<std::string>> NoDNS(const std::string&, const base::Context&) {
  return base::Error("lookup failed", base::Code::kNetwork);
}

class SyncTest : public ::testing::Test {
 protected:
  // One CA for the whole suite: making keys is the slow part.
  static void SetUpTestSuite() {
    caDir = new testing_util::TempDir;
    ca = new testing_util::TestCA(caDir->Path());
  }
  static void TearDownTestSuite() {
    delete ca;
    delete caDir;
  }

  void SetUp() override {
    ASSERT_TRUE(ca->ok) << "openssl could not make the test CA";
    options_.now = [] {
      return absl::FromCivil(absl::CivilSecond(2026, 3, 1, 12, 0, 0), absl::UTCTimeZone());
    };
    options_.fetch.configureTLS = TrustCA(ca->caCert);
    options_.fetch.resolve = NoDNS;  // names other than IP addresses fail unless a test says
  }

  std::unique_ptr<Store> Open() {
    auto s = Store::Open(dir_ / "data", options_);
    EXPECT_TRUE(s.has_value());
    return s ? std::move(*s) : nullptr;
  }

  // Syncs and checks that no error text holds a link.
  base::Status SyncNow(Store& s,
                       base::Context ctx = base::Context::WithTimeout({}, absl::Seconds(30))) {
    base::Status st = s.Sync(ctx);
    if (!st) {
      EXPECT_EQ(st.error().message().find("secret-token"), std::string::npos)
          << st.error().message();
      EXPECT_EQ(st.error().message().find("127.0.0.1"), std::string::npos) << st.error().message();
    }
    return st;
  }

  static std::string Http(int port, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }

  static inline testing_util::TempDir* caDir = nullptr;
  static inline testing_util::TestCA* ca = nullptr;
  testing_util::TempDir dir_;
  Store::Options options_;
};

TEST_F(SyncTest, FetchesCachesAndRebuilds) {
  Server http;
  auto s = Open();
  std::string link = Http(http.Port(), "/secret-token/feed.ics");
  ASSERT_TRUE(s->SetCalendars({{"Work", "  " + link + " "}}));
  ASSERT_TRUE(SyncNow(*s));
  EXPECT_EQ(http.UserAgent(), "Corvane-Almara/1.0");
  EXPECT_FALSE(http.SawAccept());

  auto [last, sources] = s->Status();
  EXPECT_EQ(last, s->Now());
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_TRUE(sources[0].OK);
  EXPECT_EQ(sources[0].Events, 4);
  EXPECT_EQ(sources[0].Error, "");
  EXPECT_EQ(s->Events().size(), 4u);
  EXPECT_EQ(*base::ReadFile(cacheFile(s->Dir, "  " + link + " ")), kFeed);

  // The cache survives a restart; an HTML page in place of the feed keeps the old copy.
  http.SetBody("<html>login</html>");
  s = Open();
  EXPECT_EQ(s->Events().size(), 4u);
  base::Status st = SyncNow(*s);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "Work: not an iCalendar feed");
  EXPECT_EQ(s->Events().size(), 4u);
  EXPECT_FALSE(s->Status().second[0].OK);
  EXPECT_EQ(s->Status().second[0].Events, 0);
  EXPECT_EQ(*base::ReadFile(cacheFile(s->Dir, "  " + link + " ")), kFeed);
}

TEST_F(SyncTest, HttpsWithTrustedAndSelfSignedServers) {
  Server good(ca), self(ca, true);
  // webcal:// in any case is fetched over HTTPS; the cache is named after the stored link.
  std::string webcal =
      "WebCal://localhost:" + std::to_string(good.Port()) + "/secret-token/feed.ics";
  options_.fetch.resolve = nullptr;  // localhost through the system
  auto s = Open();
  ASSERT_TRUE(s->SetCalendars(
      {{"Work", webcal},
       {"Self", "https://127.0.0.1:" + std::to_string(self.Port()) + "/secret-token/feed.ics"}}));
  base::Status st = SyncNow(*s);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "Self: TLS certificate problem");
  EXPECT_TRUE(std::filesystem::exists(cacheFile(s->Dir, webcal)));
  auto sources = s->Status().second;
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_TRUE(sources[0].OK);
  EXPECT_FALSE(sources[1].OK);
  EXPECT_EQ(sources[1].Error, "TLS certificate problem");
}

TEST_F(SyncTest, FailuresAreShortAndDoNotStopOthers) {
  Server http;
  http.SetRedirect("file:///etc/passwd");
  auto s = Open();
  ASSERT_TRUE(s->SetCalendars({
      {"Missing", Http(http.Port(), "/secret-token/none.ics")},
      {"Work", Http(http.Port(), "/secret-token/feed.ics")},
      {"Offline", "https://calendar.example.test/secret-token/feed.ics"},
      {"File", Http(http.Port(), "/redirect")},
      {"Loop", Http(http.Port(), "/loop")},
      {"Bad", "http://[::1/secret-token"},
      {"Ftp", "ftp://127.0.0.1/secret-token"},
  }));
  base::Status st = SyncNow(*s);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(),
            "Missing: HTTP 404; Offline: no internet (DNS lookup failed); "
            "File: Unsupported protocol; Loop: stopped after 10 redirects; "
            "Bad: invalid link (Bad IPv6 address); Ftp: Unsupported protocol");
  auto sources = s->Status().second;
  ASSERT_EQ(sources.size(), 7u);
  EXPECT_TRUE(sources[1].OK);
  EXPECT_EQ(sources[1].Events, 4);
  EXPECT_EQ(s->Events().size(), 4u);
}

TEST_F(SyncTest, RedirectToAHostOnlyTheOverrideKnows) {
  Server http;
  testing_util::DnsResponder dns("127.0.0.1");
  dnsfix::Resolver resolver({dns.Address()});
  options_.fetch.resolve = [&](const std::string& host, const base::Context& ctx) {
    return resolver.Lookup(host, ctx);
  };
  http.SetRedirect("http://feeds.almara.test:" + std::to_string(http.Port()) +
                   "/secret-token/feed.ics");
  auto s = Open();
  ASSERT_TRUE(s->SetCalendars({{"Work", Http(http.Port(), "/redirect")}}));
  ASSERT_TRUE(SyncNow(*s));
  EXPECT_EQ(s->Events().size(), 4u);
  EXPECT_GE(dns.Queries(), 1);
}

TEST_F(SyncTest, StalledServerAndExpiredContext) {
  Server http;
  options_.fetch.requestTimeout = absl::Milliseconds(300);
  auto s = Open();
  ASSERT_TRUE(s->SetCalendars({{"Slow", Http(http.Port(), "/stall")},
                               {"Work", Http(http.Port(), "/secret-token/feed.ics")}}));
  base::Status st = SyncNow(*s);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "Slow: timed out");
  EXPECT_TRUE(s->Status().second[1].OK);

  // Once the caller's limit has passed, every calendar fails at once the same way.
  base::Context expired = base::Context::WithTimeout({}, absl::ZeroDuration());
  st = SyncNow(*s, expired);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "Slow: timed out; Work: timed out");
  EXPECT_EQ(s->Events().size(), 4u);  // the cached meetings stay
}

TEST_F(SyncTest, LongBodyIsCut) {
  Server http;
  std::string body = kFeed.substr(0, kFeed.size() - std::string("END:VCALENDAR\r\n").size());
  body += "X-PAD:" + std::string((size_t{32} << 20), 'x') + "\r\nEND:VCALENDAR\r\n";
  http.SetBody(body);
  auto s = Open();
  std::string link = Http(http.Port(), "/secret-token/feed.ics");
  ASSERT_TRUE(s->SetCalendars({{"Work", link}}));
  ASSERT_TRUE(SyncNow(*s));
  EXPECT_EQ(std::filesystem::file_size(cacheFile(s->Dir, link)), size_t{33554432});
  EXPECT_EQ(s->Events().size(), 4u);
}

// One sync at a time: a second one asked for while the first fetches is refused at once and
// fetches nothing.
TEST_F(SyncTest, ASecondSyncWhileOneRunsIsRefused) {
  Server http;
  auto s = Open();
  ASSERT_TRUE(s->SetCalendars({{"Work", Http(http.Port(), "/gate")}}));
  base::Status first;
  std::thread running([&] { first = SyncNow(*s); });
  http.WaitAtGate(1);
  base::Status second = SyncNow(*s);
  http.OpenGate();
  running.join();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "a sync is already running");
  EXPECT_TRUE(first);
  EXPECT_EQ(http.GateRequests(), 1);
  EXPECT_EQ(s->Events().size(), 4u);
}

// A calendar removed while a sync fetches it does not come back when the sync ends: no status,
// no cache file, no meetings. The others keep their results.
TEST_F(SyncTest, ACalendarRemovedDuringASyncStaysRemoved) {
  Server http;
  auto s = Open();
  const std::string gone = Http(http.Port(), "/gate");
  ASSERT_TRUE(
      s->SetCalendars({{"Gone", gone}, {"Work", Http(http.Port(), "/secret-token/feed.ics")}}));
  std::thread running([&] { EXPECT_TRUE(SyncNow(*s)); });
  http.WaitAtGate(1);
  ASSERT_TRUE(s->EditCalendars([](std::vector<Calendar>& list) {
    std::erase_if(list, [](const Calendar& c) { return c.Name == "Gone"; });
    return true;
  }));
  http.OpenGate();
  running.join();

  auto sources = s->Status().second;
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0].Name, "Work");
  EXPECT_FALSE(std::filesystem::exists(cacheFile(s->Dir, gone)));
  for (const Event& e : s->Events()) EXPECT_EQ(e.Source, "Work");
  EXPECT_EQ(s->Events().size(), 4u);
  // Nothing is left behind in the data folder but the one cache file and the records.
  for (const auto& f : std::filesystem::directory_iterator(s->Dir)) {
    EXPECT_EQ(f.path().string().find(".tmp"), std::string::npos) << f.path();
  }
}

// A change of zone while a sync fetches: the bodies it read in the old zone are read again in the
// new one, so a floating time means the new zone's clock and nothing is lost.
TEST_F(SyncTest, AZoneChangedDuringASyncAppliesToItsFeeds) {
  Server http;
  http.SetBody(
      "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:f\r\nSUMMARY:Floating\r\n"
      "DTSTART:20260302T090000\r\nDTEND:20260302T100000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  auto s = Open();
  ASSERT_TRUE(s->SetSettings({.Timezone = "America/Toronto"}));
  ASSERT_TRUE(s->SetCalendars({{"Work", Http(http.Port(), "/secret-token/feed.ics")},
                               {"Gate", Http(http.Port(), "/gate")}}));
  std::thread running([&] { EXPECT_TRUE(SyncNow(*s)); });
  http.WaitAtGate(1);  // Work's body is read by now, in Toronto
  ASSERT_TRUE(s->SetSettings({.Timezone = "Europe/Berlin"}));
  http.OpenGate();
  running.join();

  std::vector<std::string> starts;
  for (const Event& e : s->Events()) {
    if (e.Source == "Work") starts.push_back(base::FormatRFC3339(e.Start));
  }
  EXPECT_EQ(starts, std::vector<std::string>{"2026-03-02T09:00:00+01:00"});
  EXPECT_EQ(s->Events().size(), 5u) << "the gate's feed is kept too";
}

// Feeds are parsed once and kept in memory: removing a calendar drops its meetings without
// reading the others' cache files again, and a sync replaces only the feeds whose body changed.
TEST_F(SyncTest, FeedsAreKeptInMemoryPerCalendar) {
  Server work, home;
  auto s = Open();
  const std::string workLink = Http(work.Port(), "/secret-token/feed.ics");
  const std::string homeLink = Http(home.Port(), "/secret-token/feed.ics");
  ASSERT_TRUE(s->SetCalendars({{"Work", workLink}, {"Home", homeLink}}));
  ASSERT_TRUE(SyncNow(*s));
  ASSERT_EQ(s->Events().size(), 8u);

  // Home's cache file goes missing: its meetings, held in memory, stay through a removal of Work
  // and through a sync that brings the same body again.
  ASSERT_TRUE(std::filesystem::remove(cacheFile(s->Dir, homeLink)));
  ASSERT_TRUE(s->EditCalendars([](std::vector<Calendar>& list) {
    std::erase_if(list, [](const Calendar& c) { return c.Name == "Work"; });
    return true;
  }));
  EXPECT_FALSE(std::filesystem::exists(cacheFile(s->Dir, workLink)));
  ASSERT_TRUE(SyncNow(*s));
  std::vector<Event> events = s->Events();
  ASSERT_EQ(events.size(), 4u);
  for (const Event& e : events) EXPECT_EQ(e.Source, "Home");
  EXPECT_EQ(s->Status().second[0].Events, 4);

  // A changed body replaces the entry and the cache file.
  std::string one = kFeed.substr(0, kFeed.find("BEGIN:VEVENT\r\nUID:b")) + "END:VCALENDAR\r\n";
  home.SetBody(one);
  ASSERT_TRUE(SyncNow(*s));
  EXPECT_EQ(s->Events().size(), 1u);
  EXPECT_EQ(*base::ReadFile(cacheFile(s->Dir, homeLink)), one);
}

// Never-ending daily meetings from 2025-06-01, `n` of them: about 940 each in the window.
std::string DailyForever(int n) {
  std::string out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
  for (int i = 0; i < n; ++i) {
    out += fmt::format(
        "BEGIN:VEVENT\r\nUID:d{}\r\nSUMMARY:Daily {}\r\n"
        "DTSTART:20250601T{:02d}{:02d}00Z\r\nRRULE:FREQ=DAILY\r\nEND:VEVENT\r\n",
        i, i, i / 60 % 24, i % 60);
  }
  return out + "END:VCALENDAR\r\n";
}

TEST_F(SyncTest, OverLargeFeedsShowTheirFirstMeetings) {
  Server http;
  http.SetBody(DailyForever(150));
  auto s = Open();
  const std::string link = Http(http.Port(), "/secret-token/feed.ics");
  ASSERT_TRUE(s->SetCalendars({{"Work", link}}));
  base::Status st = SyncNow(*s);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "Work: too many meetings: showing the first 100000");
  auto check = [](Store& store, size_t n) {
    std::vector<Event> ev = store.Events();
    ASSERT_EQ(ev.size(), n);
    // The first ones in time: every meeting before the last kept start is there.
    absl::Time last = absl::InfinitePast();
    for (const Event& e : ev) last = std::max(last, e.Start.at());
    EXPECT_LT(last, absl::FromCivil(absl::CivilSecond(2025, 6, 1 + 100000 / 150 + 2, 0, 0, 0),
                                    absl::UTCTimeZone()));
  };
  check(*s, 100000);
  EXPECT_EQ(s->Status().second[0].Error, "too many meetings: showing the first 100000");
  s = Open();  // and the same from the cache at the next start
  check(*s, 100000);

  // Over all feeds: room for kMaxMeetings; the feed that finds none left says so too.
  ASSERT_TRUE(s->SetCalendars({{"A", link + "?a"}, {"B", link + "?b"}, {"C", link + "?c"}}));
  st = SyncNow(*s);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(),
            "A: too many meetings: showing the first 100000; B: too many meetings: showing the "
            "first 100000; C: too many meetings: showing the first 0");
  EXPECT_EQ(s->Events().size(), kMaxMeetings);
}

TEST_F(SyncTest, OversizedCacheIsRemovedAndSyncedAfresh) {
  options_.fetch.maxBody = 4096;
  Server http;
  auto s = Open();
  const std::string link = Http(http.Port(), "/secret-token/feed.ics");
  ASSERT_TRUE(s->SetCalendars({{"Work", link}}));
  ASSERT_TRUE(SyncNow(*s));
  ASSERT_EQ(s->Events().size(), 4u);
  // A cache file no sync could have written: not read, removed, and the next start syncs.
  std::string big = kFeed;
  big.insert(big.size() - std::string("END:VCALENDAR\r\n").size(),
             "X-PAD:" + std::string(4096, 'x') + "\r\n");
  ASSERT_TRUE(base::WriteFile(cacheFile(s->Dir, link), big));
  s = Open();
  EXPECT_TRUE(s->Events().empty());
  EXPECT_FALSE(std::filesystem::exists(cacheFile(s->Dir, link)));
  EXPECT_EQ(s->Status().first, base::Time());
  ASSERT_TRUE(SyncNow(*s));
  EXPECT_EQ(s->Events().size(), 4u);
}

// Opened to leave the cached feeds for later, the store shows the local meetings only, in a
// snapshot that says so, until LoadCachedFeeds reads the feeds once. A sync on such a store
// loads them before it fetches: what it fetched replaces them, and a failed fetch keeps them.
TEST_F(SyncTest, CachedFeedsLoadedApartFromOpen) {
  struct Case {
    const char* name;
    std::string body;  // what the server answers; empty: no sync, only the load
    size_t meetings;   // local and feed meetings at the end
  };
  const std::string one =
      kFeed.substr(0, kFeed.find("BEGIN:VEVENT\r\nUID:b")) + "END:VCALENDAR\r\n";
  const Case cases[] = {
      {"load", "", 5},
      {"sync brings a new body", one, 2},
      {"sync fails", "<html>login</html>", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Server http;
    http.SetBody(c.body);
    const std::string link = Http(http.Port(), "/secret-token/feed.ics");
    {
      auto s = Open();
      ASSERT_TRUE(s->SetCalendars({{"Work", link}}));
      ASSERT_TRUE(s->SaveLocal({.Title = "Local", .Start = s->Now(), .End = s->Now()}));
      ASSERT_TRUE(base::WriteFile(cacheFile(s->Dir, link), kFeed));
    }
    int loads = 0;
    bool fetchedFirst = false;
    options_.deferFeeds = true;
    options_.loadingFeed = [&](const Calendar&) {
      ++loads;
      fetchedFirst = !http.UserAgent().empty();
    };
    auto s = Open();
    EXPECT_EQ(loads, 0);
    EXPECT_FALSE(s->FeedsLoaded());
    EXPECT_TRUE(s->Snapshot()->Partial());
    EXPECT_EQ(s->Events().size(), 1u);
    const uint64_t before = s->Snapshot()->Version();

    if (c.body.empty()) {
      s->LoadCachedFeeds();
    } else {
      (void)SyncNow(*s);
      EXPECT_FALSE(fetchedFirst) << "fetched before the cache was loaded";
    }
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(s->FeedsLoaded());
    EXPECT_FALSE(s->Snapshot()->Partial());
    EXPECT_GT(s->Snapshot()->Version(), before);
    EXPECT_EQ(s->Events().size(), c.meetings);
    s->LoadCachedFeeds();  // loaded once: a second call reads nothing and changes nothing
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(s->Events().size(), c.meetings);
    s.reset();
    options_.deferFeeds = false;
    options_.loadingFeed = nullptr;
    std::filesystem::remove_all(dir_ / "data");
  }
}

TEST_F(SyncTest, NoCalendars) {
  auto s = Open();
  ASSERT_TRUE(SyncNow(*s));
  auto [last, sources] = s->Status();
  EXPECT_EQ(last, s->Now());
  EXPECT_TRUE(sources.empty());
  EXPECT_TRUE(s->Events().empty());
}

}  // namespace
}  // namespace cal
