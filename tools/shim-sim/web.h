// The simulator's web page on 127.0.0.1: shows the live panel and turns mouse presses into pen
// contacts (press on mouse-down, release on mouse-up).
//   GET  /            the page
//   GET  /screen.png  the panel as PNG
//   GET  /state       {"version":N,"connected":bool,"width":W,"height":H,"updates":N}
//   POST /input       form fields kind=press|release, x, y (panel pixels)
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "base/error.h"

namespace httplib {
class Server;
}

namespace shimsim {

class Simulator;

class WebServer {
 public:
  // Serves `sim` (which must outlive the server) on 127.0.0.1:`port`; port 0 picks a free one.
  static base::Result<std::unique_ptr<WebServer>> Start(Simulator& sim, int port);
  ~WebServer();  // Stop()
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  void Stop();
  int Port() const { return port_; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  WebServer() = default;

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace shimsim
