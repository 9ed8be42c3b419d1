/*
 * Checks Wrap's text and code lookup, and how TRY stops Quarter at the first failing Half.
 */
#include "base/error.h"

#include <gtest/gtest.h>

namespace base {
namespace {

Result<int> Half(int n) {
  if (n % 2 != 0) return Error("odd", Code::kInvalid);
  return n / 2;
}

Result<int> Quarter(int n) {
  int h = TRY(Half(n));
  return TRY(Half(h));
}

TEST(Error, WrapKeepsCauseAndText) {
  // The message is the prefix joined to the cause's text, and Is finds the cause's kNotFound
  // through the chain.
  Error e = Error::Wrap("config.json: ", Error("file missing", Code::kNotFound));
  EXPECT_EQ(e.message(), "config.json: file missing");
  EXPECT_TRUE(e.Is(Code::kNotFound));
  EXPECT_FALSE(e.Is(Code::kTimeout));
  ASSERT_NE(e.cause(), nullptr);
  EXPECT_EQ(e.cause()->message(), "file missing");
}

TEST(Error, TryPropagatesFirstError) {
  EXPECT_EQ(*Quarter(8), 2);
  // 6 halves to 3, then Half(3) fails as odd, and the second TRY returns that error from Quarter
  // unchanged.
  Result<int> r = Quarter(6);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "odd");
  EXPECT_TRUE(r.error().Is(Code::kInvalid));
}

}  // namespace
}  // namespace base
