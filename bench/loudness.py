#!/usr/bin/python3
"""How loud a clip is heard, ours against mpv, through the same sound server:
a mono, a stereo and a 5.1 clip of one tone (a 440 Hz sine, -20 dBFS at its
peaks, 3 s, on every channel), and 5.1 clips with the tone on the centre, the
rear pair or the LFE alone (how the 5.1 is folded into the two speakers),
each played by the program's media player (bench/playback_driver, whose
output stays stereo for every clip) and by mpv with its defaults (which
hands the clip's own channels to the server), through a PulseAudio server
and a PipeWire server with a null sink started here (PipeWire both through
mpv's pipewire output and through its pulse output and PipeWire's
PulseAudio layer). The sink's monitor is recorded, a channel a speaker, and
each clip's level is the RMS of its steady stretch, in dBFS (a full-scale sine
is -3 dBFS).
Target: every clip within 0.5 dB of mpv's level, on each speaker.
Usage: bench/loudness.py PLAYBACK_DRIVER [RUNS] [--way SERVER:OUTPUT]...
  (ways: pulseaudio:pulse, pipewire:pipewire, pipewire:pulse; all by default)
"""

import argparse
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import kestrovane_e2e as e2e  # noqa: E402
from kestrovane_sound import RATE, SinkRecording  # noqa: E402

SECONDS = 3
TARGET_DB = 0.5
WAYS = ["pulseaudio:pulse", "pipewire:pipewire", "pipewire:pulse"]
CHANNELS_51 = ["FL", "FR", "FC", "LFE", "BL", "BR"]


def pan_51(carrying):
    return "5.1|" + "|".join(f"{c}={'c0' if c in carrying else '0*c0'}" for c in CHANNELS_51)


# (name, ffmpeg's pan from the one sine to the clip's channels)
CLIPS = [
    ("mono", "mono|c0=c0"),
    ("stereo", "stereo|c0=c0|c1=c0"),
    ("5.1", pan_51(CHANNELS_51)),
    ("5.1, centre alone", pan_51(["FC"])),
    ("5.1, rear pair alone", pan_51(["BL", "BR"])),
    ("5.1, LFE alone", pan_51(["LFE"])),
]
QUIET = 10  # sample values below this are no sound (the tones peak near 3300 on a channel at unity)


def make(folder):
    paths = []
    for i, (_, pan) in enumerate(CLIPS):
        path = os.path.join(folder, f"{i}.wav")
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                        f"sine=f=440:sample_rate=44100:d={SECONDS}", "-af", f"volume=0.8,pan={pan}",
                        "-c:a", "pcm_s16le", path], check=True, timeout=120)
        paths.append(path)
    return paths


def levels(samples):
    """The RMS level of each speaker over the tone's steady stretch (from its
    first sound to its last, less half a second at either end), in dBFS;
    None for a speaker where nothing was heard."""
    frames = len(samples) // 2
    loud = [i for i in range(0, frames, 16) if max(abs(samples[2 * i]), abs(samples[2 * i + 1])) >= QUIET]
    if not loud or loud[-1] - loud[0] < 2 * RATE:
        return [None, None]
    begin, end = loud[0] + RATE // 2, loud[-1] - RATE // 2
    found = []
    for speaker in (0, 1):
        power = sum(samples[2 * i + speaker] ** 2 for i in range(begin, end)) / (end - begin)
        rms = math.sqrt(power) / 32768
        found.append(20 * math.log10(rms) if rms * 32768 >= QUIET / 4 else None)
    return found


def heard(argv, env):
    recording = SinkRecording(env, channels=2)
    try:
        process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, preexec_fn=e2e._die_with_parent)
        try:
            process.wait(timeout=60)
        finally:
            e2e._kill(process)
        # What the output still held when the player ended.
        time.sleep(0.5)
    finally:
        samples = recording.stop()
    return levels(samples)


def text(level):
    return "silent" if level is None else f"{level:.2f}"


def difference(ours, mpv):
    """The larger difference of the two speakers, in dB (0 where neither
    was heard; infinite where only one was)."""
    worst = 0.0
    for a, b in zip(ours, mpv):
        if a is None and b is None:
            continue
        worst = max(worst, math.inf if a is None or b is None else abs(a - b))
    return worst


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("driver")
    parser.add_argument("runs", nargs="?", type=int, default=1)
    parser.add_argument("--way", action="append", choices=WAYS)
    options = parser.parse_args()
    driver = os.path.abspath(options.driver)
    root = tempfile.mkdtemp(prefix="kestrovane-loudness-")
    media = os.path.join(root, "media")
    os.makedirs(media)
    rows = []
    try:
        paths = make(media)
        for way in options.way or WAYS:
            server_name, ao = way.split(":")
            server = e2e.AUDIO_SERVERS[server_name]
            with server(os.path.join(root, server_name + "-" + ao)) as audio:
                env = dict(os.environ)
                env.update(audio.env())
                ours_env = dict(env, QT_QPA_PLATFORM="offscreen", KESTROVANE_AO=ao)
                for (name, _), path in zip(CLIPS, paths):
                    for _ in range(options.runs):
                        ours = heard([driver, path], ours_env)
                        mpv = heard(["mpv", "--no-config", f"--ao={ao}", "--vo=null", "--really-quiet", path], env)
                        rows.append((name, f"{audio.name}, mpv's {ao} output", ours, mpv, difference(ours, mpv)))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print(f"levels in dBFS (RMS, left / right), a {SECONDS} s 440 Hz tone at -20 dBFS peak on each channel; "
          f"target: within {TARGET_DB} dB of mpv")
    print("| clip | through | ours | mpv | difference | met |")
    print("|---|---|---|---|---|---|")
    for name, way, ours, mpv, worst in rows:
        met = worst <= TARGET_DB
        print(f"| {name} | {way} | {text(ours[0])} / {text(ours[1])} | {text(mpv[0])} / {text(mpv[1])} | "
              f"{worst:.2f} dB | {'yes' if met else '**no**'} |")
    return 0 if all(worst <= TARGET_DB for *_, worst in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
