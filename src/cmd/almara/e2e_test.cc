// The real almara program against the shim simulator: first frame, a Sync against a local feed
// server, Exit, and a shim that goes away. Each test's simulator listens on a socket in its own
// temporary folder, handed to the program through ALMARA_QTFB_SOCKET, so runs of several
// checkouts never meet.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <absl/time/clock.h>
#include <fmt/format.h>
#include <httplib.h>

#include <gtest/gtest.h>

#include "base/time.h"
#include "shim-sim/simulator.h"
#include "testing/screen_text.h"
#include "testing/serve.h"
#include "testing/temp_dir.h"
#include "testing/test_ca.h"
#include "ui/font.h"
#include "ui/screen.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// The program under test: ALMARA_PROGRAM when set (scripts/test-tablet points it at the tablet
// package's launcher, run under emulation), else this build's almara.
const char* ProgramOverride() {
  const char* p = std::getenv("ALMARA_PROGRAM");
  return p && *p ? p : nullptr;
}

std::string AlmaraBinary() {
  if (const char* p = ProgramOverride()) return p;
  const char* dir = std::getenv("ALMARA_BINARY_DIR");
  return std::string(dir ? dir : "build") + "/src/cmd/almara/almara";
}

class Process {
 public:
  // Runs `args` with this process's environment plus `env` ("NAME=value", replacing any of the
  // same name), its standard error going to `errPath` when one is given.
  explicit Process(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                   const std::string& errPath = "") {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> vars = env;
    for (char** e = environ; *e; ++e) {
      std::string_view v = *e;
      bool replaced = false;
      for (const std::string& mine : env) {
        replaced |= v.substr(0, v.find('=') + 1) == mine.substr(0, mine.find('=') + 1);
      }
      if (!replaced) vars.emplace_back(v);
    }
    std::vector<char*> envp;
    for (std::string& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!errPath.empty()) {
      posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Process() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool Started() const { return pid_ > 0; }
  // The exit status, or -1 when the process is still running after `timeout`.
  int Wait(std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
};

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ProgramOverride()) {
      ASSERT_TRUE(std::filesystem::exists(AlmaraBinary())) << AlmaraBinary();
    } else if (!std::filesystem::exists(AlmaraBinary())) {
      GTEST_SKIP() << "almara is not built";
    }
    shimsim::Options simOptions;
    simOptions.socketPath = dir_ / "qtfb.sock";
    auto sim = shimsim::Simulator::Start(simOptions);
    ASSERT_TRUE(sim) << sim.error().message();
    sim_ = std::move(*sim);

    // One meeting today (in UTC, the data folder's zone) from 10:00 to 11:00.
    absl::CivilDay today = absl::ToCivilDay(absl::Now(), absl::UTCTimeZone());
    feed_ = fmt::format(
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:e2e-1\r\nSUMMARY:Planning\r\n"
        "DTSTART:{:04d}{:02d}{:02d}T100000Z\r\nDTEND:{:04d}{:02d}{:02d}T110000Z\r\nEND:VEVENT\r\n"
        "END:VCALENDAR\r\n",
        today.year(), today.month(), today.day(), today.year(), today.month(), today.day());
    server_.Get("/feed.ics", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(feed_, "text/calendar");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    serverThread_ = testing_util::Serve(server_);

    std::filesystem::create_directories(dir_ / "data");
    std::ofstream(dir_ / "data/config.json") << fmt::format(
        R"({{"timezone": "UTC", "weekStart": "monday", "calendars": [{{"name": "Work", "url": "http://127.0.0.1:{}/feed.ics"}}]}})",
        port_);
    // A recent sync, so the start does not sync by itself.
    std::ofstream(dir_ / "data/state.json")
        << R"({"lastSync": ")" << base::FormatRFC3339(base::Time(absl::Now(), absl::UTCTimeZone()))
        << R"(", "sources": null, "notebooks": {}})";
  }

  void TearDown() override {
    server_.stop();
    if (serverThread_.joinable()) serverThread_.join();
  }

  std::string SocketEnv() const { return "ALMARA_QTFB_SOCKET=" + (dir_ / "qtfb.sock"); }
  // The program's own surroundings in every test: its simulator's socket, and the file where it
  // writes the tappable regions of each frame it shows.
  std::vector<std::string> ProgramEnv() const {
    return {SocketEnv(), "ALMARA_HITS=" + (dir_ / "hits")};
  }

  // The panel rectangle the program last registered for `action` (with `arg`, when given),
  // waiting for a frame that has one. Taps go through it, so a test taps the control a person
  // would, wherever the layout puts it.
  std::optional<ui::PixelRect> WaitHit(std::string_view action, std::optional<int> arg = {},
                                       std::chrono::milliseconds timeout = 10000ms) {
    auto end = std::chrono::steady_clock::now() + timeout;
    do {
      std::istringstream in(Slurp(dir_ / "hits"));
      std::string name;
      int a = 0;
      ui::PixelRect r;
      while (in >> name >> a >> r.x0 >> r.y0 >> r.x1 >> r.y1) {
        if (name == action && (!arg || *arg == a)) return r;
      }
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
  }
  // Taps the middle of the control registered for `action` (and `arg`).
  void TapAction(std::string_view action, std::optional<int> arg = {}) {
    const std::optional<ui::PixelRect> r = WaitHit(action, arg);
    ASSERT_TRUE(r) << "no control for " << action << (arg ? " " + std::to_string(*arg) : "");
    ASSERT_TRUE(sim_->Tap((r->x0 + r->x1) / 2, (r->y0 + r->y1) / 2));
  }
  // The calDate argument of the day `delta` days from today.
  static int DateArg(int delta = 0) {
    absl::CivilDay d = absl::ToCivilDay(absl::Now(), absl::UTCTimeZone()) + delta;
    return static_cast<int>(d.year()) * 10000 + d.month() * 100 + d.day();
  }

  // The colour at the left side of today's disc in the month grid: in today's cell, a little
  // above its middle, within the disc's 25-unit radius but clear of the day's number.
  shimsim::Rgb TodayDisc() {
    const std::optional<ui::PixelRect> cell = WaitHit("calDate", DateArg());
    if (!cell) return {};
    const int cx = (cell->x0 + cell->x1) / 2, cy = (cell->y0 + cell->y1) / 2;
    return sim_->Pixel(cx - screen_.Px(20), cy - screen_.Px(0.15 * 25));
  }

  // A port on 127.0.0.1 that was free a moment ago, for the program's calendar page.
  static int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      port = ntohs(a.sin_port);
    }
    ::close(fd);
    return port;
  }

  // The program's surroundings on a desktop: its calendar page on 127.0.0.1:`webPort`, a
  // library folder of its own, and a `systemctl` first on PATH that records its arguments.
  std::vector<std::string> DesktopEnv(int webPort) {
    std::filesystem::create_directories(dir_ / "bin");
    std::filesystem::create_directories(dir_ / "library");
    const std::string tool = dir_ / "bin/systemctl";
    std::ofstream(tool) << "#!/bin/sh\necho \"$@\" >> '" << (dir_ / "systemctl.log") << "'\n";
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    return {fmt::format("ALMARA_WEB_ADDR=127.0.0.1:{}", webPort),
            "ALMARA_LIBDIR=" + (dir_ / "library"),
            "PATH=" + (dir_ / "bin") + ":" + (path ? path : "/usr/bin:/bin"), SocketEnv(),
            "ALMARA_HITS=" + (dir_ / "hits")};
  }

  void LinkNothing() {
    std::ofstream(dir_ / "data/config.json")
        << R"({"timezone": "UTC", "weekStart": "monday", "calendars": []})";
  }

  testing_util::Panel565 Panel() {
    return [this](int x, int y) { return sim_->Pixel565(x, y); };
  }
  // Waits until the panel shows `text` at (x, baseline y).
  bool WaitShows(std::string_view text, bool bold, ui::Color colour, double x, double y,
                 double size, std::chrono::milliseconds timeout = 10000ms) {
    auto end = std::chrono::steady_clock::now() + timeout;
    do {
      if (testing_util::Shows(Panel(), screen_, text, bold, colour, x, y, size)) return true;
      std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }
  std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // The program's panel and its default density there, for placing and reading what it draws.
  const ui::Screen screen_{1620, 2160, 0.8};
  testing_util::TempDir dir_;
  std::unique_ptr<shimsim::Simulator> sim_;
  httplib::Server server_;
  std::thread serverThread_;
  std::string feed_;
  int port_ = 0;
};

TEST_F(EndToEnd, SyncShowsTheFeedAndExitEndsTheProgram) {
  Process almara({AlmaraBinary(), "-data", dir_ / "data"}, ProgramEnv());
  ASSERT_TRUE(almara.Started());
  ASSERT_TRUE(sim_->WaitConnected(5000ms));
  ASSERT_TRUE(sim_->WaitForUpdates(1, 5000ms));
  EXPECT_TRUE(sim_->Updates()[0].full) << "the first frame is a full update";
  EXPECT_EQ(TodayDisc(), (shimsim::Rgb{255, 255, 255})) << "today has no meetings yet";

  size_t before = sim_->UpdateCount();
  TapAction("sync");
  // The tap shows "Syncing…", the finished sync redraws again. Each frame is looked at as it
  // comes until the meeting's disc shows (frames may merge, so their number is no signal); the
  // bound is only for a program that never gets there, far beyond what a loaded machine needs.
  auto green = [](shimsim::Rgb d) { return d.r < 40 && d.g > 120; };
  size_t seen = before;
  while (!green(TodayDisc())) {
    ASSERT_TRUE(sim_->WaitForUpdates(++seen, 90000ms)) << "no frame showed the synced meeting";
  }
  shimsim::Rgb disc = TodayDisc();
  EXPECT_LT(disc.r, 40);
  EXPECT_GT(disc.g, 120) << "one meeting today: a green disc";
  EXPECT_TRUE(std::filesystem::exists(dir_ / "data/almara.log"));

  for (const auto& u : sim_->Updates()) {
    if (!u.full) {
      EXPECT_GT(u.w * u.h, 0);
    }
  }
  TapAction("exit");
  EXPECT_EQ(almara.Wait(5000ms), 0);
}

TEST_F(EndToEnd, ClosedShimEndsTheProgram) {
  Process almara({AlmaraBinary(), "-data", dir_ / "data"}, ProgramEnv());
  ASSERT_TRUE(sim_->WaitConnected(5000ms));
  ASSERT_TRUE(sim_->WaitForUpdates(1, 5000ms));
  sim_->Disconnect();
  EXPECT_EQ(almara.Wait(5000ms), 0);
}

TEST_F(EndToEnd, ShrunkSharedBufferEndsTheProgramWithItsReason) {
  // A shim that shrinks the shared buffer after the program mapped it: the next redraw would
  // write past the file's end and die with SIGBUS. The program must stop with its reason
  // instead, having written and sent nothing.
  Process almara({AlmaraBinary(), "-data", dir_ / "data"}, ProgramEnv(), dir_ / "stderr.txt");
  ASSERT_TRUE(sim_->WaitConnected(5000ms));
  ASSERT_TRUE(sim_->WaitForUpdates(1, 5000ms));
  const std::string shm = fmt::format("/dev/shm/qtfb_{}", sim_->ShmNumber());
  ASSERT_EQ(::truncate(shm.c_str(), 4096), 0);
  const size_t updates = sim_->UpdateCount();
  // Selects another day of this month: a redraw that changes the frame.
  TapAction("calDate",
            DateArg(absl::ToCivilDay(absl::Now(), absl::UTCTimeZone()).day() > 1 ? -1 : 1));
  const int status = almara.Wait(5000ms);
  // The simulator reads its own mapping on updates: give the file its size back first.
  ASSERT_EQ(::truncate(shm.c_str(), 1620 * 2160 * 2), 0);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(sim_->UpdateCount(), updates);
  EXPECT_NE(Slurp(dir_ / "stderr.txt")
                .find("qtfb: the shim shrank the shared frame buffer to 4096 bytes under the "
                      "6998400 mapped"),
            std::string::npos)
      << Slurp(dir_ / "stderr.txt");
}

// The feed that once made the program unable to start: 4,464 meetings, each repeating daily
// without end (bench/feeds/gen_stress.py hostile writes the same), about 4.9 million meetings in
// the window.
std::string HostileFeed() {
  std::string out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
  const absl::Time start =
      absl::FromCivil(absl::CivilSecond(2025, 1, 1, 8, 0, 0), absl::UTCTimeZone());
  for (int i = 0; i < 4464; ++i) {
    out += fmt::format(
        "BEGIN:VEVENT\r\nUID:hostile-{}@stress\r\nSUMMARY:Daily {}\r\nDTSTART:{}\r\n"
        "DURATION:PT30M\r\nRRULE:FREQ=DAILY\r\nEND:VEVENT\r\n",
        i, i, absl::FormatTime("%Y%m%dT%H%M%SZ", start + absl::Hours(2 * i), absl::UTCTimeZone()));
  }
  return out + "END:VCALENDAR\r\n";
}

TEST_F(EndToEnd, HostileFeedSyncsAndStartsWithin200MB) {
  // The whole program under a 200 MB limit of address space: a sync of the hostile feed (the
  // quiet sync at start, the last one being old), then a start that reads it back from the cache.
  // Before, the sync took gigabytes and every later start ended in std::bad_alloc.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit in 200 MB of address space; the "
                  "normal build runs this test";
#endif
  if (ProgramOverride()) {
    GTEST_SKIP() << "an emulated program's address space is the emulator's; the native build "
                    "runs this test";
  }
  feed_ = HostileFeed();
  std::filesystem::remove(dir_ / "data/state.json");
  // Address space counts what is reserved, not used: each thread's stack (the stack limit) and
  // each malloc arena's 64 MB. Small stacks and the one main arena keep the limit about memory:
  // with a second arena, a thread whose arena has filled its 64 MB and cannot reserve another
  // gets every further block as a mapping of its own, page by page, and runs out of address
  // space long before it runs out of memory (seen with under 100 MB resident).
  const std::vector<std::string> limited = {"/usr/bin/prlimit", "--as=200000000", "--stack=1048576",
                                            AlmaraBinary(),     "-data",          dir_ / "data"};
  const std::vector<std::string> env = {"MALLOC_ARENA_MAX=1", SocketEnv()};
  auto cached = [this] {
    for (const auto& f : std::filesystem::directory_iterator(dir_ / "data")) {
      if (f.path().filename().string().starts_with("cache-")) return true;
    }
    return false;
  };
  {
    Process almara(limited, env, dir_ / "stderr.txt");
    ASSERT_TRUE(sim_->WaitConnected(10000ms)) << Slurp(dir_ / "stderr.txt");
    auto end = std::chrono::steady_clock::now() + 60s;
    while (!(cached() && Slurp(dir_ / "data/state.json").find("Work") != std::string::npos) &&
           std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(cached()) << Slurp(dir_ / "stderr.txt");
    EXPECT_NE(Slurp(dir_ / "data/state.json").find("too many meetings: showing the first 100000"),
              std::string::npos)
        << Slurp(dir_ / "data/state.json");
    std::this_thread::sleep_for(500ms);  // the redraw after the sync
    sim_->Disconnect();
    EXPECT_EQ(almara.Wait(10000ms), 0) << Slurp(dir_ / "stderr.txt");
  }
  {
    // A start with the cached feed (and a recent sync: no network).
    const size_t updates = sim_->UpdateCount();
    Process almara(limited, env, dir_ / "stderr.txt");
    ASSERT_TRUE(sim_->WaitConnected(10000ms)) << Slurp(dir_ / "stderr.txt");
    ASSERT_TRUE(sim_->WaitForUpdates(updates + 1, 10000ms)) << Slurp(dir_ / "stderr.txt");
    std::this_thread::sleep_for(500ms);
    sim_->Disconnect();
    EXPECT_EQ(almara.Wait(10000ms), 0) << Slurp(dir_ / "stderr.txt");
  }
}

// Start-up hands the program's root pool to the feed requests: a feed served over HTTPS by a
// server the test CA signed syncs once that CA is the pool's system file (SSL_CERT_FILE). The
// transfer library on its own does not read that variable, so without the pool the sync fails.
TEST_F(EndToEnd, HttpsFeedIsCheckedAgainstTheProgramsRootPool) {
  std::filesystem::create_directories(dir_ / "ca");
  testing_util::TestCA ca(dir_ / "ca");
  ASSERT_TRUE(ca.ok) << "openssl could not make the test CA";
  httplib::SSLServer tls(ca.serverCert.c_str(), ca.serverKey.c_str());
  tls.Get("/feed.ics", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(feed_, "text/calendar");
  });
  const int port = tls.bind_to_any_port("127.0.0.1");
  std::thread serving = testing_util::Serve(tls);
  std::ofstream(dir_ / "data/config.json") << fmt::format(
      R"({{"timezone": "UTC", "weekStart": "monday", "calendars": [{{"name": "Work", "url": "https://127.0.0.1:{}/feed.ics"}}]}})",
      port);
  std::filesystem::remove(dir_ / "data/state.json");  // an old sync: the start syncs quietly

  Process almara({AlmaraBinary(), "-data", dir_ / "data"},
                 {SocketEnv(), "SSL_CERT_FILE=" + ca.caCert, "SSL_CERT_DIR=" + (dir_ / "ca")},
                 dir_ / "stderr.txt");
  ASSERT_TRUE(sim_->WaitConnected(5000ms)) << Slurp(dir_ / "stderr.txt");
  auto end = std::chrono::steady_clock::now() + 20s;
  while (Slurp(dir_ / "data/state.json").find("Work") == std::string::npos &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(100ms);
  }
  const std::string state = Slurp(dir_ / "data/state.json");
  EXPECT_NE(state.find("Work"), std::string::npos) << state;
  EXPECT_EQ(state.find("TLS"), std::string::npos) << state;
  bool cached = false;
  for (const auto& f : std::filesystem::directory_iterator(dir_ / "data")) {
    cached = cached || f.path().filename().string().starts_with("cache-");
  }
  EXPECT_TRUE(cached) << state;
  sim_->Disconnect();
  EXPECT_EQ(almara.Wait(5000ms), 0) << Slurp(dir_ / "stderr.txt");
  tls.stop();
  serving.join();
}

TEST_F(EndToEnd, BadOptionsAndBadScreen) {
  Process bad({AlmaraBinary(), "-nope"});
  EXPECT_EQ(bad.Wait(5000ms), 2);
  Process screen({AlmaraBinary(), "-screen", "1404X1872", "-data", dir_ / "data"}, ProgramEnv());
  EXPECT_EQ(screen.Wait(5000ms), 1);
}

// A config.json broken right after a private link stops the start with where it is broken; the
// link itself reaches neither standard error nor almara.log, and the file stays as it was.
TEST_F(EndToEnd, DamagedConfigSaysWhereNotWhat) {
  const std::string damaged =
      "{\"timezone\": \"UTC\",\n \"calendars\": [{\"name\": \"Work\", \"url\": "
      "\"https://calendar.google.com/calendar/ical/me%40example.com/private-5e3r3tc0de/"
      "basic.ics\" \"x\"}]}";
  std::ofstream(dir_ / "data/config.json", std::ios::trunc) << damaged;
  Process almara({AlmaraBinary(), "-data", dir_ / "data"}, ProgramEnv(), dir_ / "stderr.txt");
  ASSERT_EQ(almara.Wait(10000ms), 1);
  const std::string err = Slurp(dir_ / "stderr.txt"), log = Slurp(dir_ / "data/almara.log");
  for (const std::string& text : {err, log}) {
    EXPECT_NE(text.find("data: config.json: invalid JSON at line 2, column "), std::string::npos)
        << text;
    EXPECT_EQ(text.find("private"), std::string::npos) << text;
    EXPECT_EQ(text.find("calendar.google.com"), std::string::npos) << text;
  }
  EXPECT_EQ(Slurp(dir_ / "data/config.json"), damaged);
}

// Linking a calendar the way a person does: open "Notebook & sync", read the code off the tablet,
// add the calendar on the page the program serves, see its status line; then "Sync now" after the
// feed changed.
TEST_F(EndToEnd, LinkACalendarFromThePageAndSyncIt) {
  LinkNothing();
  const int webPort = FreePort();
  Process almara({AlmaraBinary(), "-data", dir_ / "data"}, DesktopEnv(webPort));
  ASSERT_TRUE(almara.Started());
  ASSERT_TRUE(sim_->WaitConnected(5000ms));
  ASSERT_TRUE(sim_->WaitForUpdates(1, 5000ms));

  TapAction("notebook");
  ASSERT_TRUE(WaitShows("Notebook & sync", true, ui::Black, 60, 280, 76));
  // The linking box under an empty list: the page's one address, then the code.
  const double bt = 410 + 40;
  ASSERT_TRUE(WaitShows(fmt::format("  http://127.0.0.1:{}", webPort), true, ui::Navy, 88,
                        bt + 14 + 56 * 2, 40))
      << "the page is not running on its address";
  const std::string prefix = "and paste the calendar's private iCal link. Code: ";
  const std::string code = testing_util::ReadDigits(Panel(), screen_, prefix, 4, true, ui::Black,
                                                    88, bt + 14 + 56 * 3, 40);
  ASSERT_EQ(code.size(), 4u) << "no code on the notebook screen";
  EXPECT_TRUE(testing_util::Shows(Panel(), screen_, prefix + code, true, ui::Black, 88,
                                  bt + 14 + 56 * 3, 40));

  httplib::Client page("127.0.0.1", webPort);
  page.set_read_timeout(10, 0);
  const std::string link = fmt::format("http://127.0.0.1:{}/feed.ics", port_);
  auto added = page.Post(
      "/", httplib::Params{{"op", "add"}, {"name", "Work"}, {"url", link}, {"code", code}});
  ASSERT_TRUE(added);
  EXPECT_NE(added->body.find("Added Work. The tablet is syncing it now."), std::string::npos)
      << added->body;
  // The addition synced at once: the calendar is listed with its state.
  EXPECT_TRUE(WaitShows("Work", true, ui::Black, 60, 474, 48));
  EXPECT_TRUE(WaitShows("1 events · synced just now", false, ui::Navy, 60, 474 + 52, 38));

  // The feed gains a meeting; "Sync now" fetches it.
  absl::CivilDay today = absl::ToCivilDay(absl::Now(), absl::UTCTimeZone());
  const std::string day =
      fmt::format("{:04d}{:02d}{:02d}", today.year(), today.month(), today.day());
  const std::string second = "BEGIN:VEVENT\r\nUID:e2e-2\r\nSUMMARY:Review\r\nDTSTART:" + day +
                             "T140000Z\r\nDTEND:" + day + "T150000Z\r\nEND:VEVENT\r\n";
  feed_.insert(feed_.find("END:VCALENDAR"), second);
  TapAction("sync");  // Sync now
  EXPECT_TRUE(WaitShows("2 events · synced just now", false, ui::Navy, 60, 474 + 52, 38));
}

// The notebook from the tablet: build, confirm, the PDF and its metadata land in the library
// folder and the document application is restarted through systemctl; a tap while the build runs
// is answered.
TEST_F(EndToEnd, BuildTheNotebookIntoTheLibrary) {
  LinkNothing();
  Process almara({AlmaraBinary(), "-data", dir_ / "data"}, DesktopEnv(FreePort()));
  ASSERT_TRUE(almara.Started());
  ASSERT_TRUE(sim_->WaitConnected(5000ms));
  ASSERT_TRUE(sim_->WaitForUpdates(1, 5000ms));
  const double cWu = screen_.W() - 120;
  TapAction("notebook");
  ASSERT_TRUE(WaitShows("Notebook & sync", true, ui::Black, 60, 280, 76));

  // Where the notebook's state is told under an empty list and a three-line linking box (its
  // lines 56 apart, as much room below the last one's descenders as above the first's
  // ascenders: 0.24 and 0.76 of the size 40).
  const int year = static_cast<int>(absl::ToCivilDay(absl::Now(), absl::UTCTimeZone()).year());
  const double box = 14 + 56 * 3 + 0.24 * 40 + (14 + 56 - 0.76 * 40);
  const double e = 410 + 40 + box + 10 + 110;
  const size_t descLines =
      ui::Wrap(screen_,
               fmt::format("Puts “Almara {}” in your reMarkable library: a year page, 12 months, "
                           "and two pages for every day (notes, then meeting notes), with your "
                           "meetings printed on each day. Updating it later keeps your "
                           "handwriting where it is.",
                           year),
               false, 6, 42, cWu)
          .size();
  const double ys = e + 10 + 58.0 * static_cast<double>(descLines) + 50 + 174;
  ASSERT_TRUE(WaitShows("Not in your library yet", true, ui::Black, 60, ys, 42));
  size_t before = sim_->UpdateCount();
  TapAction("nbBuild");  // Create notebook & restart screen: asks first
  ASSERT_TRUE(sim_->WaitForUpdates(before + 1, 5000ms));
  before = sim_->UpdateCount();
  TapAction("nbGo");  // Continue
  ASSERT_TRUE(sim_->WaitForUpdates(before + 1, 5000ms));

  // While the build runs (it pauses 1.5 s before the restart), the next year is chosen: its
  // button turns from outlined to filled, left of its label as well.
  const std::optional<ui::PixelRect> next = WaitHit("nbYear", year + 1);
  ASSERT_TRUE(next) << "no button for " << year + 1;
  const int fillX = next->x0 + (next->x1 - next->x0) / 8, fillY = (next->y0 + next->y1) / 2;
  EXPECT_EQ(sim_->Pixel(fillX, fillY), (shimsim::Rgb{255, 255, 255}));
  TapAction("nbYear", year + 1);
  bool answered = false;
  for (int i = 0; i < 200 && !answered; ++i) {
    answered = sim_->Pixel(fillX, fillY) == (shimsim::Rgb{0, 0, 0});
    if (!answered) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(answered) << "the tap on the next year was not answered";
  EXPECT_FALSE(std::filesystem::exists(dir_ / "systemctl.log"))
      << "answered only after the build had finished";

  // The restart request marks the end of the build.
  for (int i = 0; i < 600 && Slurp(dir_ / "systemctl.log").empty(); ++i) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(Slurp(dir_ / "systemctl.log"), "restart xochitl\n");
  std::vector<std::string> files;
  for (const auto& f :
       std::filesystem::directory_iterator(std::filesystem::path(dir_ / "library"))) {
    files.push_back(f.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 3u) << ::testing::PrintToString(files);
  const std::string uuid = files[0].substr(0, 36);
  EXPECT_EQ(files,
            (std::vector<std::string>{uuid + ".content", uuid + ".metadata", uuid + ".pdf"}));
  EXPECT_TRUE(Slurp(dir_ / ("library/" + uuid + ".pdf")).starts_with("%PDF-"));
  EXPECT_NE(Slurp(dir_ / ("library/" + uuid + ".metadata"))
                .find(fmt::format("\"visibleName\": \"Almara {}\"", year)),
            std::string::npos);
  EXPECT_NE(Slurp(dir_ / "data/state.json").find(uuid), std::string::npos)
      << "the installation is recorded";
}

}  // namespace
