// The day page screen: the month grid above one day's notebook page (its notes page or its
// meeting-notes page) drawn to scale with the user's handwriting and the meetings as printed.

#include <fmt/format.h>

#include "app/app.h"
#include "app/names.h"
#include "app/readback.h"
#include "cal/days.h"
#include "ui/font.h"
#include "ui/ink_draw.h"

namespace app {

namespace {

// "Tue, Mar 4 at 09:05" in t's zone.
std::string lastWritten(const base::Time& t) {
  absl::CivilDay d = t.Day();
  return fmt::format("{:.3}, {:.3} {} at {}", WeekdayName(static_cast<int>(cal::WeekdayOf(t))),
                     MonthName(d.month()), d.day(), ClockTime(t));
}

}  // namespace

void App::renderPage(ui::Canvas& c) {
  const double Wd = c.Screen.W(), Hd = c.Screen.H();
  c.Button("‹ Back", ui::Plain, "back", 0, 60, 36, 200, 88);
  const bool meet = pageView.pageMeet;
  c.Button("Day page", meet ? ui::Plain : ui::Primary, "pageDay", 0, Wd - 560, 36, 240, 88);
  c.Button("Meetings", meet ? ui::Primary : ui::Plain, "pageMeet", 0, Wd - 300, 36, 240, 88);
  if (!cfg.Device.Narrow) calNav(c, Wd / 2 - 336);
  const double gy = monthGrid(c, 150);
  c.Line(ui::Black, 60, gy, Wd - 60, gy, 3);
  c.Text(LongDate(day), true, ui::Black, ui::AlignLeft, 60, gy + 66, 48);

  PageRead read = pageInk(day, pageView.pageMeet);
  auto [reg, blocks] = pdfgen::Layout(cfg.Device);
  ui::Box src;
  std::vector<ui::Box> outlines;
  if (!pageView.pageMeet) {
    src = px(reg.Body);
    outlines = {px(reg.Notes), px(reg.MeetingsBox)};
    if (reg.MeetingNotes.W > 0) outlines.push_back(px(reg.MeetingNotes));
  } else if (!blocks.empty()) {
    const pdfgen::Rect& a = blocks.front();
    const pdfgen::Rect& z = blocks.back();
    src = px(pdfgen::Rect{a.X, a.Y, a.W, z.Y + z.H - a.Y});
    for (const pdfgen::Rect& b : blocks) outlines.push_back(px(b));
  }

  const double top = gy + 90, bottom = Hd - 100;
  const int year = static_cast<int>(day.Civil().year());
  if (!read.found) {
    c.Text(fmt::format("No “Almara {}” notebook yet — create it in Notebook & sync.", year),
           false, ui::NearBlack, ui::AlignLeft, 60, top + 70, 42);
  } else if (!read.err.empty()) {
    c.Text(ui::Fit(c.Screen, "Couldn't read the notes: " + read.err, false, 40, Wd - 120), false,
           ui::Red, ui::AlignLeft, 60, top + 70, 40);
  } else {
    const ui::Box dst{60, top, Wd - 120, bottom - top};
    Window w =
        placeWindow(read.strokes, c.Screen.Px(dst.W), c.Screen.Px(dst.H), src, pageView.pageY);
    if (w.Needed) {
      pageView.pageYShown = w.Top;
      pageView.pageVis = w.Height;
      const bool atEnd = w.Top + w.Height >= src.Y + src.H - 1;
      const bool atTop = w.Top <= src.Y + 1;
      c.Button("▼", atEnd ? ui::Disabled : ui::Plain, "scrollDown", 0, Wd - 160, gy + 10, 100,
               72);
      c.Button("▲", atTop ? ui::Disabled : ui::Plain, "scrollUp", 0, Wd - 276, gy + 10, 100,
               72);
      src = {src.X, w.Top, src.W, w.Height};
    }
    ui::InkView v = ui::DrawInk(c, read.strokes, outlines, pageW(), src, dst);
    printed(c, day, pageView.pageMeet, true, v);
    if (read.strokes.empty()) {
      c.Text("Nothing written on this page yet.", false, ui::NearBlack, ui::AlignLeft, 100,
             top + 80, 40);
    }
  }

  c.Line(ui::DarkGrey, 60, Hd - 90, Wd - 60, Hd - 90, 2);
  std::string footer =
      read.found && !read.strokes.empty()
          ? "Last written " + lastWritten(read.modified) + " · tap a day to see its notes"
          : fmt::format("Tap a day to see its notes · write in “Almara {}”, close the page, and "
                        "it shows here",
                        year);
  c.Text(ui::Fit(c.Screen, footer, false, 30, Wd - 120), false, ui::NearBlack, ui::AlignLeft, 60,
         Hd - 38, 30);
}

}  // namespace app
