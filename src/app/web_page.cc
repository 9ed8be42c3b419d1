#include "app/web_page.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

#include <absl/strings/ascii.h>
#include <absl/strings/match.h>
#include <openssl/crypto.h>

#include "base/ascii.h"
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

WebPage::WebPage(Host host) : host_(std::move(host)) {}

bool WebPage::CodeAccepted(std::string_view code, std::string* msg) {
  const std::string want = host_.code ? host_.code() : std::string();
  const absl::Time now = host_.now();
  absl::MutexLock lock(&mu_);
  if (now < lockedUntil_) {
    *msg = kMsgLockedOut;
    return false;
  }
  if (!want.empty() && SameCode(code, want)) return true;
  while (!wrongCodes_.empty() && now - wrongCodes_.front() >= kWrongCodeWindow) {
    wrongCodes_.pop_front();
  }
  wrongCodes_.push_back(now);
  if (static_cast<int>(wrongCodes_.size()) >= kMaxWrongCodes) {
    wrongCodes_.clear();
    lockedUntil_ = now + kLockout;
    *msg = kMsgLockedOut;
  } else {
    *msg = kMsgWrongCode;
  }
  return false;
}

std::string WebPage::Answer(bool post, const WebForm& form) {
  if (!post) return Render("", false);
  const std::string name = Trimmed(form.name);
  const std::string link = Trimmed(form.url);
  const std::string code = Trimmed(form.code);
  std::string msg;
  bool err = true;
  if (!CodeAccepted(code, &msg)) {
    // Keep what was typed for an addition, so a mistyped code does not cost the pasted link.
    return Render(msg, true, form.op == "remove" ? WebForm{} : WebForm{"", name, link, ""});
  }
  if (form.op == "remove") {
    Remove(name, &msg);
    err = false;
  } else {
    Add(name, link, &msg, &err);
    if (err) return Render(msg, true, WebForm{"", name, link, ""});
  }
  return Render(msg, err);
}

void WebPage::Add(const std::string& name, const std::string& link, std::string* msg, bool* err) {
  *err = true;
  const bool schemeOK =
      link.starts_with("https://") || link.starts_with("http://") || link.starts_with("webcal://");
  if (name.empty() || !schemeOK) {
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

void WebPage::Remove(const std::string& name, std::string* msg) {
  base::Status st = host_.store->EditCalendars([&](std::vector<cal::Calendar>& list) {
    size_t before = list.size();
    std::erase_if(list, [&](const cal::Calendar& c) { return c.Name == name; });
    return list.size() != before;
  });
  if (!st) {
    // The list was not written, so the calendar stays linked.
    *msg = "Could not remove " + name + ": " + st.error().message();
    return;
  }
  *msg = "Removed " + name + ".";
  if (host_.calendarsChanged) host_.calendarsChanged(false);
}

}  // namespace app
