// PNG encoding of the simulator's screen for the web page and for test snapshots.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/error.h"

namespace shimsim {

// Encodes width x height packed RGB pixels (rows of width * 3 bytes) as a PNG file's bytes.
// Favours speed over size: the page fetches a new image after every update.
base::Result<std::string> EncodePNG(std::span<const uint8_t> rgb, int width, int height);

}  // namespace shimsim
