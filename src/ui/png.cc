#include "ui/png.h"

#include <csetjmp>

#include <png.h>

#include "base/file.h"

namespace ui {
namespace {

void Append(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), n);
}

void Flush(png_structp) {}

}  // namespace

base::Result<std::string> EncodePNG(const Image& img) {
  if (img.W <= 0 || img.H <= 0 ||
      img.Pix.size() != static_cast<size_t>(img.W) * static_cast<size_t>(img.H) * 4) {
    return base::Error("png: empty or inconsistent image", base::Code::kInvalid);
  }
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return base::Error("png: out of memory");
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return base::Error("png: out of memory");
  }
  // libpng reports errors by longjmp; nothing with a destructor lives between here and there
  // except `out`, which is declared before setjmp and only appended to.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return base::Error("png: encoding failed");
  }
  png_set_write_fn(png, &out, Append, Flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(img.W), static_cast<png_uint_32>(img.H), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 6);
  png_write_info(png, info);
  for (int y = 0; y < img.H; ++y) {
    png_write_row(png, const_cast<png_bytep>(img.At(0, y)));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

base::Status WritePNG(const Image& img, const std::string& path) {
  std::string bytes = TRY(EncodePNG(img));
  return base::WriteFileAtomic(path, bytes);
}

}  // namespace ui
