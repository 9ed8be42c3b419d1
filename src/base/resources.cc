#include "base/resources.h"

#include <array>
#include <cstring>
#include <memory>
#include <mutex>

#include <zlib.h>

// ALMARA_FONT_* are the font paths, set by the build: the DejaVu faces as Debian ships them,
// the others as scripts/pack-font wrote them.
#define ALMARA_STR2(x) #x
#define ALMARA_STR(x) ALMARA_STR2(x)
#define ALMARA_EMBED(name, path)                                                          \
  ".balign 16\n"                                                                          \
  ".globl " #name ", " #name                                                              \
  "_end\n"                                                                                \
  ".hidden " #name ", " #name "_end\n" #name ": .incbin \"" ALMARA_STR(path) "\"\n" #name \
                                                                             "_end:\n"

asm(".section .rodata\n" ALMARA_EMBED(almara_font_regular, ALMARA_FONT_REGULAR)
        ALMARA_EMBED(almara_font_bold, ALMARA_FONT_BOLD)
            ALMARA_EMBED(almara_font_condensed, ALMARA_FONT_CONDENSED)
                ALMARA_EMBED(almara_font_condensed_bold, ALMARA_FONT_CONDENSED_BOLD)
                    ALMARA_EMBED(almara_font_cjk, ALMARA_FONT_CJK)
                        ALMARA_EMBED(almara_font_symbols, ALMARA_FONT_SYMBOLS) ".previous\n");

extern "C" const uint8_t almara_font_regular[], almara_font_regular_end[];
extern "C" const uint8_t almara_font_bold[], almara_font_bold_end[];
extern "C" const uint8_t almara_font_condensed[], almara_font_condensed_end[];
extern "C" const uint8_t almara_font_condensed_bold[], almara_font_condensed_bold_end[];
extern "C" const uint8_t almara_font_cjk[], almara_font_cjk_end[];
extern "C" const uint8_t almara_font_symbols[], almara_font_symbols_end[];

namespace base {
namespace {

struct Embedded {
  const uint8_t* begin;
  const uint8_t* end;
  bool packed;
};

constexpr std::array<Embedded, kFontCount> kEmbedded = {{
    {almara_font_regular, almara_font_regular_end, false},
    {almara_font_bold, almara_font_bold_end, false},
    {almara_font_condensed, almara_font_condensed_end, true},
    {almara_font_condensed_bold, almara_font_condensed_bold_end, true},
    {almara_font_cjk, almara_font_cjk_end, true},
    {almara_font_symbols, almara_font_symbols_end, true},
}};

// A packed face: "ALMZ", the unpacked length (32-bit little-endian), a zlib stream.
std::span<const uint8_t> Unpack(const Embedded& e) {
  const size_t size = static_cast<size_t>(e.end - e.begin);
  if (size < 8 || std::memcmp(e.begin, "ALMZ", 4) != 0) return {};
  const uLongf want = static_cast<uLongf>(e.begin[4]) | static_cast<uLongf>(e.begin[5]) << 8 |
                      static_cast<uLongf>(e.begin[6]) << 16 | static_cast<uLongf>(e.begin[7]) << 24;
  // Kept for the life of the process: faces made from these bytes point into them.
  auto* out = new uint8_t[want];
  uLongf got = want;
  if (uncompress(out, &got, e.begin + 8, static_cast<uLong>(size - 8)) != Z_OK || got != want) {
    delete[] out;
    return {};
  }
  return {out, got};
}

}  // namespace

std::span<const uint8_t> FontData(FontId id) {
  const auto i = static_cast<size_t>(id);
  if (i >= kEmbedded.size()) return {};
  const Embedded& e = kEmbedded[i];
  if (!e.packed) return {e.begin, e.end};
  // Unpacked once, on first use: most screens and many notebooks never need a fallback.
  static std::array<std::once_flag, kFontCount> once;
  static std::array<std::span<const uint8_t>, kFontCount> data;
  std::call_once(once[i], [&] { data[i] = Unpack(e); });
  return data[i];
}

std::span<const FontId> FontChain(bool bold, bool condensed) {
  using enum FontId;
  static constexpr FontId kChains[4][5] = {
      {kRegular, kFallbackCJK, kFallbackSymbols},
      {kBold, kFallbackCJK, kFallbackSymbols},
      {kCondensed, kRegular, kFallbackCJK, kFallbackSymbols},
      {kCondensedBold, kBold, kFallbackCJK, kFallbackSymbols},
  };
  const int k = (condensed ? 2 : 0) + (bold ? 1 : 0);
  return {kChains[k], condensed ? 4u : 3u};
}

}  // namespace base
