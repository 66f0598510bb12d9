"""A video playing in a minimised window keeps its time: nothing draws the
window's frames then, and the clips still change when they should."""

import re
import statistics
import time

import kestrovane_e2e as e2e

SECONDS = 2
CLIPS = 3


class Minimised(e2e.Case):
    def test_video_keeps_its_time_while_minimised(self):
        # Video only (no sound to keep time by): each frame waits its turn.
        clips = [self.clip(f"ramp{i}.mp4", "ramp", SECONDS) for i in range(CLIPS)]
        self.write("list.plt", e2e.crlf(clips))
        self.write_settings([self.path("list.plt"), "false", "false", "false", "none", "none"])
        program = self.start_after_splash(env={"QT_LOGGING_RULES": "kestrovane.media.debug=true"})
        program.press("p")
        program.wait_opens(1, 20)

        window = program.window
        self.desktop.xdotool("windowminimize", "--sync", window, check=False)
        e2e.wait_until(lambda: "_NET_WM_STATE_HIDDEN" in self.desktop.window_state(window), 10,
                       what="the window to be minimised")

        # Five clips of 2 s in a row after the first, with generous room for
        # a loaded machine. Their ends are counted, not their openings: a
        # clip with video has the next one opened before it ends.
        def plays():
            return [(int(at), int(length), int(took)) for at, length, took in
                    re.findall(r"ended at (\d+) of (\d+) ms after (\d+) ms", program.log())]

        start = time.monotonic()
        e2e.wait_until(lambda: len(plays()) >= 6, 5 * SECONDS * 3, what="five clips to play minimised")
        elapsed = time.monotonic() - start
        self.assertLess(elapsed, 5 * SECONDS * 2.5, f"five clips took {elapsed:.1f} s minimised")
        self.assertIn("_NET_WM_STATE_HIDDEN", self.desktop.window_state(window), "the window came back by itself")

        # Each play that began minimised lasted the clip's own length: when
        # mpv's frames wait for a paint that never comes, every clip runs
        # about half a second long (and a longer stall, much more).
        plays = plays()
        minimised = [took - length for at, length, took in plays[1:] if length > 0 and at >= length - 100]
        self.assertGreaterEqual(len(minimised), 4, f"plays logged: {plays}")
        overrun = statistics.median(minimised)
        self.assertLess(overrun, 250, f"clips ran {overrun} ms past their length (median): {plays}")

        # Back on screen, it goes on playing and still answers its keys.
        self.desktop.xdotool("windowactivate", "--sync", window, check=False)
        e2e.wait_until(lambda: "_NET_WM_STATE_HIDDEN" not in self.desktop.window_state(window), 10,
                       what="the window to come back")
        shown = len(program.opens)
        program.wait_opens(shown + 1, SECONDS * 5)
        program.press("Escape")
        self.assertEqual(program.wait_exit(), 0)


if __name__ == "__main__":
    e2e.main()
