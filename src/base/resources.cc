/*
 * Embeds six packed font files in read-only data with assembler `.incbin`, marks each with a begin
 * and an end symbol, and lists those ranges in FontId order. FontData unpacks a face's range
 * through UnpackResource the first time that face is asked for and keeps the resulting span per
 * face. UnpackResource checks the "ALMZ" header, reads the stored length and inflates the zlib
 * stream into a buffer that is never freed. FontChain picks one row of a fixed table by weight and
 * width.
 */
#include "base/resources.h"

#include <array>
#include <cstring>
#include <memory>
#include <mutex>

#include <zlib.h>

// ALMARA_FONT_* are the font paths, set by the build: every face as scripts/pack-font wrote it.
#define ALMARA_STR2(x) #x
// Two steps so that the path macro is expanded before `#` turns it into a string literal.
#define ALMARA_STR(x) ALMARA_STR2(x)
// Emits a 16-byte aligned symbol `name`, the file's bytes, then `name_end`, so end minus begin is
// the packed size. `.hidden` keeps both symbols out of any export table.
#define ALMARA_EMBED(name, path)                                                          \
  ".balign 16\n"                                                                          \
  ".globl " #name ", " #name                                                              \
  "_end\n"                                                                                \
  ".hidden " #name ", " #name "_end\n" #name ": .incbin \"" ALMARA_STR(path) "\"\n" #name \
                                                                             "_end:\n"

// `.previous` switches back to whatever section was active before, so later code is not placed in
// `.rodata`.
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
};

// The order must match FontId's enumerators, because FontData indexes this array by the enum's
// numeric value.
constexpr std::array<Embedded, kFontCount> kEmbedded = {{
    {almara_font_regular, almara_font_regular_end},
    {almara_font_bold, almara_font_bold_end},
    {almara_font_condensed, almara_font_condensed_end},
    {almara_font_condensed_bold, almara_font_condensed_bold_end},
    {almara_font_cjk, almara_font_cjk_end},
    {almara_font_symbols, almara_font_symbols_end},
}};

}  // namespace

std::span<const uint8_t> UnpackResource(std::span<const uint8_t> packed) {
  const size_t size = packed.size();
  const uint8_t* p = packed.data();
  if (size < 8 || std::memcmp(p, "ALMZ", 4) != 0) return {};
  // Bytes 4 to 7 of the header are the unpacked length, lowest byte first. For example, 00 10 02
  // 00 gives 0x21000, which is 135168.
  const uLongf want = static_cast<uLongf>(p[4]) | static_cast<uLongf>(p[5]) << 8 |
                      static_cast<uLongf>(p[6]) << 16 | static_cast<uLongf>(p[7]) << 24;
  // Kept for the life of the process: faces and zones made from these bytes point into them.
  auto* out = new uint8_t[want];
  uLongf got = want;
  // uncompress writes at most `want` bytes and sets `got` to the number written. A stream that is
  // too long fails, and a stream that is too short leaves got below want, so both are rejected.
  if (uncompress(out, &got, p + 8, static_cast<uLong>(size - 8)) != Z_OK || got != want) {
    delete[] out;
    return {};
  }
  return {out, got};
}

std::span<const uint8_t> FontData(FontId id) {
  const auto i = static_cast<size_t>(id);
  // An id outside the enum's range gives an empty span rather than reading past the table.
  if (i >= kEmbedded.size()) return {};
  const Embedded& e = kEmbedded[i];
  // Unpacked once, on first use: most screens and many notebooks never need a fallback, and
  // the bold face waits for the first heading.
  static std::array<std::once_flag, kFontCount> once;
  static std::array<std::span<const uint8_t>, kFontCount> data;
  // There is one once_flag per face, so unpacking one face never waits on another. An unpack that
  // returns empty is cached too, and later calls do not retry it.
  std::call_once(once[i], [&] { data[i] = UnpackResource({e.begin, e.end}); });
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
  // Condensed sets the value 2 and bold sets the value 1. Condensed bold is 3, which selects the
  // row starting with kCondensedBold and then kBold.
  const int k = (condensed ? 2 : 0) + (bold ? 1 : 0);
  // Rows for normal width fill only three of their five slots; the rest hold the enum's zero
  // value. The length must therefore be 3 for them, and 4 for condensed rows.
  return {kChains[k], condensed ? 4u : 3u};
}

}  // namespace base
