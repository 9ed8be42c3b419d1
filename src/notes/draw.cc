// The handwriting of one entry as a picture (the screens' own ink renderer) and as a PDF (the
// same strokes as vector paths).
#include <algorithm>
#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "base/resources.h"
#include "base/utf8.h"
#include "notes/notes.h"
#include "pdfgen/pdf_writer.h"
#include "ui/canvas.h"
#include "ui/ink_draw.h"
#include "ui/png.h"

namespace notes {
namespace {

// The picture's height for a width: the area's proportions, at least one pixel.
int PictureHeight(const ui::Box& area, int width) {
  return std::max(1, static_cast<int>(std::lround(area.H * width / area.W)));
}

}  // namespace

base::Result<std::string> Picture(const Notes& n, int width) {
  if (width <= 0 || !(n.area.W > 0) || !(n.area.H > 0)) {
    return base::Error("notes: nothing to draw", base::Code::kInvalid);
  }
  // One toolkit unit per pixel would need the 1620-pixel panel; the canvas's own units are
  // whatever its size makes them, and the destination is all of it.
  const ui::Screen screen(width, PictureHeight(n.area, width));
  ui::Canvas c = ui::NewCanvas(screen);
  const ui::Box boxes[] = {n.area};
  ui::DrawInk(c, n.strokes, boxes, n.pageW, n.area, ui::Box{0, 0, screen.W(), screen.H()});
  return ui::EncodePNG(c.Img);
}

namespace {

constexpr double kMargin = 36;     // points around everything
constexpr double kTitleSize = 18;  // points
constexpr double kLineSize = 11;
constexpr double kHeaderH = 74;  // title and two lines, to the top of the area

pdfgen::pdf::RGB OverPaper(ui::Color c, uint8_t alpha) {
  // A translucent ink seen over white paper, which is all a page of notes has under its ink.
  auto mix = [alpha](uint8_t v) {
    return static_cast<uint8_t>(std::lround((v * alpha + 255 * (255 - alpha)) / 255.0));
  };
  return {mix(c.r), mix(c.g), mix(c.b)};
}

// `text` shortened with "…" to at most `width` points at the current font.
std::string Fitted(pdfgen::pdf::Document& doc, std::string_view text, double width) {
  std::u32string s = base::DecodeUTF8(text);
  if (doc.StringWidth(s) <= width) return std::string(text);
  // No line of a page holds more than a few hundred characters: cutting there first keeps the
  // fitting below quadratic in a feed's longest title.
  if (s.size() > 300) s.resize(300);
  while (!s.empty() && doc.StringWidth(s + U"…") > width) s.pop_back();
  return base::EncodeUTF8(s + U"…");
}

}  // namespace

base::Result<std::string> Pdf(const Notes& n) {
  if (!(n.area.W > 0) || !(n.area.H > 0) || !(n.pxPerPt > 0)) {
    return base::Error("notes: nothing to draw", base::Code::kInvalid);
  }
  const double k = n.pxPerPt;
  const double areaW = n.area.W / k, areaH = n.area.H / k;
  const double top = kMargin + kHeaderH;
  pdfgen::pdf::Document doc(areaW + 2 * kMargin, top + areaH + kMargin);
  auto lazy = [](base::FontId id) {
    return std::function<std::span<const uint8_t>()>([id] { return base::FontData(id); });
  };
  const int regular = doc.AddFont(lazy(base::FontId::kRegular));
  const int bold = doc.AddFont(lazy(base::FontId::kBold));
  const int cjk = doc.AddFont(lazy(base::FontId::kFallbackCJK));
  const int symbols = doc.AddFont(lazy(base::FontId::kFallbackSymbols));
  doc.SetFallbacks(regular, {cjk, symbols});
  doc.SetFallbacks(bold, {cjk, symbols});
  doc.SetTitle(n.entry.Title());
  doc.SetCreator("Corvane Almara");
  doc.AddPage();

  const double textW = areaW;
  doc.SetTextColor({0, 0, 0});
  doc.SetFont(bold, kTitleSize);
  doc.Text(kMargin, kMargin + kTitleSize, Fitted(doc, n.entry.Title(), textW));
  doc.SetTextColor({40, 40, 40});
  doc.SetFont(regular, kLineSize);
  doc.Text(kMargin, kMargin + kTitleSize + 20, Fitted(doc, n.entry.When(), textW));
  if (n.entry.kind == Entry::Kind::kMeeting && !n.entry.meeting.Source.empty()) {
    doc.Text(kMargin, kMargin + kTitleSize + 36,
             Fitted(doc, "Calendar: " + n.entry.meeting.Source, textW));
  }
  doc.SetDrawColor({190, 190, 190});
  doc.SetLineWidth(0.75);
  doc.RoundedRect(kMargin, top, areaW, areaH, 6, pdfgen::pdf::Document::Style::kStroke);

  // The screens' pen: a disc of radius max(1.4, 0.6 x width) page pixels at zoom 1, at least 6
  // for a highlighter, swept from point to point with the later point's radius.
  auto widthPt = [&](const ink::Stroke& s, const ink::Point& p) {
    double r = std::max(1.4, 0.6 * static_cast<double>(p.Width));
    if (s.Highlighter()) r = std::max(r, 6.0);
    return 2 * r / k;
  };
  auto at = [&](const ink::Point& p) {
    return pdfgen::pdf::Document::XY{kMargin + (double(p.X) + n.pageW / 2 - n.area.X) / k,
                                     top + (double(p.Y) - n.area.Y) / k};
  };
  std::vector<pdfgen::pdf::Document::XY> run;
  // Highlighters and shaders first, under the pen ink, as on the screens.
  for (const bool under : {true, false}) {
    for (const ink::Stroke& s : n.strokes) {
      const ui::StrokeInk ink = ui::InkOf(s);
      if (ink.under != under || s.Points.empty()) continue;
      doc.SetDrawColor(OverPaper(ink.ink, ink.alpha));
      const std::vector<ink::Point>& pts = s.Points;
      // Points in runs of one width (to a hundredth of a point), each run one path.
      auto flush = [&](double w) {
        doc.SetLineWidth(w);
        doc.Polyline(run);
        run.clear();
      };
      double w = std::round(widthPt(s, pts[pts.size() > 1 ? 1 : 0]) * 100) / 100;
      run.push_back(at(pts[0]));
      for (size_t i = 1; i < pts.size(); ++i) {
        const double wi = std::round(widthPt(s, pts[i]) * 100) / 100;
        if (wi != w) {
          flush(w);
          run.push_back(at(pts[i - 1]));
          w = wi;
        }
        run.push_back(at(pts[i]));
      }
      flush(w);
    }
  }
  return doc.Output();
}

base::Result<std::shared_ptr<const std::string>> PictureCache::Get(const Notes& n) {
  // The page's file time and the ink itself name a version of the picture: a page written on
  // again gets a new time.
  size_t points = 0;
  for (const ink::Stroke& s : n.strokes) points += s.Points.size();
  const std::string key =
      fmt::format("{}|{}|{}|{}|{}|{},{},{},{}", static_cast<int>(n.entry.kind), n.entry.Key(),
                  absl::ToUnixNanos(n.modified.at()), n.strokes.size(), points, n.area.X, n.area.Y,
                  n.area.W, n.area.H);
  {
    absl::MutexLock lock(&mu_);
    for (auto it = lru_.begin(); it != lru_.end(); ++it) {
      if (it->first != key) continue;
      lru_.splice(lru_.begin(), lru_, it);
      return lru_.front().second;
    }
  }
  // Drawn without the lock: two requests for one new picture may both draw it.
  auto png = std::make_shared<const std::string>(TRY(Picture(n)));
  absl::MutexLock lock(&mu_);
  std::erase_if(lru_, [&](const auto& kv) { return kv.first == key; });
  lru_.emplace_front(key, png);
  while (lru_.size() > kMaxPictures) lru_.pop_back();
  return png;
}

size_t PictureCache::Size() const {
  absl::MutexLock lock(&mu_);
  return lru_.size();
}

}  // namespace notes
