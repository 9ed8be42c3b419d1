#!/usr/bin/env python3
"""The tablet package installed as the README tells a tablet owner, into a folder laid out like
the tablet's /home/root, and started the way the app loader starts it (the manifest's program,
arguments and working directory) against the shim simulator. Run by scripts/test-tablet inside
scripts/tablet-sandbox, where "hosts-file.tablet.test" is 127.0.0.1 and no other name resolves.

    install_test.py PACKAGE.tar.gz SHIM_SIM [SCREENSHOT.png]

Checks: the package's files and manifest; a first start creates the data folder outside the
package; name resolution with ALMARA_DNS=system through the C library the package carries (a
name from the hosts file syncs, an unknown name reports the short DNS text, with an nsswitch.conf
naming a module the package lacks); an update (old package folder removed, new one unpacked)
keeps the data folder byte for byte, and the app starts again on it; the launcher started by
hand, and the program started through the loader, without -data find the same data folder.
"""
import datetime
import hashlib
import http.server
import json
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import threading
import time

HOME = "/home/root"
PKG = HOME + "/xovi/exthome/appload/almara"
EMULATOR = os.environ.get("ALMARA_EMULATOR", "qemu-aarch64-static")
WAIT_MS = 120000  # emulated start-up on a busy machine takes seconds, not minutes

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def tree_digest(folder):
    """Every file under folder with its SHA-256, by relative path."""
    out = {}
    for dirpath, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(dirpath, name)
            with open(path, "rb") as f:
                out[os.path.relpath(path, folder)] = hashlib.sha256(f.read()).hexdigest()
    return out


class Feed(http.server.BaseHTTPRequestHandler):
    body = b""

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/calendar")
        self.send_header("Content-Length", str(len(Feed.body)))
        self.end_headers()
        self.wfile.write(Feed.body)

    def log_message(self, *args):
        pass


class Shim:
    """shim-sim in its scripted mode on the default socket path (private to the sandbox)."""

    def __init__(self, program):
        self.p = subprocess.Popen([program, "-script", "-port", "0"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)

    def ask(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()
        return self.p.stdout.readline().strip()

    def close(self):
        try:
            self.ask("quit")
        except (BrokenPipeError, OSError):
            pass
        self.p.wait(timeout=30)


def loader_start(root, manifest, env):
    """Starts the app as the app loader does: the manifest's application with its arguments in
    its working directory, /home/root mapped to the test's folder; the loader sets QTFB_KEY."""
    here = lambda p: root + p[len(HOME):] if p.startswith(HOME + "/") else p
    argv = [EMULATOR, here(manifest["application"])] + [here(a) for a in manifest["args"]]
    full = dict(os.environ, **manifest.get("environment", {}), **env)
    full.pop("LD_PRELOAD", None)
    full["QTFB_KEY"] = "1"
    return subprocess.Popen(argv, cwd=here(manifest["workingDirectory"]), env=full)


def launcher_start(root, env):
    """Starts the app by hand with the package's launcher, as the README's troubleshooting
    does, with no -data: it must pick the same data folder as the manifest."""
    launcher = root + PKG[len(HOME):] + "/almara"
    full = dict(os.environ, **env, HOME=root, ALMARA_EMULATOR=EMULATOR, QTFB_KEY="1")
    return subprocess.Popen([launcher], cwd=root, env=full)


def run_once(root, manifest, shim_program, env, until=None, screenshot=None, start=None):
    """One start: waits for the first frame, then for `until` (a check on the data folder),
    then hangs up the shim, which must end the app with status 0."""
    shim = Shim(shim_program)
    app = start() if start else loader_start(root, manifest, env)
    try:
        ok = check(shim.ask(f"wait-connect {WAIT_MS}") == "ok", "the app connects to the shim")
        ok = ok and check(shim.ask(f"wait-updates 1 {WAIT_MS}") == "ok", "a first frame arrives")
        if ok and screenshot:
            check(shim.ask(f"png {screenshot}") == "ok", "screenshot of the first frame")
        if ok and until:
            deadline = time.time() + WAIT_MS / 1000
            while time.time() < deadline and not until():
                time.sleep(0.2)
        shim.ask("disconnect")
        check(app.wait(timeout=60) == 0, "closing the shim ends the app with status 0")
    finally:
        if app.poll() is None:
            app.kill()
            app.wait()
        shim.close()


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    tarball, shim_program = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    screenshot = os.path.abspath(sys.argv[3]) if len(sys.argv) == 4 else None
    root = tempfile.mkdtemp(prefix="home-root.")
    appload = root + "/xovi/exthome/appload"

    # The README's install: unpack into the app loader's folder.
    os.makedirs(appload)
    subprocess.run(["tar", "-xzf", tarball, "-C", appload], check=True)
    pkg = root + PKG[len(HOME):]
    for name in ["external.manifest.json", "icon.png", "almara", "bin/almara",
                 "lib/ld-linux-aarch64.so.1", "lib/libc.so.6"]:
        check(os.path.isfile(os.path.join(pkg, name)), f"package holds {name}")
    with open(os.path.join(pkg, "icon.png"), "rb") as f:
        check(f.read(8) == b"\x89PNG\r\n\x1a\n", "icon.png is a PNG")
    with tarfile.open(tarball) as t:
        top = {m.name.split("/")[0] for m in t.getmembers()}
    check(top == {"almara"}, f"the tarball unpacks into one folder almara/ (has {sorted(top)})")

    with open(os.path.join(pkg, "external.manifest.json")) as f:
        manifest = json.load(f)
    check(manifest.get("name") == "Almara", "manifest names the app Almara")
    check(manifest.get("qtfb") is True, "manifest: the app draws through the shim")
    check(manifest["application"].startswith(PKG + "/"), "manifest: program inside the package")
    check(manifest["workingDirectory"].startswith(HOME), "manifest: working directory under /home/root")
    args = manifest["args"]
    data = args[args.index("-data") + 1] if "-data" in args else ""
    check(data.startswith(HOME + "/") and not data.startswith(PKG + "/"),
          f"manifest: data folder {data} under /home/root, outside the package")
    data_dir = root + data[len(HOME):]

    # First start: no data folder yet; the app makes it.
    run_once(root, manifest, shim_program, {"ALMARA_DNS": "system"}, screenshot=screenshot)
    check(os.path.isfile(os.path.join(data_dir, "almara.log")), "first start writes almara.log")
    check(not os.path.exists(os.path.join(pkg, "data")) and
          not os.path.exists(os.path.join(pkg, "lib", "data")), "nothing is written into the package")

    # Name resolution through the carried C library: a hosts-file name syncs, an unknown name
    # fails with the short text. No state.json yet, so the app syncs as it starts.
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Feed)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    day = datetime.datetime.now(datetime.timezone.utc).strftime("%Y%m%d")
    Feed.body = (f"BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:tablet-1\r\n"
                 f"SUMMARY:Planning\r\nDTSTART:{day}T100000Z\r\nDTEND:{day}T110000Z\r\n"
                 f"END:VEVENT\r\nEND:VCALENDAR\r\n").encode()
    port = server.server_address[1]
    with open(os.path.join(data_dir, "config.json"), "w") as f:
        json.dump({"timezone": "UTC", "weekStart": "monday", "calendars": [
            {"name": "Work", "url": f"http://hosts-file.tablet.test:{port}/work.ics"},
            {"name": "Gone", "url": f"http://gone.tablet.test:{port}/gone.ics"}]}, f, indent=2)

    def sources():
        try:
            with open(os.path.join(data_dir, "state.json")) as f:
                return {s["name"]: s for s in json.load(f).get("sources") or []}
        except (OSError, ValueError):
            return {}

    run_once(root, manifest, shim_program, {"ALMARA_DNS": "system"}, until=lambda: len(sources()) == 2)
    got = sources()
    work, gone = got.get("Work", {}), got.get("Gone", {})
    check(work.get("ok") is True and work.get("events") == 1,
          f"ALMARA_DNS=system: a name from the hosts file syncs ({work})")
    check(gone.get("ok") is False and gone.get("error") == "no internet (DNS lookup failed)",
          f"ALMARA_DNS=system: an unknown name gives the short DNS text ({gone})")
    server.shutdown()

    # Update, as the README says: the old package folder removed, the new one unpacked; the data
    # folder stays byte for byte.
    with open(os.path.join(data_dir, "events.json"), "w") as f:
        f.write('[\n  {\n    "id": "local-1",\n    "title": "Kept",\n    "start": "2030-01-01T09:00:00Z",\n'
                '    "end": "2030-01-01T10:00:00Z",\n    "allDay": false,\n    "location": "",\n'
                '    "source": "Local"\n  }\n]\n')
    with open(os.path.join(data_dir, "blocks.json"), "w") as f:
        f.write('{}\n')
    before = tree_digest(data_dir)
    check({"config.json", "state.json", "events.json", "blocks.json"} <= set(before),
          f"data folder before the update: {sorted(before)}")
    shutil.rmtree(pkg)
    subprocess.run(["tar", "-xzf", tarball, "-C", appload], check=True)
    check(tree_digest(data_dir) == before, "replacing the package keeps the data folder byte for byte")
    run_once(root, manifest, shim_program, {"ALMARA_DNS": "system"})
    after = tree_digest(data_dir)
    check(all(after.get(n) == before[n] for n in ("config.json", "events.json")),
          "after the update the app starts on the same configuration and local meetings")

    log = os.path.join(data_dir, "almara.log")
    before_log = os.stat(log).st_mtime_ns
    time.sleep(0.05)
    run_once(root, manifest, shim_program, {}, start=lambda: launcher_start(root, {"ALMARA_DNS": "system"}))
    check(os.stat(log).st_mtime_ns > before_log and tree_digest(data_dir).get("config.json") ==
          before["config.json"], "the launcher without -data uses the same data folder")

    # Started through the loader with the manifest's arguments but no -data: the program must pick
    # the same folder ($HOME/.local/share/almara), never one inside the package (the loader's
    # lib/ is "the program's folder" there).
    no_data = dict(manifest)
    i = manifest["args"].index("-data")
    no_data["args"] = manifest["args"][:i] + manifest["args"][i + 2:]
    before_log = os.stat(log).st_mtime_ns
    time.sleep(0.05)
    run_once(root, no_data, shim_program, {"ALMARA_DNS": "system", "HOME": root})
    inside = [d for d, _, files in os.walk(pkg) if "config.json" in files or "almara.log" in files]
    check(os.stat(log).st_mtime_ns > before_log and not inside,
          f"the program without -data uses the data folder under $HOME (data inside the package: {inside})")

    print(f"install test: {len(failures)} checks failed", flush=True)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
