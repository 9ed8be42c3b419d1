// Feeds arbitrary bytes to what the calendar page makes of a request's text: the checks of a
// name or link, the shortened link it shows, the zone names it accepts, the HTML escaping, the
// Host and Origin checks, the session cookie and the notes' day parameter.
// None may crash, and each keeps its promise on any input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "app/web_page.h"
#include "app/web_server.h"
#include "app/web_session.h"
#include "base/time.h"
#include "notes/notes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string_view problem = app::TextProblem(text);
  const std::string plain = app::WithoutUserInfo(text);
  if (plain.size() > text.size()) std::abort();
  const std::string shown = app::Short(text);
  if (shown.size() > 48 + 3) std::abort();
  // A valid text stays valid when shortened: the page never shows broken UTF-8 of its own making.
  if (problem != app::kTextNotUTF8 && app::TextProblem(shown) == app::kTextNotUTF8) std::abort();

  // The settings form's zone: only a name the program carries, never a path.
  if (base::IsEmbeddedZone(text) &&
      (text.empty() || text.front() == '/' || text.find("..") != std::string_view::npos)) {
    std::abort();
  }

  const std::string escaped = app::HtmlEscape(text);
  if (escaped.find_first_of("<>\"'") != std::string::npos) std::abort();

  if (app::HostAllowed(text, 8765) && text.find_first_of("/@ \t\r\n?#") != std::string_view::npos) {
    std::abort();
  }
  // A cookie's value is a piece of the header, never more.
  const std::string cookie = app::CookieValue(text, app::kSessionCookie);
  if (cookie.size() > text.size() ||
      (!cookie.empty() && text.find(cookie) == std::string_view::npos)) {
    std::abort();
  }
  // A day parameter is a real date written back the same way, or nothing.
  if (std::optional<absl::CivilDay> d = notes::ParseDay(text)) {
    const std::string again = fmt::format("{:04d}-{:02d}-{:02d}", d->year(), d->month(), d->day());
    if (again != text) std::abort();
  }

  // Three fields: the Host, the Origin and the Referer, separated by line breaks.
  const size_t a = text.find('\n');
  const size_t b = a == std::string_view::npos ? a : text.find('\n', a + 1);
  if (b != std::string_view::npos) {
    (void)app::SameOrigin(text.substr(0, a), text.substr(a + 1, b - a - 1), text.substr(b + 1));
  }
  return 0;
}
