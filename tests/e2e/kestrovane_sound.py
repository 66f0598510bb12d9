"""The sound a player sends to a PulseAudio null sink, recorded from the
sink's monitor, and what is heard in it: clips told apart by the pitch of
their sine, and the silences between them. Shared by the tests and the
benchmarks."""

import array
import collections
import os
import statistics
import subprocess
import tempfile

import kestrovane_e2e as e2e

RATE = 44100        # the null sink's own rate: its monitor is recorded as it is
SILENT = 200        # sample values below this count as silence (the sines peak near 4000)
SILENCE_MS = 10     # a silence that counts


class SinkRecording:
    """What the null sink plays, recorded from its monitor as 16-bit mono
    samples at RATE (or channels of them in turn: 2 keeps the speakers
    apart). A stream of silence keeps the sink running between the
    players' own streams, so that a gap is recorded as the time it lasts; the
    recorder takes a second or more to start delivering, which is waited for."""

    def __init__(self, env, channels=1):
        with open("/dev/zero", "rb") as zeros:
            self._keep = subprocess.Popen(["pacat", "--raw", "--format=s16le", f"--rate={RATE}", "--channels=1"],
                                          env=env, stdin=zeros, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL, preexec_fn=e2e._die_with_parent)
        self._file = tempfile.NamedTemporaryFile(suffix=".raw")
        self._recorder = subprocess.Popen(["parec", "--device=null.monitor", "--format=s16le", f"--rate={RATE}",
                                           f"--channels={channels}", "--raw", "--latency-msec=20"], env=env,
                                          stdout=self._file, stderr=subprocess.DEVNULL,
                                          preexec_fn=e2e._die_with_parent)
        try:
            # One second of 16-bit samples.
            e2e.wait_until(lambda: os.path.getsize(self._file.name) >= 2 * channels * RATE, 30, interval=0.05,
                           what="the recorder")
        except BaseException:
            self.stop()
            raise

    def stop(self):
        """Ends the recording; returns its samples."""
        e2e._kill(self._recorder)
        e2e._kill(self._keep)
        with self._file:
            self._file.seek(0)  # the recorder wrote through the same file position
            return array.array("h", self._file.read())


def silences(samples, begin, end):
    """The runs of silence longer than SILENCE_MS between begin and end:
    [(first sample, samples)]."""
    found, quiet, shortest = [], 0, RATE * SILENCE_MS // 1000
    for i in range(begin, end):
        if -SILENT < samples[i] < SILENT:
            quiet += 1
        else:
            if quiet > shortest:
                found.append((i - quiet, quiet))
            quiet = 0
    return found


def tones(samples, begin, end, pitches):
    """Upward zero crossings between begin and end, each with the clip whose
    pitch matches the period since the one before (within 5 %), or None."""
    found, previous = [], None
    for i in range(begin + 1, end):
        if samples[i - 1] < 0 <= samples[i] and max(abs(samples[i + j]) for j in range(0, 40, 4)
                                                    if i + j < end) >= SILENT:
            if previous is not None:
                hz = RATE / (i - previous)
                nearest = min(range(len(pitches)), key=lambda c: abs(pitches[c] - hz))
                found.append((i, nearest if abs(pitches[nearest] - hz) <= 0.05 * pitches[nearest] else None))
            previous = i
    return found


def segments(crossings, least=5):
    """The crossings in runs of one clip's pitch, runs of fewer than least
    crossings left out: [(clip, first sample, last sample)]."""
    found = []
    for i, clip in crossings:
        if clip is None:
            continue
        if found and found[-1][0] == clip:
            found[-1][2] = i
            found[-1][3] += 1
        else:
            found.append([clip, i, i, 1])
    steady = []
    for clip, first, last, n in found:
        if n < least:
            continue
        if steady and steady[-1][0] == clip:
            steady[-1][2] = last
        else:
            steady.append([clip, first, last])
    return steady


# What changes_heard finds: the clips in the order heard; at each change,
# the longest silence and the time from the last sample of the one clip's
# pitch to the first of the next's (a silence, or both sounding at once), in
# ms; the silences inside clips, in ms; and how long each clip's pitch was
# heard, in ms (the first and last may be cut by the recording).
Heard = collections.namedtuple("Heard", "clips silences lengths inside spans")


def changes_heard(samples, pitches):
    """The changes from one clip to the next in a recording of clips of a
    sine each (pitches: their pitches, in Hz), as Heard; all empty when no
    sound was recorded."""
    loud = [i for i in range(0, len(samples), 64) if abs(samples[i]) >= SILENT]
    if not loud:
        return Heard([], [], [], [], [])
    begin, end = loud[0], min(len(samples) - 1, loud[-1] + 64)
    steady = segments(tones(samples, begin, end, pitches))
    # A change: the last crossing of one clip's pitch to the first of the next's.
    changes = [(a[2], b[1]) for a, b in zip(steady, steady[1:])]
    quiet = silences(samples, begin, end)
    near = RATE // 100  # 10 ms either side of a change

    def at(i, j, start, length):
        return i - near <= start + length and start <= j + near
    at_changes = [max((length for start, length in quiet if at(i, j, start, length)), default=0) * 1000 / RATE
                  for i, j in changes]
    inside = [length * 1000 / RATE for start, length in quiet
              if not any(at(i, j, start, length) for i, j in changes)]
    lengths = [(j - i) * 1000 / RATE for i, j in changes]
    spans = [(last - first) * 1000 / RATE for _, first, last in steady]
    return Heard([clip for clip, _, _ in steady], at_changes, lengths, inside, spans)


def median(values):
    return statistics.median(values) if values else 0
