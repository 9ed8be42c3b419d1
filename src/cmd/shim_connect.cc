/*
 * Turns the start-up settings into a live shim connection, and ends it in the order the presenter
 * needs. ConnectShim connects, records the panel size on the client, rejects a shared buffer too
 * small for the panel, then sends the refresh-mode code. CloseShim stops the presenter before it
 * closes the client.
 */
#include "cmd/shim_connect.h"

#include <fmt/format.h>

namespace cmd {

uint32_t RefreshModeCode(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    // Only ASCII A–Z are lowered, and the whole name is then compared with no trimming.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower.empty() || lower == "ui") return 4;
  if (lower == "content") return 3;
  if (lower == "fast") return 1;
  return 0;
}

base::Status CheckShmSize(size_t shmBytes, int width, int height) {
  // The product is taken in size_t, so large panels cannot overflow int: 1620 x 2160 needs 6998400
  // bytes.
  const size_t need = static_cast<size_t>(width) * static_cast<size_t>(height) * 2;
  if (width > 0 && height > 0 && shmBytes >= need) return base::Ok();
  return base::Error(fmt::format("qtfb: shm is {} bytes but {}x{} needs {} — pass -screen WxH for "
                                 "this device",
                                 shmBytes, width, height, need),
                     base::Code::kInvalid);
}

base::Result<std::unique_ptr<qtfb::Client>> ConnectShim(int width, int height,
                                                        std::string_view refreshMode,
                                                        const std::string& socketPath,
                                                        std::chrono::milliseconds initTimeout) {
  auto client =
      qtfb::Connect(qtfb::KeyFromEnv(), qtfb::FormatFor(width, height), socketPath, initTimeout);
  if (!client) return base::Error::Wrap("qtfb: ", std::move(client).error());
  (*client)->Width = width;
  (*client)->Height = height;
  TRY(CheckShmSize((*client)->Shm.size(), width, height));
  // Only a closed socket makes this fail; the input loop then sees the connection end and the
  // program stops as it does whenever the shim goes away.
  (void)(*client)->SetRefreshMode(RefreshModeCode(refreshMode));
  return std::move(*client);
}

void CloseShim(fbDisplay& presenter, qtfb::Client& client) {
  // Stop must come first: it waits out any present under way, so no write lands in the shared
  // buffer after Close has unmapped it.
  presenter.Stop();
  client.Close();
}

}  // namespace cmd
