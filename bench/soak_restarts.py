#!/usr/bin/env python3
"""The soak of a screen left alone: the real program (built in build-test, or
PROGRAM) on AutoPlay in a real window (Xvfb, Mesa's software OpenGL) plays a
list of mixed clips (with and without video and sound) through a PipeWire
server with its session manager and PulseAudio layer, and every few minutes
the server's three daemons are killed outright (SIGKILL) and started again,
as an update or a crash does. No variable a desktop does not set is given.

It prints, every sample: the minutes run, the restarts so far, the plays so
far, the program's resident memory and threads; and at the end: whether
every entry came in its turn, the longest step between two plays, the
memory and threads over the run (first and last quarter medians), and
whether the program lived to the end (a crash is told with its stacks).

Usage: bench/soak_restarts.py [--minutes 60] [--every 180] [PROGRAM]"""

import argparse
import os
import statistics
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
import kestrovane_e2e as e2e  # noqa: E402


def status(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--minutes", type=float, default=60)
    parser.add_argument("--every", type=float, default=180, help="seconds between two restarts of the server")
    parser.add_argument("program", nargs="?", default=os.path.join(here, "..", "build-test", "kestrovane"))
    options = parser.parse_args()
    e2e.PROGRAM = os.path.abspath(options.program)
    root = tempfile.mkdtemp(prefix="kestrovane-soak-")
    folder, home, media = (os.path.join(root, name) for name in ("work", "home", "media"))
    for path in (folder, media, os.path.join(home, ".config")):
        os.makedirs(path)
    clips = [
        e2e.make_clip(os.path.join(media, "red.mp4"), "video", 2, "red"),
        e2e.make_clip(os.path.join(media, "tone.wav"), "sound", 2),
        e2e.make_clip(os.path.join(media, "ramp.mkv"), "ramp", 2),
        e2e.make_clip(os.path.join(media, "tone.ogg"), "sound", 1),
        e2e.make_clip(os.path.join(media, "lime.webm"), "video", 1, "lime"),
    ]
    names = [os.path.basename(path) for path in clips]
    with open(os.path.join(folder, "list.plt"), "wb") as f:
        f.write(e2e.crlf(clips))
    with open(os.path.join(folder, "Kestrovane.ini"), "wb") as f:
        f.write(e2e.crlf([os.path.join(folder, "list.plt"), "true", "false", "false", "none", "none"]))
    with e2e.Desktop(root, panel=False) as desktop, e2e.PipeWireServer(root) as audio:
        program = e2e.Program(desktop, folder, home, audio)
        program.named_folder = folder
        program.extra_env = {"QT_LOGGING_RULES": "kestrovane.media.info=true"}
        program.start(watch_media_in=media)
        pid = program.process.pid
        started = time.monotonic()
        restarts = 0
        next_restart = started + options.every
        samples = []
        lived = True
        try:
            while time.monotonic() - started < options.minutes * 60:
                time.sleep(10)
                if program.process.poll() is not None:
                    lived = False
                    break
                if time.monotonic() >= next_restart:
                    audio.kill()
                    time.sleep(3)
                    audio.restart()
                    restarts += 1
                    next_restart += options.every
                rss = status(pid, "VmRSS")
                threads = status(pid, "Threads")
                samples.append((rss, threads))
                plays = len(plays_of(program))
                print(f"{(time.monotonic() - started) / 60:6.1f} min  restarts {restarts:3d}  plays {plays:5d}  "
                      f"resident {rss / 1024:7.1f} MiB  threads {threads:3d}", flush=True)
        finally:
            crash = program.crash_report()
            program.stop()
    plays = plays_of(program)
    order = [name for _, name in plays]
    in_turn = order == (names * (len(order) // len(names) + 1))[:len(order)]
    steps = [later - earlier for (earlier, _), (later, _) in zip(plays, plays[1:])]
    quarter = max(1, len(samples) // 4)
    first, last = samples[:quarter], samples[-quarter:]
    print(f"\nran {(time.monotonic() - started) / 60:.1f} min, {restarts} restarts of PipeWire, {len(plays)} plays; "
          f"lived to the end: {'yes' if lived else 'NO'}")
    print(f"every entry in its turn: {'yes' if in_turn else 'NO'}; longest step between two plays: "
          f"{max(steps, default=0):.1f} s")
    if samples:
        print(f"resident memory, first and last quarter medians: "
              f"{statistics.median(s[0] for s in first) / 1024:.1f} and {statistics.median(s[0] for s in last) / 1024:.1f} MiB")
        print(f"threads, first and last quarter medians: {statistics.median(s[1] for s in first):.0f} and "
              f"{statistics.median(s[1] for s in last):.0f}; most {max(s[1] for s in samples)}")
    if crash:
        print(crash)
    return 0 if lived and in_turn else 1


def plays_of(program):
    plays = []
    for at, name in list(program.opens):
        if not plays or plays[-1][1] != name:
            plays.append((at, name))
    return plays


if __name__ == "__main__":
    sys.exit(main())
