"""A machine without any sound output (no audio server answers, no sound
card, as a kiosk or a virtual machine without one, or a desktop whose sound
server is down), the audio output left to the program's own choice: a list
of clips with and without video goes round and round, without sound, and
the program says so once at most."""

import kestrovane_e2e as e2e


VIDEO_SECONDS = 1
SOUND_SECONDS = 2


class NoSoundDevice(e2e.Case):
    @staticmethod
    def plays(program):
        """(time, name) of each clip's play: its first opening, a clip being
        opened again at once (as the engine may) being one play."""
        plays = []
        for at, name in list(program.opens):
            if not plays or plays[-1][1] != name:
                plays.append((at, name))
        return plays

    def setUp(self):
        super().setUp()
        self.audio = e2e.NoSoundDevice(self.root)

    def test_a_mixed_list_goes_round_twice(self):
        clips = [
            self.clip("red.mp4", "video", VIDEO_SECONDS, "red"),
            self.clip("tone.wav", "sound", SOUND_SECONDS),
            self.clip("lime.mkv", "video", VIDEO_SECONDS, "lime"),
            self.clip("tone.ogg", "sound", SOUND_SECONDS),
        ]
        names = [path.rsplit("/", 1)[1] for path in clips]
        self.write("list.plt", e2e.crlf(clips))
        self.write_settings([self.path("list.plt"), "false", "false", "false", "none", "none"])
        program = self.start_after_splash(env={"QT_LOGGING_RULES": "kestrovane.*=true"})
        program.press("p")

        # A notice window over the picture is closed as it comes (and
        # counted against the program): while the list plays the notice
        # belongs at the window's foot.
        seen = []

        def round_twice():
            if program.process.poll() is not None:
                raise AssertionError(f"the program ended with {program.process.returncode}\n"
                                     f"{program.crash_report()}")
            for box in self.desktop.windows(name="^Kestrovane$", pid=program.process.pid):
                if box not in seen:
                    seen.append(box)
                self.desktop.xdotool("windowactivate", "--sync", box, check=False)
                self.desktop.key("Return")
            return len(self.plays(program)) >= 2 * len(names) + 1

        try:
            e2e.wait_until(round_twice, 90, interval=0.1, what="the list to go round twice")
        except AssertionError as error:
            raise AssertionError(f"{error} (opened: {program.open_names()}; "
                                 f"notices: {e2e.logged_notices(program.log())})") from None
        plays = self.plays(program)
        self.assertEqual([name for _, name in plays][:2 * len(names) + 1], (names * 3)[:2 * len(names) + 1])
        self.assertEqual(seen, [], "a notice window while the list played")
        logged = e2e.logged_notices(program.log())
        self.assertLessEqual(len(logged), 1, f"{len(logged)} notices: {logged}")
        # The sound clips took their length in silence: a round lasts about
        # as long as its clips (6 s), not as long as its video alone (2 s).
        # Openings are looked at, and a clip with video may be opened a
        # little before its turn, so the bound is loose.
        length = 2 * VIDEO_SECONDS + 2 * SOUND_SECONDS
        for number in (0, 1):
            took = plays[(number + 1) * len(names)][0] - plays[number * len(names)][0]
            self.assertGreater(took, 0.6 * length, f"round {number + 1} took {took:.2f} s: sound clips were passed over")
        program.press("Escape")
        self.assertEqual(program.wait_exit(), 0)


if __name__ == "__main__":
    e2e.main()
