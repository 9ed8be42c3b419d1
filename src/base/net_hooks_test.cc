/*
 * Installs and clears each process-wide hook, checking that getters return working copies.
 */
#include "base/net_hooks.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(NetHooks, InstallAndClear) {
  // Assumes no earlier test in this process left a resolver installed, since the hooks are global.
  EXPECT_FALSE(CurrentResolver());
  SetResolver([](const std::string& host, const Context&) -> Result<std::vector<std::string>> {
    return std::vector<std::string>{host == "a.test" ? "192.0.2.1" : "192.0.2.2"};
  });
  Resolver r = CurrentResolver();
  ASSERT_TRUE(r);
  EXPECT_EQ(r("a.test", Context())->front(), "192.0.2.1");
  // Setting nullptr clears a hook, so its getter is empty again.
  SetResolver(nullptr);
  EXPECT_FALSE(CurrentResolver());

  int calls = 0;
  SetTLSConfigurer([&](void*) { ++calls; });
  CurrentTLSConfigurer()(nullptr);
  EXPECT_EQ(calls, 1);
  SetTLSConfigurer(nullptr);
  EXPECT_FALSE(CurrentTLSConfigurer());
}

}  // namespace
}  // namespace base
