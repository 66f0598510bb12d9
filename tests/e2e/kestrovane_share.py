"""A share that stops answering or slows down, as a network share or a USB
disk does: a FUSE file system of the test's own (kestrovane_hang_fs) over a
source folder, mounted in a mount namespace of the test's own, so nothing
else on the machine ever meets it; and what the program holds meanwhile
(its threads and resident memory, from /proc)."""

import ctypes
import os
import subprocess
import threading
import time
import unittest

import kestrovane_e2e as e2e

HANG_FS = os.environ.get("KESTROVANE_HANG_FS", "")

_CLONE_NEWNS = 0x00020000
_MS_REC = 0x4000
_MS_PRIVATE = 1 << 18


def _private_mounts():
    """Moves this process (and what it starts from now on) into a mount
    namespace of its own; the reason when it cannot."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(_CLONE_NEWNS) != 0:
        return "cannot make a mount namespace: " + os.strerror(ctypes.get_errno())
    if libc.mount(None, b"/", None, _MS_REC | _MS_PRIVATE, None) != 0:
        return "cannot make the mounts private: " + os.strerror(ctypes.get_errno())
    return None


def why_no_share():
    """Why the test's file system cannot be mounted here, or None once this
    process has a mount namespace of its own to mount it in."""
    if not HANG_FS:
        return "the hanging file system was not built (libfuse3-dev missing)"
    try:
        os.close(os.open("/dev/fuse", os.O_RDWR))
    except OSError as error:
        return f"/dev/fuse cannot be used here: {error.strerror}"
    return _private_mounts()


def cannot_run(why):
    """A case that cannot run here is skipped, saying why; in CI (CI=true)
    it fails instead, since a skipped test is no passed one."""
    if os.environ.get("CI") == "true":
        raise AssertionError(f"cannot run in CI: {why}")
    raise unittest.SkipTest(why)


class HangingFs:
    """The test's file system over source, mounted at mountpoint."""

    def __init__(self, source, mountpoint, calls=()):
        """calls: the calls that hold() holds, none named: every call; and
        "rate:N" for a share whose data comes at N bytes a second
        (hang_fs.cpp)."""
        self.mountpoint = mountpoint
        self.held = []      # the calls held since hold(), as hang_fs reports them
        self.let_go = []    # those of them that went on since
        self._answers = {"holding": 0, "answering": 0}   # signals taken, of each kind
        self.process = subprocess.Popen([HANG_FS, source, mountpoint, *calls], stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        e2e.wait_until(lambda: os.path.ismount(mountpoint) or self.process.poll() is not None, 20,
                       what="the file system to be mounted")
        if not os.path.ismount(mountpoint):
            cannot_run("the FUSE file system could not be mounted: " + " ".join(self.held))

    def _read(self):
        for line in self.process.stdout:
            text = line.decode(errors="replace").strip()
            if text in self._answers:
                self._answers[text] += 1
            else:
                (self.let_go if text.startswith("let go ") else self.held).append(text)

    def _signal(self, number, answer):
        """Sends a signal and waits until it has taken effect: a release and
        a hold sent together would be taken hold first (signals pending at
        once go in number order), leaving the share answering."""
        before = self._answers[answer]
        self.process.send_signal(number)
        e2e.wait_until(lambda: self._answers[answer] > before or self.process.poll() is not None, 20,
                       interval=0.005, what=f"the file system to be {answer}")

    def hold(self):
        self.held.clear()
        self.let_go.clear()
        self._signal(10, "holding")     # SIGUSR1

    def release(self):
        self._signal(12, "answering")   # SIGUSR2

    def wait_held(self, timeout=20):
        """Waits until a call of the program hangs here."""
        return e2e.wait_until(lambda: list(self.held), timeout, interval=0.02, what="a call to hang")

    def wait_let_go(self, timeout=20):
        """Waits until every call held has gone back to the program."""
        e2e.wait_until(lambda: len(self.let_go) >= len(self.held), timeout, interval=0.02,
                       what="the held calls to go on")

    def close(self):
        self.release()
        subprocess.run(["umount", "-l", self.mountpoint], check=False, stderr=subprocess.DEVNULL)
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(10)


def figures(pid):
    """(threads, resident KiB) of a running process; None once it is gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            fields = dict(line.split(":", 1) for line in f if ":" in line)
        return int(fields["Threads"]), int(fields["VmRSS"].split()[0])
    except (OSError, KeyError, ValueError):
        return None


class ProcessFigures:
    """The threads and resident memory of a process, looked at five times a
    second from now on, each look with its time (time.monotonic())."""

    def __init__(self, process):
        self.process = process
        self.samples = []           # (time, threads, resident KiB)
        self._running = True
        self._thread = threading.Thread(target=self._sample, daemon=True)
        self._thread.start()

    def _sample(self):
        while self._running and self.process.poll() is None:
            now = figures(self.process.pid)
            if now is not None:
                self.samples.append((time.monotonic(), *now))
            time.sleep(0.2)

    def alive(self):
        return self.process.poll() is None

    def most(self, begin, end=None):
        """The most threads and the most resident KiB seen between begin and
        end (default: now)."""
        seen = [(threads, rss) for at, threads, rss in list(self.samples)
                if at >= begin and (end is None or at <= end)]
        if not seen:
            raise AssertionError("the process was not seen between the two points")
        return max(threads for threads, _ in seen), max(rss for _, rss in seen)

    def stop(self):
        self._running = False
        self._thread.join()
