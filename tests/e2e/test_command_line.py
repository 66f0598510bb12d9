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

    def name_held(self, bus):
        return bus.run("dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                       "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                       "string:org.kestrovane.Kestrovane")[1].endswith("true")

    def test_a_start_never_runs_a_second_player_on_one_bus(self):
        first = self.clip("first.wav", "sound", 30)
        stale = self.clip("stale.wav", "sound", 30)
        fresh = self.clip("fresh.wav", "sound", 30)
        self.write_settings(["none", "false", "false", "false", "none", "none"])
        # No session bus: the files play in this start.
        program = self.start(arguments=[first])
        self.wait_played(["first.wav"])
        program.stop()

        # A running copy that does not answer (stopped) holds the name: the
        # next start waits for it, says so and ends, and no second player runs.
        bus = e2e.SessionBus(self.root)
        self.addCleanup(bus.close)
        held = self.start(bus=bus)
        held.main_window()
        e2e.wait_until(lambda: self.name_held(bus), 20, what="the running copy's name on the bus")
        os.kill(held.process.pid, signal.SIGSTOP)
        try:
            refused = subprocess.run([e2e.PROGRAM, stale], cwd=self.home, env=held.env(), capture_output=True,
                                     text=True, timeout=60)
        finally:
            os.kill(held.process.pid, signal.SIGCONT)
        self.assertEqual(refused.returncode, 1, refused.stderr)
        self.assertIn("the player already runs on this desktop but did not answer", refused.stderr)
        self.assertEqual(len(self.desktop.windows(name=e2e.WINDOW_TITLE)), 1)
        # Once it answers again, the stale request is dropped: the next
        # start's file plays, and the stale one never did.
        handed = subprocess.run([e2e.PROGRAM, fresh], cwd=self.home, env=held.env(), capture_output=True, text=True,
                                timeout=60)
        self.assertEqual(handed.returncode, 0, handed.stderr)
        e2e.wait_until(lambda: "fresh.wav" in held.open_names(), 20,
                       what=f"the fresh clip (opened: {held.open_names()})")
        self.assertNotIn("stale.wav", held.open_names())

    def test_two_quick_starts_give_one_player(self):
        """Two "Open With" starts at once: the name is taken before either
        makes its window, so one hands its file to the other and ends."""
        one = self.clip("one.wav", "sound", 30)
        two = self.clip("two.wav", "sound", 30)
        self.write_settings(["none", "false", "false", "false", "none", "none"])
        bus = e2e.SessionBus(self.root)
        self.addCleanup(bus.close)
        program = self.start(bus=bus, arguments=[one])
        other = subprocess.Popen([e2e.PROGRAM, two], cwd=self.home, env=program.env(), stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, preexec_fn=e2e._die_with_parent)
        self.addCleanup(e2e._kill, other)
        starts = [program.process, other]
        ended = e2e.wait_until(lambda: [p for p in starts if p.poll() is not None], 40, what="one start to end")
        self.assertEqual(len(ended), 1)
        self.assertEqual(ended[0].returncode, 0)
        # Either start may have got the name first: the one left is the player.
        if ended[0] is program.process:
            program.adopt(other)
        e2e.wait_until(lambda: {"one.wav", "two.wav"} & set(program.open_names()), 30, what="a clip to play")
        self.assertEqual(len(self.desktop.windows(name=e2e.WINDOW_TITLE)), 1)
        self.assertEqual([p for p in starts if p.poll() is not None], ended)

    def test_a_second_start_raises_the_window_and_ends_the_launch_feedback(self):
        """As a desktop starts it from its menu or a file manager: the
        launcher announces a startup id and the start gets it; the running
        copy comes to the front above the window that covered it and ends
        the launch feedback."""
        watcher_bin = os.environ.get("KESTROVANE_STARTUP_WATCH", "")
        if not watcher_bin:
            self.fail("KESTROVANE_STARTUP_WATCH does not name the startup notification helper")
        clip = self.clip("tone.wav", "sound", 30)
        self.write_settings(["none", "false", "false", "false", "none", "none"])
        bus = e2e.SessionBus(self.root)
        self.addCleanup(bus.close)
        program = self.start_after_splash(bus=bus)
        window = program.main_window()
        e2e.wait_until(lambda: self.name_held(bus), 20, what="the running copy's name on the bus")

        def active():
            out = self.desktop.xprop_root("_NET_ACTIVE_WINDOW")
            return int(out.split()[-1], 16) if "#" in out else None

        # Another program's window comes up over the player and takes the keyboard.
        cover = subprocess.Popen(["xmessage", "-geometry", "1000x700+0+0", "covering the player"],
                                 env=self.desktop.env(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, preexec_fn=e2e._die_with_parent)
        self.addCleanup(e2e._kill, cover)
        covering = e2e.wait_until(lambda: active() not in (None, int(window)) and active(), 20,
                                  what="the covering window to take the keyboard")

        log_path = os.path.join(self.root, "startup.log")
        with open(log_path, "wb") as log:
            watcher = subprocess.Popen([watcher_bin], env=self.desktop.env(), stdin=subprocess.DEVNULL, stdout=log,
                                       stderr=subprocess.STDOUT, preexec_fn=e2e._die_with_parent)
        self.addCleanup(e2e._kill, watcher)

        def lines():
            with open(log_path, "rb") as f:
                return f.read().decode(errors="replace").splitlines()

        startup_id = e2e.wait_until(lambda: next((l[3:] for l in lines() if l.startswith("id ")), None), 20,
                                    what="the startup id")
        env = program.env()
        env["DESKTOP_STARTUP_ID"] = startup_id
        handed = subprocess.run([e2e.PROGRAM, clip], cwd=self.home, env=env, capture_output=True, text=True,
                                timeout=60)
        self.assertEqual(handed.returncode, 0, handed.stderr)
        e2e.wait_until(lambda: "tone.wav" in program.open_names(), 20, what="the handed-over clip")
        # The launch feedback is ended with the id the start was given.
        e2e.wait_until(lambda: f'message remove: ID="{startup_id}"' in lines(), 20,
                       what=f"the end of the launch feedback (messages: {lines()})")
        # The player is the active window, above the one that covered it.
        e2e.wait_until(lambda: active() == int(window), 20,
                       what=f"the player to be the active window (active: {active()})")
        # The window names the launch it was raised for.
        self.assertIn(f'"{startup_id}"', self.desktop.run("xprop", "-id", str(window), "_NET_STARTUP_ID"))
        stacking = self.desktop.xprop_root("_NET_CLIENT_LIST_STACKING")
        order = [int(w, 16) for w in stacking.split("#")[-1].replace(",", " ").split()]
        self.assertGreater(order.index(int(window)), order.index(covering), stacking)

    def test_a_start_without_a_home_folder_says_so_and_writes_nothing(self):
        for home, folder in ((None, self.folder), ("/", self.folder), ("/", "/")):
            with self.subTest(home=home, folder=folder):
                env = self.bare_env()
                env.pop("XDG_DATA_HOME", None)
                env.pop("HOME", None)
                # A display is named (none answers there): the missing home is
                # what this start must stumble on, not the missing display.
                env["DISPLAY"] = ":4242"
                if home is not None:
                    env["HOME"] = home
                before = sorted(os.listdir(folder))
                done = subprocess.run([e2e.PROGRAM, "clip.wav"], cwd=folder, env=env, capture_output=True, text=True,
                                      timeout=60)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertEqual(done.stderr.count("\n"), 1, done.stderr)
                self.assertIn("There is no home folder to keep the settings and playlists in", done.stderr)
                self.assertEqual(sorted(os.listdir(folder)), before)

    def test_a_start_in_any_folder_keeps_its_files_in_its_data_folder(self):
        clip = self.clip("tone.wav", "sound", 30)
        data = os.path.join(self.home, ".local", "share", "kestrovane")
        os.makedirs(data)
        with open(os.path.join(data, "list.plt"), "wb") as f:
            f.write(e2e.crlf([clip]))
        with open(os.path.join(data, "Kestrovane.ini"), "wb") as f:
            f.write(e2e.crlf(["list.plt", "true", "false", "false", "none", "none"]))
        # Started where a desktop starts it (the home folder), and from a
        # shell in a folder of music that holds no settings of its own: the
        # settings and playlist of its own folder are found and AutoPlay plays
        # them; nothing is written where it was started.
        self.name_folder = False
        # The harness's own: the runtime folder.
        os.makedirs(os.path.join(self.home, "runtime"), mode=0o700)
        for folder in (self.home, self.media):
            with self.subTest(folder=folder):
                before = sorted(os.listdir(folder))
                self.folder = folder
                program = self.start()
                self.wait_played(["tone.wav"])
                self.assertEqual(os.readlink(f"/proc/{program.process.pid}/cwd"), data)
                self.assertEqual(sorted(os.listdir(folder)), before)
                program.stop()


if __name__ == "__main__":
    e2e.main()
