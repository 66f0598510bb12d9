"""The screen as the viewer sees it: recordings of a strip of the screen at
50 frames a second (ffmpeg's x11grab on X11, wf-recorder under sway), and
clips made to be told apart on it: solid colours, and clips whose frames show
their own number in bands. Used by the seamless test and by the screen
benchmarks alike."""

import os
import shutil
import signal
import subprocess
import tempfile
import threading

import kestrovane_e2e as e2e

FPS = 50


class Strip:
    """A recording of a strip of the screen, width pixels wide and height
    rows high, from (x, y). The frames are kept as they come (raw RGB, each
    frame's first row) and read at the end, so that the recorder is never
    held up."""

    def __init__(self, desktop, x, y, width, height=2):
        self.width, self.height = width, height
        self.raw = []  # each frame's first row: width * 3 bytes of RGB
        self.process = subprocess.Popen(
            ["ffmpeg", "-v", "error", "-nostdin", "-f", "x11grab", "-draw_mouse", "0", "-framerate", str(FPS),
             "-video_size", f"{width}x{height}", "-i", f"{desktop.display}+{x},{y}", "-f", "rawvideo",
             "-pix_fmt", "rgb24", "-"],
            env=desktop.env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            preexec_fn=e2e._die_with_parent)
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        size = self.width * self.height * 3
        while True:
            data = self.process.stdout.read(size)
            if not data or len(data) < size:
                return
            self._keep(data)

    def _keep(self, data):
        self.raw.append(data[:self.width * 3])

    def stop(self):
        e2e._kill(self.process)
        self._thread.join()

    def rows(self):
        """Each frame's first row as a list of (r, g, b)."""
        return [[tuple(row[i:i + 3]) for i in range(0, len(row), 3)] for row in self.raw]


class WaylandStrip:
    """A recording of a strip of a wlroots compositor's screen (sway's), as
    Strip's. wf-recorder takes a frame each time the compositor shows a new
    one, stamped with the time it was shown, into a lossless file; once
    stopped, the file is read back at 50 frames a second, each frame the one
    on the screen at that moment, as x11grab would have taken it."""

    def __init__(self, desktop, x, y, width, height=2):
        self.width, self.height = width, height
        self.raw = []
        # A name not yet taken: wf-recorder asks before it writes over a file.
        self._folder = tempfile.mkdtemp(prefix="kestrovane-strip-")
        self._path = os.path.join(self._folder, "strip.mkv")
        self._log = os.path.join(self._folder, "wf-recorder.log")
        with open(self._log, "wb") as log:
            self.process = subprocess.Popen(
                ["wf-recorder", "-g", f"{x},{y} {width}x{height}", "-c", "ffv1", "-x", "bgr0", "-f", self._path],
                env=desktop.env(), stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                preexec_fn=e2e._die_with_parent)

    def stop(self):
        if self.process.poll() is None:
            # Interrupted, it finishes the file; killed, it would not.
            self.process.send_signal(signal.SIGINT)
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                e2e._kill(self.process)
        try:
            if not os.path.exists(self._path):
                with open(self._log, errors="replace") as log:
                    raise AssertionError("wf-recorder recorded nothing:\n" + log.read()[-2000:])
            read = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", self._path, "-vf", f"fps={FPS}",
                                   "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
            if read.returncode != 0:
                raise AssertionError("the recording could not be read back:\n" + read.stderr.decode(errors="replace"))
            data = read.stdout
        finally:
            shutil.rmtree(self._folder, ignore_errors=True)
        size = self.width * self.height * 3
        self.raw = [data[i:i + self.width * 3] for i in range(0, len(data) - size + 1, size)]


def mean(row, left, right):
    """The mean (r, g, b) of pixels left to right (not included) of a raw row."""
    n = max(1, right - left)
    return tuple(sum(row[3 * left + c:3 * right:3]) / n for c in range(3))


class Patch(Strip):
    """A recording of a square patch of the screen, size pixels a side,
    whose frames are told by their mean colour (all of the patch counts)."""

    def __init__(self, desktop, x, y, size=16):
        super().__init__(desktop, x, y, size, size)

    def _keep(self, data):
        self.raw.append(data)

    def labels(self, colours, tolerance=60):
        """For each frame, the index in colours of the colour it shows (each
        channel within tolerance), or None."""
        found = []
        for data in self.raw:
            seen = mean(data, 0, self.width * self.height)
            found.append(next((index for index, rgb in enumerate(colours)
                               if all(abs(m - c) <= tolerance for m, c in zip(seen, rgb))), None))
        return found


def encode(path, source, codec, seconds, rate, size, tone=None):
    """Writes a clip of the lavfi video source (e.g. "color=c=red") with
    ffmpeg's codec arguments, with a sine of tone Hz when given."""
    audio = ["-f", "lavfi", "-i", f"sine=f={tone}:sample_rate=48000:d={seconds}"] if tone else []
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                    f"{source}:s={size}:r={rate}:d={seconds}", *audio, *codec, path],
                   check=True, timeout=300)
    return path


def make_numbered(path, frames, rate, size, bits, tone=440):
    """A clip of frames frames at rate, frame N showing N in bits bands
    across the picture, lowest bit at the left, each band grey (0) or white
    (1): never black, so that the picture's edges stand out against black
    bars. With a sine of tone Hz when given. An MP4 (H.264, lossless so that
    the bands keep their levels, AAC), or by its name a WebM (VP8 at a high
    quality, Opus), whose last frame has no length of its own."""
    seconds = frames / rate
    level = f"64+191*mod(floor(N/pow(2,floor(X*{bits}/W))),2)"
    source = f"color=c=black:s={size}:r={rate}:d={seconds},format=yuv420p,geq=lum='{level}':cb=128:cr=128"
    webm = path.endswith(".webm")
    audio = ["-f", "lavfi", "-i", f"sine=f={tone}:sample_rate=48000:d={seconds}",
             "-c:a", "libopus" if webm else "aac"] if tone else []
    video = ["-c:v", "libvpx", "-crf", "4", "-b:v", "8M"] if webm else ["-c:v", "libx264", "-preset", "veryfast",
                                                                          "-qp", "0"]
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", source, *audio,
                    *video, "-pix_fmt", "yuv420p", path], check=True, timeout=300)
    return path


def number(row, bits):
    """The number a frame of a numbered clip shows on row (a list of
    (r, g, b) across the picture), or None where no picture is lit."""
    lit = [i for i, p in enumerate(row) if sum(p) / 3 > 32]
    if not lit:
        return None
    left, right = lit[0], lit[-1] + 1
    value = 0
    for bit in range(bits):
        centre = left + int((bit + 0.5) * (right - left) / bits)
        if sum(row[centre]) / 3 > 160:
            value |= 1 << bit
    return value
