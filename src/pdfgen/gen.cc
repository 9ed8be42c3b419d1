// Build: the document, the links made before any page exists, and the pages in order.
#include "pdfgen/gen.h"

#include <absl/time/civil_time.h>
#include <fmt/format.h>

#include "base/ascii.h"
#include "cal/days.h"

namespace pdfgen {
namespace detail {

// Cuts by bytes, not characters, and a count past the end keeps the whole name.
std::string Abbrev(std::string_view name, size_t n, bool upper) {
  return upper ? base::AsciiStrToUpper(name.substr(0, n)) : std::string(name.substr(0, n));
}

// 2028 gives 366 and 2026 gives 365, because 31 December is the last day of year.
int daysInYear(int year) { return absl::GetYearDay(absl::CivilDay(year, 12, 31)); }

std::string timeRange(const cal::Event& e) {
  if (e.AllDay) return "All day";
  return ClockTime(e.Start) + "\u2013" + ClockTime(e.End);
}

int IsoWeek(absl::CivilDay day) {
  // The week belongs to the year of its Thursday; week 1 holds that year's first Thursday.
  int wd = static_cast<int>(absl::GetWeekday(day));  // Monday = 0
  // Moves to the Thursday of the same Monday-based week. For Friday 1 January 2027, wd is 4, so
  // thursday is 31 December 2026, which is day 365 of its year: (364)/7+1 = 53.
  absl::CivilDay thursday = day + (3 - wd);
  return (absl::GetYearDay(thursday) - 1) / 7 + 1;
}

// The meeting places are shifted back left by `shift` because newPage translates every page right
// by that amount, so drawing them shifted again would move them twice.
gen::gen(const Options& o) : pdf(o.Device.W, o.Device.H), opt(o) {
  if (!opt.Loc) opt.Loc = base::LocalZone();
  Geometry g = GeometryOf(opt.Device);
  m = g.m;
  shift = g.shift;
  inset = g.inset;
  blocks = g.blocks;
  places = Places(opt.Device);
  for (auto* list : {&places.Rows, &places.Blocks}) {
    for (Rect& r : *list) r.X -= shift;
  }
  cw = opt.Device.W - shift;
  H = opt.Device.H;
  days = daysInYear(opt.Year);
  // Midnight of 1 January in the zone given (or the local zone), from which date() counts whole
  // days and byDay splits the events into `days` lists.
  jan1 = base::Time::FromCivil(absl::CivilSecond(opt.Year, 1, 1, 0, 0, 0), *opt.Loc);
  byDay = cal::ByDay(opt.Events, jan1, days);
}

void gen::ClosePage() {
  // Only a page opened by newPage has a saved state to restore, so a second call or a call before
  // any page does nothing.
  if (shifted) pdf.RestoreState();
  shifted = false;
}

void gen::newPage() {
  // Balances the previous page's SaveState before the next page starts.
  ClosePage();
  pdf.AddPage();
  pdf.SaveState();
  pdf.Translate(shift, 0);
  shifted = true;
}

// Maps a time to its 0-based day of opt.Year, -1 for any other year; in 2028, 29 February gives
// 59.
int gen::index(const base::Time& t) const {
  absl::CivilDay day = t.Day();
  if (day.year() != opt.Year) return -1;
  return absl::GetYearDay(day) - 1;
}

base::Time gen::date(int d) const { return cal::AddDays(jan1, d); }

double gen::dayBodyTop() const { return DayBodyTop(opt.Device); }
double gen::blockTop() const { return BlockTop(opt.Device); }
double gen::BlockHeight() const { return detail::BlockHeight(opt.Device); }

std::unique_ptr<gen> newGen(const Options& opt) { return std::make_unique<gen>(opt); }

}  // namespace detail

base::Status Build(const Sink& w, const Options& opt) {
  if (opt.Device.W <= 0 || opt.Device.H <= 0)
    return base::Error("notebook: the device has no page size", base::Code::kInvalid);
  if (opt.Year < 1 || opt.Year > 9999)
    return base::Error(fmt::format("notebook: year {} is out of range", opt.Year),
                       base::Code::kInvalid);
  auto g = detail::newGen(opt);
  pdf::Document& doc = g->pdf;
  g->AddFonts();
  doc.SetTitle(fmt::format("Almara {}", opt.Year));
  doc.SetCreator("Corvane Almara");

  // Every link exists before the first page so any page can point at any later one.
  g->yearLink = doc.AddLink();
  // Page 0 is the year page, page m is month m, and DayPageIndex and MeetingsPageIndex give each
  // day's pair, so targets are known before any page is drawn.
  doc.SetLink(g->yearLink, 0, 0);
  for (int m = 1; m <= 12; ++m) {
    g->monthLinks[m] = doc.AddLink();
    doc.SetLink(g->monthLinks[m], m, 0);
  }
  for (int d = 0; d < g->days; ++d) {
    g->dayLinks.push_back(doc.AddLink());
    doc.SetLink(g->dayLinks.back(), DayPageIndex(d), 0);
    g->meetLinks.push_back(doc.AddLink());
    doc.SetLink(g->meetLinks.back(), MeetingsPageIndex(d), 0);
  }

  g->yearPage();
  for (int m = 1; m <= 12; ++m) g->monthPage(m);
  // Drawing stops at the first day after the document reports a failure; Output then carries the
  // error.
  for (int d = 0; d < g->days && doc.Ok(); ++d) {
    g->dayPage(d);
    g->meetingsPage(d);
  }
  // Pops the last page's translated state so the saves and restores balance in the output.
  g->ClosePage();

  auto bytes = doc.Output();
  if (!bytes) return bytes.error();
  // The sink is called once with the whole file, and its status is returned as it is.
  return w(*bytes);
}

}  // namespace pdfgen
