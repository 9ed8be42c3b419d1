/*
 * Turns raw pixel rows into PNG bytes in memory using libpng's write API. EncodePNG checks the
 * dimensions against the buffer size. Encode then drives libpng, with every output chunk passed
 * through Append into a std::string. WritePNG encodes a canvas image and writes the bytes to a
 * file. Bad sizes return a kInvalid error and libpng failures return kIO.
 */
#include "pngenc/encode.h"

#include <csetjmp>

#include <png.h>

#include "base/file.h"

namespace pngenc {
namespace {

// The io pointer is the std::string registered by png_set_write_fn, so each chunk libpng produces
// is appended to it.
void Append(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), n);
}

// Nothing is buffered outside the string, so a flush has nothing to do.
void Flush(png_structp) {}

// libpng reports errors by longjmp; everything it touches is plain data (`out` is only appended
// to), so nothing with a destructor lives between setjmp and the calls that may jump.
bool Encode(const uint8_t* pix, int width, int height, Pixels format, Favour favour,
            std::string* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // setjmp returns 0 on the first pass. A later libpng error jumps back here with a nonzero value,
  // and both structs are freed before returning false.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, Append, Flush);
  // kSpeed uses zlib level 1 and only the Sub filter. kSize uses level 6 and lets libpng choose
  // its filters.
  if (favour == Favour::kSpeed) {
    png_set_compression_level(png, 1);
    png_set_filter(png, 0, PNG_FILTER_SUB);
  } else {
    png_set_compression_level(png, 6);
  }
  // Eight bits per channel, with the colour type following the byte count: 3 bytes gives RGB, 4
  // gives RGBA. No interlacing.
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               format == Pixels::kRGB ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The enum values of Pixels are bytes per pixel, so a 7-pixel RGBA row is 7 * 4 = 28 bytes.
  const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(format);
  for (int y = 0; y < height; ++y) {
    png_write_row(png, pix + static_cast<size_t>(y) * stride);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

base::Result<std::string> EncodePNG(std::span<const uint8_t> pixels, int width, int height,
                                    Pixels format, Favour favour) {
  // Example: a 4x3 RGB image needs exactly 36 bytes. Thirty-five bytes, or 36 bytes labelled RGBA
  // (which needs 48), are refused before libpng is called.
  if (width <= 0 || height <= 0 ||
      pixels.size() !=
          static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(format)) {
    return base::Error("png: empty or inconsistent image", base::Code::kInvalid);
  }
  std::string out;
  if (!Encode(pixels.data(), width, height, format, favour, &out)) {
    return base::Error("png: encoding failed", base::Code::kIO);
  }
  return out;
}

base::Result<std::string> EncodePNG(const ui::Image& img) {
  // Canvas pixels are sent as RGBA using the default kSize setting.
  return EncodePNG(img.pix, img.W, img.H, Pixels::kRGBA);
}

base::Status WritePNG(const ui::Image& img, const std::string& path) {
  // If encoding fails, TRY returns the error and no file is written.
  std::string bytes = TRY(EncodePNG(img));
  return base::WriteFileAtomic(path, bytes);
}

}  // namespace pngenc
