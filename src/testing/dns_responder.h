// A tiny DNS server on 127.0.0.1 for tests: answers every A query with one fixed IPv4 address
// and every other query with an empty answer, and counts the queries it received.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace testing_util {

// The constructor binds the socket and starts Serve on its own thread. The destructor sets stop_
// and joins, then closes the socket, so Serve never reads a closed descriptor.
class DnsResponder {
 public:
  explicit DnsResponder(std::string answer) : answer_(std::move(answer)) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // The thread starts last, once fd_ and port_ are set, because Serve reads fd_.
    thread_ = std::thread([this] { Serve(); });
  }
  ~DnsResponder() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  DnsResponder(const DnsResponder&) = delete;
  DnsResponder& operator=(const DnsResponder&) = delete;

  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  int Queries() const { return queries_; }

  // A local port where nothing listens (for a dead server).
  static std::string DeadAddress() {
    // Closing the socket frees the port it was given, so nothing listens there until something
    // else binds it.
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 20 ms timeout lets the loop recheck stop_, so the destructor's join waits at most
      // about that long.
      if (::poll(&p, 1, 20) <= 0) continue;
      unsigned char q[512];
      sockaddr_in from{};
      socklen_t flen = sizeof from;
      ssize_t n = ::recvfrom(fd_, q, sizeof q, 0, reinterpret_cast<sockaddr*>(&from), &flen);
      // Anything shorter than the 12-byte header is dropped without a reply or a count.
      if (n < 12) continue;
      size_t i = 12;
      while (i < static_cast<size_t>(n) && q[i] != 0) i += q[i] + 1;
      // The zero byte, the 2-byte type and the 2-byte class must all be present. For i = 16 the
      // question ends at 21.
      if (i + 5 > static_cast<size_t>(n)) continue;
      size_t qend = i + 5;
      // The query type is big-endian, and type 1 is A.
      bool isA = q[i + 1] == 0 && q[i + 2] == 1;
      ++queries_;
      unsigned char r[600];
      // Copying the header keeps the query ID in bytes 0-1, which the client matches the reply
      // against.
      std::copy(q, q + qend, r);
      size_t len = qend;
      // 0x81 0x80 marks a response with recursion desired and available and no error code.
      r[2] = 0x81;
      r[3] = 0x80;
      r[4] = 0, r[5] = 1;            // one question
      r[6] = 0, r[7] = isA ? 1 : 0;  // answers
      for (int k = 8; k < 12; ++k) r[k] = 0;
      if (isA) {
        const unsigned char rr[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
        std::copy(rr, rr + sizeof rr, r + len);
        len += sizeof rr;
        in_addr addr{};
        ::inet_pton(AF_INET, answer_.c_str(), &addr);
        // s_addr is already in network byte order, so it is copied as is.
        std::memcpy(r + len, &addr.s_addr, 4);
        len += 4;
      }
      ::sendto(fd_, r, len, 0, reinterpret_cast<sockaddr*>(&from), flen);
    }
  }

  std::string answer_;
  int fd_ = -1;
  int port_ = 0;
  // Atomic because the destructor writes it while Serve reads it on the other thread.
  std::atomic<bool> stop_{false};
  // Incremented by the server thread and read by the test through Queries.
  std::atomic<int> queries_{0};
  std::thread thread_;
};

}  // namespace testing_util
