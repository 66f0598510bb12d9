#!/usr/bin/python3
"""Gapless sound through a real audio server: a list of short clips of mixed
formats (WAV, MP3, Ogg Vorbis, FLAC; mono and stereo; 44.1 and 48 kHz; 0.1 s
and up) played twice in a row through a PulseAudio server with a null sink
started here, by the program's media player (bench/playback_driver, no video
is involved) and by mpv with its defaults and with a fixed output format. The
figure is one loop: from the first clip's file being opened to its opening in
the second pass (/proc/PID/fd), against the sound's own length.
Target: the sound's length + 15 ms per change.
Usage: bench/audio_loop.py PLAYBACK_DRIVER [RUNS]
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import kestrovane_e2e as e2e  # noqa: E402
from screen_time import OpenWatch  # noqa: E402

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
                        f"sine=f={300 + 50 * i}:sample_rate={rate}:d={seconds}", "-ac", str(channels),
                        "-channel_layout", layout, *codec, path], check=True, timeout=120)
        paths.append(path)
    return paths


def length(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path],
                         capture_output=True, text=True, check=True).stdout
    return float(out.strip())


def loop_time(argv, env, folder, count):
    process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, preexec_fn=e2e._die_with_parent)
    watch = OpenWatch(process.pid, folder)
    try:
        e2e.wait_until(lambda: len(watch.opens) > count or process.poll() is not None, 120, interval=0.05,
                       what="a loop of the list")
    finally:
        watch.stop()
        e2e._kill(process)
    stamps = [t for t, _ in watch.opens]
    if len(stamps) <= count:
        raise AssertionError(f"only {len(stamps)} openings")
    return stamps[count] - stamps[0]


def main():
    driver = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    root = tempfile.mkdtemp(prefix="kestrovane-audio-loop-")
    media = os.path.join(root, "media")
    os.makedirs(media)
    try:
        paths = make(media)
        sound = sum(length(p) for p in paths)
        count = len(paths)
        with e2e.AudioServer(root) as audio:
            env = dict(os.environ)
            env.update(audio.env())
            players = {
                "ours": ([driver] + paths * 2, dict(env, QT_QPA_PLATFORM="offscreen", KESTROVANE_AO="pulse")),
                "mpv defaults": (["mpv", "--no-config", "--ao=pulse", "--vo=null", "--really-quiet"] + paths * 2,
                                 env),
                "mpv fixed format": (["mpv", "--no-config", "--ao=pulse", "--vo=null", "--really-quiet",
                                      "--audio-samplerate=48000", "--audio-channels=stereo", "--audio-format=float",
                                      "--gapless-audio=yes"] + paths * 2, env),
            }
            loops = {name: [] for name in players}
            for _ in range(runs):
                for name, (argv, player_env) in players.items():
                    loops[name].append(loop_time(argv, player_env, media, count))
        medians = {name: statistics.median(values) for name, values in loops.items()}
        print(f"sound: {count} clips, {sound:.3f} s of sound, target {sound + 0.015 * count:.3f} s a loop")
        print(f"audio loop through PulseAudio ({runs} runs, medians): ours {medians['ours']:.3f} s, "
              f"mpv defaults {medians['mpv defaults']:.3f} s, mpv fixed format {medians['mpv fixed format']:.3f} s, "
              f"sound {sound:.3f} s, {count} changes")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
