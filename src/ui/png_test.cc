/*
 * Checks that EncodePNG output decodes to the same pixels, and that images without a consistent
 * pixel buffer are refused.
 */
#include "ui/png.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/png_decode.h"

namespace ui {
namespace {

TEST(EncodePNG, RoundTripsEveryPixel) {
  Image img(9, 4, White);
  img.At(0, 0)[0] = 3;  // a difference from the virtual pixel left of the row
  img.At(8, 3)[2] = 0;
  // Green 80 to 240 beside 255 at x = 1 makes the Sub byte at x = 2 equal to 80 - 255, which wraps
  // to 81.
  for (int x = 2; x < 7; ++x) img.At(x, 1)[1] = uint8_t(40 * x);  // wrapping differences
  auto png = EncodePNG(img);
  ASSERT_TRUE(png) << png.error().message();
  const testing_util::RGBImage dec = testing_util::DecodePNG(*png);
  ASSERT_EQ(dec.w, 9);
  ASSERT_EQ(dec.h, 4);
  ASSERT_EQ(dec.rgb.size(), size_t(9 * 4 * 3)) << "every row Sub-filtered, every CRC right";
  const std::vector<uint8_t>& rgb = dec.rgb;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 9; ++x) {
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(rgb[(size_t(y) * 9 + size_t(x)) * 3 + size_t(k)], img.At(x, y)[k])
            << x << "," << y;
      }
    }
  }
}

TEST(EncodePNG, RefusesImagesWithoutPixels) {
  Image inconsistent(3, 3, White);
  // This leaves 35 of the 36 bytes a 3 x 3 image needs, so only the buffer-size check refuses it.
  inconsistent.pix.pop_back();
  for (const Image& img : {Image(), inconsistent}) {
    auto png = EncodePNG(img);
    ASSERT_FALSE(png);
    EXPECT_EQ(png.error().message(), "png: empty or inconsistent image");
  }
}

}  // namespace
}  // namespace ui
