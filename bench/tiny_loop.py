#!/usr/bin/env python3
"""A list of clips that take no time, looped: a 47 ms sound, a sound of no
samples (an empty WAV), a file that is no media and one that is missing.
The program on AutoPlay and mpv (--loop-playlist) each play it for SECONDS
in a real window of a virtual X server (Mesa's software OpenGL), with the
null audio output; it prints the openings a second (ours: of the list's
files, as the kernel tells them) and the CPU each took (user and system
time over the run, as a share of one core).

Usage: bench/tiny_loop.py [--seconds 30] [PROGRAM]"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
import kestrovane_e2e as e2e  # noqa: E402


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def make_list(media):
    short = os.path.join(media, "blip.wav")
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "sine=f=440:d=0.047", short],
                   check=True)
    empty = os.path.join(media, "empty.wav")
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "anullsrc=d=0", "-frames:a", "0",
                    empty], check=True)
    text = os.path.join(media, "notes.mp3")
    with open(text, "w") as f:
        f.write("not a sound\n")
    return [short, empty, text, os.path.join(media, "gone.ogg")]


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("program", nargs="?", default=os.path.join(here, "..", "build-test", "kestrovane"))
    options = parser.parse_args()
    e2e.PROGRAM = os.path.abspath(options.program)
    root = tempfile.mkdtemp(prefix="kestrovane-tiny-")
    folder, home, media = (os.path.join(root, name) for name in ("work", "home", "media"))
    for path in (folder, media, os.path.join(home, ".config")):
        os.makedirs(path)
    entries = make_list(media)
    with open(os.path.join(folder, "list.plt"), "wb") as f:
        f.write(e2e.crlf(entries))
    with open(os.path.join(folder, "Kestrovane.ini"), "wb") as f:
        f.write(e2e.crlf([os.path.join(folder, "list.plt"), "true", "false", "false", "none", "none"]))
    with e2e.Desktop(root, panel=False) as desktop:
        program = e2e.Program(desktop, folder, home)
        program.named_folder = folder
        program.start(watch_media_in=media)
        program.main_window()
        time.sleep(6)  # the splash, then AutoPlay
        opened, before = len(program.opens), cpu_seconds(program.process.pid)
        time.sleep(options.seconds)
        ours_opens = (len(program.opens) - opened) / options.seconds
        ours_cpu = (cpu_seconds(program.process.pid) - before) / options.seconds
        program.stop()

        env = dict(os.environ, DISPLAY=desktop.display)
        mpv = subprocess.Popen(["mpv", "--no-config", "--ao=null", "--force-window=yes", "--loop-playlist=inf",
                                "--really-quiet", *entries], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(3)
        before = cpu_seconds(mpv.pid)
        time.sleep(options.seconds)
        mpv_cpu = (cpu_seconds(mpv.pid) - before) / options.seconds
        alive = mpv.poll() is None
        mpv.kill()
        mpv.wait()
    print(f"over {options.seconds:.0f} s, null audio, a real window (Xvfb, software OpenGL):")
    print(f"  ours: {ours_opens:.1f} openings a second, CPU {100 * ours_cpu:.1f} % of a core")
    print(f"  mpv:  CPU {100 * mpv_cpu:.1f} % of a core{'' if alive else ' (it ended: nothing it could play)'}")
    print(f"  ratio: {ours_cpu / mpv_cpu:.2f} x" if mpv_cpu > 0 else "  ratio: mpv took no CPU")
    return 0


if __name__ == "__main__":
    sys.exit(main())
