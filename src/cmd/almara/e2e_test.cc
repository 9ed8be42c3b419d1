// The real almara program against the shim simulator: first frame, a Sync against a local feed
// server, Exit, and a shim that goes away. Each test's simulator listens on a socket in its own
// temporary folder, handed to the program through ALMARA_QTFB_SOCKET, so runs of several
// checkouts never meet.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <absl/time/clock.h>
#include <fmt/format.h>
#include <httplib.h>

#include <gtest/gtest.h>

#include "base/time.h"
#include "shim-sim/simulator.h"
#include "testing/temp_dir.h"
#include "ui/screen.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

std::string AlmaraBinary() {
  const char* dir = std::getenv("ALMARA_BINARY_DIR");
  return std::string(dir ? dir : "build") + "/src/cmd/almara/almara";
}

class Process {
 public:
  // Runs `args` with this process's environment plus `env` ("NAME=value" entries).
  explicit Process(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  }
  ~Process() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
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
    if (!std::filesystem::exists(AlmaraBinary())) GTEST_SKIP() << "almara is not built";
    shimsim::Options simOptions;
    simOptions.socket_path = dir_ / "qtfb.sock";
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
    serverThread_ = std::thread([this] { server_.listen_after_bind(); });

    std::filesystem::create_directories(dir_ / "data");
    std::ofstream(dir_ / "data/config.json") << fmt::format(
        R"({{"timezone": "UTC", "weekStart": "monday", "calendars": [{{"name": "Work", "url": "http://127.0.0.1:{}/feed.ics"}}]}})",
        port_);
    // A recent sync, so the start does not sync by itself.
    std::ofstream(dir_ / "data/state.json")
        << R"({"lastSync": ")" << base::FormatRFC3339(base::Time(absl::Now(), absl::UTCTimeZone()))
        << R"(", "sources": null, "notebooks": {}})";

    ui::SetScreen(1620, 2160);
    ui::SetDensity(0.8);
    ui::SetScreen(1620, 2160);
  }

  void TearDown() override {
    server_.stop();
    if (serverThread_.joinable()) serverThread_.join();
  }

  std::string SocketEnv() const { return "ALMARA_QTFB_SOCKET=" + (dir_ / "qtfb.sock"); }

  // Panel pixel of a point given in layout units.
  static std::pair<int, int> At(double x, double y) { return {ui::Px(x), ui::Px(y)}; }

  // The colour at the left side of today's disc in the middle month of the grid.
  shimsim::Rgb TodayDisc() {
    const double Wd = 1620 / ui::Scale();
    const double o = (Wd - 120 - 112) / 3, x0 = 60 + o + 56, c = o / 7;
    absl::CivilDay today = absl::ToCivilDay(absl::Now(), absl::UTCTimeZone());
    absl::CivilDay first(today.year(), today.month(), 1);
    int lead = (static_cast<int>(absl::GetWeekday(first)) + 7) % 7;  // Monday first
    int q = lead + static_cast<int>(today.day()) - 1;
    double cx = x0 + c * (q % 7) + c / 2, cy = 248 + 68 * (q / 7) + 34;
    auto [px, py] = At(cx - 20, cy - 0.15 * 25);
    return sim_->Pixel(px, py);
  }

  testing_util::TempDir dir_;
  std::unique_ptr<shimsim::Simulator> sim_;
  httplib::Server server_;
  std::thread serverThread_;
  std::string feed_;
  int port_ = 0;
};

TEST_F(EndToEnd, SyncShowsTheFeedAndExitEndsTheProgram) {
  Process almara({AlmaraBinary(), "-data", dir_ / "data"}, {SocketEnv()});
  ASSERT_TRUE(almara.started());
  ASSERT_TRUE(sim_->WaitConnected(5000ms));
  ASSERT_TRUE(sim_->WaitForUpdates(1, 5000ms));
  EXPECT_TRUE(sim_->Updates()[0].full) << "the first frame is a full update";
  EXPECT_EQ(TodayDisc(), (shimsim::Rgb{255, 255, 255})) << "today has no meetings yet";

  // Sync: 160 units wide, right of it Notebook (250) and Exit (150), 16 apart, ending at R.
  const double R = 1620 / ui::Scale() - 60;
  size_t before = sim_->UpdateCount();
  auto sync = At(R - 150 - 16 - 250 - 16 - 80, 36 + 46);
  ASSERT_TRUE(sim_->Tap(sync.first, sync.second));
  // The tap shows "Syncing…", the finished sync redraws again.
  ASSERT_TRUE(sim_->WaitForUpdates(before + 2, 10000ms));
  for (int i = 0; i < 100 && TodayDisc().g < 100; ++i) std::this_thread::sleep_for(50ms);
  shimsim::Rgb disc = TodayDisc();
  EXPECT_LT(disc.r, 40);
  EXPECT_GT(disc.g, 120) << "one meeting today: a green disc";
  EXPECT_TRUE(std::filesystem::exists(dir_ / "data/almara.log"));

  for (const auto& u : sim_->Updates()) {
    if (!u.full) {
      EXPECT_GT(u.w * u.h, 0);
    }
  }
  auto exit = At(R - 75, 36 + 46);
  ASSERT_TRUE(sim_->Tap(exit.first, exit.second));
  EXPECT_EQ(almara.Wait(5000ms), 0);
}

TEST_F(EndToEnd, ClosedShimEndsTheProgram) {
  Process almara({AlmaraBinary(), "-data", dir_ / "data"}, {SocketEnv()});
  ASSERT_TRUE(sim_->WaitConnected(5000ms));
  ASSERT_TRUE(sim_->WaitForUpdates(1, 5000ms));
  sim_->Disconnect();
  EXPECT_EQ(almara.Wait(5000ms), 0);
}

TEST_F(EndToEnd, BadOptionsAndBadScreen) {
  Process bad({AlmaraBinary(), "-nope"});
  EXPECT_EQ(bad.Wait(5000ms), 2);
  Process screen({AlmaraBinary(), "-screen", "1404X1872", "-data", dir_ / "data"}, {SocketEnv()});
  EXPECT_EQ(screen.Wait(5000ms), 1);
}

}  // namespace
