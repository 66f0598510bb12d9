"""A smoke case under a second Wayland compositor, weston (headless): a list
of video clips plays with its pictures in the window, one after another and
round again. weston offers no way to type, click or read window places from
outside, so the case watches the screen only."""

import shutil
import unittest

import kestrovane_e2e as e2e
import kestrovane_wayland as wl

W, H = e2e.WIDTH, e2e.HEIGHT


class Weston(e2e.Case):
    program_class = wl.WaylandProgram

    def setUp(self):
        missing = [tool for tool in ("weston", "weston-screenshooter", "convert") if shutil.which(tool) is None]
        if missing:
            raise unittest.SkipTest("the weston case needs: " + ", ".join(missing))
        super().setUp()

    def make_desktop(self):
        return wl.Weston(self.root).__enter__()

    def centre(self):
        # The window is maximised below weston's panel: the screen's centre
        # is inside the picture.
        return self.desktop.screenshot().pixel(W // 2, H // 2)

    def wait_centre(self, rgb, what):
        e2e.wait_until(lambda: e2e.near(self.centre(), rgb, 70), 30, interval=0.2, what=what)

    def test_video_clips_play_one_after_another_in_the_window(self):
        clips = [self.clip("red.mp4", "video", 3, "red"), self.clip("lime.mp4", "video", 3, "lime")]
        self.write("list.plt", e2e.crlf(clips))
        self.write_settings([self.path("list.plt"), "true", "false", "false", "none", "none"])
        program = self.start()
        # AutoPlay at the splash's end: each clip's picture in turn, and the
        # first again once the list has come round.
        self.wait_centre((255, 0, 0), "the red clip on screen")
        self.wait_centre((0, 255, 0), "the lime clip on screen")
        self.wait_centre((255, 0, 0), "the red clip on screen again")
        self.assertEqual(program.open_names()[:3], ["red.mp4", "lime.mp4", "red.mp4"])
        self.assertIsNone(program.process.poll(), "the program ended")


if __name__ == "__main__":
    e2e.main()
