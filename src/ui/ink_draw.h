// Drawing a notebook page's handwriting (ink::Stroke, page pixels) into a rectangle of the
// screen, with the outlines of the page's printed regions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <span>
#include <vector>

#include "ink/ink.h"
#include "ui/canvas.h"
#include "ui/screen.h"

namespace ui {

// The mapping a DrawInk call used from page pixels (top-left frame) to screen pixels.
struct InkView {
  double SrcX = 0, SrcY = 0;     // top-left corner of the source rectangle, page pixels
  double Zoom = 0;               // screen pixels per page pixel
  double Left = 0, Top = 0;      // screen pixel where (SrcX, SrcY) lands
  double Right = 0, Bottom = 0;  // right and bottom clip edges, screen pixels
  double Scale = 1;              // the canvas's screen pixels per unit

  struct UnitPoint {
    double X, Y;
  };

  // Units per page pixel: Zoom / Scale.
  double RefScale() const { return Zoom / Scale; }
  // A page point (top-left frame) in units, for drawing over the ink.
  UnitPoint Ref(double x, double y) const {
    return {(Zoom * (x - SrcX) + Left) / Scale, (Zoom * (y - SrcY) + Top) / Scale};
  }
  // Whether page row y falls inside the view, both edges included.
  bool Visible(double y) const {
    const double s = Zoom * (y - SrcY) + Top;
    return Top <= s && s <= Bottom;
  }
};

// Highlighter strokes are drawn in this yellow whatever their colour code.
inline constexpr Color kHighlighterYellow{255, 236, 140, 255};

// Shader strokes without a stored colour: a grey wash at a quarter strength.
inline constexpr Color kShaderGrey{40, 40, 40, 255};
inline constexpr uint8_t kShaderAlpha = 64;

// The ink palette: the colour of a stroke's colour code (black for unknown codes), the classic
// codes 0-8 and the Paper Pro's 9-13.
Color InkColor(uint32_t code);

// How one stroke is drawn: its colour (the colour stored with the line when it has one, else
// highlighter yellow, shader grey or the palette colour of its code), its strength (255 is
// opaque; shaders are translucent, at their stored alpha) and whether it goes under pen ink
// (highlighters and shaders).
struct StrokeInk {
  Color ink;
  uint8_t alpha = 255;
  bool under = false;
};
StrokeInk InkOf(const ink::Stroke& s);

// Shows the page rectangle `src` (page pixels, top-left frame; width and height must be
// positive, otherwise nothing is drawn) inside `dst` (units), scaled to fit with its aspect
// kept, centred horizontally and starting at dst's top. Outlines every box (page pixels) with a
// two-pixel MidGrey frame cut at the clip, then draws the strokes over them. pageW is the page
// width in page pixels (stroke X is measured from the page centre).
InkView DrawInk(Canvas& c, std::span<const ink::Stroke> strokes, std::span<const Box> boxes,
                double pageW, Box src, Box dst);

// The stroke rasteriser behind DrawInk: highlighters and shaders first, then all other strokes,
// each as discs stamped along its points at most one screen pixel apart (a very wide stroke's
// segments are filled as the capsules those discs sweep, so its cost follows the pixels it
// covers): opaque, except shader strokes, whose pixels are blended once at the stroke's
// strength. Ink stays within rows [Top, Bottom) and columns [Left - 1, Right + 1). Allocates
// nothing, except one clip-sized scratch image when some stroke is translucent.
void drawStrokes(Canvas& c, std::span<const ink::Stroke> strokes, double pageW, const InkView& v);

// Pictures of drawn ink kept from one frame to the next. A page's strokes are drawn anew only
// when they change: a screen redrawn after a tap shows the same page (or a page shown a few taps
// ago) at the same place, and stamping its strokes again would cost far more than copying the
// pixels they set. A picture is the set of pixels one DrawInk call changed, kept as runs along
// the rows, and is found again by the identity of the strokes (the same shared list, which the
// picture holds so the identity cannot be reused), the outlines, the page width, the source,
// the destination and the canvas's panel and scale.
//
// A replayed picture sets the pixels the drawing changed to what the drawing made of them, so
// it equals a fresh drawing when the canvas under the destination is the same as when the
// picture was taken; the screens draw the ink on the plain panel background, as they always do.
//
// A picture is taken the second time the same drawing is asked for (the first is drawn as it
// is, and only remembered), so a page shown once pays nothing for it; from the third time on the
// picture is replayed.
//
// Memory is bounded: at most kMaxPictures pictures (and pages remembered) and kMaxBytes over all
// of them, the least recently used going first; a picture larger than kMaxBytes is not kept, and
// its page is drawn afresh each time. Not thread-safe: the owner draws with it under its own lock.
class InkPictures {
 public:
  static constexpr size_t kMaxPictures = 6;
  static constexpr size_t kMaxBytes = 16u << 20;

  // DrawInk(c, *strokes, boxes, pageW, src, dst), from a kept picture when there is one. A null
  // list draws no strokes.
  InkView Draw(Canvas& c, const std::shared_ptr<const std::vector<ink::Stroke>>& strokes,
               std::span<const Box> boxes, double pageW, Box src, Box dst);

  size_t Count() const { return pictures_.size(); }
  size_t Bytes() const { return bytes_; }
  // How many Draw calls were answered from a kept picture; for tests.
  int64_t Replays() const { return replays_; }

 private:
  // n pixels of one colour (the four bytes of a pixel) on row y from column x.
  struct Run {
    int32_t y = 0, x = 0, n = 0;
    uint32_t value = 0;
  };
  struct Picture {
    // kSeen: drawn once, no picture yet; kTaken: the runs are the picture; kTooLarge: drawn
    // afresh every time.
    enum State { kSeen, kTaken, kTooLarge };
    State state = kSeen;
    std::shared_ptr<const std::vector<ink::Stroke>> strokes;
    std::vector<Box> boxes;
    double pageW = 0;
    Box src, dst;
    int panelW = 0, panelH = 0;
    double scale = 0;
    InkView view;
    std::vector<Run> runs;
    size_t Bytes() const { return runs.size() * sizeof(Run) + boxes.size() * sizeof(Box) + 256; }
  };

  // Drops the least recently used until the bounds hold.
  void Trim();

  std::list<Picture> pictures_;  // most recently used first
  size_t bytes_ = 0;
  int64_t replays_ = 0;
};

}  // namespace ui
