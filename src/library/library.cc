#include "library/library.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>
#include <vector>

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
                                const std::string& name, std::string_view pdf, absl::Time now,
                                const InstallHooks& hooks) {
  if (!Available(dir)) return base::Error(std::string(kNoLibrary), base::Code::kNotFound);
  const bool reuse = Exists(dir, previous);
  Installed out{reuse ? std::string(previous) : newUUID(), !reuse};
  const std::string base = dir + "/" + out.UUID;
  auto stop = [&](Step step) { return !reuse && hooks.stopAfter && hooks.stopAfter(step); };
  const base::Error stopped(std::string(kStopped), base::Code::kUnknown);
  if (!reuse && hooks.beforeNew) TRY(hooks.beforeNew(out.UUID));
  if (stop(Step::kRecorded)) return stopped;
  // The PDF first: if it cannot be written, nothing of the old document has changed.
  TRY(atomicWrite(base + ".pdf", pdf));
  if (stop(Step::kPdf)) return stopped;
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

  // A new document that cannot be finished is taken out again: a PDF without metadata is never
  // listed, so it would only take up room for good.
  auto undo = [&](base::Error e) {
    (void)SettleNewDocument(dir, out.UUID);
    return e;
  };
  if (base::Status st = writeJSON(base + ".content",
                                  nlohmann::json{{"fileType", "pdf"}, {"orientation", "portrait"}});
      !st) {
    return undo(st.error());
  }
  if (stop(Step::kContent)) return stopped;
  // The metadata last: the library lists a document from it, and by now the rest is there.
  if (base::Status st = writeJSON(base + ".metadata",
                                  nlohmann::json{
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
                                  });
      !st) {
    return undo(st.error());
  }
  if (stop(Step::kMetadata)) return stopped;
  return out;
}

base::Result<bool> SettleNewDocument(const std::string& dir, std::string_view uuid) {
  if (!ValidUUID(uuid)) return false;
  const std::string base = dir + "/" + std::string(uuid);
  struct stat st {};
  // Temporary files of the document are leftovers whatever else is there: no install is writing.
  std::vector<std::string> doomed;
  const std::string tmpStart = ".almara-" + std::string(uuid) + ".";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(tmpStart) && IsTempName(name)) doomed.push_back(entry.path().string());
  }
  auto file = [&st](const std::string& path) {
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  };
  // The metadata is written last: with it (and the PDF) there, the document is whole.
  const bool whole = file(base + ".pdf") && file(base + ".metadata");
  if (!whole) doomed.insert(doomed.end(), {base + ".pdf", base + ".content", base + ".metadata"});
  for (const std::string& path : doomed) {
    // Only files (or links) are ours; a folder at such a name is left alone.
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return base::SysError("remove " + path, errno);
    }
  }
  return whole;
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
