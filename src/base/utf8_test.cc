#include "base/utf8.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(UTF8, DecodeEncode) {
  EXPECT_EQ(DecodeUTF8("a\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80"),
            (std::u32string{U'a', 0xE9, 0x2026, 0x1F600}));
  // Invalid bytes each become U+FFFD: stray continuation, truncated sequence, overlong form,
  // surrogate, past U+10FFFF, a byte that starts nothing.
  EXPECT_EQ(DecodeUTF8("\x80x\xE2\x80"), (std::u32string{0xFFFD, U'x', 0xFFFD, 0xFFFD}));
  EXPECT_EQ(DecodeUTF8("\xC0\xAF"), (std::u32string{0xFFFD, 0xFFFD}));
  EXPECT_EQ(DecodeUTF8("\xED\xA0\x80").size(), 3u);
  EXPECT_EQ(DecodeUTF8("\xF4\x90\x80\x80"), std::u32string(4, 0xFFFD));
  EXPECT_EQ(DecodeUTF8("\xFFok"), (std::u32string{0xFFFD, U'o', U'k'}));
  // A bad byte never swallows the good character after it.
  EXPECT_EQ(DecodeUTF8("\xE2\xC3\xA9"), (std::u32string{0xFFFD, 0xE9}));
  EXPECT_EQ(EncodeUTF8(U"a\u00e9\u2026\U0001F600"), "a\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80");
  const std::u32string all = {0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF};
  EXPECT_EQ(DecodeUTF8(EncodeUTF8(all)), all);
}

TEST(UTF8, CharacterBoundaries) {
  const std::string s = "a\xC3\xA9\xE2\x80\xA6";  // a, é (2 bytes), … (3 bytes)
  EXPECT_EQ(CountCodePoints(s), 3u);
  EXPECT_EQ(CountCodePoints(""), 0u);
  struct Case {
    size_t n, before, next;
  } cases[] = {{0, 0, 1}, {1, 1, 3}, {2, 1, 3}, {3, 3, 6},
               {4, 3, 6}, {5, 3, 6}, {6, 6, 6}, {9, 6, 6}};
  for (const Case& c : cases) {
    EXPECT_EQ(BoundaryAtOrBefore(s, c.n), c.before) << c.n;
    EXPECT_EQ(NextBoundary(s, c.n), c.next) << c.n;
  }
  std::string t = s;
  PopCodePoint(t);
  EXPECT_EQ(t, "a\xC3\xA9");
  PopCodePoint(t);
  PopCodePoint(t);
  EXPECT_EQ(t, "");
  PopCodePoint(t);
  EXPECT_EQ(t, "");
}

}  // namespace
}  // namespace base
