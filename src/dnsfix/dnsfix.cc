/*
 * Builds the list of name servers the override asks, and limits the C library's own lookups.
 * servers takes the user's comma list, or the built-in fallback when that list is blank, and
 * appends any resolv.conf servers not yet listed. Each entry is normalized by withPort. Override
 * turns a non-empty list into a Resolver.
 */
#include "dnsfix/dnsfix.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include <nss.h>

#include "base/ascii.h"

namespace dnsfix {
namespace {}  // namespace

std::string withPort(std::string_view s) {
  if (s.empty()) return {};
  std::string text(s);
  if (text.front() == '[') {
    size_t close = text.find(']');
    // A bracketed address followed by ':' already carries its port, so it is kept whole.
    if (close != std::string::npos && close + 1 < text.size() && text[close + 1] == ':') {
      return text;
    }
    if (close == text.size() - 1) return text + ":53";  // bracketed address without a port
  }
  // Outside brackets, one colon means host:port and none means a bare host. More than one means an
  // IPv6 address, which gets brackets: "fe80::1" has 2 colons and becomes "[fe80::1]:53".
  size_t colons = std::count(text.begin(), text.end(), ':');
  if (colons == 1) return text;
  if (colons == 0) return text + ":53";
  return "[" + text + "]:53";
}

std::vector<std::string> systemServers(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  if (!in) return out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > 64 * 1024) break;  // a file like that is not a resolver configuration
    // Text after '#' or ';' is a comment even mid-line. The keyword match is case-sensitive, so
    // "Nameserver" lines are skipped.
    size_t cut = line.find_first_of("#;");
    if (cut != std::string::npos) line.resize(cut);
    std::istringstream fields(line);
    std::string keyword, server;
    if (fields >> keyword >> server && keyword == "nameserver") {
      std::string s = withPort(server);
      if (!s.empty()) out.push_back(std::move(s));
    }
  }
  return out;
}

std::vector<std::string> servers(const Settings& settings) {
  std::string env;
  if (settings.env) {
    env = *settings.env;
  } else if (const char* e = std::getenv("ALMARA_DNS")) {
    env = e;
  }
  std::string_view value = base::StripAsciiWhitespace(env);
  // "system" in any case, after trimming, turns the override off even when resolv.conf lists
  // servers.
  if (base::EqualsIgnoreCase(value, "system")) return {};
  std::vector<std::string> list;
  if (!value.empty()) {
    size_t i = 0;
    while (true) {
      size_t j = value.find(',', i);
      // Empty fields between commas are dropped. Repeats within the user's list are kept; only
      // resolv.conf entries are checked against the list.
      std::string s = withPort(
          base::StripAsciiWhitespace(value.substr(i, j == std::string_view::npos ? j : j - i)));
      if (!s.empty()) list.push_back(std::move(s));
      if (j == std::string_view::npos) break;
      i = j + 1;
    }
  } else {
    list = settings.fallback;
  }
  for (std::string& s : systemServers(settings.resolvConf)) {
    if (std::find(list.begin(), list.end(), s) == list.end()) list.push_back(std::move(s));
  }
  return list;
}

void KeepLookupsBuiltIn() {
  static std::once_flag once;
  std::call_once(once, [] {
    __nss_configure_lookup("hosts", "files dns");
    __nss_configure_lookup("networks", "files dns");
    for (const char* db : {"passwd", "group", "services", "protocols"}) {
      __nss_configure_lookup(db, "files");
    }
  });
}

std::shared_ptr<const Resolver> Override(const Settings& settings) {
  // This runs even when the result is nullptr, so the "system" path also resolves only through
  // files and DNS.
  KeepLookupsBuiltIn();
  std::vector<std::string> list = servers(settings);
  if (list.empty()) return nullptr;
  return std::make_shared<const Resolver>(std::move(list));
}

}  // namespace dnsfix
