#include "base/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

Status WriteThenRename(const std::string& tmp, const std::string& path, std::string_view bytes) {
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return SysError("open " + tmp, errno);
  Status st = WriteAll(fd, bytes, tmp);
  if (st && ::fsync(fd) != 0) st = SysError("fsync " + tmp, errno);
  if (::close(fd) != 0 && st) st = SysError("close " + tmp, errno);
  if (!st) return st;
  if (::rename(tmp.c_str(), path.c_str()) != 0) return SysError("rename " + tmp, errno);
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

Status WriteFileAtomic(const std::string& path, std::string_view bytes) {
  return WriteThenRename(path + ".tmp", path, bytes);
}

Status WriteLibraryFileAtomic(const std::string& path, std::string_view bytes) {
  std::filesystem::path p(path);
  std::filesystem::path tmp = p.parent_path() / (".almara-" + p.filename().string() + ".tmp");
  return WriteThenRename(tmp.string(), path, bytes);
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
