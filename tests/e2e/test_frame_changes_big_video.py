""""No Border" back and forth, and a minimise, while a clip as big as the
screen plays full screen (2160p, on Mesa's software OpenGL a frame takes
long to draw): the window's thread never waits for a frame being drawn, as
the thread itself tells (the program's watch over it).

A machine with many cores draws such a frame in a few tens of ms; a small
one without a graphics card takes far longer. So that the case tells the
same everywhere, the drawing thread's every frame takes FRAME_MS here at
least (the slow drawing stand-in of the media tests, preloaded: it holds
each swap of a thread other than the window's). The same on the Wayland
leg (headless sway, at its one size), where a hide takes the window's
surface away at once: a hide during a frame is held back until that frame
is drawn, and the program goes on drawing after it."""

import os
import subprocess
import unittest

import kestrovane_e2e as e2e
import kestrovane_wayland as wl

SIZE = (3840, 2160)
CLIP_SECONDS = 120
TOGGLES = 6
# Each frame put on the screen takes the drawing thread this long at least.
FRAME_MS = 2500
# What the window's thread may go without answering, in ms. A window that
# waits for a frame being drawn (a hide, a change of frame) goes without
# answering for up to FRAME_MS at each toggle, and six toggles all but
# surely meet a frame well under way. What the window's thread does itself
# at a change of frame stays far below (up to about 400 ms on two cores):
# the form laid out and painted at this size, the X server's answers while
# it puts big frames on the screen, and the engine's reads while the clip
# is reopened, which wait 250 ms at most.
HELD_MS = 800
SLOW_GL = os.environ.get("KESTROVANE_SLOW_GL", "")


def big_clip(path, seconds, size=SIZE):
    """A clip of size in one colour with sound, quick to make and to decode
    (its cost is in the drawing)."""
    w, h = size
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y",
                    "-f", "lavfi", "-i", f"color=c=red:s={w}x{h}:r=25:d={seconds}",
                    "-f", "lavfi", "-i", f"sine=f=330:d={seconds}",
                    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-shortest", path],
                   check=True, timeout=300)
    return path


class Toggling:
    """What the cases share: the clip played through the slow drawing
    stand-in, and the window's holds since."""

    size = SIZE

    def setUp(self):
        if not SLOW_GL or not os.access(SLOW_GL, os.R_OK):
            raise unittest.SkipTest("needs the slow drawing stand-in (KESTROVANE_SLOW_GL)")
        super().setUp()

    def video_shows(self):
        x, y, w, h = self.desktop.geometry(self.program.window)
        r, g, b = self.desktop.screenshot().pixel(x + w // 2, y + h // 2)
        return r > 200 and g < 60 and b < 60

    def start_playing(self):
        """Starts the clip; the log's length once it shows."""
        clip = big_clip(self.path("big.mp4"), CLIP_SECONDS, self.size)
        self.write("list.plt", e2e.crlf([clip]))
        self.write_settings([self.path("list.plt"), "false", "false", "false", "none", "none"])
        preload = ":".join(filter(None, [os.environ.get("E2E_KEEP_GL_DRIVER"), SLOW_GL]))
        program = self.start_after_splash(watch_media=False, env={
            "QT_LOGGING_RULES": "kestrovane.platform.info=true",
            "LD_PRELOAD": preload, "KESTROVANE_SLOW_SWAP_MS": str(FRAME_MS)})
        program.press("p")
        e2e.wait_until(self.video_shows, 60, interval=0.2, what="the clip on the screen")
        return program.window_holds()[1]

    def assert_never_held(self, since):
        holds, _ = self.program.window_holds(since)
        print(f"the window's thread went without answering for {holds} ms over 100 ms")
        self.assertLess(max(holds, default=0), HELD_MS, f"the window's thread was held: {holds} ms")
        self.program.press("Escape")
        self.assertEqual(self.program.wait_exit(), 0)


class FrameChangesBigVideo(Toggling, e2e.Case):
    screen = SIZE

    def test_frame_changes_never_wait_for_a_frame(self):
        since = self.start_playing()
        program = self.program
        work = self.desktop.work_area()
        full = (0, 0) + SIZE
        for toggle in range(TOGGLES):
            frame = full if toggle % 2 == 0 else work
            self.choose(e2e.MENU["No Border"])
            e2e.wait_until(lambda: self.desktop.frame_geometry(program.window) == frame, 20,
                           what=f"the window to take {frame}")
            e2e.wait_until(self.video_shows, 30, interval=0.2, what="the clip back on the screen")

        window = program.window
        self.desktop.xdotool("windowminimize", "--sync", window, check=False)
        e2e.wait_until(lambda: "_NET_WM_STATE_HIDDEN" in self.desktop.window_state(window), 10,
                       what="the window to be minimised")
        self.desktop.xdotool("windowactivate", "--sync", window, check=False)
        e2e.wait_until(self.video_shows, 30, interval=0.2, what="the clip back after the minimise")
        self.assert_never_held(since)


class FrameChangesWayland(Toggling, wl.Case):
    size = (e2e.WIDTH, e2e.HEIGHT)

    def test_frame_changes_never_wait_for_a_frame(self):
        since = self.start_playing()
        program = self.program
        for toggle in range(TOGGLES):
            full = toggle % 2 == 0
            self.choose(e2e.MENU["No Border"])
            e2e.wait_until(lambda: self.desktop.fullscreen(program.window) == full, 20,
                           what="full screen" if full else "the frame back")
            e2e.wait_until(self.video_shows, 30, interval=0.2, what="the clip back on the screen")
        self.assert_never_held(since)


if __name__ == "__main__":
    e2e.main()
