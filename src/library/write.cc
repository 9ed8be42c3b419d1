#include "library/write.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/file.h"
#include "base/json.h"

namespace library {

std::string newUUID() {
  uint8_t b[16];
  size_t got = 0;
  while (got < sizeof b) {
    ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
    if (n < 0) {
      // Only EINTR can happen for 16 bytes once the pool is ready; anything else means the kernel
      // has no random source at all, and an identity made up without one could collide.
      if (errno == EINTR) continue;
      std::abort();
    }
    got += static_cast<size_t>(n);
  }
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  return fmt::format(
      "{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-"
      "{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
      b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
      b[15]);
}

base::Status atomicWrite(const std::string& path, std::string_view bytes) {
  std::filesystem::path p(path);
  // A leading dot keeps the half-written file out of the document application's listing; the
  // unique ending keeps a file or link someone placed at a guessable name from being written.
  std::filesystem::path tmp = p.parent_path() / (".almara-" + p.filename().string() + ".tmp");
  return base::WriteFileAtomicVia(tmp.string(), path, bytes);
}

bool IsTempName(std::string_view name) {
  // ".almara-" + at least one character + ".tmp": the fixed name, and the prefix of unique ones.
  auto fixed = [](std::string_view n) {
    return n.size() > 12 && n.starts_with(".almara-") && n.ends_with(".tmp");
  };
  if (fixed(name)) return true;
  return name.size() > 7 && fixed(name.substr(0, name.size() - 7)) &&
         base::IsTempName(name, name.substr(0, name.size() - 7));
}

int RemoveTempFiles(const std::string& dir) {
  int removed = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    // unlink, never a recursive remove: a folder at such a name is not ours.
    if (IsTempName(entry.path().filename().string()) && ::unlink(entry.path().c_str()) == 0) {
      ++removed;
    }
  }
  return removed;
}

base::Status writeJSON(const std::string& path, const nlohmann::json& value) {
  return atomicWrite(path, base::EncodeJSON(value, 4));
}

}  // namespace library
