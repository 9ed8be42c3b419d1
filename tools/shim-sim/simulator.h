// A desktop stand-in for the tablet's framebuffer shim: serves the shim's socket protocol on a
// sequenced-packet Unix socket, lends clients a shared-memory frame buffer of the chosen panel
// size, keeps a "panel" image that changes only where clients ask for updates, records every
// message, and sends pen contacts. Tests link it directly; the shim-sim program wraps it with a
// web page and a scripted mode.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>

#include "base/error.h"
#include "qtfb/events.h"
#include "qtfb/wire.h"

namespace shimsim {

// Input types the simulator sends: a pen contact begins (16) and ends (17); touch contacts use
// 32 and 33.
inline constexpr int32_t kPenDown = 16;
inline constexpr int32_t kPenUp = 17;
inline constexpr int32_t kTouchDown = 32;
inline constexpr int32_t kTouchUp = 33;

struct Options {
  std::string socketPath = "/tmp/qtfb.sock";
  // Panel size; the shared buffer holds width x height RGB565 pixels.
  int width = 1620;
  int height = 2160;
  // Size announced in the init response; 0 announces the buffer's real size. A smaller value
  // lets a test offer a buffer too short for the panel.
  uint64_t announcedSize = 0;
};

// One update message as received: a full update, or a partial one with its rectangle.
struct Update {
  bool full = false;
  int x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const Update&, const Update&) = default;
};

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Panel sizes the simulator offers: 1620x2160, 954x1696 and 1404x1872.
bool SupportedPanel(int width, int height);

class Simulator {
 public:
  using Duration = std::chrono::milliseconds;
  using Packet = std::array<uint8_t, qtfb::wire::kSendSize>;

  // Creates the shared buffer (/dev/shm/qtfb_<n>, white), listens on opts.socket_path and serves
  // clients on a thread of its own until Stop. A stale socket file at the path is replaced; a
  // path where something still answers is an error. One client is served at a time: a new
  // connection replaces the previous client once it has sent init.
  static base::Result<std::unique_ptr<Simulator>> Start(const Options& opts);
  ~Simulator();  // Stop()
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Closes the client and the listening socket, removes the socket file and the shared buffer.
  void Stop();

  int Width() const { return width_; }
  int Height() const { return height_; }
  const std::string& SocketPath() const { return socketPath_; }
  int ShmNumber() const { return shmNumber_; }

  // --- connection ---
  // True once a client has finished the init exchange and is still connected.
  bool Connected() const;
  bool WaitConnected(Duration timeout) const;
  bool WaitDisconnected(Duration timeout) const;
  // Number of init exchanges so far, and the identifier and format code of the latest.
  int Inits() const;
  uint32_t key() const;
  uint8_t Format() const;

  // --- input to the client ---
  // Each fails when no client is connected.
  base::Status Press(int x, int y);    // pen contact begins
  base::Status Release(int x, int y);  // pen contact ends
  base::Status Tap(int x, int y);      // Press then Release
  base::Status SendInput(const qtfb::InputEvent& e);
  base::Status SendPacket(const qtfb::wire::RecvPacket& p);  // any packet, as is
  base::Status Terminate();  // the terminate message (type 3); the socket stays open
  void Disconnect();         // hangs up on the client; returns once it is dropped

  // --- screen ---
  // The panel: what the updates received so far have shown (RGB565 widened to 8 bits a
  // channel). Coordinates outside the panel read black.
  Rgb Pixel(int x, int y) const;
  uint16_t Pixel565(int x, int y) const;
  // The shared buffer as the client last wrote it, shown or not.
  uint16_t ShmPixel565(int x, int y) const;
  // The whole panel as packed RGB rows (width * 3 bytes each).
  std::vector<uint8_t> ScreenRGB() const;

  // --- records ---
  // Every update message since start, in order of arrival.
  std::vector<Update> Updates() const;
  size_t UpdateCount() const;
  // Waits until at least `n` updates were received; false on timeout.
  bool WaitForUpdates(size_t n, Duration timeout) const;
  // Refresh-mode codes received, in order, and the number of full-refresh requests.
  std::vector<uint32_t> RefreshModes() const;
  int FullRefreshRequests() const;
  // Every packet received after init, as sent (24 bytes; shorter packets are zero-filled).
  std::vector<Packet> Messages() const;
  // Grows on every change of the panel or the connection; the web page polls it.
  uint64_t Version() const;

 private:
  Simulator() = default;
  void Serve();
  void InitLocked(const Packet& p) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  void HandleLocked(const Packet& p) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  void ApplyLocked(int x, int y, int w, int h) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  void DropClientLocked() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  base::Status SendLocked(const qtfb::wire::RecvPacket& p) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  bool AwaitDisconnectedLocked(absl::Duration timeout) const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);

  int width_ = 0, height_ = 0;
  std::string socketPath_;
  uint64_t announced_ = 0;
  int listenFd_ = -1;
  int wakeFd_ = -1;  // eventfd that wakes the server thread for Stop
  int shmNumber_ = -1;
  std::string shmName_;
  uint8_t* shm_ = nullptr;
  size_t shmSize_ = 0;
  std::thread server_;

  // Waiters (WaitConnected, WaitForUpdates, ...) block on conditions over the state below,
  // which absl re-checks whenever the mutex is released.
  mutable absl::Mutex mu_;
  int clientFd_ ABSL_GUARDED_BY(mu_) = -1;  // the served client, past init
  bool stopped_ ABSL_GUARDED_BY(mu_) = false;
  int inits_ ABSL_GUARDED_BY(mu_) = 0;
  uint32_t key_ ABSL_GUARDED_BY(mu_) = 0;
  uint8_t format_ ABSL_GUARDED_BY(mu_) = 0;
  std::vector<uint16_t> panel_ ABSL_GUARDED_BY(mu_);
  std::vector<Update> updates_ ABSL_GUARDED_BY(mu_);
  std::vector<uint32_t> modes_ ABSL_GUARDED_BY(mu_);
  int fullRefreshes_ ABSL_GUARDED_BY(mu_) = 0;
  std::vector<Packet> messages_ ABSL_GUARDED_BY(mu_);
  uint64_t version_ ABSL_GUARDED_BY(mu_) = 0;
};

}  // namespace shimsim
