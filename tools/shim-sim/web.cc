#include "web.h"

#include <sys/socket.h>

#include <charconv>
#include <chrono>
#include <string_view>

#include <fmt/format.h>
#include <httplib.h>

#include "pngenc/encode.h"
#include "simulator.h"

namespace shimsim {
namespace {

// The script polls /state every 150 ms and fetches a new PNG only when the version has changed and
// no load is pending. Pointer positions are scaled from the displayed size to panel pixels and
// clamped: a 500 px wide image of a 1000 px panel maps a click at 250 px to x=500.
constexpr char kPage[] = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>qtfb simulator</title>
<style>
  html, body { margin: 0; height: 100%; background: #333; color: #ddd; font: 13px sans-serif; }
  #bar { height: 24px; line-height: 24px; padding: 0 8px; }
  #wrap { height: calc(100% - 24px); display: flex; justify-content: center; align-items: start; }
  #screen { max-height: 100%; max-width: 100%; background: #fff; cursor: crosshair;
            touch-action: none; user-select: none; -webkit-user-drag: none; }
</style></head>
<body><div id="bar">connecting…</div>
<div id="wrap"><img id="screen" alt="panel" draggable="false"></div>
<script>
const img = document.getElementById('screen'), bar = document.getElementById('bar');
let W = 0, H = 0, shown = -1, loading = false, down = false, queue = Promise.resolve();
function point(e) {
  const r = img.getBoundingClientRect();
  const x = Math.floor((e.clientX - r.left) * W / r.width);
  const y = Math.floor((e.clientY - r.top) * H / r.height);
  return [Math.min(Math.max(x, 0), W - 1), Math.min(Math.max(y, 0), H - 1)];
}
function send(kind, e) {
  if (!W) return;
  const [x, y] = point(e);
  // One request after the other, so a release never overtakes its press.
  queue = queue.then(() => fetch('/input', {method: 'POST',
      body: new URLSearchParams({kind: kind, x: x, y: y})})).catch(() => {});
}
img.addEventListener('pointerdown', e => {
  if (e.button !== 0) return;
  e.preventDefault(); down = true; img.setPointerCapture(e.pointerId); send('press', e);
});
img.addEventListener('pointerup', e => { if (down) { down = false; send('release', e); } });
img.addEventListener('pointercancel', e => { if (down) { down = false; send('release', e); } });
async function poll() {
  try {
    const s = await (await fetch('/state', {cache: 'no-store'})).json();
    W = s.width; H = s.height;
    bar.textContent = (s.connected ? 'client connected' : 'waiting for a client') +
        ` · ${s.width}×${s.height} · ${s.updates} updates`;
    if (s.version !== shown && !loading) {
      loading = true;
      const next = new Image();
      next.onload = () => { img.src = next.src; shown = s.version; loading = false; };
      next.onerror = () => { loading = false; };
      next.src = '/screen.png?v=' + s.version;
    }
  } catch (err) { bar.textContent = 'simulator not reachable'; }
  setTimeout(poll, 150);
}
poll();
</script></body></html>
)html";

// Accepts only a string that is wholly a decimal int. Empty input, trailing text such as "12a",
// and out-of-range values all return false.
bool ParseInt(const std::string& s, int* out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

}  // namespace

base::Result<std::unique_ptr<WebServer>> WebServer::Start(Simulator& sim, int port) {
  std::unique_ptr<WebServer> w(new WebServer());
  w->server_ = std::make_unique<httplib::Server>();
  httplib::Server& srv = *w->server_;
  // /input needs only three short form fields, so request bodies are capped at 4096 bytes.
  srv.set_payload_max_length(4096);

  srv.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kPage, "text/html; charset=utf-8");
  });
  // Each request encodes the current frame afresh. Encoding favours speed because the page
  // refetches on every version change.
  srv.Get("/screen.png", [&sim](const httplib::Request&, httplib::Response& res) {
    auto rgb = sim.ScreenRGB();
    auto png = pngenc::EncodePNG(rgb, sim.Width(), sim.Height(), pngenc::Pixels::kRGB,
                                 pngenc::Favour::kSpeed);
    if (!png) {
      res.status = 500;
      res.set_content(png.error().message(), "text/plain");
      return;
    }
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::move(*png), "image/png");
  });
  srv.Get("/state", [&sim](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    // fmt writes bools as true/false, so the body is valid JSON.
    res.set_content(
        fmt::format(R"({{"version":{},"connected":{},"width":{},"height":{},"updates":{}}})",
                    sim.Version(), sim.Connected(), sim.Width(), sim.Height(), sim.UpdateCount()),
        "application/json");
  });
  srv.Post("/input", [&sim](const httplib::Request& req, httplib::Response& res) {
    int x = 0, y = 0;
    const std::string kind = req.get_param_value("kind");
    // Bounds are checked against the simulator's size at request time, so x equal to Width() is
    // rejected with 400.
    if (!ParseInt(req.get_param_value("x"), &x) || !ParseInt(req.get_param_value("y"), &y) ||
        x < 0 || y < 0 || x >= sim.Width() || y >= sim.Height() ||
        (kind != "press" && kind != "release")) {
      res.status = 400;
      res.set_content("want kind=press|release and x, y inside the panel\n", "text/plain");
      return;
    }
    // A failure from Press or Release is reported as 409 with the simulator's own message.
    auto s = kind == "press" ? sim.Press(x, y) : sim.Release(x, y);
    if (!s) {
      res.status = 409;
      res.set_content(s.error().message() + "\n", "text/plain");
      return;
    }
    res.set_content("ok\n", "text/plain");
  });

  // cpp-httplib's default also sets SO_REUSEPORT, so a second simulator on the same port would
  // start without error and take half of the taps; a taken port must fail instead.
  srv.set_socket_options([](int sock) {
    // Only SO_REUSEADDR is set, which still allows rebinding a port whose earlier sockets linger
    // in TIME_WAIT.
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });

  if (port == 0) {
    // Returns the port the OS chose, or a value of zero or below on failure.
    w->port_ = srv.bind_to_any_port("127.0.0.1");
    if (w->port_ <= 0) return base::Error("web page: cannot listen on 127.0.0.1", base::Code::kIO);
  } else {
    if (!srv.bind_to_port("127.0.0.1", port)) {
      return base::Error(fmt::format("web page: cannot listen on 127.0.0.1:{}", port),
                         base::Code::kIO);
    }
    w->port_ = port;
  }
  // srv is owned through server_, so its address stays the same when w is moved out as the result.
  w->thread_ = std::thread([&srv] { srv.listen_after_bind(); });
  // stop() only reaches a server that is already running, so Stop right after Start must not
  // find it still starting.
  while (!srv.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return w;
}

// The handlers hold sim by reference, so the server must stop before the Simulator goes away.
WebServer::~WebServer() { Stop(); }

void WebServer::Stop() {
  if (server_) server_->stop();
  // After the join, thread_ is no longer joinable, so the destructor's Stop after an explicit Stop
  // skips the join.
  if (thread_.joinable()) thread_.join();
}

}  // namespace shimsim
