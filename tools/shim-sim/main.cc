// shim-sim: runs the framebuffer shim simulator with its web page on 127.0.0.1.
//
//   shim-sim [-socket PATH] [-screen WxH] [-port N] [-script]
//
// With -script, commands are read from standard input, one per line, and each is answered on
// standard output (see kScriptHelp); the program ends at end of input or "quit". Otherwise it
// runs until SIGINT or SIGTERM. Either way the socket file and the shared buffer are removed.
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "pngenc/encode.h"
#include "simulator.h"
#include "web.h"

namespace {

// Parses the command line into simulator options and a web port, starts the Simulator and then the
// WebServer on it, and blocks in sigwait until SIGINT or SIGTERM, then stops the web server before
// the simulator. In script mode a detached thread feeds each input line to Answer, which turns one
// command into one Simulator call and renders its result as a single reply. At end of input or
// "quit" that thread raises SIGTERM on its own process, so both modes share the same shutdown
// path.
constexpr char kUsage[] =
    "usage: shim-sim [-socket PATH] [-screen WxH] [-port N] [-script]\n"
    "  -socket PATH  socket to serve (default /tmp/qtfb.sock)\n"
    "  -screen WxH   panel: 1620x2160 (default), 954x1696 or 1404x1872\n"
    "  -port N       web page port on 127.0.0.1 (default 8766; 0 picks one)\n"
    "  -script       read commands from standard input (\"help\" lists them)\n";

constexpr char kScriptHelp[] =
    "commands: wait-connect [ms] | tap X Y | press X Y | release X Y | wait-updates N [ms] |\n"
    "  updates | pixel X Y | png FILE | state | refresh-modes | terminate | disconnect |\n"
    "  wait-disconnect [ms] | quit\n"
    "answers: one line \"ok ...\" or \"error ...\"; \"updates\" answers \"ok N\" then N lines\n"
    "  \"full\" or \"partial X Y W H\"\n";

// Accepts only a string that from_chars consumes entirely, so "12a" and "" fail while "-5" gives
// -5; on a partial parse such as "12a", *out may already hold 12 even though false is returned.
bool ParseInt(std::string_view s, int* out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

// Splits at the first 'x': "954x1696" gives 954 and 1696, while "954" or "954x" fails; whether the
// size is a supported panel is left to Simulator::Start.
bool ParseSize(std::string_view s, int* w, int* h) {
  size_t x = s.find('x');
  return x != std::string_view::npos && ParseInt(s.substr(0, x), w) && ParseInt(s.substr(x + 1), h);
}

std::string Answer(shimsim::Simulator& sim, const std::string& line) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  auto status = [](const base::Status& s) {
    return s ? std::string("ok") : "error " + s.error().message();
  };
  // Reads an optional millisecond count after the command; when nothing follows, v keeps the
  // default, so a bare "wait-connect" waits 10000 ms.
  auto ms = [&in](int def) {
    int v = def;
    in >> v;
    return std::chrono::milliseconds(v);
  };
  int x = 0, y = 0;
  if (cmd == "help") return "ok\n" + std::string(kScriptHelp);
  if (cmd == "wait-connect") return sim.WaitConnected(ms(10000)) ? "ok" : "error timeout";
  if (cmd == "wait-disconnect") return sim.WaitDisconnected(ms(10000)) ? "ok" : "error timeout";
  if (cmd == "tap" || cmd == "press" || cmd == "release") {
    // Both coordinates are required; they go to the client without being checked against the panel
    // size.
    if (!(in >> x >> y)) return "error want " + cmd + " X Y";
    if (cmd == "tap") return status(sim.Tap(x, y));
    return status(cmd == "press" ? sim.Press(x, y) : sim.Release(x, y));
  }
  if (cmd == "wait-updates") {
    size_t n = 0;
    if (!(in >> n)) return "error want wait-updates N [ms]";
    return sim.WaitForUpdates(n, ms(10000)) ? "ok" : "error timeout";
  }
  if (cmd == "updates") {
    auto ups = sim.Updates();
    std::string out = fmt::format("ok {}", ups.size());
    for (const auto& u : ups) {
      // For example, two updates render as "ok 2", "full" and "partial 500 600 11 41" on three
      // lines, so a reader takes N more lines after the first.
      out += u.full ? "\nfull" : fmt::format("\npartial {} {} {} {}", u.x, u.y, u.w, u.h);
    }
    return out;
  }
  if (cmd == "pixel") {
    if (!(in >> x >> y)) return "error want pixel X Y";
    // Coordinates outside the panel are not an error: Pixel reports them as black, giving "ok 0 0
    // 0".
    auto p = sim.Pixel(x, y);
    return fmt::format("ok {} {} {}", p.r, p.g, p.b);
  }
  if (cmd == "png") {
    std::string path;
    if (!(in >> path)) return "error want png FILE";
    auto png = pngenc::EncodePNG(sim.ScreenRGB(), sim.Width(), sim.Height(), pngenc::Pixels::kRGB,
                                 pngenc::Favour::kSpeed);
    if (!png) return "error " + png.error().message();
    // Any existing file is truncated; f.good() after the write catches both an unopenable path and
    // a failed write.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << *png;
    return f.good() ? "ok" : "error cannot write " + path;
  }
  if (cmd == "state") {
    return fmt::format("ok connected={} updates={} inits={} key={} format={}", sim.Connected(),
                       sim.UpdateCount(), sim.Inits(), sim.key(), sim.Format());
  }
  if (cmd == "refresh-modes") {
    std::string out = "ok";
    for (uint32_t m : sim.RefreshModes()) out += fmt::format(" {}", m);
    return out;
  }
  if (cmd == "terminate") return status(sim.Terminate());
  if (cmd == "disconnect") {
    sim.Disconnect();
    return "ok";
  }
  return "error unknown command \"" + cmd + "\"; try help";
}

}  // namespace

int main(int argc, char** argv) {
  shimsim::Options opts;
  int port = 8766;
  bool script = false;
  for (int i = 1; i < argc; i++) {
    std::string_view a = argv[i];
    if (a.starts_with("--")) a.remove_prefix(1);
    std::string_view value;
    bool hasValue = false;
    if (size_t eq = a.find('='); eq != std::string_view::npos) {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
      hasValue = true;
    }
    auto next = [&]() -> bool {
      // A value joined by '=' is used as is; otherwise the following argument is consumed, and a
      // missing one makes the option bad.
      if (hasValue) return true;
      if (i + 1 >= argc) return false;
      value = argv[++i];
      return true;
    };
    if (a == "-script") {
      script = true;
    } else if (a == "-socket" && next() && !value.empty()) {
      opts.socketPath = std::string(value);
    } else if (a == "-screen" && next() && ParseSize(value, &opts.width, &opts.height)) {
    } else if (a == "-port" && next() && ParseInt(value, &port) && port >= 0 && port < 65536) {
    } else {
      // Reached by an unknown option, a missing value, a value that fails to parse, or for -port a
      // value outside 0..65535; the empty branches above have already stored their result through
      // the parse calls.
      std::fprintf(stderr, "shim-sim: bad option %s\n%s", argv[i], kUsage);
      return 2;
    }
  }

  // Signals are taken by sigwait below, never by a handler, so every thread blocks them.
  sigset_t sigs;
  sigemptyset(&sigs);
  sigaddset(&sigs, SIGINT);
  sigaddset(&sigs, SIGTERM);
  // Must run before Simulator::Start and WebServer::Start create their threads, since new threads
  // inherit this mask; a thread that did not block the signals could receive one and end the
  // process through the default action.
  pthread_sigmask(SIG_BLOCK, &sigs, nullptr);

  auto sim = shimsim::Simulator::Start(opts);
  if (!sim) {
    std::fprintf(stderr, "shim-sim: %s\n", sim.error().message().c_str());
    return 1;
  }
  // The web server holds the simulator by reference, which is why it is stopped before the
  // simulator at the end.
  auto web = shimsim::WebServer::Start(**sim, port);
  if (!web) {
    std::fprintf(stderr, "shim-sim: %s\n", web.error().message().c_str());
    return 1;
  }
  std::fprintf(stderr, "shim-sim: %dx%d panel on %s, screen at %s\n", opts.width, opts.height,
               opts.socketPath.c_str(), (*web)->Url().c_str());

  if (script) {
    std::thread([&sim] {
      std::string line;
      // When the loop ends, the thread signals its own process with SIGTERM, so sigwait below
      // returns and the normal cleanup runs.
      while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        if (line.rfind("quit", 0) == 0) break;
        // std::endl flushes each reply, so a driver reading standard output sees it before it
        // sends the next command.
        std::cout << Answer(**sim, line) << std::endl;
      }
      ::kill(::getpid(), SIGTERM);
    }).detach();
  }
  int sig = 0;
  sigwait(&sigs, &sig);
  (*web)->Stop();
  (*sim)->Stop();
  return 0;
}
