// Finding a meeting's or a day's handwriting in the installed notebook.
#include "notes/notes.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "base/date_text.h"
#include "cal/days.h"
#include "library/library.h"
#include "library/pages.h"

namespace notes {
namespace {

// The installed notebook of a year as this module reads it.
struct Book {
  // The profile the notebook was drawn for, or the source's own when its recorded name is unknown;
  // page positions are worked out from it.
  std::string uuid;
  pdfgen::Device device;
  // Holds only indexes below the year's page count.
  library::Pages pages;
};

// The civil year in the zone the day carries.
int YearOf(const base::Time& day) { return static_cast<int>(day.Civil().year()); }

// The year's notebook, when one is recorded and still in the library. A content record that
// cannot be read is the error of every page of the year.
std::optional<base::Result<Book>> FindBook(const Source& src, int year) {
  // nullopt (no notebook) and a Result holding an error (an unreadable record) are different
  // outcomes; List skips the first and reports the second for each day.
  std::optional<cal::Notebook> nb = src.store->Notebook(year);
  if (!nb || !library::Exists(src.libDir, nb->UUID)) return std::nullopt;
  // The year's page count caps the map, so a padded record cannot grow it.
  base::Result<library::Pages> pages = library::PageMap(src.libDir, nb->UUID, pdfgen::Pages(year));
  if (!pages) return base::Result<Book>(std::move(pages).error());
  // Pages are where the notebook drew them: for the profile it was built for.
  std::optional<pdfgen::Device> d = pdfgen::DeviceByName(nb->Device);
  return base::Result<Book>(Book{nb->UUID, d ? *d : src.device, *std::move(pages)});
}

// GetYearDay is 1-based, so i is 0 on the year's first day; meetings and notes have separate page
// indexes for each day.
int64_t PageIndex(const base::Time& day, bool meet) {
  const int i = absl::GetYearDay(day.Day()) - 1;
  return meet ? pdfgen::MeetingsPageIndex(i) : pdfgen::DayPageIndex(i);
}

ui::Box Pixels(const pdfgen::Rect& r, double k) { return {r.X * k, r.Y * k, r.W * k, r.H * k}; }

// At least half of the stroke's points lie in the box (edges included): a stroke that merely
// crosses into a region does not belong to it.
bool Inside(const ink::Stroke& s, double pageW, const ui::Box& b) {
  // X is offset by half the page width, so points are stored relative to the page's centre line
  // while boxes are measured from the left edge.
  size_t in = 0;
  for (const ink::Point& p : s.Points) {
    const double x = double(p.X) + pageW / 2, y = double(p.Y);
    in += x >= b.X && x <= b.X + b.W && y >= b.Y && y <= b.Y + b.H;
  }
  // For example, 3 of 5 points inside gives 6 >= 5, but 2 of 5 gives 4 < 5. A stroke with no
  // points counts as inside.
  return 2 * in >= s.Points.size();
}

std::vector<ink::Stroke> StrokesIn(const std::vector<ink::Stroke>& all, double pageW,
                                   const ui::Box& b) {
  std::vector<ink::Stroke> out;
  for (const ink::Stroke& s : all) {
    if (Inside(s, pageW, b)) out.push_back(s);
  }
  return out;
}

// One page of a day as read.
struct PageRead {
  std::vector<ink::Stroke> strokes;
  base::Time modified;
  // Empty when the page read without error; strokes may still be empty then.
  std::string err;
};

PageRead ReadPage(const Source& src, const Book& book, const base::Time& day, bool meet) {
  // Uses the map already held in Book, so a day's two reads do not open the content record again.
  // Times are in the store's zone.
  library::PageStrokes p =
      library::PageInkIn(src.libDir, book.uuid, book.pages, PageIndex(day, meet), src.store->Loc);
  PageRead out{std::move(p.strokes), p.modified, ""};
  if (!p.Err) out.err = p.Err.error().message();
  return out;
}

// The day's timed meetings and their blocks, as the screens settle them: a block that holds ink
// is never handed to a meeting that did not have it.
cal::Assignment Blocks(const Source& src, const Book& book, const base::Time& day,
                       const std::vector<cal::Event>& meetings, const PageRead& page) {
  const pdfgen::MeetingPlaces places = pdfgen::Places(book.device);
  const double k = book.device.PxPerPt(), pageW = book.device.WPx;
  auto inked = [&](int slot) {
    // An unreadable page, or a slot outside the places, reports no ink.
    if (!page.err.empty() || slot < 0 || slot >= static_cast<int>(places.Blocks.size())) {
      return false;
    }
    const ui::Box b = Pixels(places.Blocks[slot], k);
    return std::any_of(page.strokes.begin(), page.strokes.end(),
                       [&](const ink::Stroke& s) { return Inside(s, pageW, b); });
  };
  return src.store->MeetingBlocks(day, meetings, pdfgen::Blocks(book.device), inked);
}

std::vector<cal::Event> TimedMeetings(const Source& src, const base::Time& day) {
  return cal::Meetings(cal::OnDay(src.store->Snapshot(), day));
}

// Only the strokes that mostly lie inside area are kept, so a meeting's notes leave out the rest
// of the page.
Notes NotesOf(Entry e, const Book& book, const PageRead& page, const ui::Box& area) {
  Notes n;
  n.entry = std::move(e);
  n.pageW = book.device.WPx;
  n.pxPerPt = book.device.PxPerPt();
  n.area = area;
  n.strokes = StrokesIn(page.strokes, n.pageW, area);
  n.modified = page.modified;
  return n;
}

ui::Box BodyOf(const Book& book) {
  // The body box of the layout's first part, in pixels.
  return Pixels(pdfgen::Layout(book.device).first.Body, book.device.PxPerPt());
}

base::Error NoNotebook(int year) {
  return base::Error(fmt::format("no Almara {} notebook in the library", year),
                     base::Code::kNotFound);
}

}  // namespace

// A meeting's ID, or the day as zero-padded year-month-day. PictureCache builds its key from this.
std::string Entry::Key() const {
  if (kind == Kind::kMeeting) return meeting.ID;
  const absl::CivilDay d = day.Day();
  return fmt::format("{:04d}-{:02d}-{:02d}", d.year(), d.month(), d.day());
}

std::string Entry::Title() const { return kind == Kind::kMeeting ? meeting.Title : "Notes"; }

std::string Entry::When() const {
  const absl::CivilDay d = day.Day();
  std::string out =
      fmt::format("{}, {} {}, {}", base::WeekdayName(static_cast<int>(cal::WeekdayOf(day))),
                  base::MonthName(d.month()), d.day(), d.year());
  if (kind == Kind::kMeeting) {
    out += fmt::format(" · {}–{}", base::ClockTime(meeting.Start.In(day.Zone())),
                       base::ClockTime(meeting.End.In(day.Zone())));
  }
  return out;
}

std::optional<absl::CivilDay> ParseDay(std::string_view text) {
  // Only the exact ten-character shape with dashes in place is looked at further.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int y = 0, m = 0, d = 0;
  auto num = [&](size_t at, size_t len, int& out) {
    auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + len, out);
    // The whole field must be consumed, so a field such as "1x" fails.
    return ec == std::errc() && end == text.data() + at + len;
  };
  if (!num(0, 4, y) || !num(5, 2, m) || !num(8, 2, d)) return std::nullopt;
  const absl::CivilDay day(y, m, d);
  // CivilDay normalises 2026-02-30 to March 2: such a text names no day.
  if (day.year() != y || day.month() != m || day.day() != d) return std::nullopt;
  return day;
}

// Walks back from today for days days, newest first. For each day it lists the meetings whose
// blocks hold ink and then the day's notes if its body holds ink.
std::vector<Entry> List(const Source& src, const base::Time& today, int days) {
  std::vector<Entry> out;
  const absl::TimeZone loc = src.store->Loc;
  const base::Time first = cal::DayStart(today.In(loc), loc);
  std::optional<int> bookYear;
  std::optional<base::Result<Book>> book;
  for (int i = 0; i < days; ++i) {
    const base::Time day = cal::AddDays(first, -i);
    // Reads the notebook again only when the walk crosses into another year. The first comparison
    // against an empty optional always differs.
    if (bookYear != YearOf(day)) {
      bookYear = YearOf(day);
      book = FindBook(src, *bookYear);
    }
    // A year with no notebook contributes nothing.
    if (!book) continue;
    // An unreadable content record gives one error entry for every day of its year.
    if (!*book) {
      out.push_back({.kind = Entry::Kind::kDay, .day = day, .err = book->error().message()});
      continue;
    }
    const Book& b = **book;
    const PageRead meet = ReadPage(src, b, day, true);
    // When the meetings page cannot be read, one error entry stands in for all of that day's
    // meetings.
    if (!meet.err.empty()) {
      out.push_back({.kind = Entry::Kind::kMeeting, .day = day, .err = meet.err});
    } else {
      const std::vector<cal::Event> meetings = TimedMeetings(src, day);
      // Worked out the same way NotesFor does, so a listed meeting resolves to the same block.
      const cal::Assignment slots = Blocks(src, b, day, meetings, meet);
      const pdfgen::MeetingPlaces places = pdfgen::Places(b.device);
      for (auto it = meetings.rbegin(); it != meetings.rend(); ++it) {
        // Listed on the day it starts, where FindMeeting looks for it.
        if (cal::DayStart(it->Start.In(loc), loc) != day) continue;
        auto slot = slots.find(it->ID);
        // An assignment with no matching block leaves the meeting out rather than failing.
        if (slot == slots.end() || slot->second >= static_cast<int>(places.Blocks.size())) {
          continue;
        }
        const ui::Box box = Pixels(places.Blocks[slot->second], b.device.PxPerPt());
        const bool inked =
            std::any_of(meet.strokes.begin(), meet.strokes.end(),
                        [&](const ink::Stroke& s) { return Inside(s, b.device.WPx, box); });
        if (inked) out.push_back({.kind = Entry::Kind::kMeeting, .day = day, .meeting = *it});
      }
    }
    // Read even when the meetings page failed, so the day's own notes are still listed.
    const PageRead notesPage = ReadPage(src, b, day, false);
    const ui::Box body = BodyOf(b);
    if (!notesPage.err.empty()) {
      out.push_back({.kind = Entry::Kind::kDay, .day = day, .err = notesPage.err});
    } else if (std::any_of(notesPage.strokes.begin(), notesPage.strokes.end(),
                           [&](const ink::Stroke& s) { return Inside(s, b.device.WPx, body); })) {
      out.push_back({.kind = Entry::Kind::kDay, .day = day});
    }
  }
  return out;
}

base::Result<Notes> NotesFor(const Source& src, const Entry& e) {
  std::optional<base::Result<Book>> book = FindBook(src, YearOf(e.day));
  if (!book) return NoNotebook(YearOf(e.day));
  if (!*book) return book->error();
  const Book& b = **book;
  const bool meet = e.kind == Entry::Kind::kMeeting;
  const PageRead page = ReadPage(src, b, e.day, meet);
  // A read failure of an existing page becomes kInvalid for the caller.
  if (!page.err.empty()) return base::Error(page.err, base::Code::kInvalid);
  Entry entry = e;
  // The returned notes came from a successful read, so an error carried by a listed entry is
  // dropped.
  entry.err.clear();
  if (!meet) return NotesOf(std::move(entry), b, page, BodyOf(b));
  // Blocks are assigned again from the current calendar and this page's ink rather than taken from
  // the listing.
  const cal::Assignment slots = Blocks(src, b, e.day, TimedMeetings(src, e.day), page);
  const pdfgen::MeetingPlaces places = pdfgen::Places(b.device);
  auto slot = slots.find(e.meeting.ID);
  if (slot == slots.end() || slot->second >= static_cast<int>(places.Blocks.size())) {
    return base::Error("the meeting has no notes block in the notebook", base::Code::kNotFound);
  }
  return NotesOf(std::move(entry), b, page,
                 Pixels(places.Blocks[slot->second], b.device.PxPerPt()));
}

// Walks forward from from for days days; the first day holding a meeting with this ID that starts
// on that day wins.
std::optional<Entry> FindMeeting(const Source& src, std::string_view id, const base::Time& from,
                                 int days) {
  const absl::TimeZone loc = src.store->Loc;
  const cal::SnapshotPtr snap = src.store->Snapshot();
  const base::Time first = cal::DayStart(from.In(loc), loc);
  for (int i = 0; i < days; ++i) {
    const base::Time day = cal::AddDays(first, i);
    for (const cal::Event& e : cal::Meetings(cal::OnDay(snap, day))) {
      // A meeting past midnight belongs to the day it starts on, where its block is.
      if (e.ID == id && cal::DayStart(e.Start.In(loc), loc) == day) {
        return Entry{.kind = Entry::Kind::kMeeting, .day = day, .meeting = e};
      }
    }
  }
  return std::nullopt;
}

base::Result<Notes> MeetingNotes(const Source& src, std::string_view id) {
  const absl::TimeZone loc = src.store->Loc;
  // The first timed event with this ID is used; all-day events have no block.
  for (const cal::Event& e : src.store->Snapshot()->Events()) {
    if (e.ID != id || e.AllDay) continue;
    return NotesFor(
        src,
        {.kind = Entry::Kind::kMeeting, .day = cal::DayStart(e.Start.In(loc), loc), .meeting = e});
  }
  return base::Error("no meeting with that ID", base::Code::kNotFound);
}

base::Result<Notes> DayNotes(const Source& src, absl::CivilDay date) {
  const absl::TimeZone loc = src.store->Loc;
  // The local midnight of date, turned into the day value that NotesFor and PageIndex expect.
  const base::Time day = cal::DayStart(base::Time::FromCivil(absl::CivilSecond(date), loc), loc);
  return NotesFor(src, {.kind = Entry::Kind::kDay, .day = day});
}

}  // namespace notes
