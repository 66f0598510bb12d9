#!/usr/bin/python3
"""A list with an entry whose share stalls, looped for a while: the real
program in a real X window (Xvfb, openbox, Mesa's software OpenGL) plays a
local clip with video, a clip of a share whose data stops coming (a FUSE
file system of the benchmark's own, mounted in a mount namespace of its
own; the share lets its first bytes through, as one that went away while
the clip was being opened), and a local sound clip, round after round.
With --answer-between-rounds the share answers again once the program has
gone past its entry, and stalls again before the next round; by default it
never answers.
A round's own threads come and go: a second core, with its decoder
threads, exists only while a clip with video is primed to follow or plays
on it, so two looks at arbitrary moments of two rounds differ by that core.
Threads and resident memory are looked at five times a second, and each
round (from one opening of the local clip with video to the next) gives its
lowest and highest figures and those at its start. Target: the rounds'
lowest figures do not grow, the last rounds' against the first ones' (a
pile-up raises every moment of the later rounds, the floor included).
Prints each round's figures, the two sets of rounds compared, and, as
before, one look after the first round (the start) and one at the end.
Needs root (the mount namespace) and /dev/fuse.
Usage: bench/stalled_loop.py PROGRAM HANG_FS [MINUTES] [--answer-between-rounds]
                             [--audio null|pulseaudio|pipewire]
"""

import argparse
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import kestrovane_e2e as e2e  # noqa: E402
import kestrovane_share as share  # noqa: E402


LOCAL_VIDEO, LAST = "first.mp4", "after.wav"


def round_starts(opens):
    """The times each round begins: the local clip with video opened first
    in the run, or first after the sound clip that ends a round."""
    starts, after_last = [], True
    for at, name in opens:
        if name == LAST:
            after_last = True
        elif name == LOCAL_VIDEO and after_last:
            starts.append(at)
            after_last = False
    return starts


def rounds_figures(samples, starts):
    """For each whole round (start to the next start): its lowest and highest
    threads and resident KiB, and the figures of its first look."""
    found = []
    for begin, end in zip(starts, starts[1:]):
        seen = [(threads, rss) for at, threads, rss in samples if begin <= at < end]
        if not seen:
            continue
        found.append({"threads": (min(t for t, _ in seen), max(t for t, _ in seen), seen[0][0]),
                      "rss": (min(r for _, r in seen), max(r for _, r in seen), seen[0][1])})
    return found


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def compare(found):
    """The first rounds against the last ones (the very first, the start-up's,
    left out): the median of the rounds' lowest threads and resident KiB,
    and of the figures at their starts, for each of the two."""
    if len(found) < 3:
        raise SystemExit(f"stalled_loop: {len(found)} whole rounds played, too few to compare (3 at least)")
    count = max(1, min(5, (len(found) - 1) // 3))
    first, last = found[1:1 + count], found[-count:]

    def figures(group):
        return (median(r["threads"][0] for r in group), median(r["rss"][0] for r in group),
                median(r["threads"][2] for r in group), median(r["rss"][2] for r in group))

    return count, figures(first), figures(last)


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("program")
    parser.add_argument("hang_fs")
    parser.add_argument("minutes", nargs="?", type=float, default=10)
    parser.add_argument("--answer-between-rounds", action="store_true")
    parser.add_argument("--audio", choices=["null", *sorted(e2e.AUDIO_SERVERS)], default="null")
    options = parser.parse_args()
    e2e.PROGRAM = os.path.abspath(options.program)
    share.HANG_FS = os.path.abspath(options.hang_fs)
    why = share.why_no_share()
    if why:
        raise SystemExit(f"stalled_loop: {why}")

    root = tempfile.mkdtemp(prefix="kestrovane-stalled-loop-")
    folder, home, media = (os.path.join(root, name) for name in ("work", "home", "media"))
    source, mount = os.path.join(media, "share"), os.path.join(root, "share")
    for path in (folder, os.path.join(home, "Desktop"), source, mount):
        os.makedirs(path)
    entries = [e2e.make_clip(os.path.join(media, "first.mp4"), "video", 3, "lime"),
               os.path.join(mount, "remote.mp4"),
               e2e.make_clip(os.path.join(media, "after.wav"), "sound", 2)]
    e2e.make_clip(os.path.join(source, "remote.mp4"), "video", 3, "blue", size="640x480")
    with open(os.path.join(folder, "loop.plt"), "wb") as f:
        f.write(e2e.crlf(entries))
    with open(os.path.join(folder, "Kestrovane.ini"), "wb") as f:
        f.write(e2e.crlf([os.path.join(folder, "loop.plt"), "false", "false", "false", "none", "none"]))

    fs = share.HangingFs(source, mount, ("read-from:4096",))
    audio = None
    program = None
    looks = None
    try:
        with e2e.Desktop(root) as desktop:
            if options.audio != "null":
                audio = e2e.AUDIO_SERVERS[options.audio](root).__enter__()
            program = e2e.Program(desktop, folder, home, audio)
            program.start(watch_media_in=media)
            window = program.main_window()
            looks = share.ProcessFigures(program.process)
            e2e.wait_until(lambda: e2e.hint_box(desktop, window), 30, what="the end of the splash")
            fs.hold()
            program.press("p")

            def rounds():
                return program.open_names().count("after.wav")

            def alive():
                if program.process.poll() is not None:
                    raise SystemExit(f"stalled_loop: the program ended with {program.process.returncode} after "
                                     f"{rounds()} rounds\n{program.crash_report()}")
                return True

            e2e.wait_until(lambda: alive() and rounds() >= 1, 120, what="the first round")
            start_threads, start_rss = share.figures(program.process.pid)
            print(f"start (after the first round): {start_threads} threads, {start_rss / 1024:.1f} MiB resident",
                  flush=True)
            began = time.monotonic()
            minute = 1
            done = rounds()
            while time.monotonic() - began < options.minutes * 60:
                alive()
                if options.answer_between_rounds and rounds() > done:
                    # Past the stalled entry: the share answers, and stalls
                    # again before the next round reaches it.
                    done = rounds()
                    fs.release()
                    fs.wait_let_go(60)
                    fs.hold()
                if time.monotonic() - began >= minute * 60:
                    threads, rss = share.figures(program.process.pid)
                    print(f"after {minute} min: {rounds()} rounds, {threads} threads, {rss / 1024:.1f} MiB resident",
                          flush=True)
                    minute += 1
                time.sleep(0.2)
            alive()
            end_threads, end_rss = share.figures(program.process.pid)
            found = rounds_figures(list(looks.samples), round_starts(list(program.opens)))
            for number, figures in enumerate(found, 1):
                (low, high, at_start), (rss_low, rss_high, rss_start) = figures["threads"], figures["rss"]
                print(f"round {number}: threads {low} to {high}, {at_start} at its start; resident "
                      f"{rss_low / 1024:.1f} to {rss_high / 1024:.1f} MiB, {rss_start / 1024:.1f} MiB at its start")
            count, first, last = compare(found)
            mode = "answering between rounds" if options.answer_between_rounds else "never answering"
            print(f"stalled loop, {options.minutes:g} min, {options.audio} audio, the share {mode}: "
                  f"{rounds()} rounds; threads {start_threads} at the start, {end_threads} at the end; resident "
                  f"{start_rss / 1024:.1f} MiB at the start, {end_rss / 1024:.1f} MiB at the end", flush=True)
            print(f"the rounds' lowest (medians of {count} rounds): threads {first[0]} in the first rounds, "
                  f"{last[0]} in the last; resident {first[1] / 1024:.1f} MiB in the first rounds, "
                  f"{last[1] / 1024:.1f} MiB in the last", flush=True)
            print(f"at the rounds' starts (medians of {count} rounds): threads {first[2]} in the first rounds, "
                  f"{last[2]} in the last; resident {first[3] / 1024:.1f} MiB in the first rounds, "
                  f"{last[3] / 1024:.1f} MiB in the last", flush=True)
    finally:
        # A process with a thread in a read of the share cannot end until
        # the read returns: the share answers first.
        fs.release()
        if looks is not None:
            looks.stop()
        if program is not None:
            program.stop()
        fs.close()
        if audio is not None:
            audio.close()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
