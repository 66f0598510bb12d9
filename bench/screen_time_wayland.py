#!/usr/bin/python3
"""What the viewer sees under Wayland: the real program on AutoPlay as a
native Wayland client, and mpv (--vo=gpu on its Wayland context, Mesa's
software OpenGL, the same path as ours), each in its own window of a headless
sway started here, playing the same list of solid-colour clips that carry a
sound track (null audio output). For each player:
  - each clip's screen time, from a patch in the middle of the window sampled
    with grim as fast as it goes (each sample stamped with its time, so the
    figures are good to the time between samples, printed);
  - the time from one clip's file being opened to the next's (/proc/PID/fd);
  - the CPU time the player used over the clips recorded.
Usage: bench/screen_time_wayland.py PROGRAM [--size 640x360] [--clips N]
       [--seconds S] [--loops L]
It needs sway, grim, wtype and mpv (scripts/deps.sh), not the tests' pointer.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import kestrovane_e2e as e2e  # noqa: E402
import kestrovane_wayland as wl  # noqa: E402
from screen_time import OpenWatch, cpu_seconds, describe, make_clips, program_folders  # noqa: E402

PATCH = 16


class Sampling:
    """The patch at (x, y), taken again and again with grim: (time, index of
    the clip colour it shows, or None)."""

    def __init__(self, sway, x, y, colours):
        self.sway, self.x, self.y, self.colours = sway, x, y, colours
        self.samples = []
        self._running = True
        self._thread = threading.Thread(target=self._sample, daemon=True)
        self._thread.start()

    def _classify(self, data):
        n = PATCH * PATCH
        mean = [sum(data[c::3]) / n for c in range(3)]
        for index, rgb in enumerate(self.colours):
            if all(abs(m - c) <= 60 for m, c in zip(mean, rgb)):
                return index
        return None

    def _sample(self):
        env = self.sway.env()
        while self._running:
            result = subprocess.run(["grim", "-g", f"{self.x},{self.y} {PATCH}x{PATCH}", "-t", "ppm", "-"],
                                    env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=30)
            taken = time.monotonic()
            data = result.stdout
            pixels = data[-PATCH * PATCH * 3:] if len(data) >= PATCH * PATCH * 3 else b""
            if pixels:
                self.samples.append((taken, self._classify(pixels)))

    def stop(self):
        self._running = False
        self._thread.join()


def analyse(samples, count):
    """Screen times (s) of the clips shown whole: from a clip's first sample
    to the first sample of what followed it, for a clip that came between
    two others; and the mean time between samples."""
    runs = []  # [label, first time, last time]
    for taken, label in samples:
        if runs and runs[-1][0] == label:
            runs[-1][2] = taken
        else:
            runs.append([label, taken, taken])
    times = []
    shown = [i for i, (label, _, _) in enumerate(runs) if label is not None]
    for previous, current, following in zip(shown, shown[1:], shown[2:]):
        if runs[current][0] != runs[previous][0] and runs[current][0] != runs[following][0] \
                and current + 1 < len(runs):
            times.append(runs[current + 1][1] - runs[current][1])
    step = (samples[-1][0] - samples[0][0]) / (len(samples) - 1) if len(samples) > 1 else 0.0
    return times, step


def play(kind, sway, root, media, clips, loops_wanted):
    count = len(clips)
    env = sway.env()
    if kind == "ours":
        folder, home = program_folders(root, [path for path, _ in clips], False)
        player = wl.WaylandProgram(sway, folder, home).start()
        process = player.process
    else:
        argv = ["mpv", "--no-config", "--vo=gpu", "--gpu-context=wayland", "--gpu-sw=yes", "--loop-playlist=inf",
                "--really-quiet", "--ao=null"]
        process = subprocess.Popen(argv + [path for path, _ in clips], env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   preexec_fn=e2e._die_with_parent)
        player = None
    watch = OpenWatch(process.pid, media)
    sampling = None
    try:
        e2e.wait_until(lambda: watch.opens, 60, interval=0.01, what=f"{kind} to open the first clip")
        time.sleep(0.5)
        window = e2e.wait_until(lambda: (sway.windows(pid=process.pid) or [None])[-1], 20,
                                what=f"{kind}'s window")
        x, y, w, h = sway.geometry(window)
        sampling = Sampling(sway, x + w // 2 - PATCH // 2, y + h // 2 - PATCH // 2, [rgb for _, rgb in clips])
        cpu_start = cpu_seconds(process.pid)
        seconds = (count * loops_wanted + 2) * 2.0
        e2e.wait_until(lambda: len(watch.opens) >= count * loops_wanted + 2, seconds * 3 + 30, interval=0.05,
                       what=f"{kind} to play the list")
        cpu = cpu_seconds(process.pid) - cpu_start
    finally:
        if sampling:
            sampling.stop()
        watch.stop()
        if player:
            player.stop()
        else:
            e2e._kill(process)
    times, step = analyse(sampling.samples, count)
    stamps = [t for t, _ in watch.opens]
    file_to_file = [b - a for a, b in zip(stamps, stamps[1:])][1:]
    return times, step, file_to_file, cpu, (w, h)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--size", default="640x360")
    parser.add_argument("--clips", type=int, default=6)
    parser.add_argument("--seconds", type=float, default=2.0)
    parser.add_argument("--loops", type=int, default=1)
    options = parser.parse_args()
    e2e.PROGRAM = os.path.abspath(options.program)
    missing = [tool for tool in ("sway", "swaymsg", "grim", "mpv") if shutil.which(tool) is None]
    if missing:
        raise SystemExit("missing: " + ", ".join(missing))

    root = tempfile.mkdtemp(prefix="kestrovane-screen-wayland-")
    media = os.path.join(root, "media")
    os.makedirs(media)
    try:
        with wl.Sway(root) as sway:
            clips = make_clips(media, options.size, options.clips, options.seconds)
            case = f"sway, {options.clips} x {options.seconds:g} s MP4/MPEG-1/WebM {options.size}, tiled window, " \
                   "null audio"
            results = {}
            for kind in ("ours", "mpv"):
                try:
                    results[kind] = play(kind, sway, root, media, clips, options.loops)
                except AssertionError as error:
                    print(f"screen time, {case}: {kind} failed: {error}", flush=True)
                    return 1
            (ot, ostep, of, oc, osize), (mt, mstep, mf, mc, msize) = results["ours"], results["mpv"]
            if not ot or not mt:
                print(f"screen time, {case}: no clip seen whole (ours {len(ot)}, mpv {len(mt)})", flush=True)
                return 1
            om, mm = statistics.median(ot), statistics.median(mt)
            print(f"screen time, {case}: ours {om:.3f} s max {max(ot):.3f} s, mpv {mm:.3f} s max {max(mt):.3f} s, "
                  f"ratio {om / mm:.3f}; sampled every {1000 * ostep:.0f} ms (ours) and {1000 * mstep:.0f} ms "
                  f"(mpv); file to file: ours {statistics.median(of) if of else 0:.3f} s, "
                  f"mpv {statistics.median(mf) if mf else 0:.3f} s; cpu: ours {oc:.2f} s, mpv {mc:.2f} s "
                  f"(windows {osize[0]}x{osize[1]} and {msize[0]}x{msize[1]})", flush=True)
            print(f"  ours: screen times {describe(ot)}, {[round(t, 2) for t in ot]}, "
                  f"file to file {describe(of)}", flush=True)
            print(f"  mpv:  screen times {describe(mt)}, {[round(t, 2) for t in mt]}, "
                  f"file to file {describe(mf)}", flush=True)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
