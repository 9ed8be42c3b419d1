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
  auto [reg, blocks] = pdfgen::Layout(cfg.Device);
  const absl::TimeZone loc = cfg.Store->Loc;

  if (!meet) {
    const double G = reg.RowFont * D;
    const double F = D * (reg.MeetingsBox.W - 14);
    const double N = X(reg.MeetingsBox.X) + 7 * D;
    std::vector<cal::Event> list = cal::OnDay(events, date);
    if (list.empty() && visible(reg.RowTop + reg.RowH)) {
      c.Text("No meetings", false, ui::NearBlack, ui::AlignLeft, N,
             Y(reg.RowTop) + 0.6 * reg.RowH * D, G);
    }
    cal::Assignment rows = meetingRows(date);
    for (size_t i = 0; i < list.size(); ++i) {
      const cal::Event& e = list[i];
      auto it = rows.find(e.ID);
      if (it == rows.end() || it->second >= reg.Rows) continue;
      const double J = reg.RowTop + it->second * reg.RowH;
      // A row scrolled half out of view is left out entirely, tap region included.
      if (!visible(J) || !visible(J + reg.RowH)) continue;
      const double P = Y(J), O = reg.RowH * D;
      if (e.AllDay) {
        c.Text("ALL DAY", true, ui::Navy, ui::AlignLeft, N, P + 0.6 * O, 0.62 * G);
      } else {
        const double Q = P + 0.45 * O;
        c.Text(ClockTime(e.Start.In(loc)), true, ui::Black, ui::AlignLeft, N, Q, 0.95 * G);
        c.Text(ClockTime(e.End.In(loc)), false, ui::NearBlack, ui::AlignLeft, N, Q + 0.85 * G,
               0.7 * G);
      }
      const double R = P + 0.5 * O + 0.35 * G;
      c.Text(ui::Fit(c.Screen, e.Title, false, G, F - D * (reg.TimeW + reg.RowFont)), false,
             ui::Black, ui::AlignLeft, N + reg.TimeW * D, R, G);
      c.Text("›", true, ui::Navy, ui::AlignRight, N + F, R, 1.2 * G);
      c.Line(ui::MidGrey, N, P + D * reg.RowH, N + F, P + D * reg.RowH, 1.5);
      if (tappable) c.Tap("open", static_cast<int>(i), N, P, F, O);
    }
    return;
  }

  const double E = cfg.Device.Narrow ? 9 : 10.5;
  const double K = E * D;
  std::vector<cal::Event> list = cal::Meetings(cal::OnDay(events, date));
  cal::Assignment assigned = meetingBlocks(date);
  for (const cal::Event& e : list) {
    auto it = assigned.find(e.ID);
    if (it == assigned.end() || it->second < 0 ||
        it->second >= static_cast<int>(blocks.size())) {
      continue;
    }
    const pdfgen::Rect& B = blocks[it->second];
    if (!visible(B.Y + E + 2)) continue;
    const double x = X(B.X) + 7 * D, y = Y(B.Y + E + 2);
    std::string times = ClockTime(e.Start.In(loc)) + "–" + ClockTime(e.End.In(loc));
    c.Text(times, true, ui::Navy, ui::AlignLeft, x, y, K);
    const double L = ui::TextWidth(c.Screen, times, true, K) + 8 * D;
    c.Text(ui::Fit(c.Screen, e.Title, true, K, D * B.W - L), true, ui::Black, ui::AlignLeft, x + L,
           y, K);
  }
}

}  // namespace app
