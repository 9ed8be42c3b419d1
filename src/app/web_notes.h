// The calendar page's notes: when the user turned sharing on, a phone that gave the tablet's code
// sees the last 14 days' meetings with handwriting and each day's notes page, with a picture and
// a PDF of each.
//
//   GET  /notes                       the list with a session, else the code form
//   POST /notes (field "code")        a correct code starts a session (cookie) and goes to the list
//   GET  /notes/picture?m=ID | ?d=YYYY-MM-DD   PNG of one meeting's or day's handwriting
//   GET  /notes/pdf?m=ID | ?d=YYYY-MM-DD       its PDF
//
// With sharing off every one of these is "not found" and no session survives. Wrong codes count
// toward the page's own lockout (WebPage). A request draws at most one meeting or day, and only
// one of the days the list covers. The server (web_server.h) has already refused foreign Host
// headers and, for a POST, foreign origins.
//
// Thread-safety: Answer may run on many threads at once; nothing here holds a lock while it reads
// files or draws.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/time/time.h>

#include "app/web_session.h"
#include "notes/notes.h"

namespace app {

class WebPage;

// What the notes routes need of a request.
struct WebRequest {
  bool post = false;
  std::string path;     // without the query
  std::string meeting;  // query "m"
  std::string day;      // query "d"
  std::string cookie;   // the Cookie header
  std::string code;     // form field "code"
  std::string client;   // the client's address
};

struct WebReply {
  unsigned status = 200;
  std::string contentType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // beside the server's own
};

class WebNotes {
 public:
  // The days the list covers, today included.
  static constexpr int kDays = 14;

  struct Host {
    notes::Source source;
    WebPage* page = nullptr;  // the code and its lockout
    std::function<absl::Time()> now = [] { return absl::Now(); };
  };
  explicit WebNotes(Host host) : host_(std::move(host)), sessions_(host_.now) {}

  // Whether `path` is one of the notes routes (these answer it, whatever the method).
  static bool Handles(std::string_view path);
  WebReply Answer(const WebRequest& r);
  // Sharing was turned off: every session ends.
  void EndSessions() { sessions_.EndAll(); }
  const Sessions& SessionList() const { return sessions_; }

 private:
  WebReply List() const;
  WebReply CodeForm(std::string_view msg, unsigned status) const;
  WebReply File(const WebRequest& r, bool pdf);

  const Host host_;
  Sessions sessions_;
  notes::PictureCache pictures_;
};

// Page texts.
inline constexpr std::string_view kNotesOff =
    "Sharing notes is off. Turn it on on the tablet: Notebook & sync, Share notes on the calendar "
    "page.";
inline constexpr std::string_view kNotesNoSession =
    "Enter the code shown on the tablet to see the notes.";
inline constexpr std::string_view kNotesNone = "No handwriting in the last 14 days.";

}  // namespace app
