// screenshots: draws every screen of the app, with a few sample meetings, at the Paper Pro's and
// the Paper Pro Move's panel sizes, and writes them as PNG files for the README.
//
//   screenshots OUTDIR
//
// Each frame goes the way it goes on the tablet: through the presenter and the shim client into
// the shim simulator (started in-process on a socket of its own), and the picture is the
// simulator's panel. A fixed date keeps the pictures the same from run to run.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include <absl/time/civil_time.h>
#include <fmt/format.h>

#include "app/app.h"
#include "app/app_peer.h"
#include "base/time.h"
#include "cal/store.h"
#include "cmd/fb_display.h"
#include "pdfgen/pdfgen.h"
#include "pngenc/encode.h"
#include "qtfb/client.h"
#include "shim-sim/simulator.h"
#include "ui/screen.h"

namespace {

// The application's display: the presenter the program uses on the tablet.
class ShimDisplay : public app::Display {
 public:
  explicit ShimDisplay(cmd::fbDisplay& fb) : fb_(fb) {}
  void Present(const ui::Image& img) override {
    last = img;
    fb_.Present({img.pix.data(), img.W, img.H});
  }
  ui::Image last;

 private:
  cmd::fbDisplay& fb_;
};

// True once the simulator's panel shows `img` (RGB565, as the shim's buffer holds it).
bool Shows(const shimsim::Simulator& sim, const ui::Image& img) {
  for (int y = 0; y < img.H; y += 7) {
    for (int x = 0; x < img.W; x += 5) {
      const uint8_t* p = img.At(x, y);
      const uint16_t want =
          static_cast<uint16_t>(((p[0] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[2] >> 3));
      if (sim.Pixel565(x, y) != want) return false;
    }
  }
  return true;
}

struct Shot {
  const char* name;
  std::vector<std::pair<const char*, int>> actions;  // from the week screen
};

int Run(const std::filesystem::path& out) {
  std::filesystem::create_directories(out);
  const absl::CivilSecond nowCivil(2026, 3, 2, 9, 40, 0);
  const Shot shots[] = {
      {"week", {}},
      {"detail", {{"open", 1}}},
      {"editor", {{"add", 0}}},
      {"notebook", {{"notebook", 0}}},
      {"day-page", {{"page", 0}}},
  };
  for (auto [w, h, device, density] : {std::tuple{1620, 2160, pdfgen::PaperPro(), 0.8},
                                       std::tuple{954, 1696, pdfgen::Move(), 0.95}}) {
    const ui::Screen screen(w, h, density);
    for (const Shot& shot : shots) {
      const std::filesystem::path dir =
          std::filesystem::temp_directory_path() / fmt::format("almara-shots-{}", ::getpid());
      std::filesystem::remove_all(dir);
      std::filesystem::create_directories(dir / "library");  // an empty tablet library
      {
        std::FILE* f = std::fopen((dir / "config.json").c_str(), "w");
        if (!f) return 1;
        std::fputs(R"({"timezone": "Europe/Berlin", "weekStart": "monday", "calendars": [)"
                   R"({"name": "Work", "url": "https://calendar.example/work.ics"}]})",
                   f);
        std::fclose(f);
        // Synced ten minutes ago: the app starts no sync of its own (nothing leaves this
        // machine) and the status line reads as it would on a tablet in use.
        f = std::fopen((dir / "state.json").c_str(), "w");
        if (!f) return 1;
        std::fputs(
            R"({"lastSync": "2026-03-02T08:30:00Z", "sources": [{"name": "Work", "ok": true, )"
            R"("events": 0, "when": "2026-03-02T08:30:00Z"}], "notebooks": {}})",
            f);
        std::fclose(f);
      }
      absl::TimeZone zone;
      absl::LoadTimeZone("Europe/Berlin", &zone);
      const absl::Time now = absl::FromCivil(nowCivil, zone);
      auto store = cal::Store::Open(dir.string(), {.now = [now] { return now; }});
      if (!store) {
        std::fprintf(stderr, "screenshots: %s\n", store.error().message().c_str());
        return 1;
      }
      auto at = [&](int d, int hh, int mm) {
        return base::Time::FromCivil(absl::CivilSecond(2026, 3, d, hh, mm, 0), (*store)->Loc);
      };
      const struct {
        const char* title;
        int day, h0, m0, h1, m1;
        const char* where;
      } sample[] = {
          {"Team stand-up", 2, 9, 0, 9, 15, "Room 4"},
          {"Design review: notebook pages", 2, 10, 30, 12, 0, "Atelier"},
          {"Lunch with Ana", 2, 12, 30, 13, 30, ""},
          {"Quarterly planning", 3, 14, 0, 16, 0, "Board room"},
          {"Dentist", 5, 8, 0, 8, 45, ""},
      };
      for (const auto& s : sample) {
        (void)(*store)->SaveLocal({.Title = s.title,
                                   .Start = at(s.day, s.h0, s.m0),
                                   .End = at(s.day, s.h1, s.m1),
                                   .Location = s.where,
                                   .Source = "Local"});
      }
      auto sim = shimsim::Simulator::Start(
          {.socketPath = (dir / "qtfb.sock").string(), .width = w, .height = h});
      if (!sim) {
        std::fprintf(stderr, "screenshots: %s\n", sim.error().message().c_str());
        return 1;
      }
      auto client = qtfb::Connect(1, qtfb::FormatFor(w, h), (*sim)->SocketPath());
      if (!client) {
        std::fprintf(stderr, "screenshots: %s\n", client.error().message().c_str());
        return 1;
      }
      cmd::fbDisplay presenter(**client);
      ShimDisplay display(presenter);
      app::Config cfg;
      cfg.Store = store->get();
      cfg.Device = device;
      cfg.screen = screen;
      cfg.LibDir = (dir / "library").string();
      cfg.OnExit = [] {};
      {
        std::unique_ptr<app::App> a = app::App::New(std::move(cfg), &display);
        a->Start();
        app::AppPeer peer(*a);
        // Actions by name, as the input loop runs them after a tap, so every screen opens
        // without knowing where its button sits at each panel size.
        for (const auto& [action, arg] : shot.actions) peer.HandleAndRedraw(action, arg);
        for (int i = 0; i < 250 && !Shows(**sim, display.last); ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!Shows(**sim, display.last)) {
          std::fprintf(stderr, "screenshots: the simulator does not show the %s frame\n",
                       shot.name);
          return 1;
        }
        const std::string file =
            (out / fmt::format("screen-{}-{}x{}.png", shot.name, w, h)).string();
        auto png = pngenc::EncodePNG((*sim)->ScreenRGB(), w, h, pngenc::Pixels::kRGB,
                                     pngenc::Favour::kSpeed);
        if (!png) {
          std::fprintf(stderr, "screenshots: %s\n", png.error().message().c_str());
          return 1;
        }
        std::ofstream(file, std::ios::binary) << *png;
        std::printf("%s\n", file.c_str());
      }
      std::filesystem::remove_all(dir);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: screenshots OUTDIR\n", stderr);
    return 2;
  }
  base::InstallEmbeddedZoneDatabase();
  return Run(argv[1]);
}
