/*
 * Encodes packed RGB pixels as PNG bytes in memory with libpng, sending its output through a
 * callback that appends to a std::string. EncodePNG checks the buffer size first and turns an
 * encoding failure into an error.
 */
#include "png.h"

#include <png.h>

#include <vector>

namespace shimsim {
namespace {

void Append(png_structp png, png_bytep data, png_size_t len) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), len);
}

// Output goes to a string, so there is nothing to flush.
void Flush(png_structp) {}

// libpng reports errors by longjmp; everything it touches is plain data, so nothing with a
// destructor lives between setjmp and the calls that may jump.
bool Encode(const uint8_t* rgb, int width, int height, std::string* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, Append, Flush);
  // Compression level 1 with only the SUB filter trades file size for encoding speed.
  png_set_compression_level(png, 1);
  png_set_filter(png, 0, PNG_FILTER_SUB);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; y++) {
    // Row y starts at byte y * width * 3, computed in size_t so large panels do not overflow int.
    png_write_row(png, rgb + static_cast<size_t>(y) * static_cast<size_t>(width) * 3);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

base::Result<std::string> EncodePNG(std::span<const uint8_t> rgb, int width, int height) {
  // The buffer may be longer than needed but not shorter: 954x1696 needs at least 4853952 bytes.
  if (width <= 0 || height <= 0 ||
      rgb.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 3) {
    return base::Error("png: image smaller than its size", base::Code::kInvalid);
  }
  std::string out;
  if (!Encode(rgb.data(), width, height, &out)) {
    return base::Error("png: encoding failed", base::Code::kIO);
  }
  return out;
}

}  // namespace shimsim
