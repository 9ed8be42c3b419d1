// PNG files of screen images, for the desktop tools (the simulator's page and snapshots, the
// README's screenshots, the tablet icon, drawn ink). The tablet program never writes PNG, so
// libpng stays out of it: only tools link this library.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/error.h"
#include "ui/canvas.h"

namespace pngenc {

// Bytes per pixel of the input rows: packed RGB or RGBA, 8 bits a channel.
enum class Pixels { kRGB = 3, kRGBA = 4 };

// kSize for files that are kept; kSpeed for a live screen fetched after every update.
enum class Favour { kSize, kSpeed };

// `pixels` holds exactly width * height pixels, rows top to bottom with no padding; anything
// else is an invalid-input error.
base::Result<std::string> EncodePNG(std::span<const uint8_t> pixels, int width, int height,
                                    Pixels format, Favour favour = Favour::kSize);
// A canvas image (RGBA).
base::Result<std::string> EncodePNG(const ui::Image& img);

// Encodes the image and writes it to `path` atomically (see base::WriteFileAtomic).
base::Status WritePNG(const ui::Image& img, const std::string& path);

}  // namespace pngenc
