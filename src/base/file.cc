#include "base/file.h"

#include <fcntl.h>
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

Status WriteFileAtomicVia(const std::string& tmp, const std::string& path, std::string_view bytes) {
  return WriteThenRename(tmp, path, bytes);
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
