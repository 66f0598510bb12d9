"""The program on a private session bus: playerctl plays, pauses, skips back
and forth, moves within a clip, sets the volume and stops it, and reads what
plays and where; a stand-in screen saver service sees the idle
inhibition held while video plays and released when it stops, while only
sound plays and at exit. Without any session bus it plays as before."""

import os
import socket
import threading
import time

import kestrovane_e2e as e2e


class DesktopBus(e2e.Case):
    def setUp(self):
        super().setUp()
        self.bus = e2e.SessionBus(self.root)
        # The program is stopped before the bus it talks to.
        self.addCleanup(self.bus.close)

    def make_list(self):
        clips = [
            self.clip("red.mp4", "video", 30, "red", title="Red Square"),
            self.clip("tone.wav", "sound", 30),
            self.clip("lime.mpg", "video", 30, "lime"),
        ]
        self.write("list.plt", e2e.crlf(clips))
        self.write_settings([self.path("list.plt"), "false", "false", "false", "none", "none"])
        return clips

    def wait_player(self):
        e2e.wait_until(lambda: "kestrovane" in self.bus.run("playerctl", "--list-all")[1].split(), 20,
                       what="the player on the bus")

    def wait_status(self, status):
        e2e.wait_until(lambda: self.bus.playerctl("status") == status, 10, interval=0.1,
                       what=f"status {status} (now {self.bus.playerctl('status')!r})")

    def wait_held(self, saver, count, what):
        e2e.wait_until(lambda: saver.held() == count, 10, interval=0.1,
                       what=f"{what} (events: {saver.events()})")

    def wait_played(self, names):
        """Waits until the clips opened so far are names (a clip whose file is
        opened twice in a row counts once)."""
        def played():
            opened = self.program.open_names()
            return [n for i, n in enumerate(opened) if i == 0 or opened[i - 1] != n]
        e2e.wait_until(lambda: played() == names, 10, interval=0.05,
                       what=f"the clips {names} (opened: {self.program.open_names()})")

    def metadata(self, key):
        return self.bus.playerctl("metadata", key)

    def test_playerctl_drives_playback_and_video_keeps_the_screen_awake(self):
        clips = self.make_list()
        saver = e2e.ScreenSaver(self.bus)
        following = self.bus.spawn(["playerctl", "--player=kestrovane", "--follow", "status"], "follow.log")
        program = self.start_after_splash(bus=self.bus)
        self.wait_player()
        self.assertEqual(self.bus.playerctl("status"), "Stopped")
        self.assertEqual(self.metadata("xesam:title"), "")
        self.assertEqual(saver.held(), 0, "held before anything played")

        # Play: the first entry, its tags' title, its place and length.
        self.bus.playerctl("play")
        self.wait_played(["red.mp4"])
        self.wait_status("Playing")
        self.wait_held(saver, 1, "the inhibition while video plays")
        self.assertEqual(self.metadata("xesam:title"), "Red Square")
        self.assertEqual(self.metadata("xesam:url"), "file://" + clips[0])
        self.assertAlmostEqual(int(self.metadata("mpris:length")), 30_000_000, delta=200_000)
        # An object path (playerctl quotes it).
        first_track = self.metadata("mpris:trackid").strip("'")
        self.assertTrue(first_track.startswith("/") and "/" != first_track[-1], first_track)

        # Next: only sound plays, so the screen may sleep; the file name is
        # the title of a clip without one in its tags.
        self.bus.playerctl("next")
        self.wait_played(["red.mp4", "tone.wav"])
        self.wait_held(saver, 0, "the release while only sound plays")
        e2e.wait_until(lambda: self.metadata("xesam:title") == "tone.wav", 10, what="the sound's title")
        self.assertNotEqual(self.metadata("mpris:trackid").strip("'"), first_track)
        self.assertEqual(self.bus.playerctl("status"), "Playing")

        self.bus.playerctl("next")
        self.wait_played(["red.mp4", "tone.wav", "lime.mpg"])
        self.wait_held(saver, 1, "the inhibition for the next video")

        # Stop: nothing plays, nothing is held.
        self.bus.playerctl("stop")
        e2e.wait_until(lambda: program.now_open() == [], 10, what="the clip to close")
        self.wait_status("Stopped")
        self.wait_held(saver, 0, "the release at stop")

        # Play-pause plays the entry after the stopped one; Esc releases at exit.
        self.bus.playerctl("play-pause")
        self.wait_played(["red.mp4", "tone.wav", "lime.mpg", "red.mp4"])
        self.wait_held(saver, 1, "the inhibition after play-pause")
        program.press("Escape")
        self.assertEqual(program.wait_exit(), 0)
        self.wait_held(saver, 0, "the release at exit")
        self.assertNotIn("vanished", saver.events(), "released only by leaving the bus")

        # Every change was announced (PropertiesChanged), not only readable.
        with open(os.path.join(self.root, "follow.log")) as f:
            seen = [line.strip() for line in f if line.strip()]
        following.kill()
        self.assertEqual([s for i, s in enumerate(seen) if i == 0 or seen[i - 1] != s][:4],
                         ["Stopped", "Playing", "Stopped", "Playing"])

    def command(self, *args):
        """Has playerctl ask the player; the player must take it (playerctl
        fails with "No player could handle this command" otherwise)."""
        code, out = self.bus.run("playerctl", "--player=kestrovane", *args)
        self.assertEqual(code, 0, f"playerctl {' '.join(args)} was refused: {out}")

    def position(self):
        answer = self.bus.playerctl("position")
        return float(answer) if answer else -1.0

    def wait_position(self, low, high, what):
        e2e.wait_until(lambda: low <= self.position() < high, 10, interval=0.1,
                       what=f"{what}: the position in [{low}, {high}) s (now {self.position()})")

    def test_playerctl_pauses_moves_goes_back_and_sets_the_volume(self):
        self.make_list()
        program = self.start_after_splash(bus=self.bus)
        self.wait_player()
        self.assertEqual(self.bus.playerctl("volume"), "1.000000")

        # The volume applets' way: kept in the settings file for the next start.
        self.command("volume", "0.4")
        e2e.wait_until(lambda: self.bus.playerctl("volume") == "0.400000", 10, what="the volume shown")
        e2e.wait_until(lambda: "Volume=40\r\n" in self.read("Kestrovane.ini").decode(), 10, what="the volume kept")

        self.command("play")
        self.wait_played(["red.mp4"])
        self.wait_status("Playing")
        for name in ("CanPause", "CanSeek", "CanGoPrevious"):
            code, answer = self.bus.run("dbus-send", "--session", "--print-reply", "--dest=org.mpris.MediaPlayer2.kestrovane",
                                        "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties.Get",
                                        "string:org.mpris.MediaPlayer2.Player", "string:" + name)
            self.assertEqual(code, 0, answer)
            self.assertIn("boolean true", answer, name)

        # Play/Pause pauses where the clip is, and goes on from there: the
        # same clip, not the next one.
        self.wait_position(0.5, 30, "playing on")
        self.command("play-pause")
        self.wait_status("Paused")
        held = self.position()
        time.sleep(1.0)  # a paused clip stands still however long one looks
        self.assertAlmostEqual(self.position(), held, delta=0.05)
        self.command("play-pause")
        self.wait_status("Playing")
        self.wait_position(held + 0.3, 30, "going on from where it was paused")
        # Moves: to a place (SetPosition, with the track id shown), and by an
        # offset (Seek).
        self.command("position", "20")
        self.wait_position(20, 23, "moved to 20 s")
        self.command("position", "8-")
        self.wait_position(12, 15, "moved back 8 s")
        # Pause and Play; a paused clip moved stays paused there; "P" goes on
        # too.
        self.command("pause")
        self.wait_status("Paused")
        self.command("position", "5")
        self.wait_position(4.95, 5.05, "moved while paused")
        self.assertEqual(self.bus.playerctl("status"), "Paused")
        self.command("play")
        self.wait_status("Playing")
        self.wait_position(5.3, 12, "going on from where it was moved")
        self.command("pause")
        self.wait_status("Paused")
        program.press("p")
        self.wait_status("Playing")
        self.wait_position(5.3, 12, "going on after P")
        self.assertEqual(self.program.open_names(), ["red.mp4"], "pauses and moves opened nothing else")

        # Next, then Previous: back to the first entry.
        self.command("next")
        self.wait_played(["red.mp4", "tone.wav"])
        self.command("previous")
        self.wait_played(["red.mp4", "tone.wav", "red.mp4"])
        e2e.wait_until(lambda: self.metadata("xesam:title") == "Red Square", 10, what="the first clip's title")
        self.wait_status("Playing")

        # The next start plays at the volume kept.
        program.press("Escape")
        self.assertEqual(program.wait_exit(), 0)
        program.stop()
        self.start_after_splash(bus=self.bus)
        self.wait_player()
        e2e.wait_until(lambda: self.bus.playerctl("volume") == "0.400000", 10, what="the volume kept over a start")

    def test_quit_raise_and_a_second_player_name(self):
        self.make_list()
        # Another program already holds the plain name: this one takes its own.
        e2e.ScreenSaver(self.bus, "--own", "org.mpris.MediaPlayer2.kestrovane")
        program = self.start_after_splash(bus=self.bus)
        own = f"kestrovane.instance{program.process.pid}"
        e2e.wait_until(lambda: own in self.bus.run("playerctl", "--list-all")[1].split(), 20,
                       what="the player's own name")
        code, identity = self.bus.run("dbus-send", "--session", "--print-reply",
                                      "--dest=org.mpris.MediaPlayer2." + own, "/org/mpris/MediaPlayer2",
                                      "org.freedesktop.DBus.Properties.Get", "string:org.mpris.MediaPlayer2",
                                      "string:Identity")
        self.assertEqual(code, 0)
        self.assertIn('"Kestrovane"', identity)
        self.assertEqual(self.bus.playerctl("status", player=own), "Stopped")
        # Quit does what Esc does.
        code, _ = self.bus.run("dbus-send", "--session", "--print-reply", "--dest=org.mpris.MediaPlayer2." + own,
                               "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Quit")
        self.assertEqual(program.wait_exit(), 0)

    def test_the_portal_keeps_the_screen_awake_where_there_is_no_screen_saver(self):
        self.make_list()
        portal = e2e.ScreenSaver(self.bus, "--portal")
        program = self.start_after_splash(bus=self.bus)
        program.press("p")
        self.wait_played(["red.mp4"])
        self.wait_held(portal, 1, "the portal's inhibition while video plays")
        with open(portal.log_path) as f:
            self.assertIn("flags=8 ", f.read(), "not the idle flag")
        program.press("n")
        self.wait_played(["red.mp4", "tone.wav"])
        self.wait_held(portal, 0, "the request closed while only sound plays")
        program.press("n")
        self.wait_played(["red.mp4", "tone.wav", "lime.mpg"])
        self.wait_held(portal, 1, "the portal's inhibition for the next video")
        program.press("s")
        self.wait_held(portal, 0, "the request closed at stop")
        program.press("Escape")
        self.assertEqual(program.wait_exit(), 0)

    def test_a_screen_saver_that_never_answers_holds_up_nothing(self):
        self.make_list()
        saver = e2e.ScreenSaver(self.bus, "--never-answer")
        program = self.start_after_splash(bus=self.bus)
        program.press("p")
        self.wait_played(["red.mp4"])
        e2e.wait_until(lambda: "unanswered" in saver.events(), 10, what="the inhibit call")
        start = time.monotonic()
        program.press("n")
        program.press("n")
        self.wait_played(["red.mp4", "tone.wav", "lime.mpg"])
        self.assertLess(time.monotonic() - start, 5.0)
        program.press("Escape")
        self.assertEqual(program.wait_exit(timeout=10), 0)


class SilentBus:
    """A session bus that takes every connection and never says a word, as
    one whose daemon hung does."""

    def __init__(self, folder):
        self.address = "unix:path=" + os.path.join(folder, "silent-bus")
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(os.path.join(folder, "silent-bus"))
        self.server.listen(16)
        self.connections = []
        threading.Thread(target=self._take, daemon=True).start()

    def _take(self):
        while True:
            try:
                self.connections.append(self.server.accept()[0])
            except OSError:
                return

    def close(self):
        self.server.close()
        for connection in self.connections:
            connection.close()


class NoBus(e2e.Case):
    def test_without_a_session_bus_it_plays_as_before(self):
        clips = [self.clip("red.mp4", "video", 1, "red"), self.clip("tone.wav", "sound", 1)]
        self.write("list.plt", e2e.crlf(clips))
        self.write_settings([self.path("list.plt"), "false", "false", "false", "none", "none"])
        # No bus named at all, and a bus named that is not there.
        for address in (None, "unix:path=" + os.path.join(self.root, "no-such-bus")):
            with self.subTest(address=address):
                program = self.start_after_splash(bus=address)
                program.press("p")
                self.assertEqual(program.wait_opens(3, 30)[:3], ["red.mp4", "tone.wav", "red.mp4"])
                program.press("Escape")
                self.assertEqual(program.wait_exit(), 0)
                program.stop()


    def test_a_bus_that_never_answers_holds_up_nothing(self):
        """The window comes up, takes the keys and plays, and Esc ends the
        program at once, with a session bus that takes the connection and
        never answers."""
        bus = SilentBus(self.root)
        self.addCleanup(bus.close)
        clips = [self.clip("red.mp4", "video", 1, "red"), self.clip("tone.wav", "sound", 1)]
        self.write("list.plt", e2e.crlf(clips))
        self.write_settings([self.path("list.plt"), "false", "false", "false", "none", "none"])
        program = self.start_after_splash(bus=bus.address)
        self.assertTrue(bus.connections, "the program never tried the bus")
        program.press("p")
        self.assertEqual(program.wait_opens(3, 30)[:3], ["red.mp4", "tone.wav", "red.mp4"])
        self.open_menu()
        self.desktop.key("Escape")
        e2e.wait_until(lambda: not self.desktop.popups(), 10, what="the menu to close")
        started = time.monotonic()
        program.press("Escape")
        self.assertEqual(program.wait_exit(timeout=10), 0)
        self.assertLess(time.monotonic() - started, 3.0, "the exit waited for the bus")


if __name__ == "__main__":
    e2e.main()
