#!/usr/bin/python3
"""Changes from one clip to the next as the viewer sees and hears them, the
real program on AutoPlay side by side with mpv (--vo=gpu on Mesa's software
OpenGL, the same path as ours; --force-window, so that its window stays
through a clip without video) in the same run, each in its own window of a
virtual X server (Xvfb, openbox), or of a headless sway as native Wayland
clients (--display sway). A row across the middle of the window is recorded
at 50 frames a second (ffmpeg's x11grab; under sway, wf-recorder's frames as
the compositor showed them, read back at that rate): the colour at its
centre tells the clip, where the picture begins tells the black bars. mpv's
framed window is kept at the size of ours, so that both draw as many pixels.
mpv goes from file to file as it does by itself (it is not gapless for
video): it is the baseline, not the target.

Measures (--measures, all by default):
  pairs      A list of 90 clips whose consecutive pairs (the last to the
             first included, as the list loops) are every ordered pair of
             ten kinds: H.264 in MP4, MPEG-1 (.mpg), MPEG-4 Visual (ffmpeg's
             mpeg4) in AVI (PCM sound), VP8 in WebM, VP9 in WebM, each with and without a
             sine (a pitch of its own per clip). Each clip is a solid colour
             unlike its neighbours'; frame rates cycle 24, 25, 30, 50, 60 and
             sizes 640x360, 640x480, 1280x720, 720x1280, 1920x1080, 480x480,
             so that the aspect changes at every change. For each player:
             each clip's screen time against its length (median and worst
             deviation), the recorded frames of neither clip at the changes,
             the frames whose black bars are not their clip's (the bars
             follow the picture at the same refresh or not), the worst
             changes by their pair of kinds, resident memory over the list
             (VmRSS sampled every 0.25 s: median and peak) and CPU time.
  sound-only Videos with clips of sound only between them (WAV, FLAC, Ogg
             Vorbis of 1.0, 0.6 and 1.4 s): the window's black time against
             each sound's length, and frames neither black nor a video.
  numbered   A one-entry list of a clip whose frames show their number (25
             fps, 2 s, 50 frames, 6 bands): at each seam, whether every
             number came in order, and how long the last and the first frame
             stayed on the screen against their 40 ms (held: more than one
             frame period and one recording frame, 60 ms). mpv loops it with
             --loop-playlist=inf (reloading the file, as a list) and with
             --loop-file=inf (seeking back in it).
  sound      (not with null audio) Videos that all carry a sine, each of
             its own pitch, through a sound server with a null sink; the sink's
             monitor is recorded (44.1 kHz mono) and every silence longer
             than 10 ms (samples below 200 of 32767; the sines peak near
             4000) is found: the longest at each change, their median, and
             silences inside a clip.
  idle       Resident memory, CPU and wake-ups with no list playing, against
             mpv's idle window (bench/idle.py's measure).

Each of pairs, sound-only, numbered and sound runs per window mode (--modes
bordered,full: framed, or No Border on the whole screen, mpv with --fs) and
per audio output (--audio null,pulse,pipewire: the null output, or PulseAudio
or PipeWire with a null sink started here; sound only through a server), and
per display (--display x11,sway; idle on X11 only; sway tiles the framed
window, the same size for both players). The figures are taken on a virtual
display with software drawing, not on a real one. PulseAudio's null sink
(16.1 here), while no stream plays into it, holds a stream opened then for
up to 2 s at its start (mpv alone), and a clip with sound after one without
then waits at its first frame in either player (ours opens the output when
the clip is primed: with 1 s clips, up to 1 s); PipeWire's starts at once.

Usage: bench/seamless.py PROGRAM [--quick] [--measures pairs,sound-only,numbered,sound,idle]
       [--modes bordered,full] [--audio null,pulse,pipewire] [--display x11,sway] [--seconds S] [--entries N]
       [--clips-dir DIR] [--details] [--rounds N]
  --quick      the first 20 entries of the pair list, two seams of the
               numbered loop, six clips of sound, idle for 5 s: a trial
  --seconds    each clip's length in the pair and sound lists (default 1)
  --entries    the pair list cut to its first N entries (90: every pair)
  --clips-dir  keeps the clips made in DIR and uses them again on the next run
  --details    also prints every change of the pair list, for each player
  --rounds     plays the pair list N times over, each player in turn, and
               gives the CPU ratio of each round and their median: drawn on
               software OpenGL, either player's CPU moves by a tenth and more
               from one run to the next, as much as the players differ
Prints one line per figure: "CASE: ours ..., mpv ...".
Example: bench/seamless.py build/kestrovane --quick --modes bordered --audio null
"""

import argparse
import array
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import kestrovane_e2e as e2e  # noqa: E402
from idle import ResidentMemory, mpv_idle, ours_idle  # noqa: E402
import kestrovane_wayland as wl  # noqa: E402
from kestrovane_screen import FPS, Strip, WaylandStrip, encode, make_numbered, mean, number  # noqa: E402
from kestrovane_sound import RATE, SILENCE_MS, SILENT, SinkRecording, changes_heard  # noqa: E402
from screen_time import OpenWatch, Player, cpu_seconds  # noqa: E402

FRAME_MS = 1000 / FPS

# The formats: (name, extension, video codec, sound codec).
FORMATS = [
    ("H.264/MP4", "mp4", ["-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"], ["-c:a", "aac"]),
    ("MPEG-1", "mpg", ["-c:v", "mpeg1video", "-q:v", "4", "-f", "mpeg"], ["-c:a", "mp2"]),
    ("MPEG-4/AVI", "avi", ["-c:v", "mpeg4", "-q:v", "4"], ["-c:a", "pcm_s16le"]),
    ("VP8/WebM", "webm", ["-c:v", "libvpx", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "1M"],
     ["-c:a", "libvorbis"]),
    ("VP9/WebM", "webm", ["-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "1M",
                          "-pix_fmt", "yuv420p"], ["-c:a", "libopus"]),
]
# The kinds: each format with a sound track and without.
KINDS = [(f, sound) for f in range(len(FORMATS)) for sound in (True, False)]
RATES = [24, 25, 30, 50, 60]
# Consecutive sizes differ in aspect, the last from the first too.
SIZES = ["640x360", "640x480", "1280x720", "720x1280", "1920x1080", "480x480"]
# The clips' colours, told apart by the nearest; black is no clip's.
PALETTE = [("red", (255, 0, 0)), ("lime", (0, 255, 0)), ("blue", (0, 0, 255)), ("yellow", (255, 255, 0)),
           ("magenta", (255, 0, 255)), ("cyan", (0, 255, 255)), ("white", (255, 255, 255)),
           ("orange", (255, 128, 0))]
BLACK = len(PALETTE)
COLOURS = [rgb for _, rgb in PALETTE] + [(0, 0, 0)]
TOLERANCE = 60      # a channel further than this from every colour: a frame of neither
LIT = 48            # a pixel with a channel above this is picture, not a black bar
BARS_SLACK = 4      # pixels a bar's edge may be off from where it belongs
DETAILS = False     # --details: every change, not only the figures
# The numbered loop.
NUMBERED_FRAMES, NUMBERED_RATE, NUMBERED_BITS = 50, 25, 6
# The clips of sound only: (extension, codec, seconds).
SOUNDS = [("wav", ["-c:a", "pcm_s16le"], 1.0), ("flac", ["-c:a", "flac"], 0.6), ("ogg", ["-c:a", "libvorbis"], 1.4)]


def kind_name(kind):
    f, sound = KINDS[kind]
    return FORMATS[f][0] + (" + sound" if sound else " silent")


def circuit(count):
    """An Eulerian circuit of the complete directed graph on count vertices
    (Hierholzer's): count * (count - 1) vertices, each ordered pair of
    different vertices following one another once, the last followed by
    the first."""
    # The neighbours in a shuffled (but fixed) order, so that a list cut
    # short still mixes the kinds.
    chooser = random.Random(27)
    left = {v: chooser.sample([w for w in range(count) if w != v], count - 1) for v in range(count)}
    stack, path = [0], []
    while stack:
        v = stack[-1]
        if left[v]:
            stack.append(left[v].pop())
        else:
            path.append(stack.pop())
    path.reverse()
    order = path[:-1]
    pairs = {(a, b) for a, b in zip(order, order[1:] + order[:1])}
    assert len(order) == count * (count - 1) and len(pairs) == len(order), "not an Eulerian circuit"
    return order


def colours_for(count):
    """A colour for each of count entries of a loop, never a neighbour's nor
    the one two before, and every four in a row unlike any other four, so
    that a recording can be placed in the list by the colours it shows."""
    chooser = random.Random(27)
    while True:
        chosen = []
        for i in range(count):
            banned = {chosen[i - 1] if i else None, chosen[i - 2] if i > 1 else None}
            if i == count - 1:
                banned |= {chosen[0], chosen[1]}
            elif i == count - 2:
                banned.add(chosen[0])
            chosen.append(chooser.choice([c for c in range(len(PALETTE)) if c not in banned]))
        windows = {tuple(chosen[(i + j) % count] for j in range(4)) for i in range(count)}
        if len(windows) == count:
            return chosen


class Clip:
    """One entry of a list: its file, its length, what it shows (a colour
    index, or BLACK for sound only), its size, its kind and its pitch."""

    def __init__(self, path, seconds, colour, size=None, kind=None, tone=None, rate=None):
        self.path, self.seconds, self.colour, self.size, self.kind, self.tone, self.rate = \
            path, seconds, colour, size, kind, tone, rate

    def __str__(self):
        return f"{kind_name(self.kind)} {self.size} {self.rate} fps"

    @property
    def aspect(self):
        w, h = (int(v) for v in self.size.split("x"))
        return w / h


def made(folder, name, make):
    """The clip folder/name, made by make(path) unless it is there already
    (only whole files are kept there)."""
    path = os.path.join(folder, name)
    if not os.path.exists(path):
        making = os.path.join(folder, ".making-" + name)
        make(making)
        os.replace(making, path)
    return path


def video_clip(folder, index, kind, colour, seconds, tone, size=None, rate=None):
    f, sound = KINDS[kind]
    _, extension, video, audio = FORMATS[f]
    size = size or SIZES[index % len(SIZES)]
    rate = rate or RATES[index % len(RATES)]
    colour_name = PALETTE[colour][0]
    tone = tone if sound else None
    name = f"{index:03d}-{colour_name}-{size}-{rate}-{kind}-{tone or 0}-{seconds:g}.{extension}"
    codec = video + (audio if sound else ["-an"])
    # The format options go last (ffmpeg takes them for the file before them).
    if "-f" in codec:
        at = codec.index("-f")
        codec = codec[:at] + codec[at + 2:] + codec[at:at + 2]
    path = made(folder, name, lambda p: encode(p, f"color=c={colour_name}", codec, seconds, rate, size, tone))
    frames = round(seconds * rate)
    return Clip(path, frames / rate, colour, size, kind, tone, rate)


def pair_list(folder, entries, seconds):
    order = circuit(len(KINDS))[:entries]
    colours = colours_for(len(order))
    return [video_clip(folder, i, kind, colours[i], seconds, 250 + 20 * i) for i, kind in enumerate(order)]


def sound_only_list(folder):
    """Video, sound, video, ...: three videos with sound (H.264/MP4, MPEG-1,
    MPEG-4/AVI), a clip of sound only after each."""
    clips = []
    for i, (extension, codec, seconds) in enumerate(SOUNDS):
        clips.append(video_clip(folder, 900 + i, 2 * i, i * 2, 1.0, 500 + 100 * i))
        tone = 800 + 100 * i
        name = f"sound-{i}-{tone}-{seconds:g}.{extension}"
        path = made(folder, name, lambda p, s=seconds, c=codec, t=tone: subprocess.run(
            ["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", f"sine=f={t}:d={s}", *c, p],
            check=True, timeout=120))
        clips.append(Clip(path, seconds, BLACK, tone=tone))
    return clips


def sound_list(folder, count, seconds):
    """Videos each with a sine of its own pitch, through the formats in turn."""
    return [video_clip(folder, 950 + i, 2 * (i % len(FORMATS)), i % len(PALETTE), seconds, 300 + 110 * i)
            for i in range(count)]


# ------------------------------------------------------------------ the runs

class Run:
    """What was taken from one player over one list: the recorded row (raw
    frames), the window's size, CPU seconds, resident memory samples and
    the sink's samples."""
    frames = ()
    size = (0, 0)
    cpu = 0.0
    memory = ()
    samples = None


def play(kind, desktop, audio, root, media, clips, full, size, record_seconds, mpv_options=("--loop-playlist=inf",),
         sound=False):
    """Plays clips in kind's window and records it for record_seconds from
    shortly after the first clip was opened (and the sink's monitor from
    before the start, with sound)."""
    run = Run()
    sink = SinkRecording(dict(os.environ, **audio.env())) if sound else None
    player = None
    strip = sampler = watch = None
    try:
        player = Player(kind, desktop, audio, root, [clip.path for clip in clips], full, size, mpv_options)
        watch = OpenWatch(player.pid, media)
        e2e.wait_until(lambda: watch.opens, 60, interval=0.01, what=f"{kind} to open the first clip")
        # The window once the first clip shows (its frame may change then).
        time.sleep(0.5)
        x, y, w, h = player.geometry()
        run.size = (w, h)
        strip = (WaylandStrip if isinstance(desktop, wl.Sway) else Strip)(desktop, x, y + h // 2, w)
        sampler = ResidentMemory(player.pid, 0.25)
        cpu_start = cpu_seconds(player.pid)
        deadline = time.monotonic() + record_seconds
        while time.monotonic() < deadline:
            if player.process.poll() is not None:
                raise AssertionError(f"{kind} ended with {player.process.returncode}")
            time.sleep(0.1)
        run.cpu = cpu_seconds(player.pid) - cpu_start
    finally:
        for piece in (strip, sampler, watch, player):
            if piece:
                piece.stop()
        if sink:
            run.samples = sink.stop()
    run.frames = strip.raw
    run.memory = sampler.values
    return run


def side_by_side(case, desktop, audio, root, media, clips, full, record_seconds, mpvs=(("mpv", ()),), sound=False):
    """Runs ours, then each mpv (name, further options; looping through the
    list unless told otherwise), mpv framed at the size of ours. Returns
    {name: Run or None}."""
    runs = {}
    for name, options in (("ours", ()),) + tuple(mpvs):
        kind = "ours" if name == "ours" else "mpv"
        mpv_options = tuple(options) or ("--loop-playlist=inf",)
        try:
            runs[name] = play(kind, desktop, audio, root, media, clips, full,
                              None if full or "ours" not in runs or not runs["ours"] else runs["ours"].size,
                              record_seconds, mpv_options, sound)
        except AssertionError as error:
            print(f"{case}: {name} failed: {error}", flush=True)
            runs[name] = None
    return runs


# -------------------------------------------------------------- the pictures

def look(row, width):
    """(colour index or BLACK or None, left edge of the picture or None) of
    a raw row width pixels wide: the colour nearest the mean of its middle
    16 pixels, None when even that is off by more than TOLERANCE."""
    middle = mean(row, width // 2 - 8, width // 2 + 8)
    nearest = min(range(len(COLOURS)), key=lambda c: sum((m - v) ** 2 for m, v in zip(middle, COLOURS[c])))
    if max(abs(m - v) for m, v in zip(middle, COLOURS[nearest])) > TOLERANCE:
        nearest = None
    left = None
    for x in range(width):
        if max(row[3 * x:3 * x + 3]) > LIT:
            left = x
            break
    return nearest, left


def expected_left(clip, size):
    """Where the picture of clip begins across the middle row of a window of
    size (w, h): after the black bar at its side, if any."""
    w, h = size
    return max(0.0, (w - h * clip.aspect) / 2) if clip.size else None


def runs_of(labels):
    found = []  # [label, first frame, frames]
    for i, label in enumerate(labels):
        if found and found[-1][0] == label:
            found[-1][2] += 1
        else:
            found.append([label, i, 1])
    return found


def place(shown, colours):
    """The entry of the first of the runs shown (colour indices) whose next
    four match four entries in a row of a loop of colours."""
    count = len(colours)
    for start in range(len(shown) - 4):
        want = tuple(shown[start + 1:start + 5])
        found = [k for k in range(count) if tuple(colours[(k + j) % count] for j in range(4)) == want]
        if len(found) == 1:
            return start + 1, found[0]
    return None, None


class Seen:
    """Each entry's time on the screen, in order, from a recorded run."""

    def __init__(self, run, clips):
        self.clips = clips
        looks = [look(row, run.size[0]) for row in run.frames]
        self.labels = [label for label, _ in looks]
        self.lefts = [left for _, left in looks]
        self.size = run.size
        self.shows = []     # [entry, first frame, last frame + 1, frames of its colour]
        self.changes = []   # [entry before, entry after, frames of neither between]
        self.astray = 0     # frames of a clip's colour out of its turn
        self.skipped = 0    # entries never shown
        runs = runs_of(self.labels)
        shown = [(index, r) for index, r in enumerate(runs) if r[0] is not None and r[0] != BLACK]
        colours = [clip.colour for clip in clips]
        begin, entry = place([r[0] for _, r in shown], colours)
        if begin is None:
            return
        count = len(clips)
        _, first = shown[begin]
        self.shows.append([entry, first[1], first[1] + first[2], first[2]])
        for _, (label, start, length) in shown[begin + 1:]:
            current = self.shows[-1]
            if label == colours[current[0]]:
                # The same clip again after frames of something else.
                current[2] = start + length
                current[3] += length
                continue
            ahead = [j for j in range(1, 4) if label == colours[(current[0] + j) % count]]
            if not ahead:
                self.astray += length
                continue
            after = (current[0] + ahead[0]) % count
            self.skipped += ahead[0] - 1
            self.changes.append([current[0], after, start - current[2]])
            self.shows.append([after, start, start + length, length])

    def deviation_ms(self, index):
        """How much longer show index was on the screen than its clip lasts;
        None for the first and the last show, cut by the recording."""
        if index == 0 or index >= len(self.shows) - 1:
            return None
        entry, _, _, frames = self.shows[index]
        return frames * FRAME_MS - self.clips[entry].seconds * 1000

    def deviations_ms(self):
        return [self.deviation_ms(i) for i in range(1, len(self.shows) - 1)]

    def bars_astray(self):
        """Frames whose picture's left edge is not where their clip's belongs,
        within two frames of a change: for each change (by its index), the
        frames on either side."""
        found = {}
        for index, (entry, first, end, _) in enumerate(self.shows):
            want = expected_left(self.clips[entry], self.size)
            for frame in sorted(set(range(first, min(end, first + 2))) | set(range(max(first, end - 2), end))):
                left = self.lefts[frame]
                if self.labels[frame] == self.clips[entry].colour and left is not None and \
                        abs(left - want) > BARS_SLACK:
                    change = index - 1 if frame < first + 2 else index
                    if 0 <= change < len(self.changes):
                        found[change] = found.get(change, 0) + 1
        return found

    def told(self, change, bars):
        """A change in words: its pair, the clip before's time off, its frames
        of neither and of astray bars."""
        a, b, n = self.changes[change]
        deviation = self.deviation_ms(change)
        return (f"{self.clips[a]} -> {self.clips[b]}: clip before "
                f"{'cut' if deviation is None else ms(deviation)}, {n} neither, {bars.get(change, 0)} bars")


def ms(value):
    return f"{value:+.0f} ms"


def pairs_report(case, runs, clips):
    seen = {name: Seen(run, clips) for name, run in runs.items() if run}
    if not seen:
        return
    names = list(seen)
    count = len(clips)

    def each(describe):
        return ", ".join(f"{name} {describe(name, s)}" for name, s in seen.items())

    def changes(name, s):
        pairs = {(a, b) for a, b, _ in s.changes}
        return f"{len(pairs)} of {count} changes seen ({len(s.changes)} in all)"
    print(f"{case}: {each(changes)}", flush=True)

    def screen(name, s):
        values = s.deviations_ms()
        if not values:
            return "no clip seen whole"
        worst = max(values, key=abs)
        return f"median {ms(statistics.median(values))}, worst {ms(worst)} ({len(values)} clips)"
    print(f"{case}: screen time against the clip's length: {each(screen)}", flush=True)

    def neither(name, s):
        frames = sum(n for _, _, n in s.changes)
        at = sum(1 for _, _, n in s.changes if n)
        return f"{frames} at {at} changes" + (f", {s.astray} out of turn" if s.astray else "") + \
            (f", {s.skipped} clips never shown" if s.skipped else "")
    print(f"{case}: frames of neither clip at changes: {each(neither)}", flush=True)

    def bars(name, s):
        found = s.bars_astray()
        return f"{sum(found.values())} frames at {len(found)} changes"
    print(f"{case}: frames whose bars are not their clip's: {each(bars)}", flush=True)

    def worst(name, s):
        bars = s.bars_astray()
        scored = sorted(((n * FRAME_MS + abs(s.deviation_ms(i) or 0) + bars.get(i, 0) * FRAME_MS, i)
                         for i, (_, _, n) in enumerate(s.changes)), reverse=True)
        return "[" + "; ".join(s.told(i, bars) for _, i in scored[:3]) + "]"
    print(f"{case}: worst changes: {each(worst)}", flush=True)
    if DETAILS:
        for name, s in seen.items():
            bars = s.bars_astray()
            for i in range(len(s.changes)):
                print(f"  {name}: frame {s.shows[i + 1][1]}: {s.told(i, bars)}", flush=True)

    def memory(name, s):
        values = runs[name].memory
        if not values:
            return "none"
        return f"median {statistics.median(values):.1f} MiB, peak {max(values):.1f} MiB"
    print(f"{case}: resident memory: {each(memory)}", flush=True)
    print(f"{case}: CPU time over the recording: " + ", ".join(f"{name} {runs[name].cpu:.2f} s" for name in names) +
          f" (windows {', '.join(f'{runs[n].size[0]}x{runs[n].size[1]}' for n in names)})", flush=True)


def sound_only_report(case, runs, clips):
    """The black time between the videos around each sound, against the
    sound's length; and the screen time of the video before it."""
    def each(name, run):
        labels = [look(row, run.size[0])[0] for row in run.frames]
        found = runs_of(labels)
        told, deviations, before, other = [], [], [], 0
        for k, (label, _, length) in enumerate(found):
            if label is None or label == BLACK:
                continue
            entry = next(i for i, clip in enumerate(clips) if clip.colour == label)
            sound, following = (entry + 1) % len(clips), (entry + 2) % len(clips)
            # Up to the next video: black, and frames of neither.
            black = neither = 0
            for label2, _, length2 in found[k + 1:]:
                if label2 == BLACK:
                    black += length2
                elif label2 is None:
                    neither += length2
                else:
                    if label2 == clips[following].colour:
                        deviations.append(black * FRAME_MS - clips[sound].seconds * 1000)
                        other += neither
                        whole = 0 < k
                        if whole:
                            before.append(length * FRAME_MS - clips[entry].seconds * 1000)
                        told.append(f"{clips[sound].seconds * 1000:.0f} ms of sound: {black * FRAME_MS:.0f} ms black"
                                    + (f" after {length * FRAME_MS:.0f} ms of the video before" if whole else ""))
                    break
        if not deviations:
            return "no sound seen whole"
        worst = max(deviations, key=abs)
        return (f"median {ms(statistics.median(deviations))}, worst {ms(worst)}, the video before "
                f"{ms(statistics.median(before)) if before else '-'} (median), {other} frames neither black "
                f"nor a video ([{'; '.join(told)}])")
    print(f"{case}: black time against the sound's length: " +
          ", ".join(f"{name} {each(name, run)}" for name, run in runs.items() if run), flush=True)


def numbered_report(case, runs):
    """At each seam of the numbered loop (where the numbers go down): the
    numbers missing there, the frames of no number, and how long the last
    and the first frame were on the screen; elsewhere, numbers missing."""
    last = NUMBERED_FRAMES - 1
    held = 1000 / NUMBERED_RATE + FRAME_MS

    def each(name, run):
        width = run.size[0]
        numbers = [number([tuple(row[i:i + 3]) for i in range(0, 3 * width, 3)], NUMBERED_BITS)
                   for row in run.frames]
        # A number the clip has not is a picture of something else.
        numbers = [n if n is not None and n <= last else None for n in numbers]
        found = runs_of(numbers)[1:-1]  # the first and the last are cut by the recording
        shown = [(k, label) for k, (label, _, _) in enumerate(found) if label is not None]
        seams, elsewhere, elsewhere_blank = [], 0, 0
        for (i, a), (j, b) in zip(shown, shown[1:]):
            blank = sum(length for _, _, length in found[i + 1:j]) * FRAME_MS
            if b < a:
                seams.append((last - a + b, blank, found[i][2] * FRAME_MS if a == last else None,
                              found[j][2] * FRAME_MS if b == 0 and j + 1 < len(found) else None))
            else:
                elsewhere += max(0, b - a - 1)
                elsewhere_blank += blank
        if not seams:
            return "no seam seen"
        whole = sum(1 for missing, blank, _, _ in seams if not missing and not blank)
        times = [v for _, _, lf, ff in seams for v in (lf, ff) if v is not None]

        def listed(values):
            return "/".join("-" if v is None else f"{v:.0f}" for v in values)
        middle = [length * FRAME_MS for label, _, length in found if label not in (None, 0, last)]
        return (f"{whole} of {len(seams)} seams in order (numbers missing {listed([s[0] for s in seams])}, "
                f"ms of no number {listed([s[1] for s in seams])}); last frame {listed([s[2] for s in seams])} ms, "
                f"first frame {listed([s[3] for s in seams])} ms, {sum(1 for v in times if v > held)} held over "
                f"{held:.0f} ms; elsewhere {elsewhere} numbers missing, {elsewhere_blank:.0f} ms of no number, "
                f"frames on the screen median "
                f"{statistics.median(middle) if middle else 0:.0f} ms, longest {max(middle) if middle else 0:.0f} ms")
    print(f"{case}: " + "; ".join(f"{name} {each(name, run)}" for name, run in runs.items() if run), flush=True)


def own_silence(path):
    """The silence a clip's sound itself begins and ends with, in ms, as
    ffmpeg decodes it (an encoder's delay and padding that the container
    does not tell, say): what a change without any gap still lets hear."""
    data = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", path, "-vn", "-ac", "1", "-ar", str(RATE),
                           "-f", "s16le", "-"], check=True, stdout=subprocess.PIPE, timeout=120).stdout
    samples = array.array("h", data)
    loud = [i for i, v in enumerate(samples) if abs(v) >= SILENT]
    if not loud:
        return (len(samples) * 1000 / RATE, 0.0)
    return (loud[0] * 1000 / RATE, (len(samples) - 1 - loud[-1]) * 1000 / RATE)


def sound_report(case, runs, clips):
    pitches = [clip.tone for clip in clips]
    own = [own_silence(clip.path) for clip in clips]

    def each(name, run):
        heard = changes_heard(run.samples, pitches)
        at_changes, inside = heard.silences, heard.inside
        if not heard.clips:
            return "no sound recorded"
        if not at_changes:
            return "no change heard"
        files = [own[a][1] + own[b][0] for a, b in zip(heard.clips, heard.clips[1:])]
        return (f"{len(at_changes)} changes, longest silence at each: median {statistics.median(at_changes):.0f} ms, "
                f"worst {max(at_changes):.0f} ms, {sum(1 for v in at_changes if v)} with a silence "
                f"([{', '.join(f'{v:.0f}' for v in at_changes)}], in the files themselves "
                f"[{', '.join(f'{v:.0f}' for v in files)}]); from one pitch to the next (a silence or both at "
                f"once): median {statistics.median(heard.lengths):.0f} ms, worst {max(heard.lengths):.0f} ms "
                f"([{', '.join(f'{v:.0f}' for v in heard.lengths)}]); {len(inside)} silences inside clips"
                + (f" (longest {max(inside):.0f} ms)" if inside else ""))
    print(f"{case}: silences over {SILENCE_MS} ms: " +
          ", ".join(f"{name} {each(name, run)}" for name, run in runs.items() if run), flush=True)


# ---------------------------------------------------------------------- main

def measure(desktop, display, root, media, lists, measures, options, seams):
    """Every measure asked for, on desktop (display: "x11" or "sway")."""
    on = "" if display == "x11" else f", {display}"
    for audio_kind in options.audio.split(","):
        server = {"pulse": e2e.AudioServer, "pipewire": e2e.PipeWireServer}.get(audio_kind)
        audio = server(root).__enter__() if server else None
        try:
            for mode in options.modes.split(","):
                full = mode == "full"
                where = f"{mode}, {audio_kind} audio{on}"
                if "pairs" in lists:
                    clips = lists["pairs"]
                    length = sum(clip.seconds for clip in clips)
                    case = f"pairs of kinds ({len(clips)} x {options.seconds:g} s), {where}"
                    ratios = []
                    for round_ in range(1, options.rounds + 1):
                        told = case if options.rounds == 1 else f"{case}, round {round_}"
                        runs = side_by_side(told, desktop, audio, root, media, clips, full,
                                            (length + 2.5 * options.seconds) * 1.1 + 1)
                        pairs_report(told, runs, clips)
                        if runs.get("ours") and runs.get("mpv") and runs["mpv"].cpu > 0:
                            ratios.append(runs["ours"].cpu / runs["mpv"].cpu)
                    if len(ratios) > 1:
                        print(f"{case}: CPU, ours against mpv, round by round: "
                              f"{', '.join(f'{r:.2f}' for r in ratios)} x; median {statistics.median(ratios):.2f} x",
                              flush=True)
                if "sound-only" in lists:
                    clips = lists["sound-only"]
                    case = f"video, sound, video ({len(clips)} entries), {where}"
                    runs = side_by_side(case, desktop, audio, root, media, clips, full,
                                        sum(clip.seconds for clip in clips) * 2 + 1.5)
                    sound_only_report(case, runs, clips)
                if "numbered" in lists:
                    clips = lists["numbered"]
                    case = f"numbered loop ({NUMBERED_FRAMES} frames at {NUMBERED_RATE} fps), {where}"
                    runs = side_by_side(case, desktop, audio, root, media, clips, full,
                                        (seams + 1.2) * clips[0].seconds,
                                        mpvs=(("mpv --loop-playlist", ("--loop-playlist=inf",)),
                                              ("mpv --loop-file", ("--loop-file=inf",))))
                    numbered_report(case, runs)
                if "sound" in lists:
                    clips = lists["sound"]
                    case = f"sound at changes ({len(clips)} videos with a sine), {where}"
                    if not audio:
                        print(f"{case}: not measured (the sink's monitor needs a sound server)", flush=True)
                    else:
                        runs = side_by_side(case, desktop, audio, root, media, clips, full,
                                            (sum(clip.seconds for clip in clips) + 1.5 * options.seconds)
                                            * 1.1 + 1, sound=True)
                        sound_report(case, runs, clips)
        finally:
            if audio:
                audio.close()
    if "idle" in measures and display != "x11":
        print(f"idle, no list: not measured on {display} (the idle measure reads the X server's windows)", flush=True)
    elif "idle" in measures:
        seconds = 5 if options.quick else 20
        wake, cpu, rss = ours_idle(desktop, root, seconds)
        mwake, mcpu, mrss = mpv_idle(desktop, seconds)
        case = f"idle, no list ({seconds} s)"
        print(f"{case}: resident memory: ours {rss:.1f} MiB, mpv {mrss:.1f} MiB (idle window)", flush=True)
        print(f"{case}: CPU: ours {cpu:.3f} %, mpv {mcpu:.3f} %", flush=True)
        print(f"{case}: wake-ups: ours {wake:.1f} /s, mpv {mwake:.1f} /s", flush=True)


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("program")
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--measures", default="pairs,sound-only,numbered,sound,idle")
    parser.add_argument("--modes", default="bordered,full")
    parser.add_argument("--audio", default="null,pulse")
    parser.add_argument("--display", default="x11")
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--seconds", type=float, default=1.0)
    parser.add_argument("--entries", type=int)
    parser.add_argument("--clips-dir")
    parser.add_argument("--details", action="store_true")
    options = parser.parse_args()
    global DETAILS
    DETAILS = options.details
    e2e.PROGRAM = os.path.abspath(options.program)
    e2e.WIDTH, e2e.HEIGHT = wl.WIDTH, wl.HEIGHT = 1280, 800
    measures = options.measures.split(",")
    displays = options.display.split(",")
    unknown = [display for display in displays if display not in ("x11", "sway")]
    if unknown:
        raise SystemExit(f"unknown display: {', '.join(unknown)} (x11 or sway)")
    if "sway" in displays:
        missing = [tool for tool in ("sway", "swaymsg", "wf-recorder", "mpv") if shutil.which(tool) is None]
        if missing:
            raise SystemExit(f"measuring under sway needs: {', '.join(missing)} (scripts/deps.sh installs them)")
    entries = options.entries or (20 if options.quick else len(KINDS) * (len(KINDS) - 1))
    seams = 2 if options.quick else 4
    sound_clips = 6 if options.quick else 10

    root = tempfile.mkdtemp(prefix="kestrovane-seamless-")
    media = os.path.abspath(options.clips_dir) if options.clips_dir else os.path.join(root, "media")
    os.makedirs(media, exist_ok=True)
    try:
        lists = {}
        if "pairs" in measures:
            lists["pairs"] = pair_list(media, entries, options.seconds)
        if "sound-only" in measures:
            lists["sound-only"] = sound_only_list(media)
        if "numbered" in measures:
            lists["numbered"] = [Clip(made(media, "numbered.mp4", lambda p: make_numbered(
                p, NUMBERED_FRAMES, NUMBERED_RATE, "640x360", NUMBERED_BITS)), NUMBERED_FRAMES / NUMBERED_RATE, None)]
        if "sound" in measures:
            lists["sound"] = sound_list(media, sound_clips, options.seconds)
        for display in displays:
            with wl.Sway(root) if display == "sway" else e2e.Desktop(root, panel=False) as desktop:
                measure(desktop, display, root, media, lists, measures, options, seams)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
