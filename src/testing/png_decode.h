// Reads back the PNG files the program writes (8-bit RGB, every row Sub-filtered), checking each
// chunk's CRC, so tests can look at their pixels without a PNG library.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testing_util {

struct RGBImage {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;  // empty when the file could not be read
  const uint8_t* At(int x, int y) const { return rgb.data() + (size_t(y) * size_t(w) + x) * 3; }
};

inline uint32_t PngU32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
         uint32_t(uint8_t(s[at + 2])) << 8 | uint8_t(s[at + 3]);
}

inline RGBImage DecodePNG(const std::string& png) {
  RGBImage img;
  if (png.size() < 8 || png.substr(0, 8) != "\x89PNG\r\n\x1a\n") return img;
  std::string idat;
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t len = PngU32(png, at);
    if (len > png.size() - at - 12) return img;
    const std::string type = png.substr(at + 4, 4);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), len + 4);
    if (PngU32(png, at + 8 + len) != crc) return img;
    if (type == "IHDR") img.w = int(PngU32(png, at + 8)), img.h = int(PngU32(png, at + 12));
    if (type == "IDAT") idat += png.substr(at + 8, len);
    at += 12 + len;
  }
  const size_t row = size_t(img.w) * 3 + 1;
  std::vector<uint8_t> raw(row * size_t(img.h));
  uLongf n = raw.size();
  if (uncompress(raw.data(), &n, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) !=
          Z_OK ||
      n != raw.size()) {
    return img;
  }
  for (int y = 0; y < img.h; ++y) {
    const uint8_t* r = raw.data() + row * size_t(y);
    if (r[0] != 1) return RGBImage{};
    uint8_t prev[3] = {};
    for (int x = 0; x < img.w; ++x) {
      for (int k = 0; k < 3; ++k) {
        img.rgb.push_back(prev[k] = uint8_t(r[1 + 3 * x + k] + prev[k]));
      }
    }
  }
  return img;
}

}  // namespace testing_util
