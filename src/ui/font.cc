#include "ui/font.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>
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
absl::Mutex& LibraryMu() {
  static absl::Mutex mu;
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

// Key: weight, width, pixel size. Faces are never dropped: a process draws with a handful of
// sizes, and keying by pixel size keeps screens of different densities apart.
using FaceKey = std::tuple<bool, bool, int>;

struct FaceCache {
  absl::Mutex mu;
  std::map<FaceKey, std::shared_ptr<FontFace>> faces ABSL_GUARDED_BY(mu);
};

FaceCache& Cache() {
  static FaceCache c;
  return c;
}

int64_t CeilDiv64(int64_t v) { return (v + 63) >> 6; }

// Control characters (a title's line break or tab) take the place of the space they stand for.
char32_t Shown(char32_t c) { return c < 0x20 || c == 0x7F ? U' ' : c; }

}  // namespace

FontFace::FontFace(bool bold, bool condensed, int pixelSize) : pixelSize_(pixelSize) {
  absl::MutexLock lock(&mu_);
  for (base::FontId id : base::FontChain(bold, condensed)) sources_.push_back(Source{id});
  if (FT_Face f = SourceLocked(0)) {
    ascent_ = static_cast<int>(CeilDiv64(f->size->metrics.ascender));
    descent_ = static_cast<int>(CeilDiv64(-f->size->metrics.descender));
  }
}

FontFace::~FontFace() {
  absl::MutexLock lock(&LibraryMu());
  for (Source& s : sources_) {
    if (s.face != nullptr) FT_Done_Face(s.face);
  }
}

FT_Face FontFace::SourceLocked(size_t k) {
  Source& s = sources_[k];
  if (s.tried) return s.face;
  s.tried = true;
  std::span<const uint8_t> data = base::FontData(s.id);
  if (data.empty()) return nullptr;
  absl::MutexLock lock(&LibraryMu());
  FT_Face f = nullptr;
  if (FT_New_Memory_Face(Library(), data.data(), static_cast<FT_Long>(data.size()), 0, &f) != 0) {
    return nullptr;  // this face draws nothing; the chain goes on without it
  }
  FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(pixelSize_));
  s.face = f;
  s.kerning = FT_HAS_KERNING(f);
  return f;
}

const Glyph& FontFace::GlyphLocked(char32_t c) {
  if (c < 128 && ascii_[c] != nullptr) return *ascii_[c];
  auto [it, inserted] = glyphs_.try_emplace(c);
  Glyph& g = it->second;
  if (inserted && !base::DrawsAsNothing(c)) {
    const char32_t shown = Shown(c);
    // The first face that has the character draws it; none: the first face's box (glyph 0).
    size_t k = 0;
    FT_UInt index = 0;
    for (size_t i = 0; i < sources_.size() && index == 0; ++i) {
      FT_Face f = SourceLocked(i);
      if (f == nullptr) continue;
      if (FT_UInt found = FT_Get_Char_Index(f, shown); found != 0) index = found, k = i;
    }
    FT_Face face = SourceLocked(k);
    g.index = index;
    g.face = static_cast<uint8_t>(k);
    if (face != nullptr && FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) == 0 &&
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
      const FT_GlyphSlot slot = face->glyph;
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

int64_t FontFace::KernLocked(const Glyph& left, const Glyph& right) {
  if (left.face != right.face || left.index == 0 || right.index == 0) return 0;
  const Source& s = sources_[left.face];
  if (!s.kerning) return 0;
  FT_Vector delta{0, 0};
  if (FT_Get_Kerning(s.face, left.index, right.index, FT_KERNING_DEFAULT, &delta) != 0) return 0;
  return delta.x;
}

void FontFace::PrefixAdvances(std::u32string_view text, std::vector<int64_t>& prefix) {
  prefix.assign(text.size() + 1, 0);
  WalkAdvances(text, [&](size_t i, int64_t pen) { prefix[i + 1] = pen; });
}

int64_t FontFace::Advance(std::u32string_view text) {
  return WalkAdvances(text, [](size_t, int64_t) {});
}

int64_t FontFace::Kern(char32_t left, char32_t right) {
  absl::MutexLock lock(&mu_);
  const Glyph& l = GlyphLocked(left);
  return KernLocked(l, GlyphLocked(right));
}

void FontFace::RenderMask(std::u32string_view text, int penX, int penY, uint8_t* mask, int maskW,
                          int maskH) {
  absl::MutexLock lock(&mu_);
  int64_t pen = static_cast<int64_t>(penX) * 64;
  const Glyph* prev = nullptr;
  for (size_t i = 0; i < text.size(); ++i) {
    const Glyph& g = GlyphLocked(text[i]);
    if (prev != nullptr) pen += KernLocked(*prev, g);
    prev = &g;
    const int gx = static_cast<int>((pen + 32) >> 6) + g.left;
    const int gy = penY - g.top;
    pen += g.advance;
    const int x0 = std::max(0, -gx), x1 = std::min(g.w, maskW - gx);
    const int y0 = std::max(0, -gy), y1 = std::min(g.h, maskH - gy);
    for (int y = y0; y < y1; ++y) {
      const uint8_t* src = g.bits.data() + static_cast<size_t>(y) * g.w;
      uint8_t* dst = mask + static_cast<size_t>(gy + y) * maskW + gx;
      for (int x = x0; x < x1; ++x) {
        const unsigned m = src[x];
        if (m == 0) continue;
        // Porter-Duff "over" of full coverage: overlapping glyphs add up, never exceed 255.
        dst[x] = static_cast<uint8_t>(m + (dst[x] * (255 - m) + 127) / 255);
      }
    }
  }
}

std::shared_ptr<FontFace> Face(const Screen& screen, bool bold, double size, bool condensed) {
  // Sizes beyond any screen's needs are capped so a stray value cannot allocate huge masks.
  const int px = std::clamp(screen.Px(size), 1, 2048);
  FaceCache& cache = Cache();
  absl::MutexLock lock(&cache.mu);
  auto& slot = cache.faces[{bold, condensed, px}];
  if (!slot) slot = std::make_shared<FontFace>(bold, condensed, px);
  return slot;
}

int FacePixelSize(const FontFace& f) { return f.PixelSize(); }
int FaceAscent(const FontFace& f) { return f.Ascent(); }
int FaceDescent(const FontFace& f) { return f.Descent(); }

}  // namespace ui
