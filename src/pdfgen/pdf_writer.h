// A small PDF document writer: pages of one size, drawing with top-left coordinates (y down),
// Type0 TrueType fonts, internal links whose target page may not exist yet, link annotations,
// a two-level outline and the document information. Everything stays in memory until Output.
//
// Errors: the first failure (a font that cannot be read, a stream that cannot be compressed) is
// kept; drawing calls after it do nothing and Output returns it. Not thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace pdfgen::pdf {

class Font;

struct RGB {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const RGB&, const RGB&) = default;
};

class Document {
 public:
  // Page size in points.
  Document(double w, double h);
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  double W() const { return w_; }
  double H() const { return h_; }

  // Adds a TrueType face (bytes must outlive the document); returns its index for SetFont, or
  // -1 after recording the error when the face cannot be read.
  int AddFont(std::span<const uint8_t> ttf);
  // Adds a face whose bytes are asked for only when a character is first looked up in it (a
  // fallback face may never be needed). A face that then cannot be read has no characters.
  int AddFont(std::function<std::span<const uint8_t>()> load);
  // Characters `font` lacks are drawn, and measured, with the first of `fallbacks` that has
  // them; a character none has draws as `font`'s missing-glyph box. Faces no text used are
  // left out of the file.
  void SetFallbacks(int font, std::vector<int> fallbacks);
  void SetTitle(std::string_view utf8) { title_ = utf8; }
  void SetCreator(std::string_view utf8) { creator_ = utf8; }

  // Internal links: made first, pointed later (SetLink), used by Link at any time. A link still
  // unset, or set to a page that was never added, makes Output fail.
  int AddLink();
  // Points link at the 0-based page index and y (points from the top of that page).
  void SetLink(int link, int page, double y);

  // Starts a new page; drawing goes there from now on.
  void AddPage();
  int PageCount() const { return static_cast<int>(pages_.size()); }

  // Graphics state of the current page. Translate moves everything drawn later (not links).
  void SaveState();
  void RestoreState();
  void Translate(double dx, double dy);

  void SetFont(int font, double size);
  // Width of the text in points at the current font and size (sum of the glyph advances).
  double StringWidth(std::string_view utf8);
  double StringWidth(std::u32string_view text);
  void SetTextColor(RGB c) { text_ = c; }
  void SetDrawColor(RGB c) { draw_ = c; }
  void SetFillColor(RGB c) { fill_ = c; }
  void SetLineWidth(double w) { lineWidth_ = w; }

  enum class Style { kStroke, kFill, kFillStroke };
  void Line(double x1, double y1, double x2, double y2);
  void RoundedRect(double x, double y, double w, double h, double r, Style s);
  void Circle(double cx, double cy, double r, Style s);
  // An open path through `points` stroked in the draw colour and line width with round caps and
  // joins, the way a pen leaves ink; a single point makes a dot. Nothing for no points.
  struct XY {
    double x = 0, y = 0;
  };
  void Polyline(std::span<const XY> points);
  // Text with its baseline at y, in the text colour. Every character goes into the text layer
  // with its Unicode value, so copying and searching find it.
  void Text(double x, double y, std::string_view utf8);

  // A link annotation on the current page. The rectangle is in page coordinates: the content
  // translation does not apply to it.
  void Link(double x, double y, double w, double h, int link);
  // An outline entry: level 0 entries are top level, level 1 entries nest under the last
  // level 0 entry.
  void AddOutline(std::string_view title, int level, int page, double y);

  // Records e unless an error is already recorded.
  void SetError(base::Error e);
  bool Ok() const { return !err_.has_value(); }
  const std::optional<base::Error>& Error() const { return err_; }

  // The whole file, or the first error.
  base::Result<std::string> Output();

 private:
  struct Annot {
    double x, y, w, h;
    int link;
  };
  struct Page {
    std::string content;  // compressed once the page is finished
    std::vector<Annot> annots;
  };
  struct Dest {
    int page = -1;
    double y = 0;
  };
  struct Outline {
    std::string title;
    int level;
    Dest dest;
  };
  // What the content stream has set, so repeated settings are not written again.
  struct GState {
    std::optional<RGB> fill, stroke;
    std::optional<double> lineWidth;
    bool roundLines = false;  // round caps and joins set
    int font = -1;
    double size = 0;
  };

  struct FontSlot {
    std::function<std::span<const uint8_t>()> load;  // empty once loaded or tried
    std::unique_ptr<Font> font;                      // null: not loaded or unreadable
    std::vector<int> fallbacks;
  };

  bool Drawing() const { return !err_ && !pages_.empty(); }
  Font* font(int i);
  // The face that draws c for text set in `primary`: primary itself when it has c or when no
  // face does (its box), else the first fallback that has it. -1 for characters drawn as
  // nothing, and for a primary that could not be read.
  int FaceFor(int primary, char32_t c);
  void FinishPage();
  void FillColor(RGB c);
  void StrokeColor(RGB c);
  // Appends "r g b op" with the colour's components from 0 to 1.
  void ColorOp(RGB c, const char* op);
  void LineWidth();
  void Point(double x, double y);
  // Sets the stroke and fill colours a shape of style `s` paints with.
  void ShapeColors(Style s);
  // Appends a cubic Bezier segment to the current path.
  void Curve(double x1, double y1, double x2, double y2, double x3, double y3);
  void Paint(Style s);
  std::string DestArray(const Dest& d, const std::vector<int>& pageNums) const;

  double w_, h_;
  std::vector<FontSlot> fonts_;
  std::string title_, creator_;
  std::vector<Dest> links_;
  std::vector<Page> pages_;
  std::vector<Outline> outlines_;
  std::string cur_;  // content of the current page, not yet compressed
  GState gs_;
  std::vector<GState> saved_;
  int font_ = -1;
  double size_ = 0;
  RGB text_, draw_, fill_;
  double lineWidth_ = 1;
  std::optional<base::Error> err_;
};

}  // namespace pdfgen::pdf
