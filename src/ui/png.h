// PNG files of canvas images, for what the program hands out itself (pictures of handwriting on
// the calendar page). zlib does the compressing; the file around it is a few chunks.
#pragma once

#include <string>

#include "base/error.h"
#include "ui/canvas.h"

namespace ui {

// The image as an 8-bit RGB PNG (alpha dropped: canvas images are opaque). An empty image, or
// one whose pixel buffer does not hold W x H pixels, is an invalid-input error.
base::Result<std::string> EncodePNG(const Image& img);

}  // namespace ui
