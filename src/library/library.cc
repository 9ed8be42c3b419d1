#include "library/library.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "base/file.h"
#include "base/json.h"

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

bool Exists(const std::string& dir, std::string_view uuid) {
  if (!ValidUUID(uuid)) return false;
  std::string base = dir + "/" + std::string(uuid);
  base::Result<std::string> text = base::ReadFile(base + ".metadata");
  if (!text) return false;
  base::Result<nlohmann::json> meta = base::ParseJSON(*text);
  if (!meta || !meta->is_object()) return false;
  auto deleted = meta->find("deleted");
  if (deleted != meta->end() && deleted->is_boolean() && deleted->get<bool>()) return false;
  auto parent = meta->find("parent");
  if (parent != meta->end() && parent->is_string() && parent->get<std::string>() == "trash") {
    return false;
  }
  struct stat st {};
  return ::stat((base + ".pdf").c_str(), &st) == 0;
}

}  // namespace library
