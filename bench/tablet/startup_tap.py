#!/usr/bin/env python3
"""Start-up to first frame, tap to partial update and a notebook build of the real almara against
the shim simulator, natively or under qemu-aarch64 (the tablet package through its launcher). Run
by bench/tablet/run.sh inside scripts/tablet-sandbox (private /tmp for the shim's socket).

    startup_tap.py [--meetings N] SHIM_SIM RUNS PROGRAM [ARG...]

Each start: the first frame, five taps, then the notebook built the way a user does it ("Notebook
& sync", the build button, "Continue") and timed from the tap on "Continue" to the first frame
drawn once the notebook is installed and recorded (the one that says it is done). Prints the
median and the range of each figure over RUNS starts, and the program's peak resident memory
before the build and over the whole run (under qemu-aarch64, the emulator's, program included).

--meetings N fills the notebook's year with N half-hour meetings on every weekday (local meetings
in the data folder, so no feed is needed); without it the year is empty.
"""
import datetime
import json
import glob
import os
import statistics
import subprocess
import sys
import tempfile
import time


def peak_mb(pid):
    """The process's resident high-water mark so far (VmHWM), in MB."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0.0


def busy_year(year, per_day):
    """Local meetings: per_day half-hour meetings from 08:00 on every weekday of the year."""
    events, day = [], datetime.date(year, 1, 1)
    while day.year == year:
        if day.weekday() < 5:
            for i in range(per_day):
                start = datetime.datetime(day.year, day.month, day.day, 8 + i % 12, 0)
                events.append({"id": f"bench-{day.isoformat()}-{i}", "title": f"Meeting {i + 1}",
                               "start": start.strftime("%Y-%m-%dT%H:%M:%SZ"),
                               "end": (start + datetime.timedelta(minutes=30))
                               .strftime("%Y-%m-%dT%H:%M:%SZ"),
                               "source": "Local"})
        day += datetime.timedelta(days=1)
    return events


def main():
    args = sys.argv[1:]
    per_day = 0
    if args[0] == "--meetings":
        per_day, args = int(args[1]), args[2:]
    shim_program, runs, program = args[0], int(args[1]), args[2:]
    starts, taps, builds, peaks_before, peaks = [], [], [], [], []
    for _ in range(runs):
        top = tempfile.mkdtemp()
        data, library, bindir = (os.path.join(top, d) for d in ("data", "library", "bin"))
        for d in (data, library, bindir):
            os.mkdir(d)
        hits = os.path.join(top, "hits")
        with open(os.path.join(data, "config.json"), "w") as f:
            f.write('{"timezone": "UTC", "weekStart": "monday", "calendars": []}')
        if per_day:
            # The notebook screen offers the year of the selected day, today's.
            with open(os.path.join(data, "events.json"), "w") as f:
                json.dump(busy_year(datetime.date.today().year, per_day), f)
        # The restart after the build asks systemctl to restart the document application: here a
        # stand-in that only notes the request.
        systemctl = os.path.join(bindir, "systemctl")
        with open(systemctl, "w") as f:
            f.write(f"#!/bin/sh\necho \"$@\" >> {top}/systemctl.log\n")
        os.chmod(systemctl, 0o755)
        env = dict(os.environ, ALMARA_LIBDIR=library, ALMARA_HITS=hits,
                   PATH=bindir + ":" + os.environ.get("PATH", "/usr/bin:/bin"))
        shim = subprocess.Popen([shim_program, "-script", "-port", "0"], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)

        def ask(line):
            shim.stdin.write(line + "\n")
            shim.stdin.flush()
            return shim.stdout.readline().strip()

        def updates():
            return int(ask("state").split("updates=")[1].split()[0])

        def hit(action, timeout=120):
            """The centre of the control for `action` on the frame last drawn, once it is there."""
            end = time.monotonic() + timeout
            while time.monotonic() < end:
                try:
                    with open(hits) as f:
                        for line in f:
                            name, _, x0, y0, x1, y1 = line.split()
                            if name == action:
                                return (int(x0) + int(x1)) // 2, (int(y0) + int(y1)) // 2
                except FileNotFoundError:
                    pass
                time.sleep(0.05)
            raise RuntimeError(f"no control for {action}")

        def installed():
            """True once the notebook's PDF is in the library and its record in the data."""
            pdfs = glob.glob(os.path.join(library, "*.pdf"))
            if not pdfs:
                return False
            uuid = os.path.basename(pdfs[0])[:-4]
            try:
                with open(os.path.join(data, "state.json")) as f:
                    return uuid in f.read()
            except FileNotFoundError:
                return False

        ask("state")  # the simulator listens before the app starts
        t0 = time.monotonic()
        app = subprocess.Popen(program + ["-data", data], stderr=subprocess.DEVNULL, env=env)
        assert ask("wait-connect 120000") == "ok"
        assert ask("wait-updates 1 120000") == "ok"
        starts.append(time.monotonic() - t0)
        n = 1
        # "›" of the month navigation (units 437, 80 on the Paper Pro at density 0.8): the month
        # grid moves on, a partial update of the rows that changed.
        for _ in range(5):
            time.sleep(0.3)
            t1 = time.monotonic()
            assert ask("tap 350 64") == "ok"
            n += 1
            assert ask(f"wait-updates {n} 60000") == "ok"
            taps.append(time.monotonic() - t1)
        head = ask("updates")
        kinds = [shim.stdout.readline().split()[0] for _ in range(int(head.split()[1]))]
        assert kinds[0] == "full" and all(k == "partial" for k in kinds[1:]), kinds
        peaks_before.append(peak_mb(app.pid))

        # The notebook, as the user builds it. The build button asks first; "Continue" starts it.
        time.sleep(0.3)
        assert ask("tap %d %d" % hit("notebook")) == "ok"
        assert ask("tap %d %d" % hit("nbBuild")) == "ok"
        x, y = hit("nbGo")
        seen = updates()
        t2 = time.monotonic()
        assert ask(f"tap {x} {y}") == "ok"
        # Frames may merge, so their number says nothing: each one is looked at as it comes
        # until one is drawn after the installation was recorded.
        while True:
            seen += 1
            assert ask(f"wait-updates {seen} 600000") == "ok", "the build never finished"
            if installed():
                if os.environ.get("BENCH_DEBUG"):
                    print("frames after Continue:", seen - n, "pdf bytes:",
                          os.path.getsize(glob.glob(os.path.join(library, "*.pdf"))[0]))
                break
        builds.append(time.monotonic() - t2)
        time.sleep(2)  # the restart request follows 1.5 s after the last frame
        with open(os.path.join(top, "systemctl.log")) as f:
            assert f.read() == "restart xochitl\n"

        ask("disconnect")
        _, _, usage = os.wait4(app.pid, 0)  # the launcher execs the program: same process
        app.returncode = 0
        peaks.append(usage.ru_maxrss / 1024)
        ask("quit")
        shim.wait(timeout=30)

    def ms(v):
        return f"{statistics.median(v) * 1000:.0f} ms (range {min(v) * 1000:.0f}-{max(v) * 1000:.0f})"

    def mb(v):
        return f"{statistics.median(v):.0f} MB (range {min(v):.0f}-{max(v):.0f})"

    print(f"start-up to first frame: {ms(starts)} over {len(starts)} starts")
    print(f"tap to partial update:   {ms(taps)} over {len(taps)} taps")
    print(f"notebook build:          {ms(builds)} over {len(builds)} builds")
    print(f"peak resident memory:    {mb(peaks_before)} before the build, {mb(peaks)} with it")


if __name__ == "__main__":
    main()
