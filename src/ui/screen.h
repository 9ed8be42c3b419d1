// The panel a frame is drawn for, and the toolkit's unit system.
//
// Screens are laid out in units designed for a 1620 x 2160 panel. A unit is Scale() panel
// pixels, Scale() = min(PanelW / 1620, PanelH / 2160) x density, so one layout serves every
// panel. A Screen is a plain value: start-up makes one from the panel and the density setting,
// and every Canvas and the App carry it, so frames for different panels or densities can be
// drawn in one process (tests, tools) with nothing to set or reset in between.
#pragma once

#include <cstdint>

namespace ui {

// A colour as 8-bit red, green, blue, alpha.
struct Color {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Color&, const Color&) = default;
};

// The palette shared by all screens.
inline constexpr Color White{255, 255, 255, 255};
inline constexpr Color Black{0, 0, 0, 255};
inline constexpr Color NearBlack{25, 25, 25, 255};     // secondary text
inline constexpr Color Navy{0, 40, 155, 255};          // headings, calendar names, arrows
inline constexpr Color Red{190, 30, 30, 255};          // danger buttons, errors
inline constexpr Color DarkGrey{70, 70, 70, 255};      // divider lines
inline constexpr Color MidGrey{105, 105, 105, 255};    // outlines and rules in ink views
inline constexpr Color LightGrey{200, 200, 200, 255};  // disabled buttons
inline constexpr Color Blue{0, 85, 230, 255};          // month-grid markers

// A rectangle in whole panel pixels: min inclusive, max exclusive.
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Contains(int x, int y) const { return x0 <= x && x < x1 && y0 <= y && y < y1; }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// A rectangle as four floats (x, y, width, height); its unit depends on the caller (ink
// drawing uses page pixels for sources and toolkit units for destinations).
struct Box {
  double X = 0, Y = 0, W = 0, H = 0;
};

// A panel size in pixels and a density, with the unit-to-pixel arithmetic that follows.
class Screen {
 public:
  // The 1620 x 2160 panel at density 1 (Scale 1).
  Screen() = default;
  // A width x height pixel panel at `density` (pixels per unit on the 1620 x 2160 panel). A
  // width or height of zero or less gives the 1620 x 2160 panel; a density that
  // DensityAllowed refuses gives 1.
  Screen(int width, int height, double density = 1);

  // Whether a density setting is honoured: 0.4 < value < 2.
  static bool DensityAllowed(double value);

  int PanelW() const { return width_; }
  int PanelH() const { return height_; }
  double Density() const { return density_; }
  double Scale() const { return scale_; }  // panel pixels per unit

  // Screen width and height in units: for full-width and bottom-anchored elements.
  double W() const { return width_ / scale_; }
  double H() const { return height_ / scale_; }

  // Units to whole pixels: round(u x Scale()), halves away from zero.
  int Px(double units) const;

  // The pixel rectangle of a rectangle in units: edges Px(x) and Px(x + w) in increasing order,
  // likewise for y, so a negative width or height covers the same area as a positive one.
  PixelRect rect(double x, double y, double w, double h) const;

  friend bool operator==(const Screen&, const Screen&) = default;

 private:
  int width_ = 1620;
  int height_ = 2160;
  double density_ = 1;
  double scale_ = 1;  // follows from the three above
};

}  // namespace ui
