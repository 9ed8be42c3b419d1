// Everything at once, for a bounded number of rounds: taps on the input thread, syncs against a
// local feed server, calendar edits as the web page makes them, and the exit path closing the
// shim connection while background tasks still present. Meant for ThreadSanitizer (the tsan
// preset); in a normal build it checks that nothing crashes or hangs and that the state adds up.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "app/app.h"
#include "cmd/almara/shim_display.h"
#include "cmd/fb_display.h"
#include "cmd/shim_connect.h"
#include "qtfb/client.h"
#include "testing/serve.h"
#include "testing/temp_dir.h"
#include "ui/screen.h"

namespace {

constexpr int kRounds = 3;

const std::string kFeed =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:a\r\nSUMMARY:Planning\r\n"
    "DTSTART:20260302T140000Z\r\nDTEND:20260302T150000Z\r\nRRULE:FREQ=DAILY;COUNT=50\r\n"
    "END:VEVENT\r\nEND:VCALENDAR\r\n";

TEST(Stress, SyncsTapsEditsAndExitAtOnce) {
  httplib::Server feeds;
  std::atomic<int> served{0};
  feeds.Get(R"(/feed/(\d+))", [&](const httplib::Request&, httplib::Response& res) {
    // A body that changes now and then, so some syncs parse and some find the feed unchanged.
    std::string body = kFeed;
    if (++served % 2 == 0) body.insert(body.find("END:VCALENDAR"), "X-ROUND:1\r\n");
    res.set_content(body, "text/calendar");
  });
  const int port = feeds.bind_to_any_port("127.0.0.1");
  std::thread server = testing_util::Serve(feeds);
  auto link = [&](int i) {
    return "http://127.0.0.1:" + std::to_string(port) + "/feed/" + std::to_string(i);
  };

  for (int round = 0; round < kRounds; ++round) {
    testing_util::TempDir dir;
    auto store = cal::Store::Open(dir.Path());
    ASSERT_TRUE(store);
    ASSERT_TRUE((*store)->SetCalendars({{"Work", link(0)}, {"Home", link(1)}}));

    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv), 0);
    std::vector<uint8_t> shm(size_t{1620} * 2160 * 2);
    std::unique_ptr<qtfb::Client> client = qtfb::Client::Adopt(sv[0], shm);
    std::atomic<bool> draining{true};
    std::thread shim([&] {  // the shim's side: reads every update message
      uint8_t buf[64];
      while (draining && ::recv(sv[1], buf, sizeof buf, 0) > 0) {
      }
    });
    cmd::fbDisplay presenter(*client);
    almara::ShimDisplay display(presenter);

    std::atomic<int> exits{0};
    app::Config cfg;
    cfg.Store = store->get();
    cfg.Device = pdfgen::PaperPro();
    cfg.screen = ui::Screen(1620, 2160, 0.8);
    cfg.LibDir = dir / "library";
    cfg.OnExit = [&] { ++exits; };
    std::unique_ptr<app::App> a = app::App::New(std::move(cfg), &display);
    a->Start();  // never synced: a quiet sync starts at once

    std::atomic<bool> stop{false};
    std::thread taps([&] {
      // Sync, Notebook, Back, a day, a meeting and Exit, each tapped in the middle of the region
      // the app registered for it on the screen shown at that moment (skipped when it has none).
      const char* const actions[] = {"sync", "notebook", "back", "calDate", "open", "exit"};
      for (int i = 0; !stop && i < 60; ++i) {
        const std::string_view action = actions[i % std::size(actions)];
        const std::vector<ui::Hit> hits = a->Hits();
        auto h = std::find_if(hits.begin(), hits.end(),
                              [&](const ui::Hit& hit) { return hit.Action == action; });
        if (h == hits.end()) continue;
        const int x = (h->R.x0 + h->R.x1) / 2, y = (h->R.y0 + h->R.y1) / 2;
        a->Press(x, y);
        a->Touch(x, y);
      }
    });
    std::thread edits([&] {
      for (int i = 0; !stop && i < 20; ++i) {
        (void)(*store)->EditCalendars([&](std::vector<cal::Calendar>& list) {
          if (i % 2 == 0) {
            list.push_back({"Extra" + std::to_string(i), link(i + 2)});
          } else {
            std::erase_if(list, [](const cal::Calendar& c) { return c.Name.starts_with("Extra"); });
          }
          return true;
        });
      }
    });
    std::thread redraws([&] {
      for (int i = 0; !stop && i < 20; ++i) a->Redraw();
    });

    // The exit path, while all of the above may still run.
    std::this_thread::sleep_for(std::chrono::milliseconds(50 * (round + 1)));
    cmd::CloseShim(presenter, *client);
    taps.join();
    edits.join();
    redraws.join();
    stop = true;
    a->WaitForBackground();

    // After the close nothing is written into the buffer any more.
    std::fill(shm.begin(), shm.end(), 0xAB);
    a->Redraw();
    EXPECT_TRUE(std::all_of(shm.begin(), shm.end(), [](uint8_t b) { return b == 0xAB; }));

    // The linked list ends as the edits left it, and no status or meeting outlives its calendar.
    std::vector<cal::Calendar> linked = (*store)->Calendars();
    for (const cal::SourceStatus& s : (*store)->Status().second) {
      EXPECT_TRUE(std::any_of(linked.begin(), linked.end(), [&](const cal::Calendar& c) {
        return c.Name == s.Name;
      })) << s.Name;
    }
    for (const cal::Event& e : (*store)->Events()) {
      EXPECT_TRUE(std::any_of(linked.begin(), linked.end(), [&](const cal::Calendar& c) {
        return c.Name == e.Source;
      })) << e.Source;
    }
    draining = false;
    ::shutdown(sv[1], SHUT_RDWR);
    shim.join();
    ::close(sv[1]);
  }
  feeds.stop();
  server.join();
}

}  // namespace
