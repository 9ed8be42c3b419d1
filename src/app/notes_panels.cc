// Handwriting panels on the week and detail screens: the selected day's notes page, and one
// meeting's block of the day's meeting-notes page.

#include <fmt/format.h>

#include "app/app.h"
#include "app/readback.h"
#include "cal/days.h"
#include "ui/font.h"
#include "ui/ink_draw.h"

namespace app {

// Draws the selected day's notes page and picks one of four states in order: no page found, a read
// error, ink to show, or an empty page. The "Open page" button appears whenever the page exists,
// even if reading it failed.
void App::notesPanel(ui::Canvas& c, double x, double y, double w, double h) {
  c.Text("YOUR NOTES IN THE ALMARA", true, ui::Navy, ui::kAlignLeft, x, y + 34, 30);
  PageRead page = pageInk(day, false);
  if (page.found) c.Button("Open page ›", ui::Plain, "page", 0, x + w - 260, y - 14, 260, 72);
  const double y1 = y + 70;
  if (!page.found) {
    std::string text = fmt::format(
        "Create “Almara {}” in Notebook & sync and write in it — your notes for each day show "
        "up here.",
        static_cast<int>(day.Civil().year()));
    // The counter starts at 1, so the first wrapped line sits at y1 + 78 and each later line is 58
    // below the one before.
    int i = 1;
    for (const std::string& line : ui::Wrap(c.screen, text, false, 3, 42, w)) {
      c.Text(line, false, ui::NearBlack, ui::kAlignLeft, x, y1 + 20 + 58 * i, 42);
      ++i;
    }
  } else if (!page.err.empty()) {
    c.Text(ui::Fit(c.screen, "Couldn't read the notes: " + page.err, false, 40, w), false, ui::Red,
           ui::kAlignLeft, x, y1 + 70, 40);
  } else if (!page.Strokes().empty()) {
    // Only the first part of the layout pair is used. The meeting-notes region is outlined only
    // when its width is positive.
    const pdfgen::Regions reg = pdfgen::Layout(cfg.Device).first;
    std::vector<ui::Box> outlines = {px(reg.Notes), px(reg.MeetingsBox)};
    if (reg.MeetingNotes.W > 0) outlines.push_back(px(reg.MeetingNotes));
    const ui::Box dst{x, y1, w, h - 70};
    // The source window is built from the strokes and the panel's size in screen pixels, bounded
    // by the page top of the body region.
    ui::Box src = widthWindow(page.Strokes(), c.screen.Px(dst.W), c.screen.Px(dst.H),
                              UpToPageTop(page.Strokes(), px(reg.Body)));
    // A tap anywhere on the drawing opens the whole page, printed meetings included.
    c.Tap("page", 0, dst.X, dst.Y, dst.W, dst.H);
    // The returned view is passed on so that the printed meetings are drawn in the same placement
    // as the ink.
    ui::InkView v = inkPictures_.Draw(c, page.strokes, outlines, pageW(), src, dst);
    printed(c, day, false, false, v);
  } else {
    c.Text("Nothing written on this day's page yet.", false, ui::NearBlack, ui::kAlignLeft, x,
           y1 + 70, 42);
  }
}

// All-day events get no panel at all. Other events are looked up in their day's block assignment,
// and block is -1 when the event has none.
void App::meetingNotes(ui::Canvas& c, double x, double y, double w, double h, const cal::Event& e) {
  if (e.AllDay) return;
  const base::Time meetingDay = cal::DayStart(e.Start, cfg.Store->Loc);
  cal::Assignment blocksOf = meetingBlocks(meetingDay);
  auto found = blocksOf.find(e.ID);
  const int block = found == blocksOf.end() ? -1 : found->second;
  c.Text("MEETING NOTES IN THE ALMARA", true, ui::Navy, ui::kAlignLeft, x, y + 34, 30);

  PageRead page = pageInk(meetingDay, true);
  const std::vector<pdfgen::Rect> blocks = pdfgen::Places(cfg.Device).Blocks;
  auto say = [&](const std::string& text, ui::Color color) {
    c.Text(text, false, color, ui::kAlignLeft, x, y + 116, 40);
  };
  if (!page.found) {
    say("Create the almara notebook to take notes for this meeting.", ui::NearBlack);
    return;
  }
  // A block index outside the device's block list gets the same explanatory message as a missing
  // assignment. This check runs before the read-error check.
  if (block < 0 || block >= static_cast<int>(blocks.size())) {
    say(NoBlockTextLocked(meetingDay, blocksOf, e, static_cast<int>(blocks.size())), ui::NearBlack);
    return;
  }
  if (!page.err.empty()) {
    say(ui::Fit(c.screen, "Couldn't read the notes: " + page.err, false, 40, w), ui::Red);
    return;
  }
  // The block shows whatever was written in it, whoever it was written for.
  const ui::Box b = px(blocks[block]);
  // Only strokes inside the block are kept. Using the block as both the outline and the source
  // makes it fill the panel.
  std::vector<ink::Stroke> kept;
  for (const ink::Stroke& s : page.Strokes()) {
    if (inside(s, pageW(), b)) kept.push_back(s);
  }
  if (kept.empty()) {
    say("Nothing written in this meeting's notes yet.", ui::NearBlack);
    return;
  }
  const ui::Box outline[] = {b};
  ui::DrawInk(c, kept, outline, pageW(), b, ui::Box{x, y + 56, w, h - 70});
}

}  // namespace app
