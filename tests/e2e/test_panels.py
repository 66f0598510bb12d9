"""The playlist builder, the chooser and the current list display, driven with
the mouse over a playing video and with the keyboard: what they show, the
files they write and what plays next."""

import os
import time

import kestrovane_e2e as e2e

W, H = e2e.WIDTH, e2e.HEIGHT
ROW = 16       # row height of the panels' lists
FRAME = 2      # a list's frame, inside its place


def is_red(r, g, b):
    return r > 180 and g < 70 and b < 70


def is_yellow(r, g, b):
    return r > 180 and g > 180 and b < 80


class Panels(e2e.Case):
    def setUp(self):
        super().setUp()
        # The clips live in the working folder (the builder's file list shows it);
        # capitals first, so that they sort ahead of Kestrovane.ini in any order.
        self.media = self.folder

    def start_playing(self, entries=None):
        """Starts the program playing entries, by default a long red clip kept
        out of the working folder (so that the panels do not list it)."""
        os.makedirs(self.path("elsewhere"), exist_ok=True)
        if entries is None:
            entries = [e2e.make_clip(self.path("elsewhere/Z_long.mp4"), "video", 40, "red")]
        list_path = self.path("elsewhere/current.plt")
        with open(list_path, "wb") as f:
            f.write(e2e.crlf(entries))
        self.write_settings([list_path, "false", "false", "false", "none", "none"])
        program = self.start_after_splash()
        program.press("p")
        program.wait_opens(1, 10)
        self.wait_red_at(self.top_middle(), 20)
        return program

    def top_middle(self):
        """A point of the video above the centred panels (the sides may be bars)."""
        return self.desktop.geometry(self.program.window)[2] // 2

    def client_point(self, x, y):
        ox, oy = self.program.client_origin()
        return self.desktop.screenshot().pixel(ox + x, oy + y)

    def wait_red_at(self, x, y):
        e2e.wait_until(lambda: is_red(*self.client_point(x, y)), 15, interval=0.1, what="the red clip")

    def panel_origin(self, width, height):
        """Where a panel centred on the form's outer size lies, in client coordinates."""
        _, _, fw, fh = self.desktop.frame_geometry(self.program.window)
        return (fw - width) // 2, (fh - height) // 2

    def click(self, x, y, button=1):
        self.program.click_client(x, y, button)

    def check_drawn_over_video(self, left, top, width, height):
        shot = self.desktop.screenshot()
        ox, oy = self.program.client_origin()
        inside = shot.pixel(ox + left + width // 2, oy + top + height - 12)
        self.assertFalse(is_red(*inside), f"the panel does not show over the video: {inside}")
        self.assertTrue(is_red(*shot.pixel(ox + self.top_middle(), oy + 20)),
                        "the video does not go on around the panel")

    def test_builder_makes_saves_and_plays_a_list(self):
        red = e2e.make_clip(self.path("A_red.mp4"), "video", 3, "red")
        lime = e2e.make_clip(self.path("B_lime.mp4"), "video", 3, "lime")
        program = self.start_playing()

        self.choose(e2e.MENU["New Play List"])
        left, top = self.panel_origin(697, 409)
        e2e.wait_until(lambda: not is_red(*self.client_point(left + 344, top + 150)), 10, what="the builder")
        self.check_drawn_over_video(left, top, 697, 409)

        def file_row(i):
            self.click(left + 16 + 100, top + 160 + FRAME + ROW * i + ROW // 2)

        # A_red, B_lime, A_red appended; then the third row of the list removed.
        file_row(0)
        file_row(1)
        file_row(0)
        self.click(left + 352 + 100, top + 24 + FRAME + ROW * 2 + ROW // 2)
        # The name, typed over the proposed one, then "Save Playlist As".
        self.click(left + 184 + 100, top + 336 + 12)
        self.desktop.key("ctrl+a")
        self.desktop.type_text("Mine")
        self.click(left + 24 + 60, top + 336 + 12)
        e2e.wait_until(lambda: os.path.exists(self.path("Mine.plt")), 10, what="Mine.plt")
        self.assertEqual(self.read("Mine.plt"), e2e.crlf([red, lime]))
        self.assertEqual(self.read("Kestrovane.ini").split(b"\r\n")[0], self.path("Mine.plt").encode())

        # "Close and Play" while playing: the panel goes, the clip goes on, and
        # the new list's first entry comes next (N skips to it).
        opened = len(program.opens)
        self.click(left + 240 + 48, top + 280 + 12)
        e2e.wait_until(lambda: is_red(*self.client_point(left + 344, top + 150)), 10, what="the builder to hide")
        time.sleep(0.5)
        self.assertEqual(len(program.opens), opened, "Close and Play interrupted the playing clip")
        program.press("n")
        self.assertEqual(program.wait_opens(opened + 2, 20)[opened:opened + 2], ["A_red.mp4", "B_lime.mp4"])

    def test_chooser_loads_edits_saves_and_plays(self):
        lime = e2e.make_clip(self.path("B_lime.mp4"), "video", 2, "lime")
        blue = e2e.make_clip(self.path("C_blue.mp4"), "video", 2, "blue")
        self.write("Two.plt", e2e.crlf([lime, blue]))
        # The playing list lives elsewhere, so the chooser lists Two.plt alone.
        program = self.start_playing()

        self.choose(e2e.MENU["Select Play List"])
        left, top = self.panel_origin(681, 409)
        e2e.wait_until(lambda: not is_red(*self.client_point(left + 336, top + 150)), 10, what="the chooser")
        self.check_drawn_over_video(left, top, 681, 409)

        self.click(left + 24 + 100, top + 24 + FRAME + ROW // 2)          # Two.plt
        e2e.wait_until(lambda: self.read("Kestrovane.ini").split(b"\r\n")[0] == self.path("Two.plt").encode(),
                       10, what="the settings to name Two.plt")
        self.click(left + 360 + 100, top + 24 + FRAME + ROW // 2)         # remove B_lime
        self.click(left + 536 + 52, top + 328 + 12)                        # "Save"
        e2e.wait_until(lambda: self.read("Two.plt") == e2e.crlf([blue]), 10, what="Two.plt saved")

        opened = len(program.opens)
        self.click(left + 32 + 56, top + 328 + 12)                         # "Close and Play"
        e2e.wait_until(lambda: is_red(*self.client_point(left + 336, top + 150)), 10, what="the chooser to hide")
        time.sleep(0.5)
        self.assertEqual(len(program.opens), opened, "Close and Play interrupted the playing clip")
        program.press("n")
        self.assertEqual(program.wait_opens(opened + 1, 20)[opened], "C_blue.mp4")

    def test_list_display_stops_picks_and_closes(self):
        red = e2e.make_clip(self.path("A_red.mp4"), "video", 4, "red")
        lime = e2e.make_clip(self.path("B_lime.mp4"), "video", 4, "lime")
        blue = e2e.make_clip(self.path("C_blue.mp4"), "video", 4, "blue")
        program = self.start_playing([red, lime, blue])

        self.choose(e2e.MENU["Display Current List"])
        e2e.wait_until(lambda: program.now_open() == [], 10, what="playback to stop")
        ox, oy = program.client_origin()
        box = e2e.wait_until(lambda: self.desktop.screenshot().bounds(is_yellow, (ox + 8, oy + 16, ox + 785, oy + 433)),
                             10, what="the yellow list")
        # Three rows of 22 pixels, the next entry (lime) highlighted.
        self.assertLessEqual(box[3] - oy, 16 + 3 * 22 + 4)

        self.click(8 + 200, 16 + FRAME + 22 * 2 + 11)                       # pick C_blue
        # A right click in the list opens its own menu at the screen centre.
        self.click(8 + 200, 16 + FRAME + 22 * 0 + 11, button=3)
        menu = e2e.wait_until(self.desktop.popups, 10, what="the list's menu")[0]
        self.assertEqual(menu[:2], (W // 2, H // 2))
        self.desktop.click(menu[0] + 30, menu[1] + menu[3] // 2)            # "Close Play List"
        e2e.wait_until(lambda: not self.desktop.screenshot().bounds(is_yellow, (ox + 8, oy + 16, ox + 785, oy + 433), 2),
                       10, what="the list to close")
        time.sleep(0.5)
        self.assertEqual(program.now_open(), [], "closing the list started playback")
        opened = len(program.opens)
        program.press("p")
        self.assertEqual(program.wait_opens(opened + 1, 10)[opened], "C_blue.mp4")

    def snapshot(self):
        """Every file of the working folder with its inode and modification time
        (a save replaces a file whole, so a write shows in either)."""
        found = {}
        for name in os.listdir(self.folder):
            info = os.stat(self.path(name))
            found[name] = (info.st_ino, info.st_mtime_ns, info.st_size)
        return found

    def keys(self, *keys):
        for key in keys:
            self.desktop.key(key)
            time.sleep(0.15)

    def assert_nothing_written(self, before, what):
        # Give the keys time to be handled: any write would show by now.
        time.sleep(1.0)
        self.assertEqual(self.snapshot(), before, f"{what} wrote a file")

    def test_keyboard_moves_in_the_panels_and_enter_acts(self):
        for name in ("A.wav", "B.wav", "C.wav"):
            self.write(name, b"x")
        saved = {"One.plt": ["/m/one-1.wav", "/m/one-2.wav", "/m/one-3.wav"],
                 "Two.plt": ["/m/two-1.wav", "/m/two-2.wav", "/m/two-3.wav"]}
        for name, entries in saved.items():
            self.write(name, e2e.crlf(entries))
        self.write_settings([self.path("One.plt"), "false", "false", "false", "none", "none"])
        # The chooser lists the saved playlists in the file system's order.
        listed = [name for name in os.listdir(self.folder) if name.endswith(".plt")]
        self.start_after_splash()

        # The chooser: its lists are focused by a click below their rows.
        self.choose(e2e.MENU["Select Play List"])
        left, top = self.panel_origin(681, 409)
        e2e.wait_until(lambda: not e2e.is_black(*self.client_point(left + 8, top + 8)), 10, what="the chooser")
        before = self.snapshot()
        self.click(left + 24 + 100, top + 24 + 250)
        self.keys("Down", "Down", "Up", "End", "Home", "Page_Down", "Page_Up")
        self.assert_nothing_written(before, "a move among the saved playlists")
        # Enter on the highlighted name loads it, as a click does.
        self.keys("End", "Return")
        chosen = listed[1]
        e2e.wait_until(lambda: self.read("Kestrovane.ini").split(b"\r\n")[0] == self.path(chosen).encode(),
                       10, what=f"Enter to load {chosen}")

        before = self.snapshot()
        self.click(left + 360 + 100, top + 24 + 250)
        self.keys("Down", "Down", "End", "Home", "Page_Down", "Up")
        self.assert_nothing_written(before, "a move among the entries")
        # "Save" writes what the list shows: every entry is still there.
        self.click(left + 536 + 52, top + 328 + 12)
        e2e.wait_until(lambda: self.snapshot()[chosen] != before[chosen], 10, what="Save")
        self.assertEqual(self.read(chosen), e2e.crlf(saved[chosen]))
        # Space on the highlighted entry removes it, as a click does.
        self.click(left + 360 + 100, top + 24 + 250)
        self.keys("Home", "Down", "space")
        time.sleep(0.5)
        self.click(left + 536 + 52, top + 328 + 12)
        e2e.wait_until(lambda: self.read(chosen) == e2e.crlf([saved[chosen][0], saved[chosen][2]]), 10,
                       what="the entry removed by Space to be saved")
        self.click(left + 176 + 56, top + 328 + 12)                                    # "Close"
        e2e.wait_until(lambda: e2e.is_black(*self.client_point(left + 8, top + 8)), 10, what="the chooser to close")

        # The builder: a click on a file appends it; moves in the file list do
        # not; Enter appends the highlighted file.
        self.choose(e2e.MENU["New Play List"])
        left, top = self.panel_origin(697, 409)
        e2e.wait_until(lambda: not e2e.is_black(*self.client_point(left + 8, top + 8)), 10, what="the builder")
        before = self.snapshot()
        self.click(left + 16 + 100, top + 160 + FRAME + ROW // 2)                       # A.wav
        self.keys("Down", "End", "Home", "Page_Down", "Page_Up", "c")                   # C.wav, by type-ahead
        self.keys("Return")
        # The playlist column: moves remove nothing; Enter removes A.wav.
        self.click(left + 352 + 100, top + 24 + 250)
        self.keys("Down", "Down", "End", "Up", "Page_Down", "Page_Up", "Home")
        self.assert_nothing_written(before, "a move in the builder")
        self.keys("Return")
        time.sleep(0.5)
        self.click(left + 184 + 100, top + 336 + 12)
        self.desktop.key("ctrl+a")
        self.desktop.type_text("Keys")
        self.click(left + 24 + 60, top + 336 + 12)                                      # "Save Playlist As"
        e2e.wait_until(lambda: os.path.exists(self.path("Keys.plt")), 10, what="Keys.plt")
        self.assertEqual(self.read("Keys.plt"), e2e.crlf([self.path("C.wav")]))
        for name, entries in saved.items():
            if name != chosen:
                self.assertEqual(self.read(name), e2e.crlf(entries))


if __name__ == "__main__":
    e2e.main()
