// Reads texts off a screenshot of the simulator's panel, for the browser tests (which see the
// tablet only as pictures):
//   screen_text code PNG Y       the four digits after "...Code: " on the line at baseline Y
//   screen_text shows PNG TEXT X Y SIZE bold|regular R,G,B
// for a 1620x2160 panel at the program's default density. "code" prints the digits; "shows"
// exits 0 when the panel shows TEXT there and 1 otherwise.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/screen_text.h"
#include "ui/screen.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: screen_text code PNG Y | shows PNG TEXT X Y SIZE bold|regular R,G,B\n");
    return 2;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, argv[2])) {
    std::fprintf(stderr, "screen_text: %s: %s\n", argv[2], image.message);
    return 2;
  }
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    std::fprintf(stderr, "screen_text: %s: %s\n", argv[2], image.message);
    return 2;
  }
  const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
  const ui::Screen screen(w, h, w == 954 ? 0.95 : 0.8);
  testing_util::Panel565 panel = [&](int x, int y) -> uint16_t {
    if (x < 0 || y < 0 || x >= w || y >= h) return 0;
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
    return testing_util::To565({p[0], p[1], p[2], 255});
  };
  const std::string cmd = argv[1];
  if (cmd == "code") {
    std::string code = testing_util::ReadDigits(
        panel, screen, "and paste the calendar's private iCal link. Code: ", 4, true, ui::Black, 88,
        std::atof(argv[3]), 40);
    if (code.empty()) return 1;
    std::printf("%s\n", code.c_str());
    return 0;
  }
  if (cmd == "shows" && argc == 9) {
    unsigned r = 0, g = 0, b = 0;
    if (std::sscanf(argv[8], "%u,%u,%u", &r, &g, &b) != 3) return 2;
    ui::Color c{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), 255};
    return testing_util::Shows(panel, screen, argv[3], std::string(argv[7]) == "bold", c,
                               std::atof(argv[4]), std::atof(argv[5]), std::atof(argv[6]))
               ? 0
               : 1;
  }
  std::fprintf(stderr, "screen_text: unknown command %s\n", argv[1]);
  return 2;
}
