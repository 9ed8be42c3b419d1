/*
 * Checks the name-to-code table, the shared-buffer size rule at its exact boundary, and that
 * connect failures carry the "qtfb: " prefix.
 */
#include "cmd/shim_connect.h"

#include <gtest/gtest.h>

namespace cmd {
namespace {

// Mixed case matches, but a leading space or extra letters give 0, since names are neither trimmed
// nor prefix-matched.
TEST(RefreshModeCode, Table) {
  struct Case {
    const char* name;
    uint32_t want;
  } cases[] = {{"ui", 4},   {"UI", 4}, {"content", 3}, {"Content", 3}, {"fast", 1},
               {"Fast", 1}, {"", 4},   {"slow", 0},    {" fast", 0},   {"fastest", 0}};
  for (const auto& c : cases) EXPECT_EQ(RefreshModeCode(c.name), c.want) << c.name;
}

TEST(CheckShmSize, NeedsTwoBytesPerPixel) {
  // 1620 x 2160 x 2 = 6998400: a buffer of exactly that size or larger passes, and one byte less
  // fails.
  EXPECT_TRUE(CheckShmSize(6998400, 1620, 2160));
  EXPECT_TRUE(CheckShmSize(6998401, 1620, 2160));
  auto s = CheckShmSize(6998399, 1620, 2160);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(),
            "qtfb: shm is 6998399 bytes but 1620x2160 needs 6998400 — pass -screen WxH for this "
            "device");
  EXPECT_TRUE(CheckShmSize(954 * 1696 * 2, 954, 1696));
}

TEST(ConnectShim, ConnectErrorsArePrefixed) {
  // A socket path inside a missing directory makes Connect fail before any shim is reached.
  auto c = ConnectShim(1620, 2160, "", "/nonexistent-dir/qtfb.sock");
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().message(),
            "qtfb: connect /nonexistent-dir/qtfb.sock: No such file or directory");
}

}  // namespace
}  // namespace cmd
