/*
 * Round-trips images through EncodePNG and WritePNG, decodes them with libpng's simplified reader,
 * and compares the pixels byte for byte. Also checks that every size mismatch is refused as
 * invalid input.
 */
#include "pngenc/encode.h"

#include <gtest/gtest.h>
#include <png.h>

#include "base/file.h"
#include "testing/temp_dir.h"

namespace pngenc {
namespace {

// Decodes with libpng's simplified reader into `format` (PNG_FORMAT_RGB or _RGBA).
std::vector<uint8_t> Decode(const std::string& bytes, uint32_t format, int w, int h) {
  png_image dec{};
  dec.version = PNG_IMAGE_VERSION;
  // A read failure returns an empty vector. A size mismatch is recorded as a test failure, but
  // decoding still goes on.
  if (!png_image_begin_read_from_memory(&dec, bytes.data(), bytes.size())) return {};
  dec.format = format;
  EXPECT_EQ(dec.width, static_cast<uint32_t>(w));
  EXPECT_EQ(dec.height, static_cast<uint32_t>(h));
  std::vector<uint8_t> pix(PNG_IMAGE_SIZE(dec));
  if (!png_image_finish_read(&dec, nullptr, pix.data(), 0, nullptr)) return {};
  return pix;
}

TEST(PNG, CanvasImageRoundTrip) {
  ui::Image img(7, 5, ui::White);
  // Single channels at a few pixels are changed, including alpha set to 128, so a lossless round
  // trip exposes any swapped or dropped channel.
  img.At(3, 2)[0] = 12;
  img.At(6, 4)[3] = 128;
  img.At(0, 0)[1] = 200;
  auto bytes = EncodePNG(img);
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
  // Bytes 1 to 3 of every PNG signature spell "PNG".
  ASSERT_EQ(bytes->substr(1, 3), "PNG");
  EXPECT_EQ(Decode(*bytes, PNG_FORMAT_RGBA, 7, 5), img.pix);

  testing_util::TempDir dir;
  ASSERT_TRUE(WritePNG(img, dir / "a.png").has_value());
  // WritePNG must write exactly the bytes that EncodePNG returns.
  EXPECT_EQ(*base::ReadFile(dir / "a.png"), *bytes);
  EXPECT_FALSE(WritePNG(img, dir / "missing/a.png").has_value());
}

TEST(PNG, FastRGBRoundTrip) {
  std::vector<uint8_t> rgb(4 * 3 * 3);
  // i * 7 gives 0, 7, ..., 245, all different, so any reordered byte shows up.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7);
  auto bytes = EncodePNG(rgb, 4, 3, Pixels::kRGB, Favour::kSpeed);
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
  EXPECT_EQ(Decode(*bytes, PNG_FORMAT_RGB, 4, 3), rgb);
}

TEST(PNG, InconsistentSizesAreRefused) {
  std::vector<uint8_t> rgb(4 * 3 * 3);
  // The cases are zero width, negative height, one byte short, RGBA claimed for 36 bytes (needs
  // 48), and 3x3 RGB (needs 27).
  struct Case {
    size_t bytes;
    int w, h;
    Pixels format;
  } cases[] = {{rgb.size(), 0, 3, Pixels::kRGB},
               {rgb.size(), 4, -3, Pixels::kRGB},
               {rgb.size() - 1, 4, 3, Pixels::kRGB},
               {rgb.size(), 4, 3, Pixels::kRGBA},
               {rgb.size(), 3, 3, Pixels::kRGB}};
  for (const Case& c : cases) {
    auto r = EncodePNG(std::span(rgb).first(c.bytes), c.w, c.h, c.format);
    ASSERT_FALSE(r.has_value()) << c.bytes << " " << c.w << "x" << c.h;
    EXPECT_EQ(r.error().code(), base::Code::kInvalid);
  }
  // A default-constructed canvas image is refused as well.
  EXPECT_FALSE(EncodePNG(ui::Image()).has_value());
}

}  // namespace
}  // namespace pngenc
