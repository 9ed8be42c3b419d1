// A shim simulator on a socket of the caller's, with the program's own presenter and display
// connected to it: what a benchmark needs to time a tap up to the partial update on the socket.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "cmd/almara/shim_display.h"
#include "cmd/fb_display.h"
#include "qtfb/client.h"
#include "shim-sim/simulator.h"

namespace testing_util {

struct ShimRig {
  std::unique_ptr<shimsim::Simulator> sim;
  std::unique_ptr<qtfb::Client> client;
  std::unique_ptr<cmd::fbDisplay> presenter;     // draws into `client`'s frame buffer
  std::unique_ptr<almara::ShimDisplay> display;  // the App's display, over `presenter`
};

inline base::Result<ShimRig> StartShimRig(const std::string& socketPath) {
  ShimRig rig;
  rig.sim = TRY(shimsim::Simulator::Start({.socketPath = socketPath}));
  rig.client = TRY(qtfb::Connect(qtfb::KeyFromEnv(), 3, socketPath));
  rig.presenter = std::make_unique<cmd::fbDisplay>(*rig.client);
  rig.display = std::make_unique<almara::ShimDisplay>(*rig.presenter);
  return rig;
}

}  // namespace testing_util
