"""Video changes as the viewer sees them, in a real window: from one clip to
the next there is no frame of neither clip, whatever their formats, and a
one-entry list of a clip whose frames carry their number shows every number
in order at its seam. Watched by recording the window (ffmpeg's x11grab) at
50 frames a second."""

import os
import subprocess
import threading
import time

import kestrovane_e2e as e2e

FPS = 50


class Strip:
    """A recording of a strip of the screen, height rows high; frames gives
    each frame as a list of (r, g, b) for every pixel of its first row. The
    frames are kept as they come and read at the end, so that the recorder
    is never held up."""

    def __init__(self, desktop, x, y, width, height=2):
        self.width, self.height = width, height
        self._raw = []
        self.frames = []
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
            self._raw.append(data[:self.width * 3])

    def stop(self):
        e2e._kill(self.process)
        self._thread.join()
        self.frames = [[tuple(row[i:i + 3]) for i in range(0, len(row), 3)] for row in self._raw]


def make(path, source, codec, seconds, rate, size, sound):
    audio = ["-f", "lavfi", "-i", f"sine=f=440:sample_rate=48000:d={seconds}"] if sound else []
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                    f"{source}:s={size}:r={rate}:d={seconds}", *audio, *codec, "-shortest", path],
                   check=True, timeout=300)
    return path


H264 = ["-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac"]
MPEG1 = ["-c:v", "mpeg1video", "-q:v", "2", "-an", "-f", "mpeg"]
BITS = 5  # a frame's number, in as many bands across the picture


class Seamless(e2e.Case):
    def play_list(self, clips):
        self.write("list.plt", e2e.crlf(clips))
        # Playing at the start, framed.
        self.write_settings([self.path("list.plt"), "true", "false", "false", "none", "none"])
        program = self.start()
        e2e.wait_until(lambda: program.opens, 30, what="the first clip to open")
        return program, self.desktop.geometry(program.main_window())

    def test_two_formats_change_with_no_frame_of_neither(self):
        # H.264 with sound at 25 fps, 16:9; MPEG-1 without sound at 30 fps,
        # 4:3: both the decoder and the black bars change.
        red = make(os.path.join(self.media, "red.mp4"), "color=c=red", H264, 1.5, 25, "640x360", True)
        blue = make(os.path.join(self.media, "blue.mpg"), "color=c=blue", MPEG1, 1.5, 30, "480x360", False)
        program, (x, y, w, h) = self.play_list([red, blue])
        time.sleep(1.0)  # past the first picture
        strip = Strip(self.desktop, x + w // 2 - 8, y + h // 2, 16)
        try:
            program.wait_opens(6, 60)
            time.sleep(0.5)
        finally:
            strip.stop()

        def kind(row):
            r, g, b = [sum(p[c] for p in row) / len(row) for c in range(3)]
            if r > 180 and g < 80 and b < 80:
                return "red"
            if b > 180 and r < 80 and g < 80:
                return "blue"
            return f"neither ({r:.0f}, {g:.0f}, {b:.0f})"

        seen = [kind(row) for row in strip.frames]
        runs = []
        for label in seen:
            if not runs or runs[-1][0] != label:
                runs.append([label, 0])
            runs[-1][1] += 1
        neither = [run for run in runs if run[0].startswith("neither")]
        self.assertGreaterEqual(len([run for run in runs if run[0] in ("red", "blue")]), 5, runs)
        self.assertEqual(neither, [], f"frames of neither clip at a change (runs of colour and length): {runs}")

    def test_a_numbered_loop_shows_every_frame_in_order_at_its_seam(self):
        # Each frame shows its number in BITS bands, each grey (0) or white (1).
        frames, rate = 20, 10
        level = f"64+191*mod(floor(N/pow(2,floor(X*{BITS}/W))),2)"
        clip = make(os.path.join(self.media, "numbered.mp4"), "color=c=black", H264, frames / rate, rate,
                    "320x180", True)
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-i", clip, "-vf",
                        f"geq=lum='{level}':cb=128:cr=128", "-c:v", "libx264", "-preset", "veryfast",
                        "-qp", "0", "-pix_fmt", "yuv420p", "-c:a", "copy", clip + ".mp4"], check=True, timeout=300)
        os.replace(clip + ".mp4", clip)
        program, (x, y, w, h) = self.play_list([clip])
        time.sleep(1.0)
        strip = Strip(self.desktop, x, y + h // 2, w)
        try:
            # Three seams.
            program.wait_opens(4, 60)
            time.sleep(1.0)
        finally:
            strip.stop()

        def number(row):
            lit = [i for i, p in enumerate(row) if sum(p) / 3 > 32]
            if not lit:
                return None
            left, right = lit[0], lit[-1] + 1
            value = 0
            for bit in range(BITS):
                centre = left + int((bit + 0.5) * (right - left) / BITS)
                if sum(row[centre]) / 3 > 160:
                    value |= 1 << bit
            return value

        numbers = [number(row) for row in strip.frames]
        shown = []
        for n in numbers:
            if not shown or shown[-1] != n:
                shown.append(n)
        self.assertNotIn(None, shown, f"a frame of no picture: {shown}")
        seams = 0
        for a, b in zip(shown, shown[1:]):
            if (a, b) == (frames - 1, 0):
                seams += 1
            else:
                self.assertEqual(b, a + 1, f"out of order between {a} and {b}: {shown}")
        self.assertGreaterEqual(seams, 2, shown)


if __name__ == "__main__":
    e2e.main()
