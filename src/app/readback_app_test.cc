// Handwriting read back through the application: lines files written by the ink module's test
// encoder (and real tablet files) placed as the pages of an installed notebook, shown on the
// week screen's notes panel, the meeting panel and the day page screen; and the whole loop of
// building, writing, changing meetings and rebuilding with the handwriting kept in its place.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <tuple>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/app_peer.h"
#include "base/file.h"
#include "cal/days.h"
#include "ink/test_encoder.h"
#include "pdfgen/pdfgen.h"
#include "pdfgen/tool_runner.h"
#include "testing/screen_text.h"
#include "testing/temp_dir.h"
#include "testing/testdata.h"
#include "ui/font.h"
#include "ui/ink_draw.h"
#include "ui/screen.h"

namespace app {

namespace {

using namespace ink::testenc;

class RecordingDisplay : public Display {
 public:
  void Present(const ui::Image& img) override {
    absl::MutexLock lock(&mu);
    last = img;
  }
  ui::Image Last() {
    absl::MutexLock lock(&mu);
    return last;
  }
  absl::Mutex mu;
  ui::Image last;
};

constexpr char kUUID[] = "0a1b2c3d-4e5f-4a6b-8c7d-0123456789ab";

// The panel these tests draw for: 1620 x 2160 at density 1, so a unit is a pixel.
const ui::Screen kScreen(1620, 2160, 1);

testing_util::Panel565 PanelOf(const ui::Image& img) {
  return [&img](int x, int y) {
    if (x < 0 || y < 0 || x >= img.W || y >= img.H) return uint16_t{0};
    return testing_util::To565(img.Get(x, y));
  };
}

// Pixels of `img` inside units rectangle (x, y, w, h) that have colour `c`.
int CountColour(const ui::Image& img, ui::Color c, double x, double y, double w, double h) {
  int n = 0;
  for (int py = std::max(0, kScreen.Px(y)); py < std::min(img.H, kScreen.Px(y + h)); ++py) {
    for (int px = std::max(0, kScreen.Px(x)); px < std::min(img.W, kScreen.Px(x + w)); ++px) {
      n += img.Get(px, py) == c;
    }
  }
  return n;
}
int CountNotWhite(const ui::Image& img, double x, double y, double w, double h) {
  int all = 0;
  for (int py = std::max(0, kScreen.Px(y)); py < std::min(img.H, kScreen.Px(y + h)); ++py) {
    for (int px = std::max(0, kScreen.Px(x)); px < std::min(img.W, kScreen.Px(x + w)); ++px) {
      all += img.Get(px, py) != ui::White;
    }
  }
  return all;
}

class ReadbackApp : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir_ / "config.json") << R"({"timezone": "UTC", "weekStart": "monday"})";
    auto s = cal::Store::Open(dir_.Path(), {.now = [] { return kNow; }});
    ASSERT_TRUE(s);
    store_ = std::move(*s);
    std::filesystem::create_directories(Lib());
    device_ = pdfgen::PaperPro();
    std::tie(reg_, blocks_) = pdfgen::Layout(device_);
  }

  std::filesystem::path Lib() const { return dir_ / "library"; }
  base::Time Day(int m, int d, int h = 0, int mi = 0) const {
    return base::Time::FromCivil(absl::CivilSecond(2026, m, d, h, mi, 0), store_->Loc);
  }
  std::string Meeting(const std::string& title, int m, int d, int h, int mi, int minutes) {
    cal::Event e;
    e.Title = title;
    e.Start = Day(m, d, h, mi);
    e.End = Day(m, d, h, mi + minutes);
    EXPECT_TRUE(store_->SaveLocal(e));
    for (const cal::Event& x : store_->Events()) {
      if (x.Title == title) return x.ID;
    }
    return "";
  }

  // `restart` stands in for restarting the tablet's reader; by default it succeeds and counts.
  void OpenApp(std::function<base::Status()> restart = {}, const ui::Screen& screen = kScreen) {
    Config cfg;
    cfg.Store = store_.get();
    cfg.Device = device_;
    cfg.screen = screen;
    cfg.LibDir = Lib();
    cfg.Restart = restart ? std::move(restart) : [this] {
      ++restarts_;
      return base::Ok();
    };
    app_ = App::New(std::move(cfg), &display_);
    peer_ = std::make_unique<AppPeer>(*app_);
    app_->Redraw();
  }

  // An installed 2026 notebook whose content record maps every page index to "p<index>", the
  // way the tablet lists the pages of a document it has opened.
  void Install(const std::string& uuid = kUUID) {
    std::ofstream(Lib() / (uuid + ".metadata")) << R"({"deleted": false, "parent": ""})";
    std::ofstream(Lib() / (uuid + ".pdf")) << "%PDF-1.7";
    WriteContent(uuid);
    std::filesystem::create_directories(Lib() / uuid);
    ASSERT_TRUE(
        store_->SetNotebook(2026, {uuid, device_.Name, base::Time(kNow, absl::UTCTimeZone()),
                                   cal::Fingerprint(store_->Events(), 2026, store_->Loc)}));
  }
  void WriteContent(const std::string& uuid) {
    std::string pages;
    for (int i = 0; i < pdfgen::Pages(2026); ++i)
      pages += fmt::format("{}\"p{}\"", i ? "," : "", i);
    std::ofstream(Lib() / (uuid + ".content"))
        << "{\"fileType\": \"pdf\", \"pages\": [" << pages << "]}";
  }
  static int DayIndex(const base::Time& day) {
    return absl::GetYearDay(absl::CivilDay(day.Civil())) - 1;
  }
  std::filesystem::path PageFile(const base::Time& day, bool meet,
                                 const std::string& uuid = kUUID) const {
    const int i = DayIndex(day);
    const int index = meet ? pdfgen::MeetingsPageIndex(i) : pdfgen::DayPageIndex(i);
    return Lib() / uuid / fmt::format("p{}.rm", index);
  }
  // One pen stroke through page-pixel points measured from the page's left edge.
  std::string StrokeAt(std::vector<std::pair<double, double>> pts) const {
    std::vector<Pt> out;
    for (auto [x, y] : pts) {
      out.push_back({static_cast<float>(x - device_.WPx / 2.0), static_cast<float>(y), 3, 0.6f});
    }
    return Line(2, 0, out);
  }
  // A zig-zag stroke filling the middle of a rectangle given in page points.
  std::string Scribble(const pdfgen::Rect& r) const {
    const double k = device_.PxPerPt();
    std::vector<std::pair<double, double>> pts;
    for (int i = 0; i <= 10; ++i) {
      pts.push_back({k * (r.X + r.W * (0.2 + 0.06 * i)), k * (r.Y + r.H * (i % 2 ? 0.3 : 0.7))});
    }
    return StrokeAt(pts);
  }
  void Write(const base::Time& day, bool meet, const std::string& strokes,
             const std::string& uuid = kUUID) {
    std::ofstream(PageFile(day, meet, uuid), std::ios::binary) << Header() + strokes;
  }
  pdfgen::Rect Row(int i) const {
    return {reg_.MeetingsBox.X, reg_.RowTop + i * reg_.RowH, reg_.MeetingsBox.W, reg_.RowH};
  }

  // Monday 2 March 2026, 19:20 UTC.
  static inline const absl::Time kNow =
      absl::FromCivil(absl::CivilSecond(2026, 3, 2, 19, 20, 0), absl::UTCTimeZone());
  testing_util::TempDir dir_;
  std::unique_ptr<cal::Store> store_;
  pdfgen::Device device_;
  pdfgen::Regions reg_;
  std::vector<pdfgen::Rect> blocks_;
  RecordingDisplay display_;
  std::unique_ptr<App> app_;
  std::unique_ptr<AppPeer> peer_;
  int restarts_ = 0;
};

// The week screen's notes panel in each of its states: no notebook, nothing written, ink, and a
// page that cannot be read.
TEST_F(ReadbackApp, NotesPanelStates) {
  Meeting("Standup", 3, 2, 10, 0, 30);
  OpenApp();
  const double x = 60, y = 1000, w = kScreen.W() - 120, h = 900, y1 = y + 70;
  auto hasHit = [](const ui::Canvas& c, const std::string& action) {
    return std::any_of(c.Hits.begin(), c.Hits.end(),
                       [&](const ui::Hit& hit) { return hit.Action == action; });
  };

  ui::Canvas none = peer_->notesPanel(x, y, w, h);
  std::vector<std::string> invite = ui::Wrap(
      kScreen,
      "Create “Almara 2026” in Notebook & sync and write in it — your notes for each day show up "
      "here.",
      false, 3, 42, w);
  ASSERT_FALSE(invite.empty());
  EXPECT_TRUE(testing_util::Shows(PanelOf(none.Img), kScreen, invite[0], false, ui::NearBlack, x,
                                  y1 + 20 + 58, 42));
  EXPECT_FALSE(hasHit(none, "page")) << "no \"Open page ›\" without a notebook";

  Install();
  ui::Canvas empty = peer_->notesPanel(x, y, w, h);
  EXPECT_TRUE(testing_util::Shows(PanelOf(empty.Img), kScreen,
                                  "Nothing written on this day's page yet.", false, ui::NearBlack,
                                  x, y1 + 70, 42));
  EXPECT_TRUE(hasHit(empty, "page")) << "\"Open page ›\"";

  Write(Day(3, 2), false, Scribble(reg_.Notes));
  ui::Canvas inked = peer_->notesPanel(x, y, w, h);
  EXPECT_FALSE(testing_util::Shows(PanelOf(inked.Img), kScreen,
                                   "Nothing written on this day's page yet.", false, ui::NearBlack,
                                   x, y1 + 70, 42));
  EXPECT_GT(CountColour(inked.Img, ui::Black, x, y1, w, h - 70), 50) << "the ink is drawn";
  const ui::Hit* page = nullptr;
  for (const ui::Hit& hit : inked.Hits) {
    if (hit.Action == "page" && hit.R == kScreen.rect(x, y1, w, h - 70)) page = &hit;
  }
  EXPECT_TRUE(page) << "a tap on the drawing opens the day page";

  std::ofstream(PageFile(Day(3, 2), false), std::ios::binary) << "not a lines file at all";
  ui::Canvas bad = peer_->notesPanel(x, y, w, h);
  EXPECT_TRUE(testing_util::Shows(
      PanelOf(bad.Img), kScreen,
      ui::Fit(kScreen, "Couldn't read the notes: not a reMarkable lines file", false, 40, w), false,
      ui::Red, x, y1 + 70, 40));
}

// The meeting detail's panel shows the strokes that lie in the meeting's own block, whoever wrote
// them; other blocks' ink stays out.
TEST_F(ReadbackApp, MeetingNotesShowTheMeetingsBlock) {
  const std::string a = Meeting("Standup", 3, 2, 10, 0, 30);
  Meeting("Review", 3, 2, 14, 0, 60);
  OpenApp();
  Install();
  cal::Assignment blocks = peer_->meetingBlocks(Day(3, 2));
  ASSERT_EQ(blocks.size(), 2u);
  cal::Event standup;
  for (const cal::Event& e : store_->Events()) {
    if (e.ID == a) standup = e;
  }
  const int mine = blocks.at(a), other = 1 - mine;
  const double x = 60, y = 1000, w = kScreen.W() - 120, h = 900;

  Write(Day(3, 2), true, Scribble(blocks_[other]));
  ui::Canvas c = peer_->meetingNotes(x, y, w, h, standup);
  EXPECT_TRUE(testing_util::Shows(PanelOf(c.Img), kScreen,
                                  "Nothing written in this meeting's notes yet.", false,
                                  ui::NearBlack, x, y + 116, 40));

  Write(Day(3, 2), true, Scribble(blocks_[other]) + Scribble(blocks_[mine]));
  c = peer_->meetingNotes(x, y, w, h, standup);
  EXPECT_GT(CountColour(c.Img, ui::Black, x, y + 56, w, h - 70), 50);

  cal::Event allDay = standup;
  allDay.AllDay = true;
  c = peer_->meetingNotes(x, y, w, h, allDay);
  EXPECT_EQ(CountNotWhite(c.Img, 0, 0, kScreen.W(), kScreen.H()), 0)
      << "an all-day meeting has no panel";
}

// The day page of a meeting-notes page, which is taller than the panel: the window is placed
// around the ink near the bottom and limited to the last block; the scroll buttons walk it to
// the top and back, and the buttons disable at the ends.
TEST_F(ReadbackApp, DayPageWindowAndScrolling) {
  Meeting("Standup", 3, 2, 10, 0, 30);
  OpenApp();
  Install();
  const pdfgen::Rect& last = blocks_.back();
  Write(Day(3, 2), true, Scribble({last.X, last.Y + last.H * 0.7, last.W, last.H * 0.25}));
  peer_->handle("page");
  peer_->handle("pageMeet");
  app_->Redraw();
  auto has = [&](const std::string& action) {
    for (const ui::Hit& h : peer_->hits()) {
      if (h.Action == action) return true;
    }
    return false;
  };
  ASSERT_TRUE(has("scrollUp")) << "the window starts below the top";
  EXPECT_FALSE(has("scrollDown")) << "the window is limited to the last block's bottom";

  int steps = 0;
  while (has("scrollUp") && steps < 20) {
    peer_->handle("scrollUp");
    app_->Redraw();
    ++steps;
  }
  EXPECT_FALSE(has("scrollUp")) << "the top stops scrolling up";
  EXPECT_GE(steps, 1);
  EXPECT_TRUE(has("scrollDown"));
  int down = 0;
  while (has("scrollDown") && down < 20) {
    peer_->handle("scrollDown");
    app_->Redraw();
    ++down;
  }
  EXPECT_FALSE(has("scrollDown"));
  EXPECT_LT(down, 20) << "scrolling down stops at the region's bottom";
  ui::Image img = display_.Last();
  EXPECT_EQ(CountColour(img, ui::Red, 0, 0, kScreen.W(), kScreen.H()), 0) << "no read error";
}

// On the notes page, a printed meeting row is drawn and tappable only while the window shows it
// whole: ink at the bottom places the window there, past the rows; at the top they come back.
TEST_F(ReadbackApp, PrintedRowsOnlyWhileInTheWindow) {
  Meeting("Standup", 3, 2, 10, 0, 30);
  OpenApp();
  Install();
  const pdfgen::Rect& b = reg_.Body;
  Write(Day(3, 2), false, Scribble({b.X, b.Y + b.H * 0.9, b.W * 0.5, b.H * 0.08}));
  peer_->handle("page");
  app_->Redraw();
  auto find = [&](const std::string& action) -> std::optional<ui::Hit> {
    for (const ui::Hit& h : peer_->hits()) {
      if (h.Action == action) return h;
    }
    return std::nullopt;
  };
  ASSERT_TRUE(find("scrollUp")) << "the notes page needs a window on this panel";
  EXPECT_FALSE(find("open")) << "the meeting's row is above the window";
  for (int i = 0; i < 20 && find("scrollUp"); ++i) {
    peer_->handle("scrollUp");
    app_->Redraw();
  }
  std::optional<ui::Hit> row = find("open");
  ASSERT_TRUE(row) << "at the top the row is shown and tappable";
  EXPECT_EQ(row->Arg, 0);
}

// A page that cannot be read shows the read error in red on the day page and counts as carrying
// no ink for the slots.
TEST_F(ReadbackApp, DayPageReadErrorAndNoInkForSlots) {
  Meeting("Standup", 3, 2, 10, 0, 30);
  OpenApp();
  Install();
  std::ofstream(PageFile(Day(3, 2), false), std::ios::binary)
      << "reMarkable .lines file, version=3          ";
  peer_->handle("page");
  app_->Redraw();
  ui::Image img = display_.Last();
  EXPECT_GT(CountColour(img, ui::Red, 60, 0, kScreen.W() - 120, kScreen.H()), 20);
  PageRead p = peer_->pageInk(Day(3, 2), false);
  EXPECT_TRUE(p.found);
  EXPECT_EQ(p.err, "lines format version 3 is not supported");
}

// Lines files written by real tablets, placed as three days' notes pages: each reads cleanly, is
// drawn on its day page, and marks its day in the month grid's notes marks.
TEST_F(ReadbackApp, RealTabletFilesAsPages) {
  ALMARA_SHARED_TESTDATA(root, "reading real tablets' lines files back as day pages");
  const std::filesystem::path rm = std::filesystem::path(root) / "rm";
  const char* files[] = {"rmscene__Normal_A_stroke_2_layers_v3.3.2.rm",
                         "rmscene__Lines_v2_updated.rm", "rmscene__Color_and_tool_v3.14.4.rm"};
  for (const char* f : files) {
    ASSERT_TRUE(std::filesystem::exists(rm / f))
        << "missing test data " << (rm / f) << " (../shared/testdata)";
  }
  OpenApp();
  Install();
  const int days[] = {2, 5, 17};
  for (int k = 0; k < 3; ++k) {
    std::filesystem::copy_file(rm / files[k], PageFile(Day(3, days[k]), false));
  }
  for (int k = 0; k < 3; ++k) {
    PageRead p = peer_->pageInk(Day(3, days[k]), false);
    EXPECT_TRUE(p.found);
    EXPECT_EQ(p.err, "") << files[k];
    EXPECT_FALSE(p.Strokes().empty()) << files[k];
    EXPECT_NE(p.modified, base::Time()) << files[k];
  }
  peer_->handle("page");
  peer_->handle("calDate", 20260305);
  app_->Redraw();
  ui::Image img = display_.Last();
  EXPECT_EQ(CountColour(img, ui::Red, 0, 0, kScreen.W(), kScreen.H()), 0);

  std::vector<bool> marks = peer_->daysWithNotes(Day(3, 1), 31);
  for (int d = 1; d <= 31; ++d) {
    const bool want = d == 2 || d == 5 || d == 17;
    EXPECT_EQ(marks[d - 1], want) << "March " << d;
  }
}

// Ink written in a page's header band, beside the date and the week strip (a real tablet's file
// whose strokes all lie there), shows in the week screen's panel and on the day page, which
// opens at the page's top with room to scroll down to the body.
TEST_F(ReadbackApp, HeaderBandInkIsShown) {
  ALMARA_SHARED_TESTDATA(root, "reading real tablets' lines files back as day pages");
  const std::filesystem::path file = std::filesystem::path(root) / "rm" / "rmscene__Lines_v2.rm";
  auto strokes = ink::ReadFile(file);
  ASSERT_TRUE(strokes.has_value()) << "missing test data " << file << " (../shared/testdata)";
  const double k = device_.PxPerPt();
  ASSERT_LT(ink::Bounds(*strokes).max, reg_.Body.Y * k) << "all of the file's ink is in the band";
  ASSERT_GE(ink::Bounds(*strokes).min, 0);
  std::vector<ui::Color> colours;
  for (const ink::Stroke& s : *strokes) {
    if (ui::InkOf(s).ink != ui::White) colours.push_back(ui::InkOf(s).ink);
  }
  ASSERT_FALSE(colours.empty());
  auto inkPixels = [&](const ui::Image& img, double x, double y, double w, double h) {
    int n = 0;
    for (const ui::Color& c : colours) n += CountColour(img, c, x, y, w, h);
    return n;
  };
  OpenApp();
  Install();
  std::filesystem::copy_file(file, PageFile(Day(3, 2), false));
  app_->Redraw();

  const double w = kScreen.W() - 120;
  ui::Canvas panel = peer_->notesPanel(60, 1000, w, 900);
  EXPECT_GT(inkPixels(panel.Img, 60, 1070, w, 830), 100) << "the notes panel";

  peer_->handle("page");
  app_->Redraw();
  const ui::Image img = display_.Last();
  // The page panel starts 90 below the month grid's closing rule (Black, 3 thick, 60 to W - 60).
  int gy = -1;
  for (int y = 0; y < img.H && gy < 0; ++y) {
    if (CountColour(img, ui::Black, 60, y, w, 1) == w) gy = y;
  }
  ASSERT_GT(gy, 0);
  const double top = gy + 90, bottom = kScreen.H() - 100;
  EXPECT_GT(inkPixels(img, 60, top, w, bottom - top), 100) << "the day page";
  auto has = [&](const std::string& action) {
    for (const ui::Hit& h : peer_->hits()) {
      if (h.Action == action) return true;
    }
    return false;
  };
  EXPECT_FALSE(has("scrollUp")) << "the window is at the page's top";
  EXPECT_TRUE(has("scrollDown")) << "the body is below";
}

// On the Move, a meeting title on the day page's meeting-notes view is shortened to end inside
// its block: for titles of every length around what fits, no title pixel reaches the block's
// right border or beyond.
TEST_F(ReadbackApp, MoveBlockTitlesEndInsideTheirBlock) {
  device_ = pdfgen::Move();
  std::tie(reg_, blocks_) = pdfgen::Layout(device_);
  const std::string words =
      "Quarterly planning review with the regional leadership team and all partners";
  for (int d = 1; d <= 31; ++d) Meeting(words.substr(0, 14 + d), 3, d, 10, 0, 60);
  OpenApp({}, ui::Screen(954, 1696, 1));
  Install();
  peer_->handle("page");
  peer_->handle("pageMeet");
  for (int d = 1; d <= 31; ++d) {
    SCOPED_TRACE(words.substr(0, 14 + d));
    peer_->handle("calDate", 20260300 + d);
    app_->Redraw();
    const ui::Image img = display_.Last();
    ASSERT_EQ(img.W, 954);
    // The blocks' outlines: their right border is the rightmost column mostly in MidGrey.
    auto greyIn = [&](int x) {
      int n = 0;
      for (int y = 0; y < img.H; ++y) n += img.Get(x, y) == ui::MidGrey;
      return n;
    };
    int right = img.W - 1, left = 0;
    while (right > 0 && greyIn(right) < 200) --right;
    while (left < right && greyIn(left) < 200) ++left;
    ASSERT_GT(right - left, img.W / 2);
    int blockTop = 0;
    while (blockTop < img.H && img.Get(right, blockTop) != ui::MidGrey) ++blockTop;
    // The title's line: from the block's top down by the title's size and some more.
    const double dpx = (right - left) / blocks_[0].W;  // screen pixels per page point
    const int y0 = blockTop + 2, y1 = blockTop + static_cast<int>(20 * dpx);
    auto blackIn = [&](int x0, int x1) {
      int n = 0;
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) n += img.Get(x, y) == ui::Black;
      }
      return n;
    };
    EXPECT_GT(blackIn(left + 2, right - 1), 50) << "the title is drawn";
    ASSERT_EQ(blackIn(right - 1, img.W), 0) << "nothing of it on or past the right border";
  }
}

// Drawing reads the library view only: with the view filled, the library folder can go and the
// frame stays the same, nothing is read, and a slot assignment settled while drawing is not
// written until the frame is out; the next refreshed frame writes it.
TEST_F(ReadbackApp, DrawingDoesNoFileWork) {
  Meeting("Standup", 3, 2, 10, 0, 30);
  OpenApp();
  Install();
  Write(Day(3, 2), false, Scribble(reg_.Notes) + Scribble(Row(0)));
  Write(Day(3, 2), true, Scribble(blocks_[0]));
  peer_->handle("page");
  app_->Redraw();
  const ui::Image shown = display_.Last();
  ASSERT_GT(CountColour(shown, ui::Black, 60, 900, kScreen.W() - 120, 1000), 50) << "ink drawn";
  const std::string blocksBefore = base::ReadFile(dir_ / "blocks.json").value_or("");
  ASSERT_NE(blocksBefore, "") << "the first frame's rows are written";
  const int64_t reads = peer_->library().Reads();

  std::filesystem::rename(Lib(), dir_ / "library.away");
  EXPECT_EQ(peer_->Render()->pix, shown.pix) << "the same frame without the library";
  // A new meeting on the day: drawing settles its row in memory, and writes nothing.
  const std::string retro = Meeting("Retro", 3, 2, 15, 0, 30);
  peer_->Reload();
  peer_->handle("pageMeet");
  peer_->Render();
  peer_->handle("pageDay");
  peer_->Render();
  EXPECT_EQ(base::ReadFile(dir_ / "blocks.json").value_or(""), blocksBefore)
      << "nothing written by drawing";
  EXPECT_EQ(peer_->library().Reads(), reads) << "no library file read by drawing";

  std::filesystem::rename(dir_ / "library.away", Lib());
  app_->Redraw();
  EXPECT_NE(base::ReadFile(dir_ / "blocks.json").value_or("").find(retro), std::string::npos)
      << "the frame's assignment is written after it";
}

// Ink written in the document application after the view was filled shows with the next frame,
// which refreshes the view first (as every tap's frame does); a frame drawn from the old view
// alone still shows the page as it was.
TEST_F(ReadbackApp, InkWrittenLaterShowsAfterTheRefresh) {
  Meeting("Standup", 3, 2, 10, 0, 30);
  OpenApp();
  Install();
  peer_->handle("page");
  app_->Redraw();
  const double top = 900, h = kScreen.H() - 100 - top;
  const int before = CountColour(display_.Last(), ui::Black, 60, top, kScreen.W() - 120, h);

  Write(Day(3, 2), false, Scribble(reg_.Notes));
  EXPECT_EQ(CountColour(*peer_->Render(), ui::Black, 60, top, kScreen.W() - 120, h), before)
      << "drawing alone does not look at the files";
  app_->Redraw();
  EXPECT_GT(CountColour(display_.Last(), ui::Black, 60, top, kScreen.W() - 120, h), before + 50)
      << "the refreshed frame shows the new ink";

  // Written again (another size): the changed stamp makes the next refresh read it anew.
  Write(Day(3, 2), false, "");
  app_->Redraw();
  EXPECT_EQ(CountColour(display_.Last(), ui::Black, 60, top, kScreen.W() - 120, h), before);
}

// Saving a meeting in the editor writes the day's rows and blocks as they stood before the
// change, and the assignment the following frame settles, once that frame is out.
TEST_F(ReadbackApp, SaveWritesSlotsAfterItsFrame) {
  const std::string standup = Meeting("Standup", 3, 2, 10, 0, 30);
  OpenApp();
  Install();
  Write(Day(3, 2), false, Scribble(reg_.Notes));
  app_->Redraw();
  std::filesystem::remove(dir_ / "blocks.json");
  peer_->handle("add");
  DraftState d = peer_->Draft();
  d.draftTitle = "Retro";
  d.draftStart = 15 * 60;
  peer_->SetDraft(d);
  peer_->HandleAndRedraw("save");
  const std::string blocks = base::ReadFile(dir_ / "blocks.json").value_or("");
  EXPECT_NE(blocks.find("\"2026-03-02/rows\""), std::string::npos) << blocks;
  EXPECT_NE(blocks.find(standup), std::string::npos) << blocks;
  std::string retro;
  for (const cal::Event& e : store_->Events()) {
    if (e.Title == "Retro") retro = e.ID;
  }
  EXPECT_NE(blocks.find(retro), std::string::npos) << "the week panel's rows, written after it";
}

// The words of one page (1-based) of a PDF, with their top in points.
std::vector<std::pair<std::string, double>> WordsOf(const std::string& pdf, int page) {
  std::string xml = pdfgen::readers::RunOut(
                        fmt::format("pdftotext -enc UTF-8 -bbox -f {} -l {} {} -", page, page, pdf))
                        .out;
  std::vector<std::pair<std::string, double>> out;
  for (size_t at = 0; (at = xml.find("<word ", at)) != std::string::npos; ++at) {
    size_t p = xml.find("yMin=\"", at);
    double y = std::stod(xml.substr(p + 6));
    size_t open = xml.find('>', at) + 1;
    out.emplace_back(xml.substr(open, xml.find("</word>", open) - open), y);
  }
  return out;
}

// The loop the notebook exists for: build it, write in a meeting's row and block, remove that
// meeting and add two others, rebuild. The written-in row and block stay free of other meetings,
// the new meetings take free slots, and the rebuilt PDF prints them there.
TEST_F(ReadbackApp, HandwritingStaysPutAcrossRebuilds) {
  const std::string planning = Meeting("Planning", 3, 2, 9, 0, 60);
  Meeting("Lunch", 3, 2, 12, 0, 60);
  OpenApp();
  peer_->handle("notebook");
  peer_->handle("nbBuild");
  peer_->handle("nbGo");
  app_->WaitForBackground();
  EXPECT_EQ(peer_->busy(), "Done. Restarting the reMarkable screen…");
  EXPECT_EQ(restarts_, 1);
  std::optional<cal::Notebook> nb = store_->Notebook(2026);
  ASSERT_TRUE(nb);
  const std::string uuid = nb->UUID;
  ASSERT_TRUE(std::filesystem::exists(Lib() / (uuid + ".pdf")));

  // What the first build gave Planning.
  const int row = peer_->meetingRows(Day(3, 2)).at(planning);
  const int block = peer_->meetingBlocks(Day(3, 2)).at(planning);

  // The tablet opened the notebook (its content record lists the pages) and the user wrote in
  // Planning's row and block.
  WriteContent(uuid);
  std::filesystem::create_directories(Lib() / uuid);
  Write(Day(3, 2), false, Scribble(Row(row)), uuid);
  Write(Day(3, 2), true, Scribble(blocks_[block]), uuid);
  const std::string contentBefore = [&] {
    std::ifstream in(Lib() / (uuid + ".content"));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }();

  // Planning is removed, two meetings come; the app starts again after the restart.
  ASSERT_TRUE(store_->DeleteLocal(planning));
  const std::string retro = Meeting("Retro", 3, 2, 8, 0, 30);
  const std::string sync = Meeting("Sync", 3, 2, 16, 0, 30);
  app_.reset();
  restarts_ = 0;
  OpenApp();
  peer_->handle("notebook");
  peer_->handle("nbBuild");
  peer_->handle("nbGo");
  app_->WaitForBackground();
  EXPECT_EQ(peer_->busy(), "Done. Restarting the reMarkable screen…") << peer_->msg();
  ASSERT_EQ(store_->Notebook(2026)->UUID, uuid) << "updated in place";
  {
    std::ifstream in(Lib() / (uuid + ".content"));
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), contentBefore) << "the page map is untouched";
  }

  cal::Assignment rows = peer_->meetingRows(Day(3, 2));
  cal::Assignment blocks = peer_->meetingBlocks(Day(3, 2));
  for (const std::string& id : {retro, sync}) {
    ASSERT_TRUE(rows.count(id) && blocks.count(id));
    EXPECT_NE(rows.at(id), row) << "the written-in row stays reserved";
    EXPECT_NE(blocks.at(id), block) << "the written-in block stays reserved";
  }

  // The rebuilt notebook prints the new meetings in their rows and blocks and nothing in the
  // written-in ones.
  const std::string pdf = (Lib() / (uuid + ".pdf")).string();
  const int i = DayIndex(Day(3, 2));
  const auto notes = WordsOf(pdf, pdfgen::DayPageIndex(i) + 1);
  const auto meets = WordsOf(pdf, pdfgen::MeetingsPageIndex(i) + 1);
  auto topOf = [](const std::vector<std::pair<std::string, double>>& words,
                  const std::string& word) {
    for (const auto& [w, y] : words) {
      if (w == word) return y;
    }
    return -1.0;
  };
  auto inRect = [](double y, const pdfgen::Rect& r) { return y >= r.Y && y < r.Y + r.H; };
  EXPECT_EQ(topOf(notes, "Planning"), -1.0);
  EXPECT_EQ(topOf(meets, "Planning"), -1.0);
  for (const auto& [title, id] : {std::pair{std::string("Retro"), retro}, {"Sync", sync}}) {
    const double yr = topOf(notes, title), yb = topOf(meets, title);
    EXPECT_TRUE(inRect(yr, Row(rows.at(id)))) << title << " at " << yr << " on the notes page";
    EXPECT_TRUE(inRect(yb, blocks_[blocks.at(id)]))
        << title << " at " << yb << " on the meetings page";
    EXPECT_FALSE(inRect(yr, Row(row)));
    EXPECT_FALSE(inRect(yb, blocks_[block]));
  }
}

// Building without a library folder ends with the install's error, and a restart that cannot be
// started says so while the notebook stays installed.
TEST_F(ReadbackApp, BuildFailures) {
  std::filesystem::remove_all(Lib());
  OpenApp();
  peer_->handle("notebook");
  peer_->handle("nbGo");
  app_->WaitForBackground();
  EXPECT_EQ(std::make_pair(peer_->msg(), peer_->msgErr()),
            std::make_pair(std::string("Notebook not updated: reMarkable library not found (is "
                                       "this running on the tablet?)"),
                           true));
  EXPECT_EQ(peer_->busy(), "");

  std::filesystem::create_directories(Lib());
  app_.reset();
  OpenApp([] { return base::Status(base::Error("systemctl: not found")); });
  peer_->handle("nbGo");
  app_->WaitForBackground();
  EXPECT_EQ(std::make_pair(peer_->msg(), peer_->msgErr()),
            std::make_pair(std::string("installed, but restart failed (systemctl: not found) — "
                                       "restart the tablet to see it"),
                           true));
  EXPECT_EQ(peer_->busy(), "");
  EXPECT_TRUE(store_->Notebook(2026));
}

}  // namespace
}  // namespace app
