// Cost of presenting a frame at 1620x2160: unchanged (row comparison only), a few changed rows
// (comparison plus conversion of their groups), and a whole-frame conversion for reference.
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "cmd/fb_display.h"

namespace {

constexpr int kW = 1620;
constexpr int kH = 2160;

// A presenter over a socket whose far end is drained by a thread, drawing into plain memory.
struct Rig {
  Rig() : shm(static_cast<size_t>(kW) * kH * 2) {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) std::abort();
    far = sv[1];
    client = qtfb::Client::Adopt(sv[0], shm);
    drain = std::thread([fd = far] {
      char buf[64];
      while (::recv(fd, buf, sizeof buf, 0) > 0) {
      }
    });
    display = std::make_unique<cmd::fbDisplay>(*client);
  }
  ~Rig() {
    display.reset();
    client->Close();  // the drain thread sees the hang-up
    drain.join();
    ::close(far);
  }
  std::vector<uint8_t> shm;
  int far;
  std::unique_ptr<qtfb::Client> client;
  std::thread drain;
  std::unique_ptr<cmd::fbDisplay> display;
};

// A frame that looks like a screen: white with some dark text-like rows.
std::vector<uint8_t> Screen() {
  std::vector<uint8_t> f(static_cast<size_t>(kW) * kH * 4, 0xFF);
  for (int y = 100; y < kH; y += 90) {
    for (int r = 0; r < 24; r++) {
      for (int x = 60; x < kW - 60; x += 3) {
        uint8_t* p = &f[(static_cast<size_t>(y + r) * kW + static_cast<size_t>(x)) * 4];
        p[0] = p[1] = p[2] = 0x20;
      }
    }
  }
  return f;
}

void BM_PresentUnchanged(benchmark::State& state) {
  Rig rig;
  auto frame = Screen();
  rig.display->Present({frame.data(), kW, kH});
  for (auto _ : state) rig.display->Present({frame.data(), kW, kH});
}
BENCHMARK(BM_PresentUnchanged)->Unit(benchmark::kMillisecond);

// A tap that changes a button: `rows` rows in one block, alternating between two looks.
void BM_PresentFewRows(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  Rig rig;
  auto a = Screen();
  auto b = a;
  for (int y = 1000; y < 1000 + rows; y++) {
    for (int x = 200; x < 700; x++)
      b[(static_cast<size_t>(y) * kW + static_cast<size_t>(x)) * 4] = 0;
  }
  rig.display->Present({a.data(), kW, kH});
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    rig.display->Present({(flip ? b : a).data(), kW, kH});
  }
}
BENCHMARK(BM_PresentFewRows)->Arg(4)->Arg(40)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_ConvertWholeFrame(benchmark::State& state) {
  auto frame = Screen();
  std::vector<uint8_t> shm(static_cast<size_t>(kW) * kH * 2);
  for (auto _ : state) {
    cmd::convertLines(frame.data(), kW, 0, kH, shm.data());
    benchmark::DoNotOptimize(shm.data());
  }
}
BENCHMARK(BM_ConvertWholeFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
