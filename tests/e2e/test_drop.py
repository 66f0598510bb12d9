"""Files dragged from another program (a real XDND drag under Xvfb) and
dropped onto the builder's playlist column or onto the black window; a drag
of anything but local files is refused and changes nothing; a drop of
anything but files and folders is refused with a message."""

import os
import subprocess
import time

import kestrovane_e2e as e2e

PANEL1 = (697, 409)          # the builder's size
LIST1 = (352, 24, 321, 289)  # its playlist column inside it
SAVE_BUTTON = (24 + 64, 336 + 12)


class Drop(e2e.Case):
    def setUp(self):
        super().setUp()
        self.write_settings(["none", "false", "false", "false", "none", "none"])
        self.songs = os.path.join(self.media, "songs")
        os.makedirs(self.songs)
        for name in ("one.wav", "two.wav"):
            with open(os.path.join(self.songs, name), "wb") as f:
                f.write(b"x")
        self.clip_path = os.path.join(self.media, "clip.mp4")
        with open(self.clip_path, "wb") as f:
            f.write(b"x")

    def drag(self, items, to):
        """Drags items from a window of their own to the screen point to;
        whether the drop was taken."""
        # The program may still be fetching the files from the last source
        # when that reports the end of its drag: it is ended only now.
        if getattr(self, "source", None) is not None:
            e2e._kill(self.source)
        log = os.path.join(self.root, "drag.log")

        def said():
            with open(log) as f:
                return f.read()
        with open(log, "wb") as out:
            source = subprocess.Popen([os.environ["KESTROVANE_DRAG_SOURCE"], *items], env=self.desktop.env(),
                                      stdout=out, stderr=subprocess.STDOUT, preexec_fn=e2e._die_with_parent)
        self.addCleanup(e2e._kill, source)
        window = e2e.wait_until(lambda: self.desktop.windows(name="drag source", pid=source.pid), 20,
                                what="the drag source")[0]
        # In the top left corner, clear of the builder, before the button
        # goes down on it: a press that missed it would click the program.
        self.desktop.xdotool("windowmove", "--sync", window, 20, 20, check=False)
        def in_corner():
            geometry = self.desktop.geometry(window)
            return geometry if geometry[0] < 60 and geometry[1] < 80 else None
        x, y, w, h = e2e.wait_until(in_corner, 10, what="the drag source in its corner")
        self.desktop.xdotool("mousemove", "--sync", x + w // 2, y + h // 2)
        time.sleep(0.2)
        self.desktop.xdotool("mousedown", 1)
        e2e.wait_until(lambda: "pressed" in said(), 10, what="the press on the drag source")
        time.sleep(0.3)
        # The pointer travels to the target in steps, as a hand moves it.
        sx, sy = x + w // 2, y + h // 2
        for step in range(1, 11):
            self.desktop.xdotool("mousemove", sx + (to[0] - sx) * step // 10, sy + (to[1] - sy) * step // 10)
            time.sleep(0.08)
        time.sleep(0.5)
        self.desktop.xdotool("mouseup", 1)
        e2e.wait_until(lambda: "dropped" in said(), 20, what="the end of the drag")
        self.source = source
        self.assertEqual(said().count("dropped"), 1)
        return "dropped copy" in said()

    def panel_origin(self):
        """The builder's top left corner on the screen."""
        window = self.program.window
        _, _, fw, fh = self.desktop.frame_geometry(window)
        ox, oy = self.program.client_origin()
        return ox + (fw - PANEL1[0]) // 2, oy + (fh - PANEL1[1]) // 2

    def list_ink(self):
        """How many dark (text) pixels the builder's playlist column shows."""
        px, py = self.panel_origin()
        box = (px + LIST1[0] + 4, py + LIST1[1] + 4, px + LIST1[0] + LIST1[2] - 20, py + LIST1[1] + LIST1[3] - 4)
        return self.desktop.screenshot().count(lambda r, g, b: r < 100 and g < 100 and b < 100, box)

    def wait_list_grows(self, before):
        """Waits until the playlist column shows more than before; what it shows."""
        return e2e.wait_until(lambda: (lambda ink: ink if ink > before else None)(self.list_ink()), 15,
                              interval=0.2, what="the dropped files in the list")

    def save_playlist(self):
        """Saves the builder's list with "Save Playlist As"; its lines."""
        px, py = self.panel_origin()
        self.desktop.click(px + SAVE_BUTTON[0], py + SAVE_BUTTON[1])
        path = self.path("PlayList0.plt")
        e2e.wait_until(lambda: os.path.exists(path), 10, what="the saved playlist")
        return self.read("PlayList0.plt").decode().split("\r\n")[:-1]

    def test_files_dropped_on_the_black_window_open_the_builder_with_them(self):
        program = self.start_after_splash(watch_media=False)
        x, y, w, h = self.desktop.geometry(program.window)

        # Refused: an address on the web; nothing opens.
        self.assertFalse(self.drag(["https://example.com/a.mp3"], (x + w // 2, y + h // 2)))
        time.sleep(0.5)
        self.assertFalse(os.path.exists(self.path("PlayList0.plt")))

        self.assertTrue(self.drag([self.clip_path, self.songs], (x + w // 2, y + 60)))
        self.wait_list_grows(0)
        lines = self.save_playlist()
        self.assertEqual(lines[0], self.clip_path, lines)
        self.assertEqual(sorted(lines[1:]), [os.path.join(self.songs, n) for n in ("one.wav", "two.wav")])
        program.press("Escape")
        self.assertEqual(program.wait_exit(), 0)

    def test_files_dropped_on_the_builders_list_are_added(self):
        program = self.start_after_splash(watch_media=False)
        self.choose(e2e.MENU["New Play List"])
        px, py = self.panel_origin()
        e2e.wait_until(lambda: not e2e.is_black(*self.desktop.screenshot().pixel(px + 5, py + 5)), 10,
                       what="the builder")
        target = (px + LIST1[0] + LIST1[2] // 2, py + LIST1[1] + LIST1[3] // 2)
        self.assertTrue(self.drag([self.clip_path], target))
        one = self.wait_list_grows(0)
        # Refused: the device is no file to play. Whether a drag may drop is
        # told from its addresses alone (looking at the files could hold the
        # window on a share that stops answering), so the drop is taken and
        # then refused with a message; the list keeps what it has.
        self.drag(["/dev/null"], target)
        box = e2e.wait_until(lambda: self.desktop.windows(name="^Kestrovane$"), 10, interval=0.1,
                             what="the message refusing the device")[0]
        self.desktop.xdotool("windowactivate", "--sync", box, check=False)
        self.desktop.key("Return")
        e2e.wait_until(lambda: not self.desktop.windows(name="^Kestrovane$"), 10, what="the message to close")
        self.assertEqual(self.list_ink(), one)
        self.assertTrue(self.drag([self.songs], target))
        self.wait_list_grows(one)
        lines = self.save_playlist()
        self.assertEqual(lines[0], self.clip_path, lines)
        self.assertEqual(sorted(lines[1:]), [os.path.join(self.songs, n) for n in ("one.wav", "two.wav")])
        program.press("Escape")
        self.assertEqual(program.wait_exit(), 0)


if __name__ == "__main__":
    e2e.main()
