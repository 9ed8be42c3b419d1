// The application's side of the calendar-linking page: this run's code, the server, and what a
// change of the calendar list does on the tablet.

#include "app/app.h"
#include "app/web_notes.h"
#include "app/web_page.h"
#include "app/web_server.h"

namespace app {

base::Status App::StartWeb(const std::string& host, int port) {
  // The page owns the code and replaces it when too many wrong codes come in; the tablet shows
  // the page's current one.
  webPage_ = std::make_unique<WebPage>(WebPage::Host{
      .store = cfg.Store,
      .codeReplaced =
          [this] {
            {
              absl::MutexLock lock(&mu);
              web_.webCode = webPage_->Code();
            }
            Redraw();
          },
      .calendarsChanged = [this](bool startSync) { calendarsChanged(startSync); },
      .settingsChanged = [this] { SettingsChanged(); },
      // The linking box says how long changes are locked.
      .lockStarted = [this] { Redraw(); },
  });
  {
    absl::MutexLock lock(&mu);
    web_.webCode = webPage_->Code();
  }
  webNotes_ = std::make_unique<WebNotes>(WebNotes::Host{
      .source = {.store = cfg.Store, .libDir = cfg.LibDir, .device = cfg.Device},
      .page = webPage_.get(),
  });
  // The addresses shown on the tablet are IPv4 ones, so every IPv4 address is enough.
  base::Result<std::unique_ptr<WebServer>> server =
      WebServer::Start(*webPage_, host.empty() ? "0.0.0.0" : host, port, webNotes_.get());
  if (!server) return server.error();
  webServer_ = std::move(*server);
  absl::MutexLock lock(&mu);
  web_.webPort = webServer_->Port();
  web_.webHost = host == "0.0.0.0" ? "" : host;
  web_.webOn = true;
  return base::Ok();
}

void App::calendarsChanged(bool startSync) {
  {
    absl::MutexLock lock(&mu);
    ReloadEventsLocked();
    ProblemsFollowListLocked();
    if (startSync) startSyncLocked();
  }
  Redraw();
}

void App::SettingsChanged() {
  {
    absl::MutexLock lock(&mu);
    // The days the screens are on stay the same dates, now days of the new zone; the meeting on
    // the detail screen is re-expressed as the store re-expressed its own.
    const absl::TimeZone zone = cfg.Store->Loc;
    const auto sameDate = [&](base::Time& t) {
      if (!t.IsZero()) t = base::Time::FromCivil(absl::CivilSecond(t.Day()), zone);
    };
    sameDate(day);
    sameDate(calMonth);
    sameDate(draft_.draftDay);
    if (!meeting_.detail.Start.IsZero()) cal::ExpressIn(meeting_.detail, zone);
    ReloadEventsLocked();
  }
  Redraw();
}

}  // namespace app
