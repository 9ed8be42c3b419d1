// Reading the installed notebook's handwriting back: which page of the library document shows a
// day, its strokes, and which meeting rows and blocks already carry ink, so that rebuilding the
// notebook never hands a written-in place to another meeting.
//
// Drawing reads the library view only (library_view.h); the view is refreshed for the pages the
// next frame shows before the frame is drawn (RefreshLibrary), with no lock of the application
// held. The notebook build reads the files themselves (rowInk, blockInk): it runs on its own task
// and must see the ink as it is at that moment.

#include <algorithm>
#include <memory>
#include <optional>

#include "app/app.h"
#include "app/names.h"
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

int YearOf(const base::Time& date, const absl::TimeZone& loc) {
  return static_cast<int>(date.In(loc).Civil().year());
}

int64_t PageIndex(const base::Time& date, bool meet, const absl::TimeZone& loc) {
  const int i = DayIndex(date, loc);
  return meet ? pdfgen::MeetingsPageIndex(i) : pdfgen::DayPageIndex(i);
}

const std::vector<ink::Stroke>& NoStrokes() {
  static const auto* none = new std::vector<ink::Stroke>;
  return *none;
}

}  // namespace

void App::WantPages(std::vector<LibraryWant>& wants, const base::Time& date, bool notes, bool meet,
                    bool mark) const {
  const absl::TimeZone loc = cfg.Store->Loc;
  const int year = YearOf(date, loc);
  std::optional<cal::Notebook> nb = cfg.Store->Notebook(year);
  if (!nb) return;
  auto it = std::find_if(wants.begin(), wants.end(),
                         [&](const LibraryWant& w) { return w.UUID == nb->UUID; });
  if (it == wants.end()) {
    wants.push_back({.UUID = nb->UUID, .pageCount = pdfgen::Pages(year)});
    it = wants.end() - 1;
  }
  const int64_t notesPage = PageIndex(date, false, loc), meetPage = PageIndex(date, true, loc);
  if (notes) it->strokes.push_back(notesPage);
  if (meet) it->strokes.push_back(meetPage);
  if (mark) {
    it->marks.push_back(notesPage);
    it->marks.push_back(meetPage);
  }
}

std::vector<LibraryWant> App::LibraryWantsLocked() const {
  std::vector<LibraryWant> wants;
  const absl::TimeZone loc = cfg.Store->Loc;
  // The status line tells whether the selected day's notebook is in the library.
  WantPages(wants, day, false, false, false);
  switch (scr) {
    case screenWeek:
    case screenPage: {
      const bool meet = scr == screenPage && pageView_.pageMeet;
      WantPages(wants, day, !meet, meet, false);
      // The month grid's notes marks: the three months around the one shown.
      const base::Time first = cal::DayStart(FirstOfMonth(calMonth, -1), loc);
      const base::Time end = cal::DayStart(FirstOfMonth(calMonth, 2), loc);
      for (base::Time d = first; d < end; d = cal::AddDays(d, 1)) {
        WantPages(wants, d, false, false, true);
      }
      break;
    }
    case screenDetail:
      if (!meeting_.detail.AllDay) {
        WantPages(wants, cal::DayStart(meeting_.detail.Start, loc), false, true, false);
      }
      break;
    case screenNotebook: {
      std::optional<cal::Notebook> nb = cfg.Store->Notebook(notebook_.nbYear);
      if (nb) wants.push_back({.UUID = nb->UUID, .pageCount = pdfgen::Pages(notebook_.nbYear)});
      break;
    }
    default: break;
  }
  return wants;
}

void App::RefreshLibrary(std::vector<LibraryWant> extra) {
  std::vector<LibraryWant> wants;
  {
    absl::MutexLock lock(&mu);
    wants = LibraryWantsLocked();
  }
  wants.insert(wants.end(), std::make_move_iterator(extra.begin()),
               std::make_move_iterator(extra.end()));
  library_->Refresh(wants);
}

void App::SaveSlots() {
  // Drawing settles a day's rows and blocks in memory; they are written here, after the frame,
  // with no lock of the application held. A failed write stays pending in the store and is
  // tried again after the next frame; the assignment in memory stands meanwhile.
  (void)cfg.Store->SaveBlocks();
}

PageRead App::pageInk(const base::Time& date, bool meet) const {
  PageRead out;
  const cal::Store& store = *cfg.Store;
  std::optional<cal::Notebook> nb = store.Notebook(YearOf(date, store.Loc));
  if (!nb || !library_->Present(nb->UUID)) return out;
  out.found = true;
  std::optional<LibraryPage> page = library_->Page(nb->UUID, PageIndex(date, meet, store.Loc));
  // A page the last refresh did not look at: every frame is drawn after a refresh for its own
  // pages, so only a state changed in between gets here; it is drawn empty until the next frame.
  if (!page) return out;
  if (page->strokes) out.strokes = page->strokes;
  if (page->modified != absl::UnixEpoch()) out.modified = base::Time(page->modified, store.Loc);
  out.err = page->err;
  return out;
}

const std::vector<ink::Stroke>& PageRead::Strokes() const {
  return strokes ? *strokes : NoStrokes();
}

PageRead App::ReadPage(const base::Time& date, bool meet) const {
  PageRead out;
  const cal::Store& store = *cfg.Store;
  const int year = YearOf(date, store.Loc);
  std::optional<cal::Notebook> nb = store.Notebook(year);
  if (!nb || !library::Exists(cfg.LibDir, nb->UUID)) return out;
  out.found = true;
  base::Result<std::shared_ptr<const library::Pages>> pages =
      library_->PageMap(nb->UUID, pdfgen::Pages(year));
  if (!pages) {
    out.err = pages.error().message();
    return out;
  }
  library::PageStrokes page = library::PageInkIn(cfg.LibDir, nb->UUID, **pages,
                                                 PageIndex(date, meet, store.Loc), store.Loc);
  out.strokes = std::make_shared<const std::vector<ink::Stroke>>(std::move(page.strokes));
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
      *inked = page.found && page.err.empty() ? InkedBoxes(page.Strokes(), pageW, boxes)
                                              : std::vector<bool>(boxes.size(), false);
    }
    return slot >= 0 && slot < static_cast<int>((*inked)->size()) && (**inked)[slot];
  };
}

}  // namespace

std::vector<ui::Box> App::SlotBoxes(bool meet) const {
  std::vector<ui::Box> boxes;
  const pdfgen::MeetingPlaces g = pdfgen::Places(cfg.Device);
  for (const pdfgen::Rect& r : meet ? g.Blocks : g.Rows) boxes.push_back(px(r));
  return boxes;
}

cal::Store::Inked App::rowInk(const base::Time& date) const {
  return SlotPredicate([this, date] { return ReadPage(date, false); }, pageW(), SlotBoxes(false));
}

cal::Store::Inked App::blockInk(const base::Time& date) const {
  return SlotPredicate([this, date] { return ReadPage(date, true); }, pageW(), SlotBoxes(true));
}

cal::Assignment App::meetingRows(const base::Time& date) {
  const int rows = static_cast<int>(pdfgen::Places(cfg.Device).Rows.size());
  // Settled in memory only; SaveSlots writes it once the frame is out.
  // Not kept from a partial snapshot: the day's feed meetings would lose their rows.
  return cfg.Store->Slots(
      date, "rows", cal::OnDay(events, date), rows,
      SlotPredicate([this, date] { return pageInk(date, false); }, pageW(), SlotBoxes(false)),
      !events->Partial());
}

cal::Assignment App::meetingBlocks(const base::Time& date) {
  return cfg.Store->MeetingBlocks(
      date, cal::Meetings(cal::OnDay(events, date)), pdfgen::Blocks(cfg.Device),
      SlotPredicate([this, date] { return pageInk(date, true); }, pageW(), SlotBoxes(true)),
      !events->Partial());
}

std::vector<bool> App::daysWithNotes(const base::Time& first, int n) const {
  std::vector<bool> out(n > 0 ? n : 0, false);
  const cal::Store& store = *cfg.Store;
  for (int d = 0; d < n; ++d) {
    const base::Time date = cal::AddDays(first, d);
    std::optional<cal::Notebook> nb = store.Notebook(YearOf(date, store.Loc));
    if (!nb || !library_->Present(nb->UUID)) continue;
    auto inked = [&](bool meet) {
      std::optional<LibraryPage> p = library_->Page(nb->UUID, PageIndex(date, meet, store.Loc));
      return p && p->inked;
    };
    out[d] = inked(false) || inked(true);
  }
  return out;
}

}  // namespace app
