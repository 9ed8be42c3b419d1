#include "ui/ink_draw.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

namespace ui {
namespace {

constexpr std::array<Color, 14> kInkPalette = {{
    {0, 0, 0, 255},
    {120, 120, 120, 255},
    {255, 255, 255, 255},
    {230, 190, 0, 255},
    {30, 140, 60, 255},
    {220, 60, 140, 255},
    {0, 40, 155, 255},
    {190, 30, 30, 255},
    {120, 120, 120, 255},
    // The Paper Pro's codes: 9 means "the colour stored with the line" (highlighters and
    // shaders, see InkOf); a pen line with 9 and no stored colour draws black. Then its further
    // pen colours.
    {0, 0, 0, 255},
    {0, 160, 80, 255},    // 10 green
    {0, 165, 215, 255},   // 11 cyan
    {205, 30, 165, 255},  // 12 magenta
    {245, 205, 0, 255},   // 13 yellow
}};

// A disc radius beyond any real pen at any zoom; only a corrupt width reaches it, and the cap
// keeps such a file from stalling every redraw.
constexpr double kMaxRadius = 512;

// Up to this disc reach a segment is stamped disc by disc, as pens have always been drawn;
// beyond it the segment is filled as one capsule (the shape the discs sweep, to a tiny fraction
// of a pixel at such radii), so a huge width costs the pixels it covers, not radius squared per
// step.
constexpr double kStampReach = 24;

// A pixel row's span [Lo, Hi] in screen columns; empty when Lo > Hi.
struct Span {
  double lo = 1, hi = 0;
  bool Empty() const { return !(lo <= hi); }  // NaN too
  void Add(double from, double to) {
    if (!(from <= to)) return;
    if (Empty()) {
      lo = from, hi = to;
    } else {
      lo = std::min(lo, from), hi = std::max(hi, to);
    }
  }
};

// The set of points within r of the segment from A to B: discs at both ends and the band
// between them. It is convex, so each row meets it in one span.
class Capsule {
 public:
  Capsule() = default;
  Capsule(double ax, double ay, double bx, double by, double r)
      : ax_(ax), ay_(ay), bx_(bx), by_(by), r2_(r * r), dx_(bx - ax), dy_(by - ay) {
    len2_ = dx_ * dx_ + dy_ * dy_;
    reach_ = r * std::sqrt(len2_);
    band_ = len2_ > 0 && std::isfinite(len2_) && std::isfinite(reach_);
    invDx_ = dx_ != 0 ? 1 / dx_ : 0;
    invDy_ = dy_ != 0 ? 1 / dy_ : 0;
  }

  Span Row(double y) const {
    Span sp;
    for (const auto& [cx, cy] : {std::pair{ax_, ay_}, std::pair{bx_, by_}}) {
      const double d = y - cy, q = r2_ - d * d;
      if (q >= 0) {
        const double s = std::sqrt(q);
        sp.Add(cx - s, cx + s);
      }
    }
    if (!band_) return sp;
    // The band: points whose projection on AB lies within it and whose distance from the line
    // is at most r, each condition a range of x on this row.
    const double py = y - ay_;
    double lo = -HUGE_VAL, hi = HUGE_VAL;
    // 0 <= (x - ax)·dx + py·dy <= len2
    if (dx_ != 0) {
      double a = -py * dy_ * invDx_, b = (len2_ - py * dy_) * invDx_;
      if (a > b) std::swap(a, b);
      lo = std::max(lo, a), hi = std::min(hi, b);
    } else if (py * dy_ < 0 || py * dy_ > len2_) {
      return sp;
    }
    // |(x - ax)·dy - py·dx| <= r·len
    if (dy_ != 0) {
      double a = (py * dx_ - reach_) * invDy_, b = (py * dx_ + reach_) * invDy_;
      if (a > b) std::swap(a, b);
      lo = std::max(lo, a), hi = std::min(hi, b);
    } else if (std::abs(py * dx_) > reach_) {
      return sp;
    }
    sp.Add(ax_ + lo, ax_ + hi);
    return sp;
  }

 private:
  double ax_ = 0, ay_ = 0, bx_ = 0, by_ = 0, r2_ = 0, dx_ = 0, dy_ = 0, len2_ = 0, reach_ = 0;
  double invDx_ = 0, invDy_ = 0;
  bool band_ = false;
};

// Stamps discs into the canvas inside the view's clip.
class Stamper {
 public:
  Stamper(Image& img, const InkView& v) : img_(img) {
    // Integer limits equivalent to xx >= Left - 1, xx < Right + 1, yy >= Top, yy < Bottom,
    // intersected with the image.
    colMin_ = Clamp(std::ceil(v.Left - 1), 0, img.W);
    colMax_ = Clamp(std::ceil(v.Right + 1) - 1, -1, img.W - 1);
    rowMin_ = Clamp(std::ceil(v.Top), 0, img.H);
    rowMax_ = Clamp(std::ceil(v.Bottom) - 1, -1, img.H - 1);
  }

  bool Empty() const { return colMin_ > colMax_ || rowMin_ > rowMax_; }
  int ColMin() const { return colMin_; }
  int ColMax() const { return colMax_; }
  int RowMin() const { return rowMin_; }
  int RowMax() const { return rowMax_; }

  void SetColor(Color c) {
    std::memcpy(px_, &c, 4);
    lastR_ = -1;  // a new colour repaints even the same disc
    havePrev_ = false;
  }

  // A new stroke: what was painted before is not this stroke's.
  void NewStroke() { havePrev_ = false; }

  // Whether a disc of reach R around (cx, cy) could touch the clip.
  bool Near(double cx, double cy, double R) const {
    return cx + R + 1 >= colMin_ && cx - R - 1 <= colMax_ && cy + R + 1 >= rowMin_ &&
           cy - R - 1 <= rowMax_;
  }

  // Sets every pixel (xx, yy) with trunc(c) - R <= xx, yy <= trunc(c) + R and
  // (xx - cx)^2 + (yy - cy)^2 <= r^2 inside the clip.
  void Disc(double cx, double cy, double r, double R) {
    // A segment's last disc and the next segment's first often coincide; the same disc again
    // would set the same pixels.
    if (cx == lastX_ && cy == lastY_ && r == lastR_) return;
    lastX_ = cx, lastY_ = cy, lastR_ = r;
    if (!Near(cx, cy, R)) return;
    const double tx = std::trunc(cx), ty = std::trunc(cy);
    const int y0 = static_cast<int>(std::max<double>(ty - R, rowMin_));
    const int y1 = static_cast<int>(std::min<double>(ty + R, rowMax_));
    const int bx0 = static_cast<int>(std::max<double>(tx - R, colMin_));
    const int bx1 = static_cast<int>(std::min<double>(tx + R, colMax_));
    if (bx0 > bx1) return;
    const double r2 = r * r;
    for (int yy = y0; yy <= y1; ++yy) {
      const double dy = yy - cy;
      const double dy2 = dy * dy;
      auto inside = [&](int xx) {
        const double dx = xx - cx;
        return dx * dx + dy2 <= r2;
      };
      const double d2 = r2 - dy2;
      if (d2 < 0) continue;
      // The row's span from the square root, then settled with the exact test at its ends so
      // that rounding in sqrt cannot add or drop a pixel.
      const double s = std::sqrt(d2);
      int lo = static_cast<int>(std::max<double>(std::ceil(cx - s), bx0 - 1));
      int hi = static_cast<int>(std::min<double>(std::floor(cx + s), bx1 + 1));
      while (lo - 1 >= bx0 && inside(lo - 1)) --lo;
      while (lo <= hi && !inside(lo)) ++lo;
      while (hi + 1 <= bx1 && inside(hi + 1)) ++hi;
      while (hi >= lo && !inside(hi)) --hi;
      lo = std::max(lo, bx0);
      hi = std::min(hi, bx1);
      Fill(yy, lo, hi);
    }
  }

  // Fills the capsule from (ax, ay) to (bx, by) of radius r inside the clip. The stroke's
  // previous capsule, already painted in this colour, is skipped row by row, so a pen moving a
  // few pixels at a time paints only the sliver it adds.
  void Segment(double ax, double ay, double bx, double by, double r) {
    const Capsule cap{ax, ay, bx, by, r};
    const bool skip = havePrev_;
    const Capsule prev = prev_;
    prev_ = cap, havePrev_ = true;
    lastR_ = -1;
    const double top = std::max<double>(std::ceil(std::min(ay, by) - r), rowMin_);
    const double bottom = std::min<double>(std::floor(std::max(ay, by) + r), rowMax_);
    const double left = std::min(ax, bx) - r, right = std::max(ax, bx) + r;
    if (!(top <= bottom) || right < colMin_ || left > colMax_) return;
    for (int yy = static_cast<int>(top); yy <= static_cast<int>(bottom); ++yy) {
      const Span sp = cap.Row(yy);
      if (sp.Empty()) continue;
      const int lo = Col(std::ceil(sp.lo)), hi = Col(std::floor(sp.hi));
      if (lo > hi) continue;
      const Span old = skip ? prev.Row(yy) : Span{};
      if (old.Empty()) {
        Fill(yy, lo, hi);
        continue;
      }
      // This row's span less the previous capsule's: at most a piece on each side.
      const int olo = Col(std::ceil(old.lo)), ohi = Col(std::floor(old.hi));
      if (olo > ohi || ohi < lo || olo > hi) {
        Fill(yy, lo, hi);
        continue;
      }
      Fill(yy, lo, olo - 1);
      Fill(yy, ohi + 1, hi);
    }
  }

 private:
  // A column clamped into the clip, one beyond it when outside (so spans there come out
  // empty).
  int Col(double x) const {
    if (!(x >= colMin_)) return x < colMin_ ? colMin_ - 1 : colMax_ + 1;  // NaN: nothing
    if (x > colMax_) return colMax_ + 1;
    return static_cast<int>(x);
  }

  void Fill(int yy, int lo, int hi) {
    lo = std::max(lo, colMin_);
    hi = std::min(hi, colMax_);
    if (lo > hi) return;
    uint32_t v;
    std::memcpy(&v, px_, 4);
    uint8_t* p = img_.At(lo, yy);
    for (int n = hi - lo + 1; n > 0; --n, p += 4) std::memcpy(p, &v, 4);
  }

  static int Clamp(double v, int lo, int hi) {
    if (!(v >= lo)) return lo;  // NaN too
    if (v > hi) return hi;
    return static_cast<int>(v);
  }

  Image& img_;
  int colMin_, colMax_, rowMin_, rowMax_;
  uint8_t px_[4] = {0, 0, 0, 255};
  double lastX_ = 0, lastY_ = 0, lastR_ = -1;
  Capsule prev_{};  // the stroke's last capsule, when have_prev_
  bool havePrev_ = false;
};

// Range of k in [0, n] for which p + d * k / n may lie within [lo, hi] (with a margin).
void ClipSteps(double p, double d, double n, double lo, double hi, double& kmin, double& kmax) {
  if (d == 0) {
    if (p < lo || p > hi) kmin = 1, kmax = 0;
    return;
  }
  double a = (lo - p) * n / d, b = (hi - p) * n / d;
  if (a > b) std::swap(a, b);
  kmin = std::max(kmin, std::floor(a) - 1);
  kmax = std::min(kmax, std::ceil(b) + 1);
}

void DrawStroke(Stamper& st, const ink::Stroke& s, double pageW, const InkView& v, bool hl) {
  st.NewStroke();
  bool havePrev = false;
  double px = 0, py = 0;
  for (const ink::Point& p : s.Points) {
    const double x = v.Zoom * (static_cast<double>(p.X) + pageW / 2 - v.SrcX) + v.Left;
    const double y = v.Zoom * (static_cast<double>(p.Y) - v.SrcY) + v.Top;
    if (!std::isfinite(x) || !std::isfinite(y)) continue;  // corrupt point: skipped
    double r = std::max(1.4, 0.6 * v.Zoom * static_cast<double>(p.Width));
    if (!(r >= 1.4)) r = 1.4;
    if (hl) r = std::max(r, 6 * v.Zoom);
    r = std::min(r, kMaxRadius);
    const double R = std::ceil(r);
    if (!havePrev) {
      st.Disc(x, y, r, R);
    } else if (R > kStampReach) {
      st.Segment(px, py, x, y, r);
    } else {
      const double dx = x - px, dy = y - py;
      const double n = std::trunc(std::sqrt(dx * dx + dy * dy)) + 1;
      // Only the steps whose disc can reach the clip are visited, so a far-away point costs
      // no more than the visible part of its segment.
      double kmin = 0, kmax = n;
      if (n > 64) {
        ClipSteps(px, dx, n, st.ColMin() - R - 2, st.ColMax() + R + 2, kmin, kmax);
        ClipSteps(py, dy, n, st.RowMin() - R - 2, st.RowMax() + R + 2, kmin, kmax);
      }
      kmin = std::max(kmin, 0.0);
      kmax = std::min(kmax, n);
      // Counted with an integer: far beyond 2^53 a double k would stop advancing.
      const int64_t steps = kmax >= kmin ? static_cast<int64_t>(kmax - kmin) : -1;
      for (int64_t j = 0; j <= steps; ++j) {
        const double k = kmin + static_cast<double>(j);
        st.Disc(px + dx * k / n, py + dy * k / n, r, R);
      }
    }
    px = x, py = y;
    havePrev = true;
  }
}

}  // namespace

Color InkColor(uint32_t code) {
  return code < kInkPalette.size() ? kInkPalette[code] : kInkPalette[0];
}

StrokeInk InkOf(const ink::Stroke& s) {
  StrokeInk k;
  const uint8_t alpha = static_cast<uint8_t>(s.argb >> 24);
  if (alpha != 0) {
    // The colour the tablet stored with the line wins over its code.
    k.ink = Color{static_cast<uint8_t>(s.argb >> 16), static_cast<uint8_t>(s.argb >> 8),
                  static_cast<uint8_t>(s.argb), 255};
  } else if (s.Highlighter()) {
    k.ink = kHighlighterYellow;
  } else if (s.Shader()) {
    k.ink = kShaderGrey;
  } else {
    k.ink = InkColor(s.Color);
  }
  k.under = s.Highlighter() || s.Shader();
  if (s.Shader()) k.alpha = alpha != 0 ? alpha : kShaderAlpha;
  return k;
}

namespace {

// A translucent stroke is first stamped into a scratch image the size of the clip (discs
// overlap along a stroke, and each pixel must be blended once), then blended into the canvas
// over the stroke's reach, which is cleared again for the next one.
class Wash {
 public:
  explicit Wash(const Stamper& main, const InkView& v)
      : ox_(main.ColMin()),
        oy_(main.RowMin()),
        img_(main.ColMax() - ox_ + 1, main.RowMax() - oy_ + 1, Color{0, 0, 0, 0}),
        v_(v) {
    // The same view, moved so the clip's corner is the scratch image's origin.
    v_.Left -= ox_, v_.Right -= ox_, v_.Top -= oy_, v_.Bottom -= oy_;
  }

  void Draw(Image& canvas, const ink::Stroke& s, double pageW, const StrokeInk& k) {
    Stamper st(img_, v_);
    st.SetColor(Color{k.ink.r, k.ink.g, k.ink.b, 255});
    DrawStroke(st, s, pageW, v_, false);
    // Blend and clear what the stroke can have reached.
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300, wmax = 0;
    for (const ink::Point& p : s.Points) {
      const double x = v_.Zoom * (static_cast<double>(p.X) + pageW / 2 - v_.SrcX) + v_.Left;
      const double y = v_.Zoom * (static_cast<double>(p.Y) - v_.SrcY) + v_.Top;
      if (!std::isfinite(x) || !std::isfinite(y)) continue;
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      if (std::isfinite(p.Width)) wmax = std::max(wmax, static_cast<double>(p.Width));
    }
    const double reach = std::min(std::max(1.4, 0.6 * v_.Zoom * wmax), kMaxRadius) + 2;
    // Clamped before the conversion: a far-away point (or none at all) is outside int's range.
    auto clamp = [](double d, int lo, int hi) {
      return d >= lo ? (d <= hi ? static_cast<int>(d) : hi) : lo;
    };
    const int c0 = clamp(x0 - reach, 0, img_.W), r0 = clamp(y0 - reach, 0, img_.H);
    const int c1 = clamp(x1 + reach, -1, img_.W - 1), r1 = clamp(y1 + reach, -1, img_.H - 1);
    const unsigned a = k.alpha;
    for (int y = r0; y <= r1; ++y) {
      uint8_t* src = img_.At(0, y);
      if (y + oy_ >= canvas.H) break;
      uint8_t* dst = canvas.At(0, y + oy_);
      for (int x = c0; x <= c1; ++x) {
        uint8_t* m = src + x * 4;
        if (m[3] == 0) continue;
        uint8_t* p = dst + (x + ox_) * 4;
        for (int ch = 0; ch < 3; ++ch)
          p[ch] = static_cast<uint8_t>(((255 - a) * p[ch] + a * m[ch]) / 255);
        p[3] = 255;
        m[3] = 0;
      }
    }
  }

 private:
  int ox_, oy_;
  Image img_;
  InkView v_;
};

}  // namespace

void drawStrokes(Canvas& c, std::span<const ink::Stroke> strokes, double pageW, const InkView& v) {
  Stamper st(c.Img, v);
  if (st.Empty() || !(v.Zoom > 0) || !std::isfinite(v.Zoom)) return;
  std::optional<Wash> wash;  // made for the first translucent stroke only
  // Highlighter and shader ink lies under pen ink, whatever the order of the list.
  for (int pass = 0; pass < 2; ++pass) {
    for (const ink::Stroke& s : strokes) {
      const StrokeInk k = InkOf(s);
      if (k.under != (pass == 0)) continue;
      if (k.alpha < 255) {
        if (!wash) wash.emplace(st, v);
        wash->Draw(c.Img, s, pageW, k);
        continue;
      }
      st.SetColor(k.ink);
      DrawStroke(st, s, pageW, v, s.Highlighter());
    }
  }
}

namespace {

// The mapping DrawInk draws with; nothing can be shown unless Drawable.
InkView ViewOf(const Canvas& c, Box src, Box dst) {
  InkView v;
  v.SrcX = src.X;
  v.SrcY = src.Y;
  v.Left = c.screen.Px(dst.X);
  v.Right = c.screen.Px(dst.X + dst.W);
  v.Top = c.screen.Px(dst.Y);
  v.Bottom = c.screen.Px(dst.Y + dst.H);
  v.Scale = c.screen.Scale();
  if (!(src.W > 0 && src.H > 0)) return v;  // nothing to show
  v.Zoom = std::min((v.Right - v.Left) / src.W, (v.Bottom - v.Top) / src.H);
  if (!(v.Zoom > 0) || !std::isfinite(v.Zoom)) return v;
  v.Left += ((v.Right - v.Left) - src.W * v.Zoom) / 2;
  v.Right = std::min(v.Right, v.Left + src.W * v.Zoom);
  v.Bottom = std::min(v.Bottom, v.Top + src.H * v.Zoom);
  return v;
}

bool Drawable(const InkView& v) { return v.Zoom > 0 && std::isfinite(v.Zoom); }

bool SameBox(const Box& a, const Box& b) {
  return a.X == b.X && a.Y == b.Y && a.W == b.W && a.H == b.H;
}

}  // namespace

InkView DrawInk(Canvas& c, std::span<const ink::Stroke> strokes, std::span<const Box> boxes,
                double pageW, Box src, Box dst) {
  const InkView v = ViewOf(c, src, dst);
  if (!Drawable(v)) return v;

  // Region outlines: a two-pixel MidGrey frame, cut along the clip.
  const double limX = c.Img.W + 4.0, limY = c.Img.H + 4.0;
  auto toPx = [](double d, double lim) {
    return static_cast<int>(std::clamp(std::trunc(d), -4.0, lim));
  };
  for (const Box& b : boxes) {
    double x0 = v.Zoom * (b.X - v.SrcX) + v.Left, y0 = v.Zoom * (b.Y - v.SrcY) + v.Top;
    double x1 = std::min(x0 + v.Zoom * b.W, v.Right), y1 = std::min(y0 + v.Zoom * b.H, v.Bottom);
    x0 = std::max(x0, v.Left);
    y0 = std::max(y0, v.Top);
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) {
      continue;
    }
    if (std::trunc(x1) <= std::trunc(x0) || std::trunc(y1) <= std::trunc(y0)) continue;
    const int left = toPx(x0, limX), top = toPx(y0, limY);
    const int right = toPx(x1, limX), bottom = toPx(y1, limY);
    for (int col = left; col < right; ++col) {
      c.SetPixel(col, top, MidGrey);
      c.SetPixel(col, top + 1, MidGrey);
      c.SetPixel(col, bottom - 1, MidGrey);
      c.SetPixel(col, bottom, MidGrey);
    }
    for (int row = top; row < bottom; ++row) {
      c.SetPixel(left, row, MidGrey);
      c.SetPixel(left + 1, row, MidGrey);
      c.SetPixel(right - 1, row, MidGrey);
      c.SetPixel(right, row, MidGrey);
    }
  }
  drawStrokes(c, strokes, pageW, v);
  return v;
}

InkView InkPictures::Draw(Canvas& c, const std::shared_ptr<const std::vector<ink::Stroke>>& strokes,
                          std::span<const Box> boxes, double pageW, Box src, Box dst) {
  const std::span<const ink::Stroke> list =
      strokes ? std::span<const ink::Stroke>(*strokes) : std::span<const ink::Stroke>();
  // Without strokes there is only the outlines to draw: nothing worth keeping.
  if (!strokes || strokes->empty()) return DrawInk(c, list, boxes, pageW, src, dst);
  const double scale = c.screen.Scale();
  auto found = std::find_if(pictures_.begin(), pictures_.end(), [&](const Picture& p) {
    return p.strokes == strokes && p.pageW == pageW && SameBox(p.src, src) && SameBox(p.dst, dst) &&
           p.panelW == c.Img.W && p.panelH == c.Img.H && p.scale == scale &&
           std::equal(p.boxes.begin(), p.boxes.end(), boxes.begin(), boxes.end(), SameBox);
  });
  if (found == pictures_.end()) {
    // Seen for the first time: drawn as it is, and remembered. A page looked at once (a day
    // tapped in passing) costs nothing more; the picture is taken when it comes again.
    const InkView drawn = DrawInk(c, list, boxes, pageW, src, dst);
    Picture seen{.strokes = strokes,
                 .boxes = std::vector<Box>(boxes.begin(), boxes.end()),
                 .pageW = pageW,
                 .src = src,
                 .dst = dst,
                 .panelW = c.Img.W,
                 .panelH = c.Img.H,
                 .scale = scale,
                 .view = drawn};
    bytes_ += seen.Bytes();
    pictures_.push_front(std::move(seen));
    Trim();
    return drawn;
  }
  pictures_.splice(pictures_.begin(), pictures_, found);
  Picture& p = pictures_.front();
  switch (p.state) {
    case Picture::kTaken:
      for (const Run& r : p.runs) {
        uint8_t* px = c.Img.At(r.x, r.y);
        for (int32_t n = r.n; n > 0; --n, px += 4) std::memcpy(px, &r.value, 4);
      }
      ++replays_;
      return p.view;
    case Picture::kTooLarge: return DrawInk(c, list, boxes, pageW, src, dst);
    case Picture::kSeen: break;
  }

  const InkView v = ViewOf(c, src, dst);
  if (!Drawable(v)) return v;
  // Every pixel DrawInk can set lies in this rectangle: strokes keep to rows [Top, Bottom) and
  // columns [Left - 1, Right + 1), outlines to the whole pixels from Left to Right and from Top
  // to Bottom, both included; a pixel of margin on each side besides.
  auto clamp = [](double d, int hi) { return static_cast<int>(std::clamp(d, 0.0, double(hi))); };
  const int x0 = clamp(std::floor(v.Left) - 2, c.Img.W),
            x1 = clamp(std::ceil(v.Right) + 3, c.Img.W);
  const int y0 = clamp(std::floor(v.Top) - 1, c.Img.H),
            y1 = clamp(std::floor(v.Bottom) + 2, c.Img.H);
  if (x0 >= x1 || y0 >= y1) return DrawInk(c, list, boxes, pageW, src, dst);
  // The rectangle as it was before the drawing, row by row as runs of one colour: the panel
  // under the ink is mostly plain, so this takes a few bytes a row where a copy would take
  // megabytes (and the peak memory of the frame with them).
  const size_t width = static_cast<size_t>(x1 - x0);
  struct Stretch {
    uint32_t end;  // columns of the rectangle up to here (exclusive) have `value`
    uint32_t value;
  };
  std::vector<Stretch> was;
  std::vector<size_t> rowAt(static_cast<size_t>(y1 - y0) + 1);
  auto pixel = [](const uint8_t* row, size_t x) {
    uint32_t px;
    std::memcpy(&px, row + 4 * x, 4);
    return px;
  };
  // Whether the row's pixels are all the same: compared with itself one pixel along.
  auto plain = [&](const uint8_t* row) { return std::memcmp(row, row + 4, (width - 1) * 4) == 0; };
  for (int y = y0; y < y1; ++y) {
    rowAt[y - y0] = was.size();
    const uint8_t* row = c.Img.At(x0, y);
    if (plain(row)) {
      was.push_back({static_cast<uint32_t>(width), pixel(row, 0)});
      continue;
    }
    for (size_t x = 0; x < width; ++x) {
      const uint32_t px = pixel(row, x);
      if (was.size() > rowAt[y - y0] && was.back().value == px) {
        was.back().end = static_cast<uint32_t>(x + 1);
      } else {
        was.push_back({static_cast<uint32_t>(x + 1), px});
      }
    }
  }
  rowAt[y1 - y0] = was.size();

  const InkView drawn = DrawInk(c, list, boxes, pageW, src, dst);

  std::vector<Run> runs;
  auto size = [&] { return runs.size() * sizeof(Run); };
  uint32_t block[16];
  uint32_t blockOf = 0;
  std::fill(std::begin(block), std::end(block), blockOf);
  for (int y = y0; y < y1; ++y) {
    const uint8_t* row = c.Img.At(x0, y);
    const Stretch* old = &was[rowAt[y - y0]];
    const Stretch* const oldEnd = &was[0] + rowAt[y - y0 + 1];
    if (oldEnd - old == 1 && pixel(row, 0) == old->value && plain(row)) continue;  // unchanged
    for (size_t x = 0; x < width;) {
      while (old->end <= x) ++old;
      // Unchanged stretches are passed 16 pixels at a time: ink leaves most of a row as it was.
      if (old->value != blockOf) {
        blockOf = old->value;
        std::fill(std::begin(block), std::end(block), blockOf);
      }
      while (old->end >= x + 16 && std::memcmp(row + 4 * x, block, sizeof block) == 0) x += 16;
      if (x >= width) break;
      while (old->end <= x) ++old;
      const uint32_t now = pixel(row, x);
      if (now == old->value) {
        ++x;
        continue;
      }
      // A run of changed pixels of one colour.
      const size_t start = x;
      for (++x; x < width && pixel(row, x) == now; ++x) {
        while (old->end <= x) ++old;
        if (old->value == now) break;
      }
      runs.push_back({y, x0 + static_cast<int32_t>(start), static_cast<int32_t>(x - start), now});
    }
    if (size() > kMaxBytes) {  // too large to keep: drawn afresh every time
      p.state = Picture::kTooLarge;
      return drawn;
    }
  }
  bytes_ -= p.Bytes();
  p.runs = std::move(runs);
  p.view = drawn;
  p.state = Picture::kTaken;
  bytes_ += p.Bytes();
  Trim();
  return drawn;
}

void InkPictures::Trim() {
  while (pictures_.size() > kMaxPictures || bytes_ > kMaxBytes) {
    bytes_ -= pictures_.back().Bytes();
    pictures_.pop_back();
  }
}

}  // namespace ui
