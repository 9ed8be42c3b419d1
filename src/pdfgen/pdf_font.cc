/*
 * Loads a TrueType font from memory through HarfBuzz and caches per-glyph advances and face
 * metrics scaled to 1000 units per em. Characters are turned into glyph ids and written as
 * four-digit hex codes, and the code records which glyphs were used and which character each one
 * stands for. Write then subsets the face to those glyphs, keeping their ids, and deflates it. It
 * emits a Type0 font with a CIDFontType2 descendant, a descriptor, the embedded font file and a
 * ToUnicode CMap. Load comes first, and every AppendHex call must come before Write, because Write
 * embeds only glyphs recorded so far.
 */
#include "pdfgen/pdf_font.h"

#include <algorithm>

#include <fmt/format.h>
#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

namespace pdfgen::pdf {

// Owns the HarfBuzz blob, face and font, and destroys them in the reverse order of their creation.
struct Font::Hb {
  hb_blob_t* blob = nullptr;
  hb_face_t* face = nullptr;
  hb_font_t* font = nullptr;
  ~Hb() {
    if (font) hb_font_destroy(font);
    if (face) hb_face_destroy(face);
    if (blob) hb_blob_destroy(blob);
  }
};

namespace {

// Reads a big-endian signed 16-bit value, the byte order OpenType tables use; for example, bytes
// FF 38 give -200.
int16_t ReadI16(const char* p) {
  return static_cast<int16_t>((static_cast<uint8_t>(p[0]) << 8) | static_cast<uint8_t>(p[1]));
}

// A PDF name may only carry plain characters here; PostScript names normally are.
std::string CleanName(std::string_view s) {
  std::string out;
  for (char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')
      out.push_back(c);
  }
  // A name with nothing left after filtering, such as an absent PostScript name, falls back to
  // "Font".
  return out.empty() ? "Font" : out;
}

}  // namespace

Font::~Font() = default;

base::Result<std::unique_ptr<Font>> Font::Load(std::span<const uint8_t> ttf) {
  std::unique_ptr<Font> f(new Font());
  f->data_ = ttf;
  f->hb_ = std::make_unique<Hb>();
  Hb& hb = *f->hb_;
  // In read-only mode HarfBuzz points at the caller's bytes without copying them, so ttf must
  // outlive this Font.
  hb.blob =
      hb_blob_create(reinterpret_cast<const char*>(ttf.data()), static_cast<unsigned>(ttf.size()),
                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb.face = hb_face_create(hb.blob, 0);
  unsigned glyphs = hb_face_get_glyph_count(hb.face);
  unsigned upem = hb_face_get_upem(hb.face);
  hb_blob_t* glyf = hb_face_reference_table(hb.face, HB_TAG('g', 'l', 'y', 'f'));
  unsigned glyfLen = hb_blob_get_length(glyf);
  hb_blob_destroy(glyf);
  hb_blob_t* head = hb_face_reference_table(hb.face, HB_TAG('h', 'e', 'a', 'd'));
  unsigned headLen = 0;
  const char* headData = hb_blob_get_data(head, &headLen);
  // Rejects faces with no glyphs, no glyf table (such as CFF-flavoured OpenType), a head table too
  // short to reach the bbox fields, or a zero em size.
  if (glyphs == 0 || glyfLen == 0 || headLen < 54 || upem == 0) {
    hb_blob_destroy(head);
    return base::Error("font: not a TrueType font", base::Code::kInvalid);
  }
  // Example: with upem 2048 the scale is 0.48828125, so an advance of 1229 font units becomes
  // about 600.
  f->scale_ = 1000.0 / upem;
  // head stores xMin, yMin, xMax and yMax as four int16 values starting at byte 36; each is scaled
  // and truncated to an int.
  for (int i = 0; i < 4; ++i) {
    f->bbox_[i] = static_cast<int>(ReadI16(headData + 36 + 2 * i) * f->scale_);
  }
  hb_blob_destroy(head);

  hb.font = hb_font_create(hb.face);
  // Setting the scale to upem makes HarfBuzz report advances and metrics in raw font units, which
  // scale_ then converts.
  hb_font_set_scale(hb.font, static_cast<int>(upem), static_cast<int>(upem));
  f->advance_.resize(glyphs);
  for (unsigned g = 0; g < glyphs; ++g) {
    f->advance_[g] = hb_font_get_glyph_h_advance(hb.font, g) * f->scale_;
  }
  // bmp_ caches the glyph for every BMP code point, with -1 meaning not yet looked up. In
  // unicode_, 0 marks a glyph that has not been used.
  f->bmp_.assign(0x10000, -1);
  f->unicode_.assign(glyphs, 0);
  hb_position_t pos = 0;
  if (hb_ot_metrics_get_position(hb.font, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &pos))
    f->ascent_ = pos * f->scale_;
  if (hb_ot_metrics_get_position(hb.font, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &pos))
    f->descent_ = pos * f->scale_;
  // Cap height falls back to the ascent when the face lacks that metric.
  f->capHeight_ = f->ascent_;
  if (hb_ot_metrics_get_position(hb.font, HB_OT_METRICS_TAG_CAP_HEIGHT, &pos))
    f->capHeight_ = pos * f->scale_;
  char name[128] = {};
  unsigned nameLen = sizeof name;
  hb_ot_name_get_utf8(hb.face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &nameLen, name);
  f->name_ = CleanName(name);
  return f;
}

// Returns glyph 0 for any character the face cannot map. Only BMP lookups are cached; other code
// points are looked up on every call.
uint16_t Font::Glyph(char32_t c) {
  // Line breaks and tabs in a meeting title print as the space they stand for, not as boxes.
  if (c < 0x20 || c == 0x7F) c = ' ';
  if (c < 0x10000) {
    int32_t& cached = bmp_[c];
    if (cached < 0) {
      hb_codepoint_t g = 0;
      // Ids at or beyond the glyph count are treated as missing, which keeps every later advance_
      // index in range.
      if (!hb_font_get_nominal_glyph(hb_->font, c, &g) || g >= advance_.size()) g = 0;
      cached = static_cast<int32_t>(g);
    }
    return static_cast<uint16_t>(cached);
  }
  hb_codepoint_t g = 0;
  if (!hb_font_get_nominal_glyph(hb_->font, c, &g) || g >= advance_.size()) g = 0;
  return static_cast<uint16_t>(g);
}

double Font::Advance(char32_t c) { return advance_[Glyph(c)]; }

// The sum is in thousandths of an em, the same unit as the /W widths written by Write.
double Font::Width(std::u32string_view text) {
  double w = 0;
  for (char32_t c : text) w += advance_[Glyph(c)];
  return w;
}

// Each glyph id becomes four hex digits, matching the two-byte codes of Identity-H; for example,
// glyph 0x01A3 gives "01A3".
void Font::AppendHex(std::u32string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char32_t c : text) {
    uint16_t g = Glyph(c);
    if (g == 0) {
      notdefUsed_ = true;
    } else if (unicode_[g] == 0) {
      unicode_[g] = c < 0x20 || c == 0x7F ? U' ' : c;
      ++usedCount_;
    }
    out.push_back(kHex[g >> 12]);
    out.push_back(kHex[(g >> 8) & 15]);
    out.push_back(kHex[(g >> 4) & 15]);
    out.push_back(kHex[g & 15]);
  }
}

// type0 is an object number the caller has already reserved; the other objects are reserved here.
base::Status Font::Write(ObjWriter& w, int type0) {
  std::vector<uint16_t> used;
  // used comes out in ascending id order, and glyph 0 is left out; the run grouping below relies
  // on that order.
  for (size_t g = 1; g < unicode_.size(); ++g) {
    if (unicode_[g] != 0) used.push_back(static_cast<uint16_t>(g));
  }

  // Keep glyph ids so the ids already written into the pages stay valid; unused glyphs become
  // empty, which costs a few bytes per glyph in loca/hmtx only.
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  if (!input) return base::Error("font: subsetter out of memory");
  hb_set_t* gs = hb_subset_input_glyph_set(input);
  // Glyph 0 is always kept, whether or not notdefUsed_ is set.
  hb_set_add(gs, 0);
  for (uint16_t g : used) hb_set_add(gs, g);
  // The missing-glyph box keeps its outline: a character no face has must show, not vanish.
  hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NO_HINTING |
                                       HB_SUBSET_FLAGS_NOTDEF_OUTLINE);
  // Text is placed glyph by glyph from the PDF's own widths; layout tables are dead weight.
  hb_set_t* drop = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (hb_tag_t t :
       {HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
        HB_TAG('k', 'e', 'r', 'n'), HB_TAG('h', 'd', 'm', 'x'), HB_TAG('V', 'D', 'M', 'X'),
        HB_TAG('L', 'T', 'S', 'H'), HB_TAG('M', 'A', 'T', 'H')})
    hb_set_add(drop, t);
  hb_face_t* sub = hb_subset_or_fail(hb_->face, input);
  hb_subset_input_destroy(input);
  if (!sub) return base::Error("font: subsetting " + name_ + " failed");
  hb_blob_t* blob = hb_face_reference_blob(sub);
  unsigned len = 0;
  const char* data = hb_blob_get_data(blob, &len);
  // len stays the uncompressed size, which /Length1 must report.
  auto packed = Deflate(std::string_view(data, len));
  hb_blob_destroy(blob);
  hb_face_destroy(sub);
  if (!packed) return packed.error();

  // Subset tag: six capitals that change with the glyph set, as readers expect.
  uint64_t h = 0xcbf29ce484222325ULL;
  // A 64-bit FNV-1a hash over the used ids, read out as six base-26 letters.
  for (uint16_t g : used) h = (h ^ g) * 0x100000001b3ULL;
  std::string tag;
  for (int i = 0; i < 6; ++i, h /= 26) tag.push_back(static_cast<char>('A' + h % 26));
  std::string base = tag + "+" + name_;

  // All four numbers are reserved before anything is written, so the Type0 dictionary can refer to
  // objects that come later.
  int cid = w.Reserve(), desc = w.Reserve(), file = w.Reserve(), cmap = w.Reserve();
  w.Object(type0, fmt::format("<< /Type /Font /Subtype /Type0 /BaseFont /{} /Encoding /Identity-H "
                              "/DescendantFonts [{} 0 R] /ToUnicode {} 0 R >>",
                              base, cid, cmap));

  std::string widths = "[";
  if (notdefUsed_) widths += "0 [" + Num(advance_[0]) + "] ";
  // Consecutive ids share one entry; for example, used {3,4,5,9} gives "3 [w3 w4 w5] 9 [w9] ".
  for (size_t i = 0; i < used.size();) {
    size_t j = i;
    fmt::format_to(std::back_inserter(widths), "{} [", used[i]);
    // When j equals i the test always holds, so every run has at least one width and i always
    // advances.
    while (j < used.size() && used[j] == used[i] + (j - i)) {
      if (j > i) widths.push_back(' ');
      AppendNum(widths, advance_[used[j]]);
      ++j;
    }
    widths += "] ";
    i = j;
  }
  widths += "]";
  w.Object(cid, fmt::format("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /{} "
                            "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                            "/Supplement 0 >> /FontDescriptor {} 0 R /DW {} /W {} "
                            "/CIDToGIDMap /Identity >>",
                            base, desc, Num(advance_[0]), widths));
  w.Object(desc, fmt::format("<< /Type /FontDescriptor /FontName /{} /Flags 32 "
                             "/FontBBox [{} {} {} {}] /ItalicAngle 0 /Ascent {} /Descent {} "
                             "/CapHeight {} /StemV 80 /FontFile2 {} 0 R >>",
                             base, bbox_[0], bbox_[1], bbox_[2], bbox_[3], Num(ascent_),
                             Num(descent_), Num(capHeight_), file));
  // The font file object receives the compressed subset.
  w.Stream(file, fmt::format("/Length1 {} /Filter /FlateDecode", len), *packed);

  std::string map =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  // Mappings go out in bfchar blocks of at most 100 entries each; 250 used glyphs give blocks of
  // 100, 100 and 50.
  for (size_t i = 0; i < used.size(); i += 100) {
    size_t n = std::min<size_t>(100, used.size() - i);
    fmt::format_to(std::back_inserter(map), "{} beginbfchar\n", n);
    for (size_t k = i; k < i + n; ++k) {
      char32_t c = unicode_[used[k]];
      // Characters beyond the BMP are written as UTF-16 surrogate pairs; U+1F600 gives v=0xF600
      // and the pair D83D DE00.
      if (c >= 0x10000) {
        char32_t v = c - 0x10000;
        fmt::format_to(std::back_inserter(map), "<{:04X}> <{:04X}{:04X}>\n", used[k],
                       0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
      } else {
        fmt::format_to(std::back_inserter(map), "<{:04X}> <{:04X}>\n", used[k],
                       static_cast<unsigned>(c));
      }
    }
    map += "endbfchar\n";
  }
  map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  auto packedMap = Deflate(map);
  if (!packedMap) return packedMap.error();
  w.Stream(cmap, "/Filter /FlateDecode", *packedMap);
  return base::Ok();
}

}  // namespace pdfgen::pdf
