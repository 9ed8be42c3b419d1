#include "library/library.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/file.h"
#include "base/json.h"
#include "library/write.h"

extern char** environ;

namespace library {

bool Available(const std::string& dir) {
  struct stat st {};
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ValidUUID(std::string_view uuid) {
  if (uuid.size() != 36) return false;
  for (size_t i = 0; i < uuid.size(); ++i) {
    char c = uuid[i];
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

namespace {

// The document's ".metadata" as a JSON object, or nothing when it cannot be read or is not one.
std::optional<nlohmann::json> ReadMetadata(const std::string& path) {
  base::Result<std::string> text = base::ReadFileBounded(path, kMaxFileBytes);
  if (!text) return std::nullopt;
  base::Result<nlohmann::json> meta = base::ParseJSON(*text);
  if (!meta || !meta->is_object()) return std::nullopt;
  return *std::move(meta);
}

}  // namespace

bool Exists(const std::string& dir, std::string_view uuid) {
  if (!ValidUUID(uuid)) return false;
  std::string base = dir + "/" + std::string(uuid);
  std::optional<nlohmann::json> meta = ReadMetadata(base + ".metadata");
  if (!meta) return false;
  auto deleted = meta->find("deleted");
  if (deleted != meta->end() && deleted->is_boolean() && deleted->get<bool>()) return false;
  auto parent = meta->find("parent");
  if (parent != meta->end() && parent->is_string() && parent->get<std::string>() == "trash") {
    return false;
  }
  struct stat st {};
  return ::stat((base + ".pdf").c_str(), &st) == 0;
}

base::Result<Installed> Install(const std::string& dir, std::string_view previous,
                                const std::string& name, std::string_view pdf, absl::Time now) {
  if (!Available(dir)) return base::Error(std::string(kNoLibrary), base::Code::kNotFound);
  const bool reuse = Exists(dir, previous);
  Installed out{reuse ? std::string(previous) : newUUID(), !reuse};
  const std::string base = dir + "/" + out.UUID;
  // The PDF first: if it cannot be written, nothing of the old document has changed.
  TRY(atomicWrite(base + ".pdf", pdf));
  const std::string ms = std::to_string(absl::ToUnixMillis(now));

  if (reuse) {
    // The new PDF is in place; what follows only tells the library it changed. The page map in
    // ".content" and the page folder are left alone: they tie the handwriting to its pages.
    if (std::optional<nlohmann::json> meta = ReadMetadata(base + ".metadata")) {
      (*meta)["lastModified"] = ms;
      (void)writeJSON(base + ".metadata", *meta);
    }
    std::error_code ec;
    std::filesystem::remove_all(base + ".thumbnails", ec);  // stale previews of the old pages
    return out;
  }

  TRY(writeJSON(base + ".content",
                nlohmann::json{{"fileType", "pdf"}, {"orientation", "portrait"}}));
  // The metadata last: the library lists a document from it, and by now the rest is there.
  TRY(writeJSON(base + ".metadata", nlohmann::json{
                                        {"deleted", false},
                                        {"lastModified", ms},
                                        {"lastOpened", ""},
                                        {"lastOpenedPage", 0},
                                        {"metadatamodified", false},
                                        {"modified", false},
                                        {"parent", ""},
                                        {"pinned", false},
                                        {"synced", false},
                                        {"type", "DocumentType"},
                                        {"version", 0},
                                        {"visibleName", name},
                                    }));
  return out;
}

base::Status Restart() {
  const char* argv[] = {"systemctl", "restart", "xochitl", nullptr};
  pid_t pid = 0;
  int err =
      ::posix_spawnp(&pid, "systemctl", nullptr, nullptr, const_cast<char* const*>(argv), environ);
  if (err != 0) return base::SysError("systemctl", err);
  // Not waited for by the caller; a detached reaper keeps the finished child from lingering as a
  // zombie when the restart does not end this process (as on a desktop).
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return base::Ok();
}

}  // namespace library
