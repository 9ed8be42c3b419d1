// The tablet's document library as this program relies on it: which documents are there.
#pragma once

#include <string>
#include <string_view>

namespace library {

// The tablet's library folder.
inline constexpr const char* kLibDir = "/home/root/.local/share/remarkable/xochitl";

// True when `dir` exists and is a folder.
bool Available(const std::string& dir);

// True when `uuid` names a document of `dir` that is present (its PDF exists) and neither
// deleted nor in the trash. A UUID that is not of the 8-4-4-4-12 lowercase hex shape is never
// present: it comes from a stored file and must not steer a path out of the folder.
bool Exists(const std::string& dir, std::string_view uuid);

// The 8-4-4-4-12 lowercase hexadecimal shape of document identities.
bool ValidUUID(std::string_view uuid);

}  // namespace library
