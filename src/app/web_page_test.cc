// The calendar web page over real HTTP on 127.0.0.1, with a real store in a temporary folder.
#include <arpa/inet.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <absl/strings/str_cat.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "app/web_page.h"
#include "app/web_server.h"
#include "cal/store.h"
#include "testing/file_limit.h"
#include "testing/temp_dir.h"

namespace app {
namespace {

constexpr char kCode[] = "4821";

class WebPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = cal::Store::Open(dir_.Path());
    ASSERT_TRUE(s);
    store_ = std::move(*s);
    page_ = std::make_unique<WebPage>(WebPage::Host{
        .store = store_.get(),
        .code = [] { return std::string(kCode); },
        .calendarsChanged = [this](bool sync) { (sync ? syncs_ : quiet_)++; },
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

  testing_util::TempDir dir_;
  std::unique_ptr<cal::Store> store_;
  std::atomic<absl::Time> now_{absl::FromUnixSeconds(1'780'000'000)};
  std::atomic<int> syncs_{0}, quiet_{0};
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
       std::string(kMsgBadLink),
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
       "Removed work.",
       false,
       {"Work"},
       kQuiet},
      {"remove an unknown name",
       {"remove", "Nope", "", ok},
       "Removed Nope.",
       false,
       {"Work"},
       kQuiet},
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

// Five wrong codes within ten minutes refuse every change for five minutes, right code or not;
// wrong codes spread wider than that never lock.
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
  // The count starts afresh after a lockout.
  for (int i = 0; i < 4; ++i) {
    EXPECT_NE(Post(bad).find(Box(kMsgWrongCode, true)), std::string::npos) << i;
  }
}

TEST_F(WebPageTest, ConcurrentAddsAreAllKept) {
  constexpr int kClients = 20, kEach = 10;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kClients; ++t) {
    threads.emplace_back([&, t] {
      httplib::Client c("127.0.0.1", server_->Port());
      c.set_read_timeout(60, 0);
      c.set_keep_alive(true);
      for (int i = 0; i < kEach; ++i) {
        std::string n = absl::StrCat("Cal ", t, "-", i);
        httplib::Params p{{"op", "add"},
                          {"name", n},
                          {"url", absl::StrCat("https://h.example/", t, "/", i, ".ics")},
                          {"code", kCode}};
        // A connection the server never answered is tried again, as a browser does; an add
        // that did reach the server would come back "already linked" and fail below.
        auto res = c.Post("/", p);
        for (int tries = 1; !res && tries < 3; ++tries) res = c.Post("/", p);
        if (!res) {
          ++failures;
          ADD_FAILURE() << n << ": " << httplib::to_string(res.error());
        } else if (res->status != 200 || res->body.find("Added " + n + ".") == std::string::npos) {
          ++failures;
          ADD_FAILURE() << n << ": HTTP " << res->status;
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

// Bodies up to 64 KiB are read; an urlencoded form, which cpp-httplib caps at 8 KiB, still
// carries the longest accepted link even when every character of it is percent-encoded.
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

  expectRefused(Client().Post("/", "op=add&name=" + std::string(8200, 'n'),
                              "application/x-www-form-urlencoded"));
  // A much larger body is cut off without reading it all.
  res = Client().Post("/", std::string(8 << 20, 'x'), "text/plain");
  if (res) {
    EXPECT_EQ(res->status, 413);
  }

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
