/*
 * Answers the notes routes of the calendar page. Answer checks the sharing setting first, then the
 * session cookie, and sends each request to the code form, the list or a file. A posted code is
 * checked by the page's CodeAccepted and, once accepted, starts a session whose token goes out as
 * a cookie. File accepts only one meeting or day within the kDays days ending today. HTML replies
 * are wrapped by Page in one shared style.
 */
#include "app/web_notes.h"

#include <fmt/format.h>

#include "app/web_page.h"
#include "base/ascii.h"
#include "cal/days.h"

namespace app {
namespace {

// A query value: everything but the unreserved characters percent-encoded.
std::string QueryEscape(std::string_view s) {
  // Each byte outside A–Z, a–z, 0–9 and -_.~ becomes %XX in upper-case hex: a space is %20 and the
  // two bytes of é are %C3%A9. Reading bytes as unsigned char keeps isalnum defined for bytes
  // above 127.
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

constexpr std::string_view kStyle =
    "body{font:16px/1.45 system-ui,-apple-system,'Segoe UI',Roboto,sans-serif;margin:0;"
    "color:#141414;background:#fff}main{max-width:640px;margin:0 auto;padding:16px}"
    "h1{font-size:24px;margin:8px 0 4px}h2{font-size:18px;margin:0}"
    ".note{border-top:1px solid #ddd;padding:14px 0}.when{color:#555;font-size:14px;margin:2px 0 "
    "8px}"
    "img{display:block;width:100%;height:auto;border:1px solid #ddd;border-radius:6px}"
    "a.pdf{display:inline-block;margin-top:8px;padding:6px 14px;border:1.5px solid #141414;"
    "border-radius:8px;color:#141414;text-decoration:none;font-weight:bold}"
    ".msg{padding:10px 12px;border-radius:8px;background:#fde8e8;margin:12px 0}"
    ".err{color:#a00}label{display:block;font-weight:bold;margin:12px 0 4px}"
    "input{width:100%;box-sizing:border-box;font-size:18px;padding:10px;border:1.5px solid #333;"
    "border-radius:8px}button{margin-top:12px;padding:10px 18px;font-size:16px;font-weight:bold;"
    "color:#fff;background:#141414;border:0;border-radius:8px}"
    ".warn{font-size:14px;color:#555}";

// The body is inserted as given, so callers escape its values before passing it.
std::string Page(std::string_view body) {
  return fmt::format(
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>Almara notes</title><style>{}</style></head><body><main>\n"
      "<h1>Almara notes</h1>\n{}</main></body></html>\n",
      kStyle, body);
}

WebReply Html(unsigned status, std::string body) {
  return {.status = status, .contentType = "text/html; charset=utf-8", .body = Page(body)};
}

WebReply Text(unsigned status, std::string_view text) {
  return {.status = status,
          .contentType = "text/plain; charset=utf-8",
          .body = std::string(text) + "\n"};
}

}  // namespace

// Matches /notes exactly or anything under /notes/, so /notesx is not a notes route.
bool WebNotes::Handles(std::string_view path) {
  return path == "/notes" || path.starts_with("/notes/");
}

WebReply WebNotes::Answer(const WebRequest& r) {
  if (!host_.source.store->ShareNotes()) {
    // Off means no notes at all; a session from before must not come back with the option.
    sessions_.EndAll();
    return Html(404, fmt::format("<p class=\"msg\">{}</p>\n", HtmlEscape(kNotesOff)));
  }
  const bool session = sessions_.Valid(CookieValue(r.cookie, kSessionCookie));
  if (r.path == "/notes") {
    if (r.post) {
      std::string msg;
      // Whitespace around the code, such as a pasted trailing space, is stripped before
      // CodeAccepted sees it.
      const std::string code(base::StripAsciiWhitespace(r.code));
      if (!host_.page->CodeAccepted(code, r.client, &msg)) return CodeForm(msg, 403);
      const std::string token = sessions_.Start();
      // An empty token means no session was made, which answers 500 rather than setting an empty
      // cookie.
      if (token.empty()) return CodeForm("The tablet could not start a session; try again.", 500);
      // Back to the list by GET, so reloading it does not send the code again.
      return {.status = 303,
              .contentType = "text/plain; charset=utf-8",
              .body = "See /notes\n",
              .headers = {{"Set-Cookie", SessionCookie(token)}, {"Location", "/notes"}}};
    }
    return session ? List() : CodeForm("", 200);
  }
  // Every sub-route needs a session, even an unknown one, which reaches 404 only after this check.
  if (!session) return Text(403, kNotesNoSession);
  if (r.path == "/notes/picture") return File(r, false);
  if (r.path == "/notes/pdf") return File(r, true);
  return Text(404, "Not found.");
}

WebReply WebNotes::CodeForm(std::string_view msg, unsigned status) const {
  std::string body;
  if (!msg.empty()) body += fmt::format("<p class=\"msg\">{}</p>\n", HtmlEscape(msg));
  body += fmt::format(
      "<p>{}</p>\n<form method=\"post\" action=\"/notes\">"
      "<label for=\"code\">Code shown on the tablet</label>"
      "<input id=\"code\" name=\"code\" inputmode=\"numeric\" maxlength=\"4\" required "
      "autocomplete=\"off\"><button type=\"submit\">Show notes</button></form>\n",
      HtmlEscape(kNotesNoSession));
  return Html(status, body);
}

// Passes the current time in the store's zone and kDays to notes::List. An entry that could not be
// read gets a section with its error and no links; the others get a lazily loaded picture and a
// PDF link sharing one query.
WebReply WebNotes::List() const {
  const notes::Source& src = host_.source;
  std::vector<notes::Entry> list = notes::List(src, base::Time(host_.now(), src.store->Loc), kDays);
  std::string body =
      "<p class=\"warn\">Shared from the tablet over the local network while sharing is on.</p>\n";
  if (list.empty()) body += fmt::format("<p>{}</p>\n", HtmlEscape(kNotesNone));
  for (const notes::Entry& e : list) {
    const bool meeting = e.kind == notes::Entry::Kind::kMeeting;
    if (!e.err.empty()) {
      body += fmt::format(
          "<section class=\"note\"><h2>{}</h2><p class=\"when\">{}</p>"
          "<p class=\"err\">Couldn't read the notes: {}</p></section>\n",
          meeting ? "Meeting notes" : "Notes", HtmlEscape(e.When()), HtmlEscape(e.err));
      continue;
    }
    // A meeting is addressed by m= and its key, a day by d=. After percent-encoding only letters,
    // digits, -_.~ and % remain, so the HTML escape that follows changes nothing: a&b becomes
    // m=a%26b.
    const std::string query = (meeting ? "m=" : "d=") + QueryEscape(e.Key());
    std::string when = e.When();
    if (meeting && !e.meeting.Source.empty()) when += " · " + e.meeting.Source;
    body += fmt::format(
        "<section class=\"note\"><h2>{0}</h2><p class=\"when\">{1}</p>"
        "<img src=\"/notes/picture?{2}\" alt=\"Handwriting: {0}\" loading=\"lazy\">"
        "<a class=\"pdf\" href=\"/notes/pdf?{2}\">PDF</a></section>\n",
        HtmlEscape(e.Title()), HtmlEscape(when), HtmlEscape(query));
  }
  return Html(200, body);
}

// The window runs from first to today, both day starts: with kDays 14 and today the 20th, first is
// AddDays(today, -13), the 7th.
WebReply WebNotes::File(const WebRequest& r, bool pdf) {
  const notes::Source& src = host_.source;
  const absl::TimeZone loc = src.store->Loc;
  const base::Time today = cal::DayStart(base::Time(host_.now(), loc), loc);
  const base::Time first = cal::AddDays(today, -(kDays - 1));
  // Only what the list can show: one meeting or one day of the last kDays days.
  std::optional<notes::Entry> entry;
  // Exactly one of m and d must be set; both, neither, or an unparseable day leave entry empty and
  // answer 404.
  if (!r.meeting.empty() && r.day.empty()) {
    entry = notes::FindMeeting(src, r.meeting, first, kDays);
  } else if (r.meeting.empty() && !r.day.empty()) {
    if (std::optional<absl::CivilDay> d = notes::ParseDay(r.day)) {
      const base::Time day = cal::DayStart(base::Time::FromCivil(absl::CivilSecond(*d), loc), loc);
      // A parsed day outside the window, such as tomorrow or 14 days ago, gives no entry.
      if (day >= first && day <= today)
        entry = notes::Entry{.kind = notes::Entry::Kind::kDay, .day = day};
    }
  }
  if (!entry) return Text(404, "No such notes.");
  base::Result<notes::Notes> n = notes::NotesFor(src, *entry);
  if (!n) {
    // Missing notes answer 404 like an unknown entry; any other read error is 500.
    if (n.error().Is(base::Code::kNotFound)) return Text(404, "No such notes.");
    return Text(500, "Couldn't read the notes: " + n.error().message());
  }
  if (pdf) {
    base::Result<std::string> bytes = notes::Pdf(*n);
    if (!bytes) return Text(500, "Couldn't make the PDF: " + bytes.error().message());
    // The file name holds only the date: a meeting's title stays out of the headers.
    const absl::CivilDay d = n->entry.day.Day();
    return {.status = 200,
            .contentType = "application/pdf",
            .body = *std::move(bytes),
            .headers = {{"Content-Disposition",
                         fmt::format("inline; filename=\"notes-{:04d}-{:02d}-{:02d}.pdf\"",
                                     d.year(), d.month(), d.day())}}};
  }
  // The cache hands out a shared pointer to a const string, so the reply body gets its own copy of
  // the bytes.
  base::Result<std::shared_ptr<const std::string>> png = pictures_.Get(*n);
  if (!png) return Text(500, "Couldn't draw the notes: " + png.error().message());
  return {.status = 200, .contentType = "image/png", .body = **png};
}

}  // namespace app
