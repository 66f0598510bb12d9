"""The Debian package on this machine: installed with apt-get, its launcher
started the way a GNOME desktop starts it (GLib's `gio launch`, in the home
folder) with a clip plays that clip, a second launch with another clip hands
it to the running copy (one process, the second clip plays), and removing the
package leaves none of its files behind.

Skipped, with the reason, where it cannot be done: not root, no dpkg, no
gio, or a kestrovane package already installed (it is not replaced)."""

import glob
import os
import shutil
import subprocess
import tempfile
import unittest

import kestrovane_e2e as e2e

BUILD = os.environ.get("KESTROVANE_BUILD", "")
LAUNCHER = "/usr/share/applications/Kestrovane.desktop"
INSTALLED = "/usr/bin/kestrovane"


def installed():
    done = subprocess.run(["dpkg-query", "-W", "-f=${Status}", "kestrovane"], capture_output=True, text=True)
    return done.returncode == 0 and "ok installed" in done.stdout


def copies():
    """The processes of the installed program (by their executable)."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{pid}/exe") == INSTALLED:
                found.append(int(pid))
        except OSError:
            continue
    return found


class Package(e2e.Case):
    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("installing a package takes root")
        for tool in ("dpkg", "apt-get", "cpack", "gio"):
            if shutil.which(tool) is None:
                self.skipTest(f"{tool} is not installed")
        if installed():
            self.skipTest("a kestrovane package is installed already; it is left as it is")
        if not BUILD:
            self.skipTest("KESTROVANE_BUILD does not name the build folder")
        super().setUp()

    def make_package(self):
        out = tempfile.mkdtemp(prefix="kestrovane-deb-")
        self.addCleanup(shutil.rmtree, out, True)
        made = subprocess.run(["cpack", "-G", "DEB", "-B", out, "--config", os.path.join(BUILD, "CPackConfig.cmake")],
                              capture_output=True, text=True, timeout=600)
        debs = glob.glob(os.path.join(out, "kestrovane_*.deb"))
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
        self.assertEqual(len(debs), 1, os.listdir(out))
        return debs[0]

    def launch(self, env, clip):
        # The program inherits gio's output: a file, not a pipe that would
        # stay open as long as the program runs.
        log_path = os.path.join(self.root, "gio.log")
        with open(log_path, "ab") as log:
            done = subprocess.run(["gio", "launch", LAUNCHER, clip], cwd=self.home, env=env,
                                  stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, timeout=60)
        with open(log_path, "rb") as log:
            self.assertEqual(done.returncode, 0, log.read().decode(errors="replace"))

    def test_install_launch_hand_over_and_remove(self):
        deb = self.make_package()
        # What it depends on is on this machine already (the test's packages
        # hold it); what it only recommends is not asked for.
        done = subprocess.run(["apt-get", "install", "-y", "--no-install-recommends", deb],
                              capture_output=True, text=True, timeout=600,
                              env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        self.addCleanup(self.remove)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertTrue(installed())
        files = subprocess.run(["dpkg-query", "-L", "kestrovane"], capture_output=True, text=True).stdout.split()
        self.package_files = [f for f in files if os.path.isfile(f)]
        self.assertIn(LAUNCHER, self.package_files)

        first = self.clip("first clip.mp4", "video", 30, "red")
        second = self.clip("second.wav", "sound", 30)
        # The start-up folder of a start from the desktop, set up beforehand
        # so that the first-run disclaimer does not wait for an answer.
        data = os.path.join(self.home, ".local", "share", "kestrovane")
        os.makedirs(data)
        with open(os.path.join(data, "Kestrovane.ini"), "wb") as f:
            f.write(e2e.crlf(["none", "false", "false", "false", "none", "none"]))
        bus = e2e.SessionBus(self.root)
        self.addCleanup(bus.close)
        program = e2e.Program(self.desktop, self.home, self.home)
        program.bus_address = bus.address
        os.makedirs(os.path.join(self.home, "runtime"), mode=0o700)
        env = program.env()
        env["PATH"] = "/usr/bin:/bin"
        watch = e2e.OpenWatch(self.media)
        self.addCleanup(watch.close)
        opened = []

        def seen(name):
            opened.extend(watch.names(0.05))
            return name in opened

        self.launch(env, first)
        e2e.wait_until(lambda: seen("first clip.mp4"), 30, what=f"the first clip played (opened: {opened})")
        running = copies()
        self.assertEqual(len(running), 1, running)
        self.addCleanup(self.stop, running[0])
        self.assertEqual(os.readlink(f"/proc/{running[0]}/cwd"), data)
        e2e.wait_until(lambda: bus.run("dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                       "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                       "string:org.kestrovane.Kestrovane")[1].endswith("true"), 20,
                       what="the running copy's name on the bus")

        self.launch(env, second)
        e2e.wait_until(lambda: seen("second.wav"), 30, what=f"the second clip played (opened: {opened})")
        # The second start has ended; the first copy plays on alone.
        e2e.wait_until(lambda: copies() == running, 20, what=f"one copy left (now {copies()})")

        self.stop(running[0])
        self.remove()

    def stop(self, pid):
        try:
            os.kill(pid, 9)
        except ProcessLookupError:
            pass

    def remove(self):
        if not installed():
            return
        for pid in copies():
            self.stop(pid)
        done = subprocess.run(["apt-get", "remove", "-y", "kestrovane"], capture_output=True, text=True,
                              timeout=600, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertFalse(installed())
        left = [f for f in getattr(self, "package_files", []) if os.path.lexists(f)]
        self.assertEqual(left, [], "files of the package left behind")


if __name__ == "__main__":
    e2e.main()
