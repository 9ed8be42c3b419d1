// Fonts and text measuring. DejaVu Sans regular and bold (and their condensed widths) are
// compiled into the program with fallback faces for the characters DejaVu lacks (see
// base/resources.h); faces are rasterised with FreeType (hinted, whole pixel sizes, 8-bit
// coverage) and cached per weight, width and pixel size. Every width comes from the face that
// draws each character. Everything here is safe to call from several threads at once.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/screen.h"

namespace ui {

// A font face at one pixel size, with its glyph cache. Opaque outside the toolkit.
class FontFace;

// The face for a size in units of `screen`: weight `bold`, pixel size screen.Px(size), DejaVu
// Sans Condensed when `condensed`. Made once and cached by pixel size, so screens of different
// densities share the faces they have in common.
std::shared_ptr<FontFace> Face(const Screen& screen, bool bold, double size,
                               bool condensed = false);

// Pixel size, ascent and descent (whole pixels, rounded up) of a face.
int FacePixelSize(const FontFace& f);
int FaceAscent(const FontFace& f);
int FaceDescent(const FontFace& f);

// The advance of `text` in whole panel pixels (rounded up), expressed in units of `screen`:
// exactly the width Canvas::Text covers on a canvas of that screen. Every measure below is in
// the units of the screen it is given.
double TextWidth(const Screen& screen, std::string_view text, bool bold, double size,
                 bool condensed = false);

// How a label or number is drawn into a box max_width wide: as asked when it fits; else in the
// condensed width of the same weight; else condensed and shrunk to the largest size that fits,
// but never below half the size asked. `fits` is false when even that is too wide (the caller
// then shortens the text).
struct LabelFit {
  bool condensed = false;
  double size = 0;
  bool fits = true;
};
LabelFit FitLabel(const Screen& screen, std::string_view text, bool bold, double size,
                  double maxWidth);

// `text` unchanged when it fits max_width; otherwise its longest prefix of characters that fits
// together with a trailing "…", trimmed of white space before the "…" ("…" alone when nothing
// fits).
std::string Fit(const Screen& screen, std::string_view text, bool bold, double size,
                double maxWidth, bool condensed = false);

// Breaks `text` into at most max_lines lines of max_width at white space. Only the last line is
// shortened (with Fit); a single word wider than max_width stays whole on an earlier line. An
// empty text gives no lines.
std::vector<std::string> Wrap(const Screen& screen, std::string_view text, bool bold, int maxLines,
                              double size, double maxWidth);

}  // namespace ui
