"""The splash lines and the hint at the screen centre; the main menu at the
screen centre, and only once the splash has ended."""

import time

import kestrovane_e2e as e2e

W, H = e2e.WIDTH, e2e.HEIGHT


class SplashAndMenu(e2e.Case):
    def setUp(self):
        super().setUp()
        self.write_settings(["none"] * 6)

    def test_splash_lines_then_hint_then_menu_at_the_centre(self):
        program = self.start(watch_media=False)
        window = program.main_window()
        ox, oy, cw, ch = self.desktop.geometry(window)
        client = (ox, oy, ox + cw, oy + ch)

        # Every splash line is centred on the screen's size, in the window's
        # own coordinates.
        lines = []
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            shot = self.desktop.screenshot()
            white = shot.bounds(e2e.is_white, client, 2)
            if white and white[3] - white[1] < 40:
                break  # the hint: the splash is over
            box = shot.bounds(e2e.is_coloured, client)
            if box and box[2] - box[0] > 60:
                lines.append(box)
                if len(lines) == 1:
                    # A right click during the splash opens nothing.
                    self.desktop.click(ox + 30, oy + 30, button=3)
                    time.sleep(0.3)
                    self.assertEqual(self.desktop.popups(), [], "a menu opened during the splash")
        self.assertGreaterEqual(len(lines), 3, "too few splash lines seen")
        widths = set()
        for left, top, right, bottom in lines:
            self.assertLessEqual(abs((left + right) / 2 - (ox + W / 2)), 8, (left, top, right, bottom))
            self.assertLessEqual(abs((top + bottom) / 2 - (oy + H / 2)), 24, (left, top, right, bottom))
            widths.add((right - left) // 10)
        self.assertGreaterEqual(len(widths), 2, "only one splash line was seen")

        # The hint, centred on the window's outer width.
        hint = e2e.wait_until(self.hint_box, 20, what="the hint")
        fx, fy, fw, fh = self.desktop.frame_geometry(window)
        self.assertLessEqual(abs((hint[0] + hint[2]) / 2 - (ox + fw / 2)), 8, hint)
        self.assertLessEqual(abs((hint[1] + hint[3]) / 2 - (oy + H / 2)), 30, hint)

        # The menu opens with its corner at the screen's centre wherever the
        # click was, and the hint is gone for good.
        for corner in ((20, 20), (cw - 30, ch - 30)):
            program.focus()
            self.desktop.click(ox + corner[0], oy + corner[1], button=3)
            menu = e2e.wait_until(self.desktop.popups, 10, what="the main menu")[0]
            self.assertEqual(menu[:2], (W // 2, H // 2))
            self.desktop.key("Escape")
            e2e.wait_until(lambda: not self.desktop.popups(), 10, what="the menu to close")
            time.sleep(0.3)
            self.assertIsNone(self.hint_box(), "the hint is still drawn after the menu opened")

        # "Exit" from the menu ends the program with code 0.
        self.choose(e2e.MENU["Exit"])
        self.assertEqual(program.wait_exit(), 0)


if __name__ == "__main__":
    e2e.main()
