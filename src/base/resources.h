// Files compiled into the program: the faces that both the screen and the PDF notebook draw
// with. The program never reads fonts from disk at run time.
//
// DejaVu Sans (regular, bold) draws everything it can. DejaVu Sans Condensed (regular, bold)
// draws labels and numbers that would not fit their box. Characters DejaVu lacks come from the
// fallback faces: Droid Sans Fallback (CJK, Hangul and more) and Symbola (symbols and emoji
// shapes, one colour). The condensed and fallback faces are stored cut down to the characters
// they can contribute; every face is zlib-compressed, unpacked on its first use and then kept.
#pragma once

#include <cstdint>
#include <span>

namespace base {

enum class FontId : uint8_t {
  kRegular,
  kBold,
  kCondensed,
  kCondensedBold,
  kFallbackCJK,
  kFallbackSymbols,
};
inline constexpr int kFontCount = 6;

// The bytes of a face (a TrueType file). Thread-safe; the bytes live as long as the process.
// Empty only if a packed face cannot be unpacked (a broken build).
std::span<const uint8_t> FontData(FontId id);

// The faces a character is looked up in, first to last, for a weight and width: the face
// itself, for a condensed face then the normal face of the same weight, then the fallbacks.
// A character none of them has draws as the first face's missing-glyph box.
std::span<const FontId> FontChain(bool bold, bool condensed);

// Characters every face draws as nothing, with no advance: joiners, direction marks, variation
// selectors (an emoji's U+FE0F), tags. A face's own glyph for them, or its missing-glyph box,
// would put a visible mark into text that has none.
inline bool DrawsAsNothing(char32_t c) {
  return c == 0x00AD || c == 0x034F || c == 0x061C || (c >= 0x180B && c <= 0x180F) ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF ||
         (c >= 0xE0000 && c <= 0xE0FFF);
}

// Unpacks bytes packed for embedding (scripts/pack-font, scripts/pack-zoneinfo): "ALMZ", the
// unpacked length (32-bit little-endian), a zlib stream. The result is allocated and never
// freed (callers keep it for the life of the process); empty if the bytes are not such data.
std::span<const uint8_t> UnpackResource(std::span<const uint8_t> packed);

inline std::span<const uint8_t> FontRegular() { return FontData(FontId::kRegular); }
inline std::span<const uint8_t> FontBold() { return FontData(FontId::kBold); }

}  // namespace base
