// Handwriting panels on the week and detail screens, and the notebook and page screens. Reading
// the installed notebook's ink is not wired in yet, so these show the "no notebook" state and
// the notebook screen offers syncing only.

#include <fmt/format.h>

#include "app/app.h"
#include "library/library.h"
#include "ui/font.h"

namespace app {

void App::notesPanel(ui::Canvas& c, double x, double y, double w, double h) {
  (void)h;
  c.Text("YOUR NOTES IN THE ALMARA", true, ui::Navy, ui::AlignLeft, x, y + 34, 30);
  const double y1 = y + 70;
  int year = static_cast<int>(day.Civil().year());
  std::optional<cal::Notebook> nb = cfg.Store->Notebook(year);
  if (!nb || !library::Exists(cfg.LibDir, nb->UUID)) {
    std::string text = fmt::format(
        "Create “Almara {}” in Notebook & sync and write in it — your notes for each day show "
        "up here.",
        year);
    int i = 1;
    for (const std::string& line : ui::Wrap(text, false, 3, 42, w)) {
      c.Text(line, false, ui::NearBlack, ui::AlignLeft, x, y1 + 20 + 58 * i, 42);
      ++i;
    }
    return;
  }
  c.Button("Open page ›", ui::Plain, "page", 0, x + w - 260, y - 14, 260, 72);
  c.Text("Nothing written on this day's page yet.", false, ui::NearBlack, ui::AlignLeft, x,
         y1 + 70, 42);
}

void App::meetingNotes(ui::Canvas& c, double x, double y, double w, double h,
                       const cal::Event& e) {
  (void)w;
  (void)h;
  if (e.AllDay) return;
  c.Text("MEETING NOTES IN THE ALMARA", true, ui::Navy, ui::AlignLeft, x, y + 34, 30);
  int year = static_cast<int>(e.Start.In(cfg.Store->Loc).Civil().year());
  std::optional<cal::Notebook> nb = cfg.Store->Notebook(year);
  if (!nb || !library::Exists(cfg.LibDir, nb->UUID)) {
    c.Text("Create the almara notebook to take notes for this meeting.", false, ui::NearBlack,
           ui::AlignLeft, x, y + 116, 40);
    return;
  }
  c.Text("Nothing written in this meeting's notes yet.", false, ui::NearBlack, ui::AlignLeft, x,
         y + 116, 40);
}

void App::renderPage(ui::Canvas& c) {
  c.Button("‹ Back", ui::Plain, "back", 0, 60, 36, 200, 88);
  double y = monthGrid(c, 150);
  notesPanel(c, 60, y + 36, ui::W() - 120, ui::H() - 100 - y - 50);
  statusBar(c);
}

}  // namespace app
