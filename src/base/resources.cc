#include "base/resources.h"

// ALMARA_FONT_REGULAR and ALMARA_FONT_BOLD are the font paths, set by the build.
#define ALMARA_STR2(x) #x
#define ALMARA_STR(x) ALMARA_STR2(x)

asm(".section .rodata\n"
    ".balign 16\n"
    ".globl almara_font_regular, almara_font_regular_end, almara_font_bold, almara_font_bold_end\n"
    ".hidden almara_font_regular, almara_font_regular_end, almara_font_bold, almara_font_bold_end\n"
    "almara_font_regular: .incbin \"" ALMARA_STR(ALMARA_FONT_REGULAR) "\"\n"
    "almara_font_regular_end:\n"
    ".balign 16\n"
    "almara_font_bold: .incbin \"" ALMARA_STR(ALMARA_FONT_BOLD) "\"\n"
    "almara_font_bold_end:\n"
    ".previous\n");

extern "C" const uint8_t almara_font_regular[], almara_font_regular_end[];
extern "C" const uint8_t almara_font_bold[], almara_font_bold_end[];

namespace base {

std::span<const uint8_t> FontRegular() { return {almara_font_regular, almara_font_regular_end}; }
std::span<const uint8_t> FontBold() { return {almara_font_bold, almara_font_bold_end}; }

}  // namespace base
