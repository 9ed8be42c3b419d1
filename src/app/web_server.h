// Serves a WebPage over plain HTTP with cpp-httplib: every path and method answers with the page,
// a POST is handled as the page's form. Request bodies over WebPage::kMaxBody are refused with
// the page and a message.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"

namespace httplib {
class Server;
}

namespace app {

class WebPage;

class WebServer {
 public:
  // Listens on `host`:`port` (port 0 picks a free one) and serves `page`, which must outlive the
  // server, on a thread of its own. Fails when the address cannot be bound.
  static base::Result<std::unique_ptr<WebServer>> Start(WebPage& page, const std::string& host,
                                                        int port);
  ~WebServer();  // Stop()
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Stops serving and waits for the serving thread.
  void Stop();
  int Port() const { return port_; }

 private:
  WebServer() = default;

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

// The addresses under which a page on `port` can be reached from the network: "http://%s:%d" for
// every IPv4 address of every interface that is up and not loopback, in interface order. Empty
// when the interfaces cannot be listed.
std::vector<std::string> webAddresses(int port);

// One interface address as the system lists it; webAddresses picks from these.
struct InterfaceAddress {
  bool up = false;
  bool loopback = false;
  int family = 0;               // AF_INET or AF_INET6
  unsigned char addr[16] = {};  // 4 bytes for AF_INET, 16 for AF_INET6
};
std::vector<std::string> WebAddressesFrom(const std::vector<InterfaceAddress>& list, int port);

}  // namespace app
