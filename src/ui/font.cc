#include "ui/font.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "base/resources.h"
#include "ui/font_internal.h"
#include "ui/screen.h"

namespace ui {
namespace {

// FreeType needs face creation and destruction serialised per library; glyph work on distinct
// faces may run in parallel.
std::mutex& LibraryMu() {
  static std::mutex mu;
  return mu;
}

FT_Library Library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    FT_Init_FreeType(&l);
    return l;
  }();
  return lib;
}

struct FaceCache {
  std::mutex mu;
  std::map<std::pair<bool, int>, std::shared_ptr<FontFace>> faces;  // guarded by mu
};

FaceCache& Cache() {
  static FaceCache c;
  return c;
}

int64_t CeilDiv64(int64_t v) { return (v + 63) >> 6; }

}  // namespace

FontFace::FontFace(bool bold, int pixel_size) : pixel_size_(pixel_size) {
  std::span<const uint8_t> data = bold ? base::FontBold() : base::FontRegular();
  std::lock_guard lock(LibraryMu());
  FT_Face f = nullptr;
  if (FT_New_Memory_Face(Library(), data.data(), static_cast<FT_Long>(data.size()), 0, &f) != 0) {
    return;  // no face: text measures 0 and draws nothing
  }
  FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(pixel_size));
  face_ = f;
  ascent_ = static_cast<int>(CeilDiv64(f->size->metrics.ascender));
  descent_ = static_cast<int>(CeilDiv64(-f->size->metrics.descender));
  kerning_ = FT_HAS_KERNING(f);
}

FontFace::~FontFace() {
  if (face_ == nullptr) return;
  std::lock_guard lock(LibraryMu());
  FT_Done_Face(face_);
}

const Glyph& FontFace::GlyphLocked(char32_t c) {
  if (c < 128 && ascii_[c] != nullptr) return *ascii_[c];
  auto [it, inserted] = glyphs_.try_emplace(c);
  Glyph& g = it->second;
  if (inserted && face_ != nullptr) {
    g.index = FT_Get_Char_Index(face_, c);
    if (FT_Load_Glyph(face_, g.index, FT_LOAD_DEFAULT) == 0 &&
        FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL) == 0) {
      const FT_GlyphSlot slot = face_->glyph;
      const FT_Bitmap& bm = slot->bitmap;
      g.advance = slot->advance.x;
      g.left = slot->bitmap_left;
      g.top = slot->bitmap_top;
      if (bm.pixel_mode == FT_PIXEL_MODE_GRAY && bm.buffer != nullptr) {
        g.w = static_cast<int>(bm.width);
        g.h = static_cast<int>(bm.rows);
        g.bits.resize(static_cast<size_t>(g.w) * g.h);
        for (int y = 0; y < g.h; ++y) {
          std::memcpy(g.bits.data() + static_cast<size_t>(y) * g.w, bm.buffer + y * bm.pitch,
                      static_cast<size_t>(g.w));
        }
      }
    }
  }
  if (c < 128) ascii_[c] = &g;
  return g;
}

int64_t FontFace::KernLocked(uint32_t left_index, uint32_t right_index) {
  if (!kerning_ || left_index == 0 || right_index == 0) return 0;
  FT_Vector delta{0, 0};
  if (FT_Get_Kerning(face_, left_index, right_index, FT_KERNING_DEFAULT, &delta) != 0) return 0;
  return delta.x;
}

void FontFace::PrefixAdvances(std::u32string_view text, std::vector<int64_t>& prefix) {
  prefix.assign(text.size() + 1, 0);
  walkAdvances(text, [&](size_t i, int64_t pen) { prefix[i + 1] = pen; });
}

int64_t FontFace::Advance(std::u32string_view text) {
  return walkAdvances(text, [](size_t, int64_t) {});
}

int64_t FontFace::Kern(char32_t left, char32_t right) {
  std::lock_guard lock(mu_);
  uint32_t l = GlyphLocked(left).index;
  return KernLocked(l, GlyphLocked(right).index);
}

void FontFace::RenderMask(std::u32string_view text, int pen_x, int pen_y, uint8_t* mask,
                          int mask_w, int mask_h) {
  std::lock_guard lock(mu_);
  int64_t pen = static_cast<int64_t>(pen_x) * 64;
  uint32_t prev = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const Glyph& g = GlyphLocked(text[i]);
    if (i > 0) pen += KernLocked(prev, g.index);
    prev = g.index;
    const int gx = static_cast<int>((pen + 32) >> 6) + g.left;
    const int gy = pen_y - g.top;
    pen += g.advance;
    const int x0 = std::max(0, -gx), x1 = std::min(g.w, mask_w - gx);
    const int y0 = std::max(0, -gy), y1 = std::min(g.h, mask_h - gy);
    for (int y = y0; y < y1; ++y) {
      const uint8_t* src = g.bits.data() + static_cast<size_t>(y) * g.w;
      uint8_t* dst = mask + static_cast<size_t>(gy + y) * mask_w + gx;
      for (int x = x0; x < x1; ++x) {
        const unsigned m = src[x];
        if (m == 0) continue;
        // Porter-Duff "over" of full coverage: overlapping glyphs add up, never exceed 255.
        dst[x] = static_cast<uint8_t>(m + (dst[x] * (255 - m) + 127) / 255);
      }
    }
  }
}

std::shared_ptr<FontFace> Face(bool bold, double size) {
  FaceCache& cache = Cache();
  std::lock_guard lock(cache.mu);
  // Sizes beyond any screen's needs are capped so a stray value cannot allocate huge masks.
  const int px = std::clamp(Px(size), 1, 2048);
  auto& slot = cache.faces[{bold, px}];
  if (!slot) slot = std::make_shared<FontFace>(bold, px);
  return slot;
}

int FacePixelSize(const FontFace& f) { return f.pixel_size(); }
int FaceAscent(const FontFace& f) { return f.ascent(); }
int FaceDescent(const FontFace& f) { return f.descent(); }

namespace detail {

void ResetFaceCache() {
  std::map<std::pair<bool, int>, std::shared_ptr<FontFace>> old;
  {
    std::lock_guard lock(Cache().mu);
    old.swap(Cache().faces);
  }
  // `old` is released here, outside the cache lock: face destruction takes the library lock.
}

}  // namespace detail
}  // namespace ui
