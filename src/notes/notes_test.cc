// Notes off the tablet on a library folder made here: an installed notebook whose pages carry
// lines files written by the ink module's test encoder, and one real tablet file.
#include "notes/notes.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/file.h"
#include "cal/days.h"
#include "ink/test_encoder.h"
#include "pdfgen/pdf_objects.h"
#include "pdfgen/tool_runner.h"
#include "testing/png_decode.h"
#include "testing/temp_dir.h"
#include "testing/testdata.h"

namespace notes {
namespace {

using namespace ink::testenc;
using pdfgen::readers::RunOut;
using pdfgen::readers::RunTool;

constexpr char kUUID[] = "0a1b2c3d-4e5f-4a6b-8c7d-0123456789ab";

// Monday 16 March 2026, 12:00 UTC.
const absl::Time kNow =
    absl::FromCivil(absl::CivilSecond(2026, 3, 16, 12, 0, 0), absl::UTCTimeZone());

class NotesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir_ / "config.json") << R"({"timezone": "UTC", "weekStart": "monday"})";
    auto s = cal::Store::Open(dir_ / "data", {.now = [] { return kNow; }});
    ASSERT_TRUE(s);
    store_ = std::move(*s);
    std::filesystem::create_directories(Lib() / kUUID);
    std::ofstream(Lib() / (std::string(kUUID) + ".metadata")) << R"({"deleted": false})";
    std::ofstream(Lib() / (std::string(kUUID) + ".pdf")) << "%PDF-1.7";
    std::string pages;
    for (int i = 0; i < pdfgen::Pages(2026); ++i)
      pages += fmt::format("{}\"p{}\"", i ? "," : "", i);
    std::ofstream(Lib() / (std::string(kUUID) + ".content")) << "{\"pages\": [" << pages << "]}";
    ASSERT_TRUE(store_->SetNotebook(2026, {.UUID = kUUID, .Device = "paperpro"}));
    src_ = {.store = store_.get(), .libDir = Lib().string(), .device = device_};
  }

  std::filesystem::path Lib() const { return dir_ / "library"; }
  base::Time At(int m, int d, int h = 0, int mi = 0) const {
    return base::Time::FromCivil(absl::CivilSecond(2026, m, d, h, mi, 0), store_->Loc);
  }
  std::string Meeting(const std::string& title, int m, int d, int h, int minutes,
                      bool allDay = false) {
    cal::Event e{.Title = title, .Start = At(m, d, h), .End = At(m, d, h, minutes)};
    e.AllDay = allDay;
    EXPECT_TRUE(store_->SaveLocal(e));
    for (const cal::Event& x : store_->Events()) {
      if (x.Title == title) return x.ID;
    }
    return "";
  }
  std::filesystem::path PageFile(int m, int d, bool meet) const {
    const int i = absl::GetYearDay(absl::CivilDay(2026, m, d)) - 1;
    return Lib() / kUUID /
           fmt::format("p{}.rm", meet ? pdfgen::MeetingsPageIndex(i) : pdfgen::DayPageIndex(i));
  }
  void Write(int m, int d, bool meet, const std::string& lines) {
    std::ofstream(PageFile(m, d, meet), std::ios::binary) << Header() + lines;
  }
  // Page-pixel points (from the page's left edge) of a zig-zag over the middle of a rectangle
  // in page points: x from 20% to 80% of its width, y between 30% and 70% of its height.
  std::vector<std::pair<double, double>> ZigZag(const pdfgen::Rect& r) const {
    const double k = device_.PxPerPt();
    std::vector<std::pair<double, double>> pts;
    for (int i = 0; i <= 10; ++i) {
      pts.push_back({k * (r.X + r.W * (0.2 + 0.06 * i)), k * (r.Y + r.H * (i % 2 ? 0.3 : 0.7))});
    }
    return pts;
  }
  std::string Stroke(const std::vector<std::pair<double, double>>& pts, uint32_t color = 0) const {
    std::vector<Pt> out;
    for (auto [x, y] : pts) {
      out.push_back({float(x - device_.WPx / 2.0), float(y), 3, 0.6f});
    }
    return Line(2, color, out);
  }
  pdfgen::Rect Block(int i) const { return pdfgen::Places(device_).Blocks[i]; }

  testing_util::TempDir dir_;
  std::unique_ptr<cal::Store> store_;
  pdfgen::Device device_ = pdfgen::PaperPro();
  Source src_;
};

std::vector<std::string> Keys(const std::vector<Entry>& list) {
  std::vector<std::string> out;
  for (const Entry& e : list) out.push_back(e.err.empty() ? e.Key() : e.Key() + " ! " + e.err);
  return out;
}

// The list holds exactly the meetings whose block carries ink and the notes pages with ink, of
// the last 14 days, newest first; a meeting without ink, an all-day meeting, ink in a block no
// meeting holds and anything older than 14 days stay out.
TEST_F(NotesTest, ListShowsExactlyTheMeetingsWithInk) {
  const std::string standup = Meeting("Standup", 3, 10, 9, 15);
  const std::string budget = Meeting("Budget review", 3, 10, 10, 60);
  Meeting("Offsite", 3, 10, 0, 0, true);
  const std::string planning = Meeting("Planning", 3, 16, 14, 30);
  const std::string old = Meeting("Old", 3, 2, 10, 30);  // 15 days back: out of the list
  // 10 March: Standup has block 0 and no ink, Budget review block 1 with ink; block 3 is
  // written in but no meeting has it.
  Write(3, 10, true, Stroke(ZigZag(Block(1))) + Stroke(ZigZag(Block(3))));
  Write(3, 16, true, Stroke(ZigZag(Block(0))));
  Write(3, 2, true, Stroke(ZigZag(Block(0))));
  // 12 March's notes page carries ink; 11 March's only a stroke above the body (the header).
  Write(3, 12, false, Stroke(ZigZag(pdfgen::Layout(device_).first.Notes)));
  Write(3, 11, false, Stroke({{100, 20}, {400, 30}}));

  EXPECT_EQ(Keys(List(src_, base::Time(kNow, store_->Loc))),
            (std::vector<std::string>{planning, "2026-03-12", budget}));
  (void)standup;
  (void)old;
}

// Days whose year has no notebook in the library list nothing; a notebook moved to the trash
// counts as gone.
TEST_F(NotesTest, NoNotebookListsNothing) {
  Meeting("Planning", 3, 16, 14, 30);
  Write(3, 16, true, Stroke(ZigZag(Block(0))));
  std::ofstream(Lib() / (std::string(kUUID) + ".metadata")) << R"({"parent": "trash"})";
  EXPECT_TRUE(List(src_, base::Time(kNow, store_->Loc)).empty());
  auto n = DayNotes(src_, absl::CivilDay(2026, 3, 16));
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().message(), "no Almara 2026 notebook in the library");
}

// A meeting's picture: the renderer's ink where the strokes are, and none anywhere else (only
// white paper and the grey outline of the block).
TEST_F(NotesTest, PictureHasInkOnlyWhereTheStrokesAre) {
  const std::string id = Meeting("Budget review", 3, 10, 10, 60);
  const std::vector<std::pair<double, double>> pts = ZigZag(Block(0));
  // A stroke on another block of the page belongs to no meeting shown here.
  Write(3, 10, true, Stroke(pts) + Stroke(ZigZag(Block(2))));
  auto n = MeetingNotes(src_, id);
  ASSERT_TRUE(n) << n.error().message();
  ASSERT_EQ(n->strokes.size(), 1u);
  auto png = Picture(*n);
  ASSERT_TRUE(png) << png.error().message();
  const testing_util::RGBImage img = testing_util::DecodePNG(*png);
  ASSERT_EQ(img.w, kPictureWidth);
  const double zoom = kPictureWidth / n->area.W;
  ASSERT_EQ(img.h, std::lround(n->area.H * zoom));

  // Every stroke point is drawn black.
  for (auto [x, y] : pts) {
    const int px = int((x - n->area.X) * zoom), py = int((y - n->area.Y) * zoom);
    const uint8_t* p = img.At(px, py);
    EXPECT_EQ(p[0] + p[1] + p[2], 0) << "ink missing at " << px << "," << py;
  }
  // No ink outside the stroke's reach (its span plus the pen's radius).
  double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
  for (auto [x, y] : pts) {
    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
  const double reach = 4;  // pixels: the disc radius at this zoom, rounded up, and one more
  int inkOutside = 0, ink = 0;
  for (int y = 0; y < img.h; ++y) {
    for (int x = 0; x < img.w; ++x) {
      const uint8_t* p = img.At(x, y);
      const bool white = p[0] == 255 && p[1] == 255 && p[2] == 255;
      const bool outline = p[0] == 105 && p[1] == 105 && p[2] == 105;
      if (white || outline) continue;
      ++ink;
      const bool near =
          x >= (x0 - n->area.X) * zoom - reach && x <= (x1 - n->area.X) * zoom + reach &&
          y >= (y0 - n->area.Y) * zoom - reach && y <= (y1 - n->area.Y) * zoom + reach;
      inkOutside += !near;
    }
  }
  EXPECT_GT(ink, 500);
  EXPECT_EQ(inkOutside, 0);
}

// A meeting's PDF: readers accept it, its title, time and calendar are text, and its strokes
// are paths at the places of their points.
TEST_F(NotesTest, PdfHasTheTitleAsTextAndTheStrokesAsPaths) {
  const std::string id = Meeting("Budget review Q3 ünd Ω", 3, 10, 10, 60);
  const std::vector<std::pair<double, double>> pts = ZigZag(Block(0));
  Write(3, 10, true, Stroke(pts, 6));  // blue
  auto n = MeetingNotes(src_, id);
  ASSERT_TRUE(n) << n.error().message();
  auto pdf = Pdf(*n);
  ASSERT_TRUE(pdf) << pdf.error().message();
  testing_util::TempDir tmp;
  const std::string file = tmp / "notes.pdf";
  ASSERT_TRUE(base::WriteFileAtomic(file, *pdf));

  auto check = RunTool("qpdf --check " + file);
  EXPECT_EQ(check.status, 0) << check.out;
  auto text = RunOut("pdftotext -layout " + file + " -");
  ASSERT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("Budget review Q3 ünd Ω"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Tuesday, March 10, 2026 · 10:00–11:00"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Calendar: Local"), std::string::npos) << text.out;

  // The page content, uncompressed: the stroke is one blue path through its points, in page
  // points from the area's corner (36 + 74 points down), PDF's y upwards.
  auto qdf = RunOut("qpdf --qdf --object-streams=disable " + file + " -");
  ASSERT_EQ(qdf.status, 0);
  EXPECT_NE(qdf.out.find("0 0.157 0.608 RG"), std::string::npos);
  EXPECT_NE(qdf.out.find("1 J 1 j"), std::string::npos);
  const double k = device_.PxPerPt();
  const double pageH = 36 + 74 + n->area.H / k + 36;
  for (size_t i = 0; i < pts.size(); ++i) {
    const std::string xy = pdfgen::pdf::Num(36 + (pts[i].first - n->area.X) / k) + " " +
                           pdfgen::pdf::Num(pageH - (36 + 74 + (pts[i].second - n->area.Y) / k));
    EXPECT_NE(qdf.out.find(xy + (i == 0 ? " m" : " l")), std::string::npos) << xy;
  }
}

// A page file too large for the reader gives its error as text, in the list and for the
// meeting, and nothing crashes or reads it.
TEST_F(NotesTest, PageOverTheReaderLimitIsAnErrorText) {
  const std::string id = Meeting("Budget review", 3, 10, 10, 60);
  Write(3, 10, true, "");
  ASSERT_EQ(::truncate(PageFile(3, 10, true).c_str(), off_t{65} << 20), 0);  // sparse
  std::vector<Entry> list = List(src_, base::Time(kNow, store_->Loc));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_FALSE(list[0].err.empty());
  auto n = MeetingNotes(src_, id);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().message(), list[0].err);
  EXPECT_NE(n.error().message().find("larger than 67108864 bytes"), std::string::npos)
      << n.error().message();
}

// A damaged page reads as the lines reader's error; a meeting that is not there, an all-day
// one and a day in a year without a notebook are told apart.
TEST_F(NotesTest, LookupErrors) {
  const std::string id = Meeting("Budget review", 3, 10, 10, 60);
  const std::string allDay = Meeting("Offsite", 3, 11, 0, 0, true);
  Write(3, 10, true, "");
  std::ofstream(PageFile(3, 10, true)) << "not ink at all";
  struct Case {
    std::function<base::Result<Notes>()> get;
    const char* err;
  } cases[] = {
      {[&] { return MeetingNotes(src_, id); }, "not a reMarkable lines file"},
      {[&] { return MeetingNotes(src_, "nope"); }, "no meeting with that ID"},
      {[&] { return MeetingNotes(src_, allDay); }, "no meeting with that ID"},
      {[&] { return DayNotes(src_, absl::CivilDay(2027, 1, 5)); },
       "no Almara 2027 notebook in the library"},
  };
  for (const Case& c : cases) {
    auto n = c.get();
    ASSERT_FALSE(n) << c.err;
    EXPECT_EQ(n.error().message(), c.err);
  }
  for (const char* bad : {"2026-02-30", "2026-3-01", "20260301xx", "", "2026-03-1x"}) {
    EXPECT_FALSE(ParseDay(bad)) << bad;
  }
  EXPECT_EQ(ParseDay("2026-03-01"), absl::CivilDay(2026, 3, 1));
}

// A real tablet file as a day's notes page: listed, and drawn.
TEST_F(NotesTest, RealTabletPage) {
  ALMARA_SHARED_TESTDATA(data, "a real tablet page as notes");
  std::filesystem::copy_file(data + "/rm/rmscene__Color_and_tool_v3.14.4.rm",
                             PageFile(3, 12, false));
  std::vector<Entry> list = List(src_, base::Time(kNow, store_->Loc));
  ASSERT_EQ(Keys(list), std::vector<std::string>{"2026-03-12"});
  auto n = DayNotes(src_, absl::CivilDay(2026, 3, 12));
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_FALSE(n->strokes.empty());
  auto png = Picture(*n);
  ASSERT_TRUE(png);
  const testing_util::RGBImage img = testing_util::DecodePNG(*png);
  int ink = 0;
  for (size_t i = 0; i + 2 < img.rgb.size(); i += 3) {
    ink += !(img.rgb[i] == 255 && img.rgb[i + 1] == 255 && img.rgb[i + 2] == 255) &&
           !(img.rgb[i] == 105 && img.rgb[i + 1] == 105 && img.rgb[i + 2] == 105);
  }
  EXPECT_GT(ink, 100);
  auto pdf = Pdf(*n);
  ASSERT_TRUE(pdf);
}

// The cache keeps the last 20 pictures, hands the same bytes back for an unchanged page, and
// draws again when the page changed.
TEST_F(NotesTest, PictureCacheIsBounded) {
  const std::string id = Meeting("Budget review", 3, 10, 10, 60);
  Write(3, 10, true, Stroke(ZigZag(Block(0))));
  PictureCache cache;
  auto n = MeetingNotes(src_, id);
  ASSERT_TRUE(n);
  auto a = cache.Get(*n), b = cache.Get(*n);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->get(), b->get()) << "drawn once";
  Notes changed = *n;
  changed.modified = changed.modified + absl::Seconds(1);
  auto c = cache.Get(changed);
  ASSERT_TRUE(c);
  EXPECT_NE(a->get(), c->get());
  for (int i = 0; i < 30; ++i) {
    Notes other = *n;
    other.entry.meeting.ID = fmt::format("m{}", i);
    ASSERT_TRUE(cache.Get(other));
  }
  EXPECT_EQ(cache.Size(), PictureCache::kMaxPictures);
}

}  // namespace
}  // namespace notes
