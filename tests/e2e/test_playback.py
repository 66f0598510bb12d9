"""A playlist of real clips (video and sound) plays in order without end; P,
N, S and Esc act on it; entries that cannot be played are reported and
passed."""

import os
import re
import time

import kestrovane_e2e as e2e


class Playback(e2e.Case):
    def make_list(self, seconds):
        clips = [
            self.clip("red.mp4", "video", seconds, "red"),
            self.clip("tone.wav", "sound", seconds),
            self.clip("lime.mpg", "video", seconds, "lime"),
            self.clip("blue.avi", "video", seconds, "blue"),
        ]
        self.write("list.plt", e2e.crlf(clips))
        self.write_settings([self.path("list.plt"), "false", "false", "false", "none", "none"])
        return [c.rsplit("/", 1)[1] for c in clips]

    def picture(self):
        """The colour in the middle of the window's upper half (clear of the hint)."""
        x, y, w, h = self.desktop.geometry(self.program.window)
        return self.desktop.screenshot().pixel(x + w // 2, y + h // 4)

    def wait_picture(self, rgb, what):
        e2e.wait_until(lambda: e2e.near(self.picture(), rgb, 70), 10, interval=0.1, what=what)

    def test_plays_in_order_without_end(self):
        names = self.make_list(1)
        program = self.start_after_splash()
        self.assertEqual(program.opens, [], "something played before P")
        program.press("p")
        opened = program.wait_opens(9, 60)
        self.assertEqual(opened[:9], (names * 3)[:9])
        if self.audio is not None:
            e2e.wait_until(self.audio.streams, 10, what=f"the program's sound to reach {self.audio.name}")
        program.press("Escape")
        self.assertEqual(program.wait_exit(), 0)

    def test_keys_next_stop_play_and_video_in_the_window(self):
        names = self.make_list(4)
        program = self.start_after_splash(env={"QT_LOGGING_RULES": "kestrovane.media.debug=true"})
        program.press("p")
        self.assertEqual(self.wait_loads(program, 1), names[:1])
        self.wait_picture((255, 0, 0), "the red clip on screen")

        # N: the next entry starts at once, long before the clip's end.
        start = time.monotonic()
        program.press("n")
        self.assertEqual(self.wait_loads(program, 2), names[:2])
        program.press("N")
        self.assertEqual(self.wait_loads(program, 3), names[:3])
        self.assertLess(time.monotonic() - start, 3.0)
        self.wait_picture((0, 255, 0), "the lime clip on screen")

        # S: playback stops, the clip is closed and nothing follows.
        program.press("s")
        e2e.wait_until(lambda: program.now_open() == [], 10, what="the clip to close")
        count = len(program.opens)
        time.sleep(1.0)
        self.assertEqual(len(program.opens), count, "playback went on after S")
        self.assertEqual(len(self.loads(program)), 3)
        self.wait_picture((0, 0, 0), "the black window after S")

        # P: the entry after the stopped one, from its start.
        program.press("P")
        self.assertEqual(self.wait_loads(program, 4), names[:4])
        self.wait_picture((0, 0, 255), "the blue clip on screen")
        program.press("Escape")
        self.assertEqual(program.wait_exit(), 0)

    @staticmethod
    def loads(program):
        """The clips the player loaded, in order, from its log. The engine's
        openings say less: it opens the clip after one with video ahead,
        and opens it again when a key asks for it before it is ready."""
        return [os.path.basename(path) for path in re.findall(r"loaded (\S+) in ", program.log())]

    def wait_loads(self, program, count):
        e2e.wait_until(lambda: len(self.loads(program)) >= count, 10, interval=0.05,
                       what=f"{count} loads (seen: {self.loads(program)})")
        return self.loads(program)

    def notices(self):
        """The program's notice windows (captioned "Kestrovane")."""
        return self.desktop.windows(name="^Kestrovane$", pid=self.program.process.pid)

    def test_entries_that_cannot_play_are_passed_and_the_keys_recover(self):
        red = self.clip("red.mp4", "video", 2, "red")
        gone = self.clip("gone.mp4", "video", 2, "lime")
        os.rename(gone, os.path.join(self.root, "gone.mp4"))  # moved away
        notes = os.path.join(self.media, "notes.mp4")
        with open(notes, "w") as f:
            f.write("Shopping: bread, milk, a new playlist.\n")
        tone = self.clip("tone.wav", "sound", 2)
        blue = self.clip("blue.avi", "video", 2, "blue")
        self.write("list.plt", e2e.crlf([red, gone, notes, tone, blue]))
        self.write_settings([self.path("list.plt"), "false", "false", "false", "none", "none"])
        # What is opened in one pass: the moved entry is never found.
        cycle = ["red.mp4", "notes.mp4", "tone.wav", "blue.avi"]

        program = self.start_after_splash(
            env={"QT_LOGGING_RULES": "kestrovane.media.debug=true;kestrovane.platform.info=true"})
        program.press("p")
        # Past both bad entries, round the list twice and on to its start.
        opened = program.wait_opens(9, 90)
        self.assertEqual(opened[:9], (cycle * 3)[:9])

        # The failures are named as they come, in the strip at the window's
        # foot while the list plays (each round names them again), never in
        # a window of its own: nothing holds the window or the keyboard.
        logged = e2e.logged_notices(program.log())
        for name in ("gone.mp4", "notes.mp4"):
            self.assertTrue([text for text in logged if name in text], f"no notice names {name}: {logged}")
        e2e.wait_until(lambda: e2e.notice_strip(self.desktop, program.window), 30, interval=0.1,
                       what="the notice at the window's foot")
        self.assertEqual(self.notices(), [], "a notice window while the list plays")
        active = self.desktop.xdotool("getactivewindow", check=False).strip()
        self.assertEqual(active, str(program.window), "the notice took the keyboard")

        # S stops; nothing follows. P goes on with the entry after the one
        # that was stopped (passing the bad ones again as needed).
        program.press("s")
        time.sleep(0.5)  # the key has arrived
        e2e.wait_until(lambda: program.now_open() == [], 10, what="the clip to close")
        # The clip stopped is the last one loaded: the one after a clip with
        # video may already have been opened, to be ready in time.
        stopped = self.loads(program)[-1]
        count = len(program.opens)
        time.sleep(1.5)
        self.assertEqual(len(program.opens), count, "playback went on after S")
        program.press("p")
        self.assertEqual(program.wait_opens(count + 1, 20)[count], cycle[(cycle.index(stopped) + 1) % len(cycle)])
        self.assertEqual(self.notices(), [])

        program.press("Escape")
        self.assertEqual(program.wait_exit(), 0)

    def test_autoplay_with_a_missing_playlist_starts_nothing_and_says_nothing(self):
        self.write_settings([self.path("gone.plt"), "true", "false", "false", "none", "none"])
        program = self.start_after_splash()
        time.sleep(2.0)  # AutoPlay has had its turn
        self.assertEqual(program.opens, [])
        self.assertEqual(self.notices(), [], "a box at the end of the splash")
        # The keys act as usual afterwards: S and N with nothing to play are quiet.
        program.press("s")
        program.press("n")
        time.sleep(0.5)
        self.assertEqual(self.notices(), [])
        program.press("Escape")
        self.assertEqual(program.wait_exit(), 0)


class PlaybackThroughAudioServer(Playback):
    """The list plays in order through a real audio server (PulseAudio with a
    null sink), as on a user's desktop, with the audio output left to the
    program's own choice."""
    audio_server = True
    test_keys_next_stop_play_and_video_in_the_window = None


class PlaybackThroughPipeWire(Playback):
    """The same through PipeWire with a null sink, the sound server of most
    desktops today: the program's own choice of output finds it (mpv's
    pipewire output comes first)."""
    audio_server = "pipewire"
    test_keys_next_stop_play_and_video_in_the_window = None
    test_autoplay_with_a_missing_playlist_starts_nothing_and_says_nothing = None


if __name__ == "__main__":
    e2e.main()
