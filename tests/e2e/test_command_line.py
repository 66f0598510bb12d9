"""The command line of the real program: the options that answer with no
display and write nothing, a start with no display told so in a sentence,
files given to play (as the playlist being played, not saved), a second
start that hands its files to the running copy over the session bus, and the
start-up folder of a start made in the home folder."""

import os
import signal
import subprocess

import kestrovane_e2e as e2e


class CommandLine(e2e.Case):
    def bare_env(self):
        """No display, no bus: what a shell without a desktop gives."""
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM",
                            "XDG_RUNTIME_DIR")}
        env["HOME"] = self.home
        env["XDG_DATA_HOME"] = os.path.join(self.home, ".local", "share")
        return env

    def test_options_answer_before_anything_is_made(self):
        cases = [
            # arguments, exit code, what stdout starts with, what stderr starts with
            (["--help"], 0, "Usage: kestrovane", ""),
            (["--version"], 0, "kestrovane ", ""),
            (["-V", "clip.mp4"], 0, "kestrovane ", ""),
            (["--bogus"], 2, "", "kestrovane: unknown option '--bogus'"),
            (["clip.mp4", "-platform", "offscreen"], 2, "", "kestrovane: unknown option '-platform'"),
            # A start with nothing to show its window on: a sentence, not Qt's abort.
            (["clip.mp4"], 1, "", "kestrovane: no display to show the window on"),
            ([], 1, "", "kestrovane: no display to show the window on"),
        ]
        for arguments, code, out, err in cases:
            with self.subTest(arguments=arguments):
                done = subprocess.run([e2e.PROGRAM] + arguments, cwd=self.folder, env=self.bare_env(),
                                      capture_output=True, text=True, timeout=60)
                self.assertEqual(done.returncode, code, done.stderr)
                self.assertTrue(done.stdout.startswith(out), done.stdout)
                self.assertTrue(done.stderr.startswith(err), done.stderr)
                if not out:
                    self.assertEqual(done.stdout, "")
                if not err:
                    self.assertEqual(done.stderr, "")
                else:
                    self.assertEqual(done.stderr.count("\n"), 1 + (code == 2), done.stderr)
        # No file was made: not the settings, not the launchers.
        self.assertEqual(os.listdir(self.folder), [])
        self.assertEqual(sorted(os.listdir(self.home)), [".config", "Desktop"])

    def wait_played(self, names, timeout=30):
        def played():
            opened = self.program.open_names()
            return [n for i, n in enumerate(opened) if i == 0 or opened[i - 1] != n]
        e2e.wait_until(lambda: played()[:len(names)] == names, timeout, interval=0.05,
                       what=f"the clips {names} (opened: {self.program.open_names()})")

    def test_files_given_play_and_a_second_start_hands_them_over(self):
        first = self.clip("first one.mp4", "video", 30, "red")
        second = self.clip("second.wav", "sound", 30)
        third = self.clip("third.wav", "sound", 30)
        saved = self.clip("saved.wav", "sound", 1)
        self.write("saved.plt", e2e.crlf([saved]))
        settings = ["saved.plt", "false", "false", "false", "none", "none"]
        self.write_settings(settings)
        before = self.read("Kestrovane.ini"), self.read("saved.plt")
        bus = e2e.SessionBus(self.root)
        self.addCleanup(bus.close)

        # AutoPlay is off: the files play when the splash ends, from the first.
        program = self.start(bus=bus, arguments=[first, os.path.relpath(second, self.folder)])
        self.wait_played(["first one.mp4"])
        # The window class the launchers name (StartupWMClass).
        self.assertIn('"Kestrovane"', self.desktop.run("xprop", "-id", str(program.main_window()), "WM_CLASS"))
        e2e.wait_until(lambda: bus.run("dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                       "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                       "string:org.kestrovane.Kestrovane")[1].endswith("true"), 20,
                       what="the running copy's name on the bus")

        # A second start with a file: handed over, it ends with 0 and the
        # running copy plays it.
        env = program.env()
        handed = subprocess.run([e2e.PROGRAM, third], cwd=self.home, env=env, capture_output=True, text=True,
                                timeout=60)
        self.assertEqual(handed.returncode, 0, handed.stderr)
        e2e.wait_until(lambda: "third.wav" in program.open_names(), 20,
                       what=f"the handed-over clip (opened: {program.open_names()})")
        self.assertIsNone(program.process.poll())
        # A refused name is told in the running copy and plays nothing new.
        handed = subprocess.run([e2e.PROGRAM, "https://example.com/x.wav"], cwd=self.home, env=env,
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(handed.returncode, 0, handed.stderr)
        # Nothing was saved.
        self.assertEqual((self.read("Kestrovane.ini"), self.read("saved.plt")), before)

    def test_a_start_runs_on_its_own_without_a_bus_or_an_answer(self):
        first = self.clip("first.wav", "sound", 30)
        second = self.clip("second.wav", "sound", 30)
        self.write_settings(["none", "false", "false", "false", "none", "none"])
        # No session bus: the files play in this start.
        program = self.start(arguments=[first])
        self.wait_played(["first.wav"])
        program.stop()

        # A running copy that does not answer (stopped) holds the name: the
        # next start gives up on it after a second and plays its files itself.
        bus = e2e.SessionBus(self.root)
        self.addCleanup(bus.close)
        held = self.start(bus=bus)
        held.main_window()
        e2e.wait_until(lambda: bus.run("dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                       "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                       "string:org.kestrovane.Kestrovane")[1].endswith("true"), 20,
                       what="the running copy's name on the bus")
        os.kill(held.process.pid, signal.SIGSTOP)
        try:
            own = self.start(bus=bus, arguments=[second])
            self.wait_played(["second.wav"])
            self.assertIsNone(own.process.poll())
            own.stop()
        finally:
            os.kill(held.process.pid, signal.SIGCONT)
            held.stop()
        self.program = None

    def test_a_start_in_the_home_folder_keeps_its_files_in_its_data_folder(self):
        clip = self.clip("tone.wav", "sound", 30)
        data = os.path.join(self.home, ".local", "share", "kestrovane")
        os.makedirs(data)
        with open(os.path.join(data, "list.plt"), "wb") as f:
            f.write(e2e.crlf([clip]))
        with open(os.path.join(data, "Kestrovane.ini"), "wb") as f:
            f.write(e2e.crlf(["list.plt", "true", "false", "false", "none", "none"]))
        # Started where a desktop starts it: the settings and playlist of its
        # own folder are found and AutoPlay plays them.
        self.folder = self.home
        program = self.start()
        self.wait_played(["tone.wav"])
        self.assertFalse(os.path.exists(os.path.join(self.home, "Kestrovane.ini")))
        self.assertEqual(os.readlink(f"/proc/{program.process.pid}/cwd"), data)


if __name__ == "__main__":
    e2e.main()
