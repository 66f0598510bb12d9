"""Notices on a screen nobody watches: a list that loops over an entry that
cannot be played and a real clip. The notice stands in a strip at the foot
of the window, above the video, never in the middle of the picture; it goes
by itself once its time is up, and "Last Notices" still shows it."""

import os
import time

import kestrovane_e2e as e2e

LIME = (0, 255, 0)


class Notices(e2e.Case):
    def centre(self, shot=None):
        x, y, w, h = self.desktop.geometry(self.program.window)
        shot = shot or self.desktop.screenshot()
        return shot.pixel(x + w // 2, y + h // 2)

    def test_the_notice_leaves_the_picture_clear_and_goes_by_itself(self):
        gone = self.clip("gone.mp4", "video", 1, "red")
        os.rename(gone, os.path.join(self.root, "gone.mp4"))  # moved away
        # Long enough for the notice to go before the list comes round to
        # the missing entry again.
        clip = self.clip("lime.mp4", "video", e2e.NOTICE_SECONDS + 60, "lime")
        self.write("list.plt", e2e.crlf([gone, clip]))
        self.write_settings([self.path("list.plt"), "false", "false", "false", "none", "none"])
        program = self.start_after_splash(env={"QT_LOGGING_RULES": "kestrovane.*=true"})
        program.press("p")

        # The clip plays, with the notice of the missing entry at the foot.
        def both():
            shot = self.desktop.screenshot()
            return e2e.near(self.centre(shot), LIME, 70) and e2e.notice_strip(self.desktop, program.window, shot)
        e2e.wait_until(both, 20, interval=0.1, what="the clip in the middle and the notice at the foot")
        seen = time.monotonic()
        self.assertIn("notice: Cannot open " + gone, program.log())
        self.desktop.save_screenshot(self.id() + ".strip")
        self.assertEqual(self.desktop.windows(name="^Kestrovane$", pid=program.process.pid), [],
                         "a notice window of its own")
        active = self.desktop.xdotool("getactivewindow", check=False).strip()
        self.assertEqual(active, str(program.window), "the notice took the keyboard")

        # It goes by itself; the clip plays on, the middle clear all along.
        def strip_gone():
            shot = self.desktop.screenshot()
            self.assertTrue(e2e.near(self.centre(shot), LIME, 70),
                            f"the middle of the window shows {self.centre(shot)}, not the clip")
            return not e2e.notice_strip(self.desktop, program.window, shot)
        e2e.wait_until(strip_gone, e2e.NOTICE_SECONDS + 20, interval=0.2, what="the notice to go by itself")
        self.assertGreater(time.monotonic() - seen, e2e.NOTICE_SECONDS / 2, "the notice went before it could be read")
        self.assertEqual(program.open_names()[-1], "lime.mp4")

        # Someone who comes by later finds it in the menu.
        self.choose(e2e.MENU["Last Notices"])
        listing = e2e.wait_until(lambda: self.desktop.windows(name="^Last Notices$", pid=program.process.pid), 10,
                                 what="the Last Notices window")
        self.assertEqual(len(listing), 1)
        self.desktop.key("Return")
        e2e.wait_until(lambda: not self.desktop.windows(name="^Last Notices$", pid=program.process.pid), 10,
                       what="OK to close the Last Notices window")
        program.press("Escape")
        self.assertEqual(program.wait_exit(), 0)


if __name__ == "__main__":
    e2e.main()
