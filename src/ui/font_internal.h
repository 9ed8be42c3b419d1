// Toolkit-internal: the font face behind ui::Face, its glyph cache and UTF-8 helpers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>

#include "base/resources.h"

struct FT_FaceRec_;

namespace ui {

// One rendered glyph: hinted advance in 1/64 pixels and its 8-bit coverage bitmap placed
// relative to the pen (left bearing, rows above the baseline). `face` is the position in the
// face chain of the face that drew it; kerning only applies between glyphs of one face.
struct Glyph {
  uint32_t index = 0;
  uint8_t face = 0;
  int64_t advance = 0;
  int left = 0, top = 0, w = 0, h = 0;
  std::vector<uint8_t> bits;  // w * h coverage values, row-major
};

// A weight and width at one pixel size. Each character is drawn by the first face of the chain
// (base::FontChain) that has it; one no face has draws as the first face's missing-glyph box,
// and characters meant to be invisible (joiners, variation selectors) draw as nothing.
class FontFace {
 public:
  FontFace(bool bold, bool condensed, int pixelSize);
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  int PixelSize() const { return pixelSize_; }
  int Ascent() const { return ascent_; }    // whole pixels, rounded up, of the first face
  int Descent() const { return descent_; }  // whole pixels, rounded up, positive

  // Advances in 1/64 pixels: prefix[i] is the pen advance after the first i code points, kerning
  // included; prefix has text.size() + 1 entries.
  void PrefixAdvances(std::u32string_view text, std::vector<int64_t>& prefix);
  int64_t Advance(std::u32string_view text);
  // The kerning between two code points in 1/64 pixels (0 without kerning data, or when two
  // faces draw them).
  int64_t Kern(char32_t left, char32_t right);

  // Draws `text` into an 8-bit coverage mask of mask_w x mask_h with the pen starting at
  // (pen_x, pen_y); glyphs are composited "over" with full coverage and clipped to the mask.
  void RenderMask(std::u32string_view text, int penX, int penY, uint8_t* mask, int maskW,
                  int maskH);

 private:
  struct Source {
    base::FontId id;
    bool tried = false;  // face_ below made, or failed to be made
    bool kerning = false;
    FT_FaceRec_* face = nullptr;
  };

  const Glyph& GlyphLocked(char32_t c) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  // The chain's k-th face, made on first use (a fallback's data is unpacked only then).
  FT_FaceRec_* SourceLocked(size_t k) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  // Walks the pen across `text` (advances and kerning), calling at(i, pen after character i);
  // returns the total.
  template <class F>
  int64_t WalkAdvances(std::u32string_view text, F&& at) {
    absl::MutexLock lock(&mu_);
    int64_t pen = 0;
    const Glyph* prev = nullptr;
    for (size_t i = 0; i < text.size(); ++i) {
      const Glyph& g = GlyphLocked(text[i]);
      if (prev != nullptr) pen += KernLocked(*prev, g);
      pen += g.advance;
      prev = &g;
      at(i, pen);
    }
    return pen;
  }
  int64_t KernLocked(const Glyph& left, const Glyph& right) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);

  const int pixelSize_;
  int ascent_ = 0, descent_ = 0;
  absl::Mutex mu_;  // FreeType faces are single-threaded
  std::vector<Source> sources_ ABSL_GUARDED_BY(mu_);
  std::unordered_map<char32_t, Glyph> glyphs_ ABSL_GUARDED_BY(mu_);  // nodes are stable
  std::array<const Glyph*, 128> ascii_ ABSL_GUARDED_BY(mu_){};
};

namespace detail {

// Unicode white space.
bool IsSpace(char32_t c);

// Text blending: coverage c (0..255) becomes strength (255c - 16320) / 120, truncated, clamped
// to 0..255 (coverage 64 and below: nothing; 184 and above: full), and a channel blends as
// ((255 - s) * old + s * colour) / 255.
inline int TextStrength(int c) {
  const int s = (255 * c - 16320) / 120;
  return s <= 0 ? 0 : (s > 255 ? 255 : s);
}
inline uint8_t BlendChannel(unsigned old, unsigned s, unsigned colour) {
  return static_cast<uint8_t>(((255 - s) * old + s * colour) / 255);
}

}  // namespace detail
}  // namespace ui
