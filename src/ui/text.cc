// Measuring, shortening, wrapping and drawing text.
#include <algorithm>
#include <array>

#include "base/utf8.h"
#include "ui/canvas.h"
#include "ui/font.h"
#include "ui/font_internal.h"

namespace ui {
namespace detail {

bool IsSpace(char32_t c) {
  switch (c) {
    case U' ':
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace detail

namespace {

constexpr char32_t kEllipsis = U'\u2026';

std::u32string_view Trim(std::u32string_view s) {
  while (!s.empty() && detail::IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && detail::IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Whole pixels covered by an advance in 1/64 pixels, in units.
double PixelsToUnits(const Screen& screen, int64_t advance) {
  return static_cast<double>((advance + 63) >> 6) / screen.Scale();
}

// Coverage to blend strength: coverage 64 and below gives nothing, 184 and above full strength,
// linear in between. Thin strokes come out darker and crisper on e-ink than plain coverage.
const std::array<uint8_t, 256>& Strength() {
  static const std::array<uint8_t, 256> kTable = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = static_cast<uint8_t>(detail::TextStrength(c));
    return t;
  }();
  return kTable;
}

}  // namespace

double TextWidth(const Screen& screen, std::string_view text, bool bold, double size,
                 bool condensed) {
  return PixelsToUnits(screen,
                       Face(screen, bold, size, condensed)->Advance(base::DecodeUTF8(text)));
}

LabelFit FitLabel(const Screen& screen, std::string_view text, bool bold, double size,
                  double maxWidth) {
  if (TextWidth(screen, text, bold, size) <= maxWidth) return {false, size, true};
  const double condensed = TextWidth(screen, text, bold, size, true);
  if (condensed <= maxWidth) return {true, size, true};
  // Faces come in whole pixels and hinting does not scale widths exactly: start from the
  // proportional size and step down a pixel at a time until the text fits.
  const double pixel = 1 / screen.Scale(), floor = size / 2;
  double s = std::max(floor, size * maxWidth / condensed);
  while (s > floor && TextWidth(screen, text, bold, s, true) > maxWidth) {
    s = std::max(floor, s - pixel);
  }
  return {true, s, TextWidth(screen, text, bold, s, true) <= maxWidth};
}

std::string Fit(const Screen& screen, std::string_view text, bool bold, double size,
                double maxWidth, bool condensed) {
  auto face = Face(screen, bold, size, condensed);
  const std::u32string runes = base::DecodeUTF8(text);
  std::vector<int64_t> prefix;
  face->PrefixAdvances(runes, prefix);
  if (PixelsToUnits(screen, prefix.back()) <= maxWidth) return std::string(text);
  // Width of the first n characters plus "…", from the prefix advances: the same sum Advance
  // would compute for that string.
  const int64_t ellipsis = face->Advance(std::u32string_view(&kEllipsis, 1));
  size_t n = runes.size();
  while (n > 0 && PixelsToUnits(screen, prefix[n] + face->Kern(runes[n - 1], kEllipsis) +
                                            ellipsis) > maxWidth) {
    --n;
  }
  std::u32string out(Trim(std::u32string_view(runes).substr(0, n)));
  out += kEllipsis;
  return base::EncodeUTF8(out);
}

std::vector<std::string> Wrap(const Screen& screen, std::string_view text, bool bold, int maxLines,
                              double size, double maxWidth) {
  // Words at runs of white space.
  const std::u32string runes = base::DecodeUTF8(text);
  std::vector<std::u32string_view> words;
  std::u32string_view rest(runes);
  while (true) {
    rest = Trim(rest);
    if (rest.empty()) break;
    size_t end = 0;
    while (end < rest.size() && !detail::IsSpace(rest[end])) ++end;
    words.push_back(rest.substr(0, end));
    rest.remove_prefix(end);
  }

  std::vector<std::string> lines;
  if (maxLines < 1 || words.empty()) return lines;
  if (maxLines == 1) {
    // The line-breaking below only stops when a break leaves one line to go, which a single
    // line never does: all words go on the one line, shortened.
    std::u32string all;
    for (std::u32string_view w : words) {
      if (!all.empty()) all += U' ';
      all += w;
    }
    lines.push_back(Fit(screen, base::EncodeUTF8(all), bold, size, maxWidth));
    return lines;
  }
  std::u32string line;
  for (size_t i = 0; i < words.size(); ++i) {
    std::u32string candidate = line;
    candidate += U' ';
    candidate += words[i];
    candidate = std::u32string(Trim(candidate));
    const std::string cand8 = base::EncodeUTF8(candidate);
    if (TextWidth(screen, cand8, bold, size) > maxWidth && !line.empty()) {
      lines.push_back(base::EncodeUTF8(line));
      if (static_cast<int>(lines.size()) == maxLines - 1) {
        std::u32string remaining;
        for (size_t k = i; k < words.size(); ++k) {
          if (k > i) remaining += U' ';
          remaining += words[k];
        }
        line = std::move(remaining);
        break;
      }
      line = std::u32string(words[i]);
    } else {
      line = std::move(candidate);
    }
  }
  if (!line.empty()) {
    lines.push_back(Fit(screen, base::EncodeUTF8(line), bold, size, maxWidth));
  }
  return lines;
}

void Canvas::Text(std::string_view text, bool bold, Color c, char align, double x, double y,
                  double size) {
  Text(text, bold, c, align, x, y, size, false);
}

void Canvas::Label(std::string_view text, bool bold, Color c, char align, double x, double y,
                   double size, double maxWidth) {
  const LabelFit f = FitLabel(screen, text, bold, size, maxWidth);
  if (f.fits) {
    Text(text, bold, c, align, x, y, f.size, f.condensed);
    return;
  }
  // Not even the smallest condensed size fits: shorten it at that size.
  Text(Fit(screen, text, bold, f.size, maxWidth, true), bold, c, align, x, y, f.size, true);
}

void Canvas::Text(std::string_view text, bool bold, Color c, char align, double x, double y,
                  double size, bool condensed) {
  if (text.empty()) return;
  auto face = Face(screen, bold, size, condensed);
  const std::u32string runes = base::DecodeUTF8(text);
  const int64_t advance = face->Advance(runes);
  const int widthPx = static_cast<int>((advance + 63) >> 6);
  const double width = widthPx / screen.Scale();
  if (align == kAlignCenter)
    x -= width / 2;
  else if (align == kAlignRight)
    x -= width;

  const int a = face->Ascent(), d = face->Descent();
  const int mw = widthPx + 8, mh = a + d + 8;
  if (mw <= 0 || mh <= 0) return;
  // One mask per thread, reused: text is drawn many times per frame.
  thread_local std::vector<uint8_t> mask;
  mask.assign(static_cast<size_t>(mw) * mh, 0);
  face->RenderMask(runes, 4, a + 4, mask.data(), mw, mh);

  // Mask pixel (j, i) lands on (px + j - 4, py + i - a - 4): the pen origin on (px, py).
  const int ox = screen.Px(x) - 4, oy = screen.Px(y) - a - 4;
  const auto& strength = Strength();
  const int j0 = std::max(0, -ox), j1 = std::min(mw, Img.W - ox);
  const int i0 = std::max(0, -oy), i1 = std::min(mh, Img.H - oy);
  for (int i = i0; i < i1; ++i) {
    const uint8_t* m = mask.data() + static_cast<size_t>(i) * mw;
    uint8_t* row = Img.At(0, oy + i);
    for (int j = j0; j < j1; ++j) {
      const unsigned s = strength[m[j]];
      if (s == 0) continue;
      uint8_t* p = row + (ox + j) * 4;
      p[0] = detail::BlendChannel(p[0], s, c.r);
      p[1] = detail::BlendChannel(p[1], s, c.g);
      p[2] = detail::BlendChannel(p[2], s, c.b);
      p[3] = 255;
    }
  }
}

}  // namespace ui
