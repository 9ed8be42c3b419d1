#include "ui/png.h"

#include <gtest/gtest.h>
#include <png.h>

#include "base/file.h"
#include "testing/temp_dir.h"
#include "ui/test_util.h"

namespace ui {
namespace {

// Decodes with libpng's simplified reader and compares every pixel.
TEST(PNG, RoundTrip) {
  Image img(7, 5, White);
  img.At(3, 2)[0] = 12;
  img.At(6, 4)[3] = 128;
  img.At(0, 0)[1] = 200;
  auto bytes = EncodePNG(img);
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
  ASSERT_EQ(bytes->substr(1, 3), "PNG");

  png_image dec{};
  dec.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&dec, bytes->data(), bytes->size()));
  dec.format = PNG_FORMAT_RGBA;
  ASSERT_EQ(dec.width, 7u);
  ASSERT_EQ(dec.height, 5u);
  std::vector<uint8_t> pix(PNG_IMAGE_SIZE(dec));
  ASSERT_TRUE(png_image_finish_read(&dec, nullptr, pix.data(), 0, nullptr));
  EXPECT_EQ(pix, img.Pix);

  testing_util::TempDir dir;
  ASSERT_TRUE(WritePNG(img, dir / "a.png").has_value());
  EXPECT_EQ(*base::ReadFile(dir / "a.png"), *bytes);
  auto bad = WritePNG(img, dir / "missing/a.png");
  EXPECT_FALSE(bad.has_value());
  EXPECT_FALSE(EncodePNG(Image()).has_value());
}

}  // namespace
}  // namespace ui
