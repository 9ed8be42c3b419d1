// One TrueType face embedded in a PDF as a Type0 font with a CIDFontType2 descendant: text is
// written as 2-byte glyph ids (Identity-H, CID = glyph id), the face is cut down to the glyphs
// used with HarfBuzz's subsetter (glyph ids kept), and a ToUnicode map keeps text searchable.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "pdfgen/pdf_objects.h"

namespace pdfgen::pdf {

class Font {
 public:
  // Reads the face from `ttf`, which must outlive the Font. Fails for data that is not a
  // TrueType (glyf-outline) face.
  static base::Result<std::unique_ptr<Font>> Load(std::span<const uint8_t> ttf);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // Whether the face has a glyph of its own for the character.
  bool Has(char32_t c) { return Glyph(c) != 0; }
  // Advance of one character in thousandths of the em (the .notdef advance when missing).
  double Advance(char32_t c);
  // Sum of the advances of a string's characters, in thousandths of the em.
  double Width(std::u32string_view text);
  // Appends the text as hexadecimal glyph ids (for a <...> Tj string) and marks them used.
  void AppendHex(std::u32string_view text, std::string& out);

  // Whether any glyph was drawn with this face; an unused face is not written.
  bool Used() const { return notdefUsed_ || usedCount_ > 0; }

  // Writes the Type0 font as object `type0` plus its descendant, descriptor, font file and
  // ToUnicode objects (numbers reserved from w). Fails when the subsetter fails.
  base::Status Write(ObjWriter& w, int type0);

 private:
  Font() = default;
  uint16_t Glyph(char32_t c);

  struct Hb;
  std::unique_ptr<Hb> hb_;
  std::span<const uint8_t> data_;
  std::string name_;               // PostScript name
  double scale_ = 1;               // 1000 / units per em
  std::vector<double> advance_;    // by glyph id, thousandths of the em
  std::vector<int32_t> bmp_;       // code point (below 0x10000) -> glyph id, -1 = not looked up
  std::vector<char32_t> unicode_;  // glyph id -> first character drawn with it, 0 = unused
  bool notdefUsed_ = false;
  size_t usedCount_ = 0;
  // From the face's own tables, in thousandths of the em.
  double ascent_ = 0, descent_ = 0, capHeight_ = 0;
  int bbox_[4] = {0, 0, 0, 0};
};

}  // namespace pdfgen::pdf
