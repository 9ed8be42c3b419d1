// The calendar-linking web page: a phone or computer on the tablet's network lists, adds and
// removes linked calendars. Every change must carry the four-digit code the tablet shows.
//
// WebPage is the page's logic (form handling, the code lockout, the HTML) without any HTTP; the
// server (web_server.h) feeds it requests. It knows its owner only through `Host`, so it can be
// tested without the application.
//
// Thread-safety: Answer and Code may be called from many threads at once. The page's own mutex
// guards the code and the lockout bookkeeping and is never held while the store or the host is
// called; every change
// of the calendar list is one atomic Store::EditCalendars, so two requests never lose each
// other's change.
#pragma once

#include <deque>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <absl/base/thread_annotations.h>
#include <absl/container/flat_hash_map.h>
#include <absl/synchronization/mutex.h>
#include <absl/time/time.h>

namespace base {
class Time;
}
namespace cal {
class Store;
struct Calendar;
struct SourceStatus;
}  // namespace cal

namespace app {

// The code of a run: four decimal digits, 1000 to 9999, from the system's cryptographic random
// source.
std::string NewWebCode();

// The page's fields as a request sent them (untrimmed).
struct WebForm {
  std::string op;
  std::string name;
  std::string url;
  std::string code;
  // The settings form's.
  std::string timezone;
  std::string weekStart;

  // The fields by their form names, for the server's form reader.
  static constexpr std::string_view kKeys[] = {"op",   "name",     "url",
                                               "code", "timezone", "weekStart"};
  static constexpr size_t kFieldCount = std::size(kKeys);
  std::string* Field(size_t i) {
    std::string* fields[] = {&op, &name, &url, &code, &timezone, &weekStart};
    return fields[i];
  }
};

class WebPage {
 public:
  struct Host {
    cal::Store* store = nullptr;
    // Draws a code; the page draws one at start and again whenever it replaces the code.
    std::function<std::string()> newCode = [] { return NewWebCode(); };
    // The code was replaced (the tablet must show the new one). Called without any lock held.
    std::function<void()> codeReplaced;
    // The calendar list changed; start a sync when asked.
    std::function<void(bool startSync)> calendarsChanged;
    // The zone or the first weekday changed (the store has them already).
    std::function<void()> settingsChanged;
    // An address was just locked out (the tablet says so). Called without any lock held.
    std::function<void()> lockStarted;
    // The clock of the lockouts.
    std::function<absl::Time()> now = [] { return absl::Now(); };
  };

  // Limits of what the page accepts.
  static constexpr int kMaxName = 40;    // characters
  static constexpr int kMaxLink = 2048;  // characters
  // Request bodies, whatever their transfer encoding; a form holding the longest name and link,
  // even fully percent-encoded, stays well below.
  static constexpr size_t kMaxBody = 64 * 1024;
  // kMaxWrongCodes wrong codes from one address within kWrongCodeWindow refuse that address's
  // changes for kLockout, doubled on each repeat up to kMaxLockout. Other addresses, the owner's
  // among them, go on.
  static constexpr int kMaxWrongCodes = 5;
  static constexpr absl::Duration kWrongCodeWindow = absl::Minutes(10);
  static constexpr absl::Duration kLockout = absl::Minutes(5);
  static constexpr absl::Duration kMaxLockout = absl::Hours(24);
  // kMaxWrongCodesAll wrong codes from all addresses together within kAllWindow replace the code,
  // so guessing from many addresses gains nothing.
  static constexpr int kMaxWrongCodesAll = 30;
  static constexpr absl::Duration kAllWindow = absl::Hours(1);
  // Addresses remembered for their lockouts; more are let go, oldest first, unless locked.
  static constexpr size_t kMaxClients = 4096;

  explicit WebPage(Host host);

  // The code the tablet shows now.
  std::string Code() const ABSL_LOCKS_EXCLUDED(mu_);

  // How much longer the longest running lockout of an address lasts; zero when none is locked.
  absl::Duration Lockout() const ABSL_LOCKS_EXCLUDED(mu_);

  // The whole HTML page answering one request from `client` (its address): a POST is handled as
  // the form it carries, any other request only shows the page.
  std::string Answer(bool post, const WebForm& form, const std::string& client = "")
      ABSL_LOCKS_EXCLUDED(mu_);
  // The page with the current calendar list and `msg` (empty for none) in the message box, in
  // the error style when `err`.
  std::string Render(std::string_view msg, bool err, const WebForm& refill = {}) const;
  // Whether a change from `client` may go ahead with `code`; on refusal fills the message. Every
  // wrong code, from the form or from the notes, counts toward the same lockout.
  bool CodeAccepted(std::string_view code, const std::string& client, std::string* msg)
      ABSL_LOCKS_EXCLUDED(mu_);

 private:
  struct Client {
    std::deque<absl::Time> wrong;  // within the window, oldest first
    absl::Time lockedUntil = absl::InfinitePast();
    absl::Duration nextLockout = kLockout;
    absl::Time lastSeen;
  };

  void ForgetClientsLocked(absl::Time now) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  void Add(const std::string& name, const std::string& link, std::string* msg, bool* err);
  void Remove(const std::string& name, std::string* msg, bool* err);
  void ChangeSettings(const std::string& zone, const std::string& weekStart, std::string* msg,
                      bool* err);

  const Host host_;
  mutable absl::Mutex mu_;
  std::string code_ ABSL_GUARDED_BY(mu_);
  absl::flat_hash_map<std::string, Client> clients_ ABSL_GUARDED_BY(mu_);
  std::deque<absl::Time> wrongAll_ ABSL_GUARDED_BY(mu_);  // within kAllWindow, oldest first
};

// Page texts.
inline constexpr std::string_view kMsgWrongCode =
    "That code doesn't match the one on the tablet (Notebook & sync screen).";
inline constexpr std::string_view kMsgLockedOut =
    "Too many wrong codes from this device. Changes from it are locked for a while; try again "
    "later with the code shown on the tablet.";
inline constexpr std::string_view kMsgNoName = "Give the calendar a name.";
inline constexpr std::string_view kMsgBadLink =
    "A calendar link must start with https://, http:// or webcal://";
inline constexpr std::string_view kMsgNameTooLong = "A name can be at most 40 characters long.";
inline constexpr std::string_view kMsgLinkTooLong =
    "A calendar link can be at most 2,048 characters long.";
inline constexpr std::string_view kMsgTooLarge = "That request is too large.";
inline constexpr std::string_view kMsgEncoding =
    "That request was sent compressed or encoded; send the form as it is.";
inline constexpr std::string_view kMsgOtherSite =
    "That change came from another web site and was refused. Open this page itself to make it.";
inline constexpr std::string_view kMsgBadWeekStart = "Weeks can start on Monday or Sunday.";
// After "There's no time zone called " and the name.
inline constexpr std::string_view kMsgPickZone = ". Pick one from the list.";
// For a zone field that is too long or not plain text to be repeated.
inline constexpr std::string_view kMsgNoSuchZone =
    "There's no such time zone. Pick one from the list.";
// What is wrong with a name's or a link's text ("The name " / "The link " goes before it).
inline constexpr std::string_view kTextNotUTF8 = "is not valid UTF-8 text.";
inline constexpr std::string_view kTextControl =
    "can't hold line breaks, tabs or other control characters.";
inline constexpr std::string_view kTextEdgeSpace = "can't begin or end with a space.";

// What is wrong with `s` as a stored name or link, one of the kText texts; empty when nothing.
// Refused: invalid UTF-8 (also overlong forms and surrogates), NUL and every C0 and C1 control
// character and DEL, and white space (any Unicode space) at either end.
std::string_view TextProblem(std::string_view s);

// `link` without the user information of its authority ("user:password@"), which must never be
// shown.
std::string WithoutUserInfo(std::string_view link);

// `s` made safe to insert into HTML text and into a quoted attribute value.
std::string HtmlEscape(std::string_view s);

// A link as the page shows it, without its user information: whole when at most 48 bytes,
// otherwise its first 40 bytes (cut back to a whole character) followed by "…". Private links
// are shown only this way.
std::string Short(std::string_view link);

// Compares two codes in time that does not depend on where they differ.
bool SameCode(std::string_view a, std::string_view b);

// The state of a linked calendar's last sync as the tablet words it under the calendar's name:
// "Not synced yet", "%d events · synced %s" (ago) or "Problem: " and the sync's error. The last
// status of the calendar's name counts. A problem text never carries the calendar's link: where
// one holds it, it is shown as Short shows it.
struct CalendarStatus {
  enum Kind { kNotSynced, kSynced, kProblem };
  Kind kind = kNotSynced;
  std::string text;
};
CalendarStatus StatusOf(const cal::Calendar& c, const std::vector<cal::SourceStatus>& statuses,
                        const base::Time& now);

}  // namespace app
