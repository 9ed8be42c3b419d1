// Lookups with c-ares against the override's server list.

#include <ares.h>
#include <arpa/inet.h>
#include <poll.h>

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "dnsfix/dnsfix.h"

namespace dnsfix {
namespace {

// The process-wide rotation counter shared by every lookup.
std::atomic<uint64_t> gRotation{0};

// Filled by OnAnswer. IPv4 and IPv6 are kept apart so Lookup can put IPv4 first.
struct Answer {
  bool done = false;
  int status = ARES_SUCCESS;
  std::vector<std::string> v4, v6;
};

void OnAnswer(void* arg, int status, int, struct ares_addrinfo* res) {
  auto* a = static_cast<Answer*>(arg);
  // done is set on every outcome, failure and cancellation included, because it is what ends
  // Lookup's loop.
  a->done = true;
  a->status = status;
  if (status != ARES_SUCCESS || !res) return;
  for (ares_addrinfo_node* n = res->nodes; n; n = n->ai_next) {
    char buf[INET6_ADDRSTRLEN] = {};
    if (n->ai_family == AF_INET) {
      auto* sa = reinterpret_cast<sockaddr_in*>(n->ai_addr);
      if (inet_ntop(AF_INET, &sa->sin_addr, buf, sizeof buf)) a->v4.push_back(buf);
    } else if (n->ai_family == AF_INET6) {
      auto* sa = reinterpret_cast<sockaddr_in6*>(n->ai_addr);
      if (inet_ntop(AF_INET6, &sa->sin6_addr, buf, sizeof buf)) a->v6.push_back(buf);
    }
  }
  // The result list belongs to the callback, so it is freed here once its addresses are copied
  // into strings.
  ares_freeaddrinfo(res);
}

// Owns a c-ares channel and destroys it on every return path out of the lookup block.
struct Channel {
  ares_channel ch = nullptr;
  ~Channel() {
    if (ch) ares_destroy(ch);
  }
};

}  // namespace

Resolver::Resolver(std::vector<std::string> servers, std::atomic<uint64_t>* rotation)
    : servers_(std::move(servers)), rotation_(rotation ? rotation : &gRotation) {}

base::Result<std::vector<std::string>> Resolver::Lookup(const std::string& host,
                                                        const base::Context& ctx) const {
  static std::once_flag once;
  // c-ares needs its library initialized before the first channel; call_once does this once per
  // process, even across threads.
  std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
  if (servers_.empty()) return base::Error("dns: no servers", base::Code::kNetwork);

  // Successive lookups start at successive servers; a dead one costs one attempt.
  const size_t n = servers_.size();
  // fetch_add returns the old count, so the first server is old % n. With three servers and a
  // counter at 4, the order is servers 1, 2, 0.
  const uint64_t v = rotation_->fetch_add(1) + 1;
  std::string csv;
  for (size_t i = 0; i < n; ++i) {
    if (i) csv += ',';
    csv += servers_[(v - 1 + i) % n];
  }

  // Declared outside the channel's block so that it outlives the channel: destroying a channel
  // with a query pending still runs OnAnswer, which writes here.
  Answer answer;
  {
    Channel c;
    ares_options opts{};
    // ARES_OPT_NOROTATE makes c-ares keep the listed order, so the rotation above decides which
    // server is tried first.
    if (int rc = ares_init_options(&c.ch, &opts, ARES_OPT_NOROTATE); rc != ARES_SUCCESS) {
      // On failure the handle is cleared, so Channel's destructor does not destroy it.
      c.ch = nullptr;
      return base::Error(fmt::format("dns: {}", ares_strerror(rc)), base::Code::kNetwork);
    }
    if (int rc = ares_set_servers_ports_csv(c.ch, csv.c_str()); rc != ARES_SUCCESS) {
      return base::Error(fmt::format("dns: {}", ares_strerror(rc)), base::Code::kNetwork);
    }
    ares_addrinfo_hints hints{};
    hints.ai_family = AF_UNSPEC;
    ares_getaddrinfo(c.ch, host.c_str(), nullptr, &hints, OnAnswer, &answer);
    while (!answer.done) {
      if (ctx.Done()) {
        // Cancelling runs the pending callback before the error return, while answer is still in
        // scope.
        ares_cancel(c.ch);
        return base::Error(fmt::format("lookup {}: timed out", host), base::Code::kTimeout);
      }
      ares_socket_t socks[ARES_GETSOCK_MAXNUM];
      int bits = ares_getsock(c.ch, socks, ARES_GETSOCK_MAXNUM);
      pollfd fds[ARES_GETSOCK_MAXNUM];
      nfds_t nfds = 0;
      for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
        short events = 0;
        if (ARES_GETSOCK_READABLE(bits, i)) events |= POLLIN;
        if (ARES_GETSOCK_WRITABLE(bits, i)) events |= POLLOUT;
        if (events) fds[nfds++] = pollfd{socks[i], events, 0};
      }
      timeval max{0, 200 * 1000};  // wake up now and then to notice a cancelled context
      timeval tv{};
      timeval* t = ares_timeout(c.ch, &max, &tv);
      int ms = static_cast<int>(t->tv_sec * 1000 + t->tv_usec / 1000);
      int64_t left = absl::ToInt64Milliseconds(ctx.Remaining());
      // The wait is the smallest of c-ares's next timeout, the context's remaining time and 200
      // ms, floored at 0. For example, c-ares 1500 ms with 80 ms left gives 80.
      ms = static_cast<int>(std::clamp<int64_t>(std::min<int64_t>(ms, left), 0, 200));
      int ready = ::poll(fds, nfds, ms);
      if (ready <= 0) {
        ares_process_fd(c.ch, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // handles time-outs
        continue;
      }
      for (nfds_t i = 0; i < nfds; ++i) {
        // Errors and hang-ups are passed on as readable, so c-ares reads the socket and sees the
        // failure.
        ares_socket_t r =
            (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) ? fds[i].fd : ARES_SOCKET_BAD;
        ares_socket_t w = (fds[i].revents & POLLOUT) ? fds[i].fd : ARES_SOCKET_BAD;
        if (r != ARES_SOCKET_BAD || w != ARES_SOCKET_BAD) ares_process_fd(c.ch, r, w);
      }
    }
  }
  if (answer.status != ARES_SUCCESS) {
    return base::Error(fmt::format("lookup {}: {}", host, ares_strerror(answer.status)),
                       base::Code::kNetwork);
  }
  std::vector<std::string> out = std::move(answer.v4);
  out.insert(out.end(), answer.v6.begin(), answer.v6.end());
  // unique removes only adjacent repeats, so an address repeated elsewhere in the answer stays.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  // A successful reply with no IPv4 or IPv6 address still counts as an error.
  if (out.empty())
    return base::Error(fmt::format("lookup {}: no address", host), base::Code::kNetwork);
  return out;
}

}  // namespace dnsfix
