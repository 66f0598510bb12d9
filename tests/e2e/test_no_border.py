""""No Border" during playback: the window covers the panel and the clip goes
on from where it was; a second use brings the frame and the panel back; after
Esc the panel shows again."""

import time

import kestrovane_e2e as e2e

W, H = e2e.WIDTH, e2e.HEIGHT
# The clip's red rises by 4 levels a second: the picture tells its position.
# The clip is long enough that three toggles never reach its end (where it
# would rightly end and start again from the beginning), however slow the
# machine.
LEVELS_PER_SECOND = 4
CLIP_SECONDS = 60
# Reading the picture is good to a few levels of red.
TOLERANCE = 1.25


class NoBorder(e2e.Case):
    def position(self):
        """The playing position in seconds, read off the picture."""
        x, y, w, h = self.desktop.geometry(self.program.window)
        r, g, b = self.desktop.screenshot().pixel(x + w // 2, y + h // 4)
        self.assertTrue(g < 40 and b < 40, f"unexpected picture colour {(r, g, b)}")
        return r / LEVELS_PER_SECOND

    def panel_shows(self):
        return e2e.near(self.desktop.screenshot().pixel(W // 2, H - 3), e2e.PANEL_RGB, 8)

    def toggle_and_check_position(self, frame):
        """Chooses "No Border", waits for the window to take frame (x, y, w, h)
        and checks that the clip went on from where it was."""
        before = self.position()
        read_at = time.monotonic()
        opened = len(self.program.opens)
        self.choose(e2e.MENU["No Border"])
        e2e.wait_until(lambda: self.desktop.frame_geometry(self.program.window) == frame, 10,
                       what=f"the window to take {frame}")
        # The clip is opened again once, and nothing else is opened.
        self.assertEqual(self.program.wait_opens(opened + 1, 10)[opened:], ["ramp.mp4"])
        time.sleep(0.5)
        after = self.position()
        elapsed = time.monotonic() - read_at
        # Going on from where it was, not from the start, and never further
        # than the time that has passed since (the menu and the reopening
        # take a moment while it plays on).
        self.assertGreaterEqual(after, before - TOLERANCE, (before, after))
        self.assertLessEqual(after, before + elapsed + TOLERANCE, (before, after, elapsed))
        self.assertEqual(self.program.open_names()[opened:], ["ramp.mp4"], "the clip was opened more than once")
        return after

    def test_no_border_covers_the_panel_and_keeps_the_position(self):
        clip = self.clip("ramp.mp4", "ramp", CLIP_SECONDS)
        self.write("list.plt", e2e.crlf([clip]))
        self.write_settings([self.path("list.plt"), "false", "false", "false", "none", "none"])
        program = self.start_after_splash()
        self.assertTrue(self.panel_shows())
        program.press("p")
        program.wait_opens(1, 10)
        e2e.wait_until(lambda: self.position() > 2.5, 15, what="the clip to play a while")

        self.toggle_and_check_position((0, 0, W, H))
        self.assertEqual(self.desktop.geometry(program.window), (0, 0, W, H), "the window still has a frame")
        self.assertFalse(self.panel_shows(), "the panel shows over the borderless window")

        self.toggle_and_check_position(self.desktop.work_area())
        self.assertTrue(self.panel_shows(), "the panel did not come back")

        self.toggle_and_check_position((0, 0, W, H))
        self.assertFalse(self.panel_shows())
        program.press("Escape")
        self.assertEqual(program.wait_exit(), 0)
        e2e.wait_until(self.panel_shows, 10, what="the panel after Esc")


if __name__ == "__main__":
    e2e.main()
