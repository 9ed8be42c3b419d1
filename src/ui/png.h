// PNG encoding of canvas images, for desktop tools and debugging (not used on the tablet).
#pragma once

#include <string>

#include "base/error.h"
#include "ui/canvas.h"

namespace ui {

// The image as an 8-bit RGBA PNG file's bytes.
base::Result<std::string> EncodePNG(const Image& img);

// Encodes the image and writes it to `path` atomically (see base::WriteFileAtomic).
base::Status WritePNG(const Image& img, const std::string& path);

}  // namespace ui
