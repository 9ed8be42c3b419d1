// Screens drawn through the application with a notebook installed: the month grid's notes bar
// under a day's number (also on the selected day, inside its frame), and what the detail screen
// says of a meeting that has no notes block.
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/app_peer.h"
#include "cal/days.h"
#include "ink/test_encoder.h"
#include "pdfgen/pdfgen.h"
#include "testing/screen_text.h"
#include "testing/temp_dir.h"
#include "ui/screen.h"

namespace app {
namespace {

class NullDisplay : public Display {
 public:
  void Present(const ui::Image&) override {}
};

constexpr char kUUID[] = "0a1b2c3d-4e5f-4a6b-8c7d-0123456789ab";

// Monday 2 March 2026, 19:20 UTC.
const absl::Time kNow =
    absl::FromCivil(absl::CivilSecond(2026, 3, 2, 19, 20, 0), absl::UTCTimeZone());

class InstalledNotebookTest : public ::testing::Test {
 protected:
  // The app on `screen` and `device`, with a 2026 notebook installed whose notes pages of
  // March `inkDays` carry a stroke.
  void Open(const ui::Screen& screen, const pdfgen::Device& device, std::vector<int> inkDays) {
    std::ofstream(dir_ / "config.json") << R"({"timezone": "UTC", "weekStart": "monday"})";
    auto s = cal::Store::Open(dir_.Path(), {.now = [] { return kNow; }});
    ASSERT_TRUE(s);
    store_ = std::move(*s);
    const std::filesystem::path lib = dir_ / "library";
    std::filesystem::create_directories(lib / kUUID);
    std::ofstream(lib / (std::string(kUUID) + ".metadata")) << R"({"deleted": false})";
    std::ofstream(lib / (std::string(kUUID) + ".pdf")) << "%PDF-1.7";
    std::string pages;
    for (int i = 0; i < pdfgen::Pages(2026); ++i)
      pages += fmt::format("{}\"p{}\"", i ? "," : "", i);
    std::ofstream(lib / (std::string(kUUID) + ".content"))
        << "{\"fileType\": \"pdf\", \"pages\": [" << pages << "]}";
    ASSERT_TRUE(store_->SetNotebook(2026, {kUUID, device.Name, base::Time(kNow, store_->Loc),
                                           cal::Fingerprint(store_->Events(), 2026, store_->Loc)}));
    for (int d : inkDays) {
      const int index = pdfgen::DayPageIndex(absl::GetYearDay(absl::CivilDay(2026, 3, d)) - 1);
      std::ofstream(lib / kUUID / fmt::format("p{}.rm", index), std::ios::binary)
          << ink::testenc::Header() +
                 ink::testenc::Line(2, 0, {{0, 300, 3, 0.6f}, {200, 400, 3, 0.6f}});
    }
    Config cfg;
    cfg.Store = store_.get();
    cfg.Device = device;
    cfg.screen = screen;
    cfg.LibDir = lib;
    app_ = App::New(std::move(cfg), &display_);
    peer_ = std::make_unique<AppPeer>(*app_);
  }

  // A local meeting on March 2 at `h`:`m` for an hour; its ID.
  std::string Meeting(const std::string& title, int h, int m) {
    cal::Event e;
    e.Title = title;
    e.Start = base::Time::FromCivil(absl::CivilSecond(2026, 3, 2, h, m, 0), store_->Loc);
    e.End = e.Start + absl::Hours(1);
    EXPECT_TRUE(store_->SaveLocal(e));
    for (const cal::Event& x : store_->Events()) {
      if (x.Title == title) return x.ID;
    }
    return "";
  }
  cal::Event Find(const std::string& title) {
    for (const cal::Event& x : store_->Events()) {
      if (x.Title == title) return x;
    }
    return {};
  }

  testing_util::TempDir dir_;
  std::unique_ptr<cal::Store> store_;
  NullDisplay display_;
  std::unique_ptr<App> app_;
  std::unique_ptr<AppPeer> peer_;
};

// Down the column through a day's centre, from its number to the cell's bottom: the runs of
// black rows (the notes bar, then the selection frame's edge when the day is selected).
std::vector<std::pair<int, int>> BlackRuns(const ui::Image& img, int x, int y0, int y1) {
  std::vector<std::pair<int, int>> runs;
  for (int y = y0; y < y1; ++y) {
    if (img.Get(x, y) != ui::Black) continue;
    if (!runs.empty() && runs.back().second == y) {
      runs.back().second = y + 1;
    } else {
      runs.push_back({y, y + 1});
    }
  }
  return runs;
}

// The notes bar of the selected day stays apart from the frame around it, white between them,
// on the three-month grid (where the frame's edge ran right through the bar) and on the
// Move's one-month grid; a day that is not selected keeps the bar where it always was.
TEST_F(InstalledNotebookTest, NotesBarOfTheSelectedDayIsVisible) {
  struct Case {
    const char* name;
    ui::Screen screen;
    pdfgen::Device device;
  };
  const Case cases[] = {
      {"Paper Pro", ui::Screen(1620, 2160, 0.8), pdfgen::PaperPro()},
      {"1404 x 1872", ui::Screen(1404, 1872, 0.8), pdfgen::PaperPro()},
      {"Paper Pro Move", ui::Screen(954, 1696, 0.95), pdfgen::Move()},
      {"Paper Pro at density 1", ui::Screen(1620, 2160, 1), pdfgen::PaperPro()},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Open(k.screen, k.device, {2, 3});
    const ui::Screen& sc = k.screen;
    ui::Canvas c = ui::NewCanvas(sc);
    peer_->monthGrid(c, k.device.Narrow ? 148 : 150);
    // The day cells of March 2 (selected, today) and March 3, from their hit regions.
    std::optional<ui::Hit> selected, other;
    for (const ui::Hit& h : c.Hits) {
      if (h.Action == "calDate" && h.Arg == 20260302) selected = h;
      if (h.Action == "calDate" && h.Arg == 20260303) other = h;
    }
    ASSERT_TRUE(selected && other);
    for (const auto& [h, isSelected] : {std::pair{*selected, true}, std::pair{*other, false}}) {
      SCOPED_TRACE(isSelected ? "selected" : "not selected");
      const int cx = (h.R.x0 + h.R.x1) / 2, mid = (h.R.y0 + h.R.y1) / 2;
      // Below the number: the bar, then (selected) the frame's bottom edge.
      const auto runs = BlackRuns(c.Img, cx, mid + sc.Px(15), h.R.y1);
      ASSERT_EQ(runs.size(), isSelected ? 2u : 1u);
      const int barH = runs[0].second - runs[0].first;
      EXPECT_GE(barH, sc.Px(4) - 1) << "a whole bar";
      EXPECT_LE(barH, sc.Px(0.18 * (k.device.Narrow ? 30 : 25)) + 2) << "not merged with the frame";
      if (isSelected) {
        EXPECT_GE(runs[1].first - runs[0].second, 2) << "white between bar and frame";
      }
    }
  }
}

// A meeting without a notes block: past the day's first blocks it is told so plainly; added
// after the notebook, when the meetings already printed keep every block, it is told that
// instead, also when it is the day's first meeting.
TEST_F(InstalledNotebookTest, DetailSaysWhyAMeetingHasNoBlock) {
  const ui::Screen sc(1620, 2160, 1);
  Open(sc, pdfgen::PaperPro(), {});
  const int n = pdfgen::Blocks(pdfgen::PaperPro());
  ASSERT_GE(n, 2);
  for (int i = 0; i <= n; ++i) Meeting(fmt::format("Printed {}", i), 9 + i, 0);
  peer_->Reload();
  const base::Time day = base::Time::FromCivil(absl::CivilSecond(2026, 3, 2, 0, 0, 0), store_->Loc);
  ASSERT_EQ(static_cast<int>(peer_->meetingBlocks(day).size()), n) << "the notebook's blocks";

  const std::string plain =
      fmt::format("Only the first {} meetings of a day get a notes block.", n);
  const std::string taken = "Its day's notes blocks are taken by meetings already in the notebook.";
  auto says = [&](const std::string& title, const std::string& text) {
    ui::Canvas c = peer_->meetingNotes(60, 1000, sc.W() - 120, 900, Find(title));
    return testing_util::Shows([&c](int x, int y) { return testing_util::To565(c.Img.Get(x, y)); },
                               sc, text, false, ui::NearBlack, 60, 1000 + 116, 40);
  };
  EXPECT_TRUE(says(fmt::format("Printed {}", n), plain)) << "after the first n, from the start";
  EXPECT_FALSE(says(fmt::format("Printed {}", n), taken));

  Meeting("Early", 7, 0);  // the day's first meeting now, added after the notebook
  peer_->Reload();
  EXPECT_TRUE(says("Early", taken));
  EXPECT_FALSE(says("Early", plain));
  EXPECT_TRUE(says(fmt::format("Printed {}", n), taken))
      << "an earlier meeting lost its block too: not only the first n have one";

  // The detail screen itself, as the user opens it from the week list.
  peer_->HandleAndRedraw("open", 0);
  std::shared_ptr<const ui::Image> frame = peer_->Render();
  // One title line, WHEN with two values and CALENDAR put the panel at 824, its line 116 below.
  EXPECT_TRUE(
      testing_util::Shows([&frame](int x, int y) { return testing_util::To565(frame->Get(x, y)); },
                          sc, taken, false, ui::NearBlack, 60, 824 + 116, 40))
      << "the detail screen of \"Early\" says why";
}

}  // namespace
}  // namespace app
