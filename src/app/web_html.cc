// The page's HTML. Every value that comes from a request or the store goes through HtmlEscape,
// whether it lands in text or in an attribute value.
#include <string>
#include <string_view>
#include <vector>

#include <absl/strings/match.h>
#include <fmt/format.h>

#include "app/app.h"
#include "app/web_page.h"
#include "base/time.h"
#include "base/utf8.h"
#include "cal/store.h"

namespace app {
namespace {

// The fixed opening of every page: doctype, head with the styles, heading and intro paragraph.
// Render copies it first, appends the rest, and closes body and html itself.
constexpr std::string_view kHead = R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Almara calendars</title>
<style>
*{box-sizing:border-box}
body{font:16px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;max-width:640px;margin:0 auto;padding:16px;color:#111;background:#fff;overflow-wrap:anywhere}
h1{font-size:1.6em;margin:.4em 0}
h2{font-size:1.25em;margin:1.4em 0 .4em}
label{display:block;font-weight:bold;margin:.9em 0 .25em}
input,select{width:100%;font:inherit;padding:10px;border:1.5px solid #333;border-radius:8px;background:#fff;color:inherit}
button{font:inherit;font-weight:bold;color:#fff;background:#111;border:1.5px solid #111;border-radius:8px;padding:10px 18px;margin-top:1em;cursor:pointer}
button.plain{color:#111;background:#fff;margin-top:0}
.msg{background:#e3f6e5;border-radius:8px;padding:10px 14px;margin:1em 0}
.msg.err{background:#fbe3e3}
ul{list-style:none;padding:0;margin:0}
li{display:flex;justify-content:space-between;align-items:center;gap:12px;padding:12px 0;border-bottom:1px solid #ddd}
li:first-child{border-top:1px solid #ddd}
.cal{min-width:0;flex:1}
.link{display:block;font-size:.8em;color:#666;word-break:break-all}
.status{display:block;font-size:.85em;color:#333}
.status.ok{color:#1b2a6b}
.status.err{color:#b3261e}
li form{display:flex;gap:6px;align-items:center;flex-shrink:0}
li input{width:80px}
</style>
</head>
<body>
<h1>Almara calendars</h1>
<p>Paste a calendar's private iCal (ICS) link to show its meetings on the tablet. In Google Calendar
it is the "Secret address in iCal format" in the calendar's settings; in iCloud, share the
calendar as a public calendar and copy its link; in Outlook, publish the calendar (Settings,
Shared calendars) and copy the ICS link.</p>
)";

// The add form, in three pieces around the name and link typed before a refusal.
constexpr std::string_view kAddForm1 = R"(<form method="post">
<input type="hidden" name="op" value="add">
<label for="name">Name</label>
<input id="name" name="name" placeholder="Work" required maxlength="40" value=")";
// kAddForm1 stops inside the name field's value attribute and kAddForm2 inside the link field's,
// so Render must put exactly one escaped value between each pair of pieces or the quotes and tags
// after it no longer match.
constexpr std::string_view kAddForm2 = R"(">
<label for="url">Calendar link</label>
<input id="url" name="url" placeholder="https://… .ics" required value=")";
// The code field is never refilled, so after a refusal the code is typed again. The piece ends by
// opening the list, which Render fills with one li per calendar and then closes.
constexpr std::string_view kAddForm3 = R"(">
<label for="code">Code shown on the tablet</label>
<input id="code" name="code" inputmode="numeric" maxlength="4" required autocomplete="off">
<button type="submit">Add calendar</button>
</form>
<h2>Linked calendars</h2>
<ul>
)";

}  // namespace

// Works byte by byte, so multi-byte UTF-8 passes through unchanged, and turns each of the five
// characters that can end text or a quoted attribute into an entity: a"<b becomes a&quot;&lt;b.
// The reserve is only the input's size; each entity grows the output past it.
std::string HtmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

namespace {

// The zone and the first weekday, after the list: a text field that suggests the zone names the
// program carries (a datalist, which phones offer without any script) and a choice of two days.
// After a refusal it holds what was sent.
void SettingsForm(std::string& out, const cal::Store::Settings& current, const WebForm& refill) {
  // After a refusal the sent value is shown; an empty field falls back to the store's setting.
  const std::string zone = refill.timezone.empty() ? current.Timezone : refill.timezone;
  // Any sent value other than sunday, in any case, such as Monday or an unknown word, shows Monday
  // selected.
  const bool sunday = refill.weekStart.empty() ? current.FirstDay == cal::Weekday::kSunday
                                               : absl::EqualsIgnoreCase(refill.weekStart, "sunday");
  out += R"(<h2>Settings</h2>
<form method="post">
<input type="hidden" name="op" value="settings">
<label for="timezone">Time zone</label>
<input id="timezone" name="timezone" list="zones" required autocomplete="off" spellcheck="false" autocapitalize="off" value=")";
  out += HtmlEscape(zone);
  out += "\">\n<datalist id=\"zones\">";
  for (const char* name : base::EmbeddedZoneNames()) {
    out += "<option value=\"";
    out += HtmlEscape(name);
    out += "\">";
  }
  out += R"(</datalist>
<label for="weekStart">Weeks start on</label>
<select id="weekStart" name="weekStart">)";
  out +=
      sunday
          ? R"(<option value="monday">Monday</option><option value="sunday" selected>Sunday</option>)"
          : R"(<option value="monday" selected>Monday</option><option value="sunday">Sunday</option>)";
  // This code field has its own id so its label does not point at the add form's, while both post
  // the field name code.
  out += R"(</select>
<label for="settingsCode">Code shown on the tablet</label>
<input id="settingsCode" name="code" inputmode="numeric" maxlength="4" required autocomplete="off">
<button type="submit">Save settings</button>
</form>
)";
}

}  // namespace

// Links of up to 48 bytes after WithoutUserInfo are shown whole. A longer one keeps the text
// before the position BoundaryAtOrBefore gives for byte 40, so a 100-byte link shows at most 40
// bytes plus an ellipsis.
std::string Short(std::string_view whole) {
  const std::string link = WithoutUserInfo(whole);
  if (link.size() <= 48) return link;
  return link.substr(0, base::BoundaryAtOrBefore(link, 40)) + "…";
}

// Every status entry is walked and the last one with this calendar's name wins. With none the text
// stays Not synced yet with the default kind, which Render styles as a plain status.
CalendarStatus StatusOf(const cal::Calendar& c, const std::vector<cal::SourceStatus>& statuses,
                        const base::Time& now) {
  CalendarStatus out{.text = "Not synced yet"};
  for (const cal::SourceStatus& s : statuses) {
    if (s.Name != c.Name) continue;
    if (s.OK) {
      out = {CalendarStatus::kSynced,
             fmt::format("{} events · synced {}", s.Events, ago(s.When, now))};
    } else {
      out = {CalendarStatus::kProblem, "Problem: " + s.Error};
    }
  }
  if (out.kind == CalendarStatus::kProblem && !c.URL.empty()) {
    // Our own error texts name no link, but a feed's or a library's might quote it: a private
    // link is shown only shortened, here as everywhere.
    const std::string shown = Short(c.URL);
    // Both the link as stored and its form without user info are searched, since an error text may
    // quote either.
    for (const std::string& whole : {c.URL, WithoutUserInfo(c.URL)}) {
      // The search resumes just past the inserted short text; when the link is short enough that
      // shown equals whole, this keeps the loop from finding the same place forever.
      for (size_t at = out.text.find(whole); at != std::string::npos;
           at = out.text.find(whole, at + shown.size())) {
        out.text.replace(at, whole.size(), shown);
      }
    }
  }
  return out;
}

// Builds the whole page in one string on every call. The calendar list, statuses and clock are
// read from the store once at the start, so every row is drawn against the same values.
std::string WebPage::Render(std::string_view msg, bool err, const WebForm& refill) const {
  std::vector<cal::Calendar> cals = host_.store->Calendars();
  const std::vector<cal::SourceStatus> statuses = host_.store->Status().second;
  const base::Time now = host_.store->Now();
  std::string out(kHead);
  if (!msg.empty()) {
    out += err ? R"(<div class="msg err">)" : R"(<div class="msg">)";
    out += HtmlEscape(msg);
    out += "</div>\n";
  }
  out += kAddForm1;
  out += HtmlEscape(refill.name);
  out += kAddForm2;
  out += HtmlEscape(refill.url);
  out += kAddForm3;
  // Each row's remove form sends the escaped name in a hidden field with its own code field, so a
  // calendar is removed by name.
  for (const cal::Calendar& c : cals) {
    const std::string name = HtmlEscape(c.Name);
    const CalendarStatus status = StatusOf(c, statuses, now);
    const char* kind = status.kind == CalendarStatus::kSynced    ? "status ok"
                       : status.kind == CalendarStatus::kProblem ? "status err"
                                                                 : "status";
    out += "<li><div class=\"cal\"><b>" + name + "</b><span class=\"link\">" +
           HtmlEscape(Short(c.URL)) + "</span><span class=\"" + kind + "\">" +
           HtmlEscape(status.text) + "</span></div>";
    out +=
        "<form method=\"post\"><input type=\"hidden\" name=\"op\" value=\"remove\">"
        "<input type=\"hidden\" name=\"name\" value=\"" +
        name +
        "\">"
        "<input name=\"code\" inputmode=\"numeric\" maxlength=\"4\" placeholder=\"code\" "
        "required autocomplete=\"off\" aria-label=\"Code\">"
        "<button class=\"plain\" type=\"submit\">Remove</button></form></li>\n";
  }
  if (cals.empty()) out += "<li>None yet.</li>\n";
  out += "</ul>\n";
  SettingsForm(out, host_.store->CurrentSettings(), refill);
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace app
