// Reading texts off a panel the way a person does, for tests of the running program: a text is
// "shown" when drawing it alone with the toolkit gives the same pixels (in the shim's RGB565)
// where it lands. `screen` must be the program's panel size and density.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ui/canvas.h"
#include "ui/font.h"
#include "ui/screen.h"

namespace testing_util {

// The panel as RGB565, pixel by pixel.
using Panel565 = std::function<uint16_t(int x, int y)>;

inline uint16_t To565(ui::Color c) {
  return static_cast<uint16_t>((c.r >> 3) << 11 | (c.g >> 2) << 5 | (c.b >> 3));
}

// Pixels of columns [ux0, ux1) (units) of the line band around baseline `y` that differ between
// the panel and `text` drawn alone on white at (x, y); -1 when the drawn text has no ink there.
inline int TextMismatch(const Panel565& panel, const ui::Screen& screen, std::string_view text,
                        bool bold, ui::Color colour, double x, double y, double size, double ux0,
                        double ux1) {
  ui::Canvas want = ui::NewCanvas(screen);
  want.Text(text, bold, colour, ui::kAlignLeft, x, y, size);
  const int px0 = std::max(0, screen.Px(ux0)), px1 = std::min(want.Img.W, screen.Px(ux1));
  const int py0 = std::max(0, screen.Px(y - size));
  const int py1 = std::min(want.Img.H, screen.Px(y + size * 0.3));
  int bad = 0, inked = 0;
  for (int py = py0; py < py1; ++py) {
    for (int px = px0; px < px1; ++px) {
      const ui::Color w = want.Img.Get(px, py);
      inked += w != ui::White;
      bad += To565(w) != panel(px, py);
    }
  }
  return inked == 0 ? -1 : bad;
}

// Whether the panel shows `text` at (x, baseline y), compared over the text's own width.
inline bool Shows(const Panel565& panel, const ui::Screen& screen, std::string_view text, bool bold,
                  ui::Color colour, double x, double y, double size) {
  return TextMismatch(panel, screen, text, bold, colour, x, y, size, x - 4,
                      x + ui::TextWidth(screen, text, bold, size) + 4) == 0;
}

// The `digits` decimal digits drawn right after `prefix` at (x, baseline y): each digit is the
// one whose drawing matches the panel over its own advance. Empty when some digit matches none.
inline std::string ReadDigits(const Panel565& panel, const ui::Screen& screen,
                              std::string_view prefix, int digits, bool bold, ui::Color colour,
                              double x, double y, double size) {
  std::string got(prefix);
  for (int k = 0; k < digits; ++k) {
    const double from = x + ui::TextWidth(screen, got, bold, size);
    std::optional<char> found;
    for (char d = '0'; d <= '9' && !found; ++d) {
      const std::string candidate = got + d;
      const double to = x + ui::TextWidth(screen, candidate, bold, size);
      if (TextMismatch(panel, screen, candidate, bold, colour, x, y, size, from, to) == 0)
        found = d;
    }
    if (!found) return "";
    got += *found;
  }
  return got.substr(prefix.size());
}

}  // namespace testing_util
