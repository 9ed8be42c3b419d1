// The toolkit's screen state and its unit system.
//
// Screens are laid out in units designed for a 1620 x 2160 panel. A unit is Scale() panel
// pixels, Scale() = min(PanelW / 1620, PanelH / 2160) x density, so one layout serves every
// panel. Start-up sets the panel and density before anything is drawn; after that the state is
// only read (reads are safe from any thread).
#pragma once

#include <cstdint>

namespace ui {

// Panel size in pixels (default 1620 x 2160) and pixels per unit (default 1).
int PanelW();
int PanelH();
double Scale();
double Density();

// Records the panel size and recomputes Scale(); ignored when either size is zero or negative.
// Drops every cached font face, since faces are made for one Scale().
void SetScreen(int width, int height);

// Sets the density when 0.4 < value < 2 (else ignored). Takes effect at the next SetScreen.
void SetDensity(double value);

// Screen width and height in units: for full-width and bottom-anchored elements.
double W();
double H();

// A colour as 8-bit red, green, blue, alpha.
struct Color {
  uint8_t R = 0, G = 0, B = 0, A = 255;
  friend bool operator==(const Color&, const Color&) = default;
};

// The palette shared by all screens.
inline constexpr Color White{255, 255, 255, 255};
inline constexpr Color Black{0, 0, 0, 255};
inline constexpr Color NearBlack{25, 25, 25, 255};   // secondary text
inline constexpr Color Navy{0, 40, 155, 255};        // headings, calendar names, arrows
inline constexpr Color Red{190, 30, 30, 255};        // danger buttons, errors
inline constexpr Color DarkGrey{70, 70, 70, 255};    // divider lines
inline constexpr Color MidGrey{105, 105, 105, 255};  // outlines and rules in ink views
inline constexpr Color LightGrey{200, 200, 200, 255};  // disabled buttons
inline constexpr Color Blue{0, 85, 230, 255};        // month-grid markers

// A rectangle in whole panel pixels: min inclusive, max exclusive.
struct PixelRect {
  int X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  bool Contains(int x, int y) const { return X0 <= x && x < X1 && Y0 <= y && y < Y1; }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// A rectangle as four floats (x, y, width, height); its unit depends on the caller (ink
// drawing uses page pixels for sources and toolkit units for destinations).
struct Box {
  double X = 0, Y = 0, W = 0, H = 0;
};

// Units to whole pixels: round(u x Scale()), halves away from zero.
int Px(double units);

// The pixel rectangle of a rectangle in units: edges Px(x) and Px(x + w) in increasing order,
// likewise for y, so a negative width or height covers the same area as a positive one.
PixelRect rect(double x, double y, double w, double h);

}  // namespace ui
