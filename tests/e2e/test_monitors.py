"""The window on the monitor chosen, under X11 with two monitors: one X
screen (Xvfb) cut into two RandR monitors of different sizes, which Qt
reports as two screens and openbox fills one at a time. The window goes to
the monitor chosen in the menu (framed and full screen), opens there at the
next start, opens on the one --screen names, and leaves a monitor that goes
(xrandr --delmonitor) and comes back with it, the video still drawn."""

import os
import shutil
import subprocess
import time
import unittest

import kestrovane_e2e as e2e

# The primary monitor on the left, a smaller one on its right.
LEFT = ("LEFT-1", (0, 0, 1024, 768))
RIGHT = ("RIGHT-2", (1024, 0, 800, 600))
SCREEN_WIDTH, SCREEN_HEIGHT = 1824, 768
SIX = ["none", "false", "false", "false", "none", "none"]


def monitor_argument(monitor):
    """xrandr's geometry of a monitor: width/mm x height/mm + x + y."""
    _, (x, y, w, h) = monitor
    return f"{w}/{w * 254 // 960}x{h}/{h * 254 // 960}+{x}+{y}"


class TwoMonitors(e2e.Desktop):
    """Xvfb with one screen of SCREEN_WIDTH x SCREEN_HEIGHT as two monitors,
    and openbox; no panel."""

    def __init__(self, workdir):
        super().__init__(workdir, panel=False, size=(SCREEN_WIDTH, SCREEN_HEIGHT))

    def _start(self):
        read_end, write_end = os.pipe()
        with open(os.path.join(self.workdir, "xvfb.log"), "wb") as log:
            xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN_WIDTH}x{SCREEN_HEIGHT}x24",
                 "-nolisten", "tcp", "-noreset", "+extension", "GLX"],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log,
                pass_fds=(write_end,), preexec_fn=e2e._die_with_parent)
        self.processes.append(xvfb)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n"):
            if time.monotonic() > deadline or xvfb.poll() is not None:
                raise AssertionError("Xvfb did not start")
            chunk = os.read(read_end, 16)
            if not chunk:
                raise AssertionError("Xvfb did not report its display")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()
        # The left monitor takes the screen's one output (so it is the
        # primary one); the right one stands beside it with none.
        self.run("xrandr", "--setmonitor", LEFT[0], monitor_argument(LEFT), "screen")
        self.plug(RIGHT)
        self._spawn(["openbox", "--sm-disable"], "openbox.log")
        e2e.wait_until(lambda: "window id" in self.xprop_root("_NET_SUPPORTING_WM_CHECK"), 20,
                       what="the window manager")

    def monitors(self):
        return [line.split()[1].lstrip("+*") for line in self.run("xrandr", "--listmonitors").splitlines()[1:]]

    def plug(self, monitor):
        self.run("xrandr", "--setmonitor", monitor[0], monitor_argument(monitor), "none")
        e2e.wait_until(lambda: monitor[0] in self.monitors(), 10, what=f"monitor {monitor[0]}")

    def unplug(self, monitor):
        self.run("xrandr", "--delmonitor", monitor[0])
        e2e.wait_until(lambda: monitor[0] not in self.monitors(), 10, what=f"monitor {monitor[0]} to go")

    def screenshot(self):
        data = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], env=self.env(),
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=30,
                              preexec_fn=e2e._die_with_parent).stdout
        if len(data) != SCREEN_WIDTH * SCREEN_HEIGHT * 3:
            raise AssertionError(f"screenshot has {len(data)} bytes")
        return e2e.Image(SCREEN_WIDTH, SCREEN_HEIGHT, data)


class Monitors(e2e.Case):
    panel = False

    def setUp(self):
        if shutil.which("xrandr") is None:
            raise unittest.SkipTest("two monitors need xrandr (x11-xserver-utils)")
        super().setUp()

    def make_desktop(self):
        return TwoMonitors(self.root).__enter__()

    # -- where the window is
    def framed_on(self, monitor):
        """The window maximised on monitor: its frame fills it."""
        return e2e.wait_until(lambda: self.desktop.frame_geometry(self.program.window) == monitor[1], 15,
                              what=f"the framed window to fill {monitor[0]} {monitor[1]} (it stands at "
                                   f"{self.desktop.frame_geometry(self.program.window)})")

    def full_screen_on(self, monitor):
        """The window full screen on monitor: its inside covers it."""
        return e2e.wait_until(lambda: self.desktop.geometry(self.program.window) == monitor[1], 15,
                              what=f"the window to cover {monitor[0]} {monitor[1]} (it stands at "
                                   f"{self.desktop.geometry(self.program.window)})")

    def choose_monitor(self, index):
        """Monitor in the main menu, then the index-th monitor listed."""
        self.choose(e2e.MENU["Monitor"], index)

    def video_drawn(self, monitor, rgb=(255, 0, 0)):
        _, (x, y, w, h) = monitor
        e2e.wait_until(lambda: e2e.near(self.desktop.screenshot().pixel(x + w // 2, y + h // 2), rgb, 70), 15,
                       interval=0.2, what=f"the video drawn on {monitor[0]}")

    def restart(self, lines, arguments=()):
        if self.program is not None:
            self.program.stop()
        self.write_settings(lines)
        program = self.start(watch_media=False, arguments=arguments)
        program.main_window()
        return program

    # -- cases
    def test_the_menu_moves_the_window_and_keeps_the_choice(self):
        self.write_settings(SIX)
        program = self.start_after_splash(watch_media=False)
        self.framed_on(LEFT)

        self.choose_monitor(1)
        self.framed_on(RIGHT)
        self.assertEqual(self.read("Kestrovane.ini"), e2e.crlf(SIX + ["Screen=RIGHT-2"]))
        # The main menu opens at the centre of the monitor the window is on
        # (moved up as far as it must to stand whole on a short monitor).
        menu = self.open_menu()
        _, (x, y, w, h) = RIGHT
        self.assertEqual(menu[:2], (x + w // 2, min(y + h // 2, y + h - menu[3])))
        self.desktop.key("Escape")
        e2e.wait_until(lambda: not self.desktop.popups(), 10, what="the menu to close")

        # Full screen on the monitor chosen, then moved while full screen.
        self.choose(e2e.MENU["No Border"])
        self.full_screen_on(RIGHT)
        self.choose_monitor(0)
        self.full_screen_on(LEFT)
        self.assertEqual(self.read("Kestrovane.ini"), e2e.crlf(SIX + ["Screen=LEFT-1"]))
        # Framed again, where it was chosen.
        self.choose(e2e.MENU["No Border"])
        self.framed_on(LEFT)
        program.press("Escape")
        self.assertEqual(program.wait_exit(), 0)

    def test_a_start_opens_on_the_monitor_kept_or_named(self):
        kept = SIX[:2] + ["true"] + SIX[3:] + ["Screen=RIGHT-2"]
        self.restart(kept)
        self.full_screen_on(RIGHT)
        framed = SIX + ["Screen=RIGHT-2"]
        self.restart(framed)
        self.framed_on(RIGHT)

        # --screen wins for its start, and the kept choice stays as it was.
        self.restart(framed, arguments=["--screen", "LEFT-1"])
        self.framed_on(LEFT)
        self.assertEqual(self.read("Kestrovane.ini"), e2e.crlf(framed))
        self.restart(SIX, arguments=["--screen=RIGHT-2"])
        self.framed_on(RIGHT)
        self.assertEqual(self.read("Kestrovane.ini"), e2e.crlf(SIX))

        # A monitor that is not there: said, and the start goes on.
        program = self.restart(SIX, arguments=["--screen", "HDMI-9"])
        self.framed_on(LEFT)
        self.assertIn("no monitor is named 'HDMI-9' (connected: LEFT-1, RIGHT-2)", program.log())
        program.stop()
        self.program = None
        self.write_settings(SIX)
        missing = subprocess.run([e2e.PROGRAM, "--screen"], env=program.env(), cwd=self.folder,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
        self.assertEqual(missing.returncode, 2)
        self.assertIn(b"'--screen' needs the name of a monitor", missing.stderr)

    def test_the_window_leaves_a_monitor_that_goes_and_comes_back_with_it(self):
        clip = self.clip("red.mp4", "video", 60, "red")
        self.write("list.plt", e2e.crlf([clip]))
        lines = [self.path("list.plt"), "false", "true", "false", "none", "none", "Screen=RIGHT-2"]
        self.write_settings(lines)
        program = self.start_after_splash(watch_media=False)
        self.full_screen_on(RIGHT)
        program.press("p")
        self.video_drawn(RIGHT)

        self.desktop.unplug(RIGHT)
        self.full_screen_on(LEFT)
        self.video_drawn(LEFT)
        self.desktop.plug(RIGHT)
        self.full_screen_on(RIGHT)
        self.video_drawn(RIGHT)

        # Framed likewise.
        self.choose(e2e.MENU["No Border"])
        self.choose(e2e.MENU["No Border"])
        self.framed_on(RIGHT)
        self.desktop.unplug(RIGHT)
        self.framed_on(LEFT)
        self.desktop.plug(RIGHT)
        self.framed_on(RIGHT)
        self.video_drawn(RIGHT)
        self.assertEqual(self.read("Kestrovane.ini"), e2e.crlf(lines))


if __name__ == "__main__":
    e2e.main()
