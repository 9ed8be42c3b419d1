// The year notebook: a hyperlinked PDF with a year page, twelve month pages and two pages per day
// (notes, then meeting notes), sized for the tablet's screen. Also the geometry the application
// shares with it: page numbering and the regions of a day page where the user writes.
//
// Coordinates are PDF points (1/72 inch) from the top-left corner of the page, y downwards.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/time/time.h>

#include "base/error.h"
#include "base/time.h"
#include "cal/days.h"
#include "cal/event.h"
#include "cal/records.h"
#include "device/device.h"

namespace pdfgen {

// The notebook is drawn for a device profile; the profiles live below both this module and the
// program's start-up.
using device::Device;
using device::DeviceByName;
using device::Move;
using device::PaperPro;

struct Rect {
  double X = 0, Y = 0, W = 0, H = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Regions of a day's notes page, in page points with the page's content shift already added to
// every X: multiplied by PxPerPt they compare directly with ink in screen pixels.
struct Regions {
  Rect Body;          // everything below the header rule
  Rect Notes;         // the ruled notes area
  Rect MeetingsBox;   // heading and meeting rows
  Rect MeetingNotes;  // framed meeting-notes box (wide only; all zero when Narrow)
  double RowTop = 0;  // top of meeting row 0; row i is (MeetingsBox.X, RowTop + i*RowH, W, RowH)
  double RowH = 0;
  double TimeW = 0;
  double RowFont = 0;
  int Rows = 0;
};

// Sticky slot lookups supplied by the application: for a day (any time on it), the meetings to
// place and the slot count, the map meeting ID -> slot. Slots at or beyond the count are ignored.
using SlotFunc = std::function<cal::Assignment(const base::Time& day,
                                               const std::vector<cal::Event>& meetings, int n)>;

struct Options {
  int Year = 0;
  pdfgen::Device Device;
  std::optional<absl::TimeZone> Loc;  // the calendar's zone; none = the machine's local zone
  cal::Weekday FirstDay = cal::Weekday::kMonday;
  base::Time Today;    // its date gets the today marks; the zero time marks no day
  int BusyMedium = 0;  // busy thresholds, as in the calendar configuration
  int BusyHigh = 0;
  SlotFunc BlockSlots;  // timed meetings -> meeting-notes block; none = list order
  SlotFunc RowSlots;    // all events -> notes-page row; none = list order
  std::vector<cal::Event> Events;
  base::Time Updated;  // printed after "Updated " on the year page
};

// Receives the finished document's bytes (possibly in several calls, in order).
using Sink = std::function<base::Status(std::string_view bytes)>;

// Writes the notebook for opt.Year to w. The whole document is produced in memory first: when
// drawing fails (for example a font cannot be read) nothing reaches w and that error is returned;
// otherwise the first error of w is returned. Calls the slot callbacks on the calling thread.
base::Status Build(const Sink& w, const Options& opt);

// Regions of a day page and the meeting blocks of a meeting-notes page (top first). Pure.
std::pair<Regions, std::vector<Rect>> Layout(const Device& d);

// Where a day's meetings are printed, in the same page points as Regions: the notes page's
// meeting rows and the meeting-notes page's blocks, top first. The notebook draws its rows and
// blocks here, and the application finds the handwriting of a row or block and prints the
// meetings over it by the same rectangles, so the two cannot drift apart.
struct MeetingPlaces {
  std::vector<Rect> Rows;
  std::vector<Rect> Blocks;
};
MeetingPlaces Places(const Device& d);

// 13 + 2 x the days of `year`.
int Pages(int year);
// 0-based page index of day index i's notes page (2i + 13) and meeting-notes page (2i + 14).
inline int DayPageIndex(int i) { return 2 * i + 13; }
inline int MeetingsPageIndex(int i) { return 2 * i + 14; }
// Meeting blocks per meeting-notes page: 4, or 3 when Narrow.
inline int Blocks(const Device& d) { return d.Narrow ? 3 : 4; }

}  // namespace pdfgen
