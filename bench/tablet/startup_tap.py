#!/usr/bin/env python3
"""Start-up to first frame and tap to partial update of the real almara against the shim
simulator, natively or under qemu-aarch64 (the tablet package through its launcher). Run by
bench/tablet/run.sh inside scripts/tablet-sandbox (private /tmp for the shim's socket).

    startup_tap.py SHIM_SIM RUNS PROGRAM [ARG...]

Prints the median and the range of each figure over RUNS starts (five taps per start), and the
program's peak resident memory (under qemu-aarch64, the emulator's, program included).
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time


def main():
    shim_program, runs, program = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    starts, taps, peaks = [], [], []
    for _ in range(runs):
        data = tempfile.mkdtemp()
        with open(os.path.join(data, "config.json"), "w") as f:
            f.write('{"timezone": "UTC", "weekStart": "monday", "calendars": []}')
        shim = subprocess.Popen([shim_program, "-script", "-port", "0"], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)

        def ask(line):
            shim.stdin.write(line + "\n")
            shim.stdin.flush()
            return shim.stdout.readline().strip()

        ask("state")  # the simulator listens before the app starts
        t0 = time.monotonic()
        app = subprocess.Popen(program + ["-data", data], stderr=subprocess.DEVNULL)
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
        ask("disconnect")
        _, _, usage = os.wait4(app.pid, 0)  # the launcher execs the program: same process
        app.returncode = 0
        peaks.append(usage.ru_maxrss / 1024)
        ask("quit")
        shim.wait(timeout=30)
    fmt = lambda v: f"{statistics.median(v) * 1000:.0f} ms (range {min(v) * 1000:.0f}-{max(v) * 1000:.0f})"
    print(f"start-up to first frame: {fmt(starts)} over {len(starts)} starts")
    print(f"tap to partial update:   {fmt(taps)} over {len(taps)} taps")
    print(f"peak resident memory:    {statistics.median(peaks):.0f} MB "
          f"(range {min(peaks):.0f}-{max(peaks):.0f})")


if __name__ == "__main__":
    main()
