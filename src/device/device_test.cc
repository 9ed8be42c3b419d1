/*
 * Pins the profiles' derived page sizes and their lookup by name.
 */
#include "device/device.h"

#include <gtest/gtest.h>

namespace device {
namespace {

TEST(DeviceTest, Profiles) {
  Device p = PaperPro(), m = Move();
  EXPECT_EQ(p.Name, "paperpro");
  // 1620 x 72 / 229 = 509.34... points, and PxPerPt then gives back 229 / 72.
  EXPECT_DOUBLE_EQ(p.W, 509.34497816593887);
  EXPECT_DOUBLE_EQ(p.H, 679.1266375545852);
  EXPECT_FALSE(p.Narrow);
  EXPECT_NEAR(p.PxPerPt(), 229.0 / 72, 1e-12);
  EXPECT_EQ(m.Name, "move");
  EXPECT_DOUBLE_EQ(m.W, 260.1818181818182);
  EXPECT_DOUBLE_EQ(m.H, 462.54545454545456);
  EXPECT_TRUE(m.Narrow);
  EXPECT_NEAR(m.PxPerPt(), 264.0 / 72, 1e-12);
  EXPECT_EQ(DeviceByName("move")->WPx, 954);
  EXPECT_EQ(DeviceByName("paperpro")->HPx, 2160);
  // A name outside the two profiles yields nothing.
  EXPECT_FALSE(DeviceByName("rm2").has_value());
}

}  // namespace
}  // namespace device
