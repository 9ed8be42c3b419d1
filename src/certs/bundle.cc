// The root bundle's bytes, included at build time (ALMARA_CA_BUNDLE is the path of the packed
// DER certificates, scripts/pack-certs).
#include <cstdint>
#include <span>
#include <string_view>

#include "base/resources.h"
#include "certs/certs.h"

#define ALMARA_STR2(x) #x
#define ALMARA_STR(x) ALMARA_STR2(x)

asm(".section .rodata\n"
    ".globl almara_ca_bundle, almara_ca_bundle_end\n"
    ".hidden almara_ca_bundle, almara_ca_bundle_end\n"
    "almara_ca_bundle: .incbin \"" ALMARA_STR(ALMARA_CA_BUNDLE) "\"\n"
    "almara_ca_bundle_end:\n"
    ".previous\n");

extern "C" const uint8_t almara_ca_bundle[], almara_ca_bundle_end[];

namespace certs {

std::string_view Bundle() {
  // Unpacked once, when the pool is built at start-up, and kept.
  static const std::span<const uint8_t> kDer =
      base::UnpackResource({almara_ca_bundle, almara_ca_bundle_end});
  return std::string_view(reinterpret_cast<const char*>(kDer.data()), kDer.size());
}

}  // namespace certs
