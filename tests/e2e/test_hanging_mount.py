"""A mount that stops answering, as a network share does when its server goes
away: a FUSE file system of the test's own whose calls hang until the test
lets them go. For each way the program reaches into another mount (listing
the drives, reading a folder, loading a playlist chosen in the chooser,
checking a media file before it plays), while the call hangs the window keeps
painting, its menu opens within a second and Esc quits within a second; after
the release or the bound the program is where it should be.

The mount lives in a mount namespace of the test's own, so nothing else on
the machine ever meets it."""

import os
import time

import kestrovane_e2e as e2e
import kestrovane_share as share

ROW = 16       # row height of the panels' lists
FRAME = 2      # a list's frame, inside its place
BOUND = 4      # seconds the program waits on a file-system call
LOAD_BOUND = 5  # seconds the media engine may take to open a file
PROMPT = 1.0   # what the window is given to answer while a call hangs
SLACK = 0.5    # what the harness's own tools may add to that on a loaded machine

_SKIP = None


def setUpModule():
    global _SKIP
    _SKIP = share.why_no_share()


class HangingMount(e2e.Case):
    def setUp(self):
        if _SKIP:
            share.cannot_run(_SKIP)
        super().setUp()
        self.source = os.path.join(self.root, "share-source")
        self.mnt = os.path.join(self.root, "share")
        os.makedirs(os.path.join(self.source, "music"))
        os.makedirs(self.mnt)
        self.remote_clip = e2e.make_clip(os.path.join(self.source, "remote.wav"), "sound", 1)
        e2e.make_clip(os.path.join(self.source, "music", "song.wav"), "sound", 1)
        with open(os.path.join(self.source, "list.plt"), "wb") as f:
            f.write(e2e.crlf([os.path.join(self.mnt, "remote.wav"), os.path.join(self.mnt, "music", "song.wav")]))
        self.fs = share.HangingFs(self.source, self.mnt)
        self.addCleanup(self.fs.close)

    # -- what every case checks while a call hangs
    def check_quits_on_esc(self):
        """Esc quits within a second while the call still hangs; the program
        ends once the call is let go."""
        program = self.program
        program.focus()
        started = time.monotonic()
        self.desktop.key("Escape")
        e2e.wait_until(lambda: not self.desktop.windows(name=e2e.WINDOW_TITLE, pid=program.process.pid),
                       PROMPT + 1, interval=0.02, what="the window to go on Esc")
        self.assertLess(time.monotonic() - started, PROMPT + SLACK, "Esc took too long")
        self.fs.release()
        self.assertEqual(program.wait_exit(20), 0)

    def assert_menu_opens(self, within=PROMPT):
        found, took = self.open_menu_timed(within + 5)
        self.assertTrue(found, "the menu did not open")
        self.assertLess(took, within + SLACK, f"the menu took {took:.2f} s to open")
        menu = found[0]
        # Painted: its items' text stands out from its background.
        x, y, w, h = menu
        shot = self.desktop.screenshot()
        colours = {shot.pixel(x + i, y + j) for i in range(4, w - 4, 3) for j in range(4, h - 4, 3)}
        self.assertGreater(len(colours), 2, "the menu is not painted")
        self.desktop.key("Escape")
        e2e.wait_until(lambda: not self.desktop.popups(), 5, what="the menu to close")

    def error_box(self):
        return self.desktop.windows(name="^Kestrovane$")

    def click_until_held(self, x, y):
        """Clicks a row until a call of the program hangs on the mount. A
        click that lands while the window takes the focus back from a closed
        message box can be lost; the user clicks again. A click that reached
        the program always reaches the mount, so clicking again only after
        nothing hung never starts a second reading."""
        for attempt in range(3):
            self.program.click_client(x, y)
            try:
                return self.fs.wait_held(5 if attempt < 2 else 20)
            except AssertionError:
                if attempt == 2:
                    raise

    def dismiss_error(self, timeout):
        box = e2e.wait_until(self.error_box, timeout, interval=0.1, what="the error message")[0]
        self.desktop.xdotool("windowactivate", "--sync", box, check=False)
        self.desktop.key("Return")
        e2e.wait_until(lambda: not self.error_box(), 10, what="the message to close")

    def panel_origin(self, width, height):
        _, _, fw, fh = self.desktop.frame_geometry(self.program.window)
        return (fw - width) // 2, (fh - height) // 2

    def grey_in(self, box):
        """Whether greyed text (the "Reading ..." row) is drawn in box of the client area."""
        ox, oy = self.program.client_origin()
        left, top, right, bottom = box
        shot = self.desktop.screenshot()
        return shot.count(lambda r, g, b: 100 < r < 200 and abs(r - g) < 12 and abs(g - b) < 12,
                          (ox + left, oy + top, ox + right, oy + bottom)) > 10

    def start_with(self, playlist):
        # Kept out of the start-up folder, so the chooser lists only what a case puts there.
        list_path = os.path.join(self.media, "current.plt")
        with open(list_path, "wb") as f:
            f.write(e2e.crlf(playlist))
        self.write_settings([list_path, "false", "false", "false", "none", "none"])
        # The notices are logged: one given while a clip plays goes by itself.
        env = {"KESTROVANE_MPV_LOG": os.environ.get("KESTROVANE_MPV_LOG", ""),
               "QT_LOGGING_RULES": "kestrovane.platform.info=true"}
        program = self.start_after_splash(watch_media=False, env=env)
        program._media_folder = os.path.realpath(self.mnt)
        return program

    def cwd(self):
        return os.readlink(f"/proc/{self.program.process.pid}/cwd")

    # -- the cases
    def test_files_given_on_the_command_line(self):
        """A folder on the hanging mount given on the command line: the window
        lives while it is read, the bound gives it up with a notice naming it,
        and Esc quits while the call still hangs."""
        self.write_settings(["none", "false", "false", "false", "none", "none"])
        self.fs.hold()
        program = self.start(watch_media=False, arguments=[os.path.join(self.mnt, "music")])
        self.fs.wait_held()
        program.main_window()
        # The notice beside the window, named after the program.
        e2e.wait_until(lambda: self.desktop.windows(name="^Kestrovane$", pid=program.process.pid), BOUND + 20,
                       interval=0.1, what="the notice of the folder that does not answer")
        self.check_quits_on_esc()

    def test_media_file_check(self):
        """P on an entry of the hanging mount: the window lives; after the
        bound the entry fails, naming it; S before the answer keeps it from
        starting."""
        local = self.clip("local.wav", "sound", 30)
        program = self.start_with([os.path.join(self.mnt, "remote.wav"), local])

        # The bound: the entry fails (reported), and nothing of it plays.
        self.fs.hold()
        program.press("p")
        self.fs.wait_held()
        self.assert_menu_opens()
        started = time.monotonic()
        e2e.wait_until(lambda: self.error_box() or "local.wav" in " ".join(self.now_open_all()), BOUND + 10,
                       interval=0.1, what="the entry to fail")
        self.assertLess(time.monotonic() - started, BOUND + 3)
        if self.error_box():
            self.dismiss_error(5)
        self.assertEqual(program.now_open(), [], "the hanging entry was opened")
        self.fs.release()
        program.stop()

        # "S" while the check hangs: when it answers, nothing starts.
        program = self.start_with([os.path.join(self.mnt, "remote.wav"), local])
        self.fs.hold()
        program.press("p")
        self.fs.wait_held()
        program.press("s")
        self.fs.release()
        time.sleep(2)
        self.assertEqual(program.now_open(), [], "a clip started after S")
        self.assertEqual(self.now_open_all(), [], "a clip started after S")
        self.assertFalse(self.error_box(), "S gave an error")
        program.stop()

        # And while it hangs, Esc quits.
        program = self.start_with([os.path.join(self.mnt, "remote.wav"), local])
        self.fs.hold()
        program.press("p")
        self.fs.wait_held()
        self.check_quits_on_esc()

    def remount(self, calls):
        """The share again, holding only the calls named."""
        self.fs.close()
        self.fs = share.HangingFs(self.source, self.mnt, calls)
        self.addCleanup(self.fs.close)

    def test_media_file_whose_reads_hang(self):
        """An entry whose attributes answer while its data does not (a share
        going away answers for attributes from its cache): the window lives,
        the entry fails within the bound and the next one plays."""
        self.remount(("read",))
        local = self.clip("local.wav", "sound", 30)
        program = self.start_with([os.path.join(self.mnt, "remote.wav"), local])
        self.fs.hold()
        program.press("p")
        self.fs.wait_held()
        self.assert_menu_opens()
        e2e.wait_until(lambda: "local.wav" in self.now_open_all(), BOUND + 10, interval=0.1,
                       what="the entry after the stalled one to play")

    def test_media_file_whose_data_stops_after_its_first_bytes(self):
        """An entry whose first bytes come and whose rest does not (the share
        went away while it was being opened), after a clip of sound and after
        one with video: the media engine's wait for the opening holds the
        window no longer than its bound, the entry fails, the next one plays,
        the window answers at once from then on, though the read still hangs,
        and Esc ends the program."""
        self.remount(("read-from:4096",))
        e2e.make_clip(os.path.join(self.source, "remote.mp4"), "video", 3, "red")
        for first, remote in (("first.wav", "remote.wav"), ("first.mp4", "remote.mp4")):
            with self.subTest(first=first):
                before = self.clip(first, "video" if first.endswith(".mp4") else "sound", 1)
                local = self.clip("local.wav", "sound", 30)
                program = self.start_with([before, os.path.join(self.mnt, remote), local])
                self.fs.hold()
                program.press("p")
                self.fs.wait_held(30)
                # The load's bound, then the engine's new core and the
                # message: a loaded machine adds to it.
                self.assert_menu_opens(within=LOAD_BOUND + 2)
                e2e.wait_until(lambda: "local.wav" in self.now_open_all(), LOAD_BOUND + 10, interval=0.1,
                               what="the entry after the stalled one to play")
                # The stalled entry is named (at the window's foot, gone by
                # itself by now), not in a box of its own over the picture.
                self.assertTrue([text for text in e2e.logged_notices(program.log()) if remote in text],
                                f"no notice names {remote}: {e2e.logged_notices(program.log())}")
                self.assertFalse(self.error_box(), "a notice window while the list plays")
                self.assert_menu_opens()
                self.check_quits_on_esc()

    def now_open_all(self):
        """Media files the program holds open, wherever they are."""
        found = []
        fd_dir = f"/proc/{self.program.process.pid}/fd"
        for fd in os.listdir(fd_dir):
            try:
                target = os.readlink(os.path.join(fd_dir, fd))
            except OSError:
                continue
            if target.endswith((".wav", ".mp4")):
                found.append(os.path.basename(target))
        return found

    def test_chooser_playlist(self):
        """A saved playlist that lives on the hanging mount: its entries show
        "Reading ..." and fill in once it answers."""
        os.symlink(os.path.join(self.mnt, "list.plt"), self.path("Remote.plt"))
        program = self.start_with([])
        settings = self.read("Kestrovane.ini")

        self.choose(e2e.MENU["Select Play List"])
        left, top = self.panel_origin(681, 409)
        time.sleep(0.5)
        self.fs.hold()
        self.click_until_held(left + 24 + 100, top + 24 + FRAME + ROW // 2)   # Remote.plt
        e2e.wait_until(lambda: self.grey_in((left + 360, top + 24, left + 360 + 297, top + 24 + 24)), 5,
                       interval=0.1, what='the "Reading ..." row')
        self.assert_menu_opens()
        self.assertEqual(self.read("Kestrovane.ini"), settings, "the settings changed before the answer")

        self.fs.release()
        e2e.wait_until(lambda: self.read("Kestrovane.ini").split(b"\r\n")[0] == self.path("Remote.plt").encode(),
                       10, what=f"the settings to name Remote.plt (held: {self.fs.held}, "
                                f"settings: {self.read('Kestrovane.ini')!r})")

        # Again, and this time it hangs past the bound: the list stays.
        self.fs.hold()
        self.click_until_held(left + 24 + 100, top + 24 + FRAME + ROW // 2)
        self.dismiss_error(BOUND + 10)
        self.assertEqual(self.read("Kestrovane.ini").split(b"\r\n")[0], self.path("Remote.plt").encode())
        self.fs.release()

        self.fs.hold()
        self.click_until_held(left + 24 + 100, top + 24 + FRAME + ROW // 2)
        self.check_quits_on_esc()

    def test_builder_folder_and_drives(self):
        """The builder's folder list opening a folder of the hanging mount, and
        its drive list read while the mount hangs."""
        os.symlink(self.mnt, self.path("share"))
        program = self.start_with([])
        self.choose(e2e.MENU["New Play List"])
        left, top = self.panel_origin(697, 409)
        e2e.wait_until(lambda: self.cwd() == os.path.realpath(self.folder), 10, what="the builder")
        time.sleep(0.5)

        # The folder: "/", the folders above, the start-up folder, "share".
        share_row = len(os.path.realpath(self.folder).strip("/").split("/")) + 1
        self.fs.hold()
        x, y = left + 16 + 60, top + 48 + FRAME + ROW * share_row + ROW // 2
        ox, oy = program.client_origin()
        self.desktop.xdotool("mousemove", "--sync", ox + x, oy + y)
        self.desktop.xdotool("click", "--repeat", 2, "--delay", 80, 1)
        self.fs.wait_held()
        e2e.wait_until(lambda: self.grey_in((left + 16, top + 48, left + 16 + 321, top + 48 + 24)), 5,
                       interval=0.1, what='the "Reading ..." row')
        self.assert_menu_opens()
        # The bound: reported, and the folder and the list stay where they were.
        self.dismiss_error(BOUND + 10)
        self.assertEqual(self.cwd(), os.path.realpath(self.folder))
        self.fs.release()
        time.sleep(1)
        self.assertEqual(self.cwd(), os.path.realpath(self.folder), "a late answer moved the folder")

        # Answering again, the folder opens.
        self.desktop.xdotool("mousemove", "--sync", ox + x, oy + y)
        self.desktop.xdotool("click", "--repeat", 2, "--delay", 80, 1)
        e2e.wait_until(lambda: self.cwd() == os.path.realpath(self.mnt), 10, what="the shared folder to open")

        # The drive list, dropped down while the mount hangs: it says it is
        # reading, and fills in when the mount answers.
        self.fs.hold()
        self.program.click_client(left + 16 + 160, top + 16 + 11)
        self.fs.wait_held()
        self.desktop.key("Escape")   # the drop-down
        self.assert_menu_opens()
        self.fs.release()
        time.sleep(1)
        self.assertFalse(self.error_box(), "the drive list failed after the release")

        self.fs.hold()
        self.program.click_client(left + 16 + 160, top + 16 + 11)
        self.fs.wait_held()
        self.desktop.key("Escape")
        self.check_quits_on_esc()


if __name__ == "__main__":
    e2e.main()
