// The day's meetings drawn over the handwriting where the notebook printed them, so the user sees
// which notes belong to which meeting. Positions follow the ink view of the drawing beneath.

#include "app/app.h"
#include "app/names.h"
#include "cal/days.h"
#include "ui/font.h"
#include "ui/ink_draw.h"

namespace app {

void App::printed(ui::Canvas& c, const base::Time& date, bool meet, bool tappable,
                  const ui::InkView& v) {
  const double k = cfg.Device.PxPerPt();
  const double D = v.RefScale() * k;  // units per page point
  auto X = [&](double a) { return v.Ref(k * a, 0).X; };
  auto Y = [&](double a) { return v.Ref(0, k * a).Y; };
  auto visible = [&](double y) { return v.Visible(k * y); };
  const pdfgen::Regions reg = pdfgen::Layout(cfg.Device).first;
  const auto [rowRects, blocks] = pdfgen::Places(cfg.Device);
  const absl::TimeZone loc = cfg.Store->Loc;

  if (!meet) {
    const double g = reg.RowFont * D;
    const double f = D * (reg.MeetingsBox.W - 14);
    const double n = X(reg.MeetingsBox.X) + 7 * D;
    std::vector<cal::Event> list = cal::OnDay(events, date);
    if (list.empty() && !rowRects.empty() && visible(rowRects[0].Y + rowRects[0].H)) {
      c.Text("No meetings", false, ui::NearBlack, ui::kAlignLeft, n,
             Y(rowRects[0].Y) + 0.6 * rowRects[0].H * D, g);
    }
    cal::Assignment rows = meetingRows(date);
    for (size_t i = 0; i < list.size(); ++i) {
      const cal::Event& e = list[i];
      auto it = rows.find(e.ID);
      if (it == rows.end() || it->second < 0 || it->second >= static_cast<int>(rowRects.size())) {
        continue;
      }
      const pdfgen::Rect& row = rowRects[it->second];
      // A row scrolled half out of view is left out entirely, tap region included.
      if (!visible(row.Y) || !visible(row.Y + row.H)) continue;
      const double p = Y(row.Y), o = row.H * D;
      if (e.AllDay) {
        c.Text("ALL DAY", true, ui::Navy, ui::kAlignLeft, n, p + 0.6 * o, 0.62 * g);
      } else {
        const double q = p + 0.45 * o;
        c.Text(ClockTime(e.Start.In(loc)), true, ui::Black, ui::kAlignLeft, n, q, 0.95 * g);
        c.Text(ClockTime(e.End.In(loc)), false, ui::NearBlack, ui::kAlignLeft, n, q + 0.85 * g,
               0.7 * g);
      }
      const double R = p + 0.5 * o + 0.35 * g;
      c.Text(ui::Fit(c.screen, e.Title, false, g, f - D * (reg.TimeW + reg.RowFont)), false,
             ui::Black, ui::kAlignLeft, n + reg.TimeW * D, R, g);
      c.Text("›", true, ui::Navy, ui::kAlignRight, n + f, R, 1.2 * g);
      c.Line(ui::MidGrey, n, p + o, n + f, p + o, 1.5);
      if (tappable) c.Tap("open", static_cast<int>(i), n, p, f, o);
    }
    return;
  }

  const double titlePt = cfg.Device.Narrow ? 9 : 10.5;
  const double titleSize = titlePt * D;
  std::vector<cal::Event> list = cal::Meetings(cal::OnDay(events, date));
  cal::Assignment assigned = meetingBlocks(date);
  for (const cal::Event& e : list) {
    auto it = assigned.find(e.ID);
    if (it == assigned.end() || it->second < 0 || it->second >= static_cast<int>(blocks.size())) {
      continue;
    }
    const pdfgen::Rect& b = blocks[it->second];
    if (!visible(b.Y + titlePt + 2)) continue;
    const double x = X(b.X) + 7 * D, y = Y(b.Y + titlePt + 2);
    std::string times = ClockTime(e.Start.In(loc)) + "–" + ClockTime(e.End.In(loc));
    c.Text(times, true, ui::Navy, ui::kAlignLeft, x, y, titleSize);
    const double l = ui::TextWidth(c.screen, times, true, titleSize) + 8 * D;
    // The title keeps the same 7-point clearance from the block's right border as the times
    // keep from its left one.
    c.Text(ui::Fit(c.screen, e.Title, true, titleSize, D * (b.W - 14) - l), true, ui::Black,
           ui::kAlignLeft, x + l, y, titleSize);
  }
}

}  // namespace app
