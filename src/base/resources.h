// Files compiled into the program: the DejaVu Sans faces that both the screen and the PDF
// notebook use. The program never reads fonts from disk at run time.
#pragma once

#include <cstdint>
#include <span>

namespace base {

std::span<const uint8_t> FontRegular();  // DejaVu Sans
std::span<const uint8_t> FontBold();     // DejaVu Sans Bold

}  // namespace base
