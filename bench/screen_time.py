#!/usr/bin/python3
"""What the viewer sees: the real program on AutoPlay and mpv (--vo=gpu on
Mesa's software OpenGL, the same path as ours) each in its own window in a
virtual X server, playing the same list of solid-colour clips that carry a
sound track, once with the null audio output and once through a real audio
server (PulseAudio with a null sink; with --audio pipewire also PipeWire with
one, ours on its own choice of output, mpv on its pipewire output) started
here. For each run:
  - each clip's screen time, from a 50 fps recording (ffmpeg x11grab) of a
    small patch in the middle of the window;
  - the frames at each change that show neither clip;
  - the time from one clip's file being opened to the next's (/proc/PID/fd);
  - the CPU time the player used over the clips recorded.
Usage: bench/screen_time.py PROGRAM [--quick] [--sizes 640x360,1280x720]
       [--modes bordered,full] [--audio null,pulse,pipewire] [--clips N] [--seconds S]
Prints one line per case: "screen time, CASE: ours ..., mpv ...".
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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import kestrovane_e2e as e2e  # noqa: E402
import kestrovane_wayland as wl  # noqa: E402
from kestrovane_screen import FPS, Patch  # noqa: E402

PATCH = 16
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
# Distinct colours, so that each change is seen as one; the list cycles the
# three containers and codecs.
COLOURS = [("red", (255, 0, 0)), ("lime", (0, 255, 0)), ("blue", (0, 0, 255)), ("yellow", (255, 255, 0)),
           ("magenta", (255, 0, 255)), ("cyan", (0, 255, 255))]
CODECS = [
    ("mp4", ["-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac"]),
    ("mpg", ["-c:v", "mpeg1video", "-b:v", "2M", "-c:a", "mp2", "-f", "mpeg"]),
    ("webm", ["-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-pix_fmt", "yuv420p",
              "-c:a", "libopus"]),
]


def make_clips(folder, size, count, seconds):
    clips = []
    for i in range(count):
        name, _ = COLOURS[i % len(COLOURS)]
        extension, codec = CODECS[i % len(CODECS)]
        path = os.path.join(folder, f"{i:02d}-{name}-{size}.{extension}")
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                        f"color=c={name}:s={size}:r=25:d={seconds}", "-f", "lavfi", "-i",
                        f"sine=f={300 + 40 * i}:sample_rate=48000:d={seconds}", *codec, "-shortest", path],
                       check=True, timeout=300)
        clips.append((path, COLOURS[i % len(COLOURS)][1]))
    return clips


def cpu_seconds(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS
    except OSError:
        return 0.0


class OpenWatch:
    """Every opening of a file in folder by process pid, with its time."""

    def __init__(self, pid, folder):
        self.pid, self.folder = pid, os.path.realpath(folder)
        self.opens = []  # (monotonic time, name)
        self._running = True
        self._thread = threading.Thread(target=self._watch, daemon=True)
        self._thread.start()

    def _now_open(self):
        found = set()
        try:
            names = os.listdir(f"/proc/{self.pid}/fd")
        except OSError:
            return found
        for fd in names:
            try:
                target = os.readlink(f"/proc/{self.pid}/fd/{fd}")
            except OSError:
                continue
            if target.startswith(self.folder + "/"):
                found.add((fd, target))
        return found

    def _watch(self):
        before = set()
        while self._running:
            now = self._now_open()
            for _, path in sorted(now - before):
                self.opens.append((time.monotonic(), os.path.basename(path)))
            before = now
            time.sleep(0.002)

    def stop(self):
        self._running = False
        self._thread.join()


def analyse(frames, count):
    """Screen times (s) of the clips shown whole, and the frames at each change
    that showed neither clip."""
    runs = []  # [label, length]
    for label in frames:
        if runs and runs[-1][0] == label:
            runs[-1][1] += 1
        else:
            runs.append([label, 1])
    times, neither = [], []
    # A clip shown whole lies between two other clips' pictures.
    shown = [i for i, (label, _) in enumerate(runs) if label is not None]
    for a, b in zip(shown, shown[1:]):
        gap = sum(length for _, length in runs[a + 1:b])
        if runs[b][0] == (runs[a][0] + 1) % count:
            neither.append(gap)
    for previous, current, following in zip(shown, shown[1:], shown[2:]):
        if runs[current][0] is not None and previous < current < following:
            times.append(runs[current][1] / FPS)
    return times, neither


def program_folders(root, paths, full):
    """A start-up folder and a home of their own for our program, playing
    paths round and round on AutoPlay, framed or in No Border (full)."""
    folder = os.path.join(root, f"work-{time.monotonic_ns()}")
    home = os.path.join(root, f"home-{time.monotonic_ns()}")
    os.makedirs(folder)
    os.makedirs(os.path.join(home, "Desktop"))
    with open(os.path.join(folder, "list.plt"), "wb") as f:
        f.write(e2e.crlf(paths))
    with open(os.path.join(folder, "Kestrovane.ini"), "wb") as f:
        f.write(e2e.crlf([os.path.join(folder, "list.plt"), "true", "true" if full else "false", "false",
                          "none", "none"]))
    return folder, home


class Player:
    """kind ("ours" or "mpv") playing paths round and round in its own
    window: ours on AutoPlay, framed or in No Border (full); mpv with the
    same video output as ours, its window kept at size (w, h) when given
    and framed, and further options of its own (mpv_options, which say how
    it loops). A real audio server's output when audio is given, else the
    null output."""

    def __init__(self, kind, desktop, audio, root, paths, full, size=None, mpv_options=("--loop-playlist=inf",)):
        self.kind, self.desktop = kind, desktop
        env = desktop.env()
        # On sway each is a native Wayland client, as on a Wayland desktop.
        wayland = isinstance(desktop, wl.Sway)
        if kind == "ours":
            folder, home = program_folders(root, paths, full)
            program = wl.WaylandProgram if wayland else e2e.Program
            self.program = program(desktop, folder, home, audio).start()
            self.process = self.program.process
        else:
            # A window even while a clip without video plays, as ours keeps.
            argv = ["mpv", "--no-config", "--vo=gpu", "--gpu-sw=yes", "--force-window=yes", "--really-quiet",
                    f"--ao={audio.outputs[0]}" if audio else "--ao=null", *mpv_options]
            if wayland:
                argv.append("--gpu-context=wayland")
            if full:
                argv.append("--fs")
            elif size:
                argv.append(f"--geometry={size[0]}x{size[1]}")
            if audio:
                env.update(audio.env())
            self.program = None
            self.process = subprocess.Popen(argv + list(paths), env=env, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                            preexec_fn=e2e._die_with_parent)

    @property
    def pid(self):
        return self.process.pid

    def geometry(self):
        """(x, y, width, height) of the window's inside on the screen."""
        if self.program:
            return self.desktop.geometry(self.program.window)

        def window():
            found = self.desktop.windows(pid=self.process.pid)
            return found[-1] if found else None
        return self.desktop.geometry(e2e.wait_until(window, 20, what="mpv's window"))

    def stop(self):
        if self.program:
            self.program.stop()
        else:
            e2e._kill(self.process)


def play(kind, desktop, audio, root, media, clips, full, loops_wanted, size=None):
    """Plays the list in kind ("ours" or "mpv") until each clip has been shown
    whole once; mpv's framed window takes size (w, h) when given. Returns
    (screen times, neither frames, file-to-file times, cpu, window size)."""
    count = len(clips)
    player = Player(kind, desktop, audio, root, [path for path, _ in clips], full, size)
    watch = OpenWatch(player.pid, media)
    recording = None
    try:
        e2e.wait_until(lambda: watch.opens, 60, interval=0.01, what=f"{kind} to open the first clip")
        # The window once the first clip shows (its frame may change then).
        time.sleep(0.5)
        x, y, w, h = player.geometry()
        shown = (w, h)
        recording = Patch(desktop, x + w // 2 - PATCH // 2, y + h // 2 - PATCH // 2, PATCH)
        cpu_start = cpu_seconds(player.pid)
        seconds = (count * loops_wanted + 2) * 2.0
        e2e.wait_until(lambda: len(watch.opens) >= count * loops_wanted + 2, seconds * 3 + 30, interval=0.05,
                       what=f"{kind} to play the list")
        cpu = cpu_seconds(player.pid) - cpu_start
    finally:
        if recording:
            recording.stop()
        watch.stop()
        player.stop()
    times, neither = analyse(recording.labels([rgb for _, rgb in clips]), count)
    stamps = [t for t, _ in watch.opens]
    file_to_file = [b - a for a, b in zip(stamps, stamps[1:])][1:]
    return times, neither, file_to_file, cpu, shown


def describe(values):
    if not values:
        return "none"
    return f"median {statistics.median(values):.3f} s ({min(values):.2f} to {max(values):.2f})"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--sizes", default="640x360,1280x720")
    parser.add_argument("--modes", default="bordered,full")
    parser.add_argument("--audio", default="null,pulse")
    parser.add_argument("--clips", type=int, default=6)
    parser.add_argument("--seconds", type=float, default=2.0)
    parser.add_argument("--loops", type=int, default=1)
    options = parser.parse_args()
    e2e.PROGRAM = os.path.abspath(options.program)
    e2e.WIDTH, e2e.HEIGHT = 1280, 800

    root = tempfile.mkdtemp(prefix="kestrovane-screen-")
    media = os.path.join(root, "media")
    os.makedirs(media)
    try:
        with e2e.Desktop(root, panel=False) as desktop:
            for size in options.sizes.split(","):
                clips = make_clips(media, size, options.clips, options.seconds)
                for audio_kind in options.audio.split(","):
                    server = {"pulse": e2e.AudioServer, "pipewire": e2e.PipeWireServer}.get(audio_kind)
                    audio = server(root).__enter__() if server else None
                    try:
                        for mode in options.modes.split(","):
                            case = f"{options.clips} x {options.seconds:g} s MP4/MPEG-1/WebM {size} {mode}, " \
                                   f"{audio_kind} audio"
                            # mpv's window is as large as ours, so both draw as many pixels.
                            results = {}
                            for kind in ("ours", "mpv"):
                                ours = results.get("ours")
                                try:
                                    results[kind] = play(kind, desktop, audio, root, media, clips,
                                                         mode == "full", options.loops,
                                                         ours[4] if ours else None)
                                except AssertionError as error:
                                    print(f"screen time, {case}: {kind} failed: {error}", flush=True)
                                    results[kind] = None
                            if not all(results.values()):
                                continue
                            (ot, on, of, oc, osize), (mt, mn, mf, mc, msize) = results["ours"], results["mpv"]
                            if not ot or not mt:
                                print(f"screen time, {case}: no clip seen whole (ours {len(ot)}, mpv {len(mt)})",
                                      flush=True)
                                continue
                            om, mm = statistics.median(ot), statistics.median(mt)
                            print(f"screen time, {case}: ours {om:.3f} s max {max(ot):.3f} s, "
                                  f"mpv {mm:.3f} s max {max(mt):.3f} s, ratio {om / mm:.3f}, "
                                  f"excess of the longest {1000 * (max(ot) - max(mt)):+.0f} ms; "
                                  f"frames of neither clip at changes: ours {sum(on)}, mpv {sum(mn)}; "
                                  f"file to file: ours {statistics.median(of) if of else 0:.3f} s, "
                                  f"mpv {statistics.median(mf) if mf else 0:.3f} s; "
                                  f"cpu: ours {oc:.2f} s, mpv {mc:.2f} s (ratio {oc / mc:.2f}; windows "
                                  f"{osize[0]}x{osize[1]} and {msize[0]}x{msize[1]})", flush=True)
                            print(f"  ours: screen times {describe(ot)}, {[round(t, 2) for t in ot]}, "
                                  f"neither {on}, file to file {describe(of)}", flush=True)
                            print(f"  mpv:  screen times {describe(mt)}, {[round(t, 2) for t in mt]}, "
                                  f"neither {mn}, file to file {describe(mf)}", flush=True)
                    finally:
                        if audio:
                            audio.close()
                for name in os.listdir(media):
                    os.remove(os.path.join(media, name))
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
