"""A playlist of real clips (video and sound) plays in order without end; P,
N, S and Esc act on it."""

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
        program.press("Escape")
        self.assertEqual(program.wait_exit(), 0)

    def test_keys_next_stop_play_and_video_in_the_window(self):
        names = self.make_list(4)
        program = self.start_after_splash()
        program.press("p")
        program.wait_opens(1, 10)
        self.wait_picture((255, 0, 0), "the red clip on screen")

        # N: the next entry starts at once, long before the clip's end.
        start = time.monotonic()
        program.press("n")
        self.assertEqual(program.wait_opens(2, 10)[1], names[1])
        program.press("N")
        self.assertEqual(program.wait_opens(3, 10)[2], names[2])
        self.assertLess(time.monotonic() - start, 3.0)
        self.wait_picture((0, 255, 0), "the lime clip on screen")

        # S: playback stops, the clip is closed and nothing follows.
        program.press("s")
        e2e.wait_until(lambda: program.now_open() == [], 10, what="the clip to close")
        time.sleep(1.0)
        self.assertEqual(len(program.opens), 3)
        self.wait_picture((0, 0, 0), "the black window after S")

        # P: the entry after the stopped one, from its start.
        program.press("P")
        self.assertEqual(program.wait_opens(4, 10)[3], names[3])
        self.wait_picture((0, 0, 255), "the blue clip on screen")
        program.press("Escape")
        self.assertEqual(program.wait_exit(), 0)


class PlaybackThroughAudioServer(Playback):
    """The list plays in order through a real audio server (PulseAudio with a
    null sink), as on a user's desktop, with the audio output left to the
    program's own choice."""
    audio_server = True
    test_keys_next_stop_play_and_video_in_the_window = None


if __name__ == "__main__":
    e2e.main()
