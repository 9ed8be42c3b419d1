// almara: the calendar and notebook app for reMarkable tablets. Start-up, the connection to the
// framebuffer shim, and the input loop that hands pen and touch contacts to the application.

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "app/leftovers.h"
#include "base/ascii.h"
#include "base/file.h"
#include "base/time.h"
#include "cal/store.h"
#include "certs/certs.h"
#include "cmd/almara/shim_display.h"
#include "cmd/almara/startup.h"
#include "cmd/fb_display.h"
#include "cmd/shim_connect.h"
#include "dnsfix/dnsfix.h"
#include "library/library.h"
#include "qtfb/client.h"
#include "qtfb/events.h"
#include "ui/screen.h"

namespace {

void Log(const std::string& message) {
  std::fprintf(stderr, "%s%s\n", almara::LogPrefix().c_str(), message.c_str());
}

[[noreturn]] void Fatal(const std::string& message) {
  Log(message);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  // Frames are 14 MB: keep such blocks in the heap instead of a fresh mapping each time, so a
  // redraw does not pay thousands of page faults for memory it just gave back.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
  base::InstallEmbeddedZoneDatabase();
  std::vector<std::string> args(argv + 1, argv + argc);
  base::Result<almara::Options> parsed = almara::ParseOptions(args);
  if (!parsed || parsed->help) {
    if (!parsed) std::fprintf(stderr, "%s\n", parsed.error().message().c_str());
    std::fputs(almara::Usage().c_str(), stderr);
    return parsed ? 0 : 2;
  }
  const almara::Options& opts = *parsed;

  // Start-up: panel, profile, network set-up, data folder, density.
  almara::Model model = almara::detectModel();
  auto panel = almara::PanelSize(model, opts.screen);
  if (!panel) Fatal(panel.error().message());
  const auto [width, height] = *panel;
  device::Device device = almara::ProfileFor(width, height);

  std::string dataDir = opts.data.empty() ? almara::DefaultDataDir(std::getenv("HOME")) : opts.data;
  // Feed requests verify servers against the root pool (built now, not during the first sync)
  // and resolve names through the DNS override when there is one.
  certs::Pool();
  cal::Store::Options storeOptions;
  storeOptions.fetch.configureTLS = certs::ConfigureTLS;
  // A first start takes the zone the tablet is set to.
  storeOptions.localZoneFile = "/etc/localtime";
  if (std::shared_ptr<const dnsfix::Resolver> dns = dnsfix::Override()) {
    storeOptions.fetch.resolve = [dns](const std::string& host, const base::Context& ctx) {
      return dns->Lookup(host, ctx);
    };
  }
  // The first frame does not wait for the cached feeds: the application reads them after it.
  storeOptions.deferFeeds = true;
  auto store = cal::Store::Open(dataDir, std::move(storeOptions));
  if (!store) {
    // A config.json that cannot be read stops the start; the log in the data folder is where a
    // person looking at the tablet's files finds why.
    std::string why = "data: " + store.error().message();
    // Best effort: Fatal writes the same reason to standard error in any case.
    (void)base::WriteFile(dataDir + "/almara.log", almara::LogPrefix() + why + "\n");
    Fatal(why);
  }

  // For desktop runs the library folder can be pointed elsewhere; on the tablet it is fixed.
  const char* libOverride = std::getenv("ALMARA_LIBDIR");
  const std::string libDir = libOverride && *libOverride ? libOverride : library::kLibDir;
  // What a power cut or a kill left half-done: temporary files, a notebook install.
  app::CleanUpAtStart(**store, libDir);

  // The device's density unless the settings name one the toolkit honours.
  double density = almara::DefaultDensity(device);
  if (ui::Screen::DensityAllowed((*store)->Cfg.Density)) density = (*store)->Cfg.Density;
  const ui::Screen screen(width, height, density);

  // The connection phase.
  // Development only: a shim simulator on a socket of its own (tests of two checkouts at once).
  const char* socketOverride = std::getenv("ALMARA_QTFB_SOCKET");
  const std::string socketPath =
      socketOverride && *socketOverride ? socketOverride : qtfb::kDefaultSocketPath;
  auto client = cmd::ConnectShim(width, height, (*store)->Cfg.RefreshMode, socketPath);
  if (!client) Fatal(client.error().message());
  qtfb::Signal exitSignal;
  // A shim that shrinks the shared buffer under us ends the program with its reason, from
  // whichever thread was presenting, instead of a SIGBUS.
  cmd::fbDisplay presenter(**client, [](const base::Error& e) {
    Log(e.message());
    std::fflush(nullptr);
    std::_Exit(1);
  });
  almara::ShimDisplay display(presenter);

  app::Config cfg;
  cfg.Store = store->get();
  cfg.Device = device;
  cfg.screen = screen;
  cfg.LibDir = libDir;
  cfg.OnExit = [&exitSignal] { exitSignal.Close(); };
  cfg.Restart = library::Restart;
  std::unique_ptr<app::App> application = app::App::New(std::move(cfg), &display);
  if (const char* hits = std::getenv("ALMARA_HITS"); hits && *hits) {
    display.ShareHits(application.get(), hits);
  }
  // The page listens on every address; a desktop run or a test may pin it to one address and
  // port with ALMARA_WEB_ADDR=HOST:PORT (development only).
  auto [webHost, webPort] = almara::WebAddr(std::getenv("ALMARA_WEB_ADDR"));
  if (base::Status web = application->StartWeb(webHost, webPort); !web) {
    Log("calendar web page not started: " + web.error().message());
  }
  application->Start();

  const std::string profile = base::AsciiStrToUpper(device.Name);
  Log(fmt::format("almara: {}x{}, data in {}, {}", width, height, dataDir, profile));
  {
    base::Time now(absl::FromUnixSeconds(absl::ToUnixSeconds(absl::Now())), base::LocalZone());
    std::string line = almara::LogLine(base::FormatRFC3339(now), width, height, device, model,
                                       opts.screen, screen.Density());
    if (base::Status logged = base::WriteFile(dataDir + "/almara.log", line); !logged) {
      Log("almara.log not written: " + logged.error().message());
    }
  }

  // The input loop: contacts go to the application until the shim goes away or Exit is tapped.
  qtfb::Client& fb = **client;
  while (auto ev = fb.Input.Wait({&fb.Terminated, &exitSignal})) {
    if (ev->Type == 16 || ev->Type == 32) {
      application->Press(ev->X, ev->Y);
    } else if (ev->Type == 17 || ev->Type == 33) {
      application->Touch(ev->X, ev->Y);
    }
  }
  // Background tasks may still be presenting: the presenter stops before the shared buffer goes.
  cmd::CloseShim(presenter, fb);
  // Background syncs are not waited for: leave without running destructors.
  std::fflush(nullptr);
  std::_Exit(0);
}
