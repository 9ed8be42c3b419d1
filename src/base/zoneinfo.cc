// Serves absl's zone loading from the TZif files compiled into the program (see
// cmake/embed_zoneinfo.cmake), falling back to the system database for names we do not carry.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>  // std::call_once
#include <span>
#include <string>

#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>
#include <absl/time/internal/cctz/include/cctz/zone_info_source.h>
#include <absl/time/time.h>

#include "base/resources.h"
#include "base/time.h"

extern "C" const uint8_t almara_tz_packed[], almara_tz_packed_end[];

namespace base {
namespace zoneinfo {
extern const char* const kNames[];
extern const uint16_t kFileOf[];
extern const size_t kCount;
extern const uint32_t kFileOffsets[];
extern const size_t kFileCount;
}  // namespace zoneinfo

namespace {

namespace cctz = absl::time_internal::cctz;

class MemorySource : public cctz::ZoneInfoSource {
 public:
  MemorySource(const unsigned char* data, size_t size) : data_(data), size_(size) {}
  size_t Read(void* ptr, size_t size) override {
    size = std::min(size, size_ - pos_);
    std::memcpy(ptr, data_ + pos_, size);
    pos_ += size;
    return size;
  }
  int Skip(size_t offset) override {
    if (offset > size_ - pos_) return -1;
    pos_ += offset;
    return 0;
  }

 private:
  const unsigned char* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Index of `name` among the embedded zones, or -1.
long FindEmbedded(const std::string& name) {
  const char* const* begin = zoneinfo::kNames;
  const char* const* end = begin + zoneinfo::kCount;
  auto it =
      std::lower_bound(begin, end, name, [](const char* a, const std::string& b) { return a < b; });
  if (it == end || name != *it) return -1;
  return it - begin;
}

// The TZif bytes of embedded zone `i`. The database is unpacked whole on the first lookup (about
// 470 KB) and kept: zone sources read from it for the life of the process. Empty only if the
// packed data is broken (a broken build).
std::span<const uint8_t> EmbeddedZone(long i) {
  static const std::span<const uint8_t> kUnpacked =
      UnpackResource({almara_tz_packed, almara_tz_packed_end});
  const uint16_t f = zoneinfo::kFileOf[i];
  if (kUnpacked.size() < zoneinfo::kFileOffsets[zoneinfo::kFileCount]) return {};
  return kUnpacked.subspan(zoneinfo::kFileOffsets[f],
                           zoneinfo::kFileOffsets[f + 1] - zoneinfo::kFileOffsets[f]);
}

// Zones registered at run time (RegisterZoneData), by name. Entries are never removed or
// replaced, so the bytes stay where the zone library's readers point.
ABSL_CONST_INIT absl::Mutex registryMu(absl::kConstInit);
std::map<std::string, std::string>& Registry() ABSL_EXCLUSIVE_LOCKS_REQUIRED(registryMu) {
  static auto* zones = new std::map<std::string, std::string>;
  return *zones;
}

bool PlainName(const std::string& name) {
  return !name.empty() && name[0] != '/' && name.find("..") == std::string::npos;
}

using Fallback = std::function<std::unique_ptr<cctz::ZoneInfoSource>(const std::string&)>;

std::unique_ptr<cctz::ZoneInfoSource> Embedded(long i) {
  const std::span<const uint8_t> tzif = EmbeddedZone(i);
  if (tzif.empty()) return nullptr;
  return std::make_unique<MemorySource>(tzif.data(), tzif.size());
}

// The file the system's local zone is kept in: /etc/localtime, or where LOCALTIME points (the
// zone library honours it too).
bool LocalZoneFile(const std::string& name) {
  if (name == "/etc/localtime") return true;
  const char* env = std::getenv("LOCALTIME");
  return env != nullptr && *env != '\0' && name == env;
}

// The local zone file is most often a link into the zone database
// (/etc/localtime -> /usr/share/zoneinfo/Europe/Berlin). Returns the index of the embedded zone
// it names, or -1 when it is no such link.
long EmbeddedZoneLinkedFrom(const std::string& path) {
  std::filesystem::path link = path;
  for (int hop = 0; hop < 8; ++hop) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(link, ec)) break;
    std::filesystem::path target = std::filesystem::read_symlink(link, ec);
    if (ec) break;
    const std::string text = target.generic_string();
    for (size_t at = text.find("zoneinfo/"); at != std::string::npos;
         at = text.find("zoneinfo/", at + 1)) {
      std::string zone = text.substr(at + 9);
      // Debian's alternative trees (posix/, right/) hold the same zones under the same names.
      for (std::string_view tree : {"posix/", "right/"}) {
        if (zone.starts_with(tree)) zone.erase(0, tree.size());
      }
      if (long i = FindEmbedded(zone); i >= 0) return i;
    }
    link = target.is_absolute() ? target : link.parent_path() / target;
  }
  return -1;
}

// The zone the local zone file names is served from the embedded copy, which is what every other
// zone is read from. Otherwise the file itself is read.
std::unique_ptr<cctz::ZoneInfoSource> LocalZoneSource(const std::string& path,
                                                      const Fallback& fallback) {
  if (long i = EmbeddedZoneLinkedFrom(path); i >= 0) return Embedded(i);
  return fallback(path);
}

std::unique_ptr<cctz::ZoneInfoSource> Factory(const std::string& name, const Fallback& fallback) {
  long i = FindEmbedded(name);
  if (i >= 0) return Embedded(i);
  {
    absl::MutexLock lock(&registryMu);
    auto it = Registry().find(name);
    if (it != Registry().end()) {
      return std::make_unique<MemorySource>(
          reinterpret_cast<const unsigned char*>(it->second.data()), it->second.size());
    }
  }
  // The local zone arrives as "localtime", as the path of the local zone file or as the TZ
  // variable's text; anything else that looks like a path is refused, since zone names also
  // come from feeds (which reach here only through LoadKnownZone).
  if (LocalZoneFile(name)) return LocalZoneSource(name, fallback);
  if (name == "localtime" || PlainName(name)) return fallback(name);
  return nullptr;
}

}  // namespace

void InstallEmbeddedZoneDatabase() {
  static std::once_flag once;
  std::call_once(once,
                 [] { absl::time_internal::cctz_extension::zone_info_source_factory = &Factory; });
}

size_t EmbeddedZoneCount() { return zoneinfo::kCount; }

std::span<const char* const> EmbeddedZoneNames() { return {zoneinfo::kNames, zoneinfo::kCount}; }

bool IsEmbeddedZone(std::string_view name) { return FindEmbedded(std::string(name)) >= 0; }

std::string ZoneNameLinkedFrom(const std::string& path) {
  long i = EmbeddedZoneLinkedFrom(path);
  return i >= 0 ? zoneinfo::kNames[i] : "";
}

void RegisterZoneData(const std::string& name, std::string tzif) {
  InstallEmbeddedZoneDatabase();
  absl::MutexLock lock(&registryMu);
  Registry().emplace(name, std::move(tzif));
}

Result<absl::TimeZone> LoadZone(std::string_view name) {
  InstallEmbeddedZoneDatabase();
  absl::TimeZone zone;
  std::string n(name);
  if (n.empty() || n == "localtime" || n.starts_with('/') || !absl::LoadTimeZone(n, &zone)) {
    return Error("unknown time zone \"" + n + "\"", Code::kNotFound);
  }
  return zone;
}

Result<absl::TimeZone> LoadKnownZone(std::string_view name) {
  InstallEmbeddedZoneDatabase();
  std::string n(name);
  bool known = n == "UTC" || FindEmbedded(n) >= 0;
  if (!known) {
    absl::MutexLock lock(&registryMu);
    known = Registry().contains(n);
  }
  absl::TimeZone zone;
  if (!known || !absl::LoadTimeZone(n, &zone)) {
    return Error("unknown time zone \"" + n + "\"", Code::kNotFound);
  }
  return zone;
}

}  // namespace base
