// Meeting notes off the tablet: the handwriting of one meeting (its block on the day's
// meeting-notes page) or of a day's notes page, found through the installed notebook, and handed
// out as a picture or a small PDF. The calendar page and almara-tool both use it.
//
// Which ink belongs to which meeting is what the tablet's screens already show: the meeting's
// block comes from the store's sticky slot assignment, and a stroke belongs to a block when at
// least half of its points lie inside it.
//
// Thread-safety: the functions keep no state and may run on any thread; they read the library's
// files and take the store's own lock through its methods. PictureCache has its own mutex.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>
#include <absl/time/civil_time.h>

#include "base/error.h"
#include "base/time.h"
#include "cal/event.h"
#include "cal/store.h"
#include "ink/ink.h"
#include "pdfgen/pdfgen.h"
#include "ui/screen.h"

namespace notes {

// Where the notes come from.
struct Source {
  cal::Store* store = nullptr;  // meetings, notebook records, slot assignments, the zone
  std::string libDir;           // the tablet's document library
  // The profile the notebook was drawn for when its record names none this program knows.
  pdfgen::Device device = pdfgen::PaperPro();
};

// One thing with handwriting: a meeting's block, or a day's notes page.
struct Entry {
  enum class Kind { kMeeting, kDay };
  Kind kind = Kind::kMeeting;
  base::Time day;      // the day's start
  cal::Event meeting;  // kMeeting only
  // The page holding it could not be read: the reader's error (its ink is unknown).
  std::string err;

  // What names it on the command line and in the page's addresses: the meeting's ID, or the
  // day as YYYY-MM-DD.
  std::string Key() const;
  // "Budget review" for a meeting, "Notes" for a day's page.
  std::string Title() const;
  // "Tuesday, March 3, 2026 · 10:00–11:00" (the times for a meeting only).
  std::string When() const;
};

// The handwriting of one entry, ready to draw.
struct Notes {
  Entry entry;
  std::vector<ink::Stroke> strokes;  // those inside `area`
  ui::Box area;                      // page pixels, top-left frame: the block or the page body
  double pageW = 0;                  // page width in page pixels
  double pxPerPt = 0;                // page pixels per PDF point
  base::Time modified;               // the lines file's time; zero when there is none
};

// The entries of the `days` days ending with `today`, newest day first: per day its meetings
// whose block holds ink (latest first), then its notes page when that holds ink. A page that
// cannot be read gives one entry carrying the error instead of its meetings or notes. Days
// without an installed notebook give nothing.
std::vector<Entry> List(const Source& src, const base::Time& today, int days = 14);

// The handwriting of meeting `id` (a timed meeting), or of `day`'s notes page. Errors
// (kNotFound): no such meeting, the meeting has no block, no notebook of that year in the
// library; a page that cannot be read gives the reader's error unchanged.
base::Result<Notes> MeetingNotes(const Source& src, std::string_view id);
base::Result<Notes> NotesFor(const Source& src, const Entry& e);
base::Result<Notes> DayNotes(const Source& src, absl::CivilDay day);
// Timed meeting `id` among those starting on the `days` days from `from`'s day, or nothing.
std::optional<Entry> FindMeeting(const Source& src, std::string_view id, const base::Time& from,
                                 int days);
// The day of "YYYY-MM-DD", or nothing.
std::optional<absl::CivilDay> ParseDay(std::string_view text);

// The width of the pictures: a phone's screen at its own resolution.
inline constexpr int kPictureWidth = 780;

// A PNG of the handwriting drawn by the screens' ink renderer over the area (outlined), scaled
// to `width` pixels.
base::Result<std::string> Picture(const Notes& n, int width = kPictureWidth);
// A one-page PDF: the title, the time and the calendar as text, then the handwriting as vector
// strokes in the widths and colours the screens draw it with.
base::Result<std::string> Pdf(const Notes& n);

// The last kMaxPictures pictures drawn, so a page loaded again costs no drawing. A picture is
// drawn again when its page changed on the tablet.
class PictureCache {
 public:
  static constexpr size_t kMaxPictures = 20;

  base::Result<std::shared_ptr<const std::string>> Get(const Notes& n) ABSL_LOCKS_EXCLUDED(mu_);
  size_t Size() const ABSL_LOCKS_EXCLUDED(mu_);

 private:
  mutable absl::Mutex mu_;
  // Most recently used first.
  std::list<std::pair<std::string, std::shared_ptr<const std::string>>> lru_ ABSL_GUARDED_BY(mu_);
};

}  // namespace notes
