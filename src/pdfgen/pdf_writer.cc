/*
 * Implements Document, which turns drawing calls in a top-left, y-down coordinate system into PDF
 * content operators. Each page's operators build up in cur_ and are deflated into that page when
 * the next page starts or when Output runs. gs_ mirrors the colour, line width, font and line-cap
 * state already set in the current stream, so a repeated setting emits nothing, and SaveState and
 * RestoreState keep it in step with q and Q. Only the first error is kept; Output returns it, or
 * else validates links and outline entries and writes every object through ObjWriter.
 */
#include "pdfgen/pdf_writer.h"

#include <algorithm>

#include "base/resources.h"
#include "base/utf8.h"

#include <fmt/format.h>

#include "pdfgen/pdf_font.h"
#include "pdfgen/pdf_objects.h"

namespace pdfgen::pdf {

namespace {
// Control-point distance of a quarter circle drawn as one cubic Bézier curve.
constexpr double kKappa = 0.5522847498;
}  // namespace

Document::Document(double w, double h) : w_(w), h_(h) {}
Document::~Document() = default;

// Loads the face at once; a failure is recorded and -1 returned.
int Document::AddFont(std::span<const uint8_t> ttf) {
  if (err_) return -1;
  auto f = Font::Load(ttf);
  if (!f) {
    SetError(base::Error::Wrap("pdf: ", f.error()));
    return -1;
  }
  fonts_.push_back(FontSlot{{}, std::move(*f), {}});
  return static_cast<int>(fonts_.size()) - 1;
}

// The face is loaded on first use by font(), so faces that are never drawn are never parsed.
int Document::AddFont(std::function<std::span<const uint8_t>()> load) {
  if (err_) return -1;
  fonts_.push_back(FontSlot{std::move(load), nullptr, {}});
  return static_cast<int>(fonts_.size()) - 1;
}

void Document::SetFallbacks(int font, std::vector<int> fallbacks) {
  if (font < 0 || font >= static_cast<int>(fonts_.size())) return;
  // Out-of-range fallback indices are dropped, which lets FaceFor and font() index them without
  // checks.
  std::erase_if(fallbacks, [&](int f) { return f < 0 || f >= static_cast<int>(fonts_.size()); });
  fonts_[font].fallbacks = std::move(fallbacks);
}

Font* Document::font(int i) {
  if (i < 0 || i >= static_cast<int>(fonts_.size())) return nullptr;
  FontSlot& slot = fonts_[i];
  // The loader is cleared whether or not Load succeeds, so a bad face is tried once and then stays
  // null; Text turns that null into the "not a TrueType font" error.
  if (slot.load) {
    auto f = Font::Load(slot.load());
    slot.load = nullptr;
    if (f) slot.font = std::move(*f);
  }
  return slot.font.get();
}

// Picks the face that draws c: -1 for characters that draw nothing or when the primary face cannot
// load, else the primary if it has a glyph, else the first fallback that does, in list order. When
// none has it the primary is returned and draws its box glyph.
int Document::FaceFor(int primary, char32_t c) {
  if (base::DrawsAsNothing(c)) return -1;
  Font* p = font(primary);
  if (p == nullptr) return -1;
  if (p->Has(c)) return primary;
  for (int k : fonts_[primary].fallbacks) {
    if (Font* f = font(k); f != nullptr && f->Has(c)) return k;
  }
  return primary;
}

// Links are created before their target is known; SetLink fills it in later, and Output rejects
// any link whose page is out of range.
int Document::AddLink() {
  links_.push_back(Dest{});
  return static_cast<int>(links_.size()) - 1;
}

void Document::SetLink(int link, int page, double y) {
  if (link < 0 || link >= static_cast<int>(links_.size())) {
    SetError(base::Error(fmt::format("pdf: no link {}", link)));
    return;
  }
  links_[link] = Dest{page, y};
}

void Document::SetError(base::Error e) {
  // Later errors are dropped, so the reported error is the first cause.
  if (!err_) err_ = std::move(e);
}

void Document::FinishPage() {
  if (pages_.empty() || err_) return;
  // The finished page's operators are stored compressed and cur_ starts empty for the next page.
  auto packed = Deflate(cur_);
  if (!packed) {
    SetError(packed.error());
    return;
  }
  pages_.back().content = std::move(*packed);
  cur_.clear();
}

void Document::AddPage() {
  if (err_) return;
  FinishPage();
  pages_.emplace_back();
  // Each content stream starts in the default graphics state, so the mirror is reset; q/Q pairs do
  // not span pages, so the save stack is cleared too.
  gs_ = GState{};
  saved_.clear();
}

void Document::SaveState() {
  if (!Drawing()) return;
  cur_ += "q\n";
  // The mirror is saved with q so that after Q the cached colours match the stream again;
  // otherwise a colour set inside q…Q would be skipped after it.
  saved_.push_back(gs_);
}

void Document::RestoreState() {
  // Without a matching save, Q would be unbalanced, so nothing is written.
  if (!Drawing() || saved_.empty()) return;
  cur_ += "Q\n";
  gs_ = saved_.back();
  saved_.pop_back();
}

void Document::Translate(double dx, double dy) {
  if (!Drawing()) return;
  // y runs downwards for callers and upwards in PDF.
  cur_ += "1 0 0 1 ";
  AppendNum(cur_, dx);
  cur_ += ' ';
  // Only the sign flips here, as this is a relative move: Translate(10, 20) writes "1 0 0 1 10 -20
  // cm".
  AppendNum(cur_, -dy);
  cur_ += " cm\n";
}

void Document::SetFont(int font, double size) {
  // Only recorded; Text emits Tf when a run's face or size differs from what the stream has.
  font_ = font;
  size_ = size;
}

double Document::StringWidth(std::string_view utf8) { return StringWidth(base::DecodeUTF8(utf8)); }

double Document::StringWidth(std::u32string_view text) {
  // Each character is as wide as the face that draws it says.
  double w = 0;
  for (char32_t c : text) {
    if (int k = FaceFor(font_, c); k >= 0) w += fonts_[k].font->Advance(c);
  }
  // Advances are in thousandths of the em, so 500 at size 12 gives 6.
  return w * size_ / 1000;
}

void Document::FillColor(RGB c) {
  // When the mirror already holds this colour, no operator is written.
  if (gs_.fill == c) return;
  gs_.fill = c;
  ColorOp(c, "rg");
}

void Document::StrokeColor(RGB c) {
  if (gs_.stroke == c) return;
  gs_.stroke = c;
  ColorOp(c, "RG");
}

void Document::ColorOp(RGB c, const char* op) {
  // Channels 0–255 become 0–1 operands; 128 gives 0.502.
  AppendNum(cur_, c.r / 255.0);
  cur_ += ' ';
  AppendNum(cur_, c.g / 255.0);
  cur_ += ' ';
  AppendNum(cur_, c.b / 255.0);
  cur_ += ' ';
  cur_ += op;
  cur_ += '\n';
}

void Document::LineWidth() {
  // lineWidth_ is the requested width, gs_.lineWidth the one the stream has.
  if (gs_.lineWidth == lineWidth_) return;
  gs_.lineWidth = lineWidth_;
  AppendNum(cur_, lineWidth_);
  cur_ += " w\n";
}

void Document::Point(double x, double y) {
  AppendNum(cur_, x);
  cur_ += ' ';
  // Flips y: the page height minus the caller's y, since PDF measures from the bottom.
  AppendNum(cur_, h_ - y);
}

void Document::Paint(Style s) {
  switch (s) {
    case Style::kStroke: cur_ += "S\n"; break;
    case Style::kFill: cur_ += "f\n"; break;
    case Style::kFillStroke: cur_ += "B\n"; break;
  }
}

void Document::Line(double x1, double y1, double x2, double y2) {
  if (!Drawing()) return;
  StrokeColor(draw_);
  LineWidth();
  Point(x1, y1);
  cur_ += " m ";
  Point(x2, y2);
  cur_ += " l S\n";
}

void Document::ShapeColors(Style s) {
  // Stroke colour and width are set only when the path is stroked, the fill colour only when it is
  // filled.
  if (s != Style::kFill) StrokeColor(draw_), LineWidth();
  if (s != Style::kStroke) FillColor(fill_);
}

void Document::Curve(double x1, double y1, double x2, double y2, double x3, double y3) {
  Point(x1, y1);
  cur_ += ' ';
  Point(x2, y2);
  cur_ += ' ';
  Point(x3, y3);
  cur_ += " c\n";
}

void Document::RoundedRect(double x, double y, double w, double h, double r, Style s) {
  if (!Drawing()) return;
  ShapeColors(s);
  // The radius is kept between 0 and half the shorter side; w = 10, h = 4, r = 5 gives r = 2, so
  // the short ends become half circles.
  r = std::max(0.0, std::min({r, w / 2, h / 2}));
  double k = r * kKappa;
  // The path starts on the top edge just after the top-left corner and goes round through the
  // right, bottom and left edges, each corner a quarter-circle curve, before h closes it.
  Point(x + r, y);
  cur_ += " m\n";
  Point(x + w - r, y);
  cur_ += " l\n";
  Curve(x + w - r + k, y, x + w, y + r - k, x + w, y + r);
  Point(x + w, y + h - r);
  cur_ += " l\n";
  Curve(x + w, y + h - r + k, x + w - r + k, y + h, x + w - r, y + h);
  Point(x + r, y + h);
  cur_ += " l\n";
  Curve(x + r - k, y + h, x, y + h - r + k, x, y + h - r);
  Point(x, y + r);
  cur_ += " l\n";
  Curve(x, y + r - k, x + r - k, y, x + r, y);
  cur_ += "h ";
  Paint(s);
}

void Document::Circle(double cx, double cy, double r, Style s) {
  if (!Drawing()) return;
  ShapeColors(s);
  double k = r * kKappa;
  // Four quarter arcs, starting and ending at the rightmost point.
  Point(cx + r, cy);
  cur_ += " m\n";
  Curve(cx + r, cy + k, cx + k, cy + r, cx, cy + r);
  Curve(cx - k, cy + r, cx - r, cy + k, cx - r, cy);
  Curve(cx - r, cy - k, cx - k, cy - r, cx, cy - r);
  Curve(cx + k, cy - r, cx + r, cy - k, cx + r, cy);
  cur_ += "h ";
  Paint(s);
}

void Document::Polyline(std::span<const XY> points) {
  if (!Drawing() || points.empty()) return;
  StrokeColor(draw_);
  LineWidth();
  // Round caps and joins are set once per graphics state; the flag is reset with gs_ on a new page
  // and undone by RestoreState.
  if (!gs_.roundLines) {
    gs_.roundLines = true;
    cur_ += "1 J 1 j\n";
  }
  Point(points[0].x, points[0].y);
  cur_ += " m";
  // A zero-length segment with round caps is the dot a single touch of the pen leaves.
  for (size_t i = points.size() == 1 ? 0 : 1; i < points.size(); ++i) {
    cur_ += ' ';
    Point(points[i].x, points[i].y);
    cur_ += " l";
  }
  cur_ += " S\n";
}

void Document::Text(double x, double y, std::string_view utf8) {
  if (!Drawing()) return;
  // An index in range whose face failed to load and a missing font are reported apart.
  if (font(font_) == nullptr) {
    SetError(base::Error(font_ >= 0 && font_ < static_cast<int>(fonts_.size())
                             ? "pdf: font: not a TrueType font"
                             : "pdf: text drawn without a font"));
    return;
  }
  std::u32string text = base::DecodeUTF8(utf8);
  FillColor(text_);
  bool open = false, placed = false;
  // Runs of characters drawn by one face; each run sets its face and continues where the last
  // one ended (the reader advances by the widths the fonts declare).
  for (size_t i = 0; i < text.size();) {
    const int k = FaceFor(font_, text[i]);
    size_t j = i + 1;
    while (j < text.size() && FaceFor(font_, text[j]) == k) ++j;
    // Characters no face draws are skipped with no output.
    if (k < 0) {
      i = j;
      continue;
    }
    // BT is written only once something is drawn, so text made only of skipped characters adds
    // nothing.
    if (!open) {
      cur_ += "BT\n";
      open = true;
    }
    // Tf is text state, which survives ET, so it is repeated only when the face or size changes
    // from the mirror.
    if (gs_.font != k || gs_.size != size_) {
      gs_.font = k;
      gs_.size = size_;
      // /F{k} matches the resource name Output gives font k in the page tree.
      fmt::format_to(std::back_inserter(cur_), "/F{} ", k);
      AppendNum(cur_, size_);
      cur_ += " Tf\n";
    }
    // Only the first run is placed; later runs go on from where the previous Tj left the text
    // position.
    if (!placed) {
      Point(x, y);
      cur_ += " Td\n";
      placed = true;
    }
    Font& f = *fonts_[k].font;
    std::u32string_view run = std::u32string_view(text).substr(i, j - i);
    for (size_t a = 0; a < run.size();) {
      // A character no face has is the box glyph, which the ToUnicode map cannot name: its
      // text is attached as /ActualText so copying and searching still find it.
      size_t b = a;
      const bool box = !f.Has(run[a]);
      while (b < run.size() && !f.Has(run[b]) == box) ++b;
      if (box) {
        cur_ += "/Span << /ActualText ";
        cur_ += TextString(base::EncodeUTF8(run.substr(a, b - a)));
        cur_ += " >> BDC ";
      }
      cur_ += '<';
      f.AppendHex(run.substr(a, b - a), cur_);
      cur_ += "> Tj";
      cur_ += box ? " EMC\n" : "\n";
      a = b;
    }
    i = j;
  }
  if (open) cur_ += "ET\n";
}

void Document::Link(double x, double y, double w, double h, int link) {
  if (!Drawing()) return;
  if (link < 0 || link >= static_cast<int>(links_.size())) {
    SetError(base::Error(fmt::format("pdf: no link {}", link)));
    return;
  }
  // The rectangle is kept in caller coordinates and flipped when Output writes the annotation.
  pages_.back().annots.push_back(Annot{x, y, w, h, link});
}

void Document::AddOutline(std::string_view title, int level, int page, double y) {
  // The page is not checked here; Output rejects entries pointing outside the document.
  outlines_.push_back(Outline{std::string(title), level, Dest{page, y}});
}

std::string Document::DestArray(const Dest& d, const std::vector<int>& pageNums) const {
  // /XYZ with null left and zoom keeps the reader's current values and only scrolls to the flipped
  // y; d.page must already be checked against pageNums.
  return fmt::format("[{} 0 R /XYZ null {} null]", pageNums[d.page], Num(h_ - d.y));
}

base::Result<std::string> Document::Output() {
  // Moves the last page's operators into its content before anything is written.
  FinishPage();
  if (err_) return *err_;
  int n = PageCount();
  for (size_t i = 0; i < links_.size(); ++i) {
    if (links_[i].page < 0 || links_[i].page >= n)
      return base::Error(
          fmt::format("pdf: link {} points at page {} of {}", i, links_[i].page + 1, n));
  }
  for (const Outline& o : outlines_) {
    if (o.dest.page < 0 || o.dest.page >= n)
      return base::Error(
          fmt::format("pdf: outline entry points at page {} of {}", o.dest.page + 1, n));
  }

  ObjWriter w;
  // Every number reserved here must be written before Finish, which fails otherwise.
  int catalog = w.Reserve(), pagesNum = w.Reserve(), info = w.Reserve();
  std::vector<int> fontNums, pageNums, contentNums;
  // Only faces some text was drawn with are written (and listed as resources).
  for (size_t i = 0; i < fonts_.size(); ++i) {
    const bool used = fonts_[i].font != nullptr && fonts_[i].font->Used();
    // Unused or unloaded faces get 0, which skips them both in resources and when fonts are
    // written.
    fontNums.push_back(used ? w.Reserve() : 0);
  }
  for (int i = 0; i < n; ++i) pageNums.push_back(w.Reserve());
  for (int i = 0; i < n; ++i) contentNums.push_back(w.Reserve());
  // 0 means the catalog gets no /Outlines entry.
  int outlineRoot = outlines_.empty() ? 0 : w.Reserve();
  std::vector<int> outlineNums;
  for (size_t i = 0; i < outlines_.size(); ++i) outlineNums.push_back(w.Reserve());

  std::string body = fmt::format("<< /Type /Catalog /Pages {} 0 R", pagesNum);
  if (outlineRoot) body += fmt::format(" /Outlines {} 0 R", outlineRoot);
  body += " >>";
  w.Object(catalog, body);

  body = "<< /Type /Pages /Kids [";
  for (int i = 0; i < n; ++i)
    fmt::format_to(std::back_inserter(body), "{}{} 0 R", i ? " " : "", pageNums[i]);
  // MediaBox and font resources sit on the Pages node, so every page inherits them.
  fmt::format_to(std::back_inserter(body),
                 "] /Count {} /MediaBox [0 0 {} {}] /Resources << /Font <<", n, Num(w_), Num(h_));
  for (size_t i = 0; i < fonts_.size(); ++i) {
    if (fontNums[i]) fmt::format_to(std::back_inserter(body), " /F{} {} 0 R", i, fontNums[i]);
  }
  body += " >> >> >>";
  w.Object(pagesNum, body);

  for (size_t i = 0; i < fonts_.size(); ++i) {
    if (!fontNums[i]) continue;
    // All drawing is done by now, so each face knows its final set of used glyphs.
    auto st = fonts_[i].font->Write(w, fontNums[i]);
    if (!st) return base::Error::Wrap("pdf: ", st.error());
  }

  std::string annot;
  for (int i = 0; i < n; ++i) {
    Page& p = pages_[i];
    body = fmt::format("<< /Type /Page /Parent {} 0 R /Contents {} 0 R", pagesNum, contentNums[i]);
    if (!p.annots.empty()) {
      body += " /Annots [";
      for (size_t k = 0; k < p.annots.size(); ++k) {
        const Annot& a = p.annots[k];
        // Annotation numbers are reserved while writing so each page lists its own.
        int num = w.Reserve();
        fmt::format_to(std::back_inserter(body), "{}{} 0 R", k ? " " : "", num);
        annot = fmt::format(
            "<< /Type /Annot /Subtype /Link /Rect [{} {} {} {}] /Border [0 0 0] "
            "/Dest {} >>",
            Num(a.x), Num(h_ - a.y - a.h), Num(a.x + a.w), Num(h_ - a.y),
            DestArray(links_[a.link], pageNums));
        w.Object(num, annot);
      }
      body += "]";
    }
    body += " >>";
    w.Object(pageNums[i], body);
    w.Stream(contentNums[i], "/Filter /FlateDecode", p.content);
    // Releasing the compressed copy keeps one copy of each page in memory.
    p.content = std::string();  // the file now holds it
  }

  if (outlineRoot) {
    // Parent of each entry: the root for level 0, else the last level 0 entry before it.
    int count = static_cast<int>(outlines_.size());
    std::vector<int> parent(count, -1);
    int lastTop = -1;
    for (int i = 0; i < count; ++i) {
      // Any level above 0 goes under the last top-level entry, so the tree is at most two deep; a
      // nested entry with no top-level entry before it becomes top-level itself.
      if (outlines_[i].level > 0 && lastTop >= 0) {
        parent[i] = lastTop;
      } else {
        lastTop = i;
      }
    }
    auto children = [&](int p) {
      std::vector<int> out;
      for (int i = 0; i < count; ++i)
        if (parent[i] == p) out.push_back(i);
      return out;
    };
    auto numOf = [&](int i) { return i < 0 ? outlineRoot : outlineNums[i]; };
    // p = -1 stands for the root, so top-level entries are written first and the root dictionary
    // right after them.
    for (int p = -1; p < count; ++p) {
      std::vector<int> kids = children(p);
      for (size_t k = 0; k < kids.size(); ++k) {
        int i = kids[k];
        std::vector<int> own = children(i);
        body = fmt::format("<< /Title {} /Parent {} 0 R /Dest {}", TextString(outlines_[i].title),
                           numOf(p), DestArray(outlines_[i].dest, pageNums));
        // /Prev and /Next link each entry to its siblings under the same parent.
        if (k > 0) body += fmt::format(" /Prev {} 0 R", numOf(kids[k - 1]));
        if (k + 1 < kids.size()) body += fmt::format(" /Next {} 0 R", numOf(kids[k + 1]));
        if (!own.empty())
          body += fmt::format(" /First {} 0 R /Last {} 0 R /Count {}", numOf(own.front()),
                              numOf(own.back()), own.size());
        body += " >>";
        w.Object(outlineNums[i], body);
      }
      if (p < 0) {
        body = "<< /Type /Outlines";
        if (!kids.empty())
          body += fmt::format(" /First {} 0 R /Last {} 0 R /Count {}", numOf(kids.front()),
                              numOf(kids.back()), count);
        body += " >>";
        w.Object(outlineRoot, body);
      }
    }
  }

  body = "<<";
  // Empty title or creator is left out of the info dictionary.
  if (!title_.empty()) body += " /Title " + TextString(title_);
  if (!creator_.empty()) body += " /Creator " + TextString(creator_);
  body += " /Producer (Almara) >>";
  w.Object(info, body);
  // Finish flushes the pending objects and adds the cross-reference stream, with catalog as the
  // root.
  return w.Finish(catalog, info);
}

}  // namespace pdfgen::pdf
