// Sessions of the calendar page's notes: a correct code starts one, a cookie carries it. The
// notes are private handwriting served over plain HTTP, so a session is short, its token is
// unguessable and only the server knows which tokens are alive.
//
// Thread-safety: every method may be called from many threads at once (the server's).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <absl/base/thread_annotations.h>
#include <absl/container/flat_hash_map.h>
#include <absl/synchronization/mutex.h>
#include <absl/time/time.h>

namespace app {

// The cookie that carries a session's token.
inline constexpr std::string_view kSessionCookie = "almara_notes";

class Sessions {
 public:
  static constexpr absl::Duration kLifetime = absl::Minutes(10);
  // Sessions alive at once; a new one beyond this ends the one that expires first.
  static constexpr size_t kMaxSessions = 32;

  explicit Sessions(std::function<absl::Time()> now = [] { return absl::Now(); })
      : now_(std::move(now)) {}

  // A new session, alive for kLifetime: its token, 32 lowercase hexadecimal digits of 128 bits
  // from the cryptographic random source. Empty (no session) when that source fails.
  std::string Start() ABSL_LOCKS_EXCLUDED(mu_);
  // Whether `token` names a session that has not expired.
  bool Valid(std::string_view token) const ABSL_LOCKS_EXCLUDED(mu_);
  // Ends every session: their cookies are worth nothing from now on.
  void EndAll() ABSL_LOCKS_EXCLUDED(mu_);
  size_t Count() const ABSL_LOCKS_EXCLUDED(mu_);

 private:
  void ForgetExpiredLocked(absl::Time now) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);

  const std::function<absl::Time()> now_;
  mutable absl::Mutex mu_;
  absl::flat_hash_map<std::string, absl::Time> expires_ ABSL_GUARDED_BY(mu_);
};

// The value of cookie `name` in a Cookie header ("a=1; b=2"), or empty when it has none. Names
// compare exactly; a value in double quotes loses them.
std::string CookieValue(std::string_view header, std::string_view name);

// The Set-Cookie value that hands `token` to the browser: only for this site's own requests
// (SameSite=Strict), out of the page's scripts' reach (HttpOnly), for the session's lifetime.
std::string SessionCookie(std::string_view token);

}  // namespace app
