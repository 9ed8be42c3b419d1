// The calendar-linking web page: a phone or computer on the tablet's network lists, adds and
// removes linked calendars. Every change must carry the four-digit code the tablet shows.
//
// WebPage is the page's logic (form handling, the code lockout, the HTML) without any HTTP; the
// server (web_server.h) feeds it requests. It knows its owner only through `Host`, so it can be
// tested without the application.
//
// Thread-safety: Answer may be called from many threads at once. The page's own mutex guards only
// the lockout bookkeeping and is never held while the store or the host is called; every change
// of the calendar list is one atomic Store::EditCalendars, so two requests never lose each
// other's change.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>
#include <absl/time/time.h>

namespace cal {
class Store;
}

namespace app {

// The page's fields as a request sent them (untrimmed).
struct WebForm {
  std::string op;
  std::string name;
  std::string url;
  std::string code;
};

class WebPage {
 public:
  struct Host {
    cal::Store* store = nullptr;
    // The code the tablet shows now.
    std::function<std::string()> code;
    // The calendar list changed; start a sync when asked.
    std::function<void(bool startSync)> calendarsChanged;
    // The clock of the lockout.
    std::function<absl::Time()> now = [] { return absl::Now(); };
  };

  // Limits of what the page accepts.
  static constexpr int kMaxName = 40;    // characters
  static constexpr int kMaxLink = 2048;  // characters
  // Request bodies; cpp-httplib itself caps urlencoded forms at 8 KiB, which still holds the
  // longest name and link even fully percent-encoded.
  static constexpr size_t kMaxBody = 64 * 1024;
  // kMaxWrongCodes wrong codes within kWrongCodeWindow refuse every change for kLockout.
  static constexpr int kMaxWrongCodes = 5;
  static constexpr absl::Duration kWrongCodeWindow = absl::Minutes(10);
  static constexpr absl::Duration kLockout = absl::Minutes(5);

  explicit WebPage(Host host);

  // The whole HTML page answering one request: a POST is handled as the form it carries, any
  // other request only shows the page.
  std::string Answer(bool post, const WebForm& form);
  // The page with the current calendar list and `msg` (empty for none) in the message box, in
  // the error style when `err`.
  std::string Render(std::string_view msg, bool err, const WebForm& refill = {}) const;

 private:
  // Whether a change may go ahead with `code`; on refusal fills the message.
  bool CodeAccepted(std::string_view code, std::string* msg);
  void Add(const std::string& name, const std::string& link, std::string* msg, bool* err);
  void Remove(const std::string& name, std::string* msg);

  const Host host_;
  absl::Mutex mu_;
  std::deque<absl::Time> wrongCodes_ ABSL_GUARDED_BY(mu_);  // within the window, oldest first
  absl::Time lockedUntil_ ABSL_GUARDED_BY(mu_) = absl::InfinitePast();
};

// Page texts.
inline constexpr std::string_view kMsgWrongCode =
    "That code doesn't match the one on the tablet (Notebook & sync screen).";
inline constexpr std::string_view kMsgLockedOut =
    "Too many wrong codes. Changes are locked for 5 minutes; try again later with the code "
    "shown on the tablet.";
inline constexpr std::string_view kMsgBadLink =
    "Give it a name and a link starting with https:// or webcal://";
inline constexpr std::string_view kMsgNameTooLong = "A name can be at most 40 characters long.";
inline constexpr std::string_view kMsgLinkTooLong =
    "A calendar link can be at most 2,048 characters long.";
inline constexpr std::string_view kMsgTooLarge = "That request is too large.";

// `s` made safe to insert into HTML text and into a quoted attribute value.
std::string HtmlEscape(std::string_view s);

// A link as the page shows it: whole when at most 48 bytes, otherwise its first 40 bytes (cut
// back to a whole character) followed by "…". Private links are shown only this way.
std::string Short(std::string_view link);

// The code of a run: four decimal digits, 1000 to 9999, from the system's cryptographic random
// source.
std::string NewWebCode();

// Compares two codes in time that does not depend on where they differ.
bool SameCode(std::string_view a, std::string_view b);

}  // namespace app
