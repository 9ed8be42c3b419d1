/*
 * Builds a path in dir for a feed's cached copy, named "cache-" plus the first six bytes of the
 * URL's SHA-1 as twelve hex digits, ending ".ics".
 */
#include <openssl/sha.h>

#include <fmt/format.h>

#include "cal/sync.h"

namespace cal {

std::string cacheFile(std::string_view dir, std::string_view url) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(url.data()), url.size(), digest);
  std::string name = "cache-";
  for (int i = 0; i < 6; ++i) name += fmt::format("{:02x}", digest[i]);
  return fmt::format("{}/{}.ics", dir, name);
}

}  // namespace cal
