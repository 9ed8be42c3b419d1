/*
 * Checks that every embedded face unpacks to a TrueType-looking file and is cached, that FontChain
 * gives its four orders, and that DrawsAsNothing separates invisible characters from visible ones.
 */
#include "base/resources.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Resources, EveryFaceIsEmbeddedTrueType) {
  // Packed faces must unpack to whole TrueType files; a broken pack would leave a script blank.
  for (int i = 0; i < kFontCount; ++i) {
    std::span<const uint8_t> font = FontData(static_cast<FontId>(i));
    // The size floor catches empty or truncated unpacks. ASSERT stops the test there, so the
    // memcmp below never reads an empty span.
    ASSERT_GT(font.size(), 30000u) << i;
    // TrueType fonts begin with the version 0x00010000.
    EXPECT_EQ(std::memcmp(font.data(), "\x00\x01\x00\x00", 4), 0) << i;
    // The same data pointer on a second call shows the cached span was returned, not a fresh
    // unpack.
    EXPECT_EQ(FontData(static_cast<FontId>(i)).data(), font.data()) << "unpacked once: " << i;
  }
  // Regular and bold differing in size shows their symbols do not point at the same embedded file.
  EXPECT_NE(FontRegular().size(), FontBold().size());
}

TEST(Resources, ChainsTryTheWeightThenTheFallbacks) {
  using enum FontId;
  auto chain = [](bool bold, bool condensed) {
    std::span<const FontId> c = FontChain(bold, condensed);
    return std::vector<FontId>(c.begin(), c.end());
  };
  EXPECT_EQ(chain(false, false), (std::vector{kRegular, kFallbackCJK, kFallbackSymbols}));
  EXPECT_EQ(chain(true, false), (std::vector{kBold, kFallbackCJK, kFallbackSymbols}));
  EXPECT_EQ(chain(true, true),
            (std::vector{kCondensedBold, kBold, kFallbackCJK, kFallbackSymbols}));
  EXPECT_EQ(chain(false, true),
            (std::vector{kCondensed, kRegular, kFallbackCJK, kFallbackSymbols}));
}

TEST(Resources, InvisibleCharacters) {
  // These sit inside the ranges DrawsAsNothing lists, including one from the top block that starts
  // at U+E0000.
  for (char32_t c : {0x200Du, 0xFE0Fu, 0x200Bu, 0xFEFFu, 0xE0100u, 0x2060u}) {
    EXPECT_TRUE(DrawsAsNothing(c)) << std::hex << static_cast<uint32_t>(c);
  }
  // Ordinary characters must still draw: space, a letter, a CJK ideograph, an emoji, the
  // replacement character and an ellipsis.
  for (char32_t c : {0x20u, 0x41u, 0x4F1Au, 0x1F389u, 0xFFFDu, 0x2026u}) {
    EXPECT_FALSE(DrawsAsNothing(c)) << std::hex << static_cast<uint32_t>(c);
  }
}

}  // namespace
}  // namespace base
