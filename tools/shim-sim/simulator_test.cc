/*
 * Drives Simulator with real clients from the qtfb and cmd libraries through five scenarios: one
 * connection's full life, a client refusing a short announced buffer, start failures, the web page
 * over HTTP, and the shim-sim program in script mode. Each test gets its own temporary directory
 * through SimulatorTest, so tests running at once use different socket paths. The polling helpers
 * retry every 10 ms for up to 5 s, matching kWait.
 */
#include "shim-sim/simulator.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "base/file.h"
#include "cmd/fb_display.h"
#include "cmd/shim_connect.h"
#include "shim-sim/web.h"
#include "testing/temp_dir.h"

namespace shimsim {
namespace {

using std::chrono::milliseconds;
constexpr milliseconds kWait(5000);

bool WaitClosed(const qtfb::Signal& s) {
  for (int i = 0; i < 500 && !s.Closed(); i++) std::this_thread::sleep_for(milliseconds(10));
  return s.Closed();
}

std::optional<qtfb::InputEvent> NextEvent(qtfb::Client& c) {
  for (int i = 0; i < 500; i++) {
    if (auto e = c.Input.TryPop()) return e;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return std::nullopt;
}

class SimulatorTest : public ::testing::Test {
 protected:
  Options Opts(int w = 954, int h = 1696) {
    Options o;
    o.socketPath = dir_ / "qtfb.sock";
    o.width = w;
    o.height = h;
    return o;
  }
  testing_util::TempDir dir_;
};

// The whole API as an end-to-end test would use it: a client connects, presents frames, gets
// taps, and the shim goes away.
TEST_F(SimulatorTest, ServesAClientThroughItsApi) {
  auto sim = Simulator::Start(Opts());
  ASSERT_TRUE(sim) << sim.error().message();
  Simulator& s = **sim;
  EXPECT_FALSE(s.Connected());
  EXPECT_FALSE(s.Tap(1, 1));  // nobody to send to

  ::setenv("QTFB_KEY", "77", 1);
  // The client takes its key from QTFB_KEY, which the key() check below reads back as 77.
  auto client = cmd::ConnectShim(954, 1696, "Fast", s.SocketPath());
  ::unsetenv("QTFB_KEY");
  ASSERT_TRUE(client) << client.error().message();
  qtfb::Client& c = **client;
  ASSERT_TRUE(s.WaitConnected(kWait));
  EXPECT_EQ(s.key(), 77u);
  EXPECT_EQ(s.Format(), 6);
  // The shared buffer the client maps holds two bytes per pixel of the 954x1696 panel.
  EXPECT_EQ(c.Shm.size(), 954u * 1696 * 2);

  cmd::fbDisplay display(c);
  // The frame has four bytes per pixel, all 0xFF; set writes only the first three.
  std::vector<uint8_t> frame(954 * 1696 * 4, 0xFF);
  auto set = [&](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = &frame[(static_cast<size_t>(y) * 954 + static_cast<size_t>(x)) * 4];
    p[0] = r, p[1] = g, p[2] = b;
  };
  set(0, 0, 0, 0, 0);
  // The first present sends a full update, so the single black pixel appears at (0, 0) while the
  // far corner stays white.
  display.Present({frame.data(), 954, 1696});
  ASSERT_TRUE(s.WaitForUpdates(1, kWait));
  EXPECT_EQ(s.Pixel(0, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(s.Pixel(953, 1695), (Rgb{255, 255, 255}));

  set(500, 600, 200, 0, 255);
  set(510, 640, 0, 0, 0);
  display.Present({frame.data(), 954, 1696});
  ASSERT_TRUE(s.WaitForUpdates(2, kWait));
  // The second present is partial and covers the bounding box of the changed pixels: x 500..510
  // gives w 11, and y 600..640 gives h 41.
  EXPECT_EQ(s.Updates(), (std::vector<Update>{{true, 0, 0, 954, 1696}, {false, 500, 600, 11, 41}}));
  // Red 200 >> 3 = 25, no green, blue 31: 25 << 11 | 31 = 51231.
  EXPECT_EQ(s.Pixel565(500, 600), (200 >> 3) << 11 | 0x1F);
  EXPECT_EQ(s.Pixel(500, 600), (Rgb{206, 0, 255}));  // 5 bits widened back to 8
  EXPECT_EQ(s.RefreshModes(), (std::vector<uint32_t>{1}));

  // The panel changes only where an update says so; the shared buffer changes at once.
  c.Shm[0] = 0xFF;
  c.Shm[1] = 0xFF;
  // Bytes 0xFF 0xFF read as 0xFFFF from the shared buffer, while the panel still holds the black
  // drawn earlier.
  EXPECT_EQ(s.ShmPixel565(0, 0), 0xFFFF);
  EXPECT_EQ(s.Pixel565(0, 0), 0x0000);
  display.DeepRefresh();
  // x0 and y0 clamp to 0 and the far edges clamp to the panel size, so the whole panel is copied
  // and (0, 0) turns white.
  ASSERT_TRUE(c.PartialUpdate(-5, -5, 1 << 30, 1 << 30));  // a wild rectangle is clamped
  ASSERT_TRUE(s.WaitForUpdates(3, kWait));
  EXPECT_EQ(s.FullRefreshRequests(), 1);
  EXPECT_EQ(s.Pixel565(0, 0), 0xFFFF);
  EXPECT_EQ(s.Messages().size(), 5u);  // mode, full, partial, full refresh, partial

  ASSERT_TRUE(s.Tap(12, 34));
  EXPECT_EQ(NextEvent(c), (qtfb::InputEvent{kPenDown, 0, 12, 34, 0}));
  EXPECT_EQ(NextEvent(c), (qtfb::InputEvent{kPenUp, 0, 12, 34, 0}));

  ASSERT_TRUE(s.Terminate());
  // The client signals Terminated on its own; the connection ends only with c.Close below.
  EXPECT_TRUE(WaitClosed(c.Terminated));
  c.Close();
  EXPECT_TRUE(s.WaitDisconnected(kWait));

  // A second client after the first: the buffer keeps what was drawn.
  auto again = qtfb::Connect(1, 3, s.SocketPath());
  ASSERT_TRUE(again) << again.error().message();
  ASSERT_TRUE(s.WaitConnected(kWait));
  // Inits counts across clients, so this client's init is the second.
  EXPECT_EQ(s.Inits(), 2);
  s.Disconnect();
  // Disconnect has already waited for the drop, so Connected is false without any further wait.
  EXPECT_FALSE(s.Connected());
  EXPECT_TRUE(WaitClosed((*again)->Terminated));

  std::string sock = s.SocketPath();
  s.Stop();
  EXPECT_FALSE(std::filesystem::exists(sock));
}

TEST_F(SimulatorTest, ShortBufferIsRefusedByTheClient) {
  Options o = Opts(1620, 2160);
  // 1620 * 2160 * 2 = 6998400 bytes; one byte fewer is announced while the real buffer stays full
  // size.
  o.announcedSize = 1620 * 2160 * 2 - 1;
  auto sim = Simulator::Start(o);
  ASSERT_TRUE(sim) << sim.error().message();
  auto client = cmd::ConnectShim(1620, 2160, "", o.socketPath);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().message(),
            "qtfb: shm is 6998399 bytes but 1620x2160 needs 6998400 — pass -screen WxH for this "
            "device");
}

TEST_F(SimulatorTest, StartErrors) {
  Options bad = Opts(1000, 1000);
  auto r = Simulator::Start(bad);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "unsupported panel 1000x1000: want 1620x2160, 954x1696 or 1404x1872");

  auto first = Simulator::Start(Opts());
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)->Tap(0, 0).error().message(), "no client connected");
  auto client = qtfb::Connect(1, 3, Opts().socketPath);
  ASSERT_TRUE(client) << client.error().message();
  ASSERT_TRUE((*first)->WaitConnected(kWait));

  // The new start probes the path, finds the first simulator answering, and fails; the probe sits
  // pending there and never replaces its client.
  auto second = Simulator::Start(Opts());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), Opts().socketPath + " is in use");
  // The failed start neither removed the running simulator's socket nor took its client.
  EXPECT_TRUE(std::filesystem::exists(Opts().socketPath));
  ASSERT_TRUE((*first)->Tap(5, 6));
  EXPECT_EQ(NextEvent(**client), (qtfb::InputEvent{kPenDown, 0, 5, 6, 0}));
  EXPECT_FALSE((*client)->Terminated.Closed());
  EXPECT_EQ((*first)->Inits(), 1);
}

TEST_F(SimulatorTest, WebPageShowsTheScreenAndSendsContacts) {
  auto sim = Simulator::Start(Opts());
  ASSERT_TRUE(sim) << sim.error().message();
  // Port 0 lets the system choose a free port, which Port() reads back.
  auto web = WebServer::Start(**sim, 0);
  ASSERT_TRUE(web) << web.error().message();
  httplib::Client http("127.0.0.1", (*web)->Port());
  // A second page on the taken port fails rather than sharing the port's requests.
  EXPECT_FALSE(WebServer::Start(**sim, (*web)->Port()));

  auto page = http.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("pointerdown"), std::string::npos);

  auto state = http.Get("/state");
  ASSERT_TRUE(state);
  EXPECT_NE(state->body.find(R"("connected":false,"width":954,"height":1696,"updates":0)"),
            std::string::npos)
      << state->body;

  auto png = http.Get("/screen.png");
  ASSERT_TRUE(png);
  EXPECT_EQ(png->get_header_value("Content-Type"), "image/png");
  EXPECT_EQ(png->body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

  auto offline = http.Post("/input", "kind=press&x=1&y=2", "application/x-www-form-urlencoded");
  ASSERT_TRUE(offline);
  // With no client connected, an input request gets 409.
  EXPECT_EQ(offline->status, 409);

  auto client = qtfb::Connect(1, 6, (*sim)->SocketPath());
  ASSERT_TRUE(client) << client.error().message();
  ASSERT_TRUE((*sim)->WaitConnected(kWait));
  for (const char* body : {"kind=press&x=1&y=2", "kind=release&x=3&y=4"}) {
    auto r = http.Post("/input", body, "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << body;
  }
  EXPECT_EQ(NextEvent(**client), (qtfb::InputEvent{kPenDown, 0, 1, 2, 0}));
  EXPECT_EQ(NextEvent(**client), (qtfb::InputEvent{kPenUp, 0, 3, 4, 0}));
  // Each of these is expected to get 400: x equal to the width, a negative x, an unknown kind, a
  // missing y, and a coordinate that is not an integer.
  for (const char* body : {"kind=press&x=954&y=2", "kind=press&x=-1&y=2", "kind=hover&x=1&y=2",
                           "kind=press&x=1", "kind=press&x=1e2&y=2"}) {
    auto r = http.Post("/input", body, "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << body;
  }
  // None of the rejected requests reached the client.
  EXPECT_EQ((**client).Input.Size(), 0u);
}

// The program's scripted mode, driven through a command file while this test plays the client.
TEST_F(SimulatorTest, ProgramScriptMode) {
  const char* binDir = std::getenv("ALMARA_BINARY_DIR");
  // The program's binary is found through ALMARA_BINARY_DIR; without it the test is skipped.
  if (binDir == nullptr) GTEST_SKIP() << "ALMARA_BINARY_DIR not set; run through ctest";
  std::string bin = std::string(binDir) + "/tools/shim-sim/shim-sim";
  std::string sock = dir_ / "qtfb.sock";
  {
    std::ofstream cmds(dir_ / "cmds");
    cmds << "wait-connect 10000\nstate\ntap 3 4\nwait-updates 1 10000\nupdates\npixel 0 0\n"
            "pixel 1 0\nbogus\nquit\n";
  }
  // The shell feeds the command file to standard input and captures standard output, so each reply
  // line can be compared after the program ends.
  std::string cmd = bin + " -screen 954x1696 -port 0 -script -socket " + sock + " < " +
                    (dir_ / "cmds") + " > " + (dir_ / "out") + " 2>/dev/null";
  int rc = -1;
  std::thread run([&] { rc = std::system(cmd.c_str()); });

  std::optional<base::Result<std::unique_ptr<qtfb::Client>>> client;
  // Connecting is retried every 10 ms, up to 500 times, until the program has created its socket.
  for (int i = 0; i < 500 && !(client && *client); i++) {
    std::this_thread::sleep_for(milliseconds(10));
    client = qtfb::Connect(9, 6, sock);
  }
  ASSERT_TRUE(client && *client);
  qtfb::Client& c = ***client;
  EXPECT_EQ(NextEvent(c), (qtfb::InputEvent{kPenDown, 0, 3, 4, 0}));
  EXPECT_EQ(NextEvent(c), (qtfb::InputEvent{kPenUp, 0, 3, 4, 0}));
  c.Shm[0] = 0;
  c.Shm[1] = 0;
  // Zeroing the first pixel and updating that 1x1 rectangle releases "wait-updates 1", makes
  // "pixel 0 0" read 0 0 0, and leaves "pixel 1 0" white.
  ASSERT_TRUE(c.PartialUpdate(0, 0, 1, 1));
  // The program ends at "quit": its reading thread raises SIGTERM, and the shutdown removes the
  // socket.
  run.join();
  EXPECT_EQ(rc, 0);
  auto got = base::ReadFile(dir_ / "out");
  ASSERT_TRUE(got);
  // "state" is answered before the tap, and the client draws only after receiving the tap, so that
  // line shows updates=0.
  EXPECT_EQ(*got,
            "ok\n"
            "ok connected=true updates=0 inits=1 key=9 format=6\n"
            "ok\n"
            "ok\n"
            "ok 1\npartial 0 0 1 1\n"
            "ok 0 0 0\n"
            "ok 255 255 255\n"
            "error unknown command \"bogus\"; try help\n");
  // The program removed its socket when it ended, and the client saw it go.
  EXPECT_FALSE(std::filesystem::exists(sock));
  EXPECT_TRUE(WaitClosed(c.Terminated));
}

}  // namespace
}  // namespace shimsim
