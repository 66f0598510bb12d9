"""Pictures in a playlist, as the viewer sees them in a real window: a
picture stays on the screen for the still time the settings hold
("StillTime", a line after the six), fitted to the window as video is, and
the clip after it follows with no frame of neither between them. Watched in
screenshots and in a recording of a patch of the window at 50 frames a
second."""

import os
import subprocess

import kestrovane_e2e as e2e
from kestrovane_screen import FPS, Patch

STILL_SECONDS = 4
# What a busy machine may add to a picture's time: finer timings are the
# benchmarks'.
SLACK_SECONDS = 1.5
LIME, RED = (0, 255, 0), (255, 0, 0)
SIZE = (320, 240)  # the picture's, 4:3


def runs_of(labels):
    """The labels in runs: [label, how many in a row], in order."""
    runs = []
    for label in labels:
        if not runs or runs[-1][0] != label:
            runs.append([label, 0])
        runs[-1][1] += 1
    return runs


class Pictures(e2e.Case):
    def test_a_picture_stays_its_time_fitted_to_the_window(self):
        picture = os.path.join(self.media, "lime.png")
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                        f"color=c=lime:s={SIZE[0]}x{SIZE[1]}", "-frames:v", "1", picture], check=True, timeout=60)
        red = self.clip("red.mp4", "video", 1, "red")
        self.write("list.plt", e2e.crlf([picture, red]))
        # Playing at the start, framed; the still time after the six lines.
        self.write_settings([self.path("list.plt"), "true", "false", "false", "none", "none",
                             f"StillTime={STILL_SECONDS}"])
        program = self.start()
        x, y, w, h = self.desktop.geometry(program.main_window())
        patch = Patch(self.desktop, x + w // 2 - 8, y + h // 2 - 8)
        try:
            e2e.wait_until(lambda: e2e.near(self.desktop.screenshot().pixel(x + w // 2, y + h // 2), LIME, 70),
                           30, interval=0.1, what="the picture on screen")
            self.check_fitted(self.desktop.screenshot(), (x, y, w, h))

            # The picture, the clip, the picture again and the clip after it:
            # the second picture is seen whole, from the change to it to the
            # change from it.
            def whole_picture():
                runs = runs_of(patch.labels([LIME, RED]))
                for i in range(1, len(runs) - 1):
                    if runs[i][0] == 0 and self.red_around(runs, i):
                        return runs
                return None
            runs = e2e.wait_until(whole_picture, 60, interval=0.2, what="a picture between two clips")
        finally:
            patch.stop()
        i = next(i for i in range(1, len(runs) - 1) if runs[i][0] == 0 and self.red_around(runs, i))
        shown = runs[i][1] / FPS
        self.assertEqual((runs[i - 1][0], runs[i + 1][0]), (1, 1),
                         f"frames of neither at a change to or from the picture (runs of colour and length): {runs}")
        self.assertGreaterEqual(shown, STILL_SECONDS - 0.1, f"the picture went before its time: {runs}")
        self.assertLessEqual(shown, STILL_SECONDS + SLACK_SECONDS, f"the picture stayed past its time: {runs}")
        program.press("Escape")
        self.assertEqual(program.wait_exit(), 0)

    @staticmethod
    def red_around(runs, i):
        """The run i has the clip on each side, with nothing but frames of
        neither (None) in between."""
        before = [run for run in runs[:i] if run[0] is not None]
        after = [run for run in runs[i + 1:] if run[0] is not None]
        return bool(before) and before[-1][0] == 1 and bool(after) and after[0][0] == 1

    def check_fitted(self, shot, window):
        """The picture fills the window's height or width, centred, in its own
        proportions; black beside it."""
        x, y, w, h = window
        scale = min(w / SIZE[0], h / SIZE[1])
        pw, ph = SIZE[0] * scale, SIZE[1] * scale
        left, top = x + (w - pw) / 2, y + (h - ph) / 2
        inside = [(left + 4, top + 4), (left + pw - 5, top + 4), (left + 4, top + ph - 5),
                  (left + pw - 5, top + ph - 5), (x + w / 2, y + h / 2)]
        for px, py in inside:
            rgb = shot.pixel(int(px), int(py))
            self.assertTrue(e2e.near(rgb, LIME, 70), f"not the picture at ({px:.0f}, {py:.0f}): {rgb}, "
                            f"window {window}")
        outside = []
        if left - x > 8:
            outside += [(x + 3, y + h / 2), (x + w - 4, y + h / 2)]
        if top - y > 8:
            outside += [(x + w / 2, y + 3), (x + w / 2, y + h - 4)]
        for px, py in outside:
            rgb = shot.pixel(int(px), int(py))
            self.assertTrue(e2e.is_black(*rgb), f"not black beside the picture at ({px:.0f}, {py:.0f}): {rgb}")


if __name__ == "__main__":
    e2e.main()
