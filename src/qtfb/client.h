// Client side of the qtfb framebuffer shim: connects to the shim's sequenced-packet socket,
// performs the init exchange, maps the shared frame buffer, sends update and refresh messages,
// and runs a receiver task that queues input events and signals termination.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>

#include "base/error.h"
#include "qtfb/events.h"

namespace qtfb {

inline constexpr char kDefaultSocketPath[] = "/tmp/qtfb.sock";
inline constexpr uint32_t kDefaultKey = 245209899;
// How long Connect waits for the shim's answer to init: a shim that accepted the connection but
// never answers must not leave the program waiting forever.
inline constexpr std::chrono::milliseconds kInitTimeout{10000};

// The framebuffer identifier: $QTFB_KEY when it is a decimal number that fits in 32 unsigned
// bits, otherwise kDefaultKey.
uint32_t KeyFromEnv();
// The same rule for any text (null means unset).
uint32_t KeyFromText(const char* text);

// The shim's format code for a panel: 0 for 1404x1872, 6 for 954x1696, 3 for anything else.
// Whatever the code, the shared buffer holds 2 bytes (RGB565) per pixel.
uint8_t FormatFor(int width, int height);

class Client {
 public:
  // Only Connect and Adopt make clients.
  struct Private {};
  Client(Private, int fd, int shmFd, std::span<uint8_t> shm, bool ownsMapping);
  ~Client();  // Close()
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Send one message each. Safe from any thread; each send is one packet. After the shim went
  // away they fail with the system's error, after Close with EBADF.
  base::Status FullUpdate() ABSL_LOCKS_EXCLUDED(mu_);
  base::Status PartialUpdate(int x, int y, int w, int h) ABSL_LOCKS_EXCLUDED(mu_);
  base::Status SetRefreshMode(uint32_t mode) ABSL_LOCKS_EXCLUDED(mu_);
  base::Status RequestFullRefresh() ABSL_LOCKS_EXCLUDED(mu_);

  // Stops the receiver task (Terminated is closed if it was not already), unmaps the buffer and
  // closes the shared-memory file and the socket. Errors are ignored; later calls do nothing.
  // Sends may run at the same time (they wait or fail), but nothing may still write into Shm:
  // whoever draws into it (the presenter) must have stopped first.
  void Close() ABSL_LOCKS_EXCLUDED(mu_);

  // OK while the shared-memory file still holds the whole mapping; an error once the shim shrank
  // it, since touching the mapping past the file's end kills the process with SIGBUS. One fstat:
  // cheap enough before every present. Always OK for Adopt clients (no file of their own).
  base::Status CheckShm() ABSL_LOCKS_EXCLUDED(mu_);

  // The mapped frame buffer; its length is the size the shim announced.
  std::span<uint8_t> Shm;
  // Panel size in pixels; 1620x2160 until the connection phase sets the real size.
  int Width = 1620;
  int Height = 2160;
  // Input events, filled by the receiver task (64 at most; newer events are dropped when full).
  InputQueue Input;
  // Closed when the shim goes away (terminate message, closed socket, receive error) or on Close.
  Signal Terminated;

  // Test and tool hook: a client over an already connected sequenced-packet socket (owned from
  // now on) drawing into `shm` (not owned, must outlive the client). Starts the receiver task.
  static std::unique_ptr<Client> Adopt(int fd, std::span<uint8_t> shm);

 private:
  friend base::Result<std::unique_ptr<Client>> Connect(uint32_t, uint8_t, const std::string&,
                                                       std::chrono::milliseconds);
  void Start();
  void readLoop();
  base::Status send(std::span<const uint8_t> packet) ABSL_LOCKS_EXCLUDED(mu_);

  // Held for each send and while the socket is closed, so no send uses a descriptor number that
  // Close already released (and the system may have handed to another file).
  absl::Mutex mu_;
  const int fd_;  // the socket; released only by Close, under mu_
  bool open_ ABSL_GUARDED_BY(mu_) = true;
  int shmFD_ ABSL_GUARDED_BY(mu_);
  const bool ownsMapping_;
  std::thread reader_;  // started once by Start, joined by the first Close
  std::atomic<bool> closing_{false};
};

// Connects to the shim at `socket_path`, sends init with `key` and `format`, maps the shared
// buffer the shim names in its answer and starts the receiver task. The answer must come within
// `init_timeout`. Errors:
//   "socket: <err>", "connect <path>: <err>", "send init: <err>",
//   "recv init response (n=<bytes>): <err>" (also "... (n=0): no answer within 10 s"),
//   "open /dev/shm/qtfb_<n>: <err>", "mmap: <err>".
base::Result<std::unique_ptr<Client>> Connect(uint32_t key, uint8_t format,
                                              const std::string& socketPath = kDefaultSocketPath,
                                              std::chrono::milliseconds initTimeout = kInitTimeout);

}  // namespace qtfb
