/*
 * Start validates the panel size, creates a shared-memory buffer under a fresh name and fills it
 * white, binds the listening socket, and launches Serve on its own thread. Serve polls a wake
 * eventfd, the listening socket, one pending connection and the served client. Under mu_,
 * InitLocked and HandleLocked record each packet and copy updated rectangles from the shared
 * buffer into panel_. Getters and senders take mu_, waiters block on absl conditions over the
 * guarded state, and Stop wakes and joins the server thread before it releases any resource.
 */
#include "simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace shimsim {
namespace {

namespace wire = qtfb::wire;

base::Error Sys(std::string_view what, int err) {
  return base::Error(fmt::format("{}: {}", what, std::strerror(err)), base::Code::kIO);
}

bool MakeAddr(const std::string& path, sockaddr_un* addr) {
  *addr = {};
  addr->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// True when something accepts connections at `path`.
bool Answers(const sockaddr_un& addr) {
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // A live simulator that accepts this probe holds it as a pending connection that never sends
  // init, so the probe leaves that simulator's client in place.
  bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

uint8_t Widen(uint16_t v, int shift, int bits) {
  // The top bits of the channel are copied into the vacated low bits so the full range reaches
  // 0..255: 5-bit 25 becomes 200 | 6 = 206, 5-bit 31 becomes 255, and 6-bit 63 becomes 252 | 3 =
  // 255.
  unsigned c = (v >> shift) & ((1u << bits) - 1);
  return static_cast<uint8_t>(bits == 5 ? (c << 3 | c >> 2) : (c << 2 | c >> 4));
}

}  // namespace

bool SupportedPanel(int width, int height) {
  return (width == 1620 && height == 2160) || (width == 954 && height == 1696) ||
         (width == 1404 && height == 1872);
}

base::Result<std::unique_ptr<Simulator>> Simulator::Start(const Options& opts) {
  if (!SupportedPanel(opts.width, opts.height)) {
    return base::Error(fmt::format("unsupported panel {}x{}: want 1620x2160, 954x1696 or 1404x1872",
                                   opts.width, opts.height),
                       base::Code::kInvalid);
  }
  std::unique_ptr<Simulator> s(new Simulator());
  s->width_ = opts.width;
  s->height_ = opts.height;
  // Two bytes per RGB565 pixel: 954x1696 gives 3235968 bytes.
  s->shmSize_ = static_cast<size_t>(opts.width) * static_cast<size_t>(opts.height) * 2;
  s->announced_ = opts.announcedSize ? opts.announcedSize : s->shmSize_;
  {
    absl::MutexLock lock(&s->mu_);  // no other thread yet; the lock keeps the analysis simple
    // Every panel pixel starts as 0xFFFF, which is white and matches the 0xFF fill of the shared
    // buffer below.
    s->panel_.assign(s->shmSize_ / 2, 0xFFFF);
  }

  // The shared buffer: a fresh number per simulator so parallel tests never share one.
  static std::atomic<int> seq{0};
  int fd = -1;
  for (int attempt = 0; attempt < 1000 && fd < 0; attempt++) {
    // Example: pid 12345 and sequence 7 give 12345007, named /qtfb_12345007; the static sequence
    // is shared by all simulators in the process.
    s->shmNumber_ = static_cast<int>(::getpid() % 100000) * 1000 + (seq++ % 1000);
    s->shmName_ = fmt::format("/qtfb_{}", s->shmNumber_);
    fd = ::shm_open(s->shmName_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Only EEXIST, meaning the name is taken, moves on to the next number; any other failure ends
    // Start, and 1000 taken names in a row also end it.
    if (fd < 0 && errno != EEXIST) return Sys("shm_open " + s->shmName_, errno);
  }
  if (fd < 0) return base::Error("shm_open: no free buffer number", base::Code::kIO);
  if (::ftruncate(fd, static_cast<off_t>(s->shmSize_)) != 0) {
    int err = errno;
    ::close(fd);
    ::shm_unlink(s->shmName_.c_str());
    return Sys("ftruncate " + s->shmName_, err);
  }
  void* p = ::mmap(nullptr, s->shmSize_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) {
    int err = errno;
    ::shm_unlink(s->shmName_.c_str());
    return Sys("mmap", err);
  }
  s->shm_ = static_cast<uint8_t*>(p);
  std::memset(s->shm_, 0xFF, s->shmSize_);

  sockaddr_un addr;
  if (!MakeAddr(opts.socketPath, &addr)) {
    // Stop releases whatever exists so far; socketPath_ is still empty, so it never unlinks a path
    // this simulator does not own.
    s->Stop();
    return base::Error("bad socket path \"" + opts.socketPath + "\"", base::Code::kInvalid);
  }
  struct stat st {};
  if (::lstat(opts.socketPath.c_str(), &st) == 0) {
    // Something other than a socket, or a socket that still accepts connections, is left untouched
    // and makes Start fail.
    if (!S_ISSOCK(st.st_mode) || Answers(addr)) {
      s->Stop();
      return base::Error(opts.socketPath + " is in use", base::Code::kInvalid);
    }
    ::unlink(opts.socketPath.c_str());  // left behind by a simulator that died
  }
  s->listenFd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (s->listenFd_ < 0) {
    int err = errno;
    s->Stop();
    return Sys("socket", err);
  }
  if (::bind(s->listenFd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(s->listenFd_, 8) != 0) {
    int err = errno;
    s->Stop();
    return Sys("listen " + opts.socketPath, err);
  }
  s->socketPath_ = opts.socketPath;  // ours from now on: Stop removes it
  s->wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
  if (s->wakeFd_ < 0) {
    int err = errno;
    s->Stop();
    return Sys("eventfd", err);
  }
  // The thread holds a raw pointer; Stop, called by the destructor at the latest, joins it before
  // the object goes away.
  s->server_ = std::thread([sim = s.get()] { sim->Serve(); });
  return s;
}

Simulator::~Simulator() { Stop(); }

void Simulator::Stop() {
  {
    absl::MutexLock lock(&mu_);
    // A second Stop returns here, including the destructor's call after an explicit one.
    if (stopped_) return;
    stopped_ = true;
  }
  if (wakeFd_ >= 0) {
    uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
  }
  // The join must come before the descriptors are closed below, since Serve polls them until it
  // returns.
  if (server_.joinable()) server_.join();
  {
    absl::MutexLock lock(&mu_);
    DropClientLocked();
  }
  if (listenFd_ >= 0) ::close(listenFd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
  listenFd_ = wakeFd_ = -1;
  if (!socketPath_.empty()) ::unlink(socketPath_.c_str());
  if (shm_ != nullptr) ::munmap(shm_, shmSize_);
  shm_ = nullptr;
  if (!shmName_.empty()) ::shm_unlink(shmName_.c_str());
}

void Simulator::Serve() {
  // A new connection waits as `pending` until it sends init; only then does it replace the
  // served client, so a connection that never speaks (a probe, a stray tool) disturbs nothing.
  int pending = -1;
  for (;;) {
    int client;
    {
      absl::MutexLock lock(&mu_);
      // Copied under mu_ because clientFd_ changes under it; poll itself runs unlocked, so senders
      // and waiters are not held up.
      client = clientFd_;
    }
    // poll ignores entries with a negative descriptor, so an absent pending connection or client
    // takes no part.
    pollfd fds[4] = {
        {wakeFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}, {pending, POLLIN, 0}, {client, POLLIN, 0}};
    if (::poll(fds, 4, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) break;
    if (fds[1].revents & POLLIN) {
      int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        // Only one connection waits for init at a time: a newer arrival closes and replaces the
        // older one.
        if (pending >= 0) ::close(pending);
        pending = fd;
      }
      continue;
    }
    if (pending >= 0 && fds[2].revents) {
      Packet buf{};
      ssize_t got = ::recv(pending, buf.data(), buf.size(), MSG_DONTWAIT);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (got <= 0 || buf[0] != wire::kInit) {  // nothing else means anything before init
        // A packet other than init is dropped but the connection stays pending; only end of stream
        // or an error closes it.
        if (got <= 0) {
          ::close(pending);
          pending = -1;
        }
        continue;
      }
      absl::MutexLock lock(&mu_);
      // The previous client is closed only now, once the newcomer has sent init.
      DropClientLocked();
      clientFd_ = pending;
      pending = -1;
      InitLocked(buf);
      continue;
    }
    if (client >= 0 && fds[3].revents) {
      Packet buf{};
      ssize_t got = ::recv(client, buf.data(), buf.size(), MSG_DONTWAIT);
      absl::MutexLock lock(&mu_);
      if (client != clientFd_) continue;  // dropped meanwhile
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      // A zero-length read means the client hung up, which is also how a Disconnect shutdown shows
      // up here.
      if (got <= 0) {
        DropClientLocked();
        continue;
      }
      HandleLocked(buf);
    }
  }
  if (pending >= 0) ::close(pending);
}

void Simulator::InitLocked(const Packet& p) {
  auto m = wire::Decode<wire::InitMsg>(p);
  key_ = m.key;
  format_ = m.format;
  inits_++;
  // The answer carries the buffer's number and the announced size, which is smaller than the real
  // buffer when Options::announcedSize says so.
  auto answer = wire::EncodeInitResponse(shmNumber_, announced_);
  // If the answer cannot be sent, the new client is dropped at once and never counts as connected.
  if (::send(clientFd_, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) {
    DropClientLocked();
    return;
  }
  version_++;
}

void Simulator::HandleLocked(const Packet& p) {
  // Every packet is recorded before it is interpreted, so unknown types change only messages_ and
  // version_.
  messages_.push_back(p);
  switch (p[0]) {
    case wire::kUpdate: {
      auto m = wire::Decode<wire::UpdateMsg>(p);
      if (m.partial == wire::kPartialUpdate) {
        updates_.push_back({false, m.x, m.y, m.w, m.h});
        ApplyLocked(m.x, m.y, m.w, m.h);
      } else {
        updates_.push_back({true, 0, 0, width_, height_});
        ApplyLocked(0, 0, width_, height_);
      }
      break;
    }
    case wire::kSetRefreshMode: modes_.push_back(wire::Decode<wire::ArgMsg>(p).arg); break;
    // A full refresh redraws the whole panel from the shared buffer but is counted separately and
    // not added to updates_, so WaitForUpdates does not see it.
    case wire::kRequestFullRefresh:
      fullRefreshes_++;
      ApplyLocked(0, 0, width_, height_);
      break;
    default: break;
  }
  version_++;
}

void Simulator::ApplyLocked(int x, int y, int w, int h) {
  // Clamp in 64 bits: the rectangle comes from the client and may be anything.
  int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
  // Example: x = -5 and w = 1 << 30 on a 954-wide panel give x0 = 0 and x1 = 954; a negative w
  // puts x1 below x0, and nothing is copied.
  int64_t x1 = std::min<int64_t>(int64_t{x} + w, width_);
  int64_t y1 = std::min<int64_t>(int64_t{y} + h, height_);
  if (x0 >= x1) return;
  for (int64_t row = y0; row < y1; row++) {
    const size_t first = static_cast<size_t>(row * width_ + x0);
    const size_t count = static_cast<size_t>(x1 - x0);
    // The shared buffer holds little-endian RGB565: on a little-endian host a row is one copy,
    // which keeps the simulator's share of a measured tap small.
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&panel_[first], &shm_[2 * first], count * 2);
    } else {
      for (size_t i = first; i < first + count; i++) {
        panel_[i] = static_cast<uint16_t>(shm_[2 * i] | shm_[2 * i + 1] << 8);
      }
    }
  }
}

void Simulator::DropClientLocked() {
  if (clientFd_ >= 0) ::close(clientFd_);
  clientFd_ = -1;
  version_++;
}

bool Simulator::Connected() const {
  absl::MutexLock lock(&mu_);
  return clientFd_ >= 0;
}

bool Simulator::WaitConnected(Duration timeout) const {
  absl::MutexLock lock(&mu_);
  auto connected = [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return clientFd_ >= 0; };
  // AwaitWithTimeout releases mu_ while waiting and returns whether the condition held when it
  // stopped, so it returns true at once if a client is already there.
  return mu_.AwaitWithTimeout(absl::Condition(&connected), absl::FromChrono(timeout));
}

bool Simulator::WaitDisconnected(Duration timeout) const {
  absl::MutexLock lock(&mu_);
  return AwaitDisconnectedLocked(absl::FromChrono(timeout));
}

bool Simulator::AwaitDisconnectedLocked(absl::Duration timeout) const {
  auto gone = [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return clientFd_ < 0; };
  return mu_.AwaitWithTimeout(absl::Condition(&gone), timeout);
}

int Simulator::Inits() const {
  absl::MutexLock lock(&mu_);
  return inits_;
}

uint32_t Simulator::key() const {
  absl::MutexLock lock(&mu_);
  return key_;
}

uint8_t Simulator::Format() const {
  absl::MutexLock lock(&mu_);
  return format_;
}

base::Status Simulator::SendLocked(const wire::RecvPacket& p) {
  if (clientFd_ < 0) {
    return base::Error("no client connected", base::Code::kInvalid);
  }
  // MSG_NOSIGNAL turns a send to a client that has hung up into an EPIPE error instead of a
  // SIGPIPE.
  if (::send(clientFd_, p.data(), p.size(), MSG_NOSIGNAL) < 0) return Sys("send", errno);
  return base::Ok();
}

base::Status Simulator::SendPacket(const wire::RecvPacket& p) {
  absl::MutexLock lock(&mu_);
  return SendLocked(p);
}

base::Status Simulator::SendInput(const qtfb::InputEvent& e) {
  return SendPacket(wire::EncodeInput(e.Type, e.DevID, e.X, e.Y, e.D));
}

base::Status Simulator::Press(int x, int y) { return SendInput({kPenDown, 0, x, y, 0}); }

base::Status Simulator::Release(int x, int y) { return SendInput({kPenUp, 0, x, y, 0}); }

base::Status Simulator::Tap(int x, int y) {
  absl::MutexLock lock(&mu_);  // both halves reach the same client back to back
  // If the press cannot be sent, the release is not attempted.
  TRY(SendLocked(wire::EncodeInput(kPenDown, 0, x, y, 0)));
  return SendLocked(wire::EncodeInput(kPenUp, 0, x, y, 0));
}

base::Status Simulator::Terminate() { return SendPacket(wire::EncodeTerminate()); }

void Simulator::Disconnect() {
  absl::MutexLock lock(&mu_);
  // After Stop no server thread is left to notice the hang-up, so waiting would only time out.
  if (clientFd_ < 0 || stopped_) return;
  // The server thread owns the descriptor while it polls it; shutting the socket down makes the
  // poll report the hang-up, and the server closes it.
  ::shutdown(clientFd_, SHUT_RDWR);
  // The wait releases mu_, which lets Serve take it and drop the client; after two seconds it
  // returns either way.
  AwaitDisconnectedLocked(absl::Seconds(2));
}

uint16_t Simulator::Pixel565(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  absl::MutexLock lock(&mu_);
  return panel_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
}

Rgb Simulator::Pixel(int x, int y) const {
  uint16_t v = Pixel565(x, y);
  return {Widen(v, 11, 5), Widen(v, 5, 6), Widen(v, 0, 5)};
}

uint16_t Simulator::ShmPixel565(int x, int y) const {
  // Reads the shared buffer without mu_ because the bytes belong to the client and can change at
  // any time; pixels are stored low byte first.
  if (x < 0 || y < 0 || x >= width_ || y >= height_ || shm_ == nullptr) return 0;
  size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 2;
  return static_cast<uint16_t>(shm_[i] | shm_[i + 1] << 8);
}

std::vector<uint8_t> Simulator::ScreenRGB() const {
  std::vector<uint8_t> out(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 3);
  absl::MutexLock lock(&mu_);
  for (size_t i = 0; i < panel_.size(); i++) {
    uint16_t v = panel_[i];
    out[3 * i] = Widen(v, 11, 5);
    out[3 * i + 1] = Widen(v, 5, 6);
    out[3 * i + 2] = Widen(v, 0, 5);
  }
  return out;
}

std::vector<Update> Simulator::Updates() const {
  absl::MutexLock lock(&mu_);
  return updates_;
}

size_t Simulator::UpdateCount() const {
  absl::MutexLock lock(&mu_);
  return updates_.size();
}

bool Simulator::WaitForUpdates(size_t n, Duration timeout) const {
  absl::MutexLock lock(&mu_);
  auto arrived = [this, n]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return updates_.size() >= n; };
  return mu_.AwaitWithTimeout(absl::Condition(&arrived), absl::FromChrono(timeout));
}

std::vector<uint32_t> Simulator::RefreshModes() const {
  absl::MutexLock lock(&mu_);
  return modes_;
}

int Simulator::FullRefreshRequests() const {
  absl::MutexLock lock(&mu_);
  return fullRefreshes_;
}

std::vector<Simulator::Packet> Simulator::Messages() const {
  absl::MutexLock lock(&mu_);
  return messages_;
}

uint64_t Simulator::Version() const {
  absl::MutexLock lock(&mu_);
  return version_;
}

}  // namespace shimsim
