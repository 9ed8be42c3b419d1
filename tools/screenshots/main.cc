// screenshots: draws every screen of the app, with a few sample meetings, at the Paper Pro's and
// the Paper Pro Move's panel sizes, and writes them as PNG files for the README.
//
//   screenshots OUTDIR
//
// The frames are the application's own, taken at the point where they would go to the shim
// (the same pictures the shim simulator shows), on a fixed date so they do not change from
// run to run.
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include <absl/time/civil_time.h>
#include <fmt/format.h>

#include "app/app.h"
#include "cal/store.h"
#include "pdfgen/pdfgen.h"
#include "ui/png.h"
#include "ui/screen.h"

namespace app {

// Reaches the actions the input loop would run after a tap, by name, so every screen can be
// opened without knowing where its button sits at each panel size.
class AppPeer {
 public:
  explicit AppPeer(App& a) : a_(a) {}
  void handle(const std::string& action, int arg = 0) {
    {
      std::lock_guard lock(a_.mu);
      a_.handle(action, arg);
    }
    a_.Redraw();
  }

 private:
  App& a_;
};

}  // namespace app

namespace {

class Capture : public app::Display {
 public:
  void Present(const ui::Image& img) override { last = img; }
  ui::Image last;
};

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
  for (auto [w, h, device, density] :
       {std::tuple{1620, 2160, pdfgen::PaperPro(), 0.8}, std::tuple{954, 1696, pdfgen::Move(), 0.95}}) {
    ui::SetScreen(w, h);
    ui::SetDensity(density);
    ui::SetScreen(w, h);
    for (const Shot& shot : shots) {
      const std::filesystem::path dir =
          std::filesystem::temp_directory_path() / fmt::format("almara-shots-{}", ::getpid());
      std::filesystem::remove_all(dir);
      std::filesystem::create_directories(dir / "library");  // an empty tablet library
      {
        std::FILE* f = std::fopen((dir / "config.json").c_str(), "w");
        if (!f) return 1;
        std::fputs(
            R"({"timezone": "Europe/Berlin", "weekStart": "monday", "calendars": [)"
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
        (void)(*store)->SaveLocal({.Title = s.title, .Start = at(s.day, s.h0, s.m0),
                                   .End = at(s.day, s.h1, s.m1), .Location = s.where,
                                   .Source = "Local"});
      }
      Capture display;
      app::Config cfg;
      cfg.Store = store->get();
      cfg.Device = device;
      cfg.LibDir = (dir / "library").string();
      cfg.OnExit = [] {};
      {
        std::unique_ptr<app::App> a = app::App::New(std::move(cfg), &display);
        a->Start();
        app::AppPeer peer(*a);
        for (const auto& [action, arg] : shot.actions) peer.handle(action, arg);
        const std::string file = (out / fmt::format("screen-{}-{}x{}.png", shot.name, w, h)).string();
        if (base::Status st = ui::WritePNG(display.last, file); !st) {
          std::fprintf(stderr, "screenshots: %s\n", st.error().message().c_str());
          return 1;
        }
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
  return Run(argv[1]);
}
