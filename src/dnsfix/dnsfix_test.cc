/*
 * Tests address normalization, resolv.conf parsing, and the order servers builds from the
 * environment, the fallback and resolv.conf. It also tests the Resolver's rotation and dead-server
 * handling against local DNS responders on loopback addresses.
 */
#include "dnsfix/dnsfix.h"

#include <gtest/gtest.h>

#include "base/file.h"
#include "testing/dns_responder.h"
#include "testing/temp_dir.h"

namespace dnsfix {
namespace {

using V = std::vector<std::string>;

TEST(WithPort, Forms) {
  const std::pair<const char*, const char*> kCases[] = {
      {"", ""},
      {"192.0.2.1", "192.0.2.1:53"},
      {"192.0.2.1:5353", "192.0.2.1:5353"},
      {"fe80::1", "[fe80::1]:53"},
      {"[fe80::1]:5353", "[fe80::1]:5353"},
      {"[fe80::1]", "[fe80::1]:53"},
      {"dns.test", "dns.test:53"},
  };
  // Bracketed and unbracketed IPv6 both end as "[addr]:port", and a host name gets the default
  // port just like an IPv4 address.
  for (auto [in, want] : kCases) EXPECT_EQ(withPort(in), want) << in;
}

TEST(SystemServers, ResolvConfLines) {
  testing_util::TempDir dir;
  ASSERT_TRUE(base::WriteFile(dir / "resolv.conf",
                              "# a comment\n"
                              "search example.test\n"
                              "nameserver 192.168.1.1\n"
                              "nameserver fe80::1 # trailing comment\n"
                              "#nameserver 10.9.9.9\n"
                              "Nameserver 10.8.8.8\n"
                              "nameserver\n"
                              "  nameserver\t10.0.0.7;x\n"
                              "nameserver 10.0.0.3:5353\n"));
  EXPECT_EQ(systemServers(dir / "resolv.conf"),
            (V{"192.168.1.1:53", "[fe80::1]:53", "10.0.0.7:53", "10.0.0.3:5353"}));
  EXPECT_TRUE(systemServers(dir / "missing").empty());
}

TEST(Servers, FromEnvironmentAndResolvConf) {
  testing_util::TempDir dir;
  ASSERT_TRUE(
      base::WriteFile(dir / "resolv.conf", "nameserver 192.168.1.1\nnameserver 10.0.0.2\n"));
  Settings s;
  s.fallback = {"198.51.100.1:53", "203.0.113.1:53"};
  s.resolvConf = dir / "resolv.conf";
  struct Case {
    std::optional<std::string> env;
    V want;
  };
  const Case kCases[] = {
      {"", V{"198.51.100.1:53", "203.0.113.1:53", "192.168.1.1:53", "10.0.0.2:53"}},
      {"  ", V{"198.51.100.1:53", "203.0.113.1:53", "192.168.1.1:53", "10.0.0.2:53"}},
      {"10.0.0.2, 10.0.0.3:5353", V{"10.0.0.2:53", "10.0.0.3:5353", "192.168.1.1:53"}},
      {"10.0.0.5,,10.0.0.5", V{"10.0.0.5:53", "10.0.0.5:53", "192.168.1.1:53", "10.0.0.2:53"}},
      {" System ", V{}},
      {"SYSTEM", V{}},
  };
  for (const Case& c : kCases) {
    s.env = c.env;
    EXPECT_EQ(servers(s), c.want) << *c.env;
  }
  // With no readable resolv.conf, only the fallback remains.
  s.env = "";
  s.resolvConf = dir / "missing";
  EXPECT_EQ(servers(s), (V{"198.51.100.1:53", "203.0.113.1:53"}));
}

TEST(Resolver, RotatesOverServers) {
  testing_util::DnsResponder a("127.0.0.11"), b("127.0.0.12"), c("127.0.0.13");
  std::atomic<uint64_t> rotation{0};
  Resolver r({a.Address(), b.Address(), c.Address()}, &rotation);
  V firsts;
  // Four lookups over three servers: the start index runs 0, 1, 2, 0. The test expects each
  // responder to answer with its own address, so the first addresses follow the rotation.
  for (int i = 0; i < 4; ++i) {
    auto got = r.Lookup("feeds.almara.test", base::Context::WithTimeout({}, absl::Seconds(10)));
    ASSERT_TRUE(got.has_value()) << got.error().message();
    firsts.push_back(got->front());
  }
  EXPECT_EQ(firsts, (V{"127.0.0.11", "127.0.0.12", "127.0.0.13", "127.0.0.11"}));
  // Each Lookup advances the counter exactly once.
  EXPECT_EQ(rotation.load(), 4u);
}

TEST(Resolver, SkipsDeadServerAndHonoursDeadline) {
  testing_util::DnsResponder live("127.0.0.21");
  std::atomic<uint64_t> rotation{0};
  // The dead server is first in the list; the live one still answers within the same lookup.
  Resolver r({testing_util::DnsResponder::DeadAddress(), live.Address()}, &rotation);
  auto got = r.Lookup("feeds.almara.test", base::Context::WithTimeout({}, absl::Seconds(10)));
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(*got, V{"127.0.0.21"});

  // Only dead servers: the caller's deadline ends the lookup.
  Resolver dead({testing_util::DnsResponder::DeadAddress()}, &rotation);
  // This resolver shares the counter with r; only the failure is checked, not the error's text.
  auto e = dead.Lookup("feeds.almara.test", base::Context::WithTimeout({}, absl::Seconds(2)));
  EXPECT_FALSE(e.has_value());
}

TEST(Override, AsksTheConfiguredServersOrNone) {
  testing_util::DnsResponder live("127.0.0.31");
  Settings s;
  s.resolvConf = "/nonexistent/resolv.conf";
  s.env = "system";
  // With resolv.conf missing, "system" gives nullptr, and a single address in env becomes the
  // whole list.
  EXPECT_EQ(Override(s), nullptr);
  s.env = live.Address();
  std::shared_ptr<const Resolver> r = Override(s);
  ASSERT_NE(r, nullptr);
  auto got = r->Lookup("feeds.almara.test", base::Context::WithTimeout({}, absl::Seconds(10)));
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(*got, V{"127.0.0.31"});
}

}  // namespace
}  // namespace dnsfix
