#include "base/resources.h"

#include <cstring>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Resources, FontsAreEmbeddedTrueType) {
  for (auto font : {FontRegular(), FontBold()}) {
    ASSERT_GT(font.size(), 100000u);
    // TrueType fonts begin with the version 0x00010000.
    EXPECT_EQ(std::memcmp(font.data(), "\x00\x01\x00\x00", 4), 0);
  }
  EXPECT_NE(FontRegular().size(), FontBold().size());
}

}  // namespace
}  // namespace base
