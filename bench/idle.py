#!/usr/bin/python3
"""Idle after the splash, side by side with mpv's idle window, on a virtual X
desktop (Xvfb, openbox, tint2):
  - wake-ups (context switches of all threads) per second and CPU use while
    idle: target no timer wake-ups, CPU under 0.1 %
  - resident memory while idle (black window): target at most 1.1 x mpv's
    idle window (mpv --idle --force-window, same outputs)
Usage: bench/idle.py PROGRAM [SECONDS]
Prints one line per figure: "figure: ours X unit, baseline Y unit, ratio R".
"""

import os
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import kestrovane_e2e as e2e  # noqa: E402

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def switches(pid):
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def resident_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


class ResidentMemory:
    """The resident memory of pid, every interval seconds from now on until
    stop() or the process' end, in MiB (values)."""

    def __init__(self, pid, interval):
        self.pid, self.interval, self.values, self._running = pid, interval, [], True
        self._thread = threading.Thread(target=self._sample, daemon=True)
        self._thread.start()

    def _sample(self):
        while self._running:
            try:
                self.values.append(resident_mib(self.pid))
            except OSError:
                return
            time.sleep(self.interval)

    def stop(self):
        self._running = False
        self._thread.join()


def measure(pid, seconds):
    c0, s0, t0 = cpu_seconds(pid), switches(pid), time.monotonic()
    time.sleep(seconds)
    c1, s1, t1 = cpu_seconds(pid), switches(pid), time.monotonic()
    elapsed = t1 - t0
    return (s1 - s0) / elapsed, 100.0 * (c1 - c0) / elapsed, resident_mib(pid)


def ours_idle(desktop, root, seconds):
    """The program started in a fresh folder under root with no list, after
    its splash: (wake-ups /s, CPU %, resident MiB)."""
    folder, home = os.path.join(root, "idle-work"), os.path.join(root, "idle-home")
    os.makedirs(folder)
    os.makedirs(os.path.join(home, "Desktop"))
    with open(os.path.join(folder, "Kestrovane.ini"), "wb") as f:
        f.write(e2e.crlf(["none"] * 6))
    ours = e2e.Program(desktop, folder, home).start()
    try:
        window = ours.main_window()
        e2e.wait_until(lambda: e2e.hint_box(desktop, window), 30, what="the end of the splash")
        time.sleep(2)
        return measure(ours.process.pid, seconds)
    finally:
        ours.stop()


def mpv_idle(desktop, seconds):
    """mpv's idle window on the same software renderer as ours: (wake-ups /s,
    CPU %, resident MiB)."""
    mpv = subprocess.Popen(["mpv", "--no-config", "--idle=yes", "--force-window=yes", "--ao=null",
                            "--vo=gpu", "--gpu-api=opengl", "--gpu-sw=yes", "--really-quiet"],
                           env=desktop.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           preexec_fn=e2e._die_with_parent)
    try:
        e2e.wait_until(lambda: desktop.windows(pid=mpv.pid), 30, what="mpv's window")
        time.sleep(2)
        return measure(mpv.pid, seconds)
    finally:
        e2e._kill(mpv)


def main():
    program = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10
    e2e.PROGRAM = program
    root = tempfile.mkdtemp(prefix="kestrovane-idle-")
    with e2e.Desktop(root) as desktop:
        wake, cpu, rss = ours_idle(desktop, root, seconds)
        mwake, mcpu, mrss = mpv_idle(desktop, seconds)
    subprocess.run(["rm", "-rf", root])
    print(f"idle wake-ups: ours {wake:.1f} /s, baseline {mwake:.1f} /s (mpv idle window)")
    print(f"idle CPU: ours {cpu:.3f} %, baseline {mcpu:.3f} % (mpv idle window)")
    print(f"idle resident memory: ours {rss:.1f} MiB, baseline {mrss:.1f} MiB, ratio {rss / mrss:.2f}")


if __name__ == "__main__":
    main()
