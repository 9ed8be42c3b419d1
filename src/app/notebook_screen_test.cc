// The "Notebook & sync" screen drawn through the application into a recording display: texts are
// checked by drawing the expected text alone and comparing those pixels with the frame's, so a
// wrong word, colour, weight, size or place fails.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <httplib.h>

#include "app/app.h"
#include "app/app_peer.h"
#include "app/web_notes.h"
#include "app/web_page.h"
#include "app/web_server.h"
#include "cal/days.h"
#include "pdfgen/pdfgen.h"
#include "testing/screen_text.h"
#include "testing/serve.h"
#include "testing/temp_dir.h"
#include "ui/font.h"
#include "ui/screen.h"

namespace app {

namespace {

std::vector<std::string> Titles(const std::vector<cal::Event>& events) {
  std::vector<std::string> out;
  for (const cal::Event& e : events) out.push_back(e.Title);
  return out;
}

class RecordingDisplay : public Display {
 public:
  void Present(const ui::Image& img) override {
    absl::MutexLock lock(&mu);
    last = img;
    ++frames;
  }
  absl::Mutex mu;
  ui::Image last;
  int frames = 0;
};

constexpr char kUUID[] = "0a1b2c3d-4e5f-4a6b-8c7d-0123456789ab";

// The panel these tests draw for: 1620 x 2160 at density 1, so a unit is a pixel.
const ui::Screen kScreen(1620, 2160, 1);

class NotebookScreenTest : public ::testing::Test {
 protected:
  // Opens the app on the notebook screen, with `state` (JSON) as the store's "state.json" and
  // `calendars` linked. `library`: whether the library folder exists.
  void Open(const std::vector<cal::Calendar>& calendars, const std::string& state = "",
            bool library = true, const ui::Screen& screen = kScreen,
            const pdfgen::Device& device = pdfgen::PaperPro()) {
    peer_.reset();
    app_.reset();
    if (!state.empty()) std::ofstream(dir_ / "state.json") << state;
    auto s = cal::Store::Open(dir_.Path(), {.now = [] { return kNow; }});
    ASSERT_TRUE(s);
    store_ = std::move(*s);
    ASSERT_TRUE(store_->SetCalendars(calendars));
    if (library) std::filesystem::create_directories(dir_ / "library");
    Config cfg;
    cfg.Store = store_.get();
    cfg.Device = device;
    cfg.screen = screen;
    cfg.LibDir = dir_ / "library";
    app_ = App::New(std::move(cfg), &display_);
    peer_ = std::make_unique<AppPeer>(*app_);
    peer_->handle("notebook");
    app_->Redraw();
  }
  void Redraw() { app_->Redraw(); }
  void Tap(const ui::Hit& h) {
    int x = (h.R.x0 + h.R.x1) / 2, y = (h.R.y0 + h.R.y1) / 2;
    app_->Press(x, y);
    app_->Touch(x, y);
  }
  std::optional<ui::Hit> Hit(const std::string& action, std::optional<int> arg = {}) {
    for (const ui::Hit& h : peer_->hits()) {
      if (h.Action == action && (!arg || h.Arg == *arg)) return h;
    }
    return std::nullopt;
  }

  // Whether the frame shows `text` as Canvas::Text would draw it at (x, baseline y), comparing
  // the band of the line between units x0 and x1.
  ::testing::AssertionResult Shows(std::string_view text, bool bold, ui::Color colour, double x,
                                   double y, double size, double x0 = 40, double x1 = -1) {
    if (x1 < 0) x1 = kScreen.W() - 420;
    ui::Canvas want = ui::NewCanvas(kScreen);
    want.Text(text, bold, colour, ui::kAlignLeft, x, y, size);
    const ui::Image& got = display_.last;
    const int px0 = kScreen.Px(x0), px1 = kScreen.Px(x1);
    const int py0 = std::max(0, kScreen.Px(y - size)),
              py1 = std::min(got.H, kScreen.Px(y + size * 0.25));
    int inked = 0;
    for (int py = py0; py < py1; ++py) {
      for (int px = px0; px < px1; ++px) {
        if (want.Img.Get(px, py) != got.Get(px, py)) {
          return ::testing::AssertionFailure()
                 << "\"" << text << "\" differs at pixel (" << px << ", " << py << ")";
        }
        inked += want.Img.Get(px, py) != ui::White;
      }
    }
    if (inked == 0) return ::testing::AssertionFailure() << "\"" << text << "\" is not in the band";
    return ::testing::AssertionSuccess();
  }
  // The colour at the middle of a button's left edge, just inside (its fill or its border).
  ui::Color Fill(const ui::Hit& h) {
    return display_.last.Get(h.R.x0 + kScreen.Px(30), (h.R.y0 + h.R.y1) / 2 - kScreen.Px(30));
  }
  base::Time Local(int y, int mo, int d, int h = 0, int mi = 0) {
    return base::Time::FromCivil(absl::CivilSecond(y, mo, d, h, mi, 0), store_->Loc);
  }
  void AddDocument() {
    std::ofstream(dir_ / ("library/" + std::string(kUUID) + ".metadata")) << "{}";
    std::ofstream(dir_ / ("library/" + std::string(kUUID) + ".pdf")) << "%PDF";
  }

  // Monday 2 March 2026, 14:20 in Toronto.
  static inline const absl::Time kNow =
      absl::FromCivil(absl::CivilSecond(2026, 3, 2, 19, 20, 0), absl::UTCTimeZone());
  testing_util::TempDir dir_;
  std::unique_ptr<cal::Store> store_;
  RecordingDisplay display_;
  std::unique_ptr<App> app_;
  std::unique_ptr<AppPeer> peer_;
};

// Each calendar's line tells the state of its last sync; a calendar with two entries of the same
// name shows the later one.
TEST_F(NotebookScreenTest, CalendarStatusLines) {
  Open({{"Work", "https://w.example/w.ics"},
        {"Home", "https://h.example/h.ics"},
        {"Club", "https://c.example/c.ics"}},
       R"({"lastSync": "2026-03-02T19:00:00Z", "sources": [
            {"name": "Home", "ok": true, "events": 3, "when": "2026-03-02T18:00:00Z"},
            {"name": "Home", "ok": false, "error": "timed out", "events": 0,
             "when": "2026-03-02T19:00:00Z"},
            {"name": "Work", "ok": true, "events": 12, "when": "2026-03-02T19:15:00Z"}],
          "notebooks": {}})");
  struct Row {
    std::string name, line;
    ui::Color colour;
  };
  const Row rows[] = {
      {"Work", "12 events · synced 5 min ago", ui::Navy},
      {"Home", "Problem: timed out", ui::Red},
      {"Club", "Not synced yet", ui::NearBlack},
  };
  double y = 410;
  for (const Row& r : rows) {
    y += 64;
    EXPECT_TRUE(Shows(r.name, true, ui::Black, 60, y, 48)) << r.name;
    EXPECT_TRUE(Shows(r.line, false, r.colour, 60, y + 52, 38)) << r.name;
    y += 68;
  }
}

// "Remove" asks first: the same calendar's button becomes a wider red "Tap to remove"; any other
// tap cancels; a second tap on it removes the calendar.
TEST_F(NotebookScreenTest, RemoveAsksFirst) {
  Open({{"Work", "https://w.example/w.ics"}, {"Home", "https://h.example/h.ics"}});
  const double R = kScreen.W() - 60;
  auto remove = Hit("calRemove", 1);
  ASSERT_TRUE(remove);
  EXPECT_EQ(remove->R, kScreen.rect(R - 200, 474 + 68 + 64 - 58, 200, 84));
  EXPECT_EQ(Fill(*remove), ui::White);

  Tap(*remove);
  auto confirm = Hit("calRemove", 1);
  ASSERT_TRUE(confirm);
  EXPECT_EQ(confirm->R, kScreen.rect(R - 340, 474 + 68 + 64 - 58, 340, 84));
  EXPECT_EQ(Fill(*confirm), ui::Red);
  EXPECT_EQ(Hit("calRemove", 0)->R.x1 - Hit("calRemove", 0)->R.x0, kScreen.Px(200));

  Tap(*Hit("nbYear", 2027));  // any other tap cancels
  EXPECT_EQ(peer_->Notebook().confirmRemove, "");
  EXPECT_EQ(Hit("calRemove", 1)->R, remove->R);
  Tap(*Hit("calRemove", 0));
  Tap(*Hit("calRemove", 1));  // another calendar: asks again, removes nothing
  EXPECT_EQ(store_->Calendars().size(), 2u);
  Tap(*Hit("calRemove", 1));
  ASSERT_EQ(store_->Calendars().size(), 1u);
  EXPECT_EQ(store_->Calendars()[0].Name, "Work");
  EXPECT_FALSE(Hit("calRemove", 1));
}

TEST_F(NotebookScreenTest, SyncNowIsDisabledWhileBusyOrWithNothingLinked) {
  Open({});
  EXPECT_FALSE(Hit("sync")) << "no calendar linked";
  EXPECT_TRUE(Hit("nbBuild")) << "the build stays available";

  Open({{"Work", "https://w.example/w.ics"}});
  auto sync = Hit("sync");
  ASSERT_TRUE(sync);
  EXPECT_EQ(sync->R, kScreen.rect(kScreen.W() - 60 - 300, 310, 300, 96));

  peer_->SetSyncRunning(true);
  Redraw();
  EXPECT_FALSE(Hit("sync"));
  EXPECT_FALSE(Hit("nbBuild"));
  EXPECT_TRUE(Hit("calRemove", 0)) << "removal stays possible";
}

// The linking box: the page's addresses and code when it runs, otherwise the config.json hint.
// The box grows with its lines and everything below moves with it.
TEST_F(NotebookScreenTest, LinkingBox) {
  Open({{"Work", "https://w.example/w.ics"}});
  const double bt = 474 + 68 + 40;
  const double fitW = kScreen.W() - 120 - 56;  // lines are shortened to the box
  EXPECT_TRUE(Shows(ui::Fit(kScreen,
                            "To add a calendar, put its private iCal link in data/config.json "
                            "(see the README).",
                            false, 40, fitW),
                    false, ui::Black, 88, bt + 14 + 56, 40, 70, kScreen.W() - 70));
  const ui::PixelRect yearOff = Hit("nbYear", 2026)->R;

  WebState web = peer_->Web();
  web.webOn = true;
  web.webCode = "4821";
  peer_->SetWeb(web);
  Redraw();
  std::vector<std::string> addrs = webAddresses(8765);
  std::vector<std::string> lines = {"Add a calendar: on your phone or computer, open"};
  if (addrs.empty()) lines.push_back("(connect the tablet to Wi-Fi or USB first)");
  for (const std::string& a : addrs) lines.push_back("  " + a);
  lines.push_back("and paste the calendar's private iCal link. Code: 4821");
  for (size_t k = 1; k <= lines.size(); ++k) {
    const std::string& l = lines[k - 1];
    const bool address = l.starts_with("  ");
    const bool bold = address || k == lines.size();
    EXPECT_TRUE(Shows(ui::Fit(kScreen, l, bold, 40, fitW), bold, address ? ui::Navy : ui::Black, 88,
                      bt + 14 + 56.0 * k, 40, 70, kScreen.W() - 70))
        << l;
  }
  // One line became lines.size() lines: the year buttons moved down by 56 units per line more.
  const ui::PixelRect yearOn = Hit("nbYear", 2026)->R;
  EXPECT_NEAR(yearOn.y0 - yearOff.y0, kScreen.Px(56.0 * static_cast<double>(lines.size() - 1)), 1);
}

// The library line for the chosen year, and the build button that goes with it.
TEST_F(NotebookScreenTest, LibraryStateLines) {
  struct Case {
    const char* what;
    bool library, document;
    base::Time updated;  // zero: no record
    bool sameHash;
    std::string line;
    ui::Color colour;
    std::string button;  // empty: disabled
  };
  auto at = [](int d, int h, int mi) {
    return base::Time::FromCivil(absl::CivilSecond(2026, 3, d, h, mi, 0),
                                 absl::FixedTimeZone(-5 * 3600));
  };
  const Case cases[] = {
      {"no library",
       false,
       false,
       {},
       true,
       "Library folder not found: this only works on the tablet.",
       ui::Red,
       ""},
      {"not installed",
       true,
       false,
       {},
       true,
       "Not in your library yet",
       ui::Black,
       "Create notebook & restart screen"},
      {"record but document gone", true, false, at(2, 9, 7), true, "Not in your library yet",
       ui::Black, "Create notebook & restart screen"},
      {"built today, unchanged", true, true, at(2, 9, 7), true,
       "In your library · up to date (Mar 2, 09:07)", ui::Navy, "Update notebook & restart screen"},
      {"built today, meetings changed", true, true, at(2, 9, 7), false,
       "In your library · meetings changed since Mar 2, 09:07", ui::Red,
       "Update notebook & restart screen"},
      {"built yesterday", true, true, at(1, 23, 59), true,
       "In your library · meetings changed since Mar 1, 23:59", ui::Red,
       "Update notebook & restart screen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir_ / "library");
    std::filesystem::remove(dir_ / "state.json");
    Open({}, "", c.library);
    if (c.document) AddDocument();
    if (!c.updated.IsZero()) {
      std::string hash = c.sameHash ? cal::Fingerprint(store_->Events(), 2026, store_->Loc) : "x";
      ASSERT_TRUE(store_->SetNotebook(2026, {kUUID, "move", c.updated, hash}));
    }
    Redraw();
    auto year = Hit("nbYear", 2026);
    ASSERT_TRUE(year);
    const double ys = year->R.y0 / kScreen.Scale() + 174;
    EXPECT_TRUE(Shows(c.line, true, c.colour, 60, ys, 42, 40, kScreen.W() - 40));
    EXPECT_TRUE(Shows(fmt::format("Sized for the Paper Pro · {} pages", pdfgen::Pages(2026)), false,
                      ui::NearBlack, 60, ys + 90, 40, 40, kScreen.W() - 40));
    auto build = Hit("nbBuild");
    EXPECT_EQ(build.has_value(), !c.button.empty());
    if (build) {
      EXPECT_EQ(build->R, kScreen.rect(60, ys + 150, kScreen.W() - 120, 130));
    }
  }
}

// The year buttons offer this year and next; a notebook installed for next year counts only
// while that year is chosen. "nbBuild" swaps the button for the confirmation box; "Cancel" (or
// any other tap) brings it back.
TEST_F(NotebookScreenTest, YearsAndBuildConfirmation) {
  Open({});
  AddDocument();
  ASSERT_TRUE(store_->SetNotebook(2027, {kUUID, "paperpro", Local(2026, 3, 1, 8, 0),
                                         cal::Fingerprint(store_->Events(), 2027, store_->Loc)}));
  Redraw();
  auto y26 = Hit("nbYear", 2026), y27 = Hit("nbYear", 2027);
  ASSERT_TRUE(y26 && y27);
  EXPECT_FALSE(Hit("nbYear", 2025));
  EXPECT_FALSE(Hit("nbYear", 2028));
  EXPECT_EQ(Fill(*y26), ui::Black) << "the chosen year is Primary";
  EXPECT_EQ(Fill(*y27), ui::White);
  const double ys = y26->R.y0 / kScreen.Scale() + 174;
  EXPECT_TRUE(Shows("Not in your library yet", true, ui::Black, 60, ys, 42));

  Tap(*y27);
  EXPECT_TRUE(Shows("In your library · up to date (Mar 1, 08:00)", true, ui::Navy, 60, ys, 42));
  EXPECT_TRUE(Shows(fmt::format("Sized for the Paper Pro · {} pages", pdfgen::Pages(2027)), false,
                    ui::NearBlack, 60, ys + 90, 40));

  Tap(*Hit("nbBuild"));
  EXPECT_FALSE(Hit("nbBuild"));
  const double t = ys + 150, R = kScreen.W() - 60;
  auto cancel = Hit("back-nb"), go = Hit("nbGo");
  ASSERT_TRUE(cancel && go);
  EXPECT_EQ(cancel->R, kScreen.rect(90, t + 200, 300, 104));
  EXPECT_EQ(go->R, kScreen.rect(R - 30 - 420, t + 200, 420, 104));
  std::vector<std::string> warn =
      ui::Wrap(kScreen,
               "The reMarkable screen restarts for about 10 seconds so the library picks up the "
               "notebook. This app closes. Nothing else is touched.",
               false, 3, 42, kScreen.W() - 180);
  for (size_t k = 1; k <= warn.size(); ++k) {
    EXPECT_TRUE(Shows(warn[k - 1], false, ui::Black, 90, t + 20 + 58.0 * k, 42, 70, R - 10));
  }
  Tap(*cancel);
  EXPECT_TRUE(Hit("nbBuild"));
  EXPECT_FALSE(Hit("nbGo"));
  Tap(*Hit("nbBuild"));
  Tap(*Hit("nbYear", 2026));
  EXPECT_TRUE(Hit("nbBuild")) << "another tap closes the confirmation";
}

// The page the application serves: the tablet shows where it listens and the run's code, an
// addition made with that code lands in the store, reloads the meetings, starts a sync (whose
// result shows in the calendar's status line) and redraws; a removal redraws without a sync.
TEST_F(NotebookScreenTest, PageServedByTheAppChangesTheTablet) {
  // A feed server on 127.0.0.1 with one meeting on the store's today.
  httplib::Server feed;
  feed.Get("/work.ics", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:w1\r\nSUMMARY:Planning\r\n"
        "DTSTART:20260302T150000Z\r\nDTEND:20260302T160000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
        "text/calendar");
  });
  const int feedPort = feed.bind_to_any_port("127.0.0.1");
  std::thread feedThread = testing_util::Serve(feed);
  struct Stop {
    httplib::Server& s;
    std::thread& t;
    ~Stop() {
      s.stop();
      t.join();
    }
  } stopFeed{feed, feedThread};

  Open({});
  ASSERT_TRUE(app_->StartWeb("127.0.0.1", 0));
  const std::string code = peer_->Web().webCode;
  ASSERT_EQ(code.size(), 4u);
  EXPECT_GE(code, "1000");
  const int port = peer_->Web().webPort;
  ASSERT_GT(port, 0);
  Redraw();
  const double bt = 410 + 40, fitW = kScreen.W() - 176;
  EXPECT_TRUE(Shows(fmt::format("  http://127.0.0.1:{}", port), true, ui::Navy, 88,
                    bt + 14 + 56 * 2, 40, 70, kScreen.W() - 70))
      << "a page pinned to one address shows that address only";
  EXPECT_TRUE(Shows(
      ui::Fit(kScreen, "and paste the calendar's private iCal link. Code: " + code, true, 40, fitW),
      true, ui::Black, 88, bt + 14 + 56 * 3, 40, 70, kScreen.W() - 70));

  httplib::Client web("127.0.0.1", port);
  web.set_read_timeout(10, 0);
  const std::string link = fmt::format("http://127.0.0.1:{}/work.ics", feedPort);
  auto wrong = web.Post("/", httplib::Params{{"op", "add"},
                                             {"name", "Work"},
                                             {"url", link},
                                             {"code", code == "1000" ? "1001" : "1000"}});
  ASSERT_TRUE(wrong);
  EXPECT_TRUE(store_->Calendars().empty());

  int framesBefore;
  {
    absl::MutexLock lock(&display_.mu);
    framesBefore = display_.frames;
  }
  auto added = web.Post(
      "/",
      httplib::Params{{"op", "add"}, {"name", "Work"}, {"url", link}, {"code", " " + code + " "}});
  ASSERT_TRUE(added);
  EXPECT_NE(added->body.find("Added Work. The tablet is syncing it now."), std::string::npos);
  app_->WaitForBackground();
  ASSERT_EQ(store_->Calendars().size(), 1u);
  EXPECT_EQ(Titles(peer_->events()), std::vector<std::string>{"Planning"}) << "the sync ran";
  {
    absl::MutexLock lock(&display_.mu);
    EXPECT_GE(display_.frames, framesBefore + 2) << "redrawn on the change and after the sync";
  }
  EXPECT_TRUE(Shows("Work", true, ui::Black, 60, 474, 48));
  EXPECT_TRUE(Shows("1 events · synced just now", false, ui::Navy, 60, 474 + 52, 38));
  EXPECT_TRUE(Hit("calRemove", 0));

  auto removed = web.Post("/", httplib::Params{{"op", "remove"}, {"name", "Work"}, {"code", code}});
  ASSERT_TRUE(removed);
  app_->WaitForBackground();
  EXPECT_TRUE(store_->Calendars().empty());
  EXPECT_FALSE(Hit("calRemove", 0)) << "the tablet's list was redrawn";
  EXPECT_TRUE(Titles(peer_->events()).empty()) << "the calendar's meetings went with it";
}

// The panels the program runs on, at their default densities.
struct Panel {
  const char* name;
  ui::Screen screen;
  pdfgen::Device device;
};
const Panel kPanels[] = {
    {"Paper Pro", ui::Screen(1620, 2160, 0.8), pdfgen::PaperPro()},
    {"Paper Pro Move", ui::Screen(954, 1696, 0.95), pdfgen::Move()},
    {"1404 x 1872", ui::Screen(1404, 1872, 0.8), pdfgen::PaperPro()},
};

std::vector<cal::Calendar> Calendars(int n) {
  std::vector<cal::Calendar> out;
  for (int i = 0; i < n; ++i) {
    out.push_back({fmt::format("Calendar {}", i), fmt::format("https://c.example/{}.ics", i)});
  }
  return out;
}

// The rows [top, bottom) of the linking box in a frame: the longest run of its Navy border down
// the column just inside its left edge.
std::pair<int, int> LinkBoxRows(const ui::Image& img, const ui::Screen& screen) {
  const int x = screen.Px(61.5);
  std::pair<int, int> best{0, 0};
  for (int y = 0; y < img.H;) {
    if (img.Get(x, y) != ui::Navy) {
      ++y;
      continue;
    }
    int end = y;
    while (end < img.H && img.Get(x, end) == ui::Navy) ++end;
    if (end - y > best.second - best.first) best = {y, end};
    y = end;
  }
  return best;
}

// However many calendars are linked, on every panel: the linking box, the year buttons, the
// build button (and the confirmation box that replaces it) stay whole inside the panel, above
// the status bar, clear of the list and of each other; past what fits the list pages, and the
// pager reaches every calendar.
TEST_F(NotebookScreenTest, ManyCalendarsKeepTheNotebookSectionWhole) {
  for (const Panel& panel : kPanels) {
    for (int n : {1, 6, 12, 40}) {
      SCOPED_TRACE(fmt::format("{}, {} calendars", panel.name, n));
      const ui::Screen& sc = panel.screen;
      Open(Calendars(n), "", true, sc, panel.device);
      ASSERT_TRUE(app_->StartWeb("127.0.0.1", 0));
      Redraw();
      const int statusRule = sc.Px(sc.H() - 90 - 1);
      std::set<int> seen;
      bool paged = false;
      for (int page = 0; page < n + 1; ++page) {
        const ui::Image& img = display_.last;
        // The list: every calendar row shown, by its Remove button, and the pager.
        int listBottom = 0, row = 0;
        for (const ui::Hit& h : peer_->hits()) {
          if (h.Action == "calRemove") {
            seen.insert(h.Arg);
            EXPECT_TRUE(testing_util::Shows(
                [&img](int x, int y) { return testing_util::To565(img.Get(x, y)); }, sc,
                fmt::format("Calendar {}", h.Arg), true, ui::Black, 60, 410 + 64 + 132 * row++, 48))
                << "calendar " << h.Arg;
          }
          if (h.Action == "calRemove" || h.Action == "calsNext" || h.Action == "calsPrev") {
            listBottom = std::max(listBottom, h.R.y1);
          }
        }
        const auto [boxTop, boxBottom] = LinkBoxRows(img, sc);
        EXPECT_GT(boxBottom - boxTop, sc.Px(100)) << "the linking box is drawn";
        EXPECT_GT(boxTop, listBottom) << "the box lies below the list";
        auto year = Hit("nbYear", 2026), build = Hit("nbBuild");
        ASSERT_TRUE(year && build);
        EXPECT_GT(year->R.y0, boxBottom);
        EXPECT_GT(build->R.y0, year->R.y1);
        EXPECT_LT(build->R.y1, statusRule) << "the build button ends above the status bar";
        EXPECT_TRUE(Hit("calsNext").has_value() || Hit("calsPrev").has_value() ||
                    peer_->Notebook().calPage == 0);
        if (!Hit("calsNext")) break;
        paged = true;
        Tap(*Hit("calsNext"));
      }
      EXPECT_EQ(static_cast<int>(seen.size()), n) << "paging reaches every calendar";
      if (n == 1) {
        EXPECT_FALSE(paged);
      }
      if (n == 40) {
        EXPECT_TRUE(paged);
      }

      // The confirmation box, taller than the button, also ends above the status bar.
      Tap(*Hit("nbBuild"));
      auto go = Hit("nbGo"), cancel = Hit("back-nb");
      ASSERT_TRUE(go && cancel);
      EXPECT_LT(go->R.y1, statusRule);
      EXPECT_LT(cancel->R.y1, statusRule);
      const double boxBottom = cancel->R.y0 / sc.Scale() - 200 + 330;
      EXPECT_EQ(display_.last.Get(sc.Px(300), sc.Px(boxBottom - 2.5)), ui::Black)
          << "the box's bottom border is drawn";
      EXPECT_LT(sc.Px(boxBottom), statusRule);

      // Back through the pages to the first.
      Tap(*cancel);
      while (auto prev = Hit("calsPrev")) Tap(*prev);
      EXPECT_EQ(peer_->Notebook().calPage, 0);
      EXPECT_TRUE(Hit("calRemove", 0));
    }
  }
}

// A few calendars keep the screen as it was: no pager, the rows one after another. Many get the
// week screen's pager, "i of n" between its buttons; when removals empty the last page, the list
// shows the page before it.
TEST_F(NotebookScreenTest, PagerOnlyWhenNeeded) {
  Open(Calendars(3));
  EXPECT_FALSE(Hit("calsNext"));
  EXPECT_FALSE(Hit("calsPrev"));
  EXPECT_EQ(Hit("calRemove", 2)->R,
            kScreen.rect(kScreen.W() - 260, 410 + 2 * 132 + 64 - 58, 200, 84));

  Open(Calendars(40));
  auto pageText = [&](const std::string& text, const ui::Hit& next) {
    const double w = ui::TextWidth(kScreen, text, true, 42);
    return Shows(text, true, ui::Black, kScreen.W() / 2 - w / 2, next.R.y0 / kScreen.Scale() + 56,
                 42, kScreen.W() / 2 - 200, kScreen.W() / 2 + 200);
  };
  auto next = Hit("calsNext");
  ASSERT_TRUE(next);
  EXPECT_FALSE(Hit("calsPrev")) << "disabled on the first page";
  int pages = 1;
  while (auto n = Hit("calsNext")) {
    Tap(*n);
    ++pages;
  }
  ASSERT_GT(pages, 2);
  auto prev = Hit("calsPrev");
  ASSERT_TRUE(prev);
  EXPECT_EQ(prev->R.y0, next->R.y0) << "the pager stays put on the last, shorter page";
  EXPECT_TRUE(pageText(fmt::format("{} of {}", pages, pages), *prev));
  ASSERT_TRUE(Hit("calRemove", 39));
  int firstOnLast = 39;
  while (Hit("calRemove", firstOnLast - 1)) --firstOnLast;
  for (int i = 39; i >= firstOnLast; --i) {
    Tap(*Hit("calRemove", i));
    Tap(*Hit("calRemove", i));
  }
  ASSERT_EQ(static_cast<int>(store_->Calendars().size()), firstOnLast);
  EXPECT_TRUE(Hit("calRemove", firstOnLast - 1)) << "the page before, never an empty one";
  EXPECT_FALSE(Hit("calsNext"));
  EXPECT_TRUE(pageText(fmt::format("{} of {}", pages - 1, pages - 1), *Hit("calsPrev")));

  peer_->handle("back");
  peer_->HandleAndRedraw("notebook");
  EXPECT_TRUE(Hit("calRemove", 0)) << "the screen opens on the list's first page";
}

// A urlencoded POST to the page on 127.0.0.1:`port` from the loopback address `from`.
void PostFrom(int port, const char* from, const std::string& body) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &a.sin_addr);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  a.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const std::string req = fmt::format(
      "POST / HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: {}\r\n\r\n{}",
      port, body.size(), body);
  ASSERT_EQ(::send(fd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
  char buf[4096];
  while (::recv(fd, buf, sizeof buf, 0) > 0) {
  }
  ::close(fd);
}

// Wrong codes from many addresses replace the code: the linking box shows the new one at once.
TEST_F(NotebookScreenTest, ReplacedCodeIsShownAtOnce) {
  Open({});
  ASSERT_TRUE(app_->StartWeb("127.0.0.1", 0));
  const std::string code = peer_->Web().webCode;
  const int port = peer_->Web().webPort;
  const std::string wrong = code == "1000" ? "1001" : "1000";
  for (int i = 0; i < WebPage::kMaxWrongCodesAll; ++i) {
    const std::string from = fmt::format("127.0.2.{}", 10 + i / WebPage::kMaxWrongCodes);
    PostFrom(port, from.c_str(), "op=add&name=X&url=https%3A%2F%2Fx.example%2F&code=" + wrong);
  }
  const std::string now = peer_->Web().webCode;
  ASSERT_EQ(now.size(), 4u);
  EXPECT_NE(now, code);
  const double bt = 410 + 40, fitW = kScreen.W() - 176;
  EXPECT_TRUE(Shows(
      ui::Fit(kScreen, "and paste the calendar's private iCal link. Code: " + now, true, 40, fitW),
      true, ui::Black, 88, bt + 14 + 56 * 3, 40, 70, kScreen.W() - 70))
      << "redrawn with the new code, no tap needed";
}

// Wrong codes lock an address out on the page; the tablet's linking box says so at once, in red
// below the code, with the minutes rounded up.
TEST_F(NotebookScreenTest, LockoutShownInTheLinkingBox) {
  Open({});
  ASSERT_TRUE(app_->StartWeb("127.0.0.1", 0));
  const std::string code = peer_->Web().webCode;
  const int port = peer_->Web().webPort;
  Redraw();
  const std::string wrong = code == "1000" ? "1001" : "1000";
  const double bt = 410 + 40;
  const std::string line = "Changes are locked for 5 min after wrong codes.";
  for (int i = 0; i < WebPage::kMaxWrongCodes - 1; ++i) {
    PostFrom(port, "127.0.3.1", "op=add&name=X&url=https%3A%2F%2Fx.example%2F&code=" + wrong);
  }
  EXPECT_FALSE(Shows(line, false, ui::Red, 88, bt + 14 + 56 * 4, 40, 70, kScreen.W() - 70))
      << "not locked yet";
  int frames;
  {
    absl::MutexLock lock(&display_.mu);
    frames = display_.frames;
  }
  PostFrom(port, "127.0.3.1", "op=add&name=X&url=https%3A%2F%2Fx.example%2F&code=" + wrong);
  {
    absl::MutexLock lock(&display_.mu);
    EXPECT_GT(display_.frames, frames) << "the lockout redraws the tablet";
  }
  EXPECT_TRUE(Shows(line, false, ui::Red, 88, bt + 14 + 56 * 4, 40, 70, kScreen.W() - 70))
      << "shown without a tap";
  EXPECT_TRUE(Shows(ui::Fit(kScreen, "and paste the calendar's private iCal link. Code: " + code,
                            true, 40, kScreen.W() - 176),
                    true, ui::Black, 88, bt + 14 + 56 * 3, 40, 70, kScreen.W() - 70))
      << "the code stays";
}

// The page's lockout as the tablet reads it: the longest time left of any locked address, none
// once every lockout ran out.
TEST_F(NotebookScreenTest, LongestRemainingLockout) {
  Open({});
  absl::Time now = absl::FromUnixSeconds(1'800'000'000);
  WebPage page({.store = store_.get(),
                .newCode = [] { return std::string("4821"); },
                .now = [&now] { return now; }});
  const WebForm form{"add", "X", "https://x.example/", "1111"};
  auto lock = [&](const std::string& from) {
    for (int i = 0; i < WebPage::kMaxWrongCodes; ++i) page.Answer(true, form, from);
  };
  EXPECT_EQ(page.Lockout(), absl::ZeroDuration());
  lock("10.0.0.1");
  EXPECT_EQ(page.Lockout(), WebPage::kLockout);
  now += absl::Minutes(3);
  lock("10.0.0.2");
  now += absl::Minutes(1);
  EXPECT_EQ(page.Lockout(), WebPage::kLockout - absl::Minutes(1)) << "the later one's";
  now += absl::Minutes(4);
  EXPECT_EQ(page.Lockout(), absl::ZeroDuration()) << "both ran out";
}

// The linking box has as much room below its last line's ink as above its first line's, on
// every panel, with one line, with the page's lines and with a lockout line ending in a
// descender.
TEST_F(NotebookScreenTest, LinkingBoxPadding) {
  for (const Panel& panel : kPanels) {
    for (int lines : {1, 3, 4}) {
      SCOPED_TRACE(fmt::format("{}, {} lines", panel.name, lines));
      const ui::Screen& sc = panel.screen;
      Open({}, "", true, sc, panel.device);
      if (lines > 1) {
        ASSERT_TRUE(app_->StartWeb("127.0.0.1", 0));
        if (lines == 4) {
          const std::string wrong = peer_->Web().webCode == "1000" ? "1001" : "1000";
          for (int i = 0; i < WebPage::kMaxWrongCodes; ++i) {
            PostFrom(peer_->Web().webPort, "127.0.3.2",
                     "op=add&name=X&url=https%3A%2F%2Fx.example%2F&code=" + wrong);
          }
        }
      }
      Redraw();
      const ui::Image& img = display_.last;
      const auto [top, bottom] = LinkBoxRows(img, sc);
      const int border = sc.Px(3);
      int first = -1, last = -1;
      for (int y = top + border; y < bottom - border; ++y) {
        for (int x = sc.Px(70); x < sc.Px(sc.W() - 70); ++x) {
          if (img.Get(x, y) == ui::White) continue;
          if (first < 0) first = y;
          last = y;
          break;
        }
      }
      ASSERT_GE(first, 0);
      const int above = first - (top + border), below = (bottom - border) - (last + 1);
      EXPECT_NEAR(above, below, 2) << "above " << above << " px, below " << below << " px";
    }
  }
}

// A sync problem line names the calendars that failed; removing them, on the page or on the
// tablet, takes them out of it at once: only calendars still linked are named, and the line
// goes with the last of them.
TEST_F(NotebookScreenTest, SyncProblemFollowsTheList) {
  // Nothing listens on port 1 of 127.0.0.1: every fetch fails at once.
  const std::vector<cal::Calendar> cals = {{"Work", "http://127.0.0.1:1/work.ics"},
                                           {"Home", "http://127.0.0.1:1/home.ics"}};
  auto syncFails = [&] {
    peer_->handle("sync");
    app_->WaitForBackground();
    Redraw();
    ASSERT_TRUE(peer_->msgErr());
    ASSERT_TRUE(peer_->msg().starts_with("Sync problem: Work: ")) << peer_->msg();
    ASSERT_NE(peer_->msg().find("; Home: "), std::string::npos) << peer_->msg();
  };
  auto homeProblem = [&] {
    for (const cal::SourceStatus& s : store_->Status().second) {
      if (s.Name == "Home") return "Sync problem: Home: " + s.Error;
    }
    return std::string("none");
  };
  const double statusY = kScreen.H() - 38;

  // On the page.
  Open(cals);
  ASSERT_TRUE(app_->StartWeb("127.0.0.1", 0));
  syncFails();
  const std::string code = peer_->Web().webCode;
  const int port = peer_->Web().webPort;
  PostFrom(port, "127.0.0.1", "op=remove&name=Work&code=" + code);
  EXPECT_EQ(peer_->msg(), homeProblem());
  EXPECT_TRUE(Shows(ui::Fit(kScreen, homeProblem(), true, 34, kScreen.W() - 120), true, ui::Red, 60,
                    statusY, 34, 40, kScreen.W() - 40))
      << "redrawn without Work, no tap needed";
  PostFrom(port, "127.0.0.1", "op=remove&name=Home&code=" + code);
  EXPECT_EQ(peer_->msg(), "");
  EXPECT_TRUE(
      Shows("No calendars linked", false, ui::Black, 60, statusY, 34, 40, kScreen.W() - 40));

  // A line something else replaced is left alone.
  ASSERT_TRUE(store_->SetCalendars(cals));
  syncFails();
  peer_->handle("add");
  peer_->handle("save");
  ASSERT_EQ(peer_->msg(), "Type a title first");
  PostFrom(port, "127.0.0.1", "op=remove&name=Work&code=" + code);
  EXPECT_EQ(peer_->msg(), "Type a title first");

  // On the tablet: the removal's own line replaces it.
  Open(cals);
  syncFails();
  Tap(*Hit("calRemove", 0));
  Tap(*Hit("calRemove", 0));
  EXPECT_EQ(peer_->msg(), "Removed calendar Work");
  EXPECT_TRUE(
      Shows("Removed calendar Work", true, ui::Black, 60, statusY, 34, 40, kScreen.W() - 40));
  EXPECT_TRUE(
      Shows(ui::Fit(kScreen, "Problem: " + homeProblem().substr(20), false, 38, kScreen.W() - 480),
            false, ui::Red, 60, 474 + 52, 38))
      << "Home's own problem stays in its row";
}

// A second program (or anything else) holding the port: StartWeb fails and the page stays off.
TEST_F(NotebookScreenTest, PortTakenLeavesThePageOff) {
  httplib::Server other;
  const int port = other.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  Open({});
  base::Status st = app_->StartWeb("127.0.0.1", port);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message().find(std::to_string(port)), std::string::npos)
      << st.error().message();
  Redraw();
  EXPECT_TRUE(Shows(ui::Fit(kScreen,
                            "To add a calendar, put its private iCal link in data/config.json "
                            "(see the README).",
                            false, 40, kScreen.W() - 176),
                    false, ui::Black, 88, 410 + 40 + 14 + 56, 40, 70, kScreen.W() - 70));
}

// The sharing button sits in the year buttons' row, to their right (the section grows no taller,
// so the calendar list keeps its room), and tells the setting. A tap flips it in state.json;
// turning it off ends the sessions of the calendar page's notes at once.
TEST_F(NotebookScreenTest, ShareNotesButton) {
  Open({});
  ASSERT_TRUE(app_->StartWeb("127.0.0.1", 0));
  Redraw();
  auto shows = [&](const std::string& label) {
    std::optional<ui::Hit> h = Hit("nbShare");
    if (!h) return ::testing::AssertionFailure() << "no button";
    ui::Canvas want = ui::NewCanvas(kScreen);
    want.Button(label, ui::Plain, "nbShare", 0, 580, h->R.y0 / kScreen.Scale(),
                kScreen.W() - 60 - 580, 104);
    for (int y = h->R.y0; y < h->R.y1; ++y) {
      for (int x = h->R.x0; x < h->R.x1; ++x) {
        if (want.Img.Get(x, y) != display_.last.Get(x, y)) {
          return ::testing::AssertionFailure() << label << " differs at " << x << "," << y;
        }
      }
    }
    return ::testing::AssertionSuccess();
  };
  auto share = Hit("nbShare"), year = Hit("nbYear", 2026);
  ASSERT_TRUE(share && year);
  EXPECT_EQ(share->R, kScreen.rect(580, year->R.y0 / kScreen.Scale(), kScreen.W() - 60 - 580, 104));
  EXPECT_TRUE(shows("Share notes on the calendar page: Off"));
  EXPECT_FALSE(store_->ShareNotes());

  httplib::Client web("127.0.0.1", peer_->Web().webPort);
  Tap(*share);
  app_->WaitForBackground();
  EXPECT_TRUE(store_->ShareNotes());
  EXPECT_TRUE(shows("Share notes on the calendar page: On"));
  auto signIn =
      web.Post("/notes", "code=" + peer_->Web().webCode, "application/x-www-form-urlencoded");
  ASSERT_TRUE(signIn);
  ASSERT_EQ(signIn->status, 303);
  const std::string set = signIn->get_header_value("Set-Cookie");
  const httplib::Headers cookie{{"Cookie", set.substr(0, set.find(';'))}};
  auto list = web.Get("/notes", cookie);
  ASSERT_TRUE(list);
  EXPECT_NE(list->body.find(kNotesNone), std::string::npos);

  Tap(*Hit("nbShare"));
  app_->WaitForBackground();
  EXPECT_FALSE(store_->ShareNotes());
  EXPECT_TRUE(shows("Share notes on the calendar page: Off"));
  ASSERT_TRUE(store_->SetShareNotes(true));
  list = web.Get("/notes", cookie);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->body.find(kNotesNone), std::string::npos) << "the session ended with the option";
  EXPECT_NE(list->body.find("name=\"code\""), std::string::npos);
}

}  // namespace
}  // namespace app
