// One frame: an RGBA image at panel size plus the tappable regions registered while drawing it.
//
// Screens are immediate-mode: each frame is drawn afresh into a new Canvas, and every control
// that can be tapped registers a Hit while it is drawn. After the frame is shown, a tap is looked
// up with HitAt() in the frame's Hits. Positions and sizes are in units (see screen.h) unless a
// name says pixels. Drawing never fails: whatever falls outside the image is clipped.
//
// A Canvas is used by one thread at a time; text drawing is safe from several threads at once
// (the font-face cache has its own lock).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/screen.h"

namespace ui {

// An 8-bit RGBA image. Pixel (x, y) is the four bytes R, G, B, A at Pix[(y * W + x) * 4]:
// rows top to bottom, packed, stride W * 4 bytes, no padding.
struct Image {
  int W = 0;
  int H = 0;
  std::vector<uint8_t> pix;

  Image() = default;
  Image(int w, int h, Color fill);
  int Stride() const { return W * 4; }
  uint8_t* At(int x, int y) { return pix.data() + (static_cast<size_t>(y) * W + x) * 4; }
  const uint8_t* At(int x, int y) const {
    return pix.data() + (static_cast<size_t>(y) * W + x) * 4;
  }
  Color Get(int x, int y) const;  // the pixel; (x, y) must lie inside
};

// A tappable region: its pixel rectangle, the action name and the action's integer argument
// (an index, a step or a date number; 0 when unused).
struct Hit {
  PixelRect R;
  std::string Action;
  int Arg = 0;
  friend bool operator==(const Hit&, const Hit&) = default;
};

// Button styles (any other value draws as Plain).
inline constexpr int Plain = 0;     // black outline, white inside, black label
inline constexpr int Primary = 1;   // filled black, white label
inline constexpr int Danger = 2;    // filled red, white label
inline constexpr int Disabled = 3;  // light grey outline and label; registers no hit

// Text alignment codes for Canvas::Text; any other code aligns left.
inline constexpr char kAlignLeft = 'L';
inline constexpr char kAlignCenter = 'C';
inline constexpr char kAlignRight = 'R';

class Canvas {
 public:
  Image Img;              // PanelW() x PanelH() of Screen for frames made by NewCanvas
  std::vector<Hit> Hits;  // in registration order
  ui::Screen screen;      // the panel and density the units stand for

  // --- Pixel access (panel pixels; out-of-image pixels are ignored) -------------------------
  void SetPixel(int x, int y, Color c);
  void FillPixels(PixelRect r, Color c);

  // --- Shapes (units; no anti-aliasing; colours replace what was there) ---------------------
  void Fill(Color c, double x, double y, double w, double h);
  // Axis-parallel lines only: y1 == y2 fills (x1, y1 - width/2, x2 - x1, width); x1 == x2
  // fills (x1 - width/2, y1, width, y2 - y1); any other line draws nothing.
  void Line(Color c, double x1, double y1, double x2, double y2, double width);
  // A filled disc; the radius is at least one pixel.
  void Circle(Color c, double cx, double cy, double r);
  // A filled rectangle with round corners; r is capped at half the shorter side.
  void RoundRect(Color c, double x, double y, double w, double h, double r);
  // A border of thickness t in `border` around a `fill` inside, both with round corners.
  void Outline(Color border, Color fill, double x, double y, double w, double h, double r,
               double t);

  // --- Text (see font.h for measuring) ------------------------------------------------------
  // One line of text with its baseline at y; x is the left end, centre or right end for align
  // 'L', 'C' or 'R'. Blended into the pixels with a contrast-boosting coverage curve.
  void Text(std::string_view text, bool bold, Color c, char align, double x, double y, double size);
  // The same in DejaVu Sans Condensed when `condensed`.
  void Text(std::string_view text, bool bold, Color c, char align, double x, double y, double size,
            bool condensed);
  // A label or number that must stay within max_width: drawn as FitLabel (font.h) decides,
  // condensed and then smaller rather than cut; shortened with "…" only past half the size.
  void Label(std::string_view text, bool bold, Color c, char align, double x, double y, double size,
             double maxWidth);

  // --- Hits and controls ---------------------------------------------------------------------
  // Registers the pixel rectangle of (x, y, w, h) as a tappable region.
  void Tap(std::string_view action, int arg, double x, double y, double w, double h);
  // Draws a button in one of the styles above with a bold label (condensed or smaller when it
  // is wider than the button, see Label) and, unless Disabled, registers its whole rectangle.
  void Button(std::string_view label, int style, std::string_view action, int arg, double x,
              double y, double w, double h);

  // The on-screen keyboard (see keyboard.h) between x = left and x = right, its first row's
  // top at `top`. Full draw: also clears everything from 24 units above top to the bottom of
  // the screen and draws a rule there. Each key registers Hit{"key", index}.
  void Keyboard(bool shift, double left, double right, double top);
  // Redraws only the key(s) whose label is `label` (after a press changed their look).
  void KeyboardKey(std::string_view label, bool shift, double left, double right, double top);
  // Both of the above: only < 0 draws everything, otherwise only the key with that index.
  void keyboard(bool shift, int only, double left, double right, double top);
};

// A white frame of screen.PanelW() x screen.PanelH() pixels with no hits.
Canvas NewCanvas(const Screen& screen);

// A canvas that draws onto an existing image (moved in; take it back from Img) in the units of
// `screen`, with no hits. Used to touch up the last frame without redrawing it.
Canvas CanvasOn(const Screen& screen, Image img);

// The region under a tap at panel pixel (x, y): the last registered region containing it; if
// none does, the last one containing it once every region is grown by screen.Px(14) on all
// sides; else nothing.
std::optional<Hit> HitAt(const Screen& screen, std::span<const Hit> hits, int x, int y);

}  // namespace ui
