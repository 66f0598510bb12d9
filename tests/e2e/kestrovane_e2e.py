"""End-to-end harness: a real X server (Xvfb) with a window manager (openbox)
and a desktop panel (tint2), the real program started in a fresh folder with a
fresh HOME, driven with xdotool and watched through screenshots, window
properties, the files it writes, the media files it opens (every opening, told
by the kernel) and the media files it holds open.

Everything a case starts is stopped at the end, also when the case fails or
the harness is killed (every child gets SIGKILL when the harness dies).
"""

import contextlib
import ctypes
import fnmatch
import os
import random
import re
import resource
import shutil
import select
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

PROGRAM = os.environ.get("KESTROVANE_BIN", "")
ARTIFACTS = os.environ.get("E2E_ARTIFACTS", "")
# The whole case is abandoned (and everything killed) after this many seconds.
CASE_DEADLINE = float(os.environ.get("E2E_CASE_DEADLINE", "150"))

WIDTH, HEIGHT = 1024, 768
PANEL_HEIGHT = 30
# The panel's colour, chosen so that it cannot be mistaken for anything the
# program draws.
PANEL_RGB = (0x30, 0x60, 0xA0)
WINDOW_TITLE = "Brennick's Programming"

_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)
    os.setpgrp()


def _kill(process, grace=2.0):
    if process is None or process.poll() is not None:
        return
    with contextlib.suppress(ProcessLookupError):
        os.killpg(process.pid, signal.SIGTERM)
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, signal.SIGKILL)
        process.wait()


def _kill_at_once(process):
    """SIGKILL to process (and what it started), with no grace."""
    if process is None or process.poll() is not None:
        return
    with contextlib.suppress(ProcessLookupError):
        os.killpg(process.pid, signal.SIGKILL)
    process.wait()


def allow_core_dumps():
    """In a child about to run a program: no limit on the size of its core,
    so that a crash leaves one (see CrashWatch)."""
    try:
        resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    except (ValueError, OSError):
        _, hard = resource.getrlimit(resource.RLIMIT_CORE)
        resource.setrlimit(resource.RLIMIT_CORE, (hard, hard))


def _start_child():
    _die_with_parent()
    allow_core_dumps()


# The signals whose default action ends a process with a core.
_CORE_SIGNALS = {signal.SIGABRT, signal.SIGBUS, signal.SIGFPE, signal.SIGILL, signal.SIGQUIT, signal.SIGSEGV,
                 signal.SIGSYS, signal.SIGTRAP, signal.SIGXCPU, signal.SIGXFSZ}


class CrashWatch:
    """Finds the core a process leaves when a signal ends it, and prints the
    stacks of its threads from it (gdb), so that a crash is told with where
    it happened. Where the kernel writes a core is its core_pattern: a plain
    name goes into the working folder the process has at that moment (which
    is watched here as it changes), a path into that path's folder; a pattern
    that hands the core to a program (systemd-coredump, apport) leaves it to
    that program, and the report says so. The child must have been started
    with allow_core_dumps()."""

    def __init__(self, process, program, keep_in=None):
        self.process = process
        self.program = program
        self.keep_in = keep_in      # where a core found is moved to; None: left where it is
        self.started = time.time()
        self.folders = []
        self._look()
        threading.Thread(target=self._follow, daemon=True).start()

    def _look(self):
        with contextlib.suppress(OSError):
            folder = os.readlink(f"/proc/{self.process.pid}/cwd")
            if folder not in self.folders:
                self.folders.append(folder)

    def _follow(self):
        while self.process.poll() is None:
            self._look()
            time.sleep(0.2)

    def crashed(self):
        """The signal that ended the process with a core, or None."""
        code = self.process.poll()
        if code is None or code >= 0 or -code not in _CORE_SIGNALS:
            return None
        return signal.Signals(-code)

    def _core(self):
        with open("/proc/sys/kernel/core_pattern") as f:
            pattern = f.read().strip()
        if pattern.startswith("|"):
            return None, f"the kernel hands cores to {pattern[1:].split()[0]}"
        folders = [os.path.dirname(pattern)] if "/" in pattern else self.folders
        name = os.path.basename(pattern).replace("%p", str(self.process.pid)).replace("%%", "%")
        glob = "".join("*" if part.startswith("%") else part for part in _split_specifiers(name))
        if "%" not in pattern:
            with open("/proc/sys/kernel/core_uses_pid") as f:
                if f.read().strip() == "1":
                    glob += f".{self.process.pid}"
        # A core is written whole before the parent hears of the end; a
        # moment more is given to a slow disk all the same.
        deadline = time.monotonic() + 2
        while True:
            for folder in folders:
                with contextlib.suppress(OSError):
                    for entry in os.scandir(folder):
                        if fnmatch.fnmatch(entry.name, glob) and entry.stat().st_mtime >= self.started - 1:
                            return entry.path, None
            if time.monotonic() > deadline:
                return None, f"no core named {glob} in {', '.join(folders) or 'its folder'} (core_pattern {pattern})"
            time.sleep(0.5)

    def report(self):
        """What ended the process and the stacks of its threads, or "" when
        no signal with a core ended it."""
        signal_number = self.crashed()
        if signal_number is None:
            return ""
        text = f"{os.path.basename(self.program)} ended by {signal_number.name}"
        core, why_none = self._core()
        if core is None and shutil.which("coredumpctl") and "systemd-coredump" in why_none:
            # systemd keeps the core and tells its stacks itself.
            result = subprocess.run(["coredumpctl", "--no-pager", "info", str(self.process.pid)],
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                    timeout=120)
            return f"{text}; as systemd-coredump keeps it:\n{result.stdout.decode(errors='replace')}"
        if core is None:
            return f"{text}; no stacks: {why_none}"
        if self.keep_in:
            os.makedirs(self.keep_in, exist_ok=True)
            kept = os.path.join(self.keep_in, f"core.{os.path.basename(self.program)}.{self.process.pid}")
            shutil.move(core, kept)
            core = kept
        stacks = "(gdb is missing)"
        if shutil.which("gdb"):
            result = subprocess.run(["gdb", "-batch", "-nx", "-ex", "set pagination off", "-ex",
                                     "set debuginfod enabled off", "-ex", "thread apply all bt", self.program, core],
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                    timeout=300)
            stacks = result.stdout.decode(errors="replace")
        return f"{text}; its core is {core}; the stacks of its threads:\n{stacks}"


def _split_specifiers(name):
    """name cut into its literal runs and its %x specifiers."""
    parts, i = [], 0
    while i < len(name):
        if name[i] == "%" and i + 1 < len(name):
            parts.append(name[i:i + 2])
            i += 2
        else:
            parts.append(name[i])
            i += 1
    return parts


def wait_until(condition, timeout, interval=0.05, what="condition"):
    """Polls condition until it returns a true value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


# ------------------------------------------------------------ media openings

_IN_OPEN = 0x00000020
_IN_ISDIR = 0x40000000


class OpenWatch:
    """Every opening of a file in folder or the folders below it (as they are
    when the watch starts), in order, as the kernel reports it (inotify): an
    opening is seen even when it is closed at once or reuses the number of a
    descriptor closed just before. Looking the file over without opening it
    (a path descriptor, stat) is no opening."""

    def __init__(self, folder):
        self.fd = _libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        for below, _, _ in os.walk(folder):
            if _libc.inotify_add_watch(self.fd, os.fsencode(below), _IN_OPEN) < 0:
                error = ctypes.get_errno()
                os.close(self.fd)
                raise OSError(error, f"inotify_add_watch {below}")

    def names(self, timeout):
        """The names of the files opened since the last call, waiting up to
        timeout seconds for the first."""
        found = []
        if not select.select([self.fd], [], [], timeout)[0]:
            return found
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                return found
            offset = 0
            while offset + 16 <= len(data):
                _, mask, _, length = struct.unpack_from("iIII", data, offset)
                name = data[offset + 16:offset + 16 + length].split(b"\0", 1)[0]
                offset += 16 + length
                if mask & _IN_OPEN and not mask & _IN_ISDIR and name:
                    found.append(os.fsdecode(name))

    def close(self):
        os.close(self.fd)


# ---------------------------------------------------------------- screenshots

class Image:
    """An RGB screenshot of the whole screen."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def bounds(self, predicate, box=None, step=1):
        """The smallest (left, top, right, bottom) holding every pixel of box
        (default: the screen) for which predicate(rgb) holds; None when none."""
        left, top, right, bottom = box or (0, 0, self.width, self.height)
        found = None
        for y in range(max(top, 0), min(bottom, self.height), step):
            row = (y * self.width) * 3
            for x in range(max(left, 0), min(right, self.width), step):
                i = row + x * 3
                if predicate(self.data[i], self.data[i + 1], self.data[i + 2]):
                    if found is None:
                        found = [x, y, x, y]
                    else:
                        found[0] = min(found[0], x)
                        found[1] = min(found[1], y)
                        found[2] = max(found[2], x)
                        found[3] = max(found[3], y)
        return tuple(found) if found else None

    def count(self, predicate, box):
        left, top, right, bottom = box
        n = 0
        for y in range(top, bottom):
            for x in range(left, right):
                if predicate(*self.pixel(x, y)):
                    n += 1
        return n


def near(rgb, expected, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(rgb, expected))


def is_black(r, g, b):
    return r < 16 and g < 16 and b < 16


def is_white(r, g, b):
    return r > 200 and g > 200 and b > 200


def is_coloured(r, g, b):
    return max(r, g, b) > 40


def hint_box(desktop, window):
    """Where white text of the hint's size (22 points; the splash lines are
    64 pixels high, the first one nearly white at its end) is drawn inside
    window, if any."""
    x, y, w, h = desktop.geometry(window)
    box = desktop.screenshot().bounds(is_white, (x, y, x + w, y + h), step=2)
    return box if box and box[3] - box[1] < 40 else None


# The notice shown while something plays: a strip at the foot of the window
# from its left edge, inside it by NOTICE_MARGIN, in this colour around its
# text (src/platform/widgets/notice_box.cpp); it goes NOTICE_SECONDS after the last
# notice it lists.
NOTICE_STRIP_RGB = (32, 32, 32)
NOTICE_MARGIN = 12
NOTICE_SECONDS = 12


def logged_notices(log):
    """The notices the program gave, from its log (kestrovane.platform at
    info level switched on)."""
    return re.findall(r"kestrovane\.platform: notice: (.*)", log)


def notice_strip(desktop, window, shot=None):
    """Whether the notice strip stands in window: the band just inside its
    lower left corner, below its text, is the strip's colour."""
    x, y, w, h = desktop.geometry(window)
    shot = shot or desktop.screenshot()
    left, bottom = x + NOTICE_MARGIN, y + h - NOTICE_MARGIN
    box = (left + 2, bottom - 6, left + 42, bottom - 2)
    total = (box[2] - box[0]) * (box[3] - box[1])
    return shot.count(lambda r, g, b: near((r, g, b), NOTICE_STRIP_RGB, 10), box) > total * 0.8


# -------------------------------------------------------------------- desktop

class Service:
    """Something a case starts and must stop again: _start() on entering
    (stopped at once should it fail half way), close() on leaving."""

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()


class Desktop(Service):
    """Xvfb on a free display, with openbox and (optionally) tint2; its screen
    of size (width, height), WIDTH x HEIGHT unless told."""

    def __init__(self, workdir, panel=True, size=(WIDTH, HEIGHT)):
        self.workdir = workdir
        self.panel = panel
        self.width, self.height = size
        self.processes = []
        self.display = None

    def env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def _spawn(self, argv, log):
        out = open(os.path.join(self.workdir, log), "wb")
        process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                   env=self.env() if self.display else None, preexec_fn=_die_with_parent)
        out.close()
        self.processes.append(process)
        return process

    def _start(self):
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{self.width}x{self.height}x24",
             "-nolisten", "tcp", "-noreset", "+extension", "GLX"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(self.workdir, "xvfb.log"), "wb"),
            pass_fds=(write_end,), preexec_fn=_die_with_parent)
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

        home = os.path.join(self.workdir, "desktop-home")
        os.makedirs(home, exist_ok=True)
        self._spawn(["openbox", "--sm-disable"], "openbox.log")
        wait_until(lambda: "window id" in self.xprop_root("_NET_SUPPORTING_WM_CHECK"), 20,
                   what="the window manager")
        if self.panel:
            rc = os.path.join(self.workdir, "tint2rc")
            with open(rc, "w") as f:
                f.write(TINT2RC.format(height=PANEL_HEIGHT,
                                       colour="#%02x%02x%02x" % PANEL_RGB))
            self._spawn(["tint2", "-c", rc], "tint2.log")
            wait_until(lambda: self.work_area()[3] == self.height - PANEL_HEIGHT, 20, what="the panel")
            wait_until(lambda: near(self.screenshot().pixel(self.width // 2, self.height - 3), PANEL_RGB, 8), 20,
                       what="the panel to be drawn")

    def close(self):
        for process in reversed(self.processes):
            _kill(process)
        self.processes = []

    # -- X tools
    def run(self, *argv, check=True, timeout=20):
        result = subprocess.run(list(argv), env=self.env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                timeout=timeout, preexec_fn=_die_with_parent)
        if check and result.returncode != 0:
            raise AssertionError(f"{argv} failed: {result.stderr.decode(errors='replace')}")
        return result.stdout.decode(errors="replace")

    def xdotool(self, *args, check=True):
        return self.run("xdotool", *[str(a) for a in args], check=check)

    def xprop_root(self, name):
        return self.run("xprop", "-root", name, check=False)

    def work_area(self):
        text = self.xprop_root("_NET_WORKAREA")
        if "=" not in text:
            return (0, 0, self.width, self.height)
        values = [int(v) for v in text.split("=", 1)[1].split(",")[:4]]
        return tuple(values)

    def screenshot(self):
        data = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], env=self.env(),
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=30,
                              preexec_fn=_die_with_parent).stdout
        if len(data) != self.width * self.height * 3:
            raise AssertionError(f"screenshot has {len(data)} bytes")
        return Image(self.width, self.height, data)

    def save_screenshot(self, name):
        if not ARTIFACTS:
            return
        os.makedirs(ARTIFACTS, exist_ok=True)
        subprocess.run(["import", "-window", "root", os.path.join(ARTIFACTS, name + ".png")],
                       env=self.env(), timeout=30, check=False, preexec_fn=_die_with_parent)

    # -- windows
    def windows(self, name=None, pid=None, visible=True):
        args = ["search", "--all"]
        if visible:
            args.append("--onlyvisible")
        if pid is not None:
            args += ["--pid", pid]
        args += ["--name", name or "."]
        return [int(w) for w in self.xdotool(*args, check=False).split()]

    def geometry(self, window):
        """(x, y, width, height) of window's inside on the screen."""
        return self._geometry_of(self.run("xwininfo", "-id", str(window)))

    @staticmethod
    def _geometry_of(info):
        fields = {}
        for line in info.splitlines():
            if ":" in line:
                key, value = line.strip().split(":", 1)
                fields[key.strip()] = value.strip()
        return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                int(fields["Width"]), int(fields["Height"]))

    def frame_geometry(self, window):
        """(x, y, width, height) of window with the frame the window manager gave it."""
        x, y, w, h = self.geometry(window)
        text = self.run("xprop", "-id", str(window), "_NET_FRAME_EXTENTS", check=False)
        if "=" in text:
            left, right, top, bottom = [int(v) for v in text.split("=", 1)[1].split(",")]
            return (x - left, y - top, w + left + right, h + top + bottom)
        return (x, y, w, h)

    def window_state(self, window):
        return self.run("xprop", "-id", str(window), "_NET_WM_STATE", check=False)

    def popups(self):
        """Mapped override-redirect windows (menus) as (x, y, width, height)."""
        found = []
        tree = self.run("xwininfo", "-root", "-children")
        for line in tree.splitlines():
            line = line.strip()
            if not line.startswith("0x"):
                continue
            window = int(line.split()[0], 16)
            # Looked at once: a window may go between two looks.
            attrs = self.run("xwininfo", "-id", str(window), check=False)
            if "Map State: IsViewable" in attrs and "Override Redirect State: yes" in attrs:
                x, y, w, h = self._geometry_of(attrs)
                if w > 20 and h > 20:
                    found.append((x, y, w, h))
        return found

    # -- input
    def key(self, *keys):
        self.xdotool("key", "--clearmodifiers", *keys)

    def type_text(self, text):
        self.xdotool("type", "--delay", "30", text)

    def click(self, x, y, button=1):
        self.xdotool("mousemove", "--sync", x, y)
        time.sleep(0.05)
        self.xdotool("click", button)
        time.sleep(0.15)


TINT2RC = """
# Background 1: the panel's own colour.
rounded = 0
border_width = 0
background_color = {colour} 100
border_color = {colour} 100

panel_items = T
panel_size = 100% {height}
panel_margin = 0 0
panel_padding = 0 0 0
panel_position = bottom center horizontal
panel_layer = top
panel_monitor = all
strut_policy = follow_size
panel_background_id = 1
wm_menu = 0
panel_dock = 0
autohide = 0
taskbar_mode = single_desktop
taskbar_padding = 0 0 0
taskbar_background_id = 0
task_text = 0
task_icon = 0
task_background_id = 0
task_active_background_id = 0
task_maximum_size = 40 {height}
"""


# --------------------------------------------------------------- audio server

def _connects(socket_path):
    import socket
    with contextlib.closing(socket.socket(socket.AF_UNIX)) as probe:
        try:
            probe.connect(socket_path)
            return True
        except OSError:
            return False


def _tail(path, lines=40):
    try:
        with open(path, errors="replace") as f:
            return "".join(f.readlines()[-lines:])
    except OSError:
        return "(no log)\n"


class AudioServer(Service):
    """A private PulseAudio server with a null sink (what a user's desktop
    runs, minus the sound card), in its own runtime folder, reached only by
    the programs given env(). It runs as root too (CI), without a session bus
    or a terminal."""

    name = "PulseAudio"
    # mpv's outputs that can play through it.
    outputs = ("pulse",)

    def __init__(self, workdir):
        self.folder = os.path.join(workdir, "pulse")
        self.socket = os.path.join(self.folder, "native")
        self.process = None

    def _start(self):
        os.makedirs(self.folder, mode=0o700, exist_ok=True)
        client_conf = os.path.join(self.folder, "client.conf")
        with open(client_conf, "w") as f:
            f.write("autospawn = no\n")
        env = dict(os.environ)
        env.update(HOME=self.folder, XDG_RUNTIME_DIR=self.folder, PULSE_RUNTIME_PATH=self.folder,
                   XDG_CONFIG_HOME=self.folder, PULSE_CLIENTCONFIG=client_conf)
        for name in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER"):
            env.pop(name, None)
        log = open(os.path.join(self.folder, "pulseaudio.log"), "wb")
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--log-target=stderr", "-L", "module-null-sink",
             "-L", f"module-native-protocol-unix socket={self.socket} auth-anonymous=1"],
            env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
            preexec_fn=_start_child)
        log.close()
        wait_until(self._answers, 30, interval=0.05, what="the audio server")

    def _answers(self):
        if self.process.poll() is not None:
            raise AssertionError("the audio server ended:\n" + self.logs())
        return _connects(self.socket)

    def env(self):
        """What a client needs to play through this server and no other: a
        PipeWire daemon of the desktop's own is out of its reach, as on a
        desktop with PulseAudio alone (the player, as mpv, would take that
        first, and mixes as the server it finds)."""
        return {"PULSE_SERVER": "unix:" + self.socket,
                "PULSE_CLIENTCONFIG": os.path.join(self.folder, "client.conf"),
                "PIPEWIRE_REMOTE": os.path.join(self.folder, "no-pipewire")}

    def streams(self):
        """The sound streams playing into the server now, as pactl lists them."""
        env = dict(os.environ, **self.env())
        result = subprocess.run(["pactl", "list", "short", "sink-inputs"], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=20,
                                preexec_fn=_die_with_parent)
        return result.stdout.decode(errors="replace").splitlines()

    def ended(self):
        """What of the server has ended by itself, with how: [] while it all runs."""
        if self.process is None or self.process.poll() is None:
            return []
        return [f"pulseaudio ended with {self.process.returncode}"]

    def logs(self, lines=40):
        """The end of the server's log."""
        return _tail(os.path.join(self.folder, "pulseaudio.log"), lines)

    def kill(self):
        """Ends the server at once (SIGKILL), as a crash does."""
        _kill_at_once(self.process)

    def restart(self):
        """Starts the server again after kill(), on the same socket."""
        self._start()

    def signal(self, number):
        """Sends the server a signal (SIGSTOP, SIGCONT)."""
        os.kill(self.process.pid, number)

    def close(self):
        _kill(self.process)
        self.process = None


class PipeWireServer(Service):
    """A private PipeWire server with a null sink named "null", as most
    desktops run today (minus the sound card): the daemon, its session
    manager (WirePlumber, which links a player's stream to the sink) and its
    PulseAudio layer (pipewire-pulse, the same daemon with another
    configuration), in a runtime folder of their own and reached only by the
    programs given env(). It runs as root too (CI), without a session bus: the
    session manager is told to look for no sound cards, cameras, portal or
    Bluetooth, so the null sink is all there is. Both of mpv's ways to it
    work: its pipewire output, and its pulse output through the PulseAudio
    layer."""

    name = "PipeWire"
    outputs = ("pipewire", "pulse")

    NULL_SINK = """context.objects = [
    { factory = adapter
        args = {
            factory.name     = support.null-audio-sink
            node.name        = "null"
            node.description = "Null sink"
            media.class      = "Audio/Sink"
            audio.position   = "FL,FR"
            monitor.channel-volumes = true
        }
    }
]
"""
    # WirePlumber's own list of what it enables, without the monitors of
    # devices and the portal (both want hardware or a session bus).
    SESSION = """default_access.properties["enable-flatpak-portal"] = false
load_module("metadata")
default_access.enable()
device_defaults.enable()
stream_defaults.enable()
load_script("intended-roles.lua")
"""

    def __init__(self, workdir):
        self.folder = os.path.join(workdir, "pipewire")
        self.socket = os.path.join(self.folder, "pipewire-0")
        self.pulse_socket = os.path.join(self.folder, "pulse", "native")
        self.processes = {}

    def _daemon_env(self):
        env = dict(os.environ)
        config = os.path.join(self.folder, "config")
        env.update(HOME=self.folder, XDG_RUNTIME_DIR=self.folder, PIPEWIRE_RUNTIME_DIR=self.folder,
                   XDG_CONFIG_HOME=config, XDG_STATE_HOME=os.path.join(self.folder, "state"),
                   XDG_DATA_HOME=os.path.join(self.folder, "data"), PULSE_RUNTIME_PATH=os.path.join(self.folder, "pulse"))
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER", "PIPEWIRE_REMOTE",
                     "PIPEWIRE_CONFIG_DIR"):
            env.pop(name, None)
        return env

    def _write(self, path, text):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    def _spawn(self, name, argv):
        log = open(os.path.join(self.folder, name + ".log"), "wb")
        self.processes[name] = subprocess.Popen(argv, env=self._daemon_env(), stdin=subprocess.DEVNULL, stdout=log,
                                                stderr=subprocess.STDOUT, preexec_fn=_start_child)
        log.close()

    def _start(self):
        os.makedirs(self.folder, mode=0o700, exist_ok=True)
        config = os.path.join(self.folder, "config")
        self._write(os.path.join(config, "pipewire", "pipewire.conf.d", "null-sink.conf"), self.NULL_SINK)
        self._write(os.path.join(config, "wireplumber", "main.lua.d", "90-enable-all.lua"), self.SESSION)
        self._write(os.path.join(config, "wireplumber", "bluetooth.lua.d", "90-enable-all.lua"), "-- none\n")
        self._write(os.path.join(self.folder, "client.conf"), "autospawn = no\n")
        self._spawn("pipewire", ["pipewire"])
        wait_until(lambda: self._running() and _connects(self.socket), 30, interval=0.05, what="PipeWire")
        self._spawn("wireplumber", ["wireplumber"])
        self._spawn("pipewire-pulse", ["pipewire-pulse"])
        # Answering through the PulseAudio layer, with the null sink chosen
        # by the session manager: the whole chain is up.
        wait_until(lambda: self._running() and "Default Sink: null" in self._pactl("info"), 30, interval=0.1,
                   what="PipeWire's session manager to choose the null sink")

    def _running(self):
        if self.ended():
            raise AssertionError("the audio server ended: " + "; ".join(self.ended()) + "\n" + self.logs())
        return True

    def _pactl(self, *args):
        env = dict(self._daemon_env(), **self.env())
        result = subprocess.run(["pactl", *args], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, timeout=20, preexec_fn=_die_with_parent)
        return result.stdout.decode(errors="replace")

    def streams(self):
        """The sound streams playing into the server now, by either way, as
        its PulseAudio layer lists them."""
        return self._pactl("list", "short", "sink-inputs").splitlines()

    def env(self):
        """What a client needs to play through this server and no other, by
        either of mpv's ways."""
        return {"PIPEWIRE_RUNTIME_DIR": self.folder, "PIPEWIRE_REMOTE": "pipewire-0",
                "PULSE_SERVER": "unix:" + self.pulse_socket,
                "PULSE_CLIENTCONFIG": os.path.join(self.folder, "client.conf")}

    def ended(self):
        return [f"{name} ended with {process.returncode}" for name, process in self.processes.items()
                if process.poll() is not None]

    def logs(self, lines=40):
        return "".join(f"--- {name}:\n" + _tail(os.path.join(self.folder, name + ".log"), lines)
                       for name in self.processes)

    def kill(self):
        """Ends the three daemons at once (SIGKILL), as a crash does."""
        for name in ("pipewire-pulse", "wireplumber", "pipewire"):
            _kill_at_once(self.processes.get(name))

    def restart(self):
        """Starts the daemons again after kill(), on the same sockets."""
        self.processes = {}
        self._start()

    def signal(self, number):
        """Sends each daemon a signal (SIGSTOP, SIGCONT)."""
        for process in self.processes.values():
            os.kill(process.pid, number)

    def close(self):
        for name in ("pipewire-pulse", "wireplumber", "pipewire"):
            _kill(self.processes.get(name))
        self.processes = {}


# The audio servers a run can be given, by name.
AUDIO_SERVERS = {"pulseaudio": AudioServer, "pipewire": PipeWireServer}


class NoSoundDevice:
    """What a machine without any sound output gives a player: no audio
    server answers (neither PulseAudio nor PipeWire), no sound card (ALSA
    knows no device), no JACK, whatever this machine has; the audio output
    is left to the program's own choice. Stands where an audio server would."""

    name = "no sound device"
    outputs = ()

    def __init__(self, workdir):
        self.folder = os.path.join(workdir, "no-sound")
        os.makedirs(self.folder, mode=0o700, exist_ok=True)
        with open(os.path.join(self.folder, "client.conf"), "w") as f:
            f.write("autospawn = no\n")
        # An ALSA configuration that defines no device, not even "default".
        with open(os.path.join(self.folder, "alsa.conf"), "w") as f:
            f.write("# no devices\n")

    def env(self):
        gone = os.path.join(self.folder, "gone")
        return {"PULSE_SERVER": "unix:" + gone, "PULSE_CLIENTCONFIG": os.path.join(self.folder, "client.conf"),
                "PIPEWIRE_RUNTIME_DIR": self.folder, "PIPEWIRE_REMOTE": gone, "ALSA_CONFIG_PATH":
                os.path.join(self.folder, "alsa.conf"), "JACK_NO_START_SERVER": "1", "JACK_DEFAULT_SERVER": gone}

    def close(self):
        pass


# ---------------------------------------------------------------- the program

class Program:
    """The real program, started in folder with a fresh HOME and XDG folders."""

    def __init__(self, desktop, folder, home, audio=None):
        self.desktop = desktop
        self.folder = folder
        self.home = home
        self.audio = audio        # an AudioServer, PipeWireServer or NoSoundDevice; None: the null audio output
        self.process = None
        self._window = None
        self.opens = []           # (time, name): every opening of a media file, in order
        self._watching = False
        self._watcher = None
        self._media_folder = None
        self._open_watch = None
        self.crash_watch = None
        # The session bus the program is told of; None: no session bus.
        self.bus_address = None
        self.extra_env = {}       # set by a case before start, e.g. QT_LOGGING_RULES
        # The start-up folder named outright (as scripts/start names its
        # folder); None: the program's own rule picks it.
        self.named_folder = None
        self.arguments = []       # the program's command line

    def env(self):
        env = self.desktop.env()
        for name in list(env):
            if name.startswith(("XDG_", "QT_", "KESTROVANE_")):
                del env[name]
        env["HOME"] = self.home
        env["XDG_CONFIG_HOME"] = os.path.join(self.home, ".config")
        env["XDG_DATA_HOME"] = os.path.join(self.home, ".local", "share")
        env["XDG_CACHE_HOME"] = os.path.join(self.home, ".cache")
        env["XDG_RUNTIME_DIR"] = os.path.join(self.home, "runtime")
        env["QT_QPA_PLATFORM"] = "xcb"
        if self.audio is None:
            env["KESTROVANE_AO"] = "null"
        else:
            env.update(self.audio.env())
        env["LC_ALL"] = "C.UTF-8"
        if self.named_folder:
            env["KESTROVANE_START_UP_FOLDER"] = self.named_folder
        # No session bus unless the case starts one of its own.
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        if self.bus_address:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        # Under the leak checker, Mesa's driver stays loaded to the end, so
        # that what it keeps is told apart by its name (tests/lsan.supp).
        if os.environ.get("E2E_KEEP_GL_DRIVER"):
            env["LD_PRELOAD"] = os.environ["E2E_KEEP_GL_DRIVER"]
        env.update(self.extra_env)
        return env

    def start(self, watch_media_in=None):
        os.makedirs(os.path.join(self.home, "runtime"), mode=0o700, exist_ok=True)
        self.log_path = os.path.join(self.desktop.workdir, "kestrovane.log")
        log = open(self.log_path, "ab")
        if watch_media_in:
            # Watched from before the program starts, so no opening is missed.
            self._media_folder = os.path.realpath(watch_media_in)
            self._open_watch = OpenWatch(self._media_folder)
        self.process = subprocess.Popen([PROGRAM] + self.arguments, cwd=self.folder, env=self.env(), stdin=subprocess.DEVNULL,
                                        stdout=log, stderr=subprocess.STDOUT, preexec_fn=_start_child)
        log.close()
        self.crash_watch = CrashWatch(self.process, PROGRAM, ARTIFACTS or None)
        if watch_media_in:
            self._watching = True
            self._watcher = threading.Thread(target=self._watch, daemon=True)
            self._watcher.start()
        return self

    def adopt(self, process):
        """Follows another start of the player that took this one's place
        (the one that got the name first of two quick starts): its openings,
        its window, its crash and its end are watched from here on."""
        if self._watcher:
            self._watching = False
            self._watcher.join()
            self._watcher = None
        self.process = process
        self._window = None
        self.crash_watch = CrashWatch(process, PROGRAM, ARTIFACTS or None)
        if self._open_watch:
            # What the watch saw meanwhile is still queued in it.
            self._watching = True
            self._watcher = threading.Thread(target=self._watch, daemon=True)
            self._watcher.start()

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")

    def window_holds(self, since=0):
        """The times (ms) the window's thread went without answering for
        longer than the program reports, as its log tells them (the platform
        log on at its info level), in the log from offset since on; with the
        log's length now, to be given as since to a later call."""
        text = self.log()
        if "the window's thread is watched" not in text:
            raise AssertionError("the program does not watch its window's thread (the platform log is off?)")
        holds = [int(ms) for ms in re.findall(r"the window's thread did not answer for (\d+) ms", text[since:])]
        return holds, len(text)

    def crash_report(self):
        """How a crash ended the program, with the stacks of its threads;
        "" when it runs or ended otherwise, or once it has been told."""
        if self.crash_watch is None:
            return ""
        if hasattr(self, "_crash_told") or self.process.poll() is None:
            return ""
        self._crash_told = True
        return self.crash_watch.report()

    def stop(self):
        self._watching = False
        if self._watcher:
            self._watcher.join()
            self._watcher = None
        if self._open_watch:
            self._open_watch.close()
            self._open_watch = None
        _kill(self.process)

    # -- media files held open
    def _open_media(self):
        found = set()
        fd_dir = f"/proc/{self.process.pid}/fd"
        try:
            names = os.listdir(fd_dir)
        except OSError:
            return found
        for fd in names:
            try:
                target = os.readlink(os.path.join(fd_dir, fd))
            except OSError:
                continue
            if target.startswith(self._media_folder + "/"):
                found.add((fd, target))
        return found

    def _watch(self):
        # Only the program opens files there once it runs; its own settings
        # and playlist files (and their temporaries) are not media.
        while self._watching and self.process.poll() is None:
            for name in self._open_watch.names(0.05):
                if not name.startswith(".") and not name.lower().endswith((".ini", ".plt")):
                    self.opens.append((time.monotonic(), name))

    def open_names(self):
        return [name for _, name in self.opens]

    def now_open(self):
        return sorted(os.path.basename(path) for _, path in self._open_media())

    def wait_opens(self, count, timeout):
        wait_until(lambda: len(self.opens) >= count, timeout, interval=0.02,
                   what=f"{count} clip openings (seen: {self.open_names()})")
        return self.open_names()

    # -- the window
    def main_window(self, timeout=30):
        def find():
            if self.process.poll() is not None:
                raise AssertionError(f"the program ended with {self.process.returncode}:\n{self.log()}\n"
                                     f"{self.crash_report()}")
            found = self.desktop.windows(name=WINDOW_TITLE, pid=self.process.pid)
            return found[0] if found else None
        self._window = wait_until(find, timeout, what="the main window")
        return self._window

    @property
    def window(self):
        """The main window. Qt makes the window anew when its surface changes
        (the first video) or its frame does, so it is looked up again then."""
        if self._window is None or \
                self.desktop.run("xwininfo", "-id", str(self._window), check=False).find("IsViewable") < 0:
            self.main_window(timeout=10)
        return self._window

    def client_origin(self):
        x, y, _, _ = self.desktop.geometry(self.window)
        return x, y

    def focus(self):
        self.desktop.xdotool("windowactivate", "--sync", self.window, check=False)
        self.desktop.xdotool("windowfocus", "--sync", self.window, check=False)
        time.sleep(0.1)

    def press(self, *keys):
        self.focus()
        self.desktop.key(*keys)
        time.sleep(0.1)

    def click_client(self, x, y, button=1):
        ox, oy = self.client_origin()
        self.desktop.click(ox + x, oy + y, button)

    def wait_exit(self, timeout=20):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the program did not end within {timeout} s")


# ---------------------------------------------------------------------- clips

def make_clip(path, kind, seconds, colour="red", size="160x120", title=None):
    """Writes a clip with ffmpeg: kind "video" (one solid colour, with sound),
    "ramp" (red rising with time, 4 levels a second), "sound" (a tone);
    title, when given, goes into its tags."""
    if kind == "video":
        inputs = ["-f", "lavfi", "-i", f"color=c={colour}:s={size}:r=25:d={seconds}",
                  "-f", "lavfi", "-i", f"sine=f=330:d={seconds}"]
    elif kind == "ramp":
        inputs = ["-f", "lavfi", "-i",
                  f"color=c=black:s={size}:r=25:d={seconds},format=rgb24,"
                  "geq=r='min(255,T*4)':g='0':b='0'"]
    elif kind == "sound":
        inputs = ["-f", "lavfi", "-i", f"sine=f=440:d={seconds}"]
    else:
        raise ValueError(kind)
    extra = ["-pix_fmt", "yuv420p"] if kind in ("video", "ramp") else []
    if title is not None:
        extra += ["-metadata", f"title={title}"]
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", *inputs, *extra, "-shortest", path],
                   check=True, timeout=120)
    return path


# ---------------------------------------------------------------- session bus

class SessionBus:
    """A private session bus (dbus-daemon with a configuration of its own),
    and the services and clients a case runs on it."""

    CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

    def __init__(self, workdir):
        self.workdir = workdir
        self.processes = []
        config = os.path.join(workdir, "session-bus.conf")
        with open(config, "w") as f:
            f.write(self.CONFIG.format(socket=os.path.join(workdir, "session-bus")))
        read_end, write_end = os.pipe()
        with open(os.path.join(workdir, "dbus-daemon.log"), "wb") as log:
            daemon = subprocess.Popen(["dbus-daemon", "--nofork", f"--config-file={config}",
                                       f"--print-address={write_end}"],
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log,
                                      pass_fds=(write_end,), preexec_fn=_die_with_parent)
        self.processes.append(daemon)
        os.close(write_end)
        address = b""
        with os.fdopen(read_end, "rb") as pipe:
            address = pipe.readline()
        if not address.strip():
            self.close()
            raise AssertionError("dbus-daemon did not report its address")
        self.address = address.decode().strip()

    def env(self):
        env = dict(os.environ)
        env["DBUS_SESSION_BUS_ADDRESS"] = self.address
        return env

    def spawn(self, argv, log):
        out = open(os.path.join(self.workdir, log), "wb")
        process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                   env=self.env(), preexec_fn=_die_with_parent)
        out.close()
        self.processes.append(process)
        return process

    def run(self, *argv, timeout=20):
        result = subprocess.run(list(argv), env=self.env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                timeout=timeout, preexec_fn=_die_with_parent)
        return result.returncode, result.stdout.decode(errors="replace").strip()

    def playerctl(self, *args, player="kestrovane"):
        """playerctl's answer for player (its output; "" when it failed)."""
        code, out = self.run("playerctl", "--player=" + player, *args)
        return out if code == 0 else ""

    def close(self):
        for process in reversed(self.processes):
            _kill(process)
        self.processes = []


class ScreenSaver:
    """The stand-in screen saver service, its events read from its output."""

    def __init__(self, bus, *args):
        self.log_path = os.path.join(bus.workdir, "screensaver.log")
        self.process = bus.spawn([os.environ["KESTROVANE_SCREENSAVER"], *args], "screensaver.log")
        wait_until(lambda: "ready" in self.events() or self._failed(), 20, what="the screen saver stand-in")

    def _failed(self):
        if self.process.poll() is not None:
            raise AssertionError(f"the screen saver stand-in ended: {self.events()}")
        return False

    def events(self):
        with open(self.log_path, "rb") as f:
            return [line.split(" ")[0] for line in f.read().decode(errors="replace").splitlines()]

    def held(self):
        """How many inhibitions are held now."""
        events = self.events()
        return events.count("inhibit") - events.count("uninhibit") - events.count("vanished")


def crlf(lines):
    return "".join(line + "\r\n" for line in lines).encode()


# ---------------------------------------------------------------------- cases

class Case(unittest.TestCase):
    """A case with its own folders, desktop and program, all stopped at the end."""

    panel = True
    # The size of the case's screen (width, height).
    screen = (WIDTH, HEIGHT)
    program_class = Program
    # The program plays through a real audio server started for the case,
    # named as in AUDIO_SERVERS (True: PulseAudio); else through the null
    # audio output.
    audio_server = False
    # The case's folder is named to the program as its start-up folder, as
    # scripts/start names the folder it is started in.
    name_folder = True

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="kestrovane-e2e-")
        self.folder = os.path.join(self.root, "work")
        self.home = os.path.join(self.root, "home")
        self.media = os.path.join(self.root, "media")
        for path in (self.folder, self.media, os.path.join(self.home, "Desktop"),
                     os.path.join(self.home, ".config")):
            os.makedirs(path)
        with open(os.path.join(self.home, ".config", "user-dirs.dirs"), "w") as f:
            f.write('XDG_DESKTOP_DIR="$HOME/Desktop"\n')
        self.desktop = self.make_desktop()
        self.audio = None
        self.program = None
        self.addCleanup(self._clean)
        signal.signal(signal.SIGALRM, self._deadline)
        signal.alarm(int(CASE_DEADLINE))

    def make_desktop(self):
        """The desktop the case runs on, started."""
        return Desktop(self.root, panel=self.panel, size=self.screen).__enter__()

    def _deadline(self, *_):
        raise AssertionError(f"case took longer than {CASE_DEADLINE:.0f} s")

    def _clean(self):
        signal.alarm(0)
        failed = any(error for _, error in getattr(self._outcome, "errors", []) if error) or \
            bool(getattr(getattr(self._outcome, "result", None), "failures", []))
        if self.program is not None:
            if failed:
                self.desktop.save_screenshot(self.id())
                print(f"--- program output ---\n{self.program.log()}")
            crash = self.program.crash_report()
            if crash:
                print(f"--- the program crashed ---\n{crash}")
            self.program.stop()
        if self.audio is not None:
            ended = getattr(self.audio, "ended", lambda: [])()
            if ended:
                print(f"--- the audio server ended during the case: {'; '.join(ended)} ---\n{self.audio.logs()}")
            self.audio.close()
        self.desktop.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.folder, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def write_settings(self, lines):
        self.write("Kestrovane.ini", crlf(lines))

    def clip(self, name, kind="video", seconds=1, colour="red", title=None):
        return make_clip(os.path.join(self.media, name), kind, seconds, colour, title=title)

    def start(self, watch_media=True, bus=None, env=None, arguments=()):
        """Starts the program; bus: the SessionBus (or bus address) it is told
        of, none by default; env: further environment of the case's own;
        arguments: its command line."""
        if self.audio_server and self.audio is None:
            kind = "pulseaudio" if self.audio_server is True else self.audio_server
            self.audio = AUDIO_SERVERS[kind](self.root).__enter__()
        program = self.program_class(self.desktop, self.folder, self.home, self.audio)
        program.bus_address = bus if isinstance(bus, str) else (bus.address if bus else None)
        program.extra_env = dict(env or {})
        program.named_folder = self.folder if self.name_folder else None
        program.arguments = list(arguments)
        self.program = program.start(watch_media_in=self.media if watch_media else None)
        return self.program

    def start_after_splash(self, watch_media=True, bus=None, env=None):
        """Starts the program and waits until the splash has ended (hint drawn)."""
        program = self.start(watch_media, bus, env)
        program.main_window()
        wait_until(lambda: self.hint_box(), 30, interval=0.2, what="the right-click hint")
        return program

    def open_menu_timed(self, give_up):
        """Right-clicks the program's window and looks for its menu until it
        opens or give_up seconds have passed: (the menu's popups, seconds it
        took). One look takes the harness a while on a loaded machine, so
        the time counted ends where the look that found the menu began."""
        program = self.program
        program.focus()
        ox, oy = program.client_origin()
        self.desktop.xdotool("mousemove", "--sync", ox + 40, oy + 40)
        started = time.monotonic()
        self.desktop.xdotool("click", 3)
        while True:
            looking = time.monotonic()
            found = self.desktop.popups()
            if found or looking - started > give_up:
                return found, looking - started

    def hint_box(self):
        """Where the hint is drawn inside the main window, if it is."""
        return hint_box(self.desktop, self.program.window)

    def open_menu(self):
        """Right click on the form; returns the main menu's (x, y, w, h)."""
        # A click that lands while the window is being made anew (a clip with
        # video starting) can be lost: the user clicks again.
        for attempt in range(3):
            self.program.focus()
            ox, oy = self.program.client_origin()
            self.desktop.click(ox + 40, oy + 40, button=3)
            try:
                return wait_until(lambda: self.desktop.popups(), 4, what="the main menu")[0]
            except AssertionError:
                if attempt == 2:
                    raise

    def choose(self, *path):
        """Opens the main menu and follows path through it with the keyboard:
        each step is the number of Down presses from the top of that menu."""
        self.open_menu()
        for depth, downs in enumerate(path):
            keys = ["Down"] * downs
            if keys:
                self.desktop.key(*keys)
            self.desktop.key("Right" if depth + 1 < len(path) else "Return")
            time.sleep(0.2)
        time.sleep(0.3)


# Positions in the main menu, counted in Down presses from its top (separators
# are skipped by the keyboard).
MENU = {
    "No Border": 1, "Monitor": 2, "New Play List": 3, "Select Play List": 4, "Start-Up Options": 5,
    "Picture Time": 6, "Display Current List": 7, "Close List Display": 8, "Play": 9, "Stop": 10,
    "Help": 11, "Last Notices": 12, "Uninstall": 13, "Exit": 14,
}


# The exit code of a run with a case that could not run and failed none:
# the tests are registered with it as their skip code, so that ctest shows
# them as "Not Run" and never as passed.
SKIPPED = 77


def under_ci():
    return os.environ.get("CI", "").lower() in ("true", "1", "yes")


def run_cases(argv=None):
    """Runs the cases of the main module and exits: 0 when every case passed,
    1 when one failed, SKIPPED when one could not run (the reasons printed).
    Under CI (CI=true) a case that could not run fails the run, naming what
    was missing: a machine without one of the tools must not pass a leg."""
    result = unittest.main(verbosity=2, argv=argv, exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.skipped:
        reasons = sorted({reason for _, reason in result.skipped})
        if under_ci():
            print("FAIL: %d case(s) could not run under CI: %s" % (len(result.skipped), "; ".join(reasons)))
            sys.exit(1)
        print("NOT RUN: %d case(s) could not run: %s" % (len(result.skipped), "; ".join(reasons)))
        sys.exit(SKIPPED)
    sys.exit(0)


def main():
    if not PROGRAM or not os.access(PROGRAM, os.X_OK):
        raise SystemExit(f"KESTROVANE_BIN does not name the program: {PROGRAM!r}")
    random.seed()
    run_cases()
