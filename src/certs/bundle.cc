// The root bundle's bytes, included at build time (ALMARA_CA_BUNDLE is its path).
#include <cstdint>
#include <string_view>

#include "certs/certs.h"

#define ALMARA_STR2(x) #x
#define ALMARA_STR(x) ALMARA_STR2(x)

asm(".section .rodata\n"
    ".globl almara_ca_bundle, almara_ca_bundle_end\n"
    ".hidden almara_ca_bundle, almara_ca_bundle_end\n"
    "almara_ca_bundle: .incbin \"" ALMARA_STR(ALMARA_CA_BUNDLE) "\"\n"
    "almara_ca_bundle_end:\n"
    ".previous\n");

extern "C" const char almara_ca_bundle[], almara_ca_bundle_end[];

namespace certs {

std::string_view Bundle() {
  return std::string_view(almara_ca_bundle, almara_ca_bundle_end - almara_ca_bundle);
}

}  // namespace certs
