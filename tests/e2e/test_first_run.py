"""The first start: the disclaimer refused (exit code 1, nothing written, no
window) and accepted (default settings, launchers, the main window); a later
start made while the disclaimer is up, answered at once, its file played once
the disclaimer is accepted and dropped with the program when it is refused;
the disclaimer at the centre of the screen under openbox and sway."""

import os
import stat
import subprocess
import time

import kestrovane_e2e as e2e
import kestrovane_wayland as wl

DISCLAIMER = "NO WARRANTY"
# A later start that is answered at once ends within this, on a loaded
# machine too; one left waiting for the running copy takes ten seconds.
ANSWERED_WITHIN = 5.0
# How far the centre of the disclaimer's inside may stand from the screen's
# (an odd size halved). Its inside is what is centred, as sway centres a new
# window's: the frame a window manager adds is of its own making.
CENTRE_SLACK = 3



def assert_centred(case, box):
    """The inside of the disclaimer box stands at the centre of the screen,
    once the window manager has put it in place (it may list a new window a
    moment before)."""
    def off():
        x, y, w, h = case.desktop.geometry(box)
        return (x + w / 2 - e2e.WIDTH / 2, y + h / 2 - e2e.HEIGHT / 2)
    try:
        e2e.wait_until(lambda: max(abs(d) for d in off()) <= CENTRE_SLACK, 10, interval=0.2,
                       what="the disclaimer at the centre")
    except AssertionError:
        case.fail(f"the disclaimer stands at {case.desktop.geometry(box)}: its centre is {off()} off the screen's")

class FirstRun(e2e.Case):
    def disclaimer(self, program):
        return e2e.wait_until(lambda: self.desktop.windows(name=DISCLAIMER, pid=program.process.pid), 30,
                              what="the disclaimer")[0]

    def files_under(self, top):
        found = []
        for folder, _, names in os.walk(top):
            found += [os.path.join(folder, name) for name in names]
        return found

    def test_refused_ends_with_code_1_and_writes_nothing(self):
        # Esc, and closing the box through the window manager (Alt+F4).
        for refusal in (["Escape"], ["alt+F4"]):
            with self.subTest(refusal=refusal):
                program = self.start(watch_media=False)
                self.addCleanup(program.stop)
                box = self.disclaimer(program)
                self.assertEqual(self.desktop.windows(name=e2e.WINDOW_TITLE, pid=program.process.pid), [],
                                 "the main window shows behind the disclaimer")
                self.desktop.xdotool("windowactivate", "--sync", box, check=False)
                time.sleep(0.2)
                self.desktop.key(*refusal)
                self.assertEqual(program.wait_exit(), 1)
                self.assertEqual(os.listdir(self.folder), [])
                self.assertEqual([f for f in self.files_under(self.home) if f.endswith(".desktop")], [])
                self.assertEqual(self.desktop.windows(name=e2e.WINDOW_TITLE, visible=False), [])
                program.stop()
                self.program = None

    def test_accepted_writes_settings_and_launchers_and_opens_the_window(self):
        program = self.start(watch_media=False)
        self.disclaimer(program)
        self.desktop.key("Return")
        window = program.main_window()
        self.assertEqual(self.read("Kestrovane.ini"), e2e.crlf(["none"] * 6))

        program_file = os.path.realpath(e2e.PROGRAM)
        for launcher in (os.path.join(self.home, "Desktop", "Kestrovane.desktop"),
                         os.path.join(self.home, ".local", "share", "applications", "Kestrovane.desktop")):
            self.assertTrue(os.path.isfile(launcher), launcher)
            self.assertTrue(os.stat(launcher).st_mode & stat.S_IXUSR, f"{launcher} is not executable")
            with open(launcher) as f:
                text = f.read()
            self.assertIn(program_file, text)
            self.assertIn(f"Path={self.folder}", text)
            # The program's own icon, installed with the launchers.
            icon = os.path.join(self.home, ".local", "share", "icons", "hicolor", "scalable", "apps",
                                "kestrovane.svg")
            self.assertIn(f"\nIcon={icon}\n", text)
            self.assertTrue(os.path.isfile(icon), icon)
            # Among the sound and video players, as the installed launcher is.
            self.assertIn("\nCategories=AudioVideo;Player;", text)
            check = subprocess.run(["desktop-file-validate", launcher], capture_output=True, text=True)
            self.assertEqual(check.returncode, 0, check.stdout + check.stderr)

        # Framed, filling the work area above the panel.
        x, y, w, h = self.desktop.frame_geometry(window)
        self.assertEqual((x, y, w, h), self.desktop.work_area())
        # The splash runs: coloured text appears on the black window.
        cx, cy, cw, ch = self.desktop.geometry(window)
        e2e.wait_until(lambda: self.desktop.screenshot().bounds(e2e.is_coloured, (cx, cy, cx + cw, cy + ch), 2),
                       20, what="the splash")
        program.press("Escape")
        self.assertEqual(program.wait_exit(), 0)
        # A second start is no first run: no question, straight to the window.
        program = self.start(watch_media=False)
        program.main_window()
        self.assertEqual(self.desktop.windows(name=DISCLAIMER), [])

    def test_the_disclaimer_stands_at_the_centre_of_the_screen(self):
        assert_centred(self, self.disclaimer(self.start(watch_media=False)))

    # -- a later start while the disclaimer is up
    def later_start(self, program, *arguments):
        """Another start of the player, as a file manager makes one:
        (exit code, seconds it took, what it said)."""
        started = time.monotonic()
        done = subprocess.run([e2e.PROGRAM, *arguments], cwd=self.home, env=program.env(), capture_output=True,
                              text=True, timeout=60)
        return done.returncode, time.monotonic() - started, done.stderr

    def assert_answered_at_once(self, program, *arguments):
        code, took, said = self.later_start(program, *arguments)
        self.assertEqual(code, 0, f"the later start {list(arguments)} ended with {code}: {said}")
        self.assertLess(took, ANSWERED_WITHIN, f"the later start {list(arguments)} waited {took:.1f} s")
        self.assertIsNone(program.process.poll(), "the first copy ended")

    def name_held(self, bus):
        return bus.run("dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                       "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                       "string:org.kestrovane.Kestrovane")[1].endswith("true")

    def start_with_bus(self):
        bus = e2e.SessionBus(self.root)
        self.addCleanup(bus.close)
        program = self.start(bus=bus)
        box = self.disclaimer(program)
        # The name is taken before any window is made.
        self.assertTrue(self.name_held(bus), "the disclaimer is up and the running copy's name is free")
        return bus, program, box

    def test_a_start_during_the_disclaimer_is_answered_at_once_and_plays_once_it_is_accepted(self):
        clip = self.clip("tone.wav", "sound", 30)
        _, program, box = self.start_with_bus()
        # A start with no file (the menu's launcher), then one with a file.
        self.assert_answered_at_once(program)
        self.assert_answered_at_once(program, clip)
        self.assertEqual(program.open_names(), [], "a clip plays behind the disclaimer")
        self.assertEqual(self.desktop.windows(name=e2e.WINDOW_TITLE, pid=program.process.pid), [])

        self.desktop.xdotool("windowactivate", "--sync", box, check=False)
        self.desktop.key("Return")
        program.main_window()
        e2e.wait_until(lambda: "tone.wav" in program.open_names(), 30,
                       what=f"the handed-over clip to play (opened: {program.open_names()})")
        self.assertEqual(self.read("Kestrovane.ini"), e2e.crlf(["none"] * 6), "the handed-over file was saved")
        self.assertEqual(len(self.desktop.windows(name=e2e.WINDOW_TITLE)), 1)

    def test_a_start_during_a_refused_disclaimer_goes_with_the_program(self):
        clip = self.clip("tone.wav", "sound", 30)
        bus, program, box = self.start_with_bus()
        self.assert_answered_at_once(program, clip)
        self.desktop.xdotool("windowactivate", "--sync", box, check=False)
        self.desktop.key("Escape")
        self.assertEqual(program.wait_exit(), 1)
        self.assertEqual(program.open_names(), [])
        self.assertEqual(os.listdir(self.folder), [])
        self.assertEqual(self.desktop.windows(name=e2e.WINDOW_TITLE, visible=False), [])
        # The bus lets the name go once it has seen the program's end.
        e2e.wait_until(lambda: not self.name_held(bus), 20, what="the running copy's name to be let go")


class FirstRunSway(wl.Case):
    """Under sway, which places a new window itself."""

    def test_the_disclaimer_stands_at_the_centre_of_the_screen(self):
        program = self.start(watch_media=False)
        assert_centred(self, e2e.wait_until(
            lambda: self.desktop.windows(name=DISCLAIMER, pid=program.process.pid), 30, what="the disclaimer")[0])


if __name__ == "__main__":
    e2e.main()
