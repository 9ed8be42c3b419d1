// The calendar page's notes over real HTTP on 127.0.0.1: a store and a library folder made here,
// the page's own lockout, and a clock the tests move.
#include "app/web_notes.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/web_page.h"
#include "app/web_server.h"
#include "cal/store.h"
#include "ink/test_encoder.h"
#include "pdfgen/pdfgen.h"
#include "testing/png_decode.h"
#include "testing/temp_dir.h"

namespace app {
namespace {

constexpr char kUUID[] = "0a1b2c3d-4e5f-4a6b-8c7d-0123456789ab";
// The page's newCode always returns this, so the page's code is known to the tests; "1111" and
// "0000" are wrong codes.
constexpr char kCode[] = "4821";
// The tests' today, 16 March 2026 at noon UTC. The notes window counts 14 days back with today
// included, so 3 to 16 March are listed, while 2 March and 17 March are not.
const absl::Time kStart =
    absl::FromCivil(absl::CivilSecond(2026, 3, 16, 12, 0, 0), absl::UTCTimeZone());

// What Exchange parsed; a status of 0 means the connection, the send or the status line failed.
struct Reply {
  int status = 0;  // 0: no answer
  std::string head, body;
  // Looks for a line break followed by "Name: ", so the status line never matches and the name is
  // case-sensitive. Returns empty when the header is absent, which tests use to check that no
  // cookie was set.
  std::string Header(std::string_view name) const {
    const std::string key = "\r\n" + std::string(name) + ": ";
    const size_t at = head.find(key);
    if (at == std::string::npos) return "";
    const size_t end = head.find("\r\n", at + key.size());
    return head.substr(at + key.size(), end - at - key.size());
  }
};

// One request on a connection of its own; `request` is everything up to and with the body.
Reply Exchange(int port, const std::string& request) {
  Reply r;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  // A 10-second receive timeout makes a server that never closes fail the test instead of hanging
  // it.
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
    ::close(fd);
    return r;
  }
  std::string raw;
  char buf[16384];
  // Reads until the server closes; the Connection: close that Get and PostCode send is what ends
  // this loop.
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) raw.append(buf, size_t(n));
  ::close(fd);
  if (!raw.starts_with("HTTP/1.")) return r;
  // "HTTP/1.1 " is 9 bytes, so the three-digit status starts at offset 9.
  r.status = std::atoi(raw.c_str() + 9);
  const size_t end = raw.find("\r\n\r\n");
  // Keeps the last header's CRLF so that Header finds the end of the last header line as well.
  r.head = raw.substr(0, end + 2);
  if (end != std::string::npos) r.body = raw.substr(end + 4);
  return r;
}

class WebNotesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Written before the store is opened.
    std::ofstream(dir_ / "config.json") << R"({"timezone": "UTC"})";
    // The store reads the test clock, so moving now_ moves the store's today too.
    auto s = cal::Store::Open(dir_ / "data", {.now = [this] { return now_.load(); }});
    ASSERT_TRUE(s);
    store_ = std::move(*s);
    // Budget review on 10 March with ink in its block; Old on 1 March (beyond 14 days) too.
    for (auto [title, day] : {std::pair{"Budget review", 10}, std::pair{"Old", 1}}) {
      cal::Event e{.Title = title};
      e.Start = base::Time::FromCivil(absl::CivilSecond(2026, 3, day, 10, 0, 0), store_->Loc);
      e.End = e.Start + absl::Hours(1);
      ASSERT_TRUE(store_->SaveLocal(e));
    }
    // Events get their IDs from the store, so they are picked back by title.
    for (const cal::Event& e : store_->Events()) (e.Title == "Old" ? old_ : budget_) = e.ID;
    const std::filesystem::path lib = dir_ / "library";
    std::filesystem::create_directories(lib / kUUID);
    std::ofstream(lib / (std::string(kUUID) + ".metadata")) << "{}";
    std::ofstream(lib / (std::string(kUUID) + ".pdf")) << "%PDF";
    // One page id per planner page of 2026, as "p0","p1",…, so planner page i's ink is the file
    // p{i}.rm.
    std::string pages;
    for (int i = 0; i < pdfgen::Pages(2026); ++i)
      pages += fmt::format("{}\"p{}\"", i ? "," : "", i);
    std::ofstream(lib / (std::string(kUUID) + ".content")) << "{\"pages\": [" << pages << "]}";
    // Only after this does the store know which notebook and device hold the notes of 2026.
    ASSERT_TRUE(store_->SetNotebook(2026, {.UUID = kUUID, .Device = "paperpro"}));
    const pdfgen::Device d = pdfgen::PaperPro();
    const pdfgen::Rect b = pdfgen::Places(d).Blocks[0];
    std::vector<ink::testenc::Pt> pts;
    for (int i = 0; i < 8; ++i) {
      // Eight points across the first block, from 20% to 76% of its width (0.2 + 0.08·7), at half
      // its height, in device pixels with x measured from the page's centre.
      pts.push_back({float(d.PxPerPt() * (b.X + b.W * (0.2 + 0.08 * i)) - d.WPx / 2.0),
                     float(d.PxPerPt() * (b.Y + b.H / 2)), 3, 0.5f});
    }
    for (int day : {10, 1}) {
      // GetYearDay is 1-based: 10 March 2026 is day 31+28+10 = 69, so index 68; 1 March is index
      // 59.
      const int i = absl::GetYearDay(absl::CivilDay(2026, 3, day)) - 1;
      std::ofstream(lib / kUUID / fmt::format("p{}.rm", pdfgen::MeetingsPageIndex(i)),
                    std::ios::binary)
          << ink::testenc::Header() + ink::testenc::Line(2, 0, pts);
    }

    // The page gets the fixed code and the test clock, so its lockouts follow now_.
    page_ = std::make_unique<WebPage>(WebPage::Host{.store = store_.get(),
                                                    .newCode = [] { return std::string(kCode); },
                                                    .now = [this] { return now_.load(); }});
    // The notes share the page, so their wrong codes count toward the page's lockout.
    notes_ = std::make_unique<WebNotes>(
        WebNotes::Host{.source = {.store = store_.get(), .libDir = lib.string()},
                       .page = page_.get(),
                       .now = [this] { return now_.load(); }});
    // Port 0 lets the system pick a free port; Port() reads it back.
    auto server = WebServer::Start(*page_, "127.0.0.1", 0, notes_.get());
    ASSERT_TRUE(server) << server.error().message();
    server_ = std::move(*server);
    port_ = server_->Port();
  }
  void TearDown() override {
    // server_ is null when SetUp stopped at an assertion before the server started.
    if (server_) server_->Stop();
  }

  Reply Get(const std::string& target, const std::string& cookie = "",
            const std::string& host = "") {
    // Host defaults to the server's own address. The Cookie header is sent only when a cookie is
    // given.
    return Exchange(port_, fmt::format("GET {} HTTP/1.1\r\nHost: {}\r\n{}Connection: close\r\n\r\n",
                                       target, host.empty() ? Host() : host,
                                       cookie.empty() ? "" : "Cookie: " + cookie + "\r\n"));
  }
  Reply PostCode(const std::string& code, const std::string& extra = "") {
    const std::string body = "code=" + code;
    // Extra headers go after Content-Length and before the blank line; Content-Length counts the
    // body, so "code=4821" gives 9.
    return Exchange(port_, fmt::format("POST /notes HTTP/1.1\r\nHost: {}\r\nConnection: close\r\n"
                                       "Content-Type: application/x-www-form-urlencoded\r\n"
                                       "Content-Length: {}\r\n{}\r\n{}",
                                       Host(), body.size(), extra, body));
  }
  std::string Host() const { return fmt::format("127.0.0.1:{}", port_); }
  // A session's cookie, as the browser sends it back.
  std::string SignIn() {
    Reply r = PostCode(kCode);
    EXPECT_EQ(r.status, 303) << r.body;
    EXPECT_EQ(r.Header("Location"), "/notes");
    const std::string set = r.Header("Set-Cookie");
    // The name=value part before the first ';', without the attributes.
    return set.substr(0, set.find(';'));
  }

  testing_util::TempDir dir_;
  // Atomic because the server's threads read the clock while a test sets it.
  std::atomic<absl::Time> now_{kStart};
  std::unique_ptr<cal::Store> store_;
  std::unique_ptr<WebPage> page_;
  std::unique_ptr<WebNotes> notes_;
  std::unique_ptr<WebServer> server_;
  int port_ = 0;
  std::string budget_, old_;
};

// Off by default: every notes address is "not found". Turned on, a correct code starts a
// session whose cookie is HttpOnly, SameSite=Strict and ten minutes long; with it the list, the
// picture and the PDF are served, without it none of them.
TEST_F(WebNotesTest, NotesNeedTheOptionAndASession) {
  // Both targets name the Budget review meeting by its ID.
  const std::string picture = "/notes/picture?m=" + budget_, pdf = "/notes/pdf?m=" + budget_;
  for (const std::string& target : {std::string("/notes"), picture, pdf}) {
    Reply r = Get(target);
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_EQ(r.body.find("Budget review"), std::string::npos);
  }
  EXPECT_EQ(PostCode(kCode).status, 404) << "no session while off";

  ASSERT_TRUE(store_->SetShareNotes(true));
  Reply form = Get("/notes");
  EXPECT_EQ(form.status, 200);
  EXPECT_NE(form.body.find("name=\"code\""), std::string::npos);
  EXPECT_EQ(form.body.find("Budget review"), std::string::npos);
  for (const std::string& target : {picture, pdf}) {
    Reply r = Get(target);
    EXPECT_EQ(r.status, 403) << target;
    EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8");
  }
  // A well-formed token that Sessions never issued is refused like no token at all.
  EXPECT_EQ(Get(picture, "almara_notes=0123456789abcdef0123456789abcdef").status, 403)
      << "a made-up token";

  Reply refused = PostCode("1111");
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.Header("Set-Cookie"), "");
  EXPECT_NE(refused.body.find(HtmlEscape(kMsgWrongCode)), std::string::npos);

  Reply ok = PostCode(kCode);
  ASSERT_EQ(ok.status, 303);
  const std::string set = ok.Header("Set-Cookie");
  EXPECT_TRUE(set.starts_with("almara_notes=")) << set;
  for (const char* attr : {"; HttpOnly", "; SameSite=Strict", "; Max-Age=600", "; Path=/"}) {
    EXPECT_NE(set.find(attr), std::string::npos) << set;
  }
  const std::string cookie = set.substr(0, set.find(';'));
  // The cookie's value is a 32-character token.
  EXPECT_EQ(cookie.size(), std::string("almara_notes=").size() + 32);

  // Another cookie goes first, so the session cookie is found among others.
  Reply list = Get("/notes", "theme=dark; " + cookie);
  EXPECT_EQ(list.status, 200);
  EXPECT_NE(list.body.find("<h2>Budget review</h2>"), std::string::npos) << list.body;
  EXPECT_NE(list.body.find(HtmlEscape("/notes/picture?m=" + budget_)), std::string::npos);
  // Old, on 1 March, lies before the 14-day window.
  EXPECT_EQ(list.body.find(">Old<"), std::string::npos) << "older than 14 days";
  EXPECT_NE(list.Header("Content-Security-Policy").find("img-src 'self'"), std::string::npos);
  EXPECT_EQ(list.Header("Cache-Control"), "no-store");

  Reply png = Get(picture, cookie);
  EXPECT_EQ(png.status, 200);
  EXPECT_EQ(png.Header("Content-Type"), "image/png");
  EXPECT_EQ(testing_util::DecodePNG(png.body).w, notes::kPictureWidth);
  Reply file = Get(pdf, cookie);
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.Header("Content-Type"), "application/pdf");
  EXPECT_TRUE(file.body.starts_with("%PDF-"));
  // The file name carries the day of the meeting, not today's date.
  EXPECT_EQ(file.Header("Content-Disposition"), "inline; filename=\"notes-2026-03-10.pdf\"");

  // Off ends every session: turned on again, the old cookie shows the code form.
  ASSERT_TRUE(store_->SetShareNotes(false));
  // While notes are off, even a session gets 404; turned on again, the old cookie is no longer a
  // session.
  EXPECT_EQ(Get(picture, cookie).status, 404);
  ASSERT_TRUE(store_->SetShareNotes(true));
  EXPECT_EQ(Get(picture, cookie).status, 403);
  EXPECT_EQ(Get("/notes", cookie).body.find("Budget review"), std::string::npos);
}

// A session lasts ten minutes.
TEST_F(WebNotesTest, SessionExpires) {
  ASSERT_TRUE(store_->SetShareNotes(true));
  const std::string cookie = SignIn();
  // At 9 minutes the session still holds.
  now_ = kStart + absl::Minutes(9);
  EXPECT_EQ(Get("/notes/picture?m=" + budget_, cookie).status, 200);
  // Exactly 10 minutes is already expired, matching Max-Age=600.
  now_ = kStart + absl::Minutes(10);
  EXPECT_EQ(Get("/notes/picture?m=" + budget_, cookie).status, 403);
}

// Like every change: a foreign Host is answered with nothing of the notes, even with a session,
// and a code posted from another site starts no session.
TEST_F(WebNotesTest, ForeignHostOrOriginIsRefused) {
  ASSERT_TRUE(store_->SetShareNotes(true));
  const std::string cookie = SignIn();
  for (const char* host : {"notes.example", "evil.example:80", "127.0.0.1.nip.io"}) {
    Reply r = Get("/notes", cookie, host);
    EXPECT_EQ(r.status, 421) << host;
    EXPECT_EQ(r.body.find("Budget review"), std::string::npos);
  }
  // Even the right code, when sent with another site's Origin, is refused and sets no cookie.
  Reply r = PostCode(kCode, "Origin: http://evil.example\r\n");
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.Header("Set-Cookie"), "");
}

// Wrong codes at the notes count toward the page's lockout, the same one the calendar form has.
TEST_F(WebNotesTest, WrongCodesLockOut) {
  ASSERT_TRUE(store_->SetShareNotes(true));
  for (int i = 0; i < WebPage::kMaxWrongCodes; ++i) EXPECT_EQ(PostCode("0000").status, 403);
  // Once the address is locked, the right code is refused too.
  Reply r = PostCode(kCode);
  EXPECT_EQ(r.status, 403);
  EXPECT_NE(r.body.find(HtmlEscape(kMsgLockedOut)), std::string::npos);
  std::string msg;
  // The calendar form's check for the same address sees the same lockout.
  EXPECT_FALSE(page_->CodeAccepted(kCode, "127.0.0.1", &msg)) << "the calendar form is locked too";
  EXPECT_EQ(msg, kMsgLockedOut);
}

// A request draws one meeting or day of the listed ones: anything else is "not found".
TEST_F(WebNotesTest, OnlyListedNotesAreServed) {
  ASSERT_TRUE(store_->SetShareNotes(true));
  const std::string cookie = SignIn();
  // Only one of m or d is allowed per request; both, neither, a date that does not exist, or an
  // unknown path give 404.
  const struct {
    std::string target;
    int status;
  } cases[] = {
      {"/notes/picture?m=" + budget_, 200},
      {"/notes/picture?d=2026-03-10", 200},
      {"/notes/pdf?d=2026-03-03", 200},  // 14 days back, today counted
      {"/notes/picture?m=" + old_, 404},
      {"/notes/picture?d=2026-03-02", 404},
      {"/notes/picture?d=2026-03-17", 404},
      {"/notes/picture?d=2026-02-30", 404},
      {"/notes/picture?m=" + budget_ + "&d=2026-03-10", 404},
      {"/notes/picture", 404},
      {"/notes/other", 404},
  };
  for (const auto& c : cases) EXPECT_EQ(Get(c.target, cookie).status, c.status) << c.target;
}

TEST(Sessions, TokensCookiesAndBounds) {
  absl::Time now = kStart;
  Sessions s([&] { return now; });
  const std::string a = s.Start(), b = s.Start();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  EXPECT_TRUE(s.Valid(a) && s.Valid(b));
  EXPECT_FALSE(s.Valid(a.substr(1)));
  EXPECT_FALSE(s.Valid(""));
  // 2·kMaxSessions more sessions, each a second later, fill the table, so the first ones are let
  // go.
  for (size_t i = 0; i < 2 * Sessions::kMaxSessions; ++i) {
    now += absl::Seconds(1);
    s.Start();
  }
  EXPECT_EQ(s.Count(), Sessions::kMaxSessions);
  EXPECT_FALSE(s.Valid(a)) << "the oldest went first";
  s.EndAll();
  EXPECT_EQ(s.Count(), 0u);

  // The cookie's name must match whole; spaces around the name and value and double quotes are
  // dropped; a name with no '=' or a name that only contains the cookie's name gives empty.
  const struct {
    const char* header;
    const char* value;
  } cookies[] = {
      {"almara_notes=abc", "abc"},
      {"x=1; almara_notes=abc; y=2", "abc"},
      {"  almara_notes = \"abc\" ;", "abc"},
      {"almara_notes_old=zzz; almara_notes=abc", "abc"},
      {"xalmara_notes=abc", ""},
      {"almara_notes", ""},
      {";;=;", ""},
      {"", ""},
  };
  for (const auto& c : cookies)
    EXPECT_EQ(CookieValue(c.header, kSessionCookie), c.value) << c.header;
  // The attributes come in exactly this order.
  EXPECT_EQ(SessionCookie("t0k"),
            "almara_notes=t0k; Max-Age=600; Path=/; HttpOnly; SameSite=Strict");
}

}  // namespace
}  // namespace app
