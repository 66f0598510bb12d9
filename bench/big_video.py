#!/usr/bin/python3
"""Big video full screen: the real program on AutoPlay in No Border and mpv
(--vo=gpu --fs on Mesa's software OpenGL, the same path as ours,
--loop-playlist) in turn, each alone on a 1920x1080 virtual X screen (Xvfb,
openbox), playing the same list of clips made here whose every frame carries
its number: a row of blocks across the top of the picture, each a sixteenth
of its width, white for a bit set, black for one not. The row (1) holds
the frame's number in the clip (9 bits, lowest first), the clip's place in
the list counted from 1 (3 bits) and the parity of those 12 bits, so that a
frame read wrong (half drawn, blurred by the encoder) is told from one read
right. A line through the middle of the row is recorded (ffmpeg x11grab,
RATE captures a second, each stamped with the time it was taken).

For each case (size, rate, codec) and player:
  - frames skipped while a clip plays: a number missing from the recording
    between the first and the last number seen of that play (what a change
    itself loses is bench/seamless.py's measure), per play, and how long
    before the clip's end each was (the plays cut by the start and the end
    of the recording count from the first number seen, and up to the last);
  - frames held over one and a half frame periods while a clip plays (its
    first and last frame are the change's): a frame drawn late;
  - resident memory (VmRSS, sampled every 100 ms while the list plays):
    median and peak.
The recording must see every frame: a number missing where the recorder
left a gap of more than half a frame period between two captures is the
recorder's, not the player's, and the bench says so. mpv must show none
skipped; where it does, the machine (software OpenGL, a shared CPU) cannot
play the case in real time, and the skips of either player are not judged.

Usage: bench/big_video.py PROGRAM [--quick] [--cases 1080p30-h264,...]
       [--clips N] [--seconds S] [--rounds N] [--clips-dir DIR] [--details] [--cpus N]
  --quick      1080p30 and 2160p30 in H.264, one round
  --cases      SIZEpRATE-CODEC, CODEC one of h264, hevc, vp9
  --clips-dir  keeps the clips made in DIR and uses them again
  --details    also prints every skipped frame
  --cpus N     each player on N CPUs alone, as on a small box (the
               recorder, the X server and the rest on any)
Prints one line per case and player, then a table: ours, mpv, the ratio and
whether the target is met (no frame skipped where mpv skips none; resident
memory, median and peak, at most 1.2 x mpv's). Exits non-zero when a target
is missed or a case cannot be measured.
"""

import argparse
import os
import re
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
from idle import ResidentMemory  # noqa: E402
from screen_time import OpenWatch, Player  # noqa: E402

WIDTH, HEIGHT = 1920, 1080
RATE = 200                 # captures a second: over three of every frame at 60 fps
FRAME_BITS, CLIP_BITS = 9, 3
BITS = FRAME_BITS + CLIP_BITS + 1   # and the parity
COLUMNS = 16               # a block is this fraction of the picture's width
ROWS = 12                  # and this fraction of its height
MEMORY_TARGET = 1.2
CODECS = {
    "h264": ("H.264", "mp4", ["-c:v", "libx264", "-preset", "ultrafast", "-crf", "20", "-pix_fmt", "yuv420p",
                              "-c:a", "aac"]),
    "hevc": ("HEVC", "mp4", ["-c:v", "libx265", "-preset", "ultrafast", "-crf", "24", "-pix_fmt", "yuv420p",
                             "-tag:v", "hvc1", "-x265-params", "log-level=error", "-c:a", "aac"]),
    "vp9": ("VP9", "webm", ["-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1",
                            "-b:v", "8M", "-pix_fmt", "yuv420p", "-c:a", "libopus"]),
}
SIZES = {"1080p": "1920x1080", "2160p": "3840x2160"}
QUICK_CASES = "1080p30-h264,2160p30-h264"
ALL_CASES = ",".join(f"{size}-{codec}" for size in ("1080p30", "1080p60", "2160p30") for codec in CODECS)


def parity(value):
    return bin(value).count("1") % 2


def code(clip, frame):
    """What the row of blocks shows for frame of the clip clip (from 1)."""
    value = frame | clip << FRAME_BITS
    return value | parity(value) << (FRAME_BITS + CLIP_BITS)


def decode(value):
    """(clip, frame) of a row read as value, None when its parity is wrong or
    it shows no clip (all black: no picture)."""
    data = value & ((1 << (FRAME_BITS + CLIP_BITS)) - 1)
    if value >> (FRAME_BITS + CLIP_BITS) != parity(data):
        return None
    clip, frame = data >> FRAME_BITS, data & ((1 << FRAME_BITS) - 1)
    return (clip, frame) if clip else None


def numbered_filter(clip, size):
    """drawbox filters that write code(clip, n) on frame n of a picture of
    size (w, h): black under the row, then a white block for each bit set."""
    w, h = size
    bw, bh = w // COLUMNS, h // ROWS
    boxes = [f"drawbox=x=0:y=0:w={bw * BITS}:h={bh}:color=black:t=fill"]
    frame_bits = [f"mod(floor(n/{1 << b}),2)" for b in range(FRAME_BITS)]
    for b in range(FRAME_BITS):
        boxes.append(f"drawbox=x={b * bw}:y=0:w={bw}:h={bh}:color=white:t=fill:enable='{frame_bits[b]}'")
    for b in range(CLIP_BITS):
        if clip >> b & 1:
            boxes.append(f"drawbox=x={(FRAME_BITS + b) * bw}:y=0:w={bw}:h={bh}:color=white:t=fill")
    odd = "+".join(frame_bits) + f"+{parity(clip)}"
    boxes.append(f"drawbox=x={(BITS - 1) * bw}:y=0:w={bw}:h={bh}:color=white:t=fill:enable='mod({odd},2)'")
    return ",".join(boxes)


class Case:
    def __init__(self, text):
        match = re.fullmatch(r"(1080p|2160p)(\d+)-(h264|hevc|vp9)", text)
        if not match:
            raise SystemExit(f"unknown case {text!r}: SIZEpRATE-CODEC, e.g. 1080p30-h264")
        self.size_name, self.rate, self.codec = match.group(1), int(match.group(2)), match.group(3)
        self.size = tuple(int(v) for v in SIZES[self.size_name].split("x"))

    def __str__(self):
        return f"{self.size_name}{self.rate} {CODECS[self.codec][0]}"


def make_clips(folder, case, count, seconds):
    """count clips of the case, seconds long, each a moving test picture with
    its row of numbers and a sine of its own pitch. Kept in folder by name."""
    frames = round(seconds * case.rate)
    if frames >= 1 << FRAME_BITS:
        raise SystemExit(f"{frames} frames a clip: at most {(1 << FRAME_BITS) - 1}")
    if count >= 1 << CLIP_BITS:
        raise SystemExit(f"{count} clips: at most {(1 << CLIP_BITS) - 1}")
    name, extension, codec = CODECS[case.codec]
    paths = []
    for clip in range(1, count + 1):
        path = os.path.join(folder, f"big-{case.size_name}{case.rate}-{case.codec}-{clip}-{frames}.{extension}")
        if not os.path.exists(path):
            making = os.path.join(folder, ".making-" + os.path.basename(path))
            w, h = case.size
            source = f"testsrc2=s={w}x{h}:r={case.rate}:d={frames / case.rate},{numbered_filter(clip, case.size)}"
            subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", source, "-f", "lavfi",
                            "-i", f"sine=f={330 + 110 * clip}:sample_rate=48000:d={frames / case.rate}",
                            *codec, "-shortest", "-f", "webm" if extension == "webm" else "mp4", making],
                           check=True, timeout=1800)
            os.replace(making, path)
        paths.append(path)
    return paths, frames


class CodeLine:
    """A recording of the line through the middle of the row of blocks of a
    picture on the screen at (x, y), w x h: RATE captures a second, each
    with the time it was taken (x11grab's stamp, shown by showinfo) and the
    code read from it."""

    def __init__(self, desktop, x, y, w, h):
        self.block = w / COLUMNS
        self.width = int(self.block * BITS)
        line_y = y + int(h / ROWS / 2)
        self.captures = []   # (seconds, value or None)
        self._stamps = []
        self._rows = []
        self.process = subprocess.Popen(
            ["ffmpeg", "-v", "info", "-nostdin", "-nostats", "-f", "x11grab", "-draw_mouse", "0", "-framerate",
             str(RATE), "-video_size", f"{self.width}x1", "-i", f"{desktop.display}+{x},{line_y}",
             "-vf", "showinfo", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
            env=desktop.env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            preexec_fn=e2e._die_with_parent)
        self._threads = [threading.Thread(target=self._read, daemon=True),
                         threading.Thread(target=self._read_stamps, daemon=True)]
        for thread in self._threads:
            thread.start()

    def _read(self):
        size = self.width * 3
        while True:
            data = self.process.stdout.read(size)
            if not data or len(data) < size:
                return
            self._rows.append(data)

    def _read_stamps(self):
        pattern = re.compile(rb"\bn: *\d+ +pts: *\d+ +pts_time:([\d.]+)")
        for line in self.process.stderr:
            match = pattern.search(line)
            if match:
                self._stamps.append(float(match.group(1)))

    def stop(self):
        e2e._kill(self.process)
        for thread in self._threads:
            thread.join()
        count = min(len(self._rows), len(self._stamps))
        self.captures = [(self._stamps[i], self.read(self._rows[i])) for i in range(count)]

    def read(self, row):
        """The value of a captured line, None where a block is neither black
        nor white (a picture half drawn, or none)."""
        value = 0
        half = max(2, int(self.block / 4))
        for bit in range(BITS):
            centre = int((bit + 0.5) * self.block)
            pixels = row[3 * (centre - half):3 * (centre + half)]
            level = sum(pixels) / len(pixels)
            if 64 < level < 192:
                return None
            if level >= 192:
                value |= 1 << bit
        return value


class Seen:
    """The plays of a recording: for each, its clip, the numbers seen and
    the numbers missing between its first and last, told apart into the
    player's skips and the recorder's gaps."""

    def __init__(self, captures, rate, frames):
        self.rate, self.frames = rate, frames
        period = 1 / rate
        self.plays = []       # [clip, first, last, skipped numbers, recorder's numbers]
        self.unread = sum(1 for _, value in captures if value is not None and decode(value) is None)
        stamps = [t for t, _ in captures]
        gaps = [b - a for a, b in zip(stamps, stamps[1:])]
        self.longest_gap = max(gaps) if gaps else 0.0
        self.recorder_gaps = sum(1 for g in gaps if g > period / 2)
        self.out_of_order = 0
        current = None        # [clip, {frame: its first capture}, last frame, {frame: its last capture}]
        plays = []
        for t, value in captures:
            read = decode(value) if value is not None else None
            if read is None:
                continue
            clip, frame = read
            if current is None or clip != current[0] or frame < current[2] - 2:
                current = [clip, {}, frame, {}]
                plays.append(current)
            elif frame < current[2]:
                self.out_of_order += 1
                continue
            current[1].setdefault(frame, t)
            current[2] = frame
            current[3][frame] = t
        # The first and the last play are cut by the recording: their numbers
        # count from the first seen, and up to the last.
        for clip, first_seen, _, last_seen in plays:
            numbers = sorted(first_seen)
            skipped, recorder = [], []
            for a, b in zip(numbers, numbers[1:]):
                if b == a + 1:
                    continue
                # A frame shown for half a period or more is seen unless the
                # recorder left a gap as long between a and b.
                missing = list(range(a + 1, b))
                if self._gap_over(stamps, last_seen[a], first_seen[b], period):
                    recorder += missing
                else:
                    skipped += missing
            # Frames held on the screen over one and a half periods, and where.
            # The first frame's and the last's time is the change's.
            held = [(first_seen[b] - first_seen[a], a) for a, b in zip(numbers, numbers[1:])
                    if b == a + 1 and 0 < a < frames - 2 and first_seen[b] - first_seen[a] > 1.5 * period]
            self.plays.append([clip, numbers[0], numbers[-1], skipped, recorder, held])

    @staticmethod
    def _gap_over(stamps, start, end, period):
        """Whether the recorder left a gap over half a frame period between
        start and end."""
        inside = [t for t in stamps if start <= t <= end]
        return any(b - a > period / 2 for a, b in zip(inside, inside[1:]))

    def skipped(self):
        return sum(len(p[3]) for p in self.plays)

    def recorders(self):
        return sum(len(p[4]) for p in self.plays)

    def with_skips(self):
        return sum(1 for p in self.plays if p[3])

    def held(self):
        """(seconds on the screen, seconds before the clip's end) of each
        frame held over one and a half periods."""
        return [(t, (self.frames - n) / self.rate) for p in self.plays for t, n in p[5]]

    def before_end(self):
        """Seconds before the clip's end of each frame skipped."""
        return [(self.frames - n) / self.rate for p in self.plays for n in p[3]]


class Result:
    seen = None
    memory = ()
    error = None


def play(kind, desktop, root, media, paths, frames, rate, seconds, cpus=None):
    """Plays paths full screen in kind and records for seconds from a second
    after its first clip was opened; the player on the CPUs cpus alone when
    given (a small box), the recorder on any."""
    result = Result()
    player = line = memory = watch = None
    try:
        everywhere = os.sched_getaffinity(0)
        if cpus:
            os.sched_setaffinity(0, cpus)
        try:
            player = Player(kind, desktop, None, root, paths, True, None, ("--loop-playlist=inf",))
        finally:
            os.sched_setaffinity(0, everywhere)
        watch = OpenWatch(player.pid, media)
        e2e.wait_until(lambda: watch.opens, 60, interval=0.01, what=f"{kind} to open the first clip")
        time.sleep(1.0)
        x, y, w, h = player.geometry()
        if (w, h) != (WIDTH, HEIGHT):
            raise AssertionError(f"{kind}'s window is {w}x{h}, not the whole screen")
        line = CodeLine(desktop, x, y, w, h)
        memory = ResidentMemory(player.pid, 0.1)
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if player.process.poll() is not None:
                raise AssertionError(f"{kind} ended with {player.process.returncode}")
            time.sleep(0.1)
    except AssertionError as error:
        result.error = str(error)
    finally:
        for piece in (line, memory, watch, player):
            if piece:
                piece.stop()
    if line and not result.error:
        result.seen = Seen(line.captures, rate, frames)
        result.memory = memory.values
        if not line.captures:
            result.error = "nothing recorded"
    return result


def describe(kind, case, result, details):
    if result.error:
        return f"big video, {case}, {kind}: failed: {result.error}"
    s = result.seen
    before = s.before_end()
    text = (f"big video, {case}, {kind}: {s.skipped()} frames skipped over {len(s.plays)} plays "
            f"({s.with_skips()} plays with a skip"
            + (f"; {statistics.median(before):.2f} s before the end, median" if before else "") + "); "
            f"{len(s.held())} frames held over 1.5 periods"
            + (f" (longest {1000 * max(s.held())[0]:.0f} ms, {max(s.held())[1]:.2f} s before the end)" if s.held() else "")
            + f"; recorder: {s.recorders()} numbers missing in its gaps, {s.recorder_gaps} gaps over half a frame, "
            f"longest {1000 * s.longest_gap:.1f} ms; {s.unread} captures read wrong, {s.out_of_order} out of order; "
            f"resident memory median {statistics.median(result.memory):.1f} MiB, peak {max(result.memory):.1f} MiB")
    if details:
        for clip, first, last, skipped, recorder, held in s.plays:
            text += (f"\n  clip {clip}: frames {first} to {last}, skipped {skipped}, in the recorder's gaps {recorder}, "
                     f"held {[(n, round(1000 * t)) for t, n in held]}")
    return text


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("program")
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--cases")
    parser.add_argument("--clips", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=6.0)
    parser.add_argument("--rounds", type=int)
    parser.add_argument("--clips-dir")
    parser.add_argument("--details", action="store_true")
    parser.add_argument("--cpus", type=int)
    options = parser.parse_args()
    cpus = sorted(os.sched_getaffinity(0))[:options.cpus] if options.cpus else None
    cases = [Case(text) for text in (options.cases or (QUICK_CASES if options.quick else ALL_CASES)).split(",")]
    rounds = options.rounds or (1 if options.quick else 2)
    e2e.PROGRAM = os.path.abspath(options.program)
    e2e.WIDTH, e2e.HEIGHT = WIDTH, HEIGHT

    root = tempfile.mkdtemp(prefix="kestrovane-big-")
    media = os.path.abspath(options.clips_dir) if options.clips_dir else os.path.join(root, "media")
    os.makedirs(media, exist_ok=True)
    rows = []   # (figure, ours, mpv, ratio, target, met)
    try:
        # Its size given: the default is bound where Desktop is defined.
        with e2e.Desktop(root, panel=False, size=(WIDTH, HEIGHT)) as desktop:
            for case in cases:
                paths, frames = make_clips(media, case, options.clips, options.seconds)
                # Two plays more than the rounds: the first and the last are cut.
                seconds = (rounds * options.clips + 2) * frames / case.rate + 1
                results = {kind: play(kind, desktop, root, media, paths, frames, case.rate, seconds, cpus)
                           for kind in ("ours", "mpv")}
                for kind, result in results.items():
                    print(describe(kind, case, result, options.details), flush=True)
                rows += judge(case, results["ours"], results["mpv"])
    finally:
        shutil.rmtree(root, ignore_errors=True)

    print("| figure | ours | mpv | ratio | target | met |")
    print("|---|---|---|---|---|---|")
    for r in rows:
        print("| " + " | ".join(r) + " |")
    sys.exit(0 if all(r[5] == "yes" for r in rows) else 1)


def judge(case, ours, mpv):
    if ours.error or mpv.error:
        return [(f"big video, {case}", ours.error or "-", mpv.error or "-", "-", "-", "**failed to run**")]
    rows = []
    o, m = ours.seen, mpv.seen
    figure = f"{case}, full screen: frames skipped while a clip plays"
    told = f"{o.skipped()} in {len(o.plays)} plays ({o.with_skips()} with a skip; {len(o.held())} frames held)"
    base = f"{m.skipped()} in {len(m.plays)} plays ({len(m.held())} frames held)"
    if not o.plays or not m.plays:
        rows.append((figure, told, base, "-", "as mpv (none)", "**not measured** (no play seen whole)"))
    elif o.recorders() or m.recorders() or m.skipped():
        why = []
        if o.recorders() or m.recorders():
            why.append(f"the recorder fell behind: ours {o.recorders()}, mpv {m.recorders()} numbers in its gaps")
        if m.skipped():
            why.append("mpv skips too: this machine cannot play the case in real time")
        rows.append((figure, told, base, "-", "as mpv (none)", f"**not measured** ({'; '.join(why)})"))
    else:
        per = o.skipped() / len(o.plays)
        rows.append((figure, told, base, f"{per:.2f} per play", "as mpv (none)",
                     "yes" if o.skipped() == 0 else "**no**"))
    for name, pick in (("median", statistics.median), ("peak", max)):
        ours_mib, mpv_mib = pick(ours.memory), pick(mpv.memory)
        ratio = ours_mib / mpv_mib
        rows.append((f"{case}, full screen: resident memory, {name}", f"{ours_mib:.0f} MiB", f"{mpv_mib:.0f} MiB",
                     f"{ratio:.2f}", f"<= {MEMORY_TARGET} x mpv's", "yes" if ratio <= MEMORY_TARGET else "**no**"))
    return rows


if __name__ == "__main__":
    main()
