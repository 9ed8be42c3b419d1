// The drawing kit: every notebook page is drawn with these few operations.
#include <algorithm>

#include <fmt/format.h>

#include "base/resources.h"
#include "base/utf8.h"
#include "cal/store.h"
#include "pdfgen/gen.h"

namespace pdfgen::detail {

namespace {

// The Unicode space characters that fit trims from both ends of a shortened prefix before it adds
// the ellipsis.
bool IsSpace(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

// Any level outside 1 to 3 gives paper white.
RGB LevelColor(int level) {
  switch (level) {
    case 1: return RGB{40, 160, 75};
    case 2: return RGB{245, 145, 25};
    case 3: return RGB{215, 45, 45};
    default: return RGB{255, 255, 255};
  }
}

void gen::AddFonts() {
  // Faces are added lazily: a fallback is unpacked only when a title needs it, and a face no
  // text used is left out of the file.
  std::array<int, base::kFontCount> index{};
  for (int i = 0; i < base::kFontCount; ++i) {
    const auto id = static_cast<base::FontId>(i);
    // Each loader captures its own id by value, so the document can fetch that face's bytes
    // whenever it needs them.
    index[i] = pdf.AddFont([id] { return base::FontData(id); });
  }
  for (bool b : {false, true}) {
    for (bool condensed : {false, true}) {
      // For each of the four bold and condensed combinations, the first face of the chain is the
      // one drawn with and the rest are its fallbacks in chain order.
      std::span<const base::FontId> chain = base::FontChain(b, condensed);
      std::vector<int> rest;
      for (size_t k = 1; k < chain.size(); ++k) rest.push_back(index[static_cast<int>(chain[k])]);
      pdf.SetFallbacks(index[static_cast<int>(chain[0])], std::move(rest));
    }
  }
  // These four indexes are what font() picks from, so AddFonts must run before any text is drawn
  // or measured.
  regular = index[static_cast<int>(base::FontId::kRegular)];
  boldFont = index[static_cast<int>(base::FontId::kBold)];
  condensedFont = index[static_cast<int>(base::FontId::kCondensed)];
  condensedBold = index[static_cast<int>(base::FontId::kCondensedBold)];
}

void gen::font(bool bold, double size, bool condensed) {
  if (condensed) {
    pdf.SetFont(bold ? condensedBold : condensedFont, size);
  } else {
    pdf.SetFont(bold ? boldFont : regular, size);
  }
}

void gen::text(std::string_view s, bool bold, RGB c, char align, double x, double y, double size,
               bool condensed) {
  font(bold, size, condensed);
  color(c);
  double w = pdf.StringWidth(s);
  // 'C' centres the string on x and 'R' ends it at x; any other letter starts it at x. For
  // example, a 40-point string centred at 100 starts at 80.
  if (align == 'C') {
    x -= w / 2;
  } else if (align == 'R') {
    x -= w;
  }
  pdf.Text(x, y, s);
}

void gen::label(std::string_view s, double x, double y) {
  text(s, true, kLabelBlue, 'L', x, y, 7.5);
}

// Tries four steps in order. Take size 10 and max 50 with a condensed width of 80: the ratio gives
// 6.25, which is at least 5, so the text is drawn condensed at 6.25. A condensed width of 120
// gives 4.17, so the text is cut by fit at size 5.
void gen::Boxed(std::string_view s, bool bold, RGB c, char align, double x, double y, double size,
                double max) {
  font(bold, size);
  if (pdf.StringWidth(s) <= max) {
    text(s, bold, c, align, x, y, size);
    return;
  }
  font(bold, size, true);
  const double w = pdf.StringWidth(s);
  if (w <= max) {
    text(s, bold, c, align, x, y, size, true);
    return;
  }
  // PDF widths scale with the size, so the size that fits is a plain ratio.
  const double smaller = size * max / w;
  if (smaller >= size / 2) {
    text(s, bold, c, align, x, y, smaller, true);
    return;
  }
  // The smallest allowed size still overflows, so only now are characters dropped.
  text(fit(s, bold, size / 2, max, true), bold, c, align, x, y, size / 2, true);
}

// Works on decoded code points, so multi-byte characters are dropped whole. Text that fits comes
// back unchanged, spaces included. If not even one character fits beside the ellipsis, only the
// ellipsis is returned.
std::string gen::fit(std::string_view s, bool bold, double size, double max, bool condensed) {
  font(bold, size, condensed);
  std::u32string chars = base::DecodeUTF8(s);
  if (pdf.StringWidth(std::u32string_view(chars)) <= max) return std::string(s);
  // Widths add up glyph by glyph, so the prefix widths can be summed once.
  const std::u32string ellipsis = U"\u2026";
  double tail = pdf.StringWidth(std::u32string_view(ellipsis));
  std::vector<double> prefix(chars.size() + 1, 0);
  for (size_t i = 0; i < chars.size(); ++i) {
    prefix[i + 1] = prefix[i] + pdf.StringWidth(std::u32string_view(&chars[i], 1));
  }
  size_t n = chars.size();
  while (n > 0 && prefix[n] + tail > max) --n;
  size_t b = 0, e = n;
  while (b < e && IsSpace(chars[b])) ++b;
  while (e > b && IsSpace(chars[e - 1])) --e;
  return base::EncodeUTF8(std::u32string_view(chars).substr(b, e - b)) + "\u2026";
}

void gen::line(RGB c, double x1, double y1, double x2, double y2, double width) {
  stroke(c, width);
  pdf.Line(x1, y1, x2, y2);
}

void gen::ruled(double x1, double x2, double top, double bottom, double step) {
  // Written as !(step > 0) so that a NaN step also draws nothing instead of looping.
  if (!(step > 0)) return;
  // The first line sits one step below top, and lines stop more than 2 points above bottom. With
  // top 0, bottom 30 and step 10, lines fall at 10 and 20; 30 is not below 28.
  for (double y = top + step; y < bottom - 2; y += step) line(kRuleGrey, x1, y, x2, y, 0.5);
}

// Repeats ruled's loop without drawing, so with the same example it returns 20.
double gen::LastRuled(double top, double bottom, double step) {
  double last = top;
  if (!(step > 0)) return last;
  for (double y = top + step; y < bottom - 2; y += step) last = y;
  return last;
}

void gen::button(std::string_view lbl, int target, double x, double y, double w, double h) {
  // The label's size is 0.42 of the button height and its baseline is 0.36 of that size below the
  // centre. The text is kept 4 points inside each side.
  double f = 0.42 * h;
  RGB c = target < 0 ? kFaint : kCharcoal;
  stroke(c, 1);
  pdf.RoundedRect(x, y, w, h, 5, pdf::Document::Style::kStroke);
  Boxed(lbl, true, c, 'C', x + w / 2, y + h / 2 + 0.36 * f, f, w - 8);
  if (target >= 0) link(x, y, w, h, target);
}

void gen::link(double x, double y, double w, double h, int target) {
  if (target < 0) return;
  // Annotations are not moved by the page's translation.
  pdf.Link(x + shift, y, w, h, target);
}

int gen::level(int d) const {
  // Days outside the year have level 0. Otherwise the count is of every event in the day's list.
  if (d < 0 || d >= days) return 0;
  return cal::BusyLevel(static_cast<int>(byDay[d].size()), opt.BusyMedium, opt.BusyHigh);
}

bool gen::isToday(int d) const {
  if (opt.Today.IsZero()) return false;
  absl::CivilDay day = opt.Today.Day();
  // GetYearDay is 1-based and d is 0-based.
  return day.year() == opt.Year && absl::GetYearDay(day) == d + 1;
}

void gen::dayMark(int d, std::string_view lbl, double cx, double cy, double r, double size) {
  int lv = level(d);
  RGB c = kCharcoal;
  if (lv > 0) {
    fillc(LevelColor(lv));
    pdf.Circle(cx, cy, r, pdf::Document::Style::kFill);
    // Only the darkest disc turns the number white.
    if (lv == 3) c = kPaper;
  }
  bool today = isToday(d);
  if (today) {
    // The ring's width is at least 1.2 points. Its radius lies half a width plus 0.6 points
    // outside the disc, so it never covers the colour.
    double lw = std::max(1.2, 0.22 * r);
    stroke(kAccent, lw);
    pdf.Circle(cx, cy, r + lw / 2 + 0.6, pdf::Document::Style::kStroke);
  }
  // The number stays within its disc (and so its column), white on a busy day's colour.
  Boxed(lbl, lv > 0 || today, c, 'C', cx, cy + 0.36 * size, size, 2 * r);
}

// With (2, 8), medium is 2 and high is 8, so the second label reads "2–7". With (4, 5), 4 is not
// below 4, so it reads "4+".
std::array<std::string, 4> LegendLabels(int busyMedium, int busyHigh) {
  // The labels never promise a threshold below 2, even when a single meeting counts as medium.
  int medium = std::max(busyMedium, 2);
  int high = cal::BusyLevelHigh(busyMedium, busyHigh);
  std::string second =
      medium < high - 1 ? fmt::format("{}\u2013{}", medium, high - 1) : fmt::format("{}+", medium);
  return {"1 meeting", second, fmt::format("{}+ busy", high), "today"};
}

double gen::legend(double x, double y, double size) {
  std::array<std::string, 4> labels = LegendLabels(opt.BusyMedium, opt.BusyHigh);
  struct Entry {
    int level;  // 0 = the today ring
    std::string label;
  };
  const Entry entries[] = {{1, labels[0]}, {2, labels[1]}, {3, labels[2]}, {0, labels[3]}};
  for (const Entry& e : entries) {
    // Each swatch is a disc 0.84 of the size across. It is followed by a 3-point gap, the label,
    // and a gap of 1.2 of the size before the next entry; the x after the last entry is returned.
    double r = 0.42 * size, cx = x + 0.42 * size, cy = y - 0.33 * size;
    if (e.level > 0) {
      fillc(LevelColor(e.level));
      pdf.Circle(cx, cy, r, pdf::Document::Style::kFill);
    } else {
      stroke(kAccent, 1.2);
      pdf.Circle(cx, cy, r, pdf::Document::Style::kStroke);
    }
    text(e.label, false, kCharcoal, 'L', x + 0.84 * size + 3, y, size);
    font(false, size);
    x += 0.84 * size + 3 + pdf.StringWidth(e.label) + 1.2 * size;
  }
  return x;
}

cal::Assignment gen::blocksFor(int d) {
  // Both pages of a day ask; the application's lookup runs once per day.
  if (blockDay == d) return blockMap;
  std::vector<cal::Event> meetings = cal::Meetings(byDay[d]);
  cal::Assignment out;
  if (opt.BlockSlots) {
    out = opt.BlockSlots(date(d), meetings, blocks);
  } else {
    // Without a callback, the first `blocks` meetings of cal::Meetings' list get blocks 0, 1 and
    // so on, and the rest get none.
    for (size_t i = 0; i < meetings.size() && static_cast<int>(i) < blocks; ++i) {
      out.emplace(meetings[i].ID, static_cast<int>(i));
    }
  }
  blockDay = d;
  blockMap = out;
  return out;
}

cal::Assignment gen::rowsFor(int d, const std::vector<cal::Event>& events, int n) {
  // Not cached here; PlacesOf asks once per day.
  if (opt.RowSlots) return opt.RowSlots(date(d), events, n);
  cal::Assignment out;
  for (size_t i = 0; i < events.size() && static_cast<int>(i) < n; ++i) {
    out.emplace(events[i].ID, static_cast<int>(i));
  }
  return out;
}

}  // namespace pdfgen::detail
