// The tablet's document library as this program relies on it: which documents are there, putting
// the notebook in (new, or as a new version of the one installed before) and restarting the
// document application so it shows the result.
//
// Nothing here keeps state or locks; the library folder is shared with the running document
// application, so every file is written whole through a temporary file and a rename.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <absl/time/time.h>

#include "base/error.h"

namespace library {

// The tablet's library folder.
inline constexpr const char* kLibDir = "/home/root/.local/share/remarkable/xochitl";

// The largest library file (content record, metadata, lines file) this program reads; anything
// bigger is refused so a damaged file can cost neither unbounded time nor memory.
inline constexpr size_t kMaxFileBytes = 64u << 20;

// True when `dir` exists and is a folder.
bool Available(const std::string& dir);

// True when `uuid` names a document of `dir` that is present (its PDF exists) and neither
// deleted nor in the trash. A UUID that is not of the 8-4-4-4-12 lowercase hex shape is never
// present: it comes from a stored file and must not steer a path out of the folder.
bool Exists(const std::string& dir, std::string_view uuid);

// The 8-4-4-4-12 lowercase hexadecimal shape of document identities.
bool ValidUUID(std::string_view uuid);

// Error text of Install when `dir` is not a folder.
inline constexpr std::string_view kNoLibrary =
    "reMarkable library not found (is this running on the tablet?)";

struct Installed {
  std::string UUID;
  bool created = false;  // true for a new document, false for an update in place
};

// The steps of writing a new document, in the order Install takes them: the caller has recorded
// its UUID (InstallHooks::beforeNew), then each file is in place.
enum class Step { kRecorded, kPdf, kContent, kMetadata };

// Error text of an install a test stopped (InstallHooks::stopAfter).
inline constexpr std::string_view kStopped = "install stopped";

struct InstallHooks {
  // Called with a new document's UUID before any of its files is written, so the caller can
  // record it (a power cut in between then leaves files someone knows of). An error stops the
  // install with that error before anything is written.
  std::function<base::Status(const std::string& uuid)> beforeNew;
  // Tests only: called after each step of a new document; true stops the install right there,
  // as a power cut would (nothing is cleaned up), and Install fails with kStopped.
  std::function<bool(Step)> stopAfter;
};

// Puts `pdf` into `dir` under the name `name`. When `previous` still Exists, its PDF is replaced
// in place: the ".metadata" gets "lastModified" = now (other keys kept; an unreadable one is left
// alone), the ".thumbnails" folder is removed, and ".content" and the page folder stay untouched,
// so the user's handwriting stays on its pages. Otherwise a new document with a new UUID is made
// (after hooks.beforeNew has accepted the UUID). The PDF is written first and ".metadata" last,
// so the library never lists a document whose PDF is missing; when a new document's ".content"
// or ".metadata" cannot be written, the files it already has are removed again. Errors:
// kNoLibrary, the refusal of beforeNew, or the failing write (for an update only the PDF's).
base::Result<Installed> Install(const std::string& dir, std::string_view previous,
                                const std::string& name, std::string_view pdf, absl::Time now,
                                const InstallHooks& hooks = {});

// Settles a new document whose install may have been cut short; only for when no install is
// writing. Its temporary files are removed. When its ".pdf" and ".metadata" are both there, every
// step was taken: true, and they stay. Otherwise its ".pdf", ".content" and ".metadata" are
// removed too (false); an error when a file could not be removed. A `uuid` not of the library's
// shape names nothing: false, nothing touched.
base::Result<bool> SettleNewDocument(const std::string& dir, std::string_view uuid);

// Starts "systemctl restart xochitl" and returns once it has started; its exit is not awaited
// (restarting the document application ends this program too). Fails only when the command
// cannot be started.
base::Status Restart();

}  // namespace library
