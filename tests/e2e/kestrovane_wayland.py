"""The Wayland leg of the end-to-end harness: the real program as a native
Wayland client (Qt's Wayland plugin) of a real compositor, sway, running
headless with its software renderer, so no display and no graphics card are
needed. Screenshots are taken with grim, keys typed with wtype, clicks made
through the virtual pointer protocol (kestrovane_wl_pointer, built with the
tests), and window geometry read from sway's tree (swaymsg).

sway refuses to run as root, and the tests run as root in CI: the compositor
runs as the unprivileged user nobody, in a runtime folder made for it; the
program and the tools stay root and reach its socket by its full path.

Menus are Wayland popups, which the compositor's tree does not list: a menu is
found on the screenshots, by its colour.
"""

import contextlib
import glob
import json
import os
import pwd
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import kestrovane_e2e as e2e

WIDTH, HEIGHT = e2e.WIDTH, e2e.HEIGHT
POINTER = os.environ.get("KESTROVANE_WL_POINTER", "")
# The desktop's colour behind the windows, as in the X11 leg's panel.
BACKGROUND_RGB = e2e.PANEL_RGB
# A menu's frame (Qt's Fusion style): a grey line round its white face, told
# apart from the program's black window, its coloured splash and white hint,
# sway's blue title bars and the pointer. A run of at least this many pixels
# of it is the frame's top or bottom line.
MENU_FRAME_RUN = re.compile(rb"(?:([\x8d-\x9d])\1\1){40,}")

SWAY_CONFIG = """
output HEADLESS-1 resolution {width}x{height} position 0 0 bg #{background} solid_color
xwayland disable
default_border normal
focus_follows_mouse no
seat * hide_cursor 1000
# A window asks to come to the front with a launch's activation token (the
# player's hand-over): granted, as the desktops that start it do.
focus_on_window_activation focus
"""


def missing_tools():
    """What the Wayland leg needs and this machine lacks, in plain words."""
    missing = [tool for tool in ("sway", "swaymsg", "grim", "wtype") if shutil.which(tool) is None]
    if not POINTER or not os.access(POINTER, os.X_OK):
        missing.append("kestrovane_wl_pointer (built with the tests when wayland-client is found)")
    return missing


def _as_nobody():
    user = pwd.getpwnam("nobody")
    os.setpgrp()
    os.setgroups([])
    os.setgid(user.pw_gid)
    os.setuid(user.pw_uid)
    # After the change of user: a change of credentials clears it.
    e2e._libc.prctl(e2e._PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


def _read_ppm(data):
    """An Image from a binary PPM (P6, 8 bits) such as grim writes."""
    fields = []
    offset = 0
    while len(fields) < 4:
        while data[offset:offset + 1].isspace():
            offset += 1
        if data[offset:offset + 1] == b"#":
            offset = data.index(b"\n", offset) + 1
            continue
        end = offset
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[offset:end])
        offset = end
    offset += 1  # the single white space after the maximum value
    if fields[0] != b"P6" or fields[3] != b"255":
        raise AssertionError(f"not an 8-bit PPM: {fields}")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[offset:offset + width * height * 3]
    if len(pixels) != width * height * 3:
        raise AssertionError(f"screenshot has {len(pixels)} bytes of pixels")
    return e2e.Image(width, height, pixels)


class Sway(e2e.Service):
    """A headless sway with one output of WIDTH x HEIGHT, run as nobody."""

    def __init__(self, workdir):
        self.workdir = workdir
        self.process = None
        self.runtime = None
        self.socket = None
        self.ipc = None
        self.devices = []

    def _start(self):
        user = pwd.getpwnam("nobody")
        # The case's own folder is root's alone; the compositor's is nobody's.
        self.runtime = tempfile.mkdtemp(prefix="kestrovane-sway-")
        os.chown(self.runtime, user.pw_uid, user.pw_gid)
        os.chmod(self.runtime, 0o700)
        config = os.path.join(self.runtime, "config")
        with open(config, "w") as f:
            f.write(SWAY_CONFIG.format(width=WIDTH, height=HEIGHT, background="%02x%02x%02x" % BACKGROUND_RGB))
        os.chown(config, user.pw_uid, user.pw_gid)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.runtime,
               "XDG_RUNTIME_DIR": self.runtime, "WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman",
               "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_HEADLESS_OUTPUTS": "1", "LC_ALL": "C.UTF-8"}
        log = open(os.path.join(self.workdir, "sway.log"), "wb")
        self.process = subprocess.Popen(["sway", "--config", config], env=env, stdin=subprocess.DEVNULL,
                                        stdout=log, stderr=subprocess.STDOUT, preexec_fn=_as_nobody)
        log.close()
        e2e.wait_until(self._sockets, 30, what="sway's sockets")
        e2e.wait_until(lambda: self.outputs_ready(), 30, what="sway's output")
        e2e.wait_until(lambda: e2e.near(self.screenshot().pixel(WIDTH // 2, HEIGHT // 2), BACKGROUND_RGB, 8), 20,
                       what="the desktop to be drawn")
        # A keyboard and a pointer plugged in for the whole session, as on a
        # desktop. The headless seat has neither; wtype and each click plug a
        # device in for their moment only, and a client that made its
        # keyboard (or pointer) when one appeared would miss what came first.
        # (The pointer only where it is built: benchmarks go without.)
        self.devices = [self._spawn(["wtype", "-s", "86400000"], "keyboard.log")]
        self.kinds = {"keyboard"}
        if POINTER and os.access(POINTER, os.X_OK):
            self.devices.append(self._spawn([POINTER, str(WIDTH), str(HEIGHT), "hold"], "pointer.log"))
            self.kinds.add("pointer")
        e2e.wait_until(self._seat_has_devices, 20, what="the keyboard and the pointer")

    def _spawn(self, argv, log):
        out = open(os.path.join(self.workdir, log), "wb")
        process = subprocess.Popen(argv, env=self.env(), stdin=subprocess.DEVNULL, stdout=out,
                                   stderr=subprocess.STDOUT, preexec_fn=e2e._die_with_parent)
        out.close()
        return process

    def _seat_has_devices(self):
        for process in self.devices:
            if process.poll() is not None:
                raise AssertionError(f"{process.args[0]} ended with {process.returncode}")
        kinds = {device.get("type") for device in json.loads(self.swaymsg("-t", "get_inputs", "-r"))}
        return self.kinds <= kinds

    def _sockets(self):
        if self.process.poll() is not None:
            with open(os.path.join(self.workdir, "sway.log"), "rb") as f:
                raise AssertionError("sway ended:\n" + f.read().decode(errors="replace")[-3000:])
        sockets = glob.glob(os.path.join(self.runtime, "wayland-*[0-9]"))
        ipc = glob.glob(os.path.join(self.runtime, "sway-ipc.*.sock"))
        if sockets and ipc:
            self.socket, self.ipc = sockets[0], ipc[0]
            return True
        return False

    def outputs_ready(self):
        result = self.run("swaymsg", "-t", "get_outputs", "-r", check=False)
        with contextlib.suppress(ValueError):
            return any(o.get("active") for o in json.loads(result))
        return False

    def close(self):
        for process in self.devices:
            e2e._kill(process)
        self.devices = []
        e2e._kill(self.process)
        self.process = None
        if self.runtime:
            shutil.rmtree(self.runtime, ignore_errors=True)
            self.runtime = None

    def env(self):
        """What a client needs to reach this compositor and no other display."""
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        # A full path: the client's own runtime folder can be anywhere.
        env["WAYLAND_DISPLAY"] = self.socket
        env["SWAYSOCK"] = self.ipc
        return env

    # -- tools
    def run(self, *argv, check=True, timeout=20):
        result = subprocess.run(list(argv), env=self.env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                timeout=timeout, preexec_fn=e2e._die_with_parent)
        if check and result.returncode != 0:
            raise AssertionError(f"{argv} failed: {result.stderr.decode(errors='replace')}")
        return result.stdout.decode(errors="replace")

    def swaymsg(self, *args, check=True):
        return self.run("swaymsg", *args, check=check)

    def screenshot(self):
        data = subprocess.run(["grim", "-t", "ppm", "-"], env=self.env(), stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=30, preexec_fn=e2e._die_with_parent).stdout
        image = _read_ppm(data)
        if (image.width, image.height) != (WIDTH, HEIGHT):
            raise AssertionError(f"screenshot is {image.width}x{image.height}")
        return image

    def save_screenshot(self, name):
        if not e2e.ARTIFACTS:
            return
        os.makedirs(e2e.ARTIFACTS, exist_ok=True)
        subprocess.run(["grim", os.path.join(e2e.ARTIFACTS, name + ".png")], env=self.env(), timeout=30,
                       check=False, preexec_fn=e2e._die_with_parent)

    # -- windows (sway's containers, by their id)
    def tree(self):
        return json.loads(self.swaymsg("-t", "get_tree", "-r"))

    def _views(self):
        found = []

        def walk(node):
            if node.get("pid") is not None and node.get("type") in ("con", "floating_con"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(self.tree())
        return found

    def node(self, window):
        for node in self._views():
            if node["id"] == window:
                return node
        return None

    def windows(self, name=None, pid=None, visible=True):
        pattern = re.compile(name or ".")
        return [node["id"] for node in self._views()
                if (pid is None or node.get("pid") == pid) and pattern.search(node.get("name") or "")
                and (not visible or node.get("visible"))]

    def geometry(self, window):
        """(x, y, width, height) of window's inside on the screen."""
        node = self.node(window)
        if node is None:
            raise AssertionError(f"no window {window}")
        rect, inside = node["rect"], node["window_rect"]
        return (rect["x"] + inside["x"], rect["y"] + inside["y"], inside["width"], inside["height"])

    def frame_geometry(self, window):
        """(x, y, width, height) of window with its title bar and border."""
        node = self.node(window)
        if node is None:
            raise AssertionError(f"no window {window}")
        rect, title = node["rect"], node["deco_rect"]
        return (rect["x"], rect["y"] - title["height"], rect["width"], rect["height"] + title["height"])

    def fullscreen(self, window):
        node = self.node(window)
        return node is not None and node.get("fullscreen_mode", 0) != 0

    def focused(self):
        for node in self._views():
            if node.get("focused"):
                return node["id"]
        return None

    def focus(self, window):
        self.swaymsg(f"[con_id={window}]", "focus", check=False)

    def popups(self, shot=None):
        """Menus on the screen as (x, y, width, height), frame included:
        found by the top and bottom lines of their frame, runs of its grey."""
        shot = shot or self.screenshot()
        runs = []
        for match in MENU_FRAME_RUN.finditer(shot.data):
            start, end = match.span()
            if start % 3 == 0:
                pixel = start // 3
                runs.append((pixel // shot.width, pixel % shot.width, pixel % shot.width + (end - start) // 3))
        if len(runs) < 2:
            return []
        top, bottom = min(row for row, _, _ in runs), max(row for row, _, _ in runs)
        left, right = min(x for _, x, _ in runs), max(x for _, _, x in runs)
        if bottom - top < 20:
            return []
        return [(left, top, right - left, bottom - top + 1)]

    # -- input
    KEYS = {"Escape": "Escape", "Return": "Return", "Down": "Down", "Up": "Up", "Right": "Right",
            "Left": "Left", "Tab": "Tab", "space": "space", "BackSpace": "BackSpace", "Delete": "Delete",
            "Menu": "Menu", "F4": "F4"}
    MODIFIERS = {"alt": "alt", "ctrl": "ctrl", "shift": "shift", "super": "logo"}

    def key(self, *keys):
        argv = ["wtype", "-d", "30"]
        for key in keys:
            parts = key.split("+")
            mods = [self.MODIFIERS[m.lower()] for m in parts[:-1]]
            for mod in mods:
                argv += ["-M", mod]
            argv += ["-k", self.KEYS.get(parts[-1], parts[-1])]
            for mod in reversed(mods):
                argv += ["-m", mod]
        self.run(*argv)

    def type_text(self, text):
        self.run("wtype", "-d", "30", text)

    def park_pointer(self):
        """Moves the pointer to the screen's last pixel. The headless output
        draws the pointer into the picture (for a second after it moves or a
        window under it sets its shape), where it would pass for something
        the program drew."""
        self.run(POINTER, str(WIDTH), str(HEIGHT), "move", str(WIDTH - 1), str(HEIGHT - 1))

    def click(self, x, y, button=1):
        name = {1: "left", 2: "middle", 3: "right"}[button]
        self.run(POINTER, str(WIDTH), str(HEIGHT), "move", str(x), str(y), "wait", "50", "click", name)
        time.sleep(0.15)


class WaylandProgram(e2e.Program):
    """The program as a native Wayland client of the case's sway."""

    def env(self):
        env = super().env()
        env["QT_QPA_PLATFORM"] = "wayland"
        env.pop("DISPLAY", None)
        env["WAYLAND_DISPLAY"] = self.desktop.socket
        return env

    def main_window(self, timeout=30):
        """The main window, once sway has put it in its place: a new window
        is listed a moment before it is arranged (at 0, 0, without its
        title bar)."""
        window = super().main_window(timeout)
        last = [None]

        def settled():
            now = (self.desktop.geometry(window), self.desktop.frame_geometry(window))
            steady, last[0] = now == last[0], now
            return steady

        e2e.wait_until(settled, timeout, interval=0.3, what="the main window to be put in its place")
        return window

    @property
    def window(self):
        if self._window is None or self.desktop.node(self._window) is None:
            self.main_window(timeout=10)
        return self._window

    def focus(self):
        self.desktop.focus(self.window)
        time.sleep(0.1)


class Case(e2e.Case):
    """A case on its own headless sway; skipped where the leg's tools are missing."""

    program_class = WaylandProgram

    def setUp(self):
        missing = missing_tools()
        if missing:
            raise unittest.SkipTest("the Wayland leg needs: " + ", ".join(missing))
        super().setUp()

    def make_desktop(self):
        return Sway(self.root).__enter__()


# ---------------------------------------------------------------------- weston

class Weston(e2e.Service):
    """A headless weston (its desktop shell, pixman renderer) with one output
    of WIDTH x HEIGHT, for a smoke case: it offers no way to type or click
    from outside, nor to read where windows are, only screenshots (its
    screenshooter, allowed by --debug)."""

    def __init__(self, workdir):
        self.workdir = workdir
        self.runtime = os.path.join(workdir, "weston-runtime")
        self.socket = os.path.join(self.runtime, "wayland-weston")
        self.process = None

    def _start(self):
        os.makedirs(self.runtime, mode=0o700)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.runtime,
               "XDG_RUNTIME_DIR": self.runtime, "LC_ALL": "C.UTF-8"}
        log = open(os.path.join(self.workdir, "weston.log"), "wb")
        self.process = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--use-pixman", f"--width={WIDTH}", f"--height={HEIGHT}",
             "--socket=" + os.path.basename(self.socket), "--idle-time=0", "--debug"],
            env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
            preexec_fn=e2e._die_with_parent)
        log.close()
        e2e.wait_until(self._ready, 30, interval=0.2, what="weston")

    def _ready(self):
        if self.process.poll() is not None:
            with open(os.path.join(self.workdir, "weston.log"), "rb") as f:
                raise AssertionError("weston ended:\n" + f.read().decode(errors="replace")[-3000:])
        if not os.path.exists(self.socket):
            return False
        with contextlib.suppress(AssertionError, subprocess.TimeoutExpired):
            self.screenshot()
            return True
        return False

    def close(self):
        e2e._kill(self.process)
        self.process = None

    def env(self):
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env["WAYLAND_DISPLAY"] = self.socket
        return env

    def screenshot(self):
        folder = tempfile.mkdtemp(dir=self.workdir)
        try:
            subprocess.run(["weston-screenshooter"], cwd=folder, env=self.env(), stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=30, check=True, preexec_fn=e2e._die_with_parent)
            shots = glob.glob(os.path.join(folder, "*.png"))
            if not shots:
                raise AssertionError("weston-screenshooter wrote nothing")
            data = subprocess.run(["convert", shots[0], "-depth", "8", "rgb:-"], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, timeout=30, check=True).stdout
        except subprocess.CalledProcessError as error:
            raise AssertionError(f"no screenshot: {error}")
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        if len(data) != WIDTH * HEIGHT * 3:
            raise AssertionError(f"screenshot has {len(data)} bytes")
        return e2e.Image(WIDTH, HEIGHT, data)

    def save_screenshot(self, name):
        if not e2e.ARTIFACTS:
            return
        with contextlib.suppress(AssertionError, subprocess.SubprocessError, OSError):
            shot = self.screenshot()
            os.makedirs(e2e.ARTIFACTS, exist_ok=True)
            with open(os.path.join(e2e.ARTIFACTS, name + ".ppm"), "wb") as f:
                f.write(b"P6\n%d %d\n255\n" % (shot.width, shot.height) + shot.data)
