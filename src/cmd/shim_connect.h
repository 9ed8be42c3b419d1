// The shim side of the program's connection phase: connect with the panel's format code, check
// that the shared buffer holds the panel, and send the configured refresh mode.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "cmd/fb_display.h"
#include "qtfb/client.h"

namespace cmd {

// The shim's refresh-mode code for the configured name, compared case-insensitively:
// "ui" 4, "content" 3, "fast" 1, empty 4, anything else 0.
uint32_t RefreshModeCode(std::string_view name);

// OK when a shared buffer of `shm_bytes` holds width x height 2-byte pixels; otherwise the error
// "qtfb: shm is <n> bytes but <w>x<h> needs <m> — pass -screen WxH for this device".
base::Status CheckShmSize(size_t shmBytes, int width, int height);

// Connects to the shim at `socket_path` with the identifier from $QTFB_KEY and the panel's
// format code, sets the client's panel size, checks the shared buffer's size and sends the
// refresh-mode code for `refresh_mode` (its send result is not checked). Every error is a fatal
// start-up message: "qtfb: " + the Connect error (a shim silent for `init_timeout` after init
// too), or CheckShmSize's error.
base::Result<std::unique_ptr<qtfb::Client>> ConnectShim(
    int width, int height, std::string_view refreshMode,
    const std::string& socketPath = qtfb::kDefaultSocketPath,
    std::chrono::milliseconds initTimeout = qtfb::kInitTimeout);

// Ends the shim connection: stops the presenter first (waiting for a present under way, so no
// background task writes into the shared buffer or sends after this), then closes the client.
void CloseShim(fbDisplay& presenter, qtfb::Client& client);

}  // namespace cmd
