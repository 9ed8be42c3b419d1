#include "qtfb/client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "qtfb/wire.h"

namespace qtfb {
namespace {

base::Error Errno(int err) {
  return base::Error(std::strerror(err), err == ENOENT ? base::Code::kNotFound : base::Code::kIO);
}

base::Error Wrapped(std::string_view prefix, int err) {
  return base::Error::Wrap(prefix, Errno(err));
}

// Waits until `fd` has something to read (or was hung up) for at most `timeout`. False on time-out;
// poll errors other than EINTR are left to the recv that follows.
bool WaitReadable(int fd, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return true;
  }
}

std::string Seconds(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return fmt::format("{} s", d.count() / 1000);
  return fmt::format("{} ms", d.count());
}

}  // namespace

uint32_t KeyFromText(const char* text) {
  if (text == nullptr || *text == '\0') return kDefaultKey;
  std::string_view s(text);
  uint32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  if (ec != std::errc() || end != s.data() + s.size()) return kDefaultKey;
  return v;
}

uint32_t KeyFromEnv() { return KeyFromText(std::getenv("QTFB_KEY")); }

uint8_t FormatFor(int width, int height) {
  if (width == 1404 && height == 1872) return 0;
  if (width == 954 && height == 1696) return 6;
  return 3;
}

Client::Client(Private, int fd, int shmFd, std::span<uint8_t> shm, bool ownsMapping)
    : Shm(shm), fd_(fd), shmFD_(shmFd), ownsMapping_(ownsMapping) {}

Client::~Client() { Close(); }

void Client::Start() {
  reader_ = std::thread([this] { readLoop(); });
}

std::unique_ptr<Client> Client::Adopt(int fd, std::span<uint8_t> shm) {
  auto c = std::make_unique<Client>(Private{}, fd, -1, shm, false);
  c->Start();
  return c;
}

base::Status Client::send(std::span<const uint8_t> packet) {
  // MSG_NOSIGNAL: a shim that went away must show up as an error here, not as a SIGPIPE that
  // kills the process before the receiver can report the termination.
  absl::MutexLock lock(&mu_);
  if (!open_ || fd_ < 0) return Errno(EBADF);
  ssize_t n = ::send(fd_, packet.data(), packet.size(), MSG_NOSIGNAL);
  if (n < 0) return Errno(errno);
  return base::Ok();
}

base::Status Client::FullUpdate() { return send(wire::EncodeFullUpdate()); }

base::Status Client::PartialUpdate(int x, int y, int w, int h) {
  return send(wire::EncodePartialUpdate(x, y, w, h));
}

base::Status Client::SetRefreshMode(uint32_t mode) {
  return send(wire::EncodeSetRefreshMode(mode));
}

base::Status Client::RequestFullRefresh() { return send(wire::EncodeRequestFullRefresh()); }

void Client::readLoop() {
  // Cleared once: a short packet leaves the rest of the previous packet's bytes in place.
  // The socket stays open until Close has joined this task.
  wire::RecvPacket buf{};
  const int fd = fd_;
  for (;;) {
    ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (buf[0] == wire::kTerminate) break;
    if (buf[0] == wire::kUserInput) {
      auto m = wire::Decode<wire::InputMsg>(buf);
      Input.TryPush(InputEvent{m.inputType, m.devId, m.x, m.y, m.d});
    }
  }
  Terminated.Close();
}

base::Status Client::CheckShm() {
  absl::MutexLock lock(&mu_);
  if (!ownsMapping_ || Shm.empty() || shmFD_ < 0) return base::Ok();
  struct stat st {};
  if (::fstat(shmFD_, &st) != 0) return Wrapped("qtfb: shared frame buffer: ", errno);
  if (static_cast<uint64_t>(st.st_size) >= Shm.size()) return base::Ok();
  return base::Error(fmt::format("qtfb: the shim shrank the shared frame buffer to {} bytes under "
                                 "the {} mapped; stopping instead of drawing past its end",
                                 static_cast<long long>(st.st_size), Shm.size()),
                     base::Code::kIO);
}

void Client::Close() {
  if (closing_.exchange(true)) return;
  const int fd = fd_;
  // A blocked recv does not return when its descriptor is closed by another thread; shutting the
  // socket down makes it return 0, so the receiver ends before the descriptor is released. A send
  // blocked on a full socket fails at once too, so the lock below is never held for long.
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  if (reader_.joinable()) reader_.join();
  Terminated.Close();
  if (ownsMapping_ && !Shm.empty()) ::munmap(Shm.data(), Shm.size());
  Shm = {};
  absl::MutexLock lock(&mu_);
  if (shmFD_ >= 0) ::close(shmFD_);
  shmFD_ = -1;
  open_ = false;
  if (fd >= 0) ::close(fd);
}

base::Result<std::unique_ptr<Client>> Connect(uint32_t key, uint8_t format,
                                              const std::string& socketPath,
                                              std::chrono::milliseconds initTimeout) {
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return Wrapped("socket: ", errno);

  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socketPath.size() >= sizeof addr.sun_path) {
    ::close(fd);
    return base::Error::Wrap("connect " + socketPath + ": ", Errno(ENAMETOOLONG));
  }
  std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    int err = errno;
    ::close(fd);
    return Wrapped("connect " + socketPath + ": ", err);
  }

  auto init = wire::EncodeInit(key, format);
  if (::send(fd, init.data(), init.size(), MSG_NOSIGNAL) < 0) {
    int err = errno;
    ::close(fd);
    return Wrapped("send init: ", err);
  }

  if (!WaitReadable(fd, initTimeout)) {
    ::close(fd);
    return base::Error::Wrap(
        "recv init response (n=0): ",
        base::Error("no answer within " + Seconds(initTimeout), base::Code::kTimeout));
  }
  wire::RecvPacket answer{};
  ssize_t n;
  do {
    n = ::recv(fd, answer.data(), answer.size(), 0);
  } while (n < 0 && errno == EINTR);
  if (n < static_cast<ssize_t>(answer.size())) {
    int err = errno;
    ::close(fd);
    std::string prefix = fmt::format("recv init response (n={}): ", n < 0 ? 0 : n);
    if (n < 0) return Wrapped(prefix, err);
    return base::Error::Wrap(
        prefix, base::Error(n == 0 ? "connection closed" : "short packet", base::Code::kIO));
  }
  auto resp = wire::Decode<wire::InitResponse>(answer);

  std::string shmPath = fmt::format("/dev/shm/qtfb_{}", resp.shmNumber);
  int shmFd = ::open(shmPath.c_str(), O_RDWR | O_CLOEXEC);
  if (shmFd < 0) {
    int err = errno;
    ::close(fd);
    return Wrapped("open " + shmPath + ": ", err);
  }

  // Touching a mapped page past the end of the file kills the process with SIGBUS, so a shim
  // that announces more than its file holds is refused here rather than crashing later.
  struct stat st {};
  if (::fstat(shmFd, &st) != 0 || static_cast<uint64_t>(st.st_size) < resp.shmSize) {
    ::close(shmFd);
    ::close(fd);
    return base::Error::Wrap(
        "mmap: ", base::Error(fmt::format("{} holds {} bytes but the shim announced {}", shmPath,
                                          static_cast<long long>(st.st_size), resp.shmSize),
                              base::Code::kInvalid));
  }
  void* p = ::mmap(nullptr, resp.shmSize, PROT_READ | PROT_WRITE, MAP_SHARED, shmFd, 0);
  if (p == MAP_FAILED) {
    int err = errno;
    ::close(shmFd);
    ::close(fd);
    return Wrapped("mmap: ", err);
  }

  auto c = std::make_unique<Client>(
      Client::Private{}, fd, shmFd,
      std::span<uint8_t>(static_cast<uint8_t*>(p), static_cast<size_t>(resp.shmSize)), true);
  c->Start();
  return c;
}

}  // namespace qtfb
