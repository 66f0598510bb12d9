"""The program as a native Wayland client under a real compositor (headless
sway): the first start, the splash and the hint, the main menu at the screen's
centre, the keys, AutoPlay through a list of sound and video clips, and No
Border's full screen and back, the playlist builder by keyboard, and a second
start's hand-over raising the running copy with its activation token."""

import os
import subprocess
import time

import kestrovane_e2e as e2e
import kestrovane_wayland as wl

W, H = e2e.WIDTH, e2e.HEIGHT
DISCLAIMER = "NO WARRANTY"
# Where a menu may stand from the screen's centre: the compositor tells the
# program nothing of where its window is, and the program infers the frame.
MENU_SLACK = 3


class Wayland(wl.Case):
    def picture(self):
        """The colour in the middle of the window's upper half (clear of the hint)."""
        x, y, w, h = self.desktop.geometry(self.program.window)
        return self.desktop.screenshot().pixel(x + w // 2, y + h // 4)

    def wait_picture(self, rgb, what):
        e2e.wait_until(lambda: e2e.near(self.picture(), rgb, 70), 15, interval=0.1, what=what)

    def assert_menu_at_centre(self, menu):
        self.assertLessEqual(abs(menu[0] - W // 2), MENU_SLACK, f"menu at {menu}")
        self.assertLessEqual(abs(menu[1] - H // 2), MENU_SLACK, f"menu at {menu}")

    def close_menu(self):
        self.desktop.key("Escape")
        e2e.wait_until(lambda: not self.desktop.popups(), 10, what="the menu to close")

    def test_first_start_splash_menu_at_the_centre_and_esc(self):
        program = self.start(watch_media=False)
        e2e.wait_until(lambda: self.desktop.windows(name=DISCLAIMER, pid=program.process.pid), 30,
                       what="the disclaimer")
        self.assertEqual(self.desktop.windows(name=e2e.WINDOW_TITLE, pid=program.process.pid), [],
                         "the main window shows behind the disclaimer")
        # The pointer out of the way of the splash, which is read off the screen.
        self.desktop.park_pointer()
        self.desktop.key("Return")
        window = program.main_window()
        self.assertEqual(self.read("Kestrovane.ini"), e2e.crlf(["none"] * 6))

        # The splash: coloured lines centred on the screen's size in the
        # window's own coordinates, as under X11; then the hint.
        lines = []
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            ox, oy, cw, ch = self.desktop.geometry(window)
            shot = self.desktop.screenshot()
            box = shot.bounds(e2e.is_coloured, (ox, oy, ox + cw, oy + ch), 2)
            white = shot.bounds(e2e.is_white, (ox, oy, ox + cw, oy + ch), 2)
            if white and white[3] - white[1] < 40:
                break
            if box and box[2] - box[0] > 60:
                lines.append(box)
        self.assertGreaterEqual(len(lines), 2, "too few splash lines seen")
        for left, top, right, bottom in lines:
            self.assertLessEqual(abs((left + right) / 2 - (ox + W / 2)), 8, (left, top, right, bottom))
        e2e.wait_until(self.hint_box, 20, what="the hint")

        # The menu opens with its corner at the screen's centre, wherever the
        # click was, in the framed layout.
        for corner in ((20, 20), (cw - 30, ch - 30)):
            program.focus()
            self.desktop.click(ox + corner[0], oy + corner[1], button=3)
            menu = e2e.wait_until(self.desktop.popups, 10, what="the main menu")[0]
            self.assert_menu_at_centre(menu)
            self.close_menu()
        self.assertIsNone(self.hint_box(), "the hint is still drawn after the menu opened")

        # The first Esc after the menu ends the program.
        program.press("Escape")
        self.assertEqual(program.wait_exit(), 0)

    def make_list(self, seconds):
        clips = [
            self.clip("red.mp4", "video", seconds, "red"),
            self.clip("tone.wav", "sound", seconds),
            self.clip("lime.mpg", "video", seconds, "lime"),
        ]
        self.write("list.plt", e2e.crlf(clips))
        return [c.rsplit("/", 1)[1] for c in clips]

    def test_autoplay_plays_a_mixed_list_and_the_keys_act(self):
        names = self.make_list(3)
        self.write_settings([self.path("list.plt"), "true", "false", "false", "none", "none"])
        program = self.start_after_splash()
        # AutoPlay: the list plays in order, round to its start, with its
        # video in the window.
        self.assertEqual(program.wait_opens(1, 20)[0], names[0])
        self.wait_picture((255, 0, 0), "the red clip on screen")
        self.wait_picture((0, 255, 0), "the lime clip on screen")
        self.wait_picture((255, 0, 0), "the red clip on screen again")
        self.assertEqual(program.open_names()[:4], names + names[:1])

        # S, just after the red clip came round (the clip to follow may be
        # opened ahead already): playback stops, the clip is closed and
        # nothing follows; the window is black again.
        program.press("s")
        e2e.wait_until(lambda: program.now_open() == [], 10, what="the clip to close")
        count = len(program.opens)
        self.wait_picture((0, 0, 0), "the black window after S")
        time.sleep(1.0)
        self.assertEqual(len(program.opens), count, "playback went on after S")

        # P: the entry after the stopped one.
        program.press("p")
        self.assertEqual(program.wait_opens(count + 1, 10)[count], names[1])
        program.press("Escape")
        self.assertEqual(program.wait_exit(), 0)

    def test_a_notice_while_a_list_plays_stands_at_the_foot_and_goes(self):
        """A missing entry before a clip: the notice stands at the window's
        foot above the video, the middle of the picture clear, the window
        keeps the keyboard, and the notice goes by itself."""
        gone = self.clip("gone.mp4", "video", 1, "red")
        os.rename(gone, os.path.join(self.root, "gone.mp4"))
        clip = self.clip("lime.mp4", "video", e2e.NOTICE_SECONDS + 60, "lime")
        self.write("list.plt", e2e.crlf([gone, clip]))
        self.write_settings([self.path("list.plt"), "false", "false", "false", "none", "none"])
        program = self.start_after_splash()
        program.press("p")

        def middle(shot):
            x, y, w, h = self.desktop.geometry(program.window)
            return shot.pixel(x + w // 2, y + h // 2)

        def both():
            shot = self.desktop.screenshot()
            return e2e.near(middle(shot), (0, 255, 0), 70) and e2e.notice_strip(self.desktop, program.window, shot)
        e2e.wait_until(both, 20, interval=0.2, what="the clip in the middle and the notice at the foot")
        self.assertEqual(self.desktop.focused(), program.window, "the notice took the keyboard")

        def gone_by_itself():
            shot = self.desktop.screenshot()
            self.assertTrue(e2e.near(middle(shot), (0, 255, 0), 70), "the middle of the window covered")
            return not e2e.notice_strip(self.desktop, program.window, shot)
        e2e.wait_until(gone_by_itself, e2e.NOTICE_SECONDS + 20, interval=0.2, what="the notice to go by itself")
        # The keys act: S stops the clip.
        program.press("s")
        e2e.wait_until(lambda: program.now_open() == [], 10, what="the clip to close after S")
        program.press("Escape")
        self.assertEqual(program.wait_exit(), 0)

    def test_no_border_gives_full_screen_and_back(self):
        self.make_list(30)
        self.write_settings([self.path("list.plt"), "false", "false", "false", "none", "none"])
        program = self.start_after_splash()
        framed = self.desktop.frame_geometry(program.window)
        self.assertFalse(self.desktop.fullscreen(program.window))
        program.press("p")
        self.wait_picture((255, 0, 0), "the red clip on screen")

        # No Border: the whole screen, the video drawn over all of it; the
        # menu still opens at the screen's centre.
        self.choose(e2e.MENU["No Border"])
        e2e.wait_until(lambda: self.desktop.fullscreen(program.window), 10, what="full screen")
        e2e.wait_until(lambda: self.desktop.geometry(program.window) == (0, 0, W, H), 10,
                       what="the window to cover the screen")
        self.wait_picture((255, 0, 0), "the red clip in full screen")
        self.assert_menu_at_centre(self.open_menu())
        self.close_menu()

        # A second use: the frame comes back where it was.
        self.choose(e2e.MENU["No Border"])
        e2e.wait_until(lambda: not self.desktop.fullscreen(program.window), 10, what="the frame back")
        e2e.wait_until(lambda: self.desktop.frame_geometry(program.window) == framed, 10,
                       what="the framed window's place")
        self.wait_picture((255, 0, 0), "the red clip in the framed window")
        program.press("Escape")
        self.assertEqual(program.wait_exit(), 0)


class BuilderByKeyboard(wl.Case):
    """The playlist builder driven with the keyboard (its lists focused by a
    click), as under X11."""

    ROW = 16    # row height of the panels' lists
    FRAME = 2   # a list's frame, inside its place

    def setUp(self):
        super().setUp()
        # The files live in the working folder, which the builder's file list shows.
        self.media = self.folder

    def keys(self, *keys):
        for key in keys:
            self.desktop.key(key)
            time.sleep(0.15)

    def click(self, x, y):
        self.program.click_client(x, y)

    def test_builder_appends_removes_and_saves_by_keyboard(self):
        for name in ("A.wav", "B.wav", "C.wav"):
            self.write(name, b"x")
        self.write_settings(["none"] * 6)
        program = self.start_after_splash(watch_media=False)
        self.choose(e2e.MENU["New Play List"])
        ox, oy, cw, ch = self.desktop.geometry(program.window)
        self.desktop.park_pointer()
        # The builder: the only thing drawn on the black window.
        panel = e2e.wait_until(
            lambda: self.desktop.screenshot().bounds(e2e.is_coloured, (ox, oy, ox + cw, oy + ch), 2), 10,
            what="the builder")
        left, top = panel[0] - ox, panel[1] - oy
        self.assertLessEqual(abs((panel[2] - panel[0]) - 697), 4, f"the builder at {panel}")

        # A click on a file appends it; moves in the file list do not; Enter
        # appends the highlighted file (C.wav, by type-ahead).
        self.click(left + 16 + 100, top + 160 + self.FRAME + self.ROW // 2)             # A.wav
        self.keys("Down", "End", "Home", "Page_Down", "Page_Up", "c")
        self.keys("Return")
        # The playlist column: moves remove nothing; Enter on the first
        # entry removes A.wav.
        self.click(left + 352 + 100, top + 24 + 250)
        self.keys("Down", "Down", "End", "Up", "Page_Down", "Page_Up", "Home")
        self.keys("Return")
        time.sleep(0.5)
        # The name typed over the proposed one, then "Save Playlist As".
        self.click(left + 184 + 100, top + 336 + 12)
        self.desktop.key("ctrl+a")
        self.desktop.type_text("Keys")
        self.click(left + 24 + 60, top + 336 + 12)
        e2e.wait_until(lambda: os.path.exists(self.path("Keys.plt")), 10, what="Keys.plt")
        self.assertEqual(self.read("Keys.plt"), e2e.crlf([self.path("C.wav")]))
        program.press("Escape")
        self.assertEqual(program.wait_exit(), 0)


class HandOver(wl.Case):
    def cover_log(self):
        with open(os.path.join(self.root, "cover.log"), "rb") as f:
            return f.read().decode(errors="replace")

    def test_a_second_start_raises_the_running_copy_with_its_token(self):
        """As a Wayland desktop starts it from its menu or a file manager:
        the launcher asks the compositor for an activation token and the
        start gets it; the running copy plays the file and comes to the
        front, taking the keyboard from the window that had it."""
        token_tool = os.environ.get("KESTROVANE_WL_TOKEN", "")
        if not token_tool:
            if os.environ.get("CI") == "true":
                self.fail("KESTROVANE_WL_TOKEN does not name the activation token helper")
            self.skipTest("the activation token helper was not built (wayland-protocols missing)")
        clip = self.clip("tone.wav", "sound", 30)
        self.write_settings(["none", "false", "false", "false", "none", "none"])
        bus = e2e.SessionBus(self.root)
        self.addCleanup(bus.close)
        program = self.start_after_splash(bus=bus)
        window = program.window
        env = program.env()
        # Another program's window comes up beside the player and takes the keyboard.
        # (A small Qt window of the tests' own: the drag source.)
        with open(os.path.join(self.root, "cover.log"), "wb") as log:
            cover = subprocess.Popen([os.environ["KESTROVANE_DRAG_SOURCE"], clip], env=env, stdin=subprocess.DEVNULL,
                                     stdout=log, stderr=subprocess.STDOUT, preexec_fn=e2e._die_with_parent)
        self.addCleanup(e2e._kill, cover)
        e2e.wait_until(lambda: self.desktop.focused() not in (None, window), 20,
                       what=f"the other window to take the keyboard ({self.cover_log()})")

        token = subprocess.run([token_tool], env=env, capture_output=True, text=True, timeout=20)
        self.assertEqual(token.returncode, 0, token.stderr)
        env["XDG_ACTIVATION_TOKEN"] = token.stdout.strip()
        handed = subprocess.run([e2e.PROGRAM, clip], cwd=self.home, env=env, capture_output=True, text=True,
                                timeout=60)
        self.assertEqual(handed.returncode, 0, handed.stderr)
        e2e.wait_until(lambda: "tone.wav" in program.open_names(), 20, what="the handed-over clip")
        e2e.wait_until(lambda: self.desktop.focused() == window, 20,
                       what=f"the player to take the keyboard (focused: {self.desktop.focused()})")
        self.assertEqual(len(self.desktop.windows(name=e2e.WINDOW_TITLE)), 1)


if __name__ == "__main__":
    e2e.main()
