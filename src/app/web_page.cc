#include "app/web_page.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

#include <absl/strings/ascii.h>
#include <absl/strings/match.h>
#include <fmt/format.h>
#include <openssl/crypto.h>

#include "base/ascii.h"
#include "base/time.h"
#include "base/utf8.h"
#include "cal/store.h"

namespace app {
namespace {

std::string Trimmed(std::string_view s) { return std::string(base::StripAsciiWhitespace(s)); }

}  // namespace

std::string NewWebCode() {
  // Rejection sampling keeps every code equally likely: 65536 - 65536 % 9000 values of a 16-bit
  // draw map evenly onto 0..8999.
  constexpr uint32_t kLimit = 65536 - 65536 % 9000;
  uint16_t r = 0;
  for (;;) {
    ssize_t n = ::getrandom(&r, sizeof r, 0);
    if (n == static_cast<ssize_t>(sizeof r) && r < kLimit) break;
    if (n < 0 && errno != EINTR && errno != EAGAIN) {
      // No random source at all (a kernel before getrandom): stay safe rather than predictable.
      // The page then refuses every code, since no four-digit code equals this one.
      return "unavailable";
    }
  }
  return std::to_string(1000 + r % 9000);
}

bool SameCode(std::string_view a, std::string_view b) {
  // Lengths are not secret (the code always has four digits); the digits are.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

namespace {

// The code point starting at s[i] and its length, or a length of 0 when the bytes there are not
// a valid, shortest-form UTF-8 sequence of a scalar value.
std::pair<char32_t, size_t> DecodeOne(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  if (c < 0x80) return {c, 1};
  size_t len;
  char32_t cp, min;
  if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return {0, 0};
  }
  if (i + len > s.size()) return {0, 0};
  for (size_t k = 1; k < len; ++k) {
    if ((b(k) & 0xC0) != 0x80) return {0, 0};
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
  return {cp, len};
}

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Unicode's white space (Zs and the line and paragraph separators) beyond ASCII's, which the
// form's trimming already took off.
bool IsSpace(char32_t c) {
  return c == ' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

}  // namespace

std::string_view TextProblem(std::string_view s) {
  char32_t first = 0, last = 0;
  for (size_t i = 0; i < s.size();) {
    auto [cp, len] = DecodeOne(s, i);
    if (len == 0) return kTextNotUTF8;
    if (i == 0) first = cp;
    last = cp;
    i += len;
  }
  for (size_t i = 0; i < s.size();) {
    auto [cp, len] = DecodeOne(s, i);
    if (IsControl(cp)) return kTextControl;
    i += len;
  }
  if (!s.empty() && (IsSpace(first) || IsSpace(last))) return kTextEdgeSpace;
  return {};
}

std::string WithoutUserInfo(std::string_view link) {
  const size_t scheme = link.find("://");
  if (scheme == std::string_view::npos) return std::string(link);
  const size_t start = scheme + 3;
  const size_t end = std::min(link.find_first_of("/?#", start), link.size());
  const size_t at = link.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(link);
  return std::string(link.substr(0, start)) + std::string(link.substr(start + at + 1));
}

WebPage::WebPage(Host host) : host_(std::move(host)), code_(host_.newCode()) {}

std::string WebPage::Code() const {
  absl::MutexLock lock(&mu_);
  return code_;
}

absl::Duration WebPage::Lockout() const {
  const absl::Time now = host_.now();
  absl::MutexLock lock(&mu_);
  absl::Duration longest = absl::ZeroDuration();
  for (const auto& [address, c] : clients_) longest = std::max(longest, c.lockedUntil - now);
  return longest;
}

void WebPage::ForgetClientsLocked(absl::Time now) {
  // An address is kept while it is locked or its wrong codes still count, and a day after, so
  // that a repeat offender's next lockout is longer.
  absl::erase_if(clients_, [&](const auto& kv) {
    const Client& c = kv.second;
    return now >= c.lockedUntil && now - c.lastSeen >= kMaxLockout;
  });
  while (clients_.size() >= kMaxClients) {
    auto oldest = clients_.end();
    for (auto it = clients_.begin(); it != clients_.end(); ++it) {
      if (now < it->second.lockedUntil) continue;
      if (oldest == clients_.end() || it->second.lastSeen < oldest->second.lastSeen) oldest = it;
    }
    if (oldest == clients_.end()) break;  // every one is locked: keep them all
    clients_.erase(oldest);
  }
}

bool WebPage::CodeAccepted(std::string_view code, const std::string& client, std::string* msg) {
  const absl::Time now = host_.now();
  bool replaced = false;
  bool locked = false;
  {
    absl::MutexLock lock(&mu_);
    auto found = clients_.find(client);
    if (found != clients_.end() && now < found->second.lockedUntil) {
      *msg = kMsgLockedOut;
      return false;
    }
    if (SameCode(code, code_)) return true;

    if (found == clients_.end()) {
      ForgetClientsLocked(now);
      found = clients_.try_emplace(client).first;
    }
    Client& c = found->second;
    c.lastSeen = now;
    while (!c.wrong.empty() && now - c.wrong.front() >= kWrongCodeWindow) c.wrong.pop_front();
    c.wrong.push_back(now);
    if (static_cast<int>(c.wrong.size()) >= kMaxWrongCodes) {
      c.wrong.clear();
      c.lockedUntil = now + c.nextLockout;
      c.nextLockout = std::min(c.nextLockout * 2, kMaxLockout);
      locked = true;
      *msg = kMsgLockedOut;
    } else {
      *msg = kMsgWrongCode;
    }

    while (!wrongAll_.empty() && now - wrongAll_.front() >= kAllWindow) wrongAll_.pop_front();
    wrongAll_.push_back(now);
    if (static_cast<int>(wrongAll_.size()) >= kMaxWrongCodesAll) {
      wrongAll_.clear();
      // A new code drawn as the first was, never the one that was being guessed.
      std::string next = host_.newCode();
      for (int tries = 0; next == code_ && tries < 16; ++tries) next = host_.newCode();
      code_ = std::move(next);
      replaced = true;
    }
  }
  if (replaced && host_.codeReplaced) host_.codeReplaced();
  if (locked && host_.lockStarted) host_.lockStarted();
  return false;
}

std::string WebPage::Answer(bool post, const WebForm& form, const std::string& client) {
  if (!post) return Render("", false);
  const std::string name = Trimmed(form.name);
  const std::string link = Trimmed(form.url);
  const std::string code = Trimmed(form.code);
  const std::string zone = Trimmed(form.timezone);
  const std::string weekStart = Trimmed(form.weekStart);
  const bool settings = form.op == "settings";
  // Text that is not UTF-8 is never echoed back: the page itself must stay valid UTF-8.
  const auto echo = [](const std::string& s) { return TextProblem(s) == kTextNotUTF8 ? "" : s; };
  const WebForm refill = settings ? WebForm{.timezone = echo(zone), .weekStart = echo(weekStart)}
                                  : WebForm{.name = echo(name), .url = echo(link)};
  std::string msg;
  bool err = true;
  if (!CodeAccepted(code, client, &msg)) {
    // Keep what was typed for an addition or the settings, so a mistyped code does not cost the
    // pasted link.
    return Render(msg, true, form.op == "remove" ? WebForm{} : refill);
  }
  if (settings) {
    ChangeSettings(zone, weekStart, &msg, &err);
    return Render(msg, err, err ? refill : WebForm{});
  }
  if (form.op == "remove") {
    Remove(name, &msg, &err);
  } else {
    Add(name, link, &msg, &err);
    if (err) return Render(msg, true, refill);
  }
  return Render(msg, err);
}

void WebPage::Add(const std::string& name, const std::string& link, std::string* msg, bool* err) {
  *err = true;
  if (name.empty()) {
    *msg = kMsgNoName;
    return;
  }
  if (std::string_view p = TextProblem(name); !p.empty()) {
    *msg = "The name " + std::string(p);
    return;
  }
  if (std::string_view p = TextProblem(link); !p.empty()) {
    *msg = "The link " + std::string(p);
    return;
  }
  const bool schemeOK =
      link.starts_with("https://") || link.starts_with("http://") || link.starts_with("webcal://");
  if (!schemeOK) {
    *msg = kMsgBadLink;
    return;
  }
  if (base::CountCodePoints(name) > kMaxName) {
    *msg = kMsgNameTooLong;
    return;
  }
  if (base::CountCodePoints(link) > kMaxLink) {
    *msg = kMsgLinkTooLong;
    return;
  }
  // Meetings made on the tablet carry the source "Local"; a linked calendar of that name would
  // make its meetings look like the tablet's own (editable, yet never deletable).
  bool taken = absl::EqualsIgnoreCase(name, "Local");
  base::Status st = host_.store->EditCalendars([&](std::vector<cal::Calendar>& list) {
    for (const cal::Calendar& c : list) {
      if (absl::EqualsIgnoreCase(c.Name, name)) taken = true;
    }
    if (taken) return false;
    list.push_back({.Name = name, .URL = link});
    return true;
  });
  if (taken) {
    *msg = "There's already a calendar called " + name + ".";
    return;
  }
  if (!st) {
    // The list was not written, so it did not change: saying "Added" would be untrue by the next
    // start.
    *msg = "Could not add " + name + ": " + st.error().message();
    return;
  }
  *msg = "Added " + name + ". The tablet is syncing it now.";
  *err = false;
  if (host_.calendarsChanged) host_.calendarsChanged(true);
}

void WebPage::Remove(const std::string& name, std::string* msg, bool* err) {
  *err = true;
  if (TextProblem(name) == kTextNotUTF8) {
    *msg = "The name " + std::string(kTextNotUTF8);
    return;
  }
  bool found = false;
  base::Status st = host_.store->EditCalendars([&](std::vector<cal::Calendar>& list) {
    size_t before = list.size();
    std::erase_if(list, [&](const cal::Calendar& c) { return c.Name == name; });
    found = list.size() != before;
    return found;
  });
  if (!found) {
    *msg = "There's no calendar called " + name + ".";
    return;
  }
  if (!st) {
    // The list was not written, so the calendar stays linked.
    *msg = "Could not remove " + name + ": " + st.error().message();
    return;
  }
  *msg = "Removed " + name + ".";
  *err = false;
  if (host_.calendarsChanged) host_.calendarsChanged(false);
}

void WebPage::ChangeSettings(const std::string& zone, const std::string& weekStart,
                             std::string* msg, bool* err) {
  *err = true;
  // Only the zones the program carries: a name the system alone knows may be gone on the next
  // start, and the page must never be a way to read the file system.
  if (!base::IsEmbeddedZone(zone)) {
    if (TextProblem(zone).empty() && zone.size() <= 64) {
      *msg = "There's no time zone called " + zone + std::string(kMsgPickZone);
    } else {
      *msg = kMsgNoSuchZone;
    }
    return;
  }
  cal::Weekday first;
  if (absl::EqualsIgnoreCase(weekStart, "monday")) {
    first = cal::Weekday::kMonday;
  } else if (absl::EqualsIgnoreCase(weekStart, "sunday")) {
    first = cal::Weekday::kSunday;
  } else {
    *msg = kMsgBadWeekStart;
    return;
  }
  base::Status st = host_.store->SetSettings({.Timezone = zone, .FirstDay = first});
  if (!st) {
    // Nothing changed: the tablet keeps the zone it had, and says so here.
    *msg = "Could not save the settings: " + st.error().message();
    return;
  }
  *msg = fmt::format("Saved. The tablet shows meetings in {} time, weeks starting on {}.", zone,
                     first == cal::Weekday::kSunday ? "Sunday" : "Monday");
  *err = false;
  if (host_.settingsChanged) host_.settingsChanged();
}

}  // namespace app
