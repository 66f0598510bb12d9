"""A sound server that goes away and comes back while a list plays, as an
update, a crash or `systemctl --user restart pipewire` does on a screen left
alone for weeks: the server is killed outright (SIGKILL; PipeWire's three
daemons together) and started again. The program lives on, the list goes on
in its turn and its time without sound while the server is away, and sound
comes back by itself, whether the output was left to the program's choice or
named. No variable a desktop does not set is given."""

import signal
import time

import kestrovane_e2e as e2e


VIDEO_SECONDS = 1
SOUND_SECONDS = 2
# Longest a clip may take from its opening to the next one's: its length,
# and the stand-still watch's bound (3 s) twice, for the clip under way when
# the server goes, with room for a loaded machine.
LONGEST_STEP = SOUND_SECONDS + 8
# Longest a clip may take while the server is stopped: the stand-still
# watch's bound twice (the play stood still, then once more after it was
# started again), the change to a core without sound, and the clip itself,
# with room for a loaded machine. (Before, the list stood for as long as the
# server did.)
STOPPED_STEP = 15
# Each case kills and restarts its server this often, at another moment of
# the list each time.
RESTARTS = 2
# The longest the window's thread may go without answering, as it measures
# itself; room for a loaded machine's own pauses.
WINDOW_HELD_MS = 500


class SoundServerRestart(e2e.Case):
    audio_server = "pulseaudio"
    # The output named outright (KESTROVANE_AO); None: the program's choice.
    named_output = None

    @staticmethod
    def plays(program):
        """(time, name) of each clip's play, a clip opened again at once
        being one play."""
        plays = []
        for at, name in list(program.opens):
            if not plays or plays[-1][1] != name:
                plays.append((at, name))
        return plays

    def alive(self, program):
        if program.process.poll() is not None:
            raise AssertionError(f"the program ended with {program.process.returncode}\n{program.crash_report()}")
        return True

    def start_heard(self, clips, log_rules):
        """Starts the program on AutoPlay over a list of clips, with the
        output named when the case names one, and waits until it is heard
        through the server."""
        self.write("list.plt", e2e.crlf(clips))
        self.write_settings([self.path("list.plt"), "true", "false", "false", "none", "none"])
        env = {"QT_LOGGING_RULES": log_rules}
        if self.named_output:
            env["KESTROVANE_AO"] = self.named_output
        program = self.start(env=env)
        e2e.wait_until(lambda: self.alive(program) and self.audio.streams(), 30, interval=0.2,
                       what="the program's sound stream on the server")
        return program

    def test_the_list_lives_through_the_server_going_and_coming_back(self):
        # Two clips without sound, then sound alone: the order in which the
        # named output used to stand still for good.
        clips = [
            self.clip("red.mp4", "ramp", VIDEO_SECONDS),
            self.clip("blue.mkv", "ramp", VIDEO_SECONDS),
            self.clip("tone.wav", "sound", SOUND_SECONDS),
            self.clip("lime.mp4", "video", VIDEO_SECONDS, "lime"),
            self.clip("tone.ogg", "sound", SOUND_SECONDS),
        ]
        names = [path.rsplit("/", 1)[1] for path in clips]
        program = self.start_heard(clips, "kestrovane.media=true")
        audio = self.audio
        e2e.wait_until(lambda: self.alive(program) and len(self.plays(program)) >= 3, 30, interval=0.1,
                       what="three clips to play")

        for restart in range(RESTARTS):
            audio.kill()
            away_from = time.monotonic()
            # Away for two of the list's clips at least.
            plays_before = len(self.plays(program))
            e2e.wait_until(lambda: self.alive(program) and len(self.plays(program)) >= plays_before + 2, 40,
                           interval=0.1, what=f"two clips to play while the server is away ({restart + 1})")
            audio.restart()
            back_at = time.monotonic()
            # Sound comes back by itself, at the next clip at the latest.
            e2e.wait_until(lambda: self.alive(program) and audio.streams(), 3 * LONGEST_STEP, interval=0.2,
                           what=f"the sound stream to come back after the restart ({restart + 1})")
            print(f"restart {restart + 1}: away {back_at - away_from:.1f} s, "
                  f"heard again {time.monotonic() - back_at:.1f} s after")

        plays_before = len(self.plays(program))
        e2e.wait_until(lambda: self.alive(program) and len(self.plays(program)) >= plays_before + len(names), 60,
                       interval=0.1, what="a whole round after the restarts")

        plays = self.plays(program)
        order = [name for _, name in plays]
        self.assertEqual(order, (names * (len(order) // len(names) + 1))[:len(order)], "every entry in its turn")
        steps = [later - earlier for (earlier, _), (later, _) in zip(plays, plays[1:])]
        self.assertLess(max(steps), LONGEST_STEP, f"the list stood still: {max(steps):.1f} s between two clips")
        program.press("Escape")
        self.assertEqual(program.wait_exit(), 0)


    def test_a_server_that_stops_answering_never_holds_the_window(self):
        clips = [
            self.clip("red.mp4", "video", VIDEO_SECONDS),
            self.clip("tone.wav", "sound", SOUND_SECONDS),
            self.clip("blue.mkv", "video", VIDEO_SECONDS, "blue"),
        ]
        program = self.start_heard(clips, "kestrovane.media=true;kestrovane.platform.info=true")
        audio = self.audio
        e2e.wait_until(lambda: self.alive(program) and self.hint_box(), 30, interval=0.2, what="the right-click hint")
        _, since = program.window_holds()
        audio.signal(signal.SIGSTOP)
        try:
            stopped_at = time.monotonic()
            # The menu opens at once, again and again, while the server
            # answers nothing.
            for look in range(4):
                menu, took = self.open_menu_timed(2.0)
                self.assertTrue(menu, f"no menu within 2 s ({look + 1}) while the server is stopped")
                program.focus()
                self.desktop.key("Escape")
                time.sleep(2.0)
            self.alive(program)
            holds, _ = program.window_holds(since)
            stopped_for = time.monotonic() - stopped_at
            # The list keeps its time meanwhile, without sound: from the
            # clip under way when the server stopped to each after it.
            during = [at for at, _ in self.plays(program) if at >= stopped_at]
            steps = [later - earlier for earlier, later in zip([stopped_at] + during, during + [time.monotonic()])]
            print(f"server stopped {stopped_for:.1f} s: the window's thread went without answering for {holds} ms "
                  f"over 100 ms; {len(during)} plays, the longest step {max(steps):.1f} s")
        finally:
            audio.signal(signal.SIGCONT)
        self.assertLess(max(holds, default=0), WINDOW_HELD_MS, f"the window's thread was held: {holds} ms")
        self.assertLess(max(steps), STOPPED_STEP, f"the list stood still while the server was stopped: "
                        f"{max(steps):.1f} s between two clips")
        # Answering again, the server has the list go on.
        plays_before = len(self.plays(program))
        e2e.wait_until(lambda: self.alive(program) and len(self.plays(program)) >= plays_before + 3, 60,
                       interval=0.1, what="the list to go on once the server answers again")
        program.press("Escape")
        self.assertEqual(program.wait_exit(), 0)


class SoundServerRestartNamed(SoundServerRestart):
    named_output = "pulse"
    # A server that stops answering holds the core whichever output was
    # chosen: the program's choice stands for both.
    test_a_server_that_stops_answering_never_holds_the_window = None


class PipeWireRestart(SoundServerRestart):
    audio_server = "pipewire"


class PipeWireRestartNamed(SoundServerRestart):
    audio_server = "pipewire"
    named_output = "pipewire"
    test_a_server_that_stops_answering_never_holds_the_window = None


if __name__ == "__main__":
    e2e.main()
