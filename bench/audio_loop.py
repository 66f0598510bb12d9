#!/usr/bin/python3
"""Gapless sound through a real audio server: a list of short clips of mixed
formats (WAV, MP3, Ogg Vorbis, FLAC; mono and stereo; 44.1 and 48 kHz; 0.1 s
and up) played twice in a row through a PulseAudio server with a null sink
started here (or a PipeWire server with one, through mpv's pipewire output
or its pulse output and PipeWire's PulseAudio layer), by the program's media player (bench/playback_driver, no video
is involved) and by mpv with its defaults and with a fixed output format.
What is measured is what a listener hears: the sink's monitor is recorded,
and one loop runs from the first sound of the first clip to the first sound
of its second pass (each clip is a tone of its own pitch, so the second pass
is told by the change from the last clip's pitch to the first's), against
the sound's own length. Ours plays the list a second time with its window's
thread kept busy (--busy, 100 ms by default: the longest the window's thread
may go without answering, measured on the thread itself) at each end of a
play. The player names the engine one clip ahead, so a clip shorter than
that busy time ends before the window can name the one after it: that loop
can be no shorter than the sound plus, at each change, what the busy time
outlasts the clip that comes next; its target is that floor + 15 ms per
change. (The openings of the files would say little: the
sound of a clip goes on from the audio output's buffer after its file has
been let go, and the next file may be opened while it does.)
Target: the sound's length + 15 ms per change.
Usage: bench/audio_loop.py PLAYBACK_DRIVER [RUNS] [--server pulseaudio|pipewire] [--ao pulse|pipewire]
       [--busy MS]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import kestrovane_e2e as e2e  # noqa: E402
from kestrovane_sound import RATE, SILENT, SinkRecording  # noqa: E402


def pitch(i):
    return 300 + 50 * i


# (extension, codec arguments, channels, rate, seconds)
CLIPS = [
    ("wav", ["-c:a", "pcm_s16le"], 1, 44100, 0.1),
    ("mp3", ["-c:a", "libmp3lame"], 2, 48000, 0.5),
    ("ogg", ["-c:a", "libvorbis"], 1, 48000, 0.25),
    ("flac", ["-c:a", "flac"], 2, 44100, 0.8),
    ("wav", ["-c:a", "pcm_s16le"], 2, 48000, 0.3),
    ("ogg", ["-c:a", "libvorbis"], 2, 44100, 1.2),
    ("mp3", ["-c:a", "libmp3lame"], 1, 44100, 0.15),
    ("flac", ["-c:a", "flac"], 1, 48000, 0.6),
]


def make(folder):
    paths = []
    for i, (extension, codec, channels, rate, seconds) in enumerate(CLIPS):
        path = os.path.join(folder, f"{i:02d}.{extension}")
        layout = "mono" if channels == 1 else "stereo"
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                        f"sine=f={pitch(i)}:sample_rate={rate}:d={seconds}", "-ac", str(channels),
                        "-channel_layout", layout, *codec, path], check=True, timeout=120)
        paths.append(path)
    return paths


def first_sound(samples):
    for i in range(len(samples)):
        if abs(samples[i]) >= SILENT:
            return i
    raise AssertionError("no sound was recorded")


def second_pass(samples, count, begin):
    """Where the first clip's tone comes again after the last clip's: the
    half periods between zero crossings tell the tones apart."""
    half = {i: RATE / pitch(i) / 2 for i in range(count)}
    gap = RATE // 1000  # 1 ms of silence parts two sounds
    last_sign, last_cross, heard_last = 0, None, False
    quiet, resumed = 0, begin
    for i in range(begin, len(samples)):
        value = samples[i]
        if abs(value) < SILENT:
            quiet += 1
            continue
        if quiet >= gap:
            resumed, last_cross = i, None
        quiet = 0
        sign = 1 if value > 0 else -1
        if sign != last_sign:
            if last_cross is not None:
                period = i - last_cross
                clip = min(half, key=lambda c: abs(half[c] - period))
                if abs(half[clip] - period) <= 0.08 * half[clip]:
                    if clip == count - 1:
                        heard_last = True
                    elif clip == 0 and heard_last:
                        # The tone began at the crossing before this one, or
                        # where the sound came back after a silence.
                        return max(last_cross, resumed)
            last_sign, last_cross = sign, i
    raise AssertionError("the second pass was not heard")


def loop_time(argv, env, sound, count):
    recording = SinkRecording(env)
    try:
        process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, preexec_fn=e2e._die_with_parent)
        try:
            process.wait(timeout=120)
        finally:
            e2e._kill(process)
        time.sleep(0.5)
    finally:
        samples = recording.stop()
    begin = first_sound(samples)
    # The second pass is looked for from well into the first.
    again = second_pass(samples, count, begin + int(sound * RATE * 0.8))
    return (again - begin) / RATE


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("driver")
    parser.add_argument("runs", nargs="?", type=int, default=3)
    parser.add_argument("--server", choices=sorted(e2e.AUDIO_SERVERS), default="pulseaudio")
    parser.add_argument("--ao", choices=("pulse", "pipewire"), default="pulse")
    parser.add_argument("--busy", type=int, default=100, help="ms the window's thread is kept busy at each change")
    options = parser.parse_args()
    driver = os.path.abspath(options.driver)
    runs = options.runs
    busy_ms = options.busy
    server = e2e.AUDIO_SERVERS[options.server]
    if options.ao not in server.outputs:
        raise SystemExit(f"mpv's {options.ao} output does not play through {server.name}")
    ao = options.ao
    root = tempfile.mkdtemp(prefix="kestrovane-audio-loop-")
    media = os.path.join(root, "media")
    os.makedirs(media)
    try:
        paths = make(media)
        # The tones' own length: what the files' headers say may hold the
        # encoder's padding (MP3), which a gapless decoder drops.
        sound = sum(clip[4] for clip in CLIPS)
        count = len(paths)
        with server(root) as audio:
            env = dict(os.environ)
            env.update(audio.env())
            ours_env = dict(env, QT_QPA_PLATFORM="offscreen", KESTROVANE_AO=ao)
            players = {
                "ours": ([driver] + paths * 2, ours_env),
                # The window's thread busy at each end of a play: a change
                # must not wait for it.
                "ours, busy window": ([driver, f"--busy={busy_ms}"] + paths * 2, ours_env),
                "mpv defaults": (["mpv", "--no-config", f"--ao={ao}", "--vo=null", "--really-quiet"] + paths * 2,
                                 env),
                "mpv fixed format": (["mpv", "--no-config", f"--ao={ao}", "--vo=null", "--really-quiet",
                                      "--audio-samplerate=48000", "--audio-channels=stereo", "--audio-format=float",
                                      "--gapless-audio=yes"] + paths * 2, env),
            }
            loops = {name: [] for name in players}
            for _ in range(runs):
                for name, (argv, player_env) in players.items():
                    loops[name].append(loop_time(argv, player_env, sound, count))
        medians = {name: statistics.median(values) for name, values in loops.items()}
        print(f"sound: {count} clips, {sound:.3f} s of sound, target {sound + 0.015 * count:.3f} s a loop")
        print(f"audio loop through {audio.name}, mpv's {ao} output ({runs} runs, medians): ours {medians['ours']:.3f} s, "
              f"mpv defaults {medians['mpv defaults']:.3f} s, mpv fixed format {medians['mpv fixed format']:.3f} s, "
              f"sound {sound:.3f} s, {count} changes")
        # Each clip is followed, in the loop, by the next one round.
        floor = sound + sum(max(0.0, busy_ms / 1000 - CLIPS[(i + 1) % count][4]) for i in range(count))
        print(f"audio loop with the window's thread busy for {busy_ms} ms at each change: "
              f"ours {medians['ours, busy window']:.3f} s, floor {floor:.3f} s")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
