"""The first start: the disclaimer refused (exit code 1, nothing written, no
window) and accepted (default settings, launchers, the main window)."""

import os
import stat
import subprocess
import time

import kestrovane_e2e as e2e

DISCLAIMER = "NO WARRANTY"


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


if __name__ == "__main__":
    e2e.main()
