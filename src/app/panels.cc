// The notebook & sync screen.

#include <fmt/format.h>

#include "app/app.h"
#include "library/library.h"
#include "ui/font.h"

namespace app {

void App::renderNotebook(ui::Canvas& c) {
  const double W = ui::W();
  c.Button("‹ Back", ui::Plain, "back", 0, 60, 36, 200, 88);
  c.Text("Notebook & sync", true, ui::Black, ui::AlignCenter, W / 2, 124, 56);
  double y = 260;
  c.Text("CALENDARS", true, ui::Navy, ui::AlignLeft, 60, y, 36);
  y += 70;
  std::vector<cal::Calendar> cals = cfg.Store->Calendars();
  if (cals.empty()) {
    c.Text("No calendars linked yet.", false, ui::NearBlack, ui::AlignLeft, 60, y, 42);
    y += 70;
  }
  for (size_t i = 0; i < cals.size(); ++i) {
    c.Text(ui::Fit(cals[i].Name, false, 46, W - 460), false, ui::Black, ui::AlignLeft, 60, y, 46);
    bool confirming = confirmRemove == cals[i].Name;
    c.Button(confirming ? "Tap to remove" : "Remove", confirming ? ui::Danger : ui::Plain,
             "calRemove", static_cast<int>(i), W - 60 - 300, y - 62, 300, 84);
    y += 110;
  }
  c.Button("Sync now", busy.empty() ? ui::Plain : ui::Disabled, "sync", 0, 60, y, 300, 92);
  statusBar(c);
}

}  // namespace app
