// The DNS override: every host name the program resolves goes to a fixed list of name servers
// (by default two public resolvers, then the servers of /etc/resolv.conf), asked by the
// program's own DNS client. "ALMARA_DNS" replaces the public resolvers with the user's list
// ("10.0.0.2, 10.0.0.3:5353") or, set to "system", switches the override off.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace dnsfix {

struct Settings {
  // The built-in public resolvers, of two different providers.
  std::vector<std::string> fallback = {"1.1.1.1:53", "9.9.9.9:53"};
  std::string resolvConf = "/etc/resolv.conf";
  // The "ALMARA_DNS" text; nullopt reads the environment.
  std::optional<std::string> env;
};

// "host:port" of a server: "192.0.2.1" -> "192.0.2.1:53", "fe80::1" -> "[fe80::1]:53"; text
// that already has a port is kept; empty stays empty.
std::string withPort(std::string_view server);

// The nameserver lines of a resolv.conf file, in file order; empty when it cannot be read.
std::vector<std::string> systemServers(const std::string& path);

// The servers the override asks, in order; empty means no override.
std::vector<std::string> servers(const Settings& settings);

// Resolves names by asking `servers`. Successive lookups start at successive servers of the
// list (one shared rotation counter), and each lookup tries every server at most once.
class Resolver {
 public:
  explicit Resolver(std::vector<std::string> servers, std::atomic<uint64_t>* rotation = nullptr);

  // Numeric addresses of `host`, IPv4 first. Honours ctx's deadline and cancellation.
  base::Result<std::vector<std::string>> Lookup(const std::string& host,
                                                const base::Context& ctx) const;

  const std::vector<std::string>& Servers() const { return servers_; }

 private:
  std::vector<std::string> servers_;
  std::atomic<uint64_t>* rotation_;
};

// Makes the C library's own lookups (getaddrinfo and the like) use only the sources built into
// it, /etc files and DNS, whatever /etc/nsswitch.conf names: on the tablet the program runs
// with the C library its package carries, and a name-service module of the tablet's system
// (built for its older C library) must never be loaded into it. Once per process.
void KeepLookupsBuiltIn();

// The override the defaults and the environment ask for, or nullptr when its server list is
// empty ("system": names resolve the system's way, through KeepLookupsBuiltIn's sources).
// Start-up builds it once and hands it to the feed requests.
std::shared_ptr<const Resolver> Override(const Settings& settings = Settings{});

}  // namespace dnsfix
