// Fonts and text measuring. DejaVu Sans regular and bold are compiled into the program; faces
// are rasterised with FreeType (hinted, whole pixel sizes, 8-bit coverage) and cached per weight
// and pixel size. Everything here is safe to call from several threads at once.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

// A font face at one pixel size, with its glyph cache. Opaque outside the toolkit.
class FontFace;

// The face for a size in units: weight `bold`, Px-rounded pixel size round(size x Scale()).
// Made once and cached until the next SetScreen.
std::shared_ptr<FontFace> Face(bool bold, double size);

// Pixel size, ascent and descent (whole pixels, rounded up) of a face.
int FacePixelSize(const FontFace& f);
int FaceAscent(const FontFace& f);
int FaceDescent(const FontFace& f);

// The advance of `text` in whole panel pixels (rounded up), expressed in units: exactly the
// width Canvas::Text covers.
double TextWidth(std::string_view text, bool bold, double size);

// `text` unchanged when it fits max_width; otherwise its longest prefix of characters that fits
// together with a trailing "…", trimmed of white space before the "…" ("…" alone when nothing
// fits).
std::string Fit(std::string_view text, bool bold, double size, double max_width);

// Breaks `text` into at most max_lines lines of max_width at white space. Only the last line is
// shortened (with Fit); a single word wider than max_width stays whole on an earlier line. An
// empty text gives no lines.
std::vector<std::string> Wrap(std::string_view text, bool bold, int max_lines, double size,
                              double max_width);

}  // namespace ui
