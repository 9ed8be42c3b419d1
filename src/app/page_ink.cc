// Reading the installed notebook's handwriting back: which page of the library document shows a
// day, its strokes, and which meeting rows and blocks already carry ink, so that rebuilding the
// notebook never hands a written-in place to another meeting.

#include <memory>
#include <optional>

#include "app/app.h"
#include "app/readback.h"
#include "cal/days.h"
#include "library/library.h"
#include "library/pages.h"

namespace app {

namespace {

// Day of the year minus one: the day's index in the notebook's page numbering.
int DayIndex(const base::Time& date, const absl::TimeZone& loc) {
  return absl::GetYearDay(date.In(loc).Day()) - 1;
}

// The rectangles of a notes page's meeting rows.
std::vector<pdfgen::Rect> RowRects(const pdfgen::Regions& r) {
  std::vector<pdfgen::Rect> out;
  for (int i = 0; i < r.Rows; ++i) {
    out.push_back({r.MeetingsBox.X, r.RowTop + i * r.RowH, r.MeetingsBox.W, r.RowH});
  }
  return out;
}

}  // namespace

PageRead App::pageInk(const base::Time& date, bool meet) const {
  PageRead out;
  const cal::Store& store = *cfg.Store;
  const int year = static_cast<int>(date.In(store.Loc).Civil().year());
  std::optional<cal::Notebook> nb = store.Notebook(year);
  if (!nb || !library::Exists(cfg.LibDir, nb->UUID)) return out;
  out.found = true;
  const int i = DayIndex(date, store.Loc);
  const int index = meet ? pdfgen::MeetingsPageIndex(i) : pdfgen::DayPageIndex(i);
  library::PageStrokes page = library::PageInk(cfg.LibDir, nb->UUID, index, store.Loc);
  out.strokes = std::move(page.strokes);
  out.modified = page.modified;
  if (!page.Err) out.err = page.Err.error().message();
  return out;
}

double App::pageW() const { return static_cast<double>(cfg.Device.WPx); }

ui::Box App::px(const pdfgen::Rect& r) const { return PagePixels(r, cfg.Device.PxPerPt()); }

namespace {

// A slot predicate over `boxes` (page pixels) of one page, read once on its first question:
// the slot assignment asks only when a day's meetings changed, and then for every slot.
cal::Store::Inked SlotPredicate(std::function<PageRead()> read, double pageW,
                                std::vector<ui::Box> boxes) {
  auto inked = std::make_shared<std::optional<std::vector<bool>>>();
  return [read = std::move(read), pageW, boxes = std::move(boxes), inked](int slot) {
    if (!*inked) {
      PageRead page = read();
      // No notebook, or a page that cannot be read: nothing counts as written on.
      *inked = page.found && page.err.empty() ? InkedBoxes(page.strokes, pageW, boxes)
                                              : std::vector<bool>(boxes.size(), false);
    }
    return slot >= 0 && slot < static_cast<int>((*inked)->size()) && (**inked)[slot];
  };
}

}  // namespace

cal::Store::Inked App::rowInk(const base::Time& date) const {
  std::vector<ui::Box> boxes;
  for (const pdfgen::Rect& r : RowRects(pdfgen::Layout(cfg.Device).first)) boxes.push_back(px(r));
  return SlotPredicate([this, date] { return pageInk(date, false); }, pageW(), std::move(boxes));
}

cal::Store::Inked App::blockInk(const base::Time& date) const {
  std::vector<ui::Box> boxes;
  for (const pdfgen::Rect& r : pdfgen::Layout(cfg.Device).second) boxes.push_back(px(r));
  return SlotPredicate([this, date] { return pageInk(date, true); }, pageW(), std::move(boxes));
}

cal::Assignment App::meetingRows(const base::Time& date) {
  const int rows = pdfgen::Layout(cfg.Device).first.Rows;
  cal::Assignment a = cfg.Store->Slots(date, "rows", cal::OnDay(events, date), rows, rowInk(date));
  // A failed write is retried with the next change; the assignment in memory stands.
  (void)cfg.Store->SaveBlocks();
  return a;
}

cal::Assignment App::meetingBlocks(const base::Time& date) {
  cal::Assignment a = cfg.Store->MeetingBlocks(date, cal::Meetings(cal::OnDay(events, date)),
                                               pdfgen::Blocks(cfg.Device), blockInk(date));
  (void)cfg.Store->SaveBlocks();
  return a;
}

std::vector<bool> App::daysWithNotes(const base::Time& first, int n) const {
  std::vector<bool> out(n > 0 ? n : 0, false);
  const cal::Store& store = *cfg.Store;
  std::optional<cal::Notebook> nb =
      store.Notebook(static_cast<int>(first.In(store.Loc).Civil().year()));
  if (!nb || !library::Exists(cfg.LibDir, nb->UUID)) return out;
  base::Result<library::Pages> pages = library::PageMap(cfg.LibDir, nb->UUID);
  if (!pages) return out;
  auto inked = [&](int index) {
    auto it = pages->find(index);
    return it != pages->end() && library::HasInk(cfg.LibDir, nb->UUID, it->second);
  };
  for (int d = 0; d < n; ++d) {
    const int j = DayIndex(cal::AddDays(first, d), store.Loc);
    out[d] = inked(pdfgen::DayPageIndex(j)) || inked(pdfgen::MeetingsPageIndex(j));
  }
  return out;
}

}  // namespace app
