// Reading handwriting back onto the screen: the plain geometry shared by the day page screen, the
// notes panels and the notebook build. Page pixels here are the lines file's: X from the page's
// horizontal centre, Y from the top; boxes are in page pixels from the top-left corner.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "ink/ink.h"
#include "pdfgen/pdfgen.h"
#include "ui/screen.h"

namespace app {

// A rectangle in page points as page pixels: each of x, y, w, h times k (pixels per point).
ui::Box PagePixels(const pdfgen::Rect& r, double k);

// Whether at least half of the stroke's points lie in `b` (edges included), the page being
// pageW page pixels wide. A stroke that merely crosses a region does not belong to it.
bool inside(const ink::Stroke& s, double pageW, const ui::Box& b);

// For each box, whether at least one stroke is inside it.
std::vector<bool> InkedBoxes(std::span<const ink::Stroke> strokes, double pageW,
                             std::span<const ui::Box> boxes);

// The source `src` reaching up to the page's top when some ink lies above it: what is written
// in the header band (beside the date and the week strip) shows with the rest of the page, and
// a page without such ink keeps its source as it was.
ui::Box UpToPageTop(std::span<const ink::Stroke> strokes, const ui::Box& src);

// The vertical window over a region too tall for the panel's proportions. panelW and panelH are
// the panel's size in whole screen pixels. Without a window the whole source fits at full width.
struct Window {
  bool needed = false;
  double Top = 0;     // window top, page pixels, within [src.Y, src.Y + src.H - Height]
  double Height = 0;  // source height that fits the panel at full width (g)
};

// Top = `requested` when it is given and not negative, otherwise placed around the ink: 40 page
// pixels above the topmost point when the ink spans more than the window less 80, else the ink
// centred; the source's top for a page without points. Then kept within the source.
Window PlaceWindow(std::span<const ink::Stroke> strokes, double panelW, double panelH,
                   const ui::Box& src, double requested = -1);

// The source as shown at full panel width: the window (src.X, top, src.W, g) placed
// automatically, or the source unchanged when it fits.
ui::Box widthWindow(std::span<const ink::Stroke> strokes, double panelW, double panelH,
                    const ui::Box& src);

}  // namespace app
