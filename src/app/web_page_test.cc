// The calendar web page over real HTTP on 127.0.0.1, with a real store in a temporary folder.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <absl/strings/ascii.h>
#include <absl/strings/str_cat.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/app_peer.h"
#include "app/web_page.h"
#include "app/web_server.h"
#include "base/context.h"
#include "base/file.h"
#include "base/time.h"
#include "base/utf8.h"
#include "cal/store.h"
#include "testing/file_limit.h"
#include "testing/screen_text.h"
#include "testing/serve.h"
#include "testing/temp_dir.h"

namespace app {
namespace {

constexpr char kCode[] = "4821";

// --- Raw HTTP, as a hostile client sends it ----------------------------------------------------

// A TCP connection to 127.0.0.1:`port` from the loopback address `from`.
class Raw {
 public:
  Raw(int port, const char* from = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &a.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "bind";
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    timeval tv{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  }
  ~Raw() { ::close(fd_); }
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;

  // Sends all of `data`; false once the server has closed (or stopped reading).
  bool Send(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent_ += static_cast<size_t>(n);
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // Everything the server sends until it closes (or 10 s pass).
  std::string ReadAll() {
    std::string out;
    char buf[16384];
    for (ssize_t n; (n = ::recv(fd_, buf, sizeof buf, 0)) > 0;) out.append(buf, n);
    return out;
  }
  // Whether the server closed the connection within `within`.
  bool ClosedWithin(absl::Duration within) {
    const absl::Time end = absl::Now() + within;
    char buf[4096];
    while (absl::Now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN)) return true;
    }
    return false;
  }
  bool Connected() const { return connected_; }
  size_t Sent() const { return sent_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  size_t sent_ = 0;
};

struct Reply {
  int status = 0;  // 0: no answer
  std::string body;
};
Reply Parse(const std::string& raw) {
  Reply r;
  if (raw.size() < 12 || !raw.starts_with("HTTP/1.")) return r;
  r.status = std::atoi(raw.c_str() + 9);
  size_t end = raw.find("\r\n\r\n");
  if (end != std::string::npos) r.body = raw.substr(end + 4);
  return r;
}
// One request on a connection of its own from `from`; `request` ends with its headers' blank
// line or its body.
Reply Exchange(int port, const std::string& request, const char* from = "127.0.0.1") {
  Raw c(port, from);
  if (!c.Connected() || !c.Send(request)) return {};
  return Parse(c.ReadAll());
}
std::string Encode(std::string_view s) {
  std::string out;
  for (unsigned char ch : s) {
    if (std::isalnum(ch)) {
      out += static_cast<char>(ch);
    } else {
      out += fmt::format("%{:02X}", ch);
    }
  }
  return out;
}
// A POST of the form from the page's own origin, or with the extra header lines `extra`.
std::string FormRequest(int port, const WebForm& f, const std::string& extra = "") {
  std::string body = "op=" + Encode(f.op) + "&name=" + Encode(f.name) + "&url=" + Encode(f.url) +
                     "&code=" + Encode(f.code);
  return fmt::format(
      "POST / HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n{}"
      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: {}\r\n\r\n{}",
      port, extra, body.size(), body);
}
std::string GetRequest(int port) {
  return fmt::format("GET / HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n\r\n", port);
}

// The process's resident memory now and at its peak, in KiB, and a way to restart the peak.
long StatusKiB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(key)) return std::atol(line.c_str() + std::strlen(key));
  }
  return -1;
}
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

class WebPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A server that refuses a request early closes the connection while the client still
    // writes; the client sees the error, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    auto s = cal::Store::Open(dir_.Path());
    ASSERT_TRUE(s);
    store_ = std::move(*s);
    page_ = std::make_unique<WebPage>(WebPage::Host{
        .store = store_.get(),
        .newCode = [this] { return draws_++ == 0 ? std::string(kCode) : NextCode(); },
        .codeReplaced = [this] { ++replaced_; },
        .calendarsChanged = [this](bool sync) { (sync ? syncs_ : quiet_)++; },
        .settingsChanged = [this] { ++settingsChanged_; },
        .now = [this] { return now_.load(); },
    });
    auto w = WebServer::Start(*page_, "127.0.0.1", 0);
    ASSERT_TRUE(w) << w.error().message();
    server_ = std::move(*w);
  }

  httplib::Client Client() {
    httplib::Client c("127.0.0.1", server_->Port());
    c.set_read_timeout(10, 0);
    return c;
  }
  // POSTs the form and returns the page (status 200 expected).
  std::string Post(const WebForm& f) {
    httplib::Params p{{"op", f.op}, {"name", f.name}, {"url", f.url}, {"code", f.code}};
    if (!f.timezone.empty()) p.emplace("timezone", f.timezone);
    if (!f.weekStart.empty()) p.emplace("weekStart", f.weekStart);
    auto res = Client().Post("/", p);
    if (!res) {
      ADD_FAILURE() << "no answer: " << httplib::to_string(res.error());
      return "";
    }
    EXPECT_EQ(res->status, 200);
    return res->body;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (const cal::Calendar& c : store_->Calendars()) out.push_back(c.Name);
    return out;
  }
  // The calendar names config.json holds now.
  std::vector<std::string> NamesOnDisk() {
    std::ifstream in(dir_ / "config.json");
    nlohmann::json j = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    EXPECT_FALSE(j.is_discarded()) << "config.json is not valid JSON";
    std::vector<std::string> out;
    if (j.contains("calendars") && j["calendars"].is_array()) {
      for (const auto& c : j["calendars"]) out.push_back(c.value("name", ""));
    }
    return out;
  }
  void link(const std::string& name, const std::string& url) {
    ASSERT_TRUE(store_->EditCalendars([&](std::vector<cal::Calendar>& l) {
      l.push_back({name, url});
      return true;
    }));
  }
  static std::string Box(std::string_view msg, bool err) {
    return absl::StrCat(err ? "<div class=\"msg err\">" : "<div class=\"msg\">", HtmlEscape(msg),
                        "</div>");
  }

  // The codes drawn after the first: 5000, 5001, ...
  std::string NextCode() { return std::to_string(5000 + draws_ - 2); }

  testing_util::TempDir dir_;
  std::atomic<int> draws_{0}, replaced_{0};
  std::unique_ptr<cal::Store> store_;
  std::atomic<absl::Time> now_{absl::FromUnixSeconds(1'780'000'000)};
  std::atomic<int> syncs_{0}, quiet_{0}, settingsChanged_{0};
  std::unique_ptr<WebPage> page_;
  std::unique_ptr<WebServer> server_;
};

TEST_F(WebPageTest, AnyPathAndMethodShowsThePageWithTheList) {
  for (const char* path : {"/", "/anything", "/a/b?c=d"}) {
    auto res = Client().Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(res->body.find("<title>Almara calendars</title>"), std::string::npos);
    EXPECT_NE(res->body.find("<li>None yet.</li>"), std::string::npos);
    EXPECT_EQ(res->body.find("class=\"msg"), std::string::npos) << "a GET shows no message";
  }
  link("Work", "https://example.com/w.ics");
  auto res = Client().Put("/x", "", "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(res->body.find("<b>Work</b><span class=\"link\">https://example.com/w.ics</span>"),
            std::string::npos);
  EXPECT_EQ(res->body.find("None yet."), std::string::npos);
  EXPECT_EQ(syncs_ + quiet_, 0) << "showing the page changes nothing";
  // A GET carrying the form's fields in its query changes nothing either.
  ASSERT_TRUE(Client().Get(absl::StrCat("/?op=remove&name=Work&code=", kCode)));
  EXPECT_EQ(Names(), std::vector<std::string>{"Work"});
}

// One POST against a store that links "Work": the message, its style, the list afterwards (in
// memory and in config.json) and how the application was told.
TEST_F(WebPageTest, FormCases) {
  const std::string name40(40, 'n'), name41(41, 'n');
  std::string accented40;
  for (int i = 0; i < 40; ++i) accented40 += "é";  // 80 bytes, 40 characters
  const std::string link2048 = "https://example.com/" + std::string(2048 - 20, 'a');
  const std::string link2049 = link2048 + "a";
  enum Told { kNothing, kSync, kQuiet };
  struct Case {
    const char* what;
    WebForm form;
    std::string msg;
    bool err;
    std::vector<std::string> after;
    Told told;
  };
  const std::string ok = kCode;
  const Case cases[] = {
      {"add https",
       {"add", "Home", "https://h.example/c.ics", ok},
       "Added Home. The tablet is syncing it now.",
       false,
       {"Work", "Home"},
       kSync},
      {"add http, fields trimmed",
       {"add", "  Home\t", " http://h.example/c.ics ", " 4821 "},
       "Added Home. The tablet is syncing it now.",
       false,
       {"Work", "Home"},
       kSync},
      {"add webcal",
       {"add", "Home", "webcal://h.example/c.ics", ok},
       "Added Home. The tablet is syncing it now.",
       false,
       {"Work", "Home"},
       kSync},
      {"unknown op adds",
       {"xyz", "Home", "https://h.example/c.ics", ok},
       "Added Home. The tablet is syncing it now.",
       false,
       {"Work", "Home"},
       kSync},
      {"ftp link",
       {"add", "Home", "ftp://h.example/c.ics", ok},
       std::string(kMsgBadLink),
       true,
       {"Work"},
       kNothing},
      {"scheme letter case is exact",
       {"add", "Home", "HTTPS://h.example/c.ics", ok},
       std::string(kMsgBadLink),
       true,
       {"Work"},
       kNothing},
      {"no name",
       {"add", "   ", "https://h.example/c.ics", ok},
       std::string(kMsgNoName),
       true,
       {"Work"},
       kNothing},
      {"duplicate ignoring case",
       {"add", "work", "https://h.example/c.ics", ok},
       "There's already a calendar called work.",
       true,
       {"Work"},
       kNothing},
      {"the tablet's own source name",
       {"add", "LOCAL", "https://h.example/c.ics", ok},
       "There's already a calendar called LOCAL.",
       true,
       {"Work"},
       kNothing},
      {"name of 40 characters",
       {"add", accented40, "https://h.example/c.ics", ok},
       "Added " + accented40 + ". The tablet is syncing it now.",
       false,
       {"Work", accented40},
       kSync},
      {"name of 41 characters",
       {"add", name41, "https://h.example/c.ics", ok},
       std::string(kMsgNameTooLong),
       true,
       {"Work"},
       kNothing},
      {"link of 2048 characters",
       {"add", name40, link2048, ok},
       "Added " + name40 + ". The tablet is syncing it now.",
       false,
       {"Work", name40},
       kSync},
      {"link of 2049 characters",
       {"add", "Home", link2049, ok},
       std::string(kMsgLinkTooLong),
       true,
       {"Work"},
       kNothing},
      {"wrong code",
       {"add", "Home", "https://h.example/c.ics", "4822"},
       std::string(kMsgWrongCode),
       true,
       {"Work"},
       kNothing},
      {"three digits",
       {"add", "Home", "https://h.example/c.ics", "482"},
       std::string(kMsgWrongCode),
       true,
       {"Work"},
       kNothing},
      {"no code", {"remove", "Work", "", ""}, std::string(kMsgWrongCode), true, {"Work"}, kNothing},
      {"remove", {"remove", " Work ", "", ok}, "Removed Work.", false, {}, kQuiet},
      {"remove is exact about case",
       {"remove", "work", "", ok},
       "There's no calendar called work.",
       true,
       {"Work"},
       kNothing},
      {"remove an unknown name",
       {"remove", "Nope", "", ok},
       "There's no calendar called Nope.",
       true,
       {"Work"},
       kNothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(store_->SetCalendars({{"Work", "https://w.example/w.ics"}}));
    syncs_ = quiet_ = 0;
    std::string page = Post(c.form);
    EXPECT_NE(page.find(Box(c.msg, c.err)), std::string::npos) << page.substr(0, 4000);
    EXPECT_EQ(Names(), c.after);
    EXPECT_EQ(NamesOnDisk(), c.after);
    EXPECT_EQ(syncs_, c.told == kSync ? 1 : 0);
    EXPECT_EQ(quiet_, c.told == kQuiet ? 1 : 0);
    for (const std::string& n : c.after) {
      EXPECT_NE(page.find("<b>" + HtmlEscape(n) + "</b>"), std::string::npos) << "listed: " << n;
    }
  }
  // The added link was stored exactly as entered (trimmed), not cut.
  ASSERT_TRUE(store_->SetCalendars({}));
  Post({"add", "Long", link2048, kCode});
  ASSERT_EQ(store_->Calendars().size(), 1u);
  EXPECT_EQ(store_->Calendars()[0].URL, link2048);
}

TEST_F(WebPageTest, RefusedAdditionKeepsWhatWasTyped) {
  const std::string url = "https://h.example/c.ics?a=1&b=\"2\"";
  std::string page = Post({"add", "Home", url, "0000"});
  EXPECT_NE(page.find("value=\"Home\""), std::string::npos);
  EXPECT_NE(page.find("value=\"" + HtmlEscape(url) + "\""), std::string::npos);
  page = Post({"add", "Home", url, kCode});
  EXPECT_NE(page.find("placeholder=\"Work\" required maxlength=\"40\" value=\"\""),
            std::string::npos)
      << "a successful add clears the form";
}

// A change whose config.json cannot be written is answered as failed, and is not made: the page
// must not say "Added"/"Removed" about a list that reverts at the next start.
TEST_F(WebPageTest, AChangeThatCannotBeWrittenIsReportedAsFailed) {
  link("Work", "https://w.example/a.ics");
  testing_util::FileSizeLimit full(4);  // from here every write fails, as on a full disk
  std::string page = Post({"add", "Home", "https://h.example/c.ics", kCode});
  EXPECT_NE(page.find("Could not add Home: "), std::string::npos) << page;
  EXPECT_EQ(page.find("Added Home"), std::string::npos);
  page = Post({"remove", "Work", "", kCode});
  EXPECT_NE(page.find("Could not remove Work: "), std::string::npos) << page;
  EXPECT_EQ(page.find("Removed Work"), std::string::npos);
  EXPECT_EQ(Names(), std::vector<std::string>{"Work"});
  EXPECT_EQ(NamesOnDisk(), std::vector<std::string>{"Work"});
  EXPECT_EQ(syncs_ + quiet_, 0) << "the tablet was told of a change that did not happen";
}

TEST_F(WebPageTest, LinksAreShownShortAndNeverWhole) {
  struct Case {
    std::string link, shown;
  };
  const std::string secret = "https://calendar.example/ical/private-0123456789abcdef/basic.ics";
  const Case cases[] = {
      {std::string(48, 'x'), std::string(48, 'x')},
      {std::string(49, 'x'), std::string(40, 'x') + "…"},
      {secret, secret.substr(0, 40) + "…"},
      // A two-byte character across byte 40 is left out whole rather than cut in half.
      {std::string(39, 'x') + "é" + std::string(20, 'y'), std::string(39, 'x') + "…"},
  };
  for (const Case& c : cases) EXPECT_EQ(Short(c.link), c.shown) << c.link;

  link("Private", secret);
  auto res = Client().Get("/");
  ASSERT_TRUE(res);
  EXPECT_NE(res->body.find(HtmlEscape(Short(secret))), std::string::npos);
  EXPECT_EQ(res->body.find("private-0123456789abcdef"), std::string::npos);
  std::string page = Post({"add", "Other", secret, kCode});
  EXPECT_EQ(page.find("private-0123456789abcdef"), std::string::npos);
}

TEST_F(WebPageTest, InsertedValuesAreEscapedInTextAndAttributes) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"\"><img src=x onerror=alert(1)>", "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"},
      {"a'b&c", "a&#39;b&amp;c"},
      {"&amp;", "&amp;amp;"},
  };
  for (const Case& c : cases) EXPECT_EQ(HtmlEscape(c.in), c.out);

  const std::string evil = "\"><img src=x onerror=alert(1)>";
  std::string page = Post({"add", evil, "https://h.example/\"><b>x.ics", kCode});
  EXPECT_EQ(page.find("<img"), std::string::npos);
  EXPECT_EQ(page.find("\"><b>x"), std::string::npos);
  // The name shows as text and goes back whole in the remove form's hidden field.
  EXPECT_NE(page.find("<b>" + HtmlEscape(evil) + "</b>"), std::string::npos);
  EXPECT_NE(page.find("name=\"name\" value=\"" + HtmlEscape(evil) + "\""), std::string::npos);
  Post({"remove", evil, "", kCode});
  EXPECT_TRUE(Names().empty());
}

// Five wrong codes from one address within ten minutes refuse that address's changes for five
// minutes, right code or not, ten the next time; wrong codes spread wider than that never lock.
TEST_F(WebPageTest, WrongCodesLockChangesOut) {
  const WebForm good{"add", "Home", "https://h.example/c.ics", kCode};
  const WebForm bad{"add", "Home", "https://h.example/c.ics", "1111"};
  auto advance = [this](absl::Duration d) { now_ = now_.load() + d; };

  for (int i = 0; i < 4; ++i) {
    EXPECT_NE(Post(bad).find(Box(kMsgWrongCode, true)), std::string::npos) << i;
    advance(absl::Minutes(3));  // the first of these falls out of the window before the fifth
  }
  EXPECT_NE(Post(bad).find(Box(kMsgWrongCode, true)), std::string::npos) << "4 within 10 min";
  EXPECT_NE(Post(bad).find(Box(kMsgLockedOut, true)), std::string::npos) << "5 within 10 min";

  std::string page = Post(good);
  EXPECT_NE(page.find(Box(kMsgLockedOut, true)), std::string::npos);
  EXPECT_NE(page.find("<form method=\"post\">"), std::string::npos) << "the page stays usable";
  advance(absl::Minutes(5) - absl::Seconds(1));
  EXPECT_NE(Post(good).find(Box(kMsgLockedOut, true)), std::string::npos);
  EXPECT_TRUE(Names().empty());
  EXPECT_EQ(syncs_, 0);

  advance(absl::Seconds(1));
  EXPECT_NE(Post(good).find(Box("Added Home. The tablet is syncing it now.", false)),
            std::string::npos);
  EXPECT_EQ(Names(), std::vector<std::string>{"Home"});
  // The count starts afresh after a lockout, and a repeat locks twice as long.
  for (int i = 0; i < 4; ++i) {
    EXPECT_NE(Post(bad).find(Box(kMsgWrongCode, true)), std::string::npos) << i;
  }
  EXPECT_NE(Post(bad).find(Box(kMsgLockedOut, true)), std::string::npos);
  advance(absl::Minutes(10) - absl::Seconds(1));
  EXPECT_NE(Post(good).find(Box(kMsgLockedOut, true)), std::string::npos);
  advance(absl::Seconds(1));
  EXPECT_NE(Post({"remove", "Home", "", kCode}).find(Box("Removed Home.", false)),
            std::string::npos);
  EXPECT_EQ(replaced_, 0) << "ten wrong codes in all do not replace the code";
  EXPECT_EQ(page_->Code(), kCode);
}

// Twenty browsers, each from an address of its own, add at once: every addition is kept.
TEST_F(WebPageTest, ConcurrentAddsAreAllKept) {
  constexpr int kClients = 20, kEach = 10;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kClients; ++t) {
    threads.emplace_back([&, t] {
      const std::string from = absl::StrCat("127.0.0.", 10 + t);
      for (int i = 0; i < kEach; ++i) {
        std::string n = absl::StrCat("Cal ", t, "-", i);
        Reply r = Exchange(
            server_->Port(),
            FormRequest(server_->Port(),
                        {"add", n, absl::StrCat("https://h.example/", t, "/", i, ".ics"), kCode}),
            from.c_str());
        if (r.status != 200 || r.body.find("Added " + n + ".") == std::string::npos) {
          ++failures;
          ADD_FAILURE() << n << ": HTTP " << r.status;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, 0);
  std::set<std::string> want;
  for (int t = 0; t < kClients; ++t) {
    for (int i = 0; i < kEach; ++i) want.insert(absl::StrCat("Cal ", t, "-", i));
  }
  std::vector<std::string> mem = Names(), disk = NamesOnDisk();
  EXPECT_EQ(std::set<std::string>(mem.begin(), mem.end()), want);
  EXPECT_EQ(mem.size(), want.size()) << "no calendar twice";
  EXPECT_EQ(disk, mem) << "config.json holds the same list, in the same order";
  EXPECT_EQ(syncs_, kClients * kEach);
}

// Bodies up to 64 KiB are read; one byte more is refused with the page before it is read.
TEST_F(WebPageTest, OversizedBodiesAreRefusedWithThePage) {
  auto expectRefused = [this](const httplib::Result& res) {
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 413);
    EXPECT_NE(res->body.find(Box(kMsgTooLarge, true)), std::string::npos);
    EXPECT_NE(res->body.find("Add calendar"), std::string::npos) << "the page stays usable";
    EXPECT_TRUE(Names().empty());
  };
  expectRefused(Client().Post("/", std::string(WebPage::kMaxBody + 1, 'x'), "text/plain"));
  auto res = Client().Post("/", std::string(WebPage::kMaxBody, 'x'), "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << "a body of exactly the limit is read";
  EXPECT_NE(res->body.find(Box(kMsgWrongCode, true)), std::string::npos) << "it carries no code";

  expectRefused(Client().Post("/", "op=add&name=" + std::string(WebPage::kMaxBody, 'n'),
                              "application/x-www-form-urlencoded"));
  // A much larger body is cut off without reading it all.
  res = Client().Post("/", std::string(8 << 20, 'x'), "text/plain");
  if (res) {
    EXPECT_EQ(res->status, 413);
  }

  // The longest accepted link, every character of it percent-encoded, is still read.
  const std::string worst = "https://h.example/?" + std::string(2048 - 19, '&');
  httplib::Params p{{"op", "add"}, {"name", std::string(40, 'n')}, {"url", worst}, {"code", kCode}};
  res = Client().Post("/", p);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  ASSERT_EQ(store_->Calendars().size(), 1u);
  EXPECT_EQ(store_->Calendars()[0].URL, worst);
}

TEST_F(WebPageTest, MultipartFormsWorkToo) {
  httplib::MultipartFormDataItems items = {{"op", "add", "", ""},
                                           {"name", "Home", "", ""},
                                           {"url", "https://h.example/c.ics", "", ""},
                                           {"code", kCode, "", ""}};
  auto res = Client().Post("/", items);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(Names(), std::vector<std::string>{"Home"});
}

// What a raw client can send to exhaust memory: each is refused, and the process's peak memory
// grows by less than 5 MB while it is sent.
TEST_F(WebPageTest, HostileBodiesAndLinesAreRefusedWithinBoundedMemory) {
  const int port = server_->Port();
  constexpr size_t k64MiB = 64 << 20;
  const std::string block(64 * 1024, 'a');
  // A request whose chunked body runs to 64 MiB, or until the server stops reading.
  auto chunked64MiB = [&](Raw& c, const char* method, const char* headers) {
    c.Send(
        fmt::format("{} / HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n{}"
                    "Transfer-Encoding: chunked\r\n\r\n",
                    method, port, headers));
    const std::string chunk = fmt::format("{:x}\r\n{}\r\n", block.size(), block);
    for (size_t n = 0; n < k64MiB && c.Send(chunk); n += block.size()) {
    }
    c.Send("0\r\n\r\n");
    return Parse(c.ReadAll());
  };
  struct Case {
    const char* what;
    std::function<Reply(Raw&)> send;
    std::vector<int> statuses;  // what may come back; 0: the server closed without answering
  };
  const Case cases[] = {
      {"a 64 MiB chunked body",
       [&](Raw& c) {
         return chunked64MiB(c, "POST", "Content-Type: application/x-www-form-urlencoded\r\n");
       },
       {413}},
      {"a gzip body",
       [&](Raw& c) {
         // Any bytes: an encoded body is refused before it is read, let alone unpacked.
         c.Send(
             fmt::format("POST / HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n"
                         "Content-Type: application/x-www-form-urlencoded\r\n"
                         "Content-Encoding: gzip\r\nContent-Length: 61000\r\n\r\n{}",
                         port, std::string(61000, '\x1f')));
         return Parse(c.ReadAll());
       },
       {415}},
      {"a 64 MiB request line",
       [&](Raw& c) {
         c.Send("GET /");
         for (size_t n = 0; n < k64MiB && c.Send(block); n += block.size()) {
         }
         EXPECT_LT(c.Sent(), k64MiB) << "the server stopped reading";
         return Parse(c.ReadAll());
       },
       {414, 0}},
      {"a 64 MiB header line",
       [&](Raw& c) {
         c.Send(fmt::format("GET / HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nX-Big: ", port));
         for (size_t n = 0; n < k64MiB && c.Send(block); n += block.size()) {
         }
         EXPECT_LT(c.Sent(), k64MiB) << "the server stopped reading";
         return Parse(c.ReadAll());
       },
       {431, 0}},
      {"a 64 MiB GET body", [&](Raw& c) { return chunked64MiB(c, "GET", ""); }, {413}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetPeak();
    const long before = StatusKiB("VmRSS:");
    Reply r;
    {
      Raw conn(port);
      ASSERT_TRUE(conn.Connected());
      r = c.send(conn);
    }
    const long peak = StatusKiB("VmHWM:");
    EXPECT_LT(peak - before, 5 * 1024) << "KiB: " << before << " -> " << peak;
    RecordProperty(c.what, absl::StrCat(peak - before, " KiB"));
    EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), r.status), c.statuses.end())
        << r.status;
    if (r.status == 413 || r.status == 415) {
      EXPECT_NE(r.body.find(Box(r.status == 413 ? kMsgTooLarge : kMsgEncoding, true)),
                std::string::npos);
    }
    EXPECT_TRUE(Names().empty());
    EXPECT_EQ(Exchange(port, GetRequest(port)).status, 200) << "the page still answers";
  }
  // An identity encoding is no encoding.
  Reply r = Exchange(port, FormRequest(port, {"add", "Home", "https://h.example/c.ics", kCode},
                                       "Content-Encoding: identity\r\n"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(Names(), std::vector<std::string>{"Home"});
}

// A hundred connections from one address that send their headers slowly or not at all never
// keep another address from the page; the slow ones and idle ones are closed.
TEST_F(WebPageTest, SlowClientsCannotShutThePage) {
  const int port = server_->Port();
  std::vector<std::unique_ptr<Raw>> slow;
  for (int i = 0; i < 100; ++i) {
    slow.push_back(std::make_unique<Raw>(port, "127.0.0.1"));
    slow.back()->Send(fmt::format("GET / HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n", port));
  }
  const absl::Time start = absl::Now();
  Reply r = Exchange(port, GetRequest(port), "127.0.0.2");
  const absl::Duration took = absl::Now() - start;
  EXPECT_EQ(r.status, 200);
  EXPECT_LT(took, absl::Seconds(1));
  RecordProperty("page from a second address", absl::FormatDuration(took));
  // One address holds only a few connections: the others are closed at once.
  int closed = 0;
  for (auto& c : slow) closed += c->ClosedWithin(absl::Milliseconds(20)) ? 1 : 0;
  EXPECT_GE(closed, 100 - WebServer::kMaxPerAddress);

  // A keep-alive connection left idle after its answer.
  Raw idle(port, "127.0.0.3");
  ASSERT_TRUE(idle.Send(fmt::format("GET / HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", port)));
  // Those still open send a header line every second; the request never ends.
  std::vector<Raw*> open;
  for (auto& c : slow) {
    if (c->Send("X-A: b\r\n")) open.push_back(c.get());
  }
  const absl::Time slowStart = absl::Now();
  bool idleClosed = false;
  absl::Duration idleAfter;
  while (absl::Now() - slowStart < WebServer::kRequestTime + absl::Seconds(3)) {
    if (!idleClosed && idle.ClosedWithin(absl::Milliseconds(500))) {
      idleClosed = true;
      idleAfter = absl::Now() - slowStart;
    }
    std::erase_if(open, [](Raw* c) { return !c->Send("X-A: b\r\n"); });
    if (open.empty() && idleClosed) break;
    absl::SleepFor(absl::Milliseconds(500));
  }
  EXPECT_TRUE(idleClosed);
  EXPECT_LT(idleAfter, WebServer::kIdleTime + absl::Seconds(2));
  EXPECT_TRUE(open.empty()) << open.size() << " slow requests still open after "
                            << absl::Now() - slowStart;
  EXPECT_EQ(Exchange(port, GetRequest(port)).status, 200);
}

// Only an address (or localhost) in Host is answered, so a rebinding name never reads the page;
// a POST from another site's page changes nothing.
TEST_F(WebPageTest, ForeignHostsAndOriginsAreRefused) {
  const int port = server_->Port();
  const std::string p = std::to_string(port);
  struct HostCase {
    std::string host;
    int status;
  };
  const HostCase hosts[] = {
      {"127.0.0.1:" + p, 200},
      {"127.0.0.1", 200},
      {"192.168.1.23:" + p, 200},
      {"localhost:" + p, 200},
      {"LOCALHOST", 200},
      {"[::1]:" + p, 200},
      {"evil.example", 421},
      {"evil.example:" + p, 421},
      {"127.0.0.1.evil.example:" + p, 421},
      {"127.0.0.1:1234", 421},
      {"127.0.0.1:", 421},
      {"0x7f.1:" + p, 421},
      {"localhost.evil.example", 421},
      {"", 421},
  };
  for (const HostCase& h : hosts) {
    Reply r = Exchange(
        port, fmt::format("GET / HTTP/1.1\r\nHost: {}\r\nConnection: close\r\n\r\n", h.host));
    EXPECT_EQ(r.status, h.status) << h.host;
    if (h.status != 200) {
      EXPECT_EQ(r.body.find("Almara"), std::string::npos) << h.host;
    }
  }
  EXPECT_EQ(Exchange(port, "GET / HTTP/1.1\r\nConnection: close\r\n\r\n").status, 421)
      << "no Host at all";
  EXPECT_EQ(Exchange(port, fmt::format("GET / HTTP/1.1\r\nHost: 127.0.0.1:{0}\r\nHost: evil\r\n"
                                       "Connection: close\r\n\r\n",
                                       port))
                .status,
            421)
      << "two Hosts";

  struct OriginCase {
    std::string headers;
    bool accepted;
  };
  const std::string own = "http://127.0.0.1:" + p;
  const OriginCase origins[] = {
      {"", true},
      {"Origin: " + own + "\r\n", true},
      {"Referer: " + own + "/\r\n", true},
      {"Referer: " + own + "/some/where?x=1\r\n", true},
      {"Origin: http://evil.example\r\n", false},
      {"Origin: null\r\n", false},
      {"Origin: https://127.0.0.1:" + p + "\r\n", false},
      {"Origin: http://127.0.0.1:1234\r\n", false},
      {"Referer: http://evil.example/" + own + "\r\n", false},
      {"Origin: http://evil.example\r\nReferer: " + own + "/\r\n", false},
  };
  int n = 0;
  for (const OriginCase& o : origins) {
    const std::string name = absl::StrCat("Cal ", n++);
    Reply r = Exchange(
        port, FormRequest(port, {"add", name, "https://h.example/c.ics", kCode}, o.headers));
    const std::vector<std::string> names = Names();
    const bool added = std::find(names.begin(), names.end(), name) != names.end();
    EXPECT_EQ(added, o.accepted) << o.headers;
    EXPECT_EQ(r.status, o.accepted ? 200 : 403) << o.headers;
    if (!o.accepted) {
      EXPECT_NE(r.body.find(Box(kMsgOtherSite, true)), std::string::npos);
    }
  }
}

// Wrong codes lock out the address that sent them, never the owner's.
TEST_F(WebPageTest, LockoutIsPerAddress) {
  const int port = server_->Port();
  const WebForm bad{"add", "Evil", "https://evil.example/c.ics", "1111"};
  for (int i = 0; i < WebPage::kMaxWrongCodes; ++i) {
    Reply r = Exchange(port, FormRequest(port, bad), "127.0.0.2");
    EXPECT_NE(
        r.body.find(Box(i + 1 < WebPage::kMaxWrongCodes ? kMsgWrongCode : kMsgLockedOut, true)),
        std::string::npos)
        << i;
  }
  const WebForm good{"add", "Evil", "https://evil.example/c.ics", kCode};
  EXPECT_NE(
      Exchange(port, FormRequest(port, good), "127.0.0.2").body.find(Box(kMsgLockedOut, true)),
      std::string::npos)
      << "the locked address is refused even with the right code";
  Reply owner = Exchange(port, FormRequest(port, {"add", "Home", "https://h.example/c.ics", kCode}),
                         "127.0.0.1");
  EXPECT_NE(owner.body.find(Box("Added Home. The tablet is syncing it now.", false)),
            std::string::npos);
  EXPECT_EQ(Names(), std::vector<std::string>{"Home"});
}

// Guessing from many addresses: 30 wrong codes within an hour replace the code; the old one no
// longer works, the new one does, and the tablet is told.
TEST_F(WebPageTest, TooManyWrongCodesReplaceTheCode) {
  const int port = server_->Port();
  const WebForm bad{"add", "Evil", "https://evil.example/c.ics", "1111"};
  int sent = 0;
  for (int a = 0; sent < WebPage::kMaxWrongCodesAll - 1; ++a) {
    const std::string from = absl::StrCat("127.0.1.", 10 + a);
    for (int i = 0; i < WebPage::kMaxWrongCodes && sent < WebPage::kMaxWrongCodesAll - 1; ++i) {
      Exchange(port, FormRequest(port, bad), from.c_str());
      ++sent;
    }
    // A locked address's further tries are refused without being counted.
    if (sent % WebPage::kMaxWrongCodes == 0) {
      EXPECT_NE(
          Exchange(port, FormRequest(port, bad), from.c_str()).body.find(Box(kMsgLockedOut, true)),
          std::string::npos);
    }
  }
  EXPECT_EQ(replaced_, 0);
  EXPECT_EQ(page_->Code(), kCode);
  Exchange(port, FormRequest(port, bad), "127.0.1.200");
  EXPECT_EQ(replaced_, 1);
  EXPECT_EQ(page_->Code(), "5000");
  Reply old = Exchange(port, FormRequest(port, {"add", "Home", "https://h.example/c.ics", kCode}),
                       "127.0.0.1");
  EXPECT_NE(old.body.find(Box(kMsgWrongCode, true)), std::string::npos);
  Reply now = Exchange(port, FormRequest(port, {"add", "Home", "https://h.example/c.ics", "5000"}),
                       "127.0.0.1");
  EXPECT_NE(now.body.find("Added Home."), std::string::npos);
}

// Text that would corrupt config.json, the page or a request built from a link is refused.
TEST_F(WebPageTest, ControlCharactersAndBrokenTextAreRefused) {
  const int port = server_->Port();
  const std::string link = "https://h.example/c.ics";
  struct Case {
    const char* what;
    std::string name, url, msg;
  };
  const std::string nameIs = "The name ", linkIs = "The link ";
  const Case cases[] = {
      {"line break in a link", "Home", link + "\nHost: evil", linkIs + std::string(kTextControl)},
      {"CR in a link", "Home", link + "\r", ""},  // trimmed away: accepted
      {"tab in a name", "Ho\tme", link, nameIs + std::string(kTextControl)},
      {"NUL in a name", std::string("Ho\0me", 5), link, nameIs + std::string(kTextControl)},
      {"DEL in a name", "Ho\x7Fme", link, nameIs + std::string(kTextControl)},
      {"C1 control in a name", "Ho\xC2\x85me", link, nameIs + std::string(kTextControl)},
      {"invalid UTF-8 name", "\xFF\xFE", link, nameIs + std::string(kTextNotUTF8)},
      {"overlong slash", "\xC0\xAF", link, nameIs + std::string(kTextNotUTF8)},
      {"surrogate", "\xED\xA0\x80", link, nameIs + std::string(kTextNotUTF8)},
      {"cut sequence", "Caf\xC3", link, nameIs + std::string(kTextNotUTF8)},
      {"invalid UTF-8 link", "Home", link + "\xFF", linkIs + std::string(kTextNotUTF8)},
      {"no-break space first", "\xC2\xA0Home", link, nameIs + std::string(kTextEdgeSpace)},
      {"ideographic space last", "Home", link + "\xE3\x80\x80",
       linkIs + std::string(kTextEdgeSpace)},
      {"space inside is fine", "My Home", link, ""},
      {"accents are fine", "Café ☕", link, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(store_->SetCalendars({}));
    Reply r = Exchange(port, FormRequest(port, {"add", c.name, c.url, kCode}));
    ASSERT_EQ(r.status, 200);
    if (c.msg.empty()) {
      EXPECT_EQ(Names().size(), 1u);
      continue;
    }
    EXPECT_NE(r.body.find(Box(c.msg, true)), std::string::npos) << r.body.substr(0, 3000);
    EXPECT_TRUE(Names().empty());
    EXPECT_TRUE(NamesOnDisk().empty());
    EXPECT_EQ(base::DecodeUTF8(r.body).find(U'\uFFFD'), std::u32string::npos)
        << "the page stays valid UTF-8";
  }
  // A name that is not text is not removed by a mangled twin, and is answered in valid UTF-8.
  ASSERT_TRUE(store_->SetCalendars({{"Work", link}}));
  Reply r = Exchange(port, FormRequest(port, {"remove", "\xFF\xFE", "", kCode}));
  EXPECT_NE(r.body.find(Box(nameIs + std::string(kTextNotUTF8), true)), std::string::npos);
  EXPECT_EQ(Names(), std::vector<std::string>{"Work"});
}

TEST_F(WebPageTest, LinkPasswordsAreNeverShown) {
  struct Case {
    std::string link, shown;
  };
  const Case cases[] = {
      {"https://alice:S3cretPassw0rd@cal.example/x.ics", "https://cal.example/x.ics"},
      {"https://alice@cal.example/x.ics", "https://cal.example/x.ics"},
      {"webcal://a:b@c@cal.example", "webcal://cal.example"},
      {"https://cal.example/x.ics?mail=a@b.example", "https://cal.example/x.ics?mail=a@b.example"},
      {"https://cal.example/p@q.ics", "https://cal.example/p@q.ics"},
      {"no scheme@all", "no scheme@all"},
  };
  for (const Case& c : cases) EXPECT_EQ(WithoutUserInfo(c.link), c.shown) << c.link;
  const std::string secret =
      "https://alice:S3cretPassw0rd@cal.example/ical/very/long/path/to/the/basic.ics";
  EXPECT_EQ(Short(secret), "https://cal.example/ical/very/long/path/…");
  EXPECT_EQ(Short("https://alice:S3cretPassw0rd@cal.example/x"), "https://cal.example/x");

  std::string page = Post({"add", "Private", secret, kCode});
  EXPECT_EQ(page.find("S3cret"), std::string::npos);
  EXPECT_EQ(page.find("alice"), std::string::npos);
  auto res = Client().Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body.find("S3cret"), std::string::npos);
  EXPECT_NE(res->body.find("https://cal.example/ical/"), std::string::npos);
  ASSERT_EQ(store_->Calendars().size(), 1u);
  EXPECT_EQ(store_->Calendars()[0].URL, secret) << "stored whole, for the sync";
}

// The settings form: one POST against a store in Toronto with Monday weeks; the message, the
// store and config.json afterwards, and whether the application was told.
TEST_F(WebPageTest, SettingsCases) {
  const std::string saved =
      "Saved. The tablet shows meetings in Europe/Berlin time, weeks starting on Sunday.";
  struct Case {
    const char* what;
    WebForm form;
    std::string msg;
    bool err;
    std::string zone;  // afterwards
    cal::Weekday first;
  };
  const auto settings = [](std::string zone, std::string week, std::string code = kCode) {
    return WebForm{.op = "settings", .code = code, .timezone = zone, .weekStart = week};
  };
  const std::string noZone = "There's no time zone called ";
  const Case cases[] = {
      {"zone and weekday", settings("Europe/Berlin", "sunday"), saved, false, "Europe/Berlin",
       cal::Weekday::kSunday},
      {"trimmed, any letter case of the day", settings(" Europe/Berlin\t", "SUNDAY", " 4821 "),
       saved, false, "Europe/Berlin", cal::Weekday::kSunday},
      {"weekday only", settings("America/Toronto", "sunday"),
       "Saved. The tablet shows meetings in America/Toronto time, weeks starting on Sunday.", false,
       "America/Toronto", cal::Weekday::kSunday},
      {"unknown zone", settings("Mars/Olympus", "sunday"),
       noZone + "Mars/Olympus. Pick one from the list.", true, "America/Toronto",
       cal::Weekday::kMonday},
      {"zone names are exact", settings("europe/berlin", "sunday"),
       noZone + "europe/berlin. Pick one from the list.", true, "America/Toronto",
       cal::Weekday::kMonday},
      {"no path", settings("/etc/localtime", "sunday"),
       noZone + "/etc/localtime. Pick one from the list.", true, "America/Toronto",
       cal::Weekday::kMonday},
      {"no climbing", settings("../../etc/passwd", "sunday"),
       noZone + "../../etc/passwd. Pick one from the list.", true, "America/Toronto",
       cal::Weekday::kMonday},
      {"no zone", settings("", "sunday"), noZone + ". Pick one from the list.", true,
       "America/Toronto", cal::Weekday::kMonday},
      {"control characters", settings("Europe/Berlin\x01", "sunday"), std::string(kMsgNoSuchZone),
       true, "America/Toronto", cal::Weekday::kMonday},
      {"a day weeks cannot start on", settings("Europe/Berlin", "friday"),
       std::string(kMsgBadWeekStart), true, "America/Toronto", cal::Weekday::kMonday},
      {"no day", settings("Europe/Berlin", ""), std::string(kMsgBadWeekStart), true,
       "America/Toronto", cal::Weekday::kMonday},
      {"wrong code", settings("Europe/Berlin", "sunday", "4822"), std::string(kMsgWrongCode), true,
       "America/Toronto", cal::Weekday::kMonday},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(store_->SetSettings({.Timezone = "America/Toronto"}));
    const std::string fileBefore = *base::ReadFile(dir_ / "config.json");
    settingsChanged_ = 0;
    std::string page = Post(c.form);
    EXPECT_NE(page.find(Box(c.msg, c.err)), std::string::npos) << page.substr(0, 4000);
    EXPECT_EQ(store_->Loc.Get().name(), c.zone);
    EXPECT_EQ(store_->FirstWeekday(), c.first);
    EXPECT_EQ(settingsChanged_, c.err ? 0 : 1);
    const std::string file = *base::ReadFile(dir_ / "config.json");
    if (c.err) {
      EXPECT_EQ(file, fileBefore) << "a refused change writes nothing";
    } else {
      EXPECT_NE(file.find("\"timezone\": \"" + c.zone + "\""), std::string::npos) << file;
    }
    // The form shows the zone in force, or after a refusal what was sent, escaped.
    const std::string sent(absl::StripAsciiWhitespace(c.form.timezone));
    const std::string shownZone = c.err && !sent.empty() ? sent : c.zone;
    if (TextProblem(shownZone).empty()) {
      EXPECT_NE(page.find("list=\"zones\" required autocomplete=\"off\" spellcheck=\"false\" "
                          "autocapitalize=\"off\" value=\"" +
                          HtmlEscape(shownZone) + "\">"),
                std::string::npos);
    }
    EXPECT_EQ(syncs_ + quiet_, 0);
  }
}

// The form offers every zone the program carries, and the weekday in force.
TEST_F(WebPageTest, SettingsFormOffersTheCarriedZones) {
  ASSERT_TRUE(store_->SetSettings({.Timezone = "Asia/Tokyo", .FirstDay = cal::Weekday::kSunday}));
  auto res = Client().Get("/");
  ASSERT_TRUE(res);
  const std::string& page = res->body;
  const size_t list = page.find("<datalist id=\"zones\">");
  ASSERT_NE(list, std::string::npos);
  size_t options = 0;
  for (size_t at = page.find("<option value=\"", list); at < page.find("</datalist>", list);
       at = page.find("<option value=\"", at + 1)) {
    ++options;
  }
  EXPECT_EQ(options, base::EmbeddedZoneCount());
  for (const char* zone : {"Europe/Berlin", "America/Toronto", "Asia/Kolkata", "UTC"}) {
    EXPECT_NE(page.find(fmt::format("<option value=\"{}\">", zone), list), std::string::npos)
        << zone;
  }
  EXPECT_NE(page.find("value=\"Asia/Tokyo\">"), std::string::npos);
  EXPECT_NE(page.find(R"(<option value="sunday" selected>Sunday</option>)"), std::string::npos);
  // The settings' code field has an id of its own.
  EXPECT_NE(page.find(R"(<label for="settingsCode">)"), std::string::npos);
}

// A change whose config.json cannot be written is answered as failed, and nothing changes: the
// next start would read the old settings.
TEST_F(WebPageTest, SettingsThatCannotBeWrittenAreReportedAsFailed) {
  const std::string before = *base::ReadFile(dir_ / "config.json");
  std::string page;
  {
    testing_util::FileSizeLimit full(4);
    page = Post({.op = "settings", .code = kCode, .timezone = "Asia/Tokyo", .weekStart = "sunday"});
  }
  EXPECT_NE(page.find(R"(<div class="msg err">Could not save the settings: )"), std::string::npos)
      << page.substr(0, 4000);
  EXPECT_EQ(page.find("Saved."), std::string::npos);
  EXPECT_EQ(store_->Loc.Get().name(), "America/Toronto");
  EXPECT_EQ(store_->FirstWeekday(), cal::Weekday::kMonday);
  EXPECT_EQ(*base::ReadFile(dir_ / "config.json"), before);
  EXPECT_EQ(settingsChanged_, 0);
}

// The tablet behind the page: what a settings change does to the screen at once.
class FrameDisplay : public Display {
 public:
  void Present(const ui::Image& img) override {
    absl::MutexLock lock(&mu_);
    last_ = img;
  }
  // Whether the last frame shows `text` drawn at (x, baseline y) as the toolkit draws it.
  bool Shows(const ui::Screen& screen, std::string_view text, bool bold, ui::Color colour, double x,
             double y, double size) {
    ui::Image img;
    {
      absl::MutexLock lock(&mu_);
      img = last_;
    }
    return testing_util::Shows([&](int px, int py) { return testing_util::To565(img.Get(px, py)); },
                               screen, text, bold, colour, x, y, size);
  }

 private:
  absl::Mutex mu_;
  ui::Image last_ ABSL_GUARDED_BY(mu_);
};

// Through the page and the application: a meeting at 09:00 in Toronto is shown at 15:00 once the
// zone is Berlin, on the same date; a refused or unwritable change leaves the screen as it was.
TEST(WebAppTest, SettingsApplyToTheTabletAtOnce) {
  std::signal(SIGPIPE, SIG_IGN);
  testing_util::TempDir dir;
  std::ofstream(dir / "config.json") << R"({"timezone": "America/Toronto", "weekStart": "monday"})";
  const absl::Time now =
      absl::FromCivil(absl::CivilSecond(2026, 3, 2, 12, 0, 0), absl::UTCTimeZone());
  auto opened = cal::Store::Open(dir.Path(), {.now = [now] { return now; }});
  ASSERT_TRUE(opened);
  std::unique_ptr<cal::Store> store = std::move(*opened);
  const base::Time nine = base::Time::FromCivil(absl::CivilSecond(2026, 3, 2, 9, 0, 0),
                                                *base::LoadZone("America/Toronto"));
  ASSERT_TRUE(store->SaveLocal({.Title = "Standup", .Start = nine, .End = nine + absl::Hours(1)}));
  const ui::Screen screen(1620, 2160, 1);
  FrameDisplay display;
  std::unique_ptr<App> app = App::New({.Store = store.get(),
                                       .Device = pdfgen::PaperPro(),
                                       .screen = screen,
                                       .LibDir = dir / "library"},
                                      &display);
  ASSERT_TRUE(app->StartWeb("127.0.0.1", 0));
  app->Start();
  AppPeer peer(*app);
  const std::string code = peer.Web().webCode;
  httplib::Client web("127.0.0.1", peer.Web().webPort);
  web.set_read_timeout(10, 0);
  const auto post = [&](const std::string& zone) {
    auto res = web.Post(
        "/", httplib::Params{
                 {"op", "settings"}, {"timezone", zone}, {"weekStart", "sunday"}, {"code", code}});
    return res ? res->body : std::string("no answer");
  };
  // The first meeting row's clock times and the day's date above the rows.
  const auto shows = [&](const char* start, const char* end) {
    std::optional<std::pair<int, int>> row = peer.Where("open", 0);
    if (!row) return false;
    const double top = row->second - 62;  // the row is 124 units high
    return display.Shows(screen, start, true, ui::Black, 60, top + 56, 44) &&
           display.Shows(screen, end, false, ui::NearBlack, 60, top + 98, 32) &&
           display.Shows(screen, "Monday, March 2", true, ui::Black, 60, top - 30, 50);
  };
  ASSERT_TRUE(shows("09:00", "10:00"));

  EXPECT_NE(post("Mars/Olympus").find("There&#39;s no time zone called Mars/Olympus."),
            std::string::npos);
  {
    testing_util::FileSizeLimit full(4);
    EXPECT_NE(post("Europe/Berlin").find("Could not save the settings: "), std::string::npos);
  }
  app->Redraw();
  EXPECT_TRUE(shows("09:00", "10:00")) << "nothing changed";
  EXPECT_EQ(peer.day().Zone().name(), "America/Toronto");

  EXPECT_NE(post("Europe/Berlin").find("Saved."), std::string::npos);
  // No redraw of our own: the change redraws the tablet.
  EXPECT_TRUE(shows("15:00", "16:00"));
  EXPECT_EQ(peer.day().Zone().name(), "Europe/Berlin");
  EXPECT_EQ(base::FormatRFC3339(peer.day()), "2026-03-02T00:00:00+01:00");
  EXPECT_EQ(base::FormatRFC3339(peer.calMonth()), "2026-03-01T00:00:00+01:00");
  EXPECT_EQ(store->FirstWeekday(), cal::Weekday::kSunday);
  app.reset();  // stops the page before the store goes
}

// Each calendar shows the state of its last sync in the tablet's words, after a real sync of
// feeds served on 127.0.0.1: one good, one failing, one linked after the sync.
TEST_F(WebPageTest, EachCalendarShowsItsSyncState) {
  httplib::Server feeds;
  feeds.Get("/ok.ics", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
        "BEGIN:VEVENT\r\nUID:a\r\nSUMMARY:A\r\nDTSTART:20260302T090000Z\r\n"
        "DTEND:20260302T100000Z\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:b\r\nSUMMARY:B\r\nDTSTART:20260303T090000Z\r\n"
        "DTEND:20260303T100000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
        "text/calendar");
  });
  feeds.Get("/bad.ics", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
  const int feedPort = feeds.bind_to_any_port("127.0.0.1");
  std::thread serving = testing_util::Serve(feeds);
  const std::string base = fmt::format("http://127.0.0.1:{}/", feedPort);
  link("Work", base + "ok.ics");
  link("Home", base + "bad.ics?private-token-0123456789abcdefghijklmnopqrstuvwxyz");
  (void)store_->Sync(base::Context::WithTimeout(base::Context(), absl::Seconds(30)));
  link("Club", base + "ok.ics");
  feeds.stop();
  serving.join();

  auto res = Client().Get("/");
  ASSERT_TRUE(res);
  const std::string& page = res->body;
  struct Want {
    const char* name;
    std::string status;
  } wants[] = {
      {"Work", R"(<span class="status ok">2 events · synced just now</span>)"},
      {"Home", R"(<span class="status err">Problem: HTTP 500</span>)"},
      {"Club", R"(<span class="status">Not synced yet</span>)"},
  };
  size_t at = 0;
  for (const Want& w : wants) {
    SCOPED_TRACE(w.name);
    // In list order, each under its own name.
    const size_t name = page.find(fmt::format("<b>{}</b>", w.name), at);
    ASSERT_NE(name, std::string::npos);
    const size_t status = page.find(w.status, name);
    ASSERT_NE(status, std::string::npos) << page.substr(name, 400);
    EXPECT_LT(status, page.find("</li>", name));
    at = status;
  }
  EXPECT_EQ(page.find("private-token"), std::string::npos) << "the link is shown short only";
}

// The status line is the tablet's text, escaped like every value, and a problem that quotes the
// calendar's link shows it only as Short does, password and all left out.
TEST(WebStatusTest, ProblemsAreEscapedAndNeverCarryTheLink) {
  const std::string secret = "https://alice:S3cret@cal.example/ical/private-0123456789abcdef/b.ics";
  const base::Time now = base::Time(absl::FromUnixSeconds(1'780'000'000), absl::UTCTimeZone());
  struct Case {
    std::vector<cal::SourceStatus> statuses;
    CalendarStatus::Kind kind;
    std::string text;
  } cases[] = {
      {{}, CalendarStatus::kNotSynced, "Not synced yet"},
      {{{.Name = "Other", .OK = true, .Events = 3, .When = now}},
       CalendarStatus::kNotSynced,
       "Not synced yet"},
      {{{.Name = "Work", .OK = true, .Events = 12, .When = now - absl::Minutes(5)}},
       CalendarStatus::kSynced,
       "12 events · synced 5 min ago"},
      // The last status of the name counts.
      {{{.Name = "Work", .OK = true, .Events = 1, .When = now},
        {.Name = "Work", .Error = "timed out", .When = now}},
       CalendarStatus::kProblem,
       "Problem: timed out"},
      {{{.Name = "Work", .Error = "could not read " + secret + " <b>", .When = now}},
       CalendarStatus::kProblem,
       "Problem: could not read " + Short(secret) + " <b>"},
      {{{.Name = "Work", .Error = WithoutUserInfo(secret) + " twice " + secret, .When = now}},
       CalendarStatus::kProblem,
       "Problem: " + Short(secret) + " twice " + Short(secret)},
  };
  for (const Case& c : cases) {
    CalendarStatus got = StatusOf({"Work", secret}, c.statuses, now);
    EXPECT_EQ(got.kind, c.kind) << c.text;
    EXPECT_EQ(got.text, c.text);
    EXPECT_EQ(got.text.find("789abcdef"), std::string::npos);
    EXPECT_EQ(got.text.find("S3cret"), std::string::npos);
  }

  // On the page: a store whose last sync of Work failed with such a text.
  testing_util::TempDir dir;
  std::ofstream(dir / "config.json")
      << nlohmann::json{{"timezone", "UTC"}, {"calendars", {{{"name", "Work"}, {"url", secret}}}}};
  std::ofstream(dir / "state.json")
      << nlohmann::json{{"lastSync", "2026-05-28T20:26:40Z"},
                        {"sources",
                         {{{"name", "Work"},
                           {"ok", false},
                           {"error", "<script>x</script> at " + secret},
                           {"events", 0},
                           {"when", "2026-05-28T20:26:40Z"}}}}};
  auto store = cal::Store::Open(dir.Path());
  ASSERT_TRUE(store);
  WebPage page({.store = store->get()});
  const std::string html = page.Answer(false, {});
  EXPECT_NE(html.find(R"(<span class="status err">Problem: &lt;script&gt;x&lt;/script&gt; at )" +
                      HtmlEscape(Short(secret)) + "</span>"),
            std::string::npos)
      << html;
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_EQ(html.find("S3cret"), std::string::npos);
}

// The page listens on an address; "localhost" is the loopback one, and other names are refused
// rather than looked up.
TEST_F(WebPageTest, ListensOnAddressesOnly) {
  auto local = WebServer::Start(*page_, "localhost", 0);
  ASSERT_TRUE(local) << local.error().message();
  EXPECT_EQ(Exchange((*local)->Port(), GetRequest((*local)->Port())).status, 200);
  EXPECT_FALSE(WebServer::Start(*page_, "calendar.example", 0));
  auto taken = WebServer::Start(*page_, "127.0.0.1", server_->Port());
  ASSERT_FALSE(taken) << "a port in use is an error, never shared";
  EXPECT_NE(taken.error().message().find(std::to_string(server_->Port())), std::string::npos);
}

// The Host check as the server applies it to a header's bytes: an address followed by a NUL and
// anything else is not an address (the address parser would stop reading at the NUL).
TEST(HostAllowedTest, ANulEndsNoAddress) {
  using namespace std::string_literals;
  const struct {
    std::string host;
    bool allowed;
  } cases[] = {
      {"127.0.0.1:8765", true},
      {"[::1]:8765", true},
      {"127.0.0.1\0.evil.example:8765"s, false},
      {"[::\0@evil.example]:8765"s, false},
      {"localhost\0"s, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HostAllowed(c.host, 8765), c.allowed) << c.host.size() << " bytes: " << c.host;
  }
}

TEST(WebCodeTest, CodesAreFourDigitsFromTheWholeRange) {
  std::set<std::string> seen;
  for (int i = 0; i < 3000; ++i) {
    std::string c = NewWebCode();
    ASSERT_EQ(c.size(), 4u) << c;
    int v = std::stoi(c);
    ASSERT_GE(v, 1000);
    ASSERT_LE(v, 9999);
    seen.insert(c);
  }
  // 3000 draws from 9000 codes give about 2600 distinct ones; a stuck or narrow source far fewer.
  EXPECT_GT(seen.size(), 2000u);
}

TEST(WebCodeTest, SameCode) {
  EXPECT_TRUE(SameCode("4821", "4821"));
  EXPECT_FALSE(SameCode("4821", "4822"));
  EXPECT_FALSE(SameCode("4821", "482"));
  EXPECT_FALSE(SameCode("4821", "48210"));
  EXPECT_FALSE(SameCode("", "4821"));
}

TEST(WebAddressesTest, OnlyUpNonLoopbackIPv4) {
  auto v4 = [](bool up, bool lo, std::array<unsigned char, 4> b) {
    InterfaceAddress a{.up = up, .loopback = lo, .family = AF_INET};
    std::copy(b.begin(), b.end(), a.addr);
    return a;
  };
  auto v6 = [](std::array<unsigned char, 16> b) {
    InterfaceAddress a{.up = true, .loopback = false, .family = AF_INET6};
    std::copy(b.begin(), b.end(), a.addr);
    return a;
  };
  std::vector<InterfaceAddress> list = {
      v4(true, true, {127, 0, 0, 1}),
      v4(true, false, {192, 168, 1, 23}),
      v4(false, false, {10, 0, 0, 5}),
      v6({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}),
      v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 10, 11, 99, 1}),
      v4(true, false, {10, 11, 99, 2}),
  };
  EXPECT_EQ(WebAddressesFrom(list, 8765),
            (std::vector<std::string>{"http://192.168.1.23:8765", "http://10.11.99.1:8765",
                                      "http://10.11.99.2:8765"}));
  EXPECT_TRUE(WebAddressesFrom({list[0], list[2], list[3]}, 8765).empty());
  for (const std::string& a : webAddresses(8765)) {
    EXPECT_TRUE(a.starts_with("http://") && a.ends_with(":8765")) << a;
    EXPECT_FALSE(a.starts_with("http://127.")) << a;
  }
}

}  // namespace
}  // namespace app
