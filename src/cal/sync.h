// Fetching linked calendars and the cache of their last good bodies.
#pragma once

#include <string>
#include <string_view>

namespace cal {

// Path of a calendar's cache file in `dir`: "cache-" + the first 6 bytes of the SHA-1 of the
// link (exactly as stored) in hex + ".ics".
std::string cacheFile(std::string_view dir, std::string_view url);

// A digest of a feed body (SHA-256, raw bytes): equal digests mean a body need not be parsed
// again.
std::string FeedDigest(std::string_view body);

}  // namespace cal
