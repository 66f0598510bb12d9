"""The window on the monitor chosen, as a native Wayland client of a
headless sway with two outputs of different sizes. A Wayland program can
name only the output its full-screen window covers (xdg_toplevel's
set_fullscreen), so the cases are full screen (No Border): on the output
kept or named at start, moved there from the menu while full screen (the
video still drawn), and
moved to the output --screen names once that output is connected (sway
makes one with create_output).

sway 1.7's headless outputs cannot be disabled (the commit fails) and it has
no unplug: an output that goes and comes back by the same name is checked
under X11 (test_monitors.py)."""

import json
import subprocess

import kestrovane_e2e as e2e
import kestrovane_wayland as wl

SIX = ["none", "false", "false", "false", "none", "none"]
NO_BORDER = SIX[:2] + ["true"] + SIX[3:]


class TwoOutputs(wl.Sway):
    """The case's headless sway, with a second output of 800 x 600 made
    right of its first."""

    def _start(self):
        super()._start()
        self.swaymsg("create_output")
        e2e.wait_until(lambda: "HEADLESS-2" in self.outputs(), 20, what="sway's second output")
        self.swaymsg("output", "HEADLESS-2", "resolution", "800x600", "position", "1024", "0")
        e2e.wait_until(lambda: self.outputs().get("HEADLESS-2") == (1024, 0, 800, 600), 20,
                       what="the second output's size and place")

    def outputs(self):
        """The active outputs: name -> (x, y, width, height)."""
        found = {}
        for output in json.loads(self.swaymsg("-t", "get_outputs", "-r")):
            if output.get("active"):
                rect = output["rect"]
                found[output["name"]] = (rect["x"], rect["y"], rect["width"], rect["height"])
        return found

    def screenshot(self):
        """The whole layout, every output."""
        data = subprocess.run(["grim", "-t", "ppm", "-"], env=self.env(), stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=30, preexec_fn=e2e._die_with_parent).stdout
        return wl._read_ppm(data)

    def right_click(self, x, y):
        """A right click at (x, y) of the layout, through the virtual pointer
        (whose extent is the box of every output)."""
        outputs = self.outputs().values()
        width = max(x0 + w for x0, _, w, _ in outputs)
        height = max(y0 + h for _, y0, _, h in outputs)
        self.run(wl.POINTER, str(width), str(height), "move", str(x), str(y), "wait", "50", "click", "right")

    def placed(self, window):
        """(output, rect, full screen) of window, as sway's tree has it."""
        found = []

        def walk(node, output):
            if node.get("type") == "output":
                output = node["name"]
            if node.get("id") == window:
                rect = node["rect"]
                found.append((output, (rect["x"], rect["y"], rect["width"], rect["height"]),
                              node.get("fullscreen_mode", 0) != 0))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child, output)

        walk(self.tree(), None)
        return found[0] if found else None


class MonitorsWayland(wl.Case):
    def make_desktop(self):
        return TwoOutputs(self.root).__enter__()

    def full_screen_on(self, output):
        def there():
            placed = self.desktop.placed(self.program.window)
            return placed == (output, self.desktop.outputs().get(output), True)

        e2e.wait_until(there, 20, interval=0.2,
                       what=f"the window full screen on {output} (it is {self.desktop.placed(self.program.window)})")

    def restart(self, lines, arguments=(), focused="HEADLESS-1"):
        """A start with the settings lines, sway's focus on another output
        than the one wanted: a new window opens on the focused output."""
        if self.program is not None:
            self.program.stop()
        self.write_settings(lines)
        self.desktop.swaymsg("focus", "output", focused)
        program = self.start(watch_media=False, arguments=arguments)
        program.main_window()
        return program

    def test_a_start_opens_full_screen_on_the_output_kept_or_named(self):
        self.restart(NO_BORDER + ["Screen=HEADLESS-2"])
        self.full_screen_on("HEADLESS-2")
        self.restart(NO_BORDER + ["Screen=HEADLESS-2"], ["--screen", "HEADLESS-1"], focused="HEADLESS-2")
        self.full_screen_on("HEADLESS-1")
        self.assertEqual(self.read("Kestrovane.ini"), e2e.crlf(NO_BORDER + ["Screen=HEADLESS-2"]))

    def choose(self, *keys):
        """Opens the main menu with a right click in the window and presses keys."""
        self.program.focus()
        x, y, _, _ = self.desktop.geometry(self.program.window)
        self.desktop.right_click(x + 40, y + 40)
        e2e.wait_until(self.desktop.popups, 10, what="the main menu")
        self.desktop.key(*keys)

    def video_drawn(self, output, rgb=(255, 0, 0)):
        def drawn():
            x, y, w, h = self.desktop.outputs()[output]
            return e2e.near(self.desktop.screenshot().pixel(x + w // 2, y + h // 2), rgb, 70)

        e2e.wait_until(drawn, 15, interval=0.2, what=f"the video drawn on {output}")

    def test_the_menu_moves_the_full_screen_window_and_keeps_the_choice(self):
        clip = self.clip("red.mp4", "video", 60, "red")
        self.write("list.plt", e2e.crlf([clip]))
        lines = [self.path("list.plt")] + SIX[1:]
        program = self.restart(lines)
        e2e.wait_until(self.hint_box, 30, interval=0.2, what="the right-click hint")
        self.choose(*["Down"] * e2e.MENU["No Border"], "Return")
        self.full_screen_on("HEADLESS-1")
        program.press("p")
        self.video_drawn("HEADLESS-1")
        # Monitor's submenu opens on its first item.
        self.choose(*["Down"] * e2e.MENU["Monitor"], "Right", "Down", "Return")
        self.full_screen_on("HEADLESS-2")
        self.video_drawn("HEADLESS-2")
        self.assertEqual(self.read("Kestrovane.ini"), e2e.crlf(lines + ["Screen=HEADLESS-2"]))
        self.choose(*["Down"] * e2e.MENU["Monitor"], "Right", "Return")
        self.full_screen_on("HEADLESS-1")
        self.video_drawn("HEADLESS-1")
        self.assertEqual(self.read("Kestrovane.ini"), e2e.crlf(lines + ["Screen=HEADLESS-1"]))

    def test_the_window_goes_to_the_output_named_once_it_is_connected(self):
        program = self.restart(NO_BORDER, ["--screen", "HEADLESS-3"])
        self.full_screen_on("HEADLESS-1")
        self.assertIn("no monitor is named 'HEADLESS-3' (connected: HEADLESS-1, HEADLESS-2)", program.log())
        self.desktop.swaymsg("create_output")
        e2e.wait_until(lambda: "HEADLESS-3" in self.desktop.outputs(), 20, what="sway's third output")
        self.full_screen_on("HEADLESS-3")
        self.assertEqual(self.read("Kestrovane.ini"), e2e.crlf(NO_BORDER))


if __name__ == "__main__":
    e2e.main()
