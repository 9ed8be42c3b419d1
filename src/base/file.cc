#include "base/file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>

namespace base {

Error SysError(std::string_view what, int err) {
  Code code = err == ENOENT ? Code::kNotFound : Code::kIO;
  return Error(std::string(what) + ": " + std::strerror(err), code);
}

Result<std::string> ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SysError("open " + path, errno);
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return SysError("read " + path, err);
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<std::string> ReadFileBounded(const std::string& path, size_t limit) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer forever.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return SysError("open " + path, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return SysError("stat " + path, err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error(path + ": not a regular file", Code::kInvalid);
  }
  auto tooLarge = [&] {
    return Error(path + ": larger than " + std::to_string(limit) + " bytes", Code::kInvalid);
  };
  if (static_cast<uint64_t>(st.st_size) > limit) {
    ::close(fd);
    return tooLarge();
  }
  std::string out;
  out.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  // The file may grow while it is read: read one byte past the size seen, and refuse the file
  // when that byte exists and the total passes the limit.
  for (;;) {
    if (got == out.size()) {
      if (out.size() > limit) break;
      out.resize(std::min(limit + 1, out.size() + 65536));
    }
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return SysError("read " + path, err);
    }
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got > limit) return tooLarge();
  out.resize(got);
  return out;
}

namespace {

Status WriteAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return SysError("write " + path, errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

// Six letters or digits from the system's random source; only unpredictability matters here,
// since O_EXCL already makes the name ours alone.
std::string RandomSuffix() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char b[6] = {};
  size_t got = 0;
  while (got < sizeof b) {
    ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;  // no random source: the counter of retries below still finds a free name
    }
    got += static_cast<size_t>(n);
  }
  std::string out;
  for (unsigned char c : b) out += kChars[c % (sizeof kChars - 1)];
  return out;
}

bool IsSuffixChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

Status WriteThenRename(const std::string& tmpPrefix, const std::string& path,
                       std::string_view bytes) {
  auto [fd, tmp] = TRY(CreateUniqueFile(tmpPrefix, 0644));
  Status st = WriteAll(fd, bytes, tmp);
  if (st && ::fsync(fd) != 0) st = SysError("fsync " + tmp, errno);
  if (::close(fd) != 0 && st) st = SysError("close " + tmp, errno);
  if (st && ::rename(tmp.c_str(), path.c_str()) != 0) st = SysError("rename " + tmp, errno);
  if (!st) {
    // The name was ours alone (O_EXCL), so removing it cannot touch anyone else's file.
    ::unlink(tmp.c_str());
    return st;
  }
  // Make the rename itself durable; a failure here leaves a complete file either way.
  std::string dir = std::filesystem::path(path).parent_path().string();
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return Ok();
}

}  // namespace

Result<std::pair<int, std::string>> CreateUniqueFile(const std::string& prefix, unsigned mode) {
  int err = EEXIST;
  for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
    std::string tmp = prefix + "-" + RandomSuffix();
    // O_EXCL refuses any existing entry, a symbolic link included (even one pointing nowhere);
    // O_NOFOLLOW says so once more for systems where O_EXCL alone might not.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return std::make_pair(fd, std::move(tmp));
    err = errno;
    if (err == EINTR) err = EEXIST;
  }
  return SysError("create " + prefix + "-XXXXXX", err);
}

bool IsTempName(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return false;
  std::string_view rest = name.substr(prefix.size());
  if (rest.empty()) return true;
  return rest.size() == 7 && rest[0] == '-' &&
         std::all_of(rest.begin() + 1, rest.end(), IsSuffixChar);
}

int RemoveTempFiles(const std::string& dir, std::initializer_list<std::string_view> names) {
  int removed = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    for (std::string_view target : names) {
      // unlink, not a recursive remove: a folder at such a name is not something we made.
      if (IsTempName(name, std::string(target) + ".tmp") && ::unlink(entry.path().c_str()) == 0) {
        ++removed;
        break;
      }
    }
  }
  return removed;
}

Status WriteFileAtomic(const std::string& path, std::string_view bytes) {
  return WriteThenRename(path + ".tmp", path, bytes);
}

Status WriteFileAtomicVia(const std::string& tmpPrefix, const std::string& path,
                          std::string_view bytes) {
  return WriteThenRename(tmpPrefix, path, bytes);
}

Status WriteFile(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return SysError("open " + path, errno);
  Status st = WriteAll(fd, bytes, path);
  if (::close(fd) != 0 && st) st = SysError("close " + path, errno);
  return st;
}

Status MakeDirs(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return Error("mkdir " + path + ": " + ec.message(), Code::kIO);
  return Ok();
}

}  // namespace base
