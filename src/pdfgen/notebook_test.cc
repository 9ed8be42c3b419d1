// Whole notebooks, read back with independent readers: qpdf checks the file and lists links and
// outlines, poppler extracts the text and renders pages.
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <regex>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/file.h"
#include "base/time.h"
#include "pdfgen/pdfgen.h"
#include "pdfgen/tool_runner.h"
#include "testing/temp_dir.h"

namespace pdfgen {
namespace {

using readers::RunOut;
using readers::RunTool;

absl::TimeZone Toronto() { return *base::LoadZone("America/Toronto"); }

cal::Event Ev(std::string title, absl::CivilSecond start, int minutes, bool allDay = false) {
  static int next = 0;
  cal::Event e;
  e.ID = "id" + std::to_string(++next);
  e.Title = std::move(title);
  e.Start = base::Time::FromCivil(start, Toronto());
  e.End = e.Start + absl::Minutes(minutes);
  e.AllDay = allDay;
  e.Source = "Work";
  return e;
}

// A title in Chinese, Korean and emoji: none of it is in DejaVu.
const std::string kWorldTitle = "\u9879\u76EE\u4F1A\u8BAE \U0001F389 \uC8FC\uAC04 \uD68C\uC758";

// One word of a page as poppler finds it, in points from the page's top-left corner.
struct Word {
  double x0, y0, x1, y1;
  std::string text;
};

// The words of pages first..last (1-based), from pdftotext's bounding boxes.
std::vector<std::vector<Word>> WordsOf(const std::string& path, int first, int last) {
  std::string xml =
      RunOut(fmt::format("pdftotext -enc UTF-8 -bbox -f {} -l {} {} -", first, last, path)).out;
  std::vector<std::vector<Word>> pages;
  for (size_t at = 0; (at = xml.find('<', at)) != std::string::npos; ++at) {
    if (xml.compare(at, 6, "<page ") == 0) pages.emplace_back();
    if (xml.compare(at, 6, "<word ") != 0 || pages.empty()) continue;
    Word w{};
    auto attr = [&](const char* name) {
      size_t p = xml.find(std::string(name) + "=\"", at);
      return std::stod(xml.substr(p + std::strlen(name) + 2));
    };
    w.x0 = attr("xMin"), w.y0 = attr("yMin"), w.x1 = attr("xMax"), w.y1 = attr("yMax");
    size_t open = xml.find('>', at) + 1;
    w.text = xml.substr(open, xml.find("</word>", open) - open);
    pages.back().push_back(w);
  }
  return pages;
}

struct Link {
  Rect r;  // top-left page coordinates
  int page;
  double y;  // from the top of the target page
};

// One generated notebook and what the readers say about it.
struct Book {
  Device dev;
  int year = 0;
  std::string path;
  std::string check;  // qpdf --check output
  int checkStatus = -1;
  nlohmann::json outlines;
  std::vector<std::vector<Link>> links;  // by page index
  std::vector<std::string> text;         // by page index
  std::vector<std::string> contents;     // content stream object of each page ("12 0 R")

  // The page's content stream, uncompressed.
  std::string Content(int page) const {
    std::string num = contents[page].substr(0, contents[page].find(' '));
    return RunOut("qpdf --show-object=" + num + " --filtered-stream-data " + path).out;
  }
  std::map<std::string, std::string> ids;

  // The link whose rectangle is r (to within rounding), if any.
  std::optional<Link> LinkAt(int page, const Rect& r) const {
    for (const Link& l : links[page]) {
      if (std::abs(l.r.X - r.X) < 0.01 && std::abs(l.r.Y - r.Y) < 0.01 &&
          std::abs(l.r.W - r.W) < 0.01 && std::abs(l.r.H - r.H) < 0.01)
        return l;
    }
    return std::nullopt;
  }
  bool LinksTo(int page, int target) const {
    for (const Link& l : links[page])
      if (l.page == target) return true;
    return false;
  }
};

class NotebookTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new testing_util::TempDir();
    wideBook = Make(PaperProOptions(), *dir, "wide.pdf");
    narrowBook = Make(MoveOptions(), *dir, "narrow.pdf");
  }
  static void TearDownTestSuite() {
    delete wideBook;
    delete narrowBook;
    delete dir;
  }

  // A leap year on the wide profile, weeks from Monday, with a busy January and March.
  static Options PaperProOptions() {
    Options o;
    o.Year = 2028;
    o.Device = PaperPro();
    o.Loc = Toronto();
    o.FirstDay = cal::Weekday::kMonday;
    o.Today = base::Time::FromCivil(absl::CivilSecond(2028, 1, 10, 10, 0, 0), Toronto());
    o.Updated = base::Time::FromCivil(absl::CivilSecond(2028, 3, 5, 9, 7, 0), Toronto());
    for (int j = 1; j <= 8; ++j)
      o.Events.push_back(
          Ev("Meet " + std::to_string(j), absl::CivilSecond(2028, 1, 10, 7 + j, 0, 0), 30));
    o.Events.push_back(Ev("Holiday", absl::CivilSecond(2028, 1, 11, 0, 0, 0), 24 * 60, true));
    o.Events.push_back(Ev("Standup", absl::CivilSecond(2028, 1, 11, 9, 0, 0), 15));
    o.Events.push_back(Ev("Leap meeting", absl::CivilSecond(2028, 2, 29, 14, 0, 0), 60));
    for (int j = 1; j <= 7; ++j)
      o.Events.push_back(
          Ev("Seven " + std::to_string(j), absl::CivilSecond(2028, 3, 6, 7 + j, 0, 0), 30));
    for (int j = 1; j <= 8; ++j)
      o.Events.push_back(
          Ev("Eight " + std::to_string(j), absl::CivilSecond(2028, 3, 7, 7 + j, 0, 0), 30));
    o.Events.push_back(Ev("Old meeting", absl::CivilSecond(2027, 12, 31, 9, 0, 0), 30));
    o.Events.push_back(Ev("Year end", absl::CivilSecond(2028, 12, 31, 9, 0, 0), 30));
    o.Events.push_back(Ev(kWorldTitle, absl::CivilSecond(2028, 4, 12, 10, 0, 0), 60));
    cal::Sort(o.Events);
    return o;
  }

  // A common year on the narrow profile, weeks from Sunday, with the application's slot
  // callbacks on 14 July.
  static Options MoveOptions() {
    Options o;
    o.Year = 2027;
    o.Device = Move();
    o.Loc = Toronto();
    o.FirstDay = cal::Weekday::kSunday;
    o.Updated = base::Time::FromCivil(absl::CivilSecond(2027, 1, 2, 18, 30, 0), Toronto());
    cal::Event a = Ev("Row A", absl::CivilSecond(2027, 7, 14, 9, 0, 0), 30);
    cal::Event b = Ev("Row B", absl::CivilSecond(2027, 7, 14, 10, 0, 0), 30);
    cal::Event c = Ev("Row C", absl::CivilSecond(2027, 7, 14, 11, 0, 0), 30);
    o.Events = {a, b, c};
    // Row 0 holds B, row 1 A; C has no row (the other rows still carry old handwriting).
    o.RowSlots = [a, b](const base::Time& day, const std::vector<cal::Event>& ev, int n) {
      if (day.Day() != absl::CivilDay(2027, 7, 14)) return cal::Assignment{};
      EXPECT_EQ(n, 5);
      EXPECT_EQ(ev.size(), 3u);
      return cal::Assignment{{a.ID, 1}, {b.ID, 0}};
    };
    // A in block 2, C in block 0, B nowhere; a stale slot number is ignored.
    o.BlockSlots = [a, b, c](const base::Time& day, const std::vector<cal::Event>& m, int n) {
      if (day.Day() != absl::CivilDay(2027, 7, 14)) return cal::Assignment{};
      EXPECT_EQ(n, 3);
      EXPECT_EQ(m.size(), 3u);
      return cal::Assignment{{a.ID, 2}, {c.ID, 0}, {b.ID, 7}};
    };
    return o;
  }

  static Book* Make(const Options& opt, const testing_util::TempDir& in, const std::string& name) {
    auto* b = new Book();
    b->dev = opt.Device;
    b->year = opt.Year;
    b->path = in / name;
    std::string pdf;
    auto st = Build(
        [&](std::string_view bytes) {
          pdf.append(bytes);
          return base::Ok();
        },
        opt);
    EXPECT_TRUE(st.has_value()) << st.error().message();
    EXPECT_TRUE(base::WriteFile(b->path, pdf));

    auto check = RunTool("qpdf --check " + b->path);
    b->check = check.out;
    b->checkStatus = check.status;

    auto js = RunOut("qpdf --json " + b->path);
    auto j = nlohmann::json::parse(js.out, nullptr, false);
    EXPECT_FALSE(j.is_discarded());
    if (j.is_discarded()) return b;
    b->outlines = j["outlines"];
    auto& objs = j["qpdf"][1];
    std::map<std::string, int> pageOf;
    for (auto& p : j["pages"]) pageOf[p["object"]] = p["pageposfrom1"].get<int>() - 1;
    double H = opt.Device.H;
    for (auto& p : j["pages"]) {
      b->contents.push_back(p["contents"][0]);
      std::vector<Link> links;
      auto& page = objs["obj:" + p["object"].get<std::string>()]["value"];
      if (page.contains("/Annots")) {
        for (auto& ref : page["/Annots"]) {
          auto& a = objs["obj:" + ref.get<std::string>()]["value"];
          auto& r = a["/Rect"];
          double x1 = r[0], y1 = r[1], x2 = r[2], y2 = r[3];
          Link l{Rect{x1, H - y2, x2 - x1, y2 - y1}, pageOf[a["/Dest"][0]],
                 H - a["/Dest"][3].get<double>()};
          links.push_back(l);
        }
      }
      b->links.push_back(links);
    }

    std::string txt = in / (name + ".txt");
    RunOut("pdftotext -enc UTF-8 " + b->path + " " + txt);
    auto all = base::ReadFile(txt);
    EXPECT_TRUE(all.has_value());
    std::string s = all ? *all : "";
    size_t start = 0;
    for (size_t ff; (ff = s.find('\f', start)) != std::string::npos; start = ff + 1)
      b->text.push_back(s.substr(start, ff - start));
    return b;
  }

  static bool Has(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
  }

  static testing_util::TempDir* dir;
  static Book* wideBook;
  static Book* narrowBook;
};

testing_util::TempDir* NotebookTest::dir = nullptr;
Book* NotebookTest::wideBook = nullptr;
Book* NotebookTest::narrowBook = nullptr;

TEST_F(NotebookTest, ReadersAcceptTheFile) {
  for (Book* b : {wideBook, narrowBook}) {
    EXPECT_EQ(b->checkStatus, 0) << b->check;
    EXPECT_TRUE(Has(b->check, "No syntax or stream encoding errors")) << b->check;
    EXPECT_FALSE(Has(b->check, "WARNING")) << b->check;
    ASSERT_EQ(static_cast<int>(b->links.size()), Pages(b->year));
    ASSERT_EQ(static_cast<int>(b->text.size()), Pages(b->year));

    auto info = RunOut("pdfinfo " + b->path);
    EXPECT_TRUE(Has(info.out, "Title:           Almara " + std::to_string(b->year))) << info.out;
    EXPECT_TRUE(Has(info.out, "Creator:         Corvane Almara"));
    EXPECT_TRUE(Has(info.out, "Pages:           " + std::to_string(Pages(b->year))));
    std::string size = b->dev.Narrow ? "260.182 x 462.545 pts" : "509.345 x 679.127 pts";
    EXPECT_TRUE(Has(info.out, "Page size:       " + size)) << info.out;

    // The year, the months under it.
    ASSERT_EQ(b->outlines.size(), 1u);
    EXPECT_EQ(b->outlines[0]["title"], std::to_string(b->year));
    EXPECT_EQ(b->outlines[0]["destpageposfrom1"], 1);
    ASSERT_EQ(b->outlines[0]["kids"].size(), 12u);
    EXPECT_EQ(b->outlines[0]["kids"][0]["title"], "January");
    EXPECT_EQ(b->outlines[0]["kids"][11]["title"], "December");
    for (int m = 0; m < 12; ++m) EXPECT_EQ(b->outlines[0]["kids"][m]["destpageposfrom1"], m + 2);
  }
}

TEST_F(NotebookTest, PagesRender) {
  testing_util::TempDir out;
  for (Book* b : {wideBook, narrowBook}) {
    for (int page : {0, 1, DayPageIndex(9), MeetingsPageIndex(9), Pages(b->year) - 1}) {
      auto r = RunTool(
          fmt::format("pdftoppm -r 30 -png -f {0} -l {0} {1} {2}", page + 1, b->path, out / "p"));
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_EQ(r.out, "") << "page " << page + 1;
    }
  }
}

TEST_F(NotebookTest, YearAndMonthLinks) {
  for (Book* b : {wideBook, narrowBook}) {
    int days = (Pages(b->year) - 13) / 2;
    for (int d = 0; d < days; ++d) ASSERT_TRUE(b->LinksTo(0, DayPageIndex(d))) << "day " << d;
    for (int m = 1; m <= 12; ++m) {
      EXPECT_TRUE(b->LinksTo(0, m)) << "month " << m;
      // Every cell of a month page leads to its day.
      int first = absl::GetYearDay(absl::CivilDay(b->year, m, 1)) - 1;
      int len = absl::GetYearDay(absl::CivilDay(absl::CivilMonth(b->year, m) + 1) - 1) - first;
      int cells = 0;
      for (const Link& l : b->links[m]) {
        if (l.page >= 13) {
          ++cells;
          EXPECT_GE(l.page, DayPageIndex(first));
          EXPECT_LE(l.page, DayPageIndex(first + len - 1));
          EXPECT_NEAR(l.y, 0, 0.01);
        }
      }
      EXPECT_EQ(cells, len) << "month " << m;
      EXPECT_TRUE(b->LinksTo(m, 0));
      if (m > 1) {
        EXPECT_TRUE(b->LinksTo(m, m - 1)) << "month " << m;
      }
      EXPECT_EQ(b->LinksTo(m, m + 1), m < 12) << "month " << m;
    }
    // The disabled January "‹" and December "›" carry no link.
    double m = b->dev.Narrow ? 10 : 14, shift = b->dev.Narrow ? 22 : 26;
    double inset = b->dev.Narrow ? 20 : 24, bh = b->dev.Narrow ? 22 : 24,
           bw = b->dev.Narrow ? 52 : 66;
    double R = b->dev.W - shift - m - inset;
    Rect prev{R - 2 * bw - 6 + shift, m, bw, bh}, next{R - bw + shift, m, bw, bh};
    EXPECT_FALSE(b->LinkAt(1, prev));
    EXPECT_EQ(b->LinkAt(1, next)->page, 2);
    EXPECT_EQ(b->LinkAt(12, prev)->page, 11);
    EXPECT_FALSE(b->LinkAt(12, next));
  }
}

TEST_F(NotebookTest, DayNavigationAndWeekStrip) {
  struct Case {
    Book* book;
    int d;
    bool prev, next;
    int stripLinks;  // days of the week in the year, minus the page's own day
  };
  int last = 365;
  const Case cases[] = {
      {wideBook, 0, false, true, 1},           // Sat 1 Jan 2028; the week starts Mon 27 Dec 2027
      {wideBook, 9, true, true, 6},            // Mon 10 Jan
      {wideBook, last, true, false, 6},        // Sun 31 Dec 2028, the last day of its week
      {narrowBook, 0, false, true, 1},         // Fri 1 Jan 2027; the week starts Sun 27 Dec 2026
      {narrowBook, last - 1, true, false, 5},  // Fri 31 Dec 2027; Sat 1 Jan 2028 is next year
  };
  for (const Case& c : cases) {
    Book* b = c.book;
    bool narrow = b->dev.Narrow;
    double m = narrow ? 10 : 14, shift = narrow ? 22 : 26, bh = narrow ? 22 : 24;
    double bw = narrow ? 28 : 34;
    int page = DayPageIndex(c.d);
    auto prev = b->LinkAt(page, Rect{m + shift, m, bw, bh});
    auto next = b->LinkAt(page, Rect{m + bw + 5 + shift, m, bw, bh});
    EXPECT_EQ(prev.has_value(), c.prev) << c.d;
    EXPECT_EQ(next.has_value(), c.next) << c.d;
    if (prev) {
      EXPECT_EQ(prev->page, DayPageIndex(c.d - 1));
    }
    if (next) {
      EXPECT_EQ(next->page, DayPageIndex(c.d + 1));
    }
    EXPECT_TRUE(b->LinksTo(page, MeetingsPageIndex(c.d)));
    EXPECT_TRUE(b->LinksTo(page, 0));
    int strip = 0;
    double top = m + bh + 8, height = narrow ? 40 : 46;
    for (const Link& l : b->links[page]) {
      if (std::abs(l.r.Y - top) < 0.01 && std::abs(l.r.H - height) < 0.01) {
        ++strip;
        EXPECT_NE(l.page, page);
      }
    }
    EXPECT_EQ(strip, c.stripLinks) << c.d;
    // The meeting-notes page leads back to its day and to the year.
    EXPECT_TRUE(b->LinksTo(MeetingsPageIndex(c.d), page));
    EXPECT_TRUE(b->LinksTo(MeetingsPageIndex(c.d), 0));
  }
  EXPECT_TRUE(Has(wideBook->text[DayPageIndex(0)], "Week 52"));
  EXPECT_TRUE(Has(narrowBook->text[DayPageIndex(0)], "Week 53"));
  EXPECT_TRUE(Has(wideBook->text[DayPageIndex(9)], "Monday, January 10"));
  EXPECT_TRUE(Has(narrowBook->text[DayPageIndex(0)], "Fri, Jan 1"));
}

TEST_F(NotebookTest, RowsLinkToTheirBlocks) {
  auto [reg, blocks] = Layout(PaperPro());
  auto row = [&](int j) {
    return Rect{reg.MeetingsBox.X, reg.RowTop + j * reg.RowH, reg.MeetingsBox.W, reg.RowH};
  };
  // 10 January: eight timed meetings. Rows 0-3 lead to blocks 0-3, rows 4-5 to the page top.
  int d = 9;
  for (int j = 0; j < 6; ++j) {
    auto l = wideBook->LinkAt(DayPageIndex(d), row(j));
    ASSERT_TRUE(l) << "row " << j;
    EXPECT_EQ(l->page, MeetingsPageIndex(d));
    EXPECT_NEAR(l->y, j < 4 ? blocks[j].Y : 0, 0.01) << "row " << j;
  }
  // 11 January: the all-day row leads to the page top, the timed one to block 0.
  d = 10;
  auto allDay = wideBook->LinkAt(DayPageIndex(d), row(0));
  auto timed = wideBook->LinkAt(DayPageIndex(d), row(1));
  ASSERT_TRUE(allDay && timed);
  EXPECT_NEAR(allDay->y, 0, 0.01);
  EXPECT_NEAR(timed->y, blocks[0].Y, 0.01);
  EXPECT_FALSE(wideBook->LinkAt(DayPageIndex(d), row(2)));  // empty rows carry no link

  // Narrow, with the application's slots: row 1 (A) leads to block 2, row 0 (B, no block) to
  // the page top, the empty last row to the overflow.
  auto [nreg, nblocks] = Layout(Move());
  auto nrow = [&](int j) {
    return Rect{nreg.MeetingsBox.X, nreg.RowTop + j * nreg.RowH, nreg.MeetingsBox.W, nreg.RowH};
  };
  d = absl::GetYearDay(absl::CivilDay(2027, 7, 14)) - 1;
  auto a = narrowBook->LinkAt(DayPageIndex(d), nrow(1));
  auto b = narrowBook->LinkAt(DayPageIndex(d), nrow(0));
  auto more = narrowBook->LinkAt(DayPageIndex(d), nrow(4));
  ASSERT_TRUE(a && b && more);
  EXPECT_EQ(a->page, MeetingsPageIndex(d));
  EXPECT_NEAR(a->y, nblocks[2].Y, 0.01);
  EXPECT_EQ(b->page, MeetingsPageIndex(d));
  EXPECT_NEAR(b->y, 0, 0.01);
  EXPECT_EQ(more->page, MeetingsPageIndex(d));
  EXPECT_FALSE(narrowBook->LinkAt(DayPageIndex(d), nrow(2)));
}

TEST_F(NotebookTest, PrintedMeetings) {
  const auto& w = wideBook->text;
  const std::string& jan10 = w[DayPageIndex(9)];
  for (int j = 1; j <= 6; ++j) EXPECT_TRUE(Has(jan10, "Meet " + std::to_string(j))) << j;
  EXPECT_FALSE(Has(jan10, "Meet 7"));  // the last row is taken: no overflow note in it, but
  // Meet 7 and 8 have neither a row nor a block and are counted below the rows.
  EXPECT_TRUE(Has(jan10, "+2 more on the Meetings page"));
  const std::string& jan10m = w[MeetingsPageIndex(9)];
  EXPECT_TRUE(Has(jan10m, "08:00\u201308:30")) << jan10m;
  for (int j = 1; j <= 4; ++j) EXPECT_TRUE(Has(jan10m, "Meet " + std::to_string(j))) << j;
  EXPECT_FALSE(Has(jan10m, "Meet 5"));
  EXPECT_TRUE(Has(jan10m, "4 more meeting(s) this day: see the day page"));

  EXPECT_TRUE(Has(w[DayPageIndex(10)], "ALL DAY"));
  EXPECT_TRUE(Has(w[DayPageIndex(10)], "Holiday"));
  EXPECT_TRUE(Has(w[MeetingsPageIndex(10)], "Standup"));
  EXPECT_FALSE(Has(w[MeetingsPageIndex(10)], "Holiday"));  // all-day meetings get no block
  EXPECT_FALSE(Has(w[MeetingsPageIndex(10)], "more meeting(s)"));

  EXPECT_TRUE(Has(w[131], "Tuesday, February 29"));
  EXPECT_TRUE(Has(w[131], "Leap meeting"));
  EXPECT_TRUE(Has(w[132], "14:00\u201315:00"));
  EXPECT_TRUE(Has(w[Pages(2028) - 2], "Year end"));

  // March: seven meetings fit a cell, eight show six and "+2 more".
  const std::string& march = w[3];
  EXPECT_TRUE(Has(march, "08:00 Seven 1"));
  EXPECT_TRUE(Has(march, "14:00 Seven 7"));
  EXPECT_TRUE(Has(march, "13:00 Eight 6"));
  EXPECT_FALSE(Has(march, "Eight 7"));
  EXPECT_TRUE(Has(march, "+2 more"));
  EXPECT_TRUE(Has(march, "March 2028"));
  EXPECT_LT(march.find("MON"), march.find("SUN"));

  EXPECT_TRUE(Has(w[0], "Updated Mar 5, 09:07"));
  EXPECT_TRUE(Has(w[0], "2\u20133"));
  for (const std::string& page : w) ASSERT_FALSE(Has(page, "Old meeting"));

  // Narrow: the application's rows, the overflow note in the empty last row, its blocks.
  const auto& n = narrowBook->text;
  int d = absl::GetYearDay(absl::CivilDay(2027, 7, 14)) - 1;
  EXPECT_TRUE(Has(n[DayPageIndex(d)], "+1 more on the Meetings page")) << n[DayPageIndex(d)];
  EXPECT_FALSE(Has(n[DayPageIndex(d)], "Row C"));
  EXPECT_LT(n[DayPageIndex(d)].find("Row B"), n[DayPageIndex(d)].find("Row A"));
  const std::string& blocksPage = n[MeetingsPageIndex(d)];
  EXPECT_LT(blocksPage.find("Row C"), blocksPage.find("Row A"));
  EXPECT_FALSE(Has(blocksPage, "Row B"));
  EXPECT_TRUE(Has(blocksPage, "1 more meeting(s) this day: see the day page"));
  EXPECT_TRUE(Has(n[1], "January 2027"));
  EXPECT_LT(n[1].find("SU"), n[1].find("MO"));
  EXPECT_FALSE(Has(n[1], "SUN"));
}

TEST_F(NotebookTest, TitlesInEveryScriptAreTextOnThePages) {
  // The day page, its meeting-notes page and the month cell all carry the title as text that
  // copying and searching find, drawn with the fallback faces.
  int d = absl::GetYearDay(absl::CivilDay(2028, 4, 12)) - 1;
  const auto& w = wideBook->text;
  EXPECT_TRUE(Has(w[DayPageIndex(d)], kWorldTitle)) << w[DayPageIndex(d)];
  EXPECT_TRUE(Has(w[MeetingsPageIndex(d)], kWorldTitle)) << w[MeetingsPageIndex(d)];
  EXPECT_TRUE(Has(w[4], "\u9879\u76EE\u4F1A")) << w[4];  // April, shortened to the cell
  auto fonts = RunOut("pdffonts " + wideBook->path);
  EXPECT_TRUE(Has(fonts.out, "DroidSansFallback")) << fonts.out;
  EXPECT_TRUE(Has(fonts.out, "Symbola")) << fonts.out;
}

TEST_F(NotebookTest, YearPageNumbersStayInsideTheirDiscs) {
  // On the Move, DejaVu's wide bold digits at the page's sizes were wider than their disc and
  // ran into the next day ("1011"). Each number must be one word, no wider than its disc,
  // whose diameter is 0.92 of the column pitch on both profiles (columns are narrower than
  // rows).
  for (Book* b : {narrowBook, wideBook}) {
    SCOPED_TRACE(b->dev.Name);
    std::vector<Word> words = WordsOf(b->path, 1, 1).at(0);
    std::vector<Word> numbers;
    for (const Word& w : words) {
      if (w.y0 < 40 || w.text.find_first_not_of("0123456789") != std::string::npos) continue;
      ASSERT_LE(std::stoi(w.text), 31) << "numbers run together: " << w.text;
      numbers.push_back(w);
    }
    ASSERT_GE(numbers.size(), 365u);  // every day, plus the legend's thresholds
    int checked = 0;
    for (size_t i = 0; i + 1 < numbers.size(); ++i) {
      const Word &a = numbers[i], &n = numbers[i + 1];
      // Neighbours on one row of one month: the next day, one column further.
      if (std::abs(a.y0 - n.y0) > 0.01 || std::stoi(n.text) != std::stoi(a.text) + 1) continue;
      const double pitch = (n.x0 + n.x1) / 2 - (a.x0 + a.x1) / 2;
      if (pitch <= 0 || pitch > 30) continue;
      EXPECT_LE(a.x1 - a.x0, 0.92 * pitch + 0.01) << a.text;
      EXPECT_LT(a.x1, n.x0) << a.text << " touches " << n.text;
      ++checked;
    }
    EXPECT_GT(checked, 250);
  }
}

TEST_F(NotebookTest, BackButtonsAreWholeOnTheMove) {
  // "‹ Back to Wed 16" used to be cut to "‹ Back to Wed…" on half the days of the year.
  const auto pages = WordsOf(narrowBook->path, 1, Pages(2027));
  ASSERT_EQ(static_cast<int>(pages.size()), Pages(2027));
  const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const double left = 10 + 22, width = 92;  // the button, on the page
  for (int d = 0; d < 365; ++d) {
    absl::CivilDay day = absl::CivilDay(2027, 1, 1) + d;
    const std::string want =
        fmt::format("\u2039 Back to {} {}",
                    kDays[(static_cast<int>(absl::GetWeekday(day)) + 1) % 7], day.day());
    const std::string& text = narrowBook->text[MeetingsPageIndex(d)];
    ASSERT_TRUE(Has(text, want)) << want << "\n" << text;
    ASSERT_FALSE(Has(text.substr(0, text.find('\n')), "\u2026")) << text;
    // The label's words lie inside the button.
    for (const Word& w : pages[MeetingsPageIndex(d)]) {
      if (w.y1 > 10 + 22) continue;
      if (w.x0 >= left + width) break;
      ASSERT_GE(w.x0, left) << want;
      ASSERT_LE(w.x1, left + width) << want << ": " << w.text;
    }
  }
}

TEST_F(NotebookTest, TodayMarks) {
  // Accent (20, 90, 220) is the colour of the today ring and of the today outline only.
  const std::string accent = "0.078 0.353 0.863 RG";
  auto rings = [&](const std::string& content) {
    int n = 0;
    for (size_t at = 0; (at = content.find("h S\n", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  // The year page strokes no closed shape but rings: the legend's and today's.
  EXPECT_EQ(rings(wideBook->Content(0)), 2);
  EXPECT_EQ(rings(narrowBook->Content(0)), 1);
  EXPECT_TRUE(Has(wideBook->Content(0), accent));
  EXPECT_TRUE(Has(wideBook->Content(1), accent));   // and on the January page
  EXPECT_FALSE(Has(wideBook->Content(2), accent));  // not in February
  // The week strip outlines today unless today is the page's own day.
  EXPECT_TRUE(Has(wideBook->Content(DayPageIndex(10)), accent));
  EXPECT_FALSE(Has(wideBook->Content(DayPageIndex(9)), accent));
  // Without a today nothing is marked.
  EXPECT_FALSE(Has(narrowBook->Content(7), accent));
}

// Busy days: more meetings than a day's rows and blocks hold. Every meeting must stay visible on
// its day's pages or be counted, without moving a single place the user writes in.
class CrowdedDayTest : public NotebookTest {
 protected:
  static constexpr int kYear = 2029;
  // Mon 8 to Thu 11 January and Mon 15 January are busy, Fri 12 January is empty.
  static int Day(int dayOfMonth) { return dayOfMonth - 1; }

  static void SetUpTestSuite() {
    crowdDir = new testing_util::TempDir();
    for (Device dev : {PaperPro(), Move()})
      books.push_back(Make(Opts(dev), *crowdDir, dev.Name + ".pdf"));
  }
  static void TearDownTestSuite() {
    for (Book* b : books) delete b;
    books.clear();
    delete crowdDir;
  }

  static std::vector<std::string> Titles(int dayOfMonth) {
    std::vector<std::string> out;
    for (const cal::Event& e : Events()) {
      if (e.Start.Day() == absl::CivilDay(kYear, 1, dayOfMonth)) out.push_back(e.Title);
    }
    return out;
  }

  static const std::vector<cal::Event>& Events() {
    static const std::vector<cal::Event> events = [] {
      const std::vector<std::string> words = {"Alpha", "Bravo",   "Charlie", "Delta",
                                              "Echo",  "Foxtrot", "Golf",    "Hotel",
                                              "India", "Juliett", "Kilo",    "Lima"};
      std::vector<cal::Event> out;
      auto timed = [&](int day, int count) {
        for (int i = 0; i < count; ++i)
          out.push_back(
              Ev(words[i] + " review", absl::CivilSecond(kYear, 1, day, 8 + i, 0, 0), 30));
      };
      timed(8, 6);
      timed(9, 6);
      out.push_back(Ev("Daily Standup", absl::CivilSecond(kYear, 1, 9, 20, 0, 0), 15));
      timed(10, 12);
      timed(11, 7);
      for (int i = 0; i < 6; ++i)
        out.push_back(
            Ev(words[i] + " holiday", absl::CivilSecond(kYear, 1, 15, 0, 0, 0), 24 * 60, true));
      timed(15, 2);
      cal::Sort(out);
      return out;
    }();
    return events;
  }

  // Slots in list order, but on 11 January the rows start at the second event: the first
  // meeting has block 0 and no row.
  static Options Opts(const Device& dev) {
    Options o;
    o.Year = kYear;
    o.Device = dev;
    o.Loc = Toronto();
    o.Events = Events();
    o.RowSlots = [](const base::Time& day, const std::vector<cal::Event>& ev, int n) {
      const size_t skip = day.Day() == absl::CivilDay(kYear, 1, 11) ? 1 : 0;
      cal::Assignment out;
      for (size_t i = skip; i < ev.size() && static_cast<int>(i - skip) < n; ++i)
        out.emplace(ev[i].ID, static_cast<int>(i - skip));
      return out;
    };
    return o;
  }

  static testing_util::TempDir* crowdDir;
  static std::vector<Book*> books;
};

testing_util::TempDir* CrowdedDayTest::crowdDir = nullptr;
std::vector<Book*> CrowdedDayTest::books;

TEST_F(CrowdedDayTest, EveryMeetingIsPrintedOrCounted) {
  struct Case {
    int day;
    int unlisted[2];     // meetings with neither row nor block, Paper Pro and Move
    const char* listed;  // a line the meeting-notes page must carry on the Paper Pro, or ""
  };
  const Case cases[] = {
      {8, {0, 1}, ""},  {9, {1, 2}, "20:00 Daily Standup"}, {10, {6, 7}, "14:00 Golf review"},
      {11, {0, 1}, ""},  // the first meeting sits in a block only: not counted
      {15, {0, 1}, ""},  // all-day events never get a block; on the Move the sixth gets no row
      {12, {0, 0}, ""},
  };
  const std::regex more(R"(\+(\d+) more(?! on))");
  for (int k = 0; k < 2; ++k) {
    const Book* b = books[k];
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{} January {}", b->dev.Name, c.day));
      const std::string& dayPage = b->text[DayPageIndex(Day(c.day))];
      const std::string& notesPage = b->text[MeetingsPageIndex(Day(c.day))];
      const int unlisted = c.unlisted[k];
      EXPECT_EQ(Has(dayPage, fmt::format("+{} more on the Meetings page", unlisted)), unlisted > 0)
          << dayPage;
      // Each meeting shows by title on one of its day's pages, or is in the "+N more" count.
      int missing = 0;
      for (const std::string& t : Titles(c.day)) {
        if (!Has(dayPage, t) && !Has(notesPage, t)) ++missing;
      }
      std::smatch m;
      const int counted = std::regex_search(notesPage, m, more) ? std::stoi(m[1]) : 0;
      EXPECT_EQ(missing, counted) << notesPage;
      if (k == 0 && *c.listed) {
        EXPECT_TRUE(Has(notesPage, c.listed)) << notesPage;
      }
    }
  }
  // On the Move the one free line lists the single meeting without a place.
  EXPECT_TRUE(Has(books[1]->text[MeetingsPageIndex(Day(8))], "13:00 Foxtrot review"));
  EXPECT_TRUE(Has(books[1]->text[MeetingsPageIndex(Day(15))], "All day Foxtrot holiday"));
}

// The ruling of a page: its stroked straight lines, in page points from the top-left corner.
struct Rule {
  double x1, y1, x2, y2;
  friend bool operator<(const Rule& a, const Rule& b) {
    return std::tie(a.x1, a.y1, a.x2, a.y2) < std::tie(b.x1, b.y1, b.x2, b.y2);
  }
  friend bool operator==(const Rule&, const Rule&) = default;
};
std::vector<Rule> RulesOf(const Book& b, int page) {
  std::vector<Rule> out;
  const std::string content = b.Content(page);
  const std::regex line(R"(([-\d.]+) ([-\d.]+) m ([-\d.]+) ([-\d.]+) l S)");
  for (auto it = std::sregex_iterator(content.begin(), content.end(), line);
       it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    out.push_back(Rule{std::stod(m[1]), b.dev.H - std::stod(m[2]), std::stod(m[3]),
                       b.dev.H - std::stod(m[4])});
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(CrowdedDayTest, WritingPlacesStayWhereTheyWere) {
  for (const Book* b : books) {
    SCOPED_TRACE(b->dev.Name);
    const MeetingPlaces places = Places(b->dev);
    const double titleLineX = (b->dev.Narrow ? 10 : 14) + 50;
    const std::vector<Rule> emptyDay = RulesOf(*b, DayPageIndex(Day(12)));
    const std::vector<Rule> emptyNotes = RulesOf(*b, MeetingsPageIndex(Day(12)));
    ASSERT_FALSE(emptyDay.empty());
    for (int day : {8, 9, 10, 11, 15}) {
      SCOPED_TRACE(day);
      // The notes page is ruled exactly like an empty day's, and each full row links over the
      // row's own rectangle.
      EXPECT_EQ(RulesOf(*b, DayPageIndex(Day(day))), emptyDay);
      for (const Rect& row : places.Rows) EXPECT_TRUE(b->LinkAt(DayPageIndex(Day(day)), row));
      // The meeting-notes page too, less the faint title lines of blocks that are empty there.
      std::vector<Rule> busy = RulesOf(*b, MeetingsPageIndex(Day(day))), gone;
      std::set_difference(emptyNotes.begin(), emptyNotes.end(), busy.begin(), busy.end(),
                          std::back_inserter(gone));
      EXPECT_TRUE(std::includes(emptyNotes.begin(), emptyNotes.end(), busy.begin(), busy.end()));
      for (const Rule& r : gone) EXPECT_NEAR(r.x1, titleLineX, 0.01);
    }

    // The added count and list lie in space no writing place uses: the count between the last
    // row and the next heading, the list below the last writing line of the last block.
    const std::vector<std::vector<Word>> words =
        WordsOf(b->path, DayPageIndex(Day(10)) + 1, MeetingsPageIndex(Day(10)) + 1);
    const Rect& last = places.Rows.back();
    bool counted = false;
    for (const Word& w : words[0]) {
      if (w.text != (b->dev.Narrow ? "+7" : "+6")) continue;
      counted = true;
      EXPECT_GT(w.y0, last.Y + last.H);
      EXPECT_LT(w.y1, last.Y + last.H + 14);
      EXPECT_GE(w.x0, last.X);
    }
    EXPECT_TRUE(counted);
    double lastRule = 0;
    for (const Rule& r : RulesOf(*b, MeetingsPageIndex(Day(10))))
      lastRule = std::max(lastRule, r.y1);
    const Rect& block = places.Blocks.back();
    int below = 0;
    for (const Word& w : words[1]) {
      if (w.y0 < block.Y + 20) continue;
      if (w.y0 < lastRule) continue;  // the block's own writing area
      ++below;
      EXPECT_LT(w.y1, b->dev.H);
      EXPECT_LE(w.x1, b->dev.W - (b->dev.Narrow ? 10 : 14) + 0.01);
    }
    EXPECT_GT(below, 0);
  }
}

TEST(BuildTest, SinkErrorIsReturned) {
  Options o;
  o.Year = 2026;
  o.Device = Move();
  o.Loc = absl::UTCTimeZone();
  int calls = 0;
  auto st = Build(
      [&](std::string_view) {
        ++calls;
        return base::Status(base::Error("disk full", base::Code::kIO));
      },
      o);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "disk full");
  EXPECT_EQ(calls, 1);
}

TEST(BuildTest, BadOptionsWriteNothing) {
  Options o;
  o.Year = 2026;
  int calls = 0;
  auto sink = [&](std::string_view) {
    ++calls;
    return base::Ok();
  };
  auto st = Build(sink, o);  // no device
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "notebook: the device has no page size");
  o.Device = PaperPro();
  o.Year = 0;
  EXPECT_EQ(Build(sink, o).error().message(), "notebook: year 0 is out of range");
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace pdfgen
