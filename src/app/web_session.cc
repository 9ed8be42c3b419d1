/*
 * Keeps live session tokens in a map from token to expiry time, guarded by one mutex and read
 * against the injected clock. Start mints a random hex token and makes room for it, first by
 * dropping expired entries and then by dropping the entry that expires soonest. Valid checks a
 * presented token against the map and the clock, and only Start prunes expired entries.
 * CookieValue pulls the token back out of a Cookie header, and SessionCookie builds the Set-Cookie
 * value that carries it.
 */
#include "app/web_session.h"

#include <openssl/rand.h>

#include <algorithm>

#include <fmt/format.h>

#include "base/ascii.h"

namespace app {

std::string Sessions::Start() {
  unsigned char bytes[16];
  // When the random source fails, nothing is added to the map and the caller gets the empty
  // string.
  if (RAND_bytes(bytes, sizeof bytes) != 1) return "";
  std::string token;
  // Each byte becomes two lowercase hex digits, so the 16 bytes give the 32 characters that Valid
  // demands.
  for (unsigned char b : bytes) token += fmt::format("{:02x}", b);
  const absl::Time now = now_();
  absl::MutexLock lock(&mu_);
  ForgetExpiredLocked(now);
  // Expired entries are gone by now, so this ends a live session only when 32 are still alive. The
  // loop stops at 31, which leaves room for the new token.
  while (expires_.size() >= kMaxSessions) {
    auto first = std::min_element(expires_.begin(), expires_.end(),
                                  [](const auto& a, const auto& b) { return a.second < b.second; });
    expires_.erase(first);
  }
  expires_[token] = now + kLifetime;
  return token;
}

bool Sessions::Valid(std::string_view token) const {
  // A token of the wrong length is turned away before the lock is taken and the token is copied
  // into a string.
  if (token.size() != 32) return false;
  const absl::Time now = now_();
  absl::MutexLock lock(&mu_);
  auto it = expires_.find(std::string(token));
  // A clock reading equal to the expiry already counts as expired, which matches the >= test in
  // ForgetExpiredLocked.
  return it != expires_.end() && now < it->second;
}

void Sessions::EndAll() {
  absl::MutexLock lock(&mu_);
  expires_.clear();
}

size_t Sessions::Count() const {
  absl::MutexLock lock(&mu_);
  return expires_.size();
}

void Sessions::ForgetExpiredLocked(absl::Time now) {
  absl::erase_if(expires_, [&](const auto& kv) { return now >= kv.second; });
}

std::string CookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    // When there is no ';', find gives npos, and min makes the pair the whole rest of the header.
    const size_t end = std::min(header.find(';'), header.size());
    std::string_view pair = base::StripAsciiWhitespace(header.substr(0, end));
    // For the last pair, end + 1 passes the size; the clamp empties the header so the loop ends.
    header.remove_prefix(std::min(end + 1, header.size()));
    const size_t eq = pair.find('=');
    // A pair without '=' is skipped. For example, "a=1; b=\"x\"" with name b yields x.
    if (eq == std::string_view::npos) continue;
    if (base::StripAsciiWhitespace(pair.substr(0, eq)) != name) continue;
    std::string_view value = base::StripAsciiWhitespace(pair.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
  }
  return "";
}

std::string SessionCookie(std::string_view token) {
  return fmt::format("{}={}; Max-Age={}; Path=/; HttpOnly; SameSite=Strict", kSessionCookie, token,
                     absl::ToInt64Seconds(Sessions::kLifetime));
}

}  // namespace app
