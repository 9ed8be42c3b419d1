#include "ui/png.h"

#include <zlib.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace ui {
namespace {

void PutU32(std::string& out, uint32_t v) {
  out += static_cast<char>(v >> 24);
  out += static_cast<char>(v >> 16);
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v);
}

// One chunk: length, type, data, and the CRC of type and data.
void Chunk(std::string& out, std::string_view type, std::string_view data) {
  PutU32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out += type;
  out += data;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(out.data() + start),
                          static_cast<uInt>(out.size() - start));
  PutU32(out, static_cast<uint32_t>(crc));
}

}  // namespace

base::Result<std::string> EncodePNG(const Image& img) {
  if (img.W <= 0 || img.H <= 0 ||
      img.pix.size() != static_cast<size_t>(img.W) * static_cast<size_t>(img.H) * 4) {
    return base::Error("png: empty or inconsistent image", base::Code::kInvalid);
  }
  // Rows of RGB, each after its filter byte. "Sub" stores each byte as the difference from the
  // pixel to its left: runs of paper and of ink become runs of zeros, which deflate well.
  const size_t row = static_cast<size_t>(img.W) * 3 + 1;
  std::vector<uint8_t> raw(row * static_cast<size_t>(img.H));
  for (int y = 0; y < img.H; ++y) {
    uint8_t* out = raw.data() + row * static_cast<size_t>(y);
    const uint8_t* in = img.At(0, y);
    out[0] = 1;  // Sub
    uint8_t prev[3] = {0, 0, 0};
    for (int x = 0; x < img.W; ++x) {
      for (int k = 0; k < 3; ++k) {
        const uint8_t v = in[4 * x + k];
        out[1 + 3 * x + k] = static_cast<uint8_t>(v - prev[k]);
        prev[k] = v;
      }
    }
  }
  uLongf packedLen = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedLen, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedLen, raw.data(),
                static_cast<uLong>(raw.size()), 6) != Z_OK) {
    return base::Error("png: compressing failed", base::Code::kIO);
  }
  packed.resize(packedLen);

  std::string out = "\x89PNG\r\n\x1a\n";
  std::string head;
  PutU32(head, static_cast<uint32_t>(img.W));
  PutU32(head, static_cast<uint32_t>(img.H));
  head += std::string_view("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, filters, plain
  Chunk(out, "IHDR", head);
  Chunk(out, "IDAT", packed);
  Chunk(out, "IEND", "");
  return out;
}

}  // namespace ui
